/*
 * Checks a link's scheme and shape, then passes it to a replaceable opener. OpenLink runs
 * IsAllowedLink first and openUrl second, and both steps parse the text through the same helper,
 * so the address opened is the one checked.
 */
#include "LinkOpener.h"

#include <QDebug>
#include <QDesktopServices>

namespace {

class DesktopLinkOpener : public LinkOpener {
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

std::unique_ptr<LinkOpener>& current()
{
    // Created on first use, so callers in other static initialisers find it ready.
    static std::unique_ptr<LinkOpener> opener = std::make_unique<DesktopLinkOpener>();
    return opener;
}

QUrl parse(const QString& link)
{
    return QUrl(link.trimmed(), QUrl::StrictMode);
}

}  // namespace

LinkOpener& LinkOpener::instance()
{
    return *current();
}

std::unique_ptr<LinkOpener> LinkOpener::install(std::unique_ptr<LinkOpener> opener)
{
    std::unique_ptr<LinkOpener> previous = std::move(current());
    current() = opener ? std::move(opener) : std::make_unique<DesktopLinkOpener>();
    return previous;
}

bool LinkOpener::IsAllowedLink(const QString& link)
{
    const QUrl url = parse(link);
    // Text without a scheme, such as a bare host name, parses as relative and is refused here.
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return false;
}

bool OpenLink(const QString& link)
{
    if (!LinkOpener::IsAllowedLink(link)) {
        qWarning() << "Link not opened: only http, https and mailto addresses are opened:" << link;
        return false;
    }
    if (!LinkOpener::instance().openUrl(parse(link))) {
        qWarning() << "Link not opened: no program took" << link;
        return false;
    }
    return true;
}

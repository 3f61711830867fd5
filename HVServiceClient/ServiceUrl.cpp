#include "ServiceUrl.h"

#include <QStringList>

#include <arpa/inet.h>

#include <algorithm>

namespace hvsc::ServiceUrl {

namespace {

QString normalisedHost(const QUrl& url)
{
    QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host;
}

QString unbracketed(const QString& host)
{
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        return host.mid(1, host.size() - 2);
    return host;
}

bool isAddress(const QString& host)
{
    const QByteArray text = unbracketed(host).toLatin1();
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.constData(), buffer) == 1
           || inet_pton(AF_INET6, text.constData(), buffer) == 1;
}

}  // namespace

bool isLoopbackHost(const QString& host)
{
    const QString h = host.toLower();
    if (h == QLatin1String("localhost") || h.endsWith(QLatin1String(".localhost")))
        return true;
    const QByteArray text = unbracketed(h).toLatin1();
    unsigned char v4[4];
    if (inet_pton(AF_INET, text.constData(), v4) == 1)
        return v4[0] == 127;
    unsigned char v6[16];
    if (inet_pton(AF_INET6, text.constData(), v6) != 1)
        return false;
    static const unsigned char loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::equal(v6, v6 + 16, loopback6))
        return true;
    return std::equal(v6, v6 + 12, mapped) && v6[12] == 127;
}

QString whyNotSendable(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("\"%1\" is not a valid service address.").arg(url.toString());
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return {};
    if (scheme == QLatin1String("http")) {
        if (isLoopbackHost(url.host()))
            return {};
        return QStringLiteral("\"%1\" is not secure: only https reaches another computer.")
            .arg(url.toString());
    }
    return QStringLiteral("\"%1\" is not an http or https address.").arg(url.toString());
}

bool isTrustedServiceUrl(const QString& candidate, const QString& configuredBase)
{
    const QUrl url(candidate, QUrl::StrictMode);
    const QUrl base(configuredBase, QUrl::StrictMode);
    if (!url.isValid() || !base.isValid() || !url.userInfo().isEmpty())
        return false;
    if (!whyNotSendable(url).isEmpty())
        return false;
    const QString host = normalisedHost(url);
    const QString baseHost = normalisedHost(base);
    if (host.isEmpty() || baseHost.isEmpty())
        return false;
    if (isLoopbackHost(baseHost))
        return isLoopbackHost(host);
    if (host == baseHost)
        return true;
    if (isAddress(baseHost) || isAddress(host))
        return false;
    // The service's domain: its host without the first label, unless that
    // would leave a bare top-level domain.
    QStringList labels = baseHost.split(QLatin1Char('.'));
    if (labels.size() < 2)
        return false;
    if (labels.size() > 2)
        labels.removeFirst();
    const QString domain = labels.join(QLatin1Char('.'));
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

}  // namespace hvsc::ServiceUrl

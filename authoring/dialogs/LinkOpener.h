#pragma once

#include <QString>
#include <QUrl>

#include <memory>

// Hands web addresses to the user's default program. Only http, https and
// mailto addresses are opened: the addresses come from an editable settings
// file and from plug-ins, and must not start local programs or scripts.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;

    // Opens an address whose scheme was already checked; false when no
    // program took it.
    virtual bool openUrl(const QUrl& url) = 0;

    // The opener in use; QDesktopServices unless a test installed another.
    static LinkOpener& instance();
    // Installs an opener (tests); nullptr restores the desktop one. Returns the previous one.
    static std::unique_ptr<LinkOpener> install(std::unique_ptr<LinkOpener> opener);

    // True for a well-formed http or https address with a host, or a mailto
    // address; schemes are compared without regard to case.
    static bool IsAllowedLink(const QString& link);
};

// Opens the link through LinkOpener::instance() when its scheme is allowed.
// A link that is refused or that no program opens changes nothing and shows
// no message; the reason goes to the log. Returns whether it was opened.
bool OpenLink(const QString& link);

#pragma once

// The quota gate before a publish: it reads the account's quotas, warns when
// they are exceeded or when the project would exceed the web-hosting quota
// (then gives the user the chance to act and reads them again), and invites
// an account on its free package to upgrade.

#include <QString>

#include <functional>

class HVService;

class QuotaGate {
public:
    enum Result : short { Go = 0, Blocked = 1, Upgraded = 2 };

    // What the gate shows. Each has a default that shows the real window;
    // tests replace them.
    struct Windows {
        enum class Answer { Ok, Upgrade, No };
        // The upgrade prompt: picture 1 (invitation) or 2 (warning), caption,
        // message; `offerUpgrade` shows Upgrade and No instead of OK.
        std::function<Answer(int image, const QString& caption, const QString& message,
                             bool offerUpgrade)>
            prompt;
        // The status window, where the user can unpublish projects.
        std::function<void(HVService& hvs)> showStatus;
        // The order form for the service order `order` at the address.
        std::function<void(const QString& order, const QString& address)> showOrderForm;
    };

    QuotaGate();
    explicit QuotaGate(Windows windows);

    // 0 to publish, 1 blocked, 2 publish after the user chose to upgrade.
    // A quota list that cannot be read blocks (the reason has been shown).
    short CheckQuotas(HVService& hvs, const QString& excludeProjectGuid = QString(),
                      double currentProjectDuration = 0);

    static Windows defaultWindows();

private:
    Windows windows_;
};

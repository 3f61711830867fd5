#pragma once

// The words of a failed login to the hosting service, as the plug-in and the
// statistics viewer both say them.

#include <QString>

namespace LoginMessages {

inline QString NotSetUp()
{
    return QStringLiteral("Your account is not properly set up. Click OK to go to the Account "
                          "Setup Screen");
}

inline QString UpgradeRequiredTitle() { return QStringLiteral("Upgrade Required"); }
inline QString UpgradeRequired()
{
    return QStringLiteral("The version of the application you are currently running is "
                          "incompatible with the Halvora service.\r\n Would you like to "
                          "upgrade to the newest version?");
}

// The service refuses a user who has not yet confirmed the account.
inline QString NotActivatedTitle() { return QStringLiteral("Account Not Activated"); }
inline QString NotActivated()
{
    return QStringLiteral("Your Halvora account has not been activated yet.\r\nPlease open the "
                          "e-mail that the Halvora service sent you when the account was "
                          "created and follow its activation link, then try again.");
}

}  // namespace LoginMessages

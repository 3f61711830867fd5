#pragma once

#include <QString>

// One hosting account of the settings file.
struct HVAccount {
    QString name;      // display name of the hosting account, as the service reports it
    QString userName;  // the user's e-mail address, the login name
    QString password;  // MD5 digest of the password, read only when needed; never the password
    QString url;       // base URL of the server that holds the account; empty while pending
    QString key;       // the account key ("Activation Key")
    bool selected = false;
    short listIndex = -2;  // position in the drop-down list, -2 when not listed
};

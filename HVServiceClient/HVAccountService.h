#pragma once

// The service client with the operations that the account windows of the
// publishing plug-in need beyond HVService: signing a user up in a hosting
// account and checking a stored account by its password digest. The account
// termination, its polls and its result are HVService's process operations.

#include "HVService.h"

class HVAccountService : public HVService {
    Q_OBJECT
public:
    explicit HVAccountService(QObject* parent = nullptr);

    // Creates the user in the account named by its key; no login needed.
    // The password travels only as its digest. True when the service
    // created the user (it then mails the user an activation message).
    Q_INVOKABLE bool createUserInAccount(const QString& accountKey, const QString& firstName,
                                         const QString& lastName, const QString& email,
                                         const QString& Password, const QString& accountType);
    // isUserAccountValid for an account whose password is known only by its
    // digest (as the settings file keeps it).
    Q_INVOKABLE bool isUserAccountDigestValid(const QString& accountKey, const QString& email,
                                              const QString& passwordDigest);
};

#pragma once

// The service client with the operations that the account windows of the
// publishing plug-in need beyond HVService (which signs a user up in a hosting
// account with createUserInAccount): checking a stored account by its
// password digest. The account
// termination, its polls and its result are HVService's process operations.

#include "HVService.h"

class HVAccountService : public HVService {
    Q_OBJECT
public:
    explicit HVAccountService(QObject* parent = nullptr);

    // isUserAccountValid for an account whose password is known only by its
    // digest (as the settings file keeps it).
    Q_INVOKABLE bool isUserAccountDigestValid(const QString& accountKey, const QString& email,
                                              const QString& passwordDigest);
};

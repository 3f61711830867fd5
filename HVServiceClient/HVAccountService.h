#pragma once

// The service client with the operations that the account windows of the
// publishing plug-in need beyond HVService: signing a user up in a hosting
// account, checking a stored account by its password digest, and the
// account termination, which the service runs as a process that the caller
// polls through the token it hands back.
//
// A process token is the process id, ";" and the base URL of the server that
// runs the process. The polls go to that server; it is followed only when it
// is on the configured service's host or domain.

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

    // Starts the termination of the logged-in user's account: the process
    // token, or "" when it did not start.
    Q_INVOKABLE QString terminateUserAccount_Async();
    // The outcome of a finished termination: true when the account is gone.
    Q_INVOKABLE bool terminateUserAccount_Result(const QString& procGuid);
    // The polls. A token without ";" sends nothing and answers false / "".
    Q_INVOKABLE bool isProcessComplete(const QString& procGuid);
    Q_INVOKABLE QString getProcessMessage(const QString& procGuid);

private:
    // The request of a token member, sent to the process server; nothing
    // (and nothing sent) for an unusable token. Throws for a server outside
    // the configured service.
    std::optional<Call> processCall(const QString& operation, const QString& procGuid,
                                    Service service, bool sessionKey);
};

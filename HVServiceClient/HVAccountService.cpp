/*
 * Opens HVService's protected digest check to outside callers, passing arguments on and returning
 * its answer unchanged.
 */
#include "HVAccountService.h"

HVAccountService::HVAccountService(QObject* parent) : HVService(parent) {}

bool HVAccountService::isUserAccountDigestValid(const QString& accountKey, const QString& email,
                                                const QString& passwordDigest)
{
    return isUserAccountValidByDigest(accountKey, email, passwordDigest);
}

#include "HVAccountService.h"

using hvsc::SoapParam;
using hvsc::SoapReply;

namespace {

bool readBoolean(const SoapReply& reply)
{
    return SoapReply::toBoolean(reply.returnElement());
}

}  // namespace

HVAccountService::HVAccountService(QObject* parent) : HVService(parent) {}

bool HVAccountService::createUserInAccount(const QString& accountKey, const QString& firstName,
                                           const QString& lastName, const QString& email,
                                           const QString& Password, const QString& accountType)
{
    CMD5 md5;
    return perform<bool>({QStringLiteral("createUserInAccount"), Service::Accounts, false,
                          {SoapParam::string(QStringLiteral("accountKey"), accountKey),
                           SoapParam::string(QStringLiteral("firstName"), firstName),
                           SoapParam::string(QStringLiteral("lastName"), lastName),
                           SoapParam::string(QStringLiteral("email"), email),
                           SoapParam::string(QStringLiteral("password"), md5.MD5(Password)),
                           SoapParam::string(QStringLiteral("accountType"), accountType)},
                          FaultForm::Long},
                         false, readBoolean);
}

bool HVAccountService::isUserAccountDigestValid(const QString& accountKey, const QString& email,
                                                const QString& passwordDigest)
{
    return isUserAccountValidByDigest(accountKey, email, passwordDigest);
}

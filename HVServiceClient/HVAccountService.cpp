#include "HVAccountService.h"

using hvsc::ServiceFailure;
using hvsc::SoapParam;
using hvsc::SoapReply;
using Kind = hvsc::ServiceFailure::Kind;

namespace {

bool readBoolean(const SoapReply& reply)
{
    return SoapReply::toBoolean(reply.returnElement());
}

QString readText(const SoapReply& reply)
{
    return SoapReply::toText(reply.returnElement());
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
    const QString passwordHash = md5_.MD5(passwordDigest + email + accountKey);
    return perform<bool>({QStringLiteral("isUserAccountValid"), Service::Accounts, false,
                          {SoapParam::string(QStringLiteral("accountKey"), accountKey),
                           SoapParam::string(QStringLiteral("email"), email),
                           SoapParam::string(QStringLiteral("passwordHash"), passwordHash)},
                          FaultForm::CodeOnly},
                         false, readBoolean);
}

QString HVAccountService::terminateUserAccount_Async()
{
    return perform<QString>({QStringLiteral("terminateUserAccount_Async"), Service::Accounts, true,
                             {}, FaultForm::ThreePart},
                            QString(), readText);
}

std::optional<HVService::Call> HVAccountService::processCall(const QString& operation,
                                                             const QString& procGuid,
                                                             Service service, bool sessionKey)
{
    const QStringList parts = procGuid.split(QLatin1Char(';'));
    if (parts.size() < 2)
        return std::nullopt;
    const QString node = parts.at(1);
    if (!isTrustedServiceUrl(node))
        throw ServiceFailure(Kind::Other,
                             QStringLiteral("The service named a process server outside its "
                                            "own domain: %1")
                                 .arg(node));
    Call call{operation, service, sessionKey,
              {SoapParam::string(QStringLiteral("procGuid"), parts.at(0))}, FaultForm::ThreePart};
    call.endpoint = node
                    + (service == Service::Accounts ? QStringLiteral("/services/Accounts")
                                                    : QStringLiteral("/services/Halvora"));
    return call;
}

bool HVAccountService::terminateUserAccount_Result(const QString& procGuid)
{
    try {
        const std::optional<Call> call = processCall(QStringLiteral("terminateUserAccount_Result"),
                                                     procGuid, Service::Accounts, true);
        return call ? perform<bool>(*call, false, readBoolean) : false;
    } catch (const ServiceFailure& failure) {
        handleServiceError(failure);
        return false;
    }
}

bool HVAccountService::isProcessComplete(const QString& procGuid)
{
    try {
        const std::optional<Call> call = processCall(QStringLiteral("isProcessComplete"), procGuid,
                                                     Service::Halvora, false);
        return call ? perform<bool>(*call, false, readBoolean) : false;
    } catch (const ServiceFailure& failure) {
        handleServiceError(failure);
        return false;
    }
}

QString HVAccountService::getProcessMessage(const QString& procGuid)
{
    try {
        const std::optional<Call> call = processCall(QStringLiteral("getProcessMessage"), procGuid,
                                                     Service::Halvora, false);
        return call ? perform<QString>(*call, QString(), readText) : QString();
    } catch (const ServiceFailure& failure) {
        handleServiceError(failure);
        return QString();
    }
}

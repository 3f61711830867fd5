// The server processes of HVService: clearing a project at once or as a process,
// undeploying a project and terminating the account as processes, and the polls and
// results that go to the processing node a process token names.

#include "HVService.h"

#include "ProjectRecords.h"

using hvsc::ServiceFailure;
using hvsc::SoapParam;
using hvsc::SoapReply;
using Kind = hvsc::ServiceFailure::Kind;

namespace {

// These letters must match the literals tested in getProcessServiceUrl; one it does not know would
// leave the call with an empty endpoint.
const QString kHalvoraLetter = QStringLiteral("M");
const QString kAccountsLetter = QStringLiteral("C");

// Reader for the calls that start a process, whose reply is the token, and for the message and
// percentage polls, which answer with text.
QString readText(const SoapReply& reply)
{
    return SoapReply::toText(reply.returnElement());
}

// Reader for the process results and the completion poll. clearProject uses readBooleanOrTrue
// instead.
bool readBoolean(const SoapReply& reply)
{
    return SoapReply::toBoolean(reply.returnElement());
}

SoapParam projectParam(const QString& projectGuid)
{
    return SoapParam::string(QStringLiteral("projectGuid"), projectGuid);
}

}  // namespace

// Takes the process guid and the node address from a token. "p1;node1" gives ("p1", "node1"), and
// "p1;" gives ("p1", ""). "p1" and an empty token have one part and give nullopt. Parts after the
// second are ignored, so an address containing a semicolon would be cut there.
std::optional<std::pair<QString, QString>> HVService::splitProcessToken(const QString& token)
{
    const QStringList parts = token.split(QLatin1Char(';'));
    if (parts.size() < 2)
        return std::nullopt;
    return std::make_pair(parts.at(0), parts.at(1));
}

// Joins the node address and the service path as they are, adding or removing no slash between
// them. Letters are compared with case, and an unknown one gives an empty string.
QString HVService::getProcessServiceUrl(const QString& nodeBaseUrl, const QString& letter)
{
    if (letter == QLatin1String("M"))
        return nodeBaseUrl + QLatin1String(hvsc::wire::info(Service::Halvora).path);
    if (letter == QLatin1String("A"))
        return nodeBaseUrl + QLatin1String(hvsc::wire::info(Service::Assets).path);
    if (letter == QLatin1String("C"))
        return nodeBaseUrl + QLatin1String(hvsc::wire::info(Service::Accounts).path);
    return {};
}

// Builds a call that goes to the node named in the token. `service` is recorded in the call while
// `letter` picks the path, so the two must be passed as a matching pair. Returns nullopt only when
// the token has no semicolon.
std::optional<HVService::Call> HVService::processNodeCall(const QString& operation,
                                                          const QString& token, Service service,
                                                          const QString& letter,
                                                          bool sessionKey) const
{
    const auto parts = splitProcessToken(token);
    if (!parts)
        return std::nullopt;
    // Only the guid part is sent as procGuid; the address part of the token serves for the
    // endpoint alone.
    Call call{operation, service, sessionKey,
              {SoapParam::string(QStringLiteral("procGuid"), parts->first)},
              FaultForm::ThreePart};
    // Never "": the letters are this file's own, so an empty node address still gives
    // an endpoint (one without a host, which send() refuses).
    call.endpoint = getProcessServiceUrl(parts->second, letter);
    return call;
}

// ---- starting ------------------------------------------------------------------------

bool HVService::clearProject(const QString& projectGuid, bool undeploy)
{
    Call call{QStringLiteral("clearProject"), Service::Halvora, true,
              {projectParam(projectGuid), SoapParam::boolean(QStringLiteral("doUndeploy"), undeploy)},
              FaultForm::ThreePart};
    // The clearing runs inside this one request, so the reply can take long; clearProject_Async
    // returns a token instead and keeps the timeout it is given by default.
    call.timeoutMs = kLongTimeoutMs;
    return perform<bool>(call, false, readBooleanOrTrue);
}

// Returns the token as received, without checking its form. Pass it whole to the polls and to
// clearProject_Result. An empty one is harmless there: it splits into one part, so those methods
// return false, 0 or an empty text and send nothing.
QString HVService::clearProject_Async(const QString& projectGuid, bool undeploy)
{
    return perform<QString>(
        {QStringLiteral("clearProject_Async"), Service::Halvora, true,
         {projectParam(projectGuid), SoapParam::boolean(QStringLiteral("doUndeploy"), undeploy)},
         FaultForm::ThreePart},
        QString(), readText);
}

// Starts the undeploying and returns its token, which undeployProject_Result takes for the
// outcome.
QString HVService::undeployProject_Async(const QString& projectGuid)
{
    return perform<QString>({QStringLiteral("undeployProject_Async"), Service::Halvora, true,
                             {projectParam(projectGuid)}, FaultForm::ThreePart},
                            QString(), readText);
}

// No parameter names the account. The process is started through the Accounts service, so its
// result has to be fetched with kAccountsLetter as well.
QString HVService::terminateUserAccount_Async()
{
    return perform<QString>({QStringLiteral("terminateUserAccount_Async"), Service::Accounts, true,
                             {}, FaultForm::ThreePart},
                            QString(), readText);
}

// ---- results -------------------------------------------------------------------------

bool HVService::clearProject_Result(const QString& procGuid)
{
    // Despite its name, procGuid must be the whole token: a bare guid has no semicolon, and the
    // method then returns false without a request. So false does not always mean that the server
    // reported a failed clearing.
    const std::optional<Call> call = processNodeCall(QStringLiteral("clearProject_Result"), procGuid,
                                                     Service::Halvora, kHalvoraLetter, true);
    return call ? perform<bool>(*call, false, readBoolean) : false;
}

bool HVService::undeployProject_Result(const QString& procGuid)
{
    // Same path as clearProject_Result, with the same false for a token that cannot be split.
    const std::optional<Call> call = processNodeCall(QStringLiteral("undeployProject_Result"),
                                                     procGuid, Service::Halvora, kHalvoraLetter, true);
    return call ? perform<bool>(*call, false, readBoolean) : false;
}

bool HVService::terminateUserAccount_Result(const QString& procGuid)
{
    // The one result that goes to the Accounts path on the node; service and letter change
    // together.
    const std::optional<Call> call = processNodeCall(QStringLiteral("terminateUserAccount_Result"),
                                                     procGuid, Service::Accounts, kAccountsLetter,
                                                     true);
    return call ? perform<bool>(*call, false, readBoolean) : false;
}

// ---- polls ---------------------------------------------------------------------------

std::optional<bool> HVService::askProcessComplete(const QString& procGuid)
{
    // The polls go to the Halvora path whatever service started the process, and pass false for
    // sessionKey where the results pass true.
    const std::optional<Call> call = processNodeCall(QStringLiteral("isProcessComplete"), procGuid,
                                                     Service::Halvora, kHalvoraLetter, false);
    if (!call)
        return std::nullopt;
    // The result type is an optional so that nullopt, handed to perform as the other result, stays
    // distinct from a server's answer of false.
    return perform<std::optional<bool>>(*call, std::nullopt, [](const SoapReply& reply) {
        return std::optional<bool>(readBoolean(reply));
    });
}

std::optional<int> HVService::askProcessPercentComplete(const QString& procGuid)
{
    // Same route as askProcessComplete; a token without a semicolon ends in nullopt before
    // anything is sent.
    const std::optional<Call> call = processNodeCall(QStringLiteral("getProcessPercentComplete"),
                                                     procGuid, Service::Halvora, kHalvoraLetter,
                                                     false);
    if (!call)
        return std::nullopt;
    return perform<std::optional<int>>(*call, std::nullopt, [](const SoapReply& reply) {
        // A 16-bit whole number; a fraction rounds half to even.
        const QString text = readText(reply);
        // The only limit is that of qint16: nothing here holds the value to 0 to 100, so 150 would
        // be passed on as it is.
        const std::optional<qint16> percent = DeploymentStatusInfo::toNumber(text);
        // Thrown inside the reader, so it reaches perform and the unreadable text is not turned
        // into 0.
        if (!percent)
            throw ServiceFailure(Kind::Other,
                                 QStringLiteral("The process's percentage \"%1\" is not a whole "
                                                "number from -32768 to 32767.")
                                     .arg(text));
        return std::optional<int>(*percent);
    });
}

std::optional<QString> HVService::askProcessMessage(const QString& procGuid)
{
    const std::optional<Call> call = processNodeCall(QStringLiteral("getProcessMessage"), procGuid,
                                                     Service::Halvora, kHalvoraLetter, false);
    if (!call)
        return std::nullopt;
    return perform<std::optional<QString>>(*call, std::nullopt, [](const SoapReply& reply) {
        // An empty message from the server is still a value here, distinct from nullopt.
        return std::optional<QString>(readText(reply));
    });
}

bool HVService::isProcessComplete(const QString& procGuid)
{
    // Merges "not finished" and "no answer" into false. A loop waiting for true on a token that
    // cannot be split would never end; only askProcessComplete keeps the two apart.
    return askProcessComplete(procGuid).value_or(false);
}

int HVService::getProcessPercentComplete(const QString& procGuid)
{
    // No answer becomes 0, the same as a process that reports 0 percent.
    return askProcessPercentComplete(procGuid).value_or(0);
}

QString HVService::getProcessMessage(const QString& procGuid)
{
    // No answer becomes an empty text, the same as an empty message from the server.
    return askProcessMessage(procGuid).value_or(QString());
}

/*
 * Turns calls on the hosting service into single SOAP requests, and the replies into plain values,
 * lists and records. An operation describes its request as a Call; perform, or the operation
 * itself, gives it to send, which posts it and returns the reply for reading. Faults are recorded
 * in send, while thrown failures end in handleServiceError; both set the lastErr members.
 * SetServiceBaseUrl must come first, as it fills the endpoints. login then sets the secret,
 * session id and counter from which key() builds the keys of later requests, until clearSession
 * drops them.
 */
#include "HVService.h"

#include "ContactHV.h"
#include "Module1.h"
#include "Quota.h"
#include "ServiceUrl.h"

#include <QUrl>
#include "UserAccountInfo.h"

#include "Automation.h"
#include "Prompter.h"

#include <QTextDocument>

#include <memory>

using hvsc::ServiceFailure;
using hvsc::SoapParam;
using hvsc::SoapReply;
using Kind = hvsc::ServiceFailure::Kind;

namespace {

// A URL as messages show it: without any user name or password it carries.
QString shownUrl(const QString& url)
{
    return QUrl(url).toDisplayString(QUrl::RemoveUserInfo);
}

const QString kContactText = QStringLiteral("Could not contact the Halvora service.");
const QString kCrLf = QStringLiteral("\r\n");
const QString kIncompatibleText = QStringLiteral(
    "The version of the Halvora Services Client library that you are using is incompatable with "
    "the Halvora service you are trying to access");

void wipe(QString& secret)
{
    // Overwritten before the clear, because clear alone gives up the buffer with the characters
    // still in it.
    secret.fill(QChar(0));
    secret.clear();
}

// The text of a reply that is no SOAP answer, as an error message shows it: the
// text of its markup, cut short when it is long.
QString bodyText(const QByteArray& body)
{
    constexpr qsizetype kShown = 1000;
    const auto shortened = [](const QString& text) {
        return text.size() <= kShown ? text : text.left(kShown) + QStringLiteral("...");
    };
    pugi::xml_document document;
    // The element count is checked on the raw bytes before the parser builds a tree from them. A
    // page that is not well-formed XML fails to load and is shown as raw text below.
    if (body.trimmed().startsWith('<') && !SoapReply::tooManyElements(body)
        && document.load_buffer(body.constData(), static_cast<size_t>(body.size()))) {
        const QString text = hvsc::Module1::getNodeText(document, {}).simplified();
        if (!text.isEmpty())
            return shortened(text);
    }
    // A UTF-8 character takes at most 4 bytes, so 4,000 bytes are enough for the 1,000 characters
    // shown, and a huge body is not decoded whole.
    return shortened(QString::fromUtf8(body.left(4 * kShown)).trimmed());
}

}  // namespace

HVService::HVService(QObject* parent) : QObject(parent) {}

HVService::~HVService()
{
    clearSession();
}

// ---- state ------------------------------------------------------------------

QString HVService::key()
{
    // The counter is 16 bits wide on the wire's terms: one login yields the
    // keys 1 to 32,766, and every draw after them fails until the next login.
    if (keyCounter_ >= kMaxKeyCounter)
        throw ServiceFailure(Kind::Other,
                             QStringLiteral("Overflow: this Halvora session has used all of its "
                                            "%1 session keys. Log in again to go on.")
                                 .arg(kMaxKeyCounter - 1));
    // With session id "S" and the counter at 7, the key is "S:7:" followed by the MD5 of "7" and
    // the secret. The counter moves on only after the key is built, so a draw that throws leaves
    // it as it was.
    const QString n = QString::number(keyCounter_);
    const QString drawn = sessionId_ + QLatin1Char(':') + n + QLatin1Char(':') + md5_.MD5(n + secret_);
    ++keyCounter_;
    return drawn;
}

QString HVService::endpoint(hvsc::wire::Service service) const
{
    // The enum value is the array index, the same one SetServiceBaseUrl fills by. Until that has
    // run, each endpoint is an empty string.
    return endpoints_[static_cast<std::size_t>(service)];
}

bool HVService::isTrustedServiceUrl(const QString& url) const
{
    return hvsc::ServiceUrl::isTrustedServiceUrl(url, baseUrl_);
}

QString HVService::resolveAddress(const QString& address) const
{
    const QUrl given(address.trimmed());
    if (address.trimmed().isEmpty() || !given.isRelative() || baseUrl_.isEmpty())
        return address;
    // Resolving a relative address replaces what follows the last slash of the base. With a base
    // path of "/app", "img/a.png" would become "/img/a.png"; the added slash makes it
    // "/app/img/a.png". An address that itself starts with "/" still replaces the whole path.
    QString base = baseUrl_;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return QUrl(base).resolved(given).toString();
}

void HVService::SetServiceBaseUrl(const QString& baseUrl)
{
    // The base is kept for resolveAddress and the host check, and each endpoint is the base with
    // the service's path put straight after it, no slash added. An open session is left alone:
    // secret, id and counter stay as they are.
    baseUrl_ = baseUrl;
    for (const hvsc::wire::ServiceInfo& info : hvsc::wire::kServices)
        endpoints_[static_cast<std::size_t>(info.service)] = baseUrl + QLatin1String(info.path);
}

void HVService::clearSession()
{
    // The secret, id and counter belong to one login and are dropped together, so no later key
    // mixes parts of two sessions.
    wipe(secret_);
    sessionId_.clear();
    keyCounter_ = 0;
}

// ---- the call pattern ---------------------------------------------------------

std::optional<SoapReply> HVService::send(const Call& call)
{
    // Checked before anything is built, so a request refused here uses up no session key.
    if (activeTransport_)
        throw ServiceFailure(Kind::Other,
                             QStringLiteral("%1 cannot start while another request of this "
                                            "service object is in progress.")
                                 .arg(call.operation));
    // An endpoint that a reply handed back (a process node) is followed only on the
    // configured service's host or domain.
    if (!call.endpoint.isEmpty() && !isTrustedServiceUrl(call.endpoint))
        throw ServiceFailure(Kind::Other,
                             QStringLiteral("The service named a process node that is not on its "
                                            "own host or domain: \"%1\"")
                                 .arg(shownUrl(call.endpoint)));

    const hvsc::wire::ServiceInfo& info = hvsc::wire::info(call.service);
    const QString ns = QString::fromLatin1(info.namespaceUri);

    hvsc::SoapEnvelope envelope(call.operation, ns);
    // The key goes in ahead of the operation's own parameters. It is spent once drawn: if the post
    // then fails, the next request carries the next number.
    if (call.sessionKey)
        envelope.add(SoapParam::string(QStringLiteral("key"), key()));
    for (const SoapParam& param : call.params)
        envelope.add(param);

    hvsc::HttpTransport::Request request;
    request.url = call.endpoint.isEmpty() ? endpoint(call.service) : call.endpoint;
    request.body = envelope.serialize();
    request.soapAction = hvsc::wire::kQuoteSoapAction ? QLatin1Char('"') + ns + QLatin1Char('"') : ns;
    // Zero or a negative value in the call means the object's default; Ping sets its own shorter
    // limit this way.
    request.timeoutMs = call.timeoutMs > 0 ? call.timeoutMs : defaultTimeoutMs_;
    request.proxy = useProxy_ ? proxyUrl_ : QString();

    hvsc::HttpTransport transport;
    // Marks the object busy for isBusy and for the check at the top. Release clears the mark on
    // each way out, exceptions included, and since it is declared after the transport it is
    // destroyed first, so the pointer never outlives its target. The mark also stays set while a
    // fault box is open below, so a request started from that box is refused.
    activeTransport_ = &transport;
    struct Release {
        hvsc::HttpTransport*& active;
        ~Release() { active = nullptr; }
    } release{activeTransport_};
    const hvsc::HttpTransport::Response response = transport.post(request);

    std::optional<SoapReply> reply;
    QString unreadable;
    // A reply that cannot be parsed is not yet reported. An HTML page sent with a 404 or 503 lands
    // here too, and the status says more about it than the parser's complaint.
    try {
        reply = SoapReply::parse(response.body);
    } catch (const ServiceFailure& failure) {
        unreadable = failure.description();
    }
    // Faults are handled before the HTTP status, because SOAP 1.1 sends them with status 500,
    // which would otherwise be reported as a plain HTTP failure. The operation's own faultMessage
    // may also throw; the failure then leaves send before anything is recorded here.
    if (reply && reply->isFault()) {
        const hvsc::SoapFault fault = reply->fault();
        const std::optional<QString> own =
            call.faultMessage ? call.faultMessage(*reply) : std::nullopt;
        const QString shown = own ? *own : fault.text(call.faultForm);
        lastErrID_ = ServiceFault;
        // What is recorded can differ from what is shown: the box uses the call's fault form,
        // while lastErrMsg gets the bare fault string, or the code-only text when that string is
        // empty. A message from faultMessage serves for both.
        lastErrMsg_ = own ? *own
                      : fault.faultString.isEmpty() ? fault.text(FaultForm::CodeOnly)
                                                    : fault.faultString;
        // A quiet fault stays marked as not shown, so showLastFailure can still bring it up later.
        lastErrShown_ = call.faultForm != FaultForm::Quiet;
        if (lastErrShown_)
            showMessage(shown, {});
        return std::nullopt;
    }
    if (response.status == 404)
        throw ServiceFailure(Kind::InvalidAddress,
                             QStringLiteral("%1 was not found (HTTP 404).").arg(shownUrl(request.url)));
    if (response.status == 503)
        throw ServiceFailure(Kind::Maintenance,
                             QStringLiteral("%1 is unavailable (HTTP 503).").arg(shownUrl(request.url)));
    // The body text goes into the message because handleServiceError looks in it for "Exception:".
    // A status 500 page holding that marker is thus shown by its exception text alone, without the
    // operation name and status put in front here.
    if (response.status != 200)
        throw ServiceFailure(Kind::Other, QStringLiteral("%1 failed with HTTP %2: %3")
                                              .arg(call.operation)
                                              .arg(response.status)
                                              .arg(bodyText(response.body)));
    // Only a reply with status 200 gets here, so the parser's own complaint is now the best
    // explanation there is.
    if (!reply)
        throw ServiceFailure(Kind::Other, QStringLiteral("%1: %2").arg(call.operation, unreadable));
    return reply;
}

Collection* HVService::performList(const Call& call,
                                   const std::function<QVariant(const pugi::xml_node&)>& readItem)
{
    // The list is held by a unique_ptr until the last item is read. If readItem throws, the list
    // is destroyed and perform returns nullptr, so a caller never sees half a list. A return
    // element without children gives an empty list, not nullptr; text and comment nodes between
    // the items are skipped.
    return perform<Collection*>(call, nullptr, [&](const SoapReply& reply) {
        auto list = std::make_unique<Collection>();
        for (pugi::xml_node item : reply.returnElement().children())
            if (item.type() == pugi::node_element)
                list->Add(readItem(item));
        return list.release();
    });
}

QString HVService::scalarText(const Call& call)
{
    // An empty result is ambiguous: the service may have answered with empty text, or the request
    // may have failed. lastErrID tells them apart if it was cleared beforehand.
    return perform<QString>(call, QString(), [](const SoapReply& reply) {
        return SoapReply::toText(reply.returnElement());
    });
}

bool HVService::refusesLogin(const QString& text)
{
    // The service marks a refused login only by its wording, so these pieces must match its text
    // exactly, case included. Any other wording is recorded as OtherFailure instead of
    // LoginRefused.
    return text.contains(QLatin1String("User Name cannot be"))
           || text.contains(QLatin1String("The user id or password you have entered is invalid"));
}

void HVService::handleServiceError(const ServiceFailure& failure)
{
    switch (failure.kind()) {
    case Kind::TimedOut:
        lastErrID_ = NotContacted;
        lastErrMsg_ = kContactText;
        break;
    case Kind::InvalidAddress:
        lastErrID_ = InvalidAddress;
        lastErrMsg_ = kContactText + kCrLf + QStringLiteral("Probable cause is an invalid Halvora URL.");
        break;
    case Kind::Refused:
        lastErrID_ = Unavailable;
        lastErrMsg_ =
            kContactText + kCrLf + QStringLiteral("The service may be temporarily unavailable.");
        break;
    case Kind::Maintenance:
    case Kind::ConnectionReset:
        lastErrID_ = Unavailable;
        lastErrMsg_ = kContactText + kCrLf
                      + QStringLiteral("The service is currently undergoing a maintenance upgrade.")
                      + kCrLf + QStringLiteral("Service should be restored in less than 10 minutes.");
        break;
    case Kind::Cancelled:
        // The user's own doing: recorded, never shown.
        lastErrID_ = Cancelled;
        lastErrMsg_ = failure.description();
        // Returns past the alert code below. The shown flag keeps its old value, which does no
        // harm since showLastFailure ignores a cancel.
        return;
    case Kind::Other: {
        const QString description = failure.description();
        static const QString marker = QStringLiteral("Exception:");
        const qsizetype at = description.indexOf(marker);
        if (at < 0) {
            lastErrID_ = OtherFailure;
            lastErrMsg_ = description;
            break;
        }
        // The character right after the marker is, as a rule, a blank.
        lastErrMsg_ = description.mid(at + marker.size() + 1);
        // Whatever the text, the call failed: callers that test lastErrID must
        // not take it for a success.
        lastErrID_ = refusesLogin(lastErrMsg_) ? LoginRefused : OtherFailure;
        break;
    }
    }
    // Recorded before the box opens, as the box keeps handling events and code run from it may
    // already ask. With alerts off the failure stays unshown, for showLastFailure to show.
    lastErrShown_ = alerts_;
    if (alerts_)
        showMessage(lastErrMsg_, QStringLiteral("Halvora"));
}

void HVService::clearLastError()
{
    lastErrID_ = NoError;
    lastErrMsg_.clear();
    lastErrShown_ = false;
}

bool HVService::lastFailureUnanswered() const
{
    // Works by exclusion: a refused login and an incompatible client count as unanswered as well,
    // and so does any other code a caller stores with setLastErrID.
    return lastErrID_ != NoError && lastErrID_ != ServiceFault && lastErrID_ != Cancelled;
}

void HVService::showLastFailure()
{
    if (lastErrID_ == NoError || lastErrID_ == Cancelled || lastErrShown_)
        return;
    // Set before the box opens, so a second call made while it is up does not open another.
    lastErrShown_ = true;
    showMessage(lastErrMsg_, QStringLiteral("Halvora"));
}

void HVService::showMessage(const QString& text, const QString& title) const
{
    // The prompter's boxes guess the format; what looks like markup is handed
    // over as rich text that shows the plain characters.
    const QString shown =
        Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
    // The text was converted with its white space preserved, so the line breaks that
    // handleServiceError puts between sentences survive in a rich text box too.
    Prompter::instance().message(nullptr, shown, title, QMessageBox::Ok);
}

// ---- login, session key and version checks ---------------------------------------

QVariant HVService::login(const QString& UserName, const QString& Password)
{
    // Two requests make a login: getChallenge fetches a one-time text, and userLogin answers it
    // with a hash, so neither the password nor its digest is sent. Password must already be in the
    // form the service hashes with; loginUnencryptedPassword makes it from a typed one. An empty
    // string is returned on each failure, with the session cleared.
    try {
        const std::optional<SoapReply> challengeReply =
            send({QStringLiteral("getChallenge"), Service::Login, false});
        if (!challengeReply) {
            clearSession();
            return QString();
        }
        const QString challenge = SoapReply::toText(challengeReply->returnElement());

        wipe(secret_);
        keyCounter_ = 0;
        // The secret depends on this challenge, so each login gets a new one. The answer is the
        // MD5 of a prefix and the secret, which keeps the secret itself off the wire while key()
        // goes on using it.
        secret_ = md5_.MD5(challenge + Password);
        const QString response = md5_.MD5(QChar(hvsc::wire::kLoginResponsePrefix) + secret_);
        Call userLogin{QStringLiteral("userLogin"), Service::Login, false,
                       {SoapParam::string(QStringLiteral("challenge"), challenge),
                        SoapParam::string(QStringLiteral("response"), response),
                        SoapParam::string(QStringLiteral("username"), UserName)}};
        // A service may refuse the login with a fault instead of its failure
        // text: both are the same refusal, and take the same path.
        userLogin.faultMessage = [](const SoapReply& reply) -> std::optional<QString> {
            const QString faultString = reply.fault().faultString;
            // Throwing takes the refusal out of send to the catch below, where handleServiceError
            // cuts the text at "Exception:" and records LoginRefused. Returning nothing leaves
            // other faults to the usual fault box.
            if (faultString.contains(QLatin1String("Exception:")) && refusesLogin(faultString))
                throw ServiceFailure(Kind::Other, faultString);
            return std::nullopt;
        };
        // Keys start at 1. Neither login request carries a key, so the first operation after the
        // login draws number 1.
        keyCounter_ = 1;
        const std::optional<SoapReply> loginReply = send(userLogin);
        if (!loginReply) {
            clearSession();
            return QString();
        }
        sessionId_ = SoapReply::toText(loginReply->returnElement());
        if (sessionId_.isEmpty())
            throw ServiceFailure(Kind::Other,
                                 QStringLiteral("The service opened no session for %1.").arg(UserName));
    } catch (const ServiceFailure& failure) {
        clearSession();
        handleServiceError(failure);
        return QString();
    }

    // The session is already open here, so a failed version request is reported but does not undo
    // the login. serviceVersion_ then keeps its earlier value, and validVersion goes on judging by
    // that.
    try {
        const std::optional<SoapReply> versionReply =
            send({QStringLiteral("getVersion"), Service::Halvora, false});
        if (versionReply)
            serviceVersion_ = SoapReply::toText(versionReply->returnElement());
    } catch (const ServiceFailure& failure) {
        handleServiceError(failure);
    }
    return sessionId_;
}

QVariant HVService::loginUnencryptedPassword(const QString& UserName, const QString& Password)
{
    // login expects the MD5 of the password as typed, so it is hashed once here; passing a digest
    // to this method would hash it twice.
    return login(UserName, md5_.MD5(Password));
}

bool HVService::logout()
{
    // This draw uses up a key of its own: with the counter at 5, key 5 is dropped and userLogout
    // carries key 6. When the keys have run out, the session is cleared here and nothing is sent.
    try {
        key();
    } catch (const ServiceFailure& failure) {
        clearSession();
        handleServiceError(failure);
        return false;
    }
    const bool result = perform<bool>({QStringLiteral("userLogout"), Service::Login},
                                      false, [](const SoapReply& reply) {
                                          return SoapReply::toBoolean(reply.returnElement());
                                      });
    // Done whatever the service answered, so after a False the object is logged out on this side
    // all the same.
    clearSession();
    return result;
}

bool HVService::isCompatible()
{
    const Call call{QStringLiteral("isCompatible"),
                    Service::Login,
                    false,
                    {SoapParam::string(QStringLiteral("clientCode"),
                                       QString::fromLatin1(hvsc::wire::kClientCode)),
                     SoapParam::integer(QStringLiteral("major"), hvsc::wire::kClientMajor),
                     SoapParam::integer(QStringLiteral("minor"), hvsc::wire::kClientMinor),
                     SoapParam::integer(QStringLiteral("revision"), hvsc::wire::kClientRevision)}};
    bool compatible = false;
    try {
        if (const std::optional<SoapReply> reply = send(call))
            compatible = SoapReply::toBoolean(reply->returnElement());
    } catch (const ServiceFailure& failure) {
        handleServiceError(failure);
        return false;
    }
    if (!compatible) {
        // Recorded without a box, whatever the alert switch says; showing it is left to the
        // caller.
        lastErrID_ = Incompatible;
        lastErrMsg_ = kIncompatibleText;
    }
    return compatible;
}

QVariant HVService::validVersion(const QString& v) const
{
    // A service that reports exactly this version passes for every wanted version, higher ones
    // included.
    if (serviceVersion_ == QLatin1String("3.2.1.0"))
        return true;
    const QStringList wanted = v.split(QLatin1Char('.'));
    const QStringList have = serviceVersion_.split(QLatin1Char('.'));
    for (int part = 0; part < 4; ++part) {
        if (part >= wanted.size() || part >= have.size())
            return false;
        bool okWanted = false;
        bool okHave = false;
        const qint16 a = wanted[part].toShort(&okWanted);
        const qint16 b = have[part].toShort(&okHave);
        if (!okWanted || !okHave)
            return false;
        if (part == 3)
            return a <= b;
        if (a != b)
            return a < b;
    }
    return false;
}

QVariant HVService::Ping(const QString& baseUrl, bool m_useProxy)
{
    // The new base URL and proxy switch stay in force even when the ping fails.
    SetServiceBaseUrl(baseUrl);
    useProxy_ = m_useProxy;
    Call call{QStringLiteral("getVersion"), Service::Halvora, false};
    call.timeoutMs = kPingTimeoutMs;
    try {
        const std::optional<SoapReply> reply = send(call);
        if (!reply)
            return false;
        serviceVersion_ = SoapReply::toText(reply->returnElement());
        return true;
    } catch (const ServiceFailure& failure) {
        // A failed ping is an expected answer, so the handler records it with the alerts off and
        // the caller's setting is put back afterwards. This covers thrown failures only; a SOAP
        // fault has already shown its box in send.
        const bool alerts = alerts_;
        alerts_ = false;
        handleServiceError(failure);
        alerts_ = alerts;
        return false;
    }
}

QString HVService::getGuid()
{
    return scalarText({QStringLiteral("getGuid"), Service::Halvora, false});
}

QString HVService::getFixedUrl()
{
    return perform<QString>({QStringLiteral("getFixedUrl"), Service::Halvora, false}, QString(),
                            [this](const SoapReply& reply) {
                                const QString url = SoapReply::toText(reply.returnElement());
                                // The check sits in the reader so that its throw reaches perform,
                                // which records the failure and returns "". An empty address is
                                // passed on as it is, since there is nothing to follow.
                                if (!url.isEmpty() && !isTrustedServiceUrl(url))
                                    throw ServiceFailure(
                                        Kind::Other,
                                        QStringLiteral("The service named an upload address "
                                                       "outside its own domain: %1")
                                            .arg(url));
                                return url;
                            });
}

void HVService::sendDebugInfo(const QString& debugInfo)
{
    // The version must be known from an earlier login or Ping; without it nothing is sent and
    // nothing is recorded.
    if (!validVersion(QStringLiteral("3.2.4.59")).toBool())
        return;
    Call call{QStringLiteral("sendClientDebugInfo"), Service::Halvora, true,
              {SoapParam::string(QStringLiteral("debugInfo"), debugInfo)}};
    call.faultForm = FaultForm::ThreePart;
    perform<bool>(call, false, [](const SoapReply&) { return true; });
}

// ---- connection and accounts ------------------------------------------------------

bool HVService::Connect(const QString& baseUrl, const QString& UserName, const QString& Password,
                        const QString& sourceSystem, const QString& accountGuid, bool m_useProxy,
                        bool unencryptedPassword)
{
    if (sourceSystem.isEmpty()) {
        Prompter::instance().message(nullptr,
                                     QStringLiteral("Please supply a valid source system string"),
                                     {}, QMessageBox::Ok);
        return false;
    }
    // Set before the dialog runs, since it works through this object and its requests need the
    // endpoints and proxy.
    useProxy_ = m_useProxy;
    sourceSystem_ = sourceSystem;
    SetServiceBaseUrl(baseUrl);

    // Alerts are off while the dialog is open, and it is told the caller's setting separately. The
    // old value is put back afterwards, so a ShowAlerts call made in the meantime has no lasting
    // effect.
    const bool alerts = alerts_;
    alerts_ = false;
    ContactHV dialog;
    dialog.Init(this, UserName, Password, accountGuid, unencryptedPassword, !alerts);
    dialog.exec();
    alerts_ = alerts;
    return dialog.outcome();
}

Collection* HVService::getAccounts()
{
    Call call{QStringLiteral("getUserAccounts"), Service::Login};
    call.faultForm = FaultForm::Long;
    return performList(call, [](const pugi::xml_node& item) {
        // Held by a unique_ptr until both fields are read, so a field that throws leaks nothing.
        // The variant then carries a bare pointer and will not delete the record itself.
        auto account = std::make_unique<UserAccountInfo>();
        account->setAccountName(SoapReply::toText(SoapReply::child(item, "accountName")));
        account->setAccountID(SoapReply::toInt(SoapReply::child(item, "accountID")));
        return QVariant::fromValue<QObject*>(account.release());
    });
}

bool HVService::selectAccount(const QString& accountID)
{
    bool ok = false;
    // Blanks around the number are accepted, so " 42 " selects account 42. "12a", empty text or a
    // number beyond 32 bits is reported like a service failure, and nothing is sent.
    const qint32 id = accountID.trimmed().toInt(&ok);
    if (!ok) {
        handleServiceError(ServiceFailure(
            Kind::Other, QStringLiteral("The account id \"%1\" is not a number.").arg(accountID)));
        return false;
    }
    return perform<bool>({QStringLiteral("selectAccount"), Service::Login, true,
                          {SoapParam::integer(QStringLiteral("account_id"), id)}},
                         false, [](const SoapReply& reply) {
                             return SoapReply::toBoolean(reply.returnElement());
                         });
}

bool HVService::selectAccountByGuid(const QString& accountGuid)
{
    return perform<bool>({QStringLiteral("selectAccountByGuid"), Service::Login, true,
                          {SoapParam::string(QStringLiteral("account_guid"), accountGuid)}},
                         false, [](const SoapReply& reply) {
                             return SoapReply::toBoolean(reply.returnElement());
                         });
}

// ---- hosting account ----------------------------------------------------------------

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

QString HVService::initiateServiceOrder()
{
    return perform<QString>({QStringLiteral("initiateServiceOrder"), Service::Accounts, true, {},
                             FaultForm::CodeOnly},
                            QString(), readText);
}

QString HVService::getAccountName(const QString& accountKey)
{
    // Sent without a session key, so it works before any login.
    return perform<QString>({QStringLiteral("getAccountNameFromKey"), Service::Accounts, false,
                             {SoapParam::string(QStringLiteral("accountKey"), accountKey)},
                             FaultForm::CodeOnly},
                            QString(), readText);
}

bool HVService::isUserAccountValid(const QString& accountKey, const QString& email,
                                   const QString& Password)
{
    return isUserAccountValidByDigest(accountKey, email, md5_.MD5(Password));
}

bool HVService::isUserAccountValidByDigest(const QString& accountKey, const QString& email,
                                           const QString& passwordDigest)
{
    // The hash covers the password digest, the e-mail and the account key, joined in this order
    // with nothing between them. The e-mail and key are also sent as parameters, so they must be
    // exactly the strings hashed here; trimming or changing the case of one alone would break the
    // match.
    const QString passwordHash = md5_.MD5(passwordDigest + email + accountKey);
    return perform<bool>({QStringLiteral("isUserAccountValid"), Service::Accounts, false,
                          {SoapParam::string(QStringLiteral("accountKey"), accountKey),
                           SoapParam::string(QStringLiteral("email"), email),
                           SoapParam::string(QStringLiteral("passwordHash"), passwordHash)},
                          FaultForm::CodeOnly},
                         false, readBoolean);
}

bool HVService::changeUserPassword(const QString& Password)
{
    // What is sent is the MD5 of the typed password, the same digest that isUserAccountValid
    // starts from.
    return perform<bool>({QStringLiteral("changeUserPassword"), Service::Accounts, true,
                          {SoapParam::string(QStringLiteral("passwordHash"), md5_.MD5(Password))},
                          FaultForm::CodeOnly},
                         false, readBoolean);
}

bool HVService::areDeploymentsDisabled()
{
    // False is also the result of a fault or failure, so on its own it does not prove that
    // deployments are enabled; lastErrID has to be looked at too.
    return perform<bool>({QStringLiteral("areDeploymentsDisabled"), Service::Accounts, true, {},
                          FaultForm::CodeOnly},
                         false, readBoolean);
}

QString HVService::getLicenseServerUrl(const QString& accountKey)
{
    return perform<QString>(
        {QStringLiteral("getServerUrl"), Service::License, false,
         {SoapParam::string(QStringLiteral("accountKey"), accountKey)}, FaultForm::CodeOnly},
        QString(), [this](const SoapReply& reply) {
            const QString url = SoapReply::toText(reply.returnElement());
            // As in getFixedUrl, an address off the service's host or domain becomes a recorded
            // failure and an empty result, so the caller never receives it.
            if (!url.isEmpty() && !isTrustedServiceUrl(url))
                throw ServiceFailure(Kind::Other,
                                     QStringLiteral("The service named a license server outside "
                                                    "its own domain: %1")
                                         .arg(url));
            return url;
        });
}

Collection* HVService::getQuotaList(const QString& excludeProjectGuid)
{
    Call call{QStringLiteral("getQuotaList_Array"), Service::Accounts, true,
              {SoapParam::string(QStringLiteral("excludeProjectGuid"), excludeProjectGuid)},
              FaultForm::Long};
    return performList(call, [](const pugi::xml_node& item) {
        auto quota = std::make_unique<Quota>();
        // These two helpers skip elements marked nil, so the record keeps the value it was
        // constructed with instead of an empty text or a zero. The setter is passed as a member
        // pointer, which keeps each field below to one line.
        auto text = [&item](const char* name, void (Quota::*set)(const QString&), Quota* q) {
            const pugi::xml_node element = SoapReply::child(item, name);
            if (!SoapReply::isNil(element))
                (q->*set)(SoapReply::toText(element));
        };
        auto number = [&item](const char* name, void (Quota::*set)(double), Quota* q) {
            const pugi::xml_node element = SoapReply::child(item, name);
            if (!SoapReply::isNil(element))
                (q->*set)(SoapReply::toDouble(element));
        };
        text("guid", &Quota::setGuid, quota.get());
        text("name", &Quota::setName, quota.get());
        text("type", &Quota::setQuotatype, quota.get());
        text("failAction", &Quota::setFailAction, quota.get());
        number("limit", &Quota::setLimit, quota.get());
        number("used", &Quota::setUsed, quota.get());
        text("units", &Quota::setUnits, quota.get());
        quota->setDefaultLimit(SoapReply::toBoolean(SoapReply::child(item, "defaultLimit")));
        return QVariant::fromValue<QObject*>(quota.release());
    });
}

Collection* HVService::getServiceOrderPeriod(const QString& quotatype)
{
    Call call{QStringLiteral("getServiceOrderPeriod"), Service::Accounts, true,
              {SoapParam::string(QStringLiteral("quotaType"), quotatype)}, FaultForm::Long};
    return performList(call, [](const pugi::xml_node& item) {
        // The items are plain date values, so unlike the accounts and quotas there is no record
        // behind them to own or delete.
        return QVariant(SoapReply::toLocalDateTime(item));
    });
}

// The string is the ProgID by which hosts ask for this class, so changing it breaks them.
ORBETTE_REGISTER_CLASS("HVSC.HVService", HVService);

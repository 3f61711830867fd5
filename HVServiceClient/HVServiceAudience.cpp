// The audience operations of HVService that do not read reports: user accounts,
// e-mail, the registrations of a published project, and the client reader that
// the registration, viewer and question lists share.

#include "HVService.h"

#include "Prompter.h"
#include "ReplyFields.h"

#include <memory>

using hvsc::SoapParam;
using hvsc::SoapReply;

namespace {

using hvsc::ReplyFields::dateUnlessNil;
using hvsc::ReplyFields::flag;
using hvsc::ReplyFields::number;
using hvsc::ReplyFields::text;

// Carries out the account, e-mail and registration operations and builds Client records from reply
// elements. Each operation names its remote method and parameters in a Call and hands it to
// perform() or performList() with a reader that turns the reply into the result. The operations
// that change or delete an existing registrant first pass through registrantNamed, and the
// registration list checks its sort field, so such arguments are refused before a request is
// built. The yes-or-no operations share readBoolean, which converts the return element of the
// reply.
bool readBoolean(const SoapReply& reply)
{
    return SoapReply::toBoolean(reply.returnElement());
}

// Shortens the parameter lists below. The name is converted from Latin-1, which suits the ASCII
// literals used here; the value is a QString already and is passed on unchanged.
SoapParam str(const char* name, const QString& value)
{
    return SoapParam::string(QString::fromLatin1(name), value);
}

// Reads the browser and screen data of one client. The unique_ptr owns the record until it is
// returned, so an exception while a field is read frees it. readClient then takes it over with
// release().
std::unique_ptr<ClientDetails> readClientDetails(const pugi::xml_node& e)
{
    auto details = std::make_unique<ClientDetails>();
    ClientDetails* d = details.get();
    // Converted to local time like every other date of a reply.
    dateUnlessNil(e, "firstAccessed", [d](const QDateTime& v) { d->setFirstAccessed(v); });
    d->setBandwidth(number(e, "bandwidth"));
    d->setBrowserType(text(e, "browserType"));
    d->setBrowserVersion(number(e, "browserVersion"));
    d->setCountry(text(e, "country"));
    d->setGuid(text(e, "guid"));
    d->setHasCookies(flag(e, "hasCookies"));
    d->setHasFlash(flag(e, "hasFlash"));
    d->setHasJava(flag(e, "hasJava"));
    d->setHasWM(flag(e, "hasWM"));
    d->setHasReal(flag(e, "hasReal"));
    d->setIpAddress(text(e, "ipAddress"));
    d->setJsVersionMajor(number(e, "jsVersionMajor"));
    d->setJsVersionMinor(number(e, "jsVersionMinor"));
    d->setLanguage(text(e, "language"));
    d->setOperatingSystem(text(e, "operatingSystem"));
    d->setScreenDepth(number(e, "screenDepth"));
    d->setScreenHeight(number(e, "screenHeight"));
    d->setScreenWidth(number(e, "screenWidth"));
    return details;
}

}  // namespace

// Builds a Client from one element of a reply. Ownership is given up only on the last line, so an
// exception in between frees the half-filled record; after that, whoever receives the raw pointer
// is responsible for it.
Client* HVService::readClient(const pugi::xml_node& e)
{
    auto client = std::make_unique<Client>();
    Client* c = client.get();
    c->setEmail(text(e, "email"));
    c->setFirstName(text(e, "firstName"));
    c->setLastName(text(e, "lastName"));
    c->setGuid(text(e, "guid"));
    // A registrant's password may come with the record; it is not kept.
    c->setCustomXML(text(e, "customXML"));
    c->setUserHostName(text(e, "userHostName"));
    c->setUserIP(text(e, "userIP"));
    // The setter runs only for a date that is not nil; a nil date leaves the value the Client was
    // constructed with.
    dateUnlessNil(e, "created", [c](const QDateTime& v) { c->setCreated(v); });
    dateUnlessNil(e, "modified", [c](const QDateTime& v) { c->setModified(v); });
    c->setRegistered(flag(e, "registered"));
    // With a nil element setDetails is not called at all, so no empty ClientDetails is made up for
    // a registrant that came without one.
    const pugi::xml_node details = SoapReply::child(e, "details");
    if (!SoapReply::isNil(details))
        c->setDetails(readClientDetails(details).release());
    return client.release();
}

// ---- user accounts and e-mail ---------------------------------------------------------

bool HVService::createUserAccount(const QString& firstName, const QString& lastName,
                                  const QString& email, const QString& Password)
{
    CMD5 md5;
    return perform<bool>({QStringLiteral("createUserAccount"), Service::Accounts, false,
                          {str("firstName", firstName), str("lastName", lastName),
                           str("email", email), str("password", md5.MD5(Password))},
                          FaultForm::FourPart},
                         false, readBoolean);
}

bool HVService::createUserInAccount(const QString& accountKey, const QString& firstName,
                                    const QString& lastName, const QString& email,
                                    const QString& Password, const QString& accountType)
{
    CMD5 md5;
    return perform<bool>({QStringLiteral("createUserInAccount"), Service::Accounts, false,
                          {str("accountKey", accountKey), str("firstName", firstName),
                           str("lastName", lastName), str("email", email),
                           str("password", md5.MD5(Password)), str("accountType", accountType)},
                          FaultForm::FourPart},
                         false, readBoolean);
}

bool HVService::sendEmail(const QString& emailTo, const QString& subject, const QString& msg)
{
    // The Call gets a name of its own because its timeout is replaced before sending; the other
    // operations here build theirs in place.
    Call call{QStringLiteral("sendEmail"), Service::Halvora, true,
              {str("to", emailTo), str("subject", subject), str("msg", msg)}, FaultForm::FourPart};
    call.timeoutMs = kLongTimeoutMs;
    return perform<bool>(call, false, readBoolean);
}

// ---- registrations --------------------------------------------------------------------

const QStringList& HVService::registrationSortFields()
{
    // The empty first entry makes an empty sortBy a valid choice in getRegistrationList. The list
    // is built once, on first use, and the returned reference stays valid afterwards.
    static const QStringList fields{QString(), QStringLiteral("email"),
                                    QStringLiteral("firstName"), QStringLiteral("lastName"),
                                    QStringLiteral("created"), QStringLiteral("modified")};
    return fields;
}

// Returns the registrants of a project as Client records. A sort field outside
// registrationSortFields() is reported and answered with nullptr, without a request; maxRecords is
// passed on as given.
Collection* HVService::getRegistrationList(const QString& projectGuid, int maxRecords,
                                           const QString& sortBy)
{
    // The match is exact and case-sensitive: "lastName" passes, "lastname" and "name" are refused.
    if (!registrationSortFields().contains(sortBy)) {
        handleServiceError(hvsc::ServiceFailure(
            hvsc::ServiceFailure::Kind::Other,
            QStringLiteral("\"%1\" is not a field a registration list can be sorted by.")
                .arg(sortBy)));
        return nullptr;
    }
    return performList({QStringLiteral("getRegistrationList_Array"), Service::Halvora, true,
                        {str("projectGuid", projectGuid),
                         SoapParam::integer(QStringLiteral("maxRecords"), maxRecords),
                         str("sortBy", sortBy)},
                        FaultForm::Long},
                       [](const pugi::xml_node& item) {
                           // The pointer is stored as a QObject*, so code reading the list has to
                           // ask the QVariant for that type and then cast down to Client.
                           return QVariant::fromValue<QObject*>(readClient(item));
                       });
}

QString HVService::addRegisteredUser(const QString& projectGuid, const QString& userGuid,
                                     const QString& email, const QString& firstName,
                                     const QString& lastName, const QString& Password,
                                     const QString& customXML, const QString& userIP,
                                     const QString& userHostName)
{
    // Not guarded by registrantNamed, so userGuid and email may both be empty here and are then
    // sent that way. The result is the text of the reply, with a null string as the fallback.
    return perform<QString>(
        {QStringLiteral("addRegisteredUser"), Service::Halvora, true,
         {str("projectGuid", projectGuid), str("userGuid", userGuid), str("email", email),
          str("firstName", firstName), str("lastName", lastName), str("password", Password),
          str("customXML", customXML), str("userIP", userIP), str("userHostName", userHostName)},
         FaultForm::FourPart},
        QString(), [](const SoapReply& reply) { return SoapReply::toText(reply.returnElement()); });
}

namespace {

// Whether a registrant is named; otherwise says so for `member`.
bool registrantNamed(const QString& userGuid, const QString& email, const char* member)
{
    // One of the two is enough: a guid with an empty email passes, and so does the reverse. Only
    // when both are empty does the operation stop.
    if (!userGuid.isEmpty() || !email.isEmpty())
        return true;
    // This is shown as a message and not passed to handleServiceError. The calling operation then
    // returns false without a request, so its result alone does not tell a missing argument from a
    // refusal by the service.
    Prompter::instance().message(
        nullptr,
        QStringLiteral("Please supply either a userGuid or an email parameter to the Halvora "
                       "Service Client %1 function")
            .arg(QLatin1String(member)),
        {}, QMessageBox::Ok);
    return false;
}

}  // namespace

bool HVService::deleteRegisteredUser(const QString& projectGuid, const QString& userGuid,
                                     const QString& email)
{
    if (!registrantNamed(userGuid, email, "deleteRegisteredUser"))
        return false;
    // Both identifiers are sent, an empty one included. When a caller gives both, nothing here
    // decides which of them counts.
    return perform<bool>({QStringLiteral("deleteRegisteredUser"), Service::Halvora, true,
                          {str("projectGuid", projectGuid), str("userGuid", userGuid),
                           str("email", email)},
                          FaultForm::FourPart},
                         false, readBoolean);
}

bool HVService::updateRegisteredUserPassword(const QString& projectGuid, const QString& userGuid,
                                             const QString& email, const QString& Password)
{
    // The name passed is only text for the message, so it must be changed by hand when a function
    // is renamed or copied.
    if (!registrantNamed(userGuid, email, "updateRegisteredUserPassword"))
        return false;
    return perform<bool>({QStringLiteral("updateRegisteredUserPassword"), Service::Halvora, true,
                          {str("projectGuid", projectGuid), str("userGuid", userGuid),
                           str("email", email), str("password", Password)},
                          FaultForm::FourPart},
                         false, readBoolean);
}

bool HVService::updateRegisteredUserName(const QString& projectGuid, const QString& userGuid,
                                         const QString& email, const QString& firstName,
                                         const QString& lastName)
{
    if (!registrantNamed(userGuid, email, "updateRegisteredUserName"))
        return false;
    // First and last name travel together. A caller who wants to change only one has to pass the
    // present value of the other, since an empty argument is sent as an empty string and not left
    // out.
    return perform<bool>({QStringLiteral("updateRegisteredUserName"), Service::Halvora, true,
                          {str("projectGuid", projectGuid), str("userGuid", userGuid),
                           str("email", email), str("firstName", firstName),
                           str("lastName", lastName)},
                          FaultForm::FourPart},
                         false, readBoolean);
}

bool HVService::updateRegisteredUserCustomXML(const QString& projectGuid, const QString& userGuid,
                                              const QString& email, const QString& customXML)
{
    if (!registrantNamed(userGuid, email, "updateRegisteredUserCustomXML"))
        return false;
    // The XML goes out as one string parameter, in full; it is neither parsed nor merged with an
    // earlier value here.
    return perform<bool>({QStringLiteral("updateRegisteredUserCustomXML"), Service::Halvora, true,
                          {str("projectGuid", projectGuid), str("userGuid", userGuid),
                           str("email", email), str("customXML", customXML)},
                          FaultForm::FourPart},
                         false, readBoolean);
}

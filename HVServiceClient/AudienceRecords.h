/*
 * Keeps the rows of audience reports as QObject records that can be filled and read by property
 * name or by C++ accessor. Setting a value stores it and raises its flag in one step, while
 * setting a flag changes the flag alone, so a value has to be written before its flag is lowered.
 * Simple fields are held by value; nested clients, details and lists are held through QPointer and
 * adopted if they have no parent. Counts, positions and references between records are stored as
 * given, and no record here checks or computes them from another.
 */
#pragma once

// The audience records of a published presentation, as the report operations return
// them: viewers and their machines, visits, questions, polls and surveys. Each
// optional field has a companion flag (its name, first letter in lower case, followed
// by "Occurs") that its setter raises and nothing else changes but its own setter.
// A nested Client or list is shared, not copied: one without a parent becomes the
// holder's own, one that has an owner stays with it and is seen by every holder.

#include "Collection.h"
#include "DateConverter.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

namespace hvsc {

// A nested record without a parent becomes `owner`'s own.
inline void adoptRecord(QObject* owner, QObject* record)
{
    // A null record is let through without effect. A record that already has a parent keeps it, so
    // the first holder becomes the owner: it deletes the record with itself, and later holders
    // must not count on it living longer. Both objects must live in the same thread, as QObject
    // requires for setParent.
    if (record && !record->parent())
        record->setParent(owner);
}

}  // namespace hvsc

// A viewer's browser and machine.
class ClientDetails : public QObject {
    Q_OBJECT
    Q_PROPERTY(int bandwidth READ bandwidth WRITE setBandwidth)
    Q_PROPERTY(QString browserType READ browserType WRITE setBrowserType)
    Q_PROPERTY(bool browserTypeOccurs MEMBER browserTypeOccurs_)
    Q_PROPERTY(int browserVersion READ browserVersion WRITE setBrowserVersion)
    Q_PROPERTY(QString country READ country WRITE setCountry)
    Q_PROPERTY(bool countryOccurs MEMBER countryOccurs_)
    Q_PROPERTY(QDateTime firstAccessed READ firstAccessed WRITE setFirstAccessed)
    Q_PROPERTY(bool firstAccessedOccurs MEMBER firstAccessedOccurs_)
    Q_PROPERTY(QString guid READ guid WRITE setGuid)
    Q_PROPERTY(bool guidOccurs MEMBER guidOccurs_)
    Q_PROPERTY(bool hasCookies READ hasCookies WRITE setHasCookies)
    Q_PROPERTY(bool hasFlash READ hasFlash WRITE setHasFlash)
    Q_PROPERTY(bool hasJava READ hasJava WRITE setHasJava)
    Q_PROPERTY(bool hasReal READ hasReal WRITE setHasReal)
    Q_PROPERTY(bool hasWM READ hasWM WRITE setHasWM)
    Q_PROPERTY(QString ipAddress READ ipAddress WRITE setIpAddress)
    Q_PROPERTY(bool ipAddressOccurs MEMBER ipAddressOccurs_)
    Q_PROPERTY(int jsVersionMajor READ jsVersionMajor WRITE setJsVersionMajor)
    Q_PROPERTY(int jsVersionMinor READ jsVersionMinor WRITE setJsVersionMinor)
    Q_PROPERTY(QString language READ language WRITE setLanguage)
    Q_PROPERTY(bool languageOccurs MEMBER languageOccurs_)
    Q_PROPERTY(QString operatingSystem READ operatingSystem WRITE setOperatingSystem)
    Q_PROPERTY(bool operatingSystemOccurs MEMBER operatingSystemOccurs_)
    Q_PROPERTY(int screenDepth READ screenDepth WRITE setScreenDepth)
    Q_PROPERTY(int screenHeight READ screenHeight WRITE setScreenHeight)
    Q_PROPERTY(int screenWidth READ screenWidth WRITE setScreenWidth)
public:
    // The records inherit from QObject and cannot be copied. Details made without a parent pass to
    // the first Client they are given to; until then the creator has to delete them.
    explicit ClientDetails(QObject* parent = nullptr) : QObject(parent) {}

    // There is no companion flag for the plain numbers, so 0 may mean a reported zero or a value
    // that was not given.
    int bandwidth() const { return bandwidth_; }
    void setBandwidth(int v) { bandwidth_ = v; }
    QString browserType() const { return browserType_; }
    // An empty string raises the flag as well. That keeps an answer that was given but is empty
    // apart from one that is missing, where the text is equally empty but the flag is false.
    void setBrowserType(const QString& v) { browserType_ = v; browserTypeOccurs_ = true; }
    bool browserTypeOccurs() const { return browserTypeOccurs_; }
    // Changes the flag alone: after setBrowserType("x") and setBrowserTypeOccurs(false) the text
    // is still "x". Code that wants the value and no flag has to make the calls in this order,
    // because the value's setter raises the flag again.
    void setBrowserTypeOccurs(bool v) { browserTypeOccurs_ = v; }
    // A whole number, so a version with a part after the point cannot be kept in full here.
    int browserVersion() const { return browserVersion_; }
    void setBrowserVersion(int v) { browserVersion_ = v; }
    QString country() const { return country_; }
    void setCountry(const QString& v) { country_ = v; countryOccurs_ = true; }
    bool countryOccurs() const { return countryOccurs_; }
    void setCountryOccurs(bool v) { countryOccurs_ = v; }
    // Before the setter has run this returns the zero date, which is a value like any other to the
    // caller; firstAccessedOccurs() is what tells whether a date was given.
    QDateTime firstAccessed() const { return firstAccessed_; }
    void setFirstAccessed(const QDateTime& v) { firstAccessed_ = v; firstAccessedOccurs_ = true; }
    bool firstAccessedOccurs() const { return firstAccessedOccurs_; }
    void setFirstAccessedOccurs(bool v) { firstAccessedOccurs_ = v; }
    QString guid() const { return guid_; }
    void setGuid(const QString& v) { guid_ = v; guidOccurs_ = true; }
    bool guidOccurs() const { return guidOccurs_; }
    void setGuidOccurs(bool v) { guidOccurs_ = v; }
    // The has... fields carry no flag either: false covers both a reported no and a field that was
    // left out.
    bool hasCookies() const { return hasCookies_; }
    void setHasCookies(bool v) { hasCookies_ = v; }
    bool hasFlash() const { return hasFlash_; }
    void setHasFlash(bool v) { hasFlash_ = v; }
    bool hasJava() const { return hasJava_; }
    void setHasJava(bool v) { hasJava_ = v; }
    bool hasReal() const { return hasReal_; }
    void setHasReal(bool v) { hasReal_ = v; }
    bool hasWM() const { return hasWM_; }
    void setHasWM(bool v) { hasWM_ = v; }
    QString ipAddress() const { return ipAddress_; }
    // The address is stored as text in whatever form it comes, with no check that it is one.
    void setIpAddress(const QString& v) { ipAddress_ = v; ipAddressOccurs_ = true; }
    bool ipAddressOccurs() const { return ipAddressOccurs_; }
    void setIpAddressOccurs(bool v) { ipAddressOccurs_ = v; }
    // Major and minor are two separate numbers; setting one leaves the other as it was, so both
    // have to be written when a record is filled again.
    int jsVersionMajor() const { return jsVersionMajor_; }
    void setJsVersionMajor(int v) { jsVersionMajor_ = v; }
    int jsVersionMinor() const { return jsVersionMinor_; }
    void setJsVersionMinor(int v) { jsVersionMinor_ = v; }
    QString language() const { return language_; }
    void setLanguage(const QString& v) { language_ = v; languageOccurs_ = true; }
    bool languageOccurs() const { return languageOccurs_; }
    void setLanguageOccurs(bool v) { languageOccurs_ = v; }
    QString operatingSystem() const { return operatingSystem_; }
    void setOperatingSystem(const QString& v) { operatingSystem_ = v; operatingSystemOccurs_ = true; }
    bool operatingSystemOccurs() const { return operatingSystemOccurs_; }
    void setOperatingSystemOccurs(bool v) { operatingSystemOccurs_ = v; }
    // The three screen values are independent and unchecked. Code that divides by a height or a
    // width has to allow for 0, the value of a record that was not filled.
    int screenDepth() const { return screenDepth_; }
    void setScreenDepth(int v) { screenDepth_ = v; }
    int screenHeight() const { return screenHeight_; }
    void setScreenHeight(int v) { screenHeight_ = v; }
    int screenWidth() const { return screenWidth_; }
    void setScreenWidth(int v) { screenWidth_ = v; }

private:
    // Numbers and booleans are given a start value here because C++ would leave them undefined
    // otherwise; a QString starts out empty by itself.
    int bandwidth_ = 0;
    QString browserType_;
    // The flag's property is declared with MEMBER, so the property system reads and writes this
    // variable directly. Anything added to setBrowserTypeOccurs would therefore not run when the
    // flag is set by property name.
    bool browserTypeOccurs_ = false;
    int browserVersion_ = 0;
    QString country_;
    bool countryOccurs_ = false;
    // The start value is zeroDate() and not a default QDateTime, so isValid() is no replacement
    // for the flag below.
    QDateTime firstAccessed_ = hvsc::DateConverter::zeroDate();
    bool firstAccessedOccurs_ = false;
    QString guid_;
    bool guidOccurs_ = false;
    bool hasCookies_ = false;
    bool hasFlash_ = false;
    bool hasJava_ = false;
    bool hasReal_ = false;
    bool hasWM_ = false;
    QString ipAddress_;
    bool ipAddressOccurs_ = false;
    int jsVersionMajor_ = 0;
    int jsVersionMinor_ = 0;
    QString language_;
    bool languageOccurs_ = false;
    QString operatingSystem_;
    bool operatingSystemOccurs_ = false;
    int screenDepth_ = 0;
    int screenHeight_ = 0;
    int screenWidth_ = 0;
};

// A viewer or registrant of a published presentation.
class Client : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime created READ created WRITE setCreated)
    Q_PROPERTY(bool createdOccurs MEMBER createdOccurs_)
    Q_PROPERTY(QString customXML READ customXML WRITE setCustomXML)
    Q_PROPERTY(bool customXMLOccurs MEMBER customXMLOccurs_)
    Q_PROPERTY(ClientDetails* details READ details WRITE setDetails)
    Q_PROPERTY(bool detailsOccurs MEMBER detailsOccurs_)
    Q_PROPERTY(QString email READ email WRITE setEmail)
    Q_PROPERTY(bool emailOccurs MEMBER emailOccurs_)
    Q_PROPERTY(QString firstName READ firstName WRITE setFirstName)
    Q_PROPERTY(bool firstNameOccurs MEMBER firstNameOccurs_)
    Q_PROPERTY(QString guid READ guid WRITE setGuid)
    Q_PROPERTY(bool guidOccurs MEMBER guidOccurs_)
    Q_PROPERTY(QString lastName READ lastName WRITE setLastName)
    Q_PROPERTY(bool lastNameOccurs MEMBER lastNameOccurs_)
    Q_PROPERTY(QDateTime modified READ modified WRITE setModified)
    Q_PROPERTY(bool modifiedOccurs MEMBER modifiedOccurs_)
    Q_PROPERTY(QString Password READ password WRITE setPassword)
    Q_PROPERTY(bool passwordOccurs MEMBER passwordOccurs_)
    Q_PROPERTY(bool registered READ registered WRITE setRegistered)
    Q_PROPERTY(QString userHostName READ userHostName WRITE setUserHostName)
    Q_PROPERTY(bool userHostNameOccurs MEMBER userHostNameOccurs_)
    Q_PROPERTY(QString userIP READ userIP WRITE setUserIP)
    Q_PROPERTY(bool userIPOccurs MEMBER userIPOccurs_)
public:
    // The parent is optional. Given a parent, the client belongs to it from the start, and handing
    // it to a PageHitInfo, PageViewerInfo or QAItem does not change that.
    explicit Client(QObject* parent = nullptr) : QObject(parent) {}

    QDateTime created() const { return created_; }
    // Any date raises the flag, even the zero date, so the flag reports that the setter ran and
    // not that the date makes sense.
    void setCreated(const QDateTime& v) { created_ = v; createdOccurs_ = true; }
    bool createdOccurs() const { return createdOccurs_; }
    void setCreatedOccurs(bool v) { createdOccurs_ = v; }
    QString customXML() const { return customXML_; }
    // The XML is kept as one string; it is neither parsed nor checked here, so a reader has to
    // expect text that is not well formed.
    void setCustomXML(const QString& v) { customXML_ = v; customXMLOccurs_ = true; }
    bool customXMLOccurs() const { return customXMLOccurs_; }
    void setCustomXMLOccurs(bool v) { customXMLOccurs_ = v; }
    ::ClientDetails* details() const { return details_; }
    // Takes the details over if they have no parent, otherwise only points to them. Replacing
    // details does not delete the former ones: if they belong to this client, they are freed
    // together with it.
    void setDetails(::ClientDetails* v);
    // True does not promise an object: details() is null after setDetails(nullptr), and also after
    // the details were deleted elsewhere, and in both cases the flag stays up.
    bool detailsOccurs() const { return detailsOccurs_; }
    void setDetailsOccurs(bool v) { detailsOccurs_ = v; }
    QString email() const { return email_; }
    void setEmail(const QString& v) { email_ = v; emailOccurs_ = true; }
    bool emailOccurs() const { return emailOccurs_; }
    void setEmailOccurs(bool v) { emailOccurs_ = v; }
    QString firstName() const { return firstName_; }
    void setFirstName(const QString& v) { firstName_ = v; firstNameOccurs_ = true; }
    bool firstNameOccurs() const { return firstNameOccurs_; }
    void setFirstNameOccurs(bool v) { firstNameOccurs_ = v; }
    QString guid() const { return guid_; }
    // Each record class keeps its own guid, and nothing here makes sure that it is unique or has
    // the form of one.
    void setGuid(const QString& v) { guid_ = v; guidOccurs_ = true; }
    bool guidOccurs() const { return guidOccurs_; }
    void setGuidOccurs(bool v) { guidOccurs_ = v; }
    QString lastName() const { return lastName_; }
    void setLastName(const QString& v) { lastName_ = v; lastNameOccurs_ = true; }
    bool lastNameOccurs() const { return lastNameOccurs_; }
    void setLastNameOccurs(bool v) { lastNameOccurs_ = v; }
    QDateTime modified() const { return modified_; }
    // Not compared with created, and not updated when another field changes: it holds what was
    // last passed in.
    void setModified(const QDateTime& v) { modified_ = v; modifiedOccurs_ = true; }
    bool modifiedOccurs() const { return modifiedOccurs_; }
    void setModifiedOccurs(bool v) { modifiedOccurs_ = v; }
    // The property is spelled Password with a capital P, but its flag is passwordOccurs. Code that
    // works by property name needs both spellings.
    QString password() const { return password_; }
    void setPassword(const QString& v) { password_ = v; passwordOccurs_ = true; }
    bool passwordOccurs() const { return passwordOccurs_; }
    void setPasswordOccurs(bool v) { passwordOccurs_ = v; }
    // Separate from the registered field of PageViewerInfo, which may hold the same client;
    // setting one does not change the other.
    bool registered() const { return registered_; }
    void setRegistered(bool v) { registered_ = v; }
    QString userHostName() const { return userHostName_; }
    // Host name and IP address are set apart from each other, and apart from the ipAddress in the
    // details; no value is derived from another.
    void setUserHostName(const QString& v) { userHostName_ = v; userHostNameOccurs_ = true; }
    bool userHostNameOccurs() const { return userHostNameOccurs_; }
    void setUserHostNameOccurs(bool v) { userHostNameOccurs_ = v; }
    QString userIP() const { return userIP_; }
    void setUserIP(const QString& v) { userIP_ = v; userIPOccurs_ = true; }
    bool userIPOccurs() const { return userIPOccurs_; }
    void setUserIPOccurs(bool v) { userIPOccurs_ = v; }

private:
    QDateTime created_ = hvsc::DateConverter::zeroDate();
    bool createdOccurs_ = false;
    QString customXML_;
    bool customXMLOccurs_ = false;
    // A QPointer turns null by itself when the details are destroyed, for example with the client
    // that owns them, so a second holder does not keep a dangling pointer. It does not own the
    // object; ownership is only through the QObject parent.
    QPointer<::ClientDetails> details_;
    bool detailsOccurs_ = false;
    QString email_;
    bool emailOccurs_ = false;
    QString firstName_;
    bool firstNameOccurs_ = false;
    QString guid_;
    bool guidOccurs_ = false;
    QString lastName_;
    bool lastNameOccurs_ = false;
    QDateTime modified_ = hvsc::DateConverter::zeroDate();
    bool modifiedOccurs_ = false;
    QString password_;
    bool passwordOccurs_ = false;
    // False until set, and without a flag, so a client whose registration was not reported looks
    // the same as one who is not registered.
    bool registered_ = false;
    QString userHostName_;
    bool userHostNameOccurs_ = false;
    QString userIP_;
    bool userIPOccurs_ = false;
};

// One visit of a page (getPageHitList).
class PageHitInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(Client* Client READ client WRITE setClient)
    Q_PROPERTY(bool clientOccurs MEMBER clientOccurs_)
    Q_PROPERTY(bool closed READ closed WRITE setClosed)
    Q_PROPERTY(QDateTime pagehitDate READ pagehitDate WRITE setPagehitDate)
    Q_PROPERTY(bool pagehitDateOccurs MEMBER pagehitDateOccurs_)
    Q_PROPERTY(int timeSpent READ timeSpent WRITE setTimeSpent)
public:
    // Deleting the visit also deletes its client if the visit adopted it. A client that must
    // outlive the visit needs a parent of its own before setClient is called.
    explicit PageHitInfo(QObject* parent = nullptr) : QObject(parent) {}

    ::Client* client() const { return client_; }
    // The type is written with leading colons because the property of this class is called Client
    // too. The flag's property begins with a small letter, clientOccurs.
    void setClient(::Client* v);
    bool clientOccurs() const { return clientOccurs_; }
    void setClientOccurs(bool v) { clientOccurs_ = v; }
    // Has no flag, so a visit that was not closed and one where nothing was reported both read
    // false.
    bool closed() const { return closed_; }
    void setClosed(bool v) { closed_ = v; }
    QDateTime pagehitDate() const { return pagehitDate_; }
    // The date is stored without converting its time zone or its form; what the caller passes is
    // what pagehitDate() returns.
    void setPagehitDate(const QDateTime& v) { pagehitDate_ = v; pagehitDateOccurs_ = true; }
    bool pagehitDateOccurs() const { return pagehitDateOccurs_; }
    void setPagehitDateOccurs(bool v) { pagehitDateOccurs_ = v; }
    // The number carries no unit and is not worked out from the date of the visit, so its meaning
    // comes from whoever filled it.
    int timeSpent() const { return timeSpent_; }
    void setTimeSpent(int v) { timeSpent_ = v; }

private:
    // Example of sharing: visits A and B are given the same client without a parent, A first. A
    // becomes its owner and B only points to it. When A is deleted the client goes too, and
    // B.client() returns null while B.clientOccurs() is still true.
    QPointer<::Client> client_;
    bool clientOccurs_ = false;
    bool closed_ = false;
    // Sorting visits by date puts those without one together at the zero date, so such code should
    // look at the flag first.
    QDateTime pagehitDate_ = hvsc::DateConverter::zeroDate();
    bool pagehitDateOccurs_ = false;
    int timeSpent_ = 0;
};

// One viewer of a page (getParticipantList, getRegistrantList).
class PageViewerInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(Client* Client READ client WRITE setClient)
    Q_PROPERTY(bool clientOccurs MEMBER clientOccurs_)
    Q_PROPERTY(QDateTime firstViewed READ firstViewed WRITE setFirstViewed)
    Q_PROPERTY(bool firstViewedOccurs MEMBER firstViewedOccurs_)
    Q_PROPERTY(QDateTime lastViewed READ lastViewed WRITE setLastViewed)
    Q_PROPERTY(bool lastViewedOccurs MEMBER lastViewedOccurs_)
    Q_PROPERTY(bool participated READ participated WRITE setParticipated)
    Q_PROPERTY(bool registered READ registered WRITE setRegistered)
    Q_PROPERTY(int totalTimeOnPage READ totalTimeOnPage WRITE setTotalTimeOnPage)
public:
    // Belongs to its parent if one is given, like the other records; a client adopted by setClient
    // is in turn a child of this object and goes with it.
    explicit PageViewerInfo(QObject* parent = nullptr) : QObject(parent) {}

    ::Client* client() const { return client_; }
    // The same client object may be in visits and questions as well. A change made through one
    // holder is seen by all of them, since the record holds a pointer and no copy.
    void setClient(::Client* v);
    bool clientOccurs() const { return clientOccurs_; }
    void setClientOccurs(bool v) { clientOccurs_ = v; }
    QDateTime firstViewed() const { return firstViewed_; }
    // The first and the last view are not compared. A last view earlier than the first is
    // accepted, and a duration taken from the two can come out negative.
    void setFirstViewed(const QDateTime& v) { firstViewed_ = v; firstViewedOccurs_ = true; }
    bool firstViewedOccurs() const { return firstViewedOccurs_; }
    void setFirstViewedOccurs(bool v) { firstViewedOccurs_ = v; }
    QDateTime lastViewed() const { return lastViewed_; }
    void setLastViewed(const QDateTime& v) { lastViewed_ = v; lastViewedOccurs_ = true; }
    bool lastViewedOccurs() const { return lastViewedOccurs_; }
    void setLastViewedOccurs(bool v) { lastViewedOccurs_ = v; }
    // Two independent statements: a viewer may be registered without having participated, or the
    // reverse, and neither setter touches the other field.
    bool participated() const { return participated_; }
    void setParticipated(bool v) { participated_ = v; }
    bool registered() const { return registered_; }
    void setRegistered(bool v) { registered_ = v; }
    // A total as delivered. It is not summed up from PageHitInfo records, so the two may differ.
    int totalTimeOnPage() const { return totalTimeOnPage_; }
    void setTotalTimeOnPage(int v) { totalTimeOnPage_ = v; }

private:
    // Starts as null. Code that lists viewers has to test the pointer before it reads a name or an
    // address from the client.
    QPointer<::Client> client_;
    bool clientOccurs_ = false;
    QDateTime firstViewed_ = hvsc::DateConverter::zeroDate();
    bool firstViewedOccurs_ = false;
    // Both dates begin at the same zero date, so the two are equal in a record that was not
    // filled; equal dates alone do not mean a single view.
    QDateTime lastViewed_ = hvsc::DateConverter::zeroDate();
    bool lastViewedOccurs_ = false;
    bool participated_ = false;
    bool registered_ = false;
    int totalTimeOnPage_ = 0;
};

// A question from the audience and its answer (getQAList).
class QAItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime answerDt READ answerDt WRITE setAnswerDt)
    Q_PROPERTY(bool answerDtOccurs MEMBER answerDtOccurs_)
    Q_PROPERTY(QString answerTxt READ answerTxt WRITE setAnswerTxt)
    Q_PROPERTY(bool answerTxtOccurs MEMBER answerTxtOccurs_)
    Q_PROPERTY(QString category READ category WRITE setCategory)
    Q_PROPERTY(bool categoryOccurs MEMBER categoryOccurs_)
    Q_PROPERTY(Client* Client READ client WRITE setClient)
    Q_PROPERTY(bool clientOccurs MEMBER clientOccurs_)
    Q_PROPERTY(QString guid READ guid WRITE setGuid)
    Q_PROPERTY(bool guidOccurs MEMBER guidOccurs_)
    Q_PROPERTY(QString location READ location WRITE setLocation)
    Q_PROPERTY(bool locationOccurs MEMBER locationOccurs_)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(bool nameOccurs MEMBER nameOccurs_)
    Q_PROPERTY(QDateTime questionDt READ questionDt WRITE setQuestionDt)
    Q_PROPERTY(bool questionDtOccurs MEMBER questionDtOccurs_)
    Q_PROPERTY(QString questionTxt READ questionTxt WRITE setQuestionTxt)
    Q_PROPERTY(bool questionTxtOccurs MEMBER questionTxtOccurs_)
    Q_PROPERTY(QString status READ status WRITE setStatus)
    Q_PROPERTY(bool statusOccurs MEMBER statusOccurs_)
    Q_PROPERTY(QString submitterHostname READ submitterHostname WRITE setSubmitterHostname)
    Q_PROPERTY(bool submitterHostnameOccurs MEMBER submitterHostnameOccurs_)
    Q_PROPERTY(QString submitterIP READ submitterIP WRITE setSubmitterIP)
    Q_PROPERTY(bool submitterIPOccurs MEMBER submitterIPOccurs_)
public:
    // Each of the fields in this record is optional, so a fresh item has all its flags down, its
    // texts empty and its dates at the zero date.
    explicit QAItem(QObject* parent = nullptr) : QObject(parent) {}

    QDateTime answerDt() const { return answerDt_; }
    // Date and text of the answer have separate flags and can be set in any order. Code that wants
    // to know whether a question was answered has to choose which of the two it relies on, as one
    // may be present without the other.
    void setAnswerDt(const QDateTime& v) { answerDt_ = v; answerDtOccurs_ = true; }
    bool answerDtOccurs() const { return answerDtOccurs_; }
    void setAnswerDtOccurs(bool v) { answerDtOccurs_ = v; }
    QString answerTxt() const { return answerTxt_; }
    void setAnswerTxt(const QString& v) { answerTxt_ = v; answerTxtOccurs_ = true; }
    bool answerTxtOccurs() const { return answerTxtOccurs_; }
    void setAnswerTxtOccurs(bool v) { answerTxtOccurs_ = v; }
    QString category() const { return category_; }
    void setCategory(const QString& v) { category_ = v; categoryOccurs_ = true; }
    bool categoryOccurs() const { return categoryOccurs_; }
    void setCategoryOccurs(bool v) { categoryOccurs_ = v; }
    ::Client* client() const { return client_; }
    // Adopts a client that has no parent. The submitter's host name and IP address below are
    // fields of the item itself and are not taken from the client.
    void setClient(::Client* v);
    bool clientOccurs() const { return clientOccurs_; }
    void setClientOccurs(bool v) { clientOccurs_ = v; }
    QString guid() const { return guid_; }
    void setGuid(const QString& v) { guid_ = v; guidOccurs_ = true; }
    bool guidOccurs() const { return guidOccurs_; }
    void setGuidOccurs(bool v) { guidOccurs_ = v; }
    QString location() const { return location_; }
    void setLocation(const QString& v) { location_ = v; locationOccurs_ = true; }
    bool locationOccurs() const { return locationOccurs_; }
    void setLocationOccurs(bool v) { locationOccurs_ = v; }
    // Kept apart from the first and last name in the client: setting the client does not fill this
    // name, and setting this name does not change the client.
    QString name() const { return name_; }
    void setName(const QString& v) { name_ = v; nameOccurs_ = true; }
    bool nameOccurs() const { return nameOccurs_; }
    void setNameOccurs(bool v) { nameOccurs_ = v; }
    QDateTime questionDt() const { return questionDt_; }
    // Not compared with the date of the answer, so the order of the two is not guaranteed.
    void setQuestionDt(const QDateTime& v) { questionDt_ = v; questionDtOccurs_ = true; }
    bool questionDtOccurs() const { return questionDtOccurs_; }
    void setQuestionDtOccurs(bool v) { questionDtOccurs_ = v; }
    QString questionTxt() const { return questionTxt_; }
    void setQuestionTxt(const QString& v) { questionTxt_ = v; questionTxtOccurs_ = true; }
    bool questionTxtOccurs() const { return questionTxtOccurs_; }
    void setQuestionTxtOccurs(bool v) { questionTxtOccurs_ = v; }
    QString status() const { return status_; }
    // Free text: no list of permitted values is enforced, so code that branches on it needs a case
    // for a value it does not know, including the empty one.
    void setStatus(const QString& v) { status_ = v; statusOccurs_ = true; }
    bool statusOccurs() const { return statusOccurs_; }
    void setStatusOccurs(bool v) { statusOccurs_ = v; }
    QString submitterHostname() const { return submitterHostname_; }
    // Like the other optional texts it cannot be taken back by passing an empty string, which
    // leaves the flag up; that takes setSubmitterHostnameOccurs(false).
    void setSubmitterHostname(const QString& v) { submitterHostname_ = v; submitterHostnameOccurs_ = true; }
    bool submitterHostnameOccurs() const { return submitterHostnameOccurs_; }
    void setSubmitterHostnameOccurs(bool v) { submitterHostnameOccurs_ = v; }
    QString submitterIP() const { return submitterIP_; }
    void setSubmitterIP(const QString& v) { submitterIP_ = v; submitterIPOccurs_ = true; }
    bool submitterIPOccurs() const { return submitterIPOccurs_; }
    void setSubmitterIPOccurs(bool v) { submitterIPOccurs_ = v; }

private:
    // With the flag below still false this date stands for no answer date at all, and should not
    // be shown to a user.
    QDateTime answerDt_ = hvsc::DateConverter::zeroDate();
    bool answerDtOccurs_ = false;
    QString answerTxt_;
    bool answerTxtOccurs_ = false;
    QString category_;
    bool categoryOccurs_ = false;
    // Points to the client without keeping it alive. It turns null if the record that owns the
    // client is deleted before this item.
    QPointer<::Client> client_;
    bool clientOccurs_ = false;
    QString guid_;
    bool guidOccurs_ = false;
    QString location_;
    bool locationOccurs_ = false;
    QString name_;
    bool nameOccurs_ = false;
    QDateTime questionDt_ = hvsc::DateConverter::zeroDate();
    bool questionDtOccurs_ = false;
    QString questionTxt_;
    bool questionTxtOccurs_ = false;
    QString status_;
    bool statusOccurs_ = false;
    QString submitterHostname_;
    bool submitterHostnameOccurs_ = false;
    QString submitterIP_;
    bool submitterIPOccurs_ = false;
};

// One answer of a poll with how many chose it.
class PollAnswer : public QObject {
    Q_OBJECT
    Q_PROPERTY(int answerID READ answerID WRITE setAnswerID)
    Q_PROPERTY(QString answerTxt READ answerTxt WRITE setAnswerTxt)
    Q_PROPERTY(bool answerTxtOccurs MEMBER answerTxtOccurs_)
    Q_PROPERTY(int count READ count WRITE setCount)
public:
    explicit PollAnswer(QObject* parent = nullptr) : QObject(parent) {}

    // A number, while PollResponse names the chosen answer by a guid text, so the two cannot be
    // compared directly.
    int answerID() const { return answerID_; }
    void setAnswerID(int v) { answerID_ = v; }
    QString answerTxt() const { return answerTxt_; }
    void setAnswerTxt(const QString& v) { answerTxt_ = v; answerTxtOccurs_ = true; }
    bool answerTxtOccurs() const { return answerTxtOccurs_; }
    void setAnswerTxtOccurs(bool v) { answerTxtOccurs_ = v; }
    // Stored as given: adding PollResponse records does not raise it, and a negative number is not
    // refused.
    int count() const { return count_; }
    void setCount(int v) { count_ = v; }

private:
    int answerID_ = 0;
    QString answerTxt_;
    bool answerTxtOccurs_ = false;
    int count_ = 0;
};

// A poll with its result (getPollSummaryResults).
class PollQuestion : public QObject {
    Q_OBJECT
    Q_PROPERTY(Collection* answers READ answers WRITE setAnswers)
    Q_PROPERTY(bool answersOccurs MEMBER answersOccurs_)
    Q_PROPERTY(QString guid READ guid WRITE setGuid)
    Q_PROPERTY(bool guidOccurs MEMBER guidOccurs_)
    Q_PROPERTY(QString questionTxt READ questionTxt WRITE setQuestionTxt)
    Q_PROPERTY(bool questionTxtOccurs MEMBER questionTxtOccurs_)
    Q_PROPERTY(int responseCount READ responseCount WRITE setResponseCount)
public:
    // The poll is made without a list: answers() is null until setAnswers is called, which is not
    // the same as an empty Collection.
    explicit PollQuestion(QObject* parent = nullptr) : QObject(parent) {}

    ::Collection* answers() const { return answers_; }
    // The parameter is a general Collection, so the type of its items is not checked here; code
    // that reads them has to make sure that they are the records it expects.
    void setAnswers(::Collection* v);
    bool answersOccurs() const { return answersOccurs_; }
    void setAnswersOccurs(bool v) { answersOccurs_ = v; }
    QString guid() const { return guid_; }
    void setGuid(const QString& v) { guid_ = v; guidOccurs_ = true; }
    bool guidOccurs() const { return guidOccurs_; }
    void setGuidOccurs(bool v) { guidOccurs_ = v; }
    QString questionTxt() const { return questionTxt_; }
    void setQuestionTxt(const QString& v) { questionTxt_ = v; questionTxtOccurs_ = true; }
    bool questionTxtOccurs() const { return questionTxtOccurs_; }
    void setQuestionTxtOccurs(bool v) { questionTxtOccurs_ = v; }
    // Not derived from the list. Answers with counts 3 and 4 do not make it 7, and a percentage
    // worked out from it has to allow for 0.
    int responseCount() const { return responseCount_; }
    void setResponseCount(int v) { responseCount_ = v; }

private:
    // Can turn null later, when the list is destroyed by its owner, while answersOccurs_ stays
    // true. Test the pointer before going through the list.
    QPointer<::Collection> answers_;
    bool answersOccurs_ = false;
    QString guid_;
    bool guidOccurs_ = false;
    QString questionTxt_;
    bool questionTxtOccurs_ = false;
    int responseCount_ = 0;
};

// One viewer's vote (getPollResponses).
class PollResponse : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString answerGuid READ answerGuid WRITE setAnswerGuid)
    Q_PROPERTY(bool answerGuidOccurs MEMBER answerGuidOccurs_)
    Q_PROPERTY(QDateTime responseDt READ responseDt WRITE setResponseDt)
    Q_PROPERTY(bool responseDtOccurs MEMBER responseDtOccurs_)
    Q_PROPERTY(QString userGuid READ userGuid WRITE setUserGuid)
    Q_PROPERTY(bool userGuidOccurs MEMBER userGuidOccurs_)
    Q_PROPERTY(QString pollGuid READ pollGuid WRITE setPollGuid)
    Q_PROPERTY(bool pollGuidOccurs MEMBER pollGuidOccurs_)
public:
    // Every field here is optional, and the record owns no other object: answer, viewer and poll
    // are named by guid text.
    explicit PollResponse(QObject* parent = nullptr) : QObject(parent) {}

    QString answerGuid() const { return answerGuid_; }
    // Nothing looks the guid up, so a vote may name an answer that is not in any loaded poll, and
    // matching code must cope with finding none.
    void setAnswerGuid(const QString& v) { answerGuid_ = v; answerGuidOccurs_ = true; }
    bool answerGuidOccurs() const { return answerGuidOccurs_; }
    void setAnswerGuidOccurs(bool v) { answerGuidOccurs_ = v; }
    QDateTime responseDt() const { return responseDt_; }
    void setResponseDt(const QDateTime& v) { responseDt_ = v; responseDtOccurs_ = true; }
    bool responseDtOccurs() const { return responseDtOccurs_; }
    void setResponseDtOccurs(bool v) { responseDtOccurs_ = v; }
    QString userGuid() const { return userGuid_; }
    // The viewer is given as text and not as a Client, so no client is adopted here and deleting
    // one has no effect on the vote.
    void setUserGuid(const QString& v) { userGuid_ = v; userGuidOccurs_ = true; }
    bool userGuidOccurs() const { return userGuidOccurs_; }
    void setUserGuidOccurs(bool v) { userGuidOccurs_ = v; }
    QString pollGuid() const { return pollGuid_; }
    void setPollGuid(const QString& v) { pollGuid_ = v; pollGuidOccurs_ = true; }
    bool pollGuidOccurs() const { return pollGuidOccurs_; }
    void setPollGuidOccurs(bool v) { pollGuidOccurs_ = v; }

private:
    QString answerGuid_;
    bool answerGuidOccurs_ = false;
    // Responses sorted by time need the flag as well, since those without a time all share this
    // start value.
    QDateTime responseDt_ = hvsc::DateConverter::zeroDate();
    bool responseDtOccurs_ = false;
    QString userGuid_;
    bool userGuidOccurs_ = false;
    QString pollGuid_;
    bool pollGuidOccurs_ = false;
};

// One answer of a survey question with its count (getSurveySummary).
class SurveyAnswer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString answerTxt READ answerTxt WRITE setAnswerTxt)
    Q_PROPERTY(bool answerTxtOccurs MEMBER answerTxtOccurs_)
    Q_PROPERTY(int answerType READ answerType WRITE setAnswerType)
    Q_PROPERTY(int col READ col WRITE setCol)
    Q_PROPERTY(bool correct READ correct WRITE setCorrect)
    Q_PROPERTY(int count READ count WRITE setCount)
    Q_PROPERTY(QString guid READ guid WRITE setGuid)
    Q_PROPERTY(bool guidOccurs MEMBER guidOccurs_)
    Q_PROPERTY(int row READ row WRITE setRow)
public:
    explicit SurveyAnswer(QObject* parent = nullptr) : QObject(parent) {}

    QString answerTxt() const { return answerTxt_; }
    void setAnswerTxt(const QString& v) { answerTxt_ = v; answerTxtOccurs_ = true; }
    bool answerTxtOccurs() const { return answerTxtOccurs_; }
    void setAnswerTxtOccurs(bool v) { answerTxtOccurs_ = v; }
    // A bare number with no check of its range. Code that switches on it should have a default
    // case, and 0 is also what an unfilled record returns.
    int answerType() const { return answerType_; }
    void setAnswerType(int v) { answerType_ = v; }
    // Column and row start at 0 and have no flags, so position 0 and a position that was not given
    // look alike. They are not checked against colCount and rowCount of the question either.
    int col() const { return col_; }
    void setCol(int v) { col_ = v; }
    // False both for a wrong answer and for one where nothing was said about being right.
    bool correct() const { return correct_; }
    void setCorrect(bool v) { correct_ = v; }
    int count() const { return count_; }
    void setCount(int v) { count_ = v; }
    QString guid() const { return guid_; }
    // The one identifier in this record that can be missing by flag; the position in row and col
    // is set independently of it.
    void setGuid(const QString& v) { guid_ = v; guidOccurs_ = true; }
    bool guidOccurs() const { return guidOccurs_; }
    void setGuidOccurs(bool v) { guidOccurs_ = v; }
    int row() const { return row_; }
    void setRow(int v) { row_ = v; }

private:
    QString answerTxt_;
    bool answerTxtOccurs_ = false;
    int answerType_ = 0;
    int col_ = 0;
    bool correct_ = false;
    int count_ = 0;
    QString guid_;
    bool guidOccurs_ = false;
    int row_ = 0;
};

// A survey question with its answers (getSurveySummary).
class SurveyQuestion : public QObject {
    Q_OBJECT
    Q_PROPERTY(Collection* answers READ answers WRITE setAnswers)
    Q_PROPERTY(bool answersOccurs MEMBER answersOccurs_)
    Q_PROPERTY(int colCount READ colCount WRITE setColCount)
    Q_PROPERTY(QString guid READ guid WRITE setGuid)
    Q_PROPERTY(bool guidOccurs MEMBER guidOccurs_)
    Q_PROPERTY(int nonresponseCount READ nonresponseCount WRITE setNonresponseCount)
    Q_PROPERTY(QString questionTxt READ questionTxt WRITE setQuestionTxt)
    Q_PROPERTY(bool questionTxtOccurs MEMBER questionTxtOccurs_)
    Q_PROPERTY(int questionType READ questionType WRITE setQuestionType)
    Q_PROPERTY(int responseCount READ responseCount WRITE setResponseCount)
    Q_PROPERTY(int rowCount READ rowCount WRITE setRowCount)
    Q_PROPERTY(int seqNo READ seqNo WRITE setSeqNo)
public:
    explicit SurveyQuestion(QObject* parent = nullptr) : QObject(parent) {}

    ::Collection* answers() const { return answers_; }
    // A list without an owner is taken over, and a list that has one is shared. Setting null still
    // raises the flag, so answersOccurs() alone does not allow reading the list.
    void setAnswers(::Collection* v);
    bool answersOccurs() const { return answersOccurs_; }
    void setAnswersOccurs(bool v) { answersOccurs_ = v; }
    // The grid size is only stored. It neither makes nor removes answers, so the number of items
    // in the list need not be colCount times rowCount.
    int colCount() const { return colCount_; }
    void setColCount(int v) { colCount_ = v; }
    QString guid() const { return guid_; }
    void setGuid(const QString& v) { guid_ = v; guidOccurs_ = true; }
    bool guidOccurs() const { return guidOccurs_; }
    void setGuidOccurs(bool v) { guidOccurs_ = v; }
    // Independent of responseCount: neither is worked out from the other or from the list, and
    // their sum is not checked against a number of viewers.
    int nonresponseCount() const { return nonresponseCount_; }
    void setNonresponseCount(int v) { nonresponseCount_ = v; }
    QString questionTxt() const { return questionTxt_; }
    void setQuestionTxt(const QString& v) { questionTxt_ = v; questionTxtOccurs_ = true; }
    bool questionTxtOccurs() const { return questionTxtOccurs_; }
    void setQuestionTxtOccurs(bool v) { questionTxtOccurs_ = v; }
    // Kept without a check, and not related by this code to the answerType of the answers in the
    // list.
    int questionType() const { return questionType_; }
    void setQuestionType(int v) { questionType_ = v; }
    int responseCount() const { return responseCount_; }
    void setResponseCount(int v) { responseCount_ = v; }
    int rowCount() const { return rowCount_; }
    void setRowCount(int v) { rowCount_ = v; }
    // Changing the number does not move the question within the list of its survey; code that
    // needs this order has to sort by it.
    int seqNo() const { return seqNo_; }
    void setSeqNo(int v) { seqNo_ = v; }

private:
    // Null until a list is set, and null again once the list is destroyed, so it never points to
    // freed memory.
    QPointer<::Collection> answers_;
    bool answersOccurs_ = false;
    int colCount_ = 0;
    QString guid_;
    bool guidOccurs_ = false;
    int nonresponseCount_ = 0;
    QString questionTxt_;
    bool questionTxtOccurs_ = false;
    int questionType_ = 0;
    int responseCount_ = 0;
    int rowCount_ = 0;
    int seqNo_ = 0;
};

// A survey (getSurveyList; with its questions from getSurveySummary).
class Survey : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString guid READ guid WRITE setGuid)
    Q_PROPERTY(bool guidOccurs MEMBER guidOccurs_)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(bool nameOccurs MEMBER nameOccurs_)
    Q_PROPERTY(Collection* questions READ questions WRITE setQuestions)
    Q_PROPERTY(bool questionsOccurs MEMBER questionsOccurs_)
    Q_PROPERTY(Collection* responses READ responses WRITE setResponses)
    Q_PROPERTY(bool responsesOccurs MEMBER responsesOccurs_)
public:
    // Both lists are absent at first. A survey read without its details has questions() null and
    // questionsOccurs() false.
    explicit Survey(QObject* parent = nullptr) : QObject(parent) {}

    QString guid() const { return guid_; }
    void setGuid(const QString& v) { guid_ = v; guidOccurs_ = true; }
    bool guidOccurs() const { return guidOccurs_; }
    void setGuidOccurs(bool v) { guidOccurs_ = v; }
    QString name() const { return name_; }
    void setName(const QString& v) { name_ = v; nameOccurs_ = true; }
    bool nameOccurs() const { return nameOccurs_; }
    void setNameOccurs(bool v) { nameOccurs_ = v; }
    ::Collection* questions() const { return questions_; }
    // The list has its own flag, so "no questions were delivered" (flag down) can be told from
    // "the survey has none" (flag up with an empty list).
    void setQuestions(::Collection* v);
    bool questionsOccurs() const { return questionsOccurs_; }
    void setQuestionsOccurs(bool v) { questionsOccurs_ = v; }
    ::Collection* responses() const { return responses_; }
    // Separate from the questions: the responses are not sorted into them, and replacing one list
    // leaves the other and its flag alone.
    void setResponses(::Collection* v);
    bool responsesOccurs() const { return responsesOccurs_; }
    void setResponsesOccurs(bool v) { responsesOccurs_ = v; }

private:
    QString guid_;
    bool guidOccurs_ = false;
    QString name_;
    bool nameOccurs_ = false;
    // Neither pointer keeps its list alive; the owner of each list decides that, so the lists of
    // one survey can vanish at different times.
    QPointer<::Collection> questions_;
    bool questionsOccurs_ = false;
    QPointer<::Collection> responses_;
    bool responsesOccurs_ = false;
};

// One viewer's answer to a survey question (getSurveyResponses).
class SurveyResponse : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString answerGuid READ answerGuid WRITE setAnswerGuid)
    Q_PROPERTY(bool answerGuidOccurs MEMBER answerGuidOccurs_)
    Q_PROPERTY(QString answerTxt READ answerTxt WRITE setAnswerTxt)
    Q_PROPERTY(bool answerTxtOccurs MEMBER answerTxtOccurs_)
    Q_PROPERTY(QString guid READ guid WRITE setGuid)
    Q_PROPERTY(bool guidOccurs MEMBER guidOccurs_)
    Q_PROPERTY(QString questionGuid READ questionGuid WRITE setQuestionGuid)
    Q_PROPERTY(bool questionGuidOccurs MEMBER questionGuidOccurs_)
    Q_PROPERTY(QDateTime responseDt READ responseDt WRITE setResponseDt)
    Q_PROPERTY(bool responseDtOccurs MEMBER responseDtOccurs_)
    Q_PROPERTY(QString userGuid READ userGuid WRITE setUserGuid)
    Q_PROPERTY(bool userGuidOccurs MEMBER userGuidOccurs_)
public:
    // All fields of this record are optional and held by value, so it can be kept after the
    // survey, its questions and its lists are gone.
    explicit SurveyResponse(QObject* parent = nullptr) : QObject(parent) {}

    QString answerGuid() const { return answerGuid_; }
    // Guid and text of the answer are set separately, and either may be missing. A reader that
    // prefers one of them needs the flags to know when to use the other.
    void setAnswerGuid(const QString& v) { answerGuid_ = v; answerGuidOccurs_ = true; }
    bool answerGuidOccurs() const { return answerGuidOccurs_; }
    void setAnswerGuidOccurs(bool v) { answerGuidOccurs_ = v; }
    QString answerTxt() const { return answerTxt_; }
    void setAnswerTxt(const QString& v) { answerTxt_ = v; answerTxtOccurs_ = true; }
    bool answerTxtOccurs() const { return answerTxtOccurs_; }
    void setAnswerTxtOccurs(bool v) { answerTxtOccurs_ = v; }
    // Identifies the response itself; the question, the answer and the viewer each have a guid
    // field of their own, and mixing them up is not noticed here, since all are plain strings.
    QString guid() const { return guid_; }
    void setGuid(const QString& v) { guid_ = v; guidOccurs_ = true; }
    bool guidOccurs() const { return guidOccurs_; }
    void setGuidOccurs(bool v) { guidOccurs_ = v; }
    QString questionGuid() const { return questionGuid_; }
    // Finding the question means comparing this text with the guid of each SurveyQuestion. Both
    // may be empty, so the flags should be tested first, or two missing guids would match.
    void setQuestionGuid(const QString& v) { questionGuid_ = v; questionGuidOccurs_ = true; }
    bool questionGuidOccurs() const { return questionGuidOccurs_; }
    void setQuestionGuidOccurs(bool v) { questionGuidOccurs_ = v; }
    QDateTime responseDt() const { return responseDt_; }
    void setResponseDt(const QDateTime& v) { responseDt_ = v; responseDtOccurs_ = true; }
    bool responseDtOccurs() const { return responseDtOccurs_; }
    void setResponseDtOccurs(bool v) { responseDtOccurs_ = v; }
    QString userGuid() const { return userGuid_; }
    void setUserGuid(const QString& v) { userGuid_ = v; userGuidOccurs_ = true; }
    bool userGuidOccurs() const { return userGuidOccurs_; }
    void setUserGuidOccurs(bool v) { userGuidOccurs_ = v; }

private:
    QString answerGuid_;
    bool answerGuidOccurs_ = false;
    QString answerTxt_;
    bool answerTxtOccurs_ = false;
    QString guid_;
    bool guidOccurs_ = false;
    QString questionGuid_;
    bool questionGuidOccurs_ = false;
    // Returned as it is by responseDt() until a time is set; the flag that follows is what makes
    // the value meaningful.
    QDateTime responseDt_ = hvsc::DateConverter::zeroDate();
    bool responseDtOccurs_ = false;
    QString userGuid_;
    bool userGuidOccurs_ = false;
};

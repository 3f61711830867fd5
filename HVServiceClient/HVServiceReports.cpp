// The report operations of HVService: the totals of a published page over a
// period, its page-hit, participant and registrant lists, and the questions of
// its viewers with their moderation.

#include "HVService.h"

#include "Automation.h"
#include "ReplyFields.h"

#include <QRegularExpression>

#include <memory>

using hvsc::ServiceFailure;
using hvsc::SoapParam;
using hvsc::SoapReply;
using Kind = hvsc::ServiceFailure::Kind;

namespace {

// Parameter names in this file are plain ASCII literals, so fromLatin1 loses nothing; text from
// the caller goes only into the value.
SoapParam str(const char* name, const QString& value)
{
    return SoapParam::string(QString::fromLatin1(name), value);
}

using hvsc::ReplyFields::dateUnlessNil;
using hvsc::ReplyFields::flag;
using hvsc::ReplyFields::number;
using hvsc::ReplyFields::text;

// An invalid start, such as a default-constructed QDateTime, is replaced by the converter's zero
// date, so every period sent has a start.
QDateTime startOf(const QDateTime& startDate)
{
    return startDate.isValid() ? startDate : hvsc::DateConverter::zeroDate();
}

// The end of a period as the caller gave it: nothing when it was left out; raises
// (before any request) when it is not a date and time.
std::optional<QDateTime> endOf(const QVariant& endDate)
{
    // Only an invalid QVariant counts as left out. A valid variant that holds an empty string or a
    // null QDateTime goes on to the check below and raises.
    if (!endDate.isValid())
        return std::nullopt;
    // Stays invalid unless one of the branches below fills it, so a variant of another type, a
    // number for instance, ends in the same error as an unreadable text.
    QDateTime end;
    // A bare date becomes the first moment of that day in local time. A text is trimmed and read
    // as ISO 8601, so " 2024-03-05T18:30:00 " gives half past six in the evening of that day.
    if (endDate.typeId() == QMetaType::QDateTime)
        end = endDate.toDateTime();
    else if (endDate.typeId() == QMetaType::QDate)
        end = endDate.toDate().startOfDay();
    else if (endDate.typeId() == QMetaType::QString)
        end = QDateTime::fromString(endDate.toString().trimmed(), Qt::ISODate);
    if (!end.isValid())
        throw automation::Error(
            QStringLiteral("Type mismatch: the end of the period (\"%1\") is not a date and time.")
                .arg(endDate.toString()));
    return end;
}

// "startDate" and "endDate" of a period; a left-out end is now.
QList<SoapParam> period(const QDateTime& startDate, const QVariant& endDate)
{
    // The end is worked out before the list is built, so an unusable one raises here and no
    // parameters come into being.
    const std::optional<QDateTime> end = endOf(endDate);
    return {SoapParam::dateTime(QStringLiteral("startDate"), startOf(startDate)),
            SoapParam::dateTime(QStringLiteral("endDate"), end ? *end : QDateTime::currentDateTime())};
}

// Reads the return element as a 16-bit number; perform<int> then widens it. The page totals and
// the registrant count share this reader, while getUserStorageUsed reads a full int instead.
qint16 readShort(const SoapReply& reply)
{
    return SoapReply::toShort(reply.returnElement());
}

// Reader for the operations whose result may have a fraction: the limited view times and the
// free-form getReport.
double readDouble(const SoapReply& reply)
{
    return SoapReply::toDouble(reply.returnElement());
}

// Fills in the hit's own fields and leaves the client to getPageHitList, which has to test it for
// nil first. The date is read without a nil test, unlike the two dates of a viewer.
std::unique_ptr<PageHitInfo> readPageHit(const pugi::xml_node& e)
{
    auto hit = std::make_unique<PageHitInfo>();
    hit->setPagehitDate(SoapReply::toLocalDateTime(SoapReply::child(e, "pagehitDate")));
    hit->setTimeSpent(number(e, "timeSpent"));
    hit->setClosed(flag(e, "closed"));
    return hit;
}

// Shared by the participant and registrant lists through viewerItem, which adds the client. A nil
// date leaves its setter uncalled, so the field keeps the state of a new PageViewerInfo.
std::unique_ptr<PageViewerInfo> readViewer(const pugi::xml_node& e)
{
    auto viewer = std::make_unique<PageViewerInfo>();
    // A plain pointer for the lambdas to capture; the unique_ptr keeps ownership and frees the
    // object if a later read throws.
    PageViewerInfo* v = viewer.get();
    dateUnlessNil(e, "firstViewed", [v](const QDateTime& d) { v->setFirstViewed(d); });
    dateUnlessNil(e, "lastViewed", [v](const QDateTime& d) { v->setLastViewed(d); });
    v->setTotalTimeOnPage(number(e, "totalTimeOnPage"));
    v->setRegistered(flag(e, "registered"));
    v->setParticipated(flag(e, "participated"));
    return viewer;
}

}  // namespace

// ---- totals -----------------------------------------------------------------------------

HVService::Call HVService::reportCall(const QString& operation, const QList<SoapParam>& params)
{
    // Sets what the operations here have in common: the Reports service and the four-part fault
    // form. The list and moderation operations change the fault form on the returned Call before
    // they send it.
    return {operation, Service::Reports, true, params, FaultForm::FourPart};
}

// Common path of the totals that need only a page and a period. The operation name is the sole
// difference between them, so a new total of that shape needs one line that calls this.
int HVService::pageTotal(const QString& operation, const QString& pageGuid,
                         const QDateTime& startDate, const QVariant& endDate)
{
    // Built as a separate statement so that an unusable end date raises before perform is entered.
    // The other operations with a period do the same.
    const QList<SoapParam> dates = period(startDate, endDate);
    return perform<int>(reportCall(operation, QList<SoapParam>{str("pageGuid", pageGuid)} + dates),
                        0, readShort);
}

// Calls a report by name: "get" is put in front, so "TotalPageHits" asks for getTotalPageHits with
// pageGuid, startDate and endDate. The answer is read as a double whichever report is named.
double HVService::getReport(const QString& reportName, const QString& pageGuid,
                            const QDateTime& startDate, const QVariant& endDate)
{
    // Comes before the name check, so when both the end date and the name are unusable, the caller
    // gets the date error.
    const QList<SoapParam> dates = period(startDate, endDate);
    // The name becomes the operation's element name: only a plain word may.
    static const QRegularExpression plainWord(QStringLiteral("^[A-Za-z0-9_]*$"));
    // The pattern allows ASCII letters, digits and the underscore. A name with a blank, a colon or
    // an angle bracket would change the markup of the request and is refused here.
    if (!plainWord.match(reportName).hasMatch()) {
        // A refused name is reported through the service object's error handling, not thrown
        // directly as the date error is; where that call returns, the result is 0.0.
        handleServiceError(ServiceFailure(
            Kind::Other, QStringLiteral("\"%1\" is not the name of a report.").arg(reportName)));
        return 0.0;
    }
    return perform<double>(reportCall(QStringLiteral("get") + reportName,
                                      QList<SoapParam>{str("pageGuid", pageGuid)} + dates),
                           0.0, readDouble);
}

int HVService::getTotalPageHits(const QString& pageGuid, const QDateTime& startDate,
                                const QVariant& endDate)
{
    return pageTotal(QStringLiteral("getTotalPageHits"), pageGuid, startDate, endDate);
}

int HVService::getTotalPageViewTime(const QString& pageGuid, const QDateTime& startDate,
                                    const QVariant& endDate)
{
    return pageTotal(QStringLiteral("getTotalPageViewTime"), pageGuid, startDate, endDate);
}

// Goes round pageTotal because it has a fourth parameter and a fractional result. The flag is
// appended after the dates, giving the order pageGuid, startDate, endDate, useDurationOnly.
double HVService::getLimitedPageViewTime(const QString& pageGuid, const QDateTime& startDate,
                                         const QVariant& endDate, bool useDurationOnly)
{
    const QList<SoapParam> dates = period(startDate, endDate);
    return perform<double>(
        reportCall(QStringLiteral("getLimitedPageViewTime"),
                   QList<SoapParam>{str("pageGuid", pageGuid)} + dates
                       + QList<SoapParam>{SoapParam::boolean(QStringLiteral("useDurationOnly"),
                                                             useDurationOnly)}),
        0.0, readDouble);
}

// Carries no pageGuid: the project and template types narrow the result instead, and they follow
// the dates.
double HVService::getLimitedUserViewerTime(const QString& projectType, const QString& templateType,
                                           const QDateTime& startDate, const QVariant& endDate)
{
    const QList<SoapParam> dates = period(startDate, endDate);
    return perform<double>(reportCall(QStringLiteral("getLimitedUserViewerTime"),
                                      dates
                                          + QList<SoapParam>{str("projectType", projectType),
                                                             str("templateType", templateType)}),
                           0.0, readDouble);
}

// Has neither page nor period, so there is no date to check and the call goes straight to perform.
int HVService::getUserStorageUsed(const QString& projectType, const QString& templateType)
{
    return perform<int>(reportCall(QStringLiteral("getUserStorageUsed"),
                                   {str("projectType", projectType),
                                    str("templateType", templateType)}),
                        0, [](const SoapReply& reply) {
                            // Read as a full int and not through readShort, since a 16-bit value
                            // ends at 32767.
                            return SoapReply::toInt(reply.returnElement());
                        });
}

int HVService::getTotalParticipants(const QString& pageGuid, const QDateTime& startDate,
                                    const QVariant& endDate)
{
    return pageTotal(QStringLiteral("getTotalParticipants"), pageGuid, startDate, endDate);
}

int HVService::getTotalNonparticipants(const QString& pageGuid, const QDateTime& startDate,
                                       const QVariant& endDate)
{
    return pageTotal(QStringLiteral("getTotalNonparticipants"), pageGuid, startDate, endDate);
}

int HVService::getTotalParticipantRegistrants(const QString& pageGuid, const QDateTime& startDate,
                                              const QVariant& endDate)
{
    return pageTotal(QStringLiteral("getTotalParticipantRegistrants"), pageGuid, startDate, endDate);
}

// Counts without a period, which is why it can't use pageTotal; that one always sends both dates.
int HVService::getTotalRegistrants(const QString& pageGuid)
{
    return perform<int>(
        reportCall(QStringLiteral("getTotalRegistrants"), {str("pageGuid", pageGuid)}), 0,
        readShort);
}

// The filter names getUniquePageHits accepts, also open to callers that want to offer a choice.
// The list is built on first use and lives until the program ends, so the reference stays valid.
const QStringList& HVService::uniqueHitFilters()
{
    // The null first entry stands for no filter. QString compares null and empty as equal, so
    // contains() accepts "" as well.
    static const QStringList filters{QString(), QStringLiteral("BrowserType"),
                                     QStringLiteral("JSVersion"), QStringLiteral("ScreenDepth")};
    return filters;
}

// Counterpart of uniqueHitFilters for the comparison; again the empty entry lets a call without a
// filter pass the check.
const QStringList& HVService::uniqueHitOperators()
{
    static const QStringList operators{QString(),          QStringLiteral("="),
                                       QStringLiteral("<>"), QStringLiteral("<"),
                                       QStringLiteral("<="), QStringLiteral(">"),
                                       QStringLiteral(">=")};
    return operators;
}

// Checks filter and operator against the two lists and sends them as three separate parameters
// with the value. "ScreenDepth", ">=", "24" passes; "screendepth" does not, because the comparison
// is case-sensitive.
int HVService::getUniquePageHits(const QString& pageGuid, const QDateTime& startDate,
                                 const QVariant& endDate, const QString& filter,
                                 const QString& filterOperator, const QString& filterValue)
{
    // The period comes first here too, so a bad end date raises before the filter is looked at.
    const QList<SoapParam> dates = period(startDate, endDate);
    // Each part is checked on its own, not the pair: an empty filter with "=" passes. The filter
    // value isn't checked and goes to the service as given.
    if (!uniqueHitFilters().contains(filter) || !uniqueHitOperators().contains(filterOperator)) {
        handleServiceError(ServiceFailure(
            Kind::Other, QStringLiteral("\"%1 %2\" is not a filter the unique page hits know.")
                             .arg(filter, filterOperator)));
        return 0;
    }
    return perform<int>(reportCall(QStringLiteral("getUniquePageHits"),
                                   QList<SoapParam>{str("pageGuid", pageGuid)} + dates
                                       + QList<SoapParam>{str("filter", filter),
                                                          str("filterOperator", filterOperator),
                                                          str("filterValue", filterValue)}),
                        0, readShort);
}

// ---- lists ------------------------------------------------------------------------------

Collection* HVService::getPageHitList(const QString& pageGuid, const QDateTime& startDate,
                                      const QVariant& endDate)
{
    // Evaluated before the Call exists, so a bad end date stops the list before any request is
    // prepared.
    const QList<SoapParam> dates = period(startDate, endDate);
    Call call = reportCall(QStringLiteral("getPageHitList_Array"),
                           QList<SoapParam>{str("pageGuid", pageGuid)} + dates);
    // Replaces the four-part form set by reportCall. This has to happen before performList, which
    // receives the finished Call.
    call.faultForm = FaultForm::Long;
    // The lambda turns one list element into one object; performList applies it and builds the
    // Collection.
    return performList(call, [](const pugi::xml_node& item) {
        // Held by a unique_ptr until the last line, so an exception while the client is read
        // doesn't leak the hit.
        std::unique_ptr<PageHitInfo> hit = readPageHit(item);
        const pugi::xml_node client = SoapReply::child(item, "client");
        if (!SoapReply::isNil(client))
            hit->setClient(readClient(client));
        // The object is stored as QObject*, not as PageHitInfo*, so code that takes items out of
        // the Collection has to ask for a QObject* and cast. release() ends the unique_ptr's
        // ownership just as the pointer is handed on.
        return QVariant::fromValue<QObject*>(hit.release());
    });
}

namespace {

// A viewer's client; a viewer without one (nil) keeps none.
template <class Read>
QVariant viewerItem(const pugi::xml_node& item, Read readClient)
{
    // Owns the viewer until release(), which covers an exception from the client reader.
    std::unique_ptr<PageViewerInfo> viewer = readViewer(item);
    const pugi::xml_node client = SoapReply::child(item, "client");
    if (!SoapReply::isNil(client))
        viewer->setClient(readClient(client));
    // Stored as QObject*, as in getPageHitList, so the items of all these lists are taken out the
    // same way.
    return QVariant::fromValue<QObject*>(viewer.release());
}

}  // namespace

// Same steps as getRegistrantList, with another operation name. Both use viewerItem, so a change
// to the viewer's fields reaches both lists.
Collection* HVService::getParticipantList(const QString& pageGuid, const QDateTime& startDate,
                                          const QVariant& endDate)
{
    const QList<SoapParam> dates = period(startDate, endDate);
    Call call = reportCall(QStringLiteral("getParticipantList_Array"),
                           QList<SoapParam>{str("pageGuid", pageGuid)} + dates);
    call.faultForm = FaultForm::Long;
    return performList(call, [](const pugi::xml_node& item) { return viewerItem(item, readClient); });
}

// The viewers come back as PageViewerInfo objects like the participants; their registered and
// participated flags are read from each element and not assumed from the list asked for.
Collection* HVService::getRegistrantList(const QString& pageGuid, const QDateTime& startDate,
                                         const QVariant& endDate)
{
    const QList<SoapParam> dates = period(startDate, endDate);
    Call call = reportCall(QStringLiteral("getRegistrantList_Array"),
                           QList<SoapParam>{str("pageGuid", pageGuid)} + dates);
    call.faultForm = FaultForm::Long;
    return performList(call, [](const pugi::xml_node& item) { return viewerItem(item, readClient); });
}

// ---- questions --------------------------------------------------------------------------

Collection* HVService::getQAList(const QString& pageGuid, const QDateTime& startDate,
                                 const QVariant& endDate)
{
    // Doesn't use period(): there a left-out end becomes the current time, while here the
    // difference between no end and a given end must reach the service.
    const std::optional<QDateTime> end = endOf(endDate);
    // A left-out end is sent as a null endDate. The parameter itself is present either way, so the
    // request keeps its three-part shape.
    Call call = reportCall(
        QStringLiteral("getQAList_Array"),
        {str("pageGuid", pageGuid),
         SoapParam::dateTime(QStringLiteral("startDate"), startOf(startDate)),
         end ? SoapParam::dateTime(QStringLiteral("endDate"), *end)
             : SoapParam::nullDateTime(QStringLiteral("endDate"))});
    call.faultForm = FaultForm::Long;
    return performList(call, [](const pugi::xml_node& e) {
        // The unique_ptr owns the question until the end of the lambda, and q is the copy of the
        // pointer that the date lambdas capture.
        auto item = std::make_unique<QAItem>();
        QAItem* q = item.get();
        // Both dates may be nil and then stay unset, as the answer date can for a question nobody
        // has answered yet.
        dateUnlessNil(e, "questionDt", [q](const QDateTime& v) { q->setQuestionDt(v); });
        dateUnlessNil(e, "answerDt", [q](const QDateTime& v) { q->setAnswerDt(v); });
        q->setAnswerTxt(text(e, "answerTxt"));
        q->setCategory(text(e, "category"));
        q->setGuid(text(e, "guid"));
        q->setLocation(text(e, "location"));
        q->setName(text(e, "name"));
        q->setQuestionTxt(text(e, "questionTxt"));
        q->setStatus(text(e, "status"));
        q->setSubmitterHostname(text(e, "submitterHostname"));
        q->setSubmitterIP(text(e, "submitterIP"));
        // A nil client leaves the question without one, so code that uses QAItem has to allow for
        // that.
        const pugi::xml_node client = SoapReply::child(e, "client");
        if (!SoapReply::isNil(client))
            q->setClient(readClient(client));
        return QVariant::fromValue<QObject*>(item.release());
    });
}

namespace {

// Passed to validVersion by both moderation calls before they send their update. It is one
// constant so that the two can't come to ask for different versions.
const QString kModerationVersion = QStringLiteral("3.2.4.60");

}  // namespace

// Sends all four texts with the item's guid on every call, so a caller who changes only the answer
// passes the present question, name and location along with it.
bool HVService::updateQAItem(const QString& itemGuid, const QString& answer,
                             const QString& question, const QString& name,
                             const QString& location)
{
    // When the version check says no, the update isn't sent and the result is false, the same
    // value the call hands to perform as its default.
    if (!validVersion(kModerationVersion).toBool())
        return false;
    Call call = reportCall(QStringLiteral("updateQAItem"),
                           {str("guid", itemGuid), str("answer", answer), str("question", question),
                            str("name", name), str("location", location)});
    call.faultForm = FaultForm::Long;
    // Any reply that is not a fault says the service took it; its content is not read.
    return perform<bool>(call, false, [](const SoapReply&) { return true; });
}

// Changes the status alone and leaves the texts out of the request. The status goes out as given,
// with no check against a list of known values.
bool HVService::updateQAItemStatus(const QString& itemGuid, const QString& status)
{
    // The same gate as in updateQAItem; a new moderation call needs it too, before its Call is
    // built.
    if (!validVersion(kModerationVersion).toBool())
        return false;
    Call call = reportCall(QStringLiteral("updateQAItemStatus"),
                           {str("guid", itemGuid), str("status", status)});
    call.faultForm = FaultForm::Long;
    // Any reply that is not a fault says the service took it; its content is not read.
    return perform<bool>(call, false, [](const SoapReply&) { return true; });
}

// The audience operations against the emulator: report totals and lists of a
// published page between two local dates in two time zones (one with daylight
// saving), the questions and their moderation, registrations, user sign-up and
// e-mail.

#include "Automation.h"
#include "InZone.h"
#include "InjectedFault.h"
#include "JournalParams.h"
#include "OpenSession.h"

#include <QJsonDocument>

#include <memory>

namespace {

using Form = hvsc::SoapFault::Form;

// The expected numbers in the tests below (three hits, two participants, two registrants, two
// questions) are what the emulator holds for this one page, so changing its data there changes the
// results here.
const QString kPage = QStringLiteral("DEP-P1-PRESENTATION");
const QString kProject = QStringLiteral("PRJ-1001-0001");

// The result is in Qt local time, so it names a wall-clock time and not a fixed moment. Which UTC
// moment it stands for depends on the zone in force when it is converted, which is why the tests
// set an InZone before they call the service.
QDateTime local(int y, int mo, int d, int h, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

}  // namespace

// The fixture adds nothing to its base; it gives these tests their own suite name. GoogleTest
// builds a new fixture object for each test, so no test may count on the session left by another.
class AudienceTest : public OpenSessionTest {};

// One zone with daylight saving, one without: the same local period means
// different UTC moments, and each date is converted with its own date's offset.
TEST_F(AudienceTest, totalsCountThePeriodBetweenTwoLocalDatesInEachZone)
{
    struct Case {
        const char* zone;
        QDateTime summerStart;  // local 14:00 on 15 July
        const char* summerStartUtc;
        int summerHits;  // Bob's hit is at 12:00 UTC
        QDateTime winterHit;  // Ann's hit (12:00 UTC on 15 January) in local time
    };
    // The page has three hits and Ann's in January lies before each start, which leaves two. Local
    // 14:00 on 15 July is 12:00 UTC in Berlin (+2) and 05:00 UTC in Tokyo (+9). The first row
    // starts exactly at Bob's hit and still counts it, so the start is inclusive; the third starts
    // one second later and drops it, from 2 to 1.
    const Case cases[] = {
        {"Europe/Berlin", local(2007, 7, 15, 14), "2007-07-15T12:00:00Z", 2,
         local(2007, 1, 15, 13)},
        {"Asia/Tokyo", local(2007, 7, 15, 14), "2007-07-15T05:00:00Z", 2,
         local(2007, 1, 15, 21)},
        {"Europe/Berlin", local(2007, 7, 15, 14, 0, 1), "2007-07-15T12:00:01Z", 1,
         local(2007, 1, 15, 13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        // The table was filled before any zone was set, so the conversion to UTC has to happen
        // after this line. The same local 14:00 is expected as two different moments in the first
        // two rows.
        InZone zone(c.zone);
        // Without this, requests from an earlier row would still be in the journal and the check
        // for exactly one request would fail from the second row on.
        ASSERT_TRUE(emulator()->clearJournal());
        const QDateTime end = local(2007, 12, 31, 0);
        EXPECT_EQ(service.getTotalPageHits(kPage, c.summerStart, end), c.summerHits);
        const QList<QJsonObject> sent = requests(QStringLiteral("getTotalPageHits"));
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(journalParamNames(sent[0]),
                  (QStringList{"key", "pageGuid", "startDate", "endDate"}));
        EXPECT_EQ(journalParam(sent[0], "startDate"), QString::fromLatin1(c.summerStartUtc));

        // A winter date gets the winter offset, a summer one the summer offset.
        std::unique_ptr<Collection> hits(
            service.getPageHitList(kPage, local(2007, 1, 1, 0), end));
        // A failed call gives a null list, so this stops the test before the list is used and
        // prints the service's message as the reason.
        ASSERT_NE(hits, nullptr) << service.lastErrMsg().toStdString();
        ASSERT_EQ(hits->Count(), 3);
        // Items are numbered from 1, so the three hits are items 1 to 3. Ann's 12:00 UTC reads as
        // 13:00 in Berlin, where winter is +1, and as 21:00 in Tokyo.
        EXPECT_EQ(hits->itemAs<PageHitInfo>(1)->pagehitDate(), c.winterHit);
        EXPECT_EQ(hits->itemAs<PageHitInfo>(1)->timeSpent(), 3725);
        EXPECT_TRUE(hits->itemAs<PageHitInfo>(1)->closed());
        // Bob's 12:00 UTC is 21:00 in Tokyo and 14:00 in Berlin. The value hangs on the zone
        // alone, because both Berlin rows list the same hits whatever their summer start.
        EXPECT_EQ(hits->itemAs<PageHitInfo>(2)->pagehitDate(),
                  QString::fromLatin1(c.zone) == QLatin1String("Asia/Tokyo")
                      ? local(2007, 7, 15, 21)
                      : local(2007, 7, 15, 14));
        // A hit without a client keeps none.
        EXPECT_FALSE(hits->itemAs<PageHitInfo>(3)->clientOccurs());
        EXPECT_EQ(hits->itemAs<PageHitInfo>(3)->client(), nullptr);
    }
    EXPECT_TRUE(refusedRequests().isEmpty()) << refusedRequests().join('\n').toStdString();
}

TEST_F(AudienceTest, everyTotalSendsItsParametersAndReadsItsNumber)
{
    // In UTC local and sent times are equal, so the numbers here do not depend on any conversion.
    InZone zone("UTC");
    const QDateTime from = local(2007, 1, 1, 0);
    const QDateTime to = local(2007, 12, 31, 0);
    EXPECT_EQ(service.getReport(QStringLiteral("TotalPageHits"), kPage, from, to), 3.0);
    EXPECT_EQ(service.getReport(QStringLiteral("TotalPageViewTime"), kPage, from, to), 4384.0);
    EXPECT_EQ(service.getTotalPageViewTime(kPage, from, to), 4384);
    // The counts fit together: of the two registrants one took part, which leaves one
    // nonparticipant, and the second participant is someone who did not register.
    EXPECT_EQ(service.getTotalParticipants(kPage, from, to), 2);
    EXPECT_EQ(service.getTotalParticipantRegistrants(kPage, from, to), 1);
    EXPECT_EQ(service.getTotalNonparticipants(kPage, from, to), 1);
    EXPECT_EQ(service.getTotalRegistrants(kPage), 2);
    // A filter is a field, an operator and a value, and each of these three narrows the two unique
    // hits to one. The call without a filter gives the full 2.
    EXPECT_EQ(service.getUniquePageHits(kPage, from, to, "BrowserType", "=", "IE"), 1);
    EXPECT_EQ(service.getUniquePageHits(kPage, from, to, "ScreenDepth", "=", "24"), 1);
    EXPECT_EQ(service.getUniquePageHits(kPage, from, to, "JSVersion", "=", "1.3"), 1);
    EXPECT_EQ(service.getUniquePageHits(kPage, from, to), 2);
    EXPECT_EQ(service.getLimitedPageViewTime(kPage, from, to, true), 4384.0);
    EXPECT_EQ(service.getLimitedUserViewerTime("O", "PRES", from, to), 0.0);
    EXPECT_EQ(service.getUserStorageUsed("O", "PRES"), 0);
    EXPECT_TRUE(refusedRequests().isEmpty()) << refusedRequests().join('\n').toStdString();
    // This also settles the two zero results just above: with no error recorded, they are answers
    // from the service and not the 0 that a failed call returns.
    EXPECT_EQ(service.lastErrID(), 0) << service.lastErrMsg().toStdString();

    // The method takes the two types before the dates, but the request carries the dates first.
    // The names are compared as an ordered list, so a change of order in the request fails here.
    EXPECT_EQ(journalParamNames(requests("getLimitedUserViewerTime")[0]),
              (QStringList{"key", "startDate", "endDate", "projectType", "templateType"}));
    EXPECT_EQ(journalParamNames(requests("getTotalRegistrants")[0]), (QStringList{"key", "pageGuid"}));
    // The unfiltered call was the last of the four, hence last(). Joining the three values checks
    // them at once, since the joined text is empty only if each part is.
    const QJsonObject unfiltered = requests("getUniquePageHits").last();
    EXPECT_EQ(journalParam(unfiltered, "filter") + journalParam(unfiltered, "filterOperator")
                  + journalParam(unfiltered, "filterValue"),
              QString());
    // A left-out start is the zero date; a left-out end is now.
    service.getTotalParticipants(kPage);
    const QJsonObject open = requests("getTotalParticipants").last();
    EXPECT_EQ(journalParam(open, "startDate"), QStringLiteral("1899-12-30T00:00:00Z"));
    // The exact moment of the call is not known to the test, so only the year, the first four
    // characters, is compared.
    EXPECT_EQ(journalParam(open, "endDate").left(4), QString::number(QDate::currentDate().year()));
}

TEST_F(AudienceTest, wideTotalsAndFilterValuesOutsideTheKnownSetFail)
{
    InZone zone("UTC");
    // The state is keyed by the operation name getTotalPageHits while getReport is given
    // TotalPageHits: the report name with "get" in front is the operation asked for.
    ASSERT_TRUE(emulator()->setState(QJsonDocument::fromJson(R"({"reports": {"DEP-P1-PRESENTATION":
        {"totals": {"getTotalPageHits": 40000}}}})").object()));
    EXPECT_EQ(service.getReport(QStringLiteral("TotalPageHits"), kPage), 40000.0);
    // The same 40000 that getReport returns as a double is too wide for the integer total, which
    // gives 0 and records a failure instead of a cut-off number. A caller must look at lastErrID
    // to tell this 0 from a page without hits.
    EXPECT_EQ(service.getTotalPageHits(kPage), 0);
    EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);

    ASSERT_TRUE(emulator()->clearJournal());
    // The failure above left its number behind, so it is reset; otherwise the check after the next
    // calls would pass without them.
    service.setLastErrID(0);
    // Each of these four calls has one bad word: a filter field, an operator, a report name, a
    // sort field. They are turned down in the client, as the empty journal shows, with 0 or a null
    // list as the result.
    EXPECT_EQ(service.getUniquePageHits(kPage, {}, {}, "BrowserType; DROP", "=", "IE"), 0);
    EXPECT_EQ(service.getUniquePageHits(kPage, {}, {}, "BrowserType", "LIKE", "IE"), 0);
    EXPECT_EQ(service.getReport(QStringLiteral("x/><y"), kPage), 0.0);
    EXPECT_EQ(service.getRegistrationList(kProject, 0, QStringLiteral("password")), nullptr);
    EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);
    EXPECT_TRUE(emulator()->journal().isEmpty());

    // An end that is no date fails before anything is sent, outside the error handler.
    service.setLastErrID(0);
    // Unlike the refused filters, a bad date reaches the caller as an exception and leaves
    // lastErrID at 0. Code that looks only at the error number would miss it, so callers that pass
    // dates as text have to catch automation::Error.
    EXPECT_THROW(service.getTotalPageHits(kPage, {}, QStringLiteral("soon")), automation::Error);
    EXPECT_THROW(service.getQAList(kPage, {}, QStringLiteral("soon")), automation::Error);
    EXPECT_EQ(service.lastErrID(), 0);
    EXPECT_TRUE(emulator()->journal().isEmpty());

    // A fault: the long form, ending in a blank; nothing else recorded.
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getTotalRegistrants"), QStringLiteral("fault"), 1, kFaultExtra));
    // The comparison below is with the complete list of messages, so prompts from the failures
    // above must be gone first.
    prompter->prompts.clear();
    EXPECT_EQ(service.getTotalRegistrants(kPage), 0);
    EXPECT_EQ(prompter->messages(), QStringList{faultText(Form::FourPart)});
}

TEST_F(AudienceTest, viewersAndClientsAreReadWithTheirDetails)
{
    InZone zone("Europe/Berlin");
    std::unique_ptr<Collection> participants(
        service.getParticipantList(kPage, local(2007, 1, 1, 0), local(2007, 12, 31, 0)));
    ASSERT_NE(participants, nullptr) << service.lastErrMsg().toStdString();
    ASSERT_EQ(participants->Count(), 2);
    // The pointer is borrowed from the list, which owns its items, and may be used only while
    // participants is alive.
    const PageViewerInfo* ann = participants->itemAs<PageViewerInfo>(1);
    // Berlin is one hour ahead of UTC in January and two in July, so Ann's first view at 12:00 UTC
    // reads 13:00 and her last, at 06:00 UTC, reads 08:00.
    EXPECT_EQ(ann->firstViewed(), local(2007, 1, 15, 13));
    EXPECT_EQ(ann->lastViewed(), local(2007, 7, 16, 8));
    EXPECT_EQ(ann->totalTimeOnPage(), 4325);
    ASSERT_NE(ann->client(), nullptr);
    EXPECT_EQ(ann->client()->email(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(ann->client()->created(), local(2007, 1, 10, 9));
    // The registrant's password came with the record and is not kept.
    EXPECT_EQ(ann->client()->password(), QString());
    EXPECT_FALSE(ann->client()->passwordOccurs());
    ASSERT_NE(ann->client()->details(), nullptr);
    // firstAccessed is converted like every other date.
    EXPECT_EQ(ann->client()->details()->firstAccessed(), local(2007, 1, 15, 13));
    EXPECT_EQ(ann->client()->details()->screenDepth(), 32);
    EXPECT_EQ(ann->client()->details()->browserType(), QStringLiteral("IE"));

    std::unique_ptr<Collection> registrants(
        service.getRegistrantList(kPage, local(2007, 1, 1, 0), local(2007, 12, 31, 0)));
    ASSERT_NE(registrants, nullptr);
    ASSERT_EQ(registrants->Count(), 2);
    const PageViewerInfo* cara = registrants->itemAs<PageViewerInfo>(2);
    // Cara registered but did not view the page. The companion flags say that there is no first
    // view and no details, so a caller should ask them before using those fields.
    EXPECT_FALSE(cara->firstViewedOccurs());
    EXPECT_FALSE(cara->participated());
    EXPECT_FALSE(cara->client()->detailsOccurs());
    // 00:30 on 2 July in Berlin is 22:30 UTC on 1 July, so a missing conversion would show in the
    // date as well as in the hour.
    EXPECT_EQ(cara->client()->created(), local(2007, 7, 2, 0, 30));

    // A record that lacks a field loses the whole list.
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getRegistrantList_Array"), QStringLiteral("missing"), 1,
                                   {{QStringLiteral("field"), QStringLiteral("participated")}}));
    EXPECT_EQ(service.getRegistrantList(kPage, local(2007, 1, 1, 0), local(2007, 12, 31, 0)), nullptr);
    EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);
    // A fault shows the list form.
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getParticipantList_Array"), QStringLiteral("fault"), 1, kFaultExtra));
    EXPECT_EQ(service.getParticipantList(kPage), nullptr);
    // Lists report a fault in another form than the totals, which use the four-part one. Only the
    // last message is compared, because the prompts were not cleared after the failure before.
    EXPECT_EQ(prompter->messages().last(), faultText(Form::Long));
}

TEST_F(AudienceTest, questionsAreReadAnsweredAndModerated)
{
    InZone zone("Asia/Tokyo");
    std::unique_ptr<Collection> questions(service.getQAList(kPage, local(2007, 1, 1, 0)));
    ASSERT_NE(questions, nullptr) << service.lastErrMsg().toStdString();
    ASSERT_EQ(questions->Count(), 2);
    // A left-out end is sent as nil here, whereas the totals fill in the present moment.
    EXPECT_EQ(journalParam(requests("getQAList_Array").last(), "endDate"), QStringLiteral("<nil>"));
    const QAItem* first = questions->itemAs<QAItem>(1);
    EXPECT_EQ(first->questionDt(), local(2007, 1, 15, 21, 30));
    EXPECT_EQ(first->status(), QStringLiteral("PUBLISH"));
    // The entities are part of the text: the client hands them on as they are and does not turn
    // them into tags.
    EXPECT_EQ(first->answerTxt(), QStringLiteral("Yes, in &lt;b&gt;March&lt;/b&gt;."));
    const QAItem* second = questions->itemAs<QAItem>(2);
    EXPECT_FALSE(second->answerDtOccurs());
    // An unanswered question still returns a date, the zero date, so answerDtOccurs is what tells
    // whether there is an answer date.
    EXPECT_EQ(second->answerDt(), hvsc::DateConverter::zeroDate());
    EXPECT_EQ(second->location(), QStringLiteral("Tokyo"));
    EXPECT_EQ(second->client()->guid(), QStringLiteral("USR-BOB"));

    EXPECT_TRUE(service.updateQAItem(QStringLiteral("QA-2"), QStringLiteral("Yes"), QStringLiteral("Is 3 < 4?"),
                                     QStringLiteral("Bob"), QStringLiteral("Tokyo")));
    const QJsonObject update = requests("updateQAItem").last();
    EXPECT_EQ(journalParamNames(update), (QStringList{"key", "guid", "answer", "question", "name", "location"}));
    // The "<" has to be escaped inside the request for the service to read back exactly the text
    // that was passed.
    EXPECT_EQ(journalParam(update, "question"), QStringLiteral("Is 3 < 4?"));
    EXPECT_TRUE(service.updateQAItemStatus(QStringLiteral("QA-2"), QStringLiteral("STAGED")));
    // Deleting QA-1 is why the list read again further down holds one question and not two.
    EXPECT_TRUE(service.updateQAItemStatus(QStringLiteral("QA-1"), QStringLiteral("DELETE")));
    // The service refuses an unknown item: False, and the fault in its list form.
    EXPECT_FALSE(service.updateQAItemStatus(QStringLiteral("QA-NONE"), QStringLiteral("RETRACT")));
    EXPECT_TRUE(prompter->messages().last().startsWith("Fault:")) << prompter->messages().join('|').toStdString();
    // Any reply that is not a fault is True, whatever it holds: no return value, a nil one.
    for (const char* kind : {"missing", "nil"}) {
        SCOPED_TRACE(kind);
        // The reply has to be arranged before the call it is meant for, and once for each of the
        // two operations.
        ASSERT_TRUE(emulator()->inject(QStringLiteral("updateQAItem"), QString::fromLatin1(kind)));
        EXPECT_TRUE(service.updateQAItem(QStringLiteral("QA-2"), QStringLiteral("Yes")));
        ASSERT_TRUE(emulator()->inject(QStringLiteral("updateQAItemStatus"), QString::fromLatin1(kind)));
        EXPECT_TRUE(service.updateQAItemStatus(QStringLiteral("QA-2"), QStringLiteral("STAGED")));
    }

    // The reset destroys the first list, so the pointers first and second must not be used from
    // here on.
    questions.reset(service.getQAList(kPage, local(2007, 1, 1, 0), local(2030, 1, 1, 0)));
    ASSERT_NE(questions, nullptr);
    ASSERT_EQ(questions->Count(), 1);
    EXPECT_EQ(questions->itemAs<QAItem>(1)->status(), QStringLiteral("STAGED"));
    EXPECT_EQ(questions->itemAs<QAItem>(1)->answerTxt(), QStringLiteral("Yes"));
    // The question had no answer date when first read; answering it has given it one.
    EXPECT_TRUE(questions->itemAs<QAItem>(1)->answerDtOccurs());

    // An older service is not asked at all.
    ASSERT_TRUE(emulator()->setState({{QStringLiteral("version"), QStringLiteral("3.2.4.59")}}));
    // A second client logs in after the version was changed, so its whole session is with the
    // older service. The journal is cleared after login and account selection, since those do send
    // requests and would hide the point of the empty journal below.
    HVService old;
    old.SetServiceBaseUrl(emulator()->baseUrl());
    ASSERT_FALSE(old.login(kUser, digest(kPassword)).toString().isEmpty());
    ASSERT_TRUE(old.selectAccount(QStringLiteral("1001")));
    ASSERT_TRUE(emulator()->clearJournal());
    EXPECT_FALSE(old.updateQAItem(QStringLiteral("QA-2"), QStringLiteral("No")));
    EXPECT_FALSE(old.updateQAItemStatus(QStringLiteral("QA-2"), QStringLiteral("RETRACT")));
    EXPECT_TRUE(emulator()->journal().isEmpty());
}

TEST_F(AudienceTest, registrationsNeedAnIdentifierAndKeepNoPassword)
{
    std::unique_ptr<Collection> list(service.getRegistrationList(kProject, 0, QStringLiteral("lastName")));
    ASSERT_NE(list, nullptr) << service.lastErrMsg().toStdString();
    ASSERT_EQ(list->Count(), 2);
    // The order follows the requested field, lastName, so Lee comes first of the two.
    EXPECT_EQ(list->itemAs<Client>(1)->lastName(), QStringLiteral("Lee"));
    EXPECT_EQ(list->itemAs<Client>(1)->password(), QString());

    const QString guid = service.addRegisteredUser(kProject, QString(), QStringLiteral("dan@example.com"),
                                                   QStringLiteral("Dan"), QStringLiteral("Roe"),
                                                   QStringLiteral("plain-pw"));
    EXPECT_FALSE(guid.isEmpty());
    // The registrant's password goes to the service as typed (it mails it on).
    EXPECT_EQ(journalParam(requests("addRegisteredUser").last(), "password"), QStringLiteral("plain-pw"));
    // Six arguments are passed but ten parameters arrive: the ones left out are still sent, next
    // to the key.
    EXPECT_EQ(journalParamNames(requests("addRegisteredUser").last()).size(), 10);
    // Either identifier is enough. This call finds Dan by e-mail with an empty guid, the next ones
    // by the guid that addRegisteredUser returned with an empty e-mail. The deletion comes last
    // because the updates need the user to exist.
    EXPECT_TRUE(service.updateRegisteredUserName(kProject, QString(), QStringLiteral("dan@example.com"),
                                                 QStringLiteral("Daniel"), QStringLiteral("Roe")));
    EXPECT_EQ(journalParam(requests("updateRegisteredUserName").last(), "userGuid"), QString());
    EXPECT_TRUE(service.updateRegisteredUserPassword(kProject, guid, QString(), QStringLiteral("new-pw")));
    EXPECT_TRUE(service.updateRegisteredUserCustomXML(kProject, guid, QString(), QStringLiteral("<c/>")));
    EXPECT_TRUE(service.deleteRegisteredUser(kProject, guid));

    // Neither guid nor e-mail: the member says so and sends nothing, not even a key.
    ASSERT_TRUE(emulator()->clearJournal());
    prompter->prompts.clear();
    EXPECT_FALSE(service.deleteRegisteredUser(kProject));
    EXPECT_FALSE(service.updateRegisteredUserName(kProject, {}, {}, "A", "B"));
    // Each refusal names its own function, so two calls give two messages, in the order of the
    // calls.
    EXPECT_EQ(prompter->messages(),
              (QStringList{"Please supply either a userGuid or an email parameter to the Halvora "
                           "Service Client deleteRegisteredUser function",
                           "Please supply either a userGuid or an email parameter to the Halvora "
                           "Service Client updateRegisteredUserName function"}));
    EXPECT_TRUE(emulator()->journal().isEmpty());
    // The key counter did not move: the next request's key follows the last one.
    EXPECT_TRUE(service.sendEmail(QStringLiteral("x@example.com"), QString(), QStringLiteral("Hello")));
    EXPECT_TRUE(refusedRequests().isEmpty()) << refusedRequests().join('\n').toStdString();
    const QJsonObject mail = requests("sendEmail").last();
    // The subject was passed empty and is still sent as a parameter.
    EXPECT_EQ(journalParamNames(mail), (QStringList{"key", "to", "subject", "msg"}));
}

TEST_F(AudienceTest, accountsAreCreatedWithThePasswordDigestWithoutLogin)
{
    HVService fresh;
    fresh.SetServiceBaseUrl(emulator()->baseUrl());
    // The caller passes the plain password and the client digests it, unlike login, which the
    // older-service test hands a digest. The request has no key, since this client has no session.
    EXPECT_TRUE(fresh.createUserAccount("Eve", "Moss", "eve@example.com", "pw"));
    // MD5 of "pw" (md5sum).
    EXPECT_EQ(journalParam(requests("createUserAccount").last(), "password"),
              QStringLiteral("8fe4c11451281c094a6578e6ddbf5eed"));
    EXPECT_EQ(journalParamNames(requests("createUserAccount").last()),
              (QStringList{"firstName", "lastName", "email", "password"}));
    // The same e-mail a second time is refused: the result is False and the fault is shown.
    EXPECT_FALSE(fresh.createUserAccount("Eve", "Moss", "eve@example.com", "pw"));
    EXPECT_TRUE(prompter->messages().last().startsWith("Fault:"));
    EXPECT_TRUE(prompter->messages().last().endsWith(' '));
}

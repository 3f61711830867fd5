// Every operation against the emulator: its success, each fault form and each
// transport failure, with the results, error codes, texts and boxes they give.

#include "EmulatorFixture.h"
#include "InZone.h"
#include "InjectedFault.h"
#include "Quota.h"
#include "UserAccountInfo.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTextDocument>

#include <functional>
#include <memory>

namespace {

// Equals the key of account 1001 in suiteState. The rows that look an account up by key therefore
// work without a session and can expect that account's data, such as the name Sales.
const QString kAccountKey = QStringLiteral("KEY-1001");
const QString kContact = QStringLiteral("Could not contact the Halvora service.");
// Expected for both an HTTP 503 and a dropped connection. A refused connection gives the same
// error id but another second line, so the two texts have to stay apart.
const QString kMaintenance =
    kContact + QStringLiteral("\r\nThe service is currently undergoing a maintenance upgrade.\r\n"
                              "Service should be restored in less than 10 minutes.");

// The expected results in kOperations are read off this state: two accounts, two quotas, two
// period dates, ORDER-7 and disabled deployments for account 1001. Change a value here and the
// matching row must change too. Account 1002 has empty lists so that an empty result can be told
// from a failed one.
QJsonObject suiteState()
{
    return QJsonDocument::fromJson(R"({
      "users": [{"username": "presenter@example.com", "password": "secret",
                 "accounts": [1001, 1002]}],
      "accounts": [
        {"id": 1001, "guid": "GUID-1001", "name": "Sales", "key": "KEY-1001",
         "serverUrl": null, "deploymentsDisabled": true, "serviceOrderReference": "ORDER-7",
         "serviceOrderPeriod": ["2007-03-01T05:00:00Z", "2007-03-31T05:00:00Z"],
         "quotas": [
           {"guid": "Q1", "name": "Disk", "type": "STORAGE", "failAction": "DENY",
            "limit": 1024.5, "used": 12, "units": "MB", "defaultLimit": true},
           {"guid": "Q2", "name": "Viewers", "type": "VIEWERS", "failAction": "WARN",
            "limit": null, "used": 3, "units": "people", "defaultLimit": false}]},
        {"id": 1002, "guid": "GUID-1002", "name": "Training", "key": "KEY-1002",
         "serverUrl": null, "deploymentsDisabled": false, "serviceOrderReference": "ORDER-8",
         "serviceOrderPeriod": [], "quotas": []}]
    })")
        .object();
}

// Takes ownership of the list and deletes it once counted, so a caller must not use the pointer
// again. A null list becomes an invalid QVariant, which is the fallback of the list rows, while an
// empty list gives 0. That keeps a failed call apart from one that found nothing.
QVariant countOf(Collection* list)
{
    if (!list)
        return QVariant();
    const int count = list->Count();
    delete list;
    return count;
}

using Form = hvsc::SoapFault::Form;

// One row of the table that drives OperationTest. Rows are filled by position, so the order of the
// members matters, and a new member belongs at the end with a default, as faultId has.
struct Operation {
    // Used three ways: to pick the request that an injection hits, to find the request in the
    // journal, and as the name of the test instance. The last use limits it to letters, digits and
    // underscores, and two rows may not share a name.
    const char* soapName;
    const char* service;
    // When set, freshStart logs in before the call. The login's own requests are then wiped from
    // the journal, so they do not count as the operation's.
    bool needsSession;
    Form form;
    // Gets the service as an argument because the table is built before a fixture, and so a
    // service, exists. The result is wrapped in a QVariant so that one test body can compare
    // texts, flags and counts.
    std::function<QVariant(HVService&)> call;
    // An invalid QVariant here means the exact value is not known beforehand. The success test
    // then asks just for a text that is not empty, as for getGuid.
    QVariant success;           // the result of a good call
    QVariant fallback;          // the default result
    // The error id after a SOAP fault. The isCompatible row overrides it, because a fault there is
    // reported as Incompatible.
    int faultId = HVService::ServiceFault;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Operation. Without it a failure message would show the raw bytes of the row.
void PrintTo(const Operation& op, std::ostream* out)
{
    *out << op.soapName;
}

// Adding a row is enough to run the new operation through the four OperationTest cases. The 15
// rows give 60 test instances.
const Operation kOperations[] = {
    {"getGuid", "Halvora", false, Form::FourPart, [](HVService& s) { return QVariant(s.getGuid()); },
     QVariant(), QString()},
    {"isCompatible", "Login", false, Form::FourPart,
     [](HVService& s) { return QVariant(s.isCompatible()); }, true, false, HVService::Incompatible},
    {"sendClientDebugInfo", "Halvora", true, Form::ThreePart,
     [](HVService& s) {
         // The angle brackets must be escaped in the XML body. If they were sent raw the request
         // would not carry this text, and expectRequestCarriedOut would notice a refusal.
         s.sendDebugInfo(QStringLiteral("trace <1>"));
         // This constant stands in for a result, so success and fallback are both true in this
         // row. What the call did is judged by the journal, the error id and the boxes instead.
         return QVariant(true);
     },
     true, true},
    {"getUserAccounts", "Login", true, Form::Long,
     [](HVService& s) { return countOf(s.getAccounts()); }, 2, QVariant()},
    {"selectAccount", "Login", true, Form::FourPart,
     [](HVService& s) { return QVariant(s.selectAccount(QStringLiteral("1002"))); }, true, false},
    {"selectAccountByGuid", "Login", true, Form::FourPart,
     [](HVService& s) { return QVariant(s.selectAccountByGuid(QStringLiteral("GUID-1002"))); },
     true, false},
    {"userLogout", "Login", true, Form::FourPart, [](HVService& s) { return QVariant(s.logout()); },
     true, false},
    {"initiateServiceOrder", "Accounts", true, Form::CodeOnly,
     [](HVService& s) { return QVariant(s.initiateServiceOrder()); }, QStringLiteral("ORDER-7"),
     QString()},
    {"getAccountNameFromKey", "Accounts", false, Form::CodeOnly,
     [](HVService& s) { return QVariant(s.getAccountName(kAccountKey)); }, QStringLiteral("Sales"),
     QString()},
    {"isUserAccountValid", "Accounts", false, Form::CodeOnly,
     [](HVService& s) { return QVariant(s.isUserAccountValid(kAccountKey, kUser, kPassword)); },
     true, false},
    {"changeUserPassword", "Accounts", true, Form::CodeOnly,
     [](HVService& s) { return QVariant(s.changeUserPassword(QStringLiteral("n3w"))); }, true,
     false},
    {"areDeploymentsDisabled", "Accounts", true, Form::CodeOnly,
     [](HVService& s) { return QVariant(s.areDeploymentsDisabled()); }, true, false},
    {"getServerUrl", "License", false, Form::CodeOnly,
     [](HVService& s) { return QVariant(!s.getLicenseServerUrl(kAccountKey).isEmpty()); }, true,
     false},
    {"getQuotaList_Array", "Accounts", true, Form::Long,
     [](HVService& s) { return countOf(s.getQuotaList()); }, 2, QVariant()},
    {"getServiceOrderPeriod", "Accounts", true, Form::Long,
     [](HVService& s) { return countOf(s.getServiceOrderPeriod()); }, 2, QVariant()},
};

}  // namespace

// Runs each TEST_P below once per row of kOperations. SetUp prepares the first run through
// freshStart, and the tests that loop over several failures call freshStart again in each round,
// so that no session, box or journal entry of one round reaches the next.
class OperationTest : public EmulatorTest, public ::testing::WithParamInterface<Operation> {
protected:
    void SetUp() override
    {
        EmulatorTest::SetUp();
        freshStart();
    }

    // The suite's state and, where the operation needs one, a session.
    void freshStart()
    {
        // The reset comes before the login because the session has to be opened against the users
        // and accounts of suiteState.
        ASSERT_TRUE(emulator()->reset(suiteState())) << emulator()->errorString().toStdString();
        if (GetParam().needsSession)
            openSession();
        // Boxes and journal are emptied after the login, not before it. The tests count exactly
        // one request of the operation and at most one box, and the login's traffic would blur
        // what they look at.
        prompter->prompts.clear();
        ASSERT_TRUE(emulator()->clearJournal());
    }

    // Sends a request on each call, so a test calls it once per round and keeps the result if it
    // needs it twice.
    QVariant run() { return GetParam().call(service); }

    // Checks what reached the emulator rather than what the client returned. A retry or a call
    // that sent nothing fails on the count, and a wrong verdict prints the reason the emulator
    // gave.
    void expectRequestCarriedOut(bool accepted)
    {
        const QList<QJsonObject> sent = requests(QString::fromLatin1(GetParam().soapName));
        // Has to be a fatal check, since first() on an empty list is undefined.
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.first()[QStringLiteral("accepted")].toBool(), accepted)
            << sent.first()[QStringLiteral("reason")].toString().toStdString();
    }
};

TEST_P(OperationTest, succeedsWithARequestTheServiceAccepts)
{
    // 77 is a marker. Finding it again after the call shows that success leaves the last error id
    // alone and does not reset it to 0, which is why other tests set the id themselves before a
    // call.
    service.setLastErrID(77);
    const QVariant result = run();
    if (GetParam().success.isValid()) {
        EXPECT_EQ(result, GetParam().success);
    } else {
        EXPECT_FALSE(result.toString().isEmpty());
    }
    expectRequestCarriedOut(true);
    // Wider than the check before it: it covers requests under other names too, such as those of
    // the login or a helper call.
    EXPECT_TRUE(refusedRequests().isEmpty()) << refusedRequests().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(service.lastErrID(), 77);
    EXPECT_TRUE(prompter->prompts.isEmpty());
}

// Two rounds, with and without the actor element, because the text of the box differs between
// them. The expected text comes from faultText, using the row's form.
TEST_P(OperationTest, showsItsFaultFormAndRecordsTheFault)
{
    for (const bool withActor : {true, false}) {
        SCOPED_TRACE(withActor ? "fault" : "fault_no_actor");
        // Repeats what SetUp did for the first round. In the second round it removes the box of
        // the first, without which the count of one message would fail.
        freshStart();
        service.ShowAlerts(false);  // fault boxes do not depend on it
        ASSERT_TRUE(emulator()->inject(QString::fromLatin1(GetParam().soapName),
                                       withActor ? QStringLiteral("fault")
                                                 : QStringLiteral("fault_no_actor"),
                                       1, kFaultExtra));
        EXPECT_EQ(run(), GetParam().fallback);
        ASSERT_EQ(prompter->messages().size(), 1);
        EXPECT_EQ(prompter->messages().first(), faultText(GetParam().form, withActor));
        // Fault boxes have an empty title, while boxes for transport failures are titled Halvora.
        // The title is thus one way to see which path showed the box.
        EXPECT_EQ(prompter->prompts.first().title, QString());
        EXPECT_EQ(service.lastErrID(), GetParam().faultId);
        // The fault's reason becomes the last error text where the fault is reported as a
        // ServiceFault. The isCompatible row has a text of its own, which SessionTest compares.
        if (GetParam().faultId == HVService::ServiceFault) {
            EXPECT_EQ(service.lastErrMsg(), QStringLiteral("Injected reason"));
        }
    }
}

// Puts six failures to every operation. Each round must give the fallback, the error id and text
// of that failure, and one box with the same text. The stall round waits out a time-out of one
// second per row, about 15 seconds over the table.
TEST_P(OperationTest, reportsEachTransportFailure)
{
    struct Failure {
        const char* kind;
        int id;
        QString message;
        QString body;  // of an HTTP 500 in place of the service's own exception text
        QString address; // set: the message ends with it in brackets and a full stop
    };
    // The first text holds markup characters to test how the box escapes them. For the HTML error
    // page the expected message is just the part after "System.Exception: ", so the page's tags,
    // title and heading must not show up in it.
    const Failure failures[] = {
        {"http500", HVService::OtherFailure, QStringLiteral("Disk <full> & more")},
        // A server's error page is a failure whatever it holds.
        {"http500", HVService::OtherFailure, QStringLiteral("Object reference not set"),
         QStringLiteral("<html><head><title>Runtime Error</title></head><body><h1>Server Error</h1>"
                        "<p>System.Exception: Object reference not set</p></body></html>")},
        {"http404", HVService::InvalidAddress,
         kContact + QStringLiteral("\r\nProbable cause is an invalid Halvora URL.")},
        {"http503", HVService::Unavailable, kMaintenance},
        {"reset", HVService::Unavailable, kMaintenance},
        // The service was reached: the reply is late, not the contact.
        {"stall", HVService::OtherFailure, QStringLiteral("The Halvora service did not answer within 1 second"), {},
         emulator()->baseUrl()},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.kind);
        freshStart();
        service.ShowAlerts(true);
        // Success does not clear the id and freshStart does not set it, so without this line the
        // id of the previous round could pass for the result of this one.
        service.setLastErrID(HVService::NoError);
        // The stall of 3 seconds is longer than the time-out of 1000 ms set further down, so the
        // client gives up first. With a stall shorter than the time-out the call would simply
        // succeed late.
        QJsonObject extra{{QStringLiteral("faultstring"), QStringLiteral("Disk <full> & more")},
                          {QStringLiteral("seconds"), 3}};
        if (!f.body.isEmpty())
            extra.insert(QStringLiteral("body"), f.body);
        ASSERT_TRUE(emulator()->inject(QString::fromLatin1(GetParam().soapName),
                                       QString::fromLatin1(f.kind), 1, extra));
        // The short time-out covers only the call that meets the stall, not the
        // session's login before it, which a busy machine may hold up.
        const bool stalls = QLatin1String(f.kind) == QLatin1String("stall");
        service.setDefaultTimeoutMs(stalls ? 1000 : HVService::kDefaultTimeoutMs);
        const QVariant result = run();
        // Put back right after the call, since the next round's freshStart may log in again and
        // needs the normal time-out.
        service.setDefaultTimeoutMs(HVService::kDefaultTimeoutMs);
        EXPECT_EQ(result, GetParam().fallback);
        EXPECT_EQ(service.lastErrID(), f.id);
        QString message = f.message;
        // The text after the address depends on which service the operation belongs to, so the
        // start and the end are checked apart. For a stall it reads: did not answer within 1
        // second, then the endpoint in brackets and a full stop.
        if (!f.address.isEmpty()) {
            // The endpoint of the operation's own service.
            EXPECT_TRUE(service.lastErrMsg().startsWith(message + QStringLiteral(" (") + f.address + QLatin1Char('/')))
                << service.lastErrMsg().toStdString();
            EXPECT_TRUE(service.lastErrMsg().endsWith(QStringLiteral(").")));
            // From here on the whole text, endpoint included, is the expected one, so that the box
            // is compared with the full message and not with its beginning.
            message = service.lastErrMsg();
        }
        EXPECT_EQ(service.lastErrMsg(), message);
        ASSERT_EQ(prompter->prompts.size(), 1);
        EXPECT_EQ(prompter->prompts.first().title, QStringLiteral("Halvora"));
        // What the box shows is the plain text, even where it looks like markup.
        QTextDocument shown;
        shown.setHtml(prompter->prompts.first().text);
        // Qt decides from the text itself whether to treat it as rich text, and this test follows
        // the same rule. Rich text is rendered first and compared as plain text: an unescaped
        // "<full>" would be taken for a tag and vanish. toPlainText ends its lines with \n, hence
        // the replacement of \r\n.
        if (Qt::mightBeRichText(prompter->prompts.first().text)) {
            EXPECT_EQ(shown.toPlainText(), QString(message).replace(QStringLiteral("\r\n"),
                                                                    QStringLiteral("\n")));
        } else {
            EXPECT_EQ(prompter->prompts.first().text, message);
        }
    }
}

// The session, where the row needs one, is opened at the emulator by SetUp. Only then is the
// address switched, so the refusal meets the operation and not its login.
TEST_P(OperationTest, reportsARefusedConnectionQuietlyWhenAlertsAreOff)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Read while the server still listens, because serverPort() gives 0 after close(). Listening
    // and closing yields a port on which nothing answers, so the connection is refused at once
    // instead of timing out.
    const quint16 port = closed.serverPort();
    closed.close();
    service.SetServiceBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    service.ShowAlerts(false);
    EXPECT_EQ(run(), GetParam().fallback);
    EXPECT_EQ(service.lastErrID(), HVService::Unavailable);
    // The same id as for an HTTP 503, but the text does not promise a maintenance upgrade, because
    // nothing answered that could have said so.
    EXPECT_EQ(service.lastErrMsg(),
              kContact + QStringLiteral("\r\nThe service may be temporarily unavailable."));
    EXPECT_TRUE(prompter->prompts.isEmpty());
}

// The last argument names each instance after its operation, for example
// Every/OperationTest.succeedsWithARequestTheServiceAccepts/getGuid. Without it the instances
// would be numbered, and adding a row in the middle would rename those after it.
INSTANTIATE_TEST_SUITE_P(Every, OperationTest, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                             return std::string(info.param.soapName);
                         });

// How replies become records and values: nil fields, missing elements, dates.
class ReplyReadingTest : public EmulatorTest {
protected:
    // Leaves a session open on suiteState with alerts off and the error id at 0. The tests can
    // then read an id of 0 as "no failure since the start".
    void SetUp() override
    {
        EmulatorTest::SetUp();
        ASSERT_TRUE(emulator()->reset(suiteState()));
        openSession();
        service.ShowAlerts(false);
        service.setLastErrID(0);
    }
};

TEST_F(ReplyReadingTest, quotasTakeEveryFieldThatIsNotNil)
{
    // The caller owns the returned list. The records reached through itemAs are used here just
    // while this pointer is alive.
    std::unique_ptr<Collection> quotas(service.getQuotaList());
    ASSERT_NE(quotas, nullptr) << service.lastErrMsg().toStdString();
    ASSERT_EQ(quotas->Count(), 2);
    // Positions start at 1, so the disk quota, first in the state, is item 1.
    const Quota* disk = quotas->itemAs<Quota>(1);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->guid(), QStringLiteral("Q1"));
    EXPECT_EQ(disk->name(), QStringLiteral("Disk"));
    EXPECT_EQ(disk->quotatype(), QStringLiteral("STORAGE"));
    EXPECT_EQ(disk->failAction(), QStringLiteral("DENY"));
    EXPECT_DOUBLE_EQ(disk->limit(), 1024.5);
    EXPECT_DOUBLE_EQ(disk->used(), 12.0);
    EXPECT_EQ(disk->units(), QStringLiteral("MB"));
    EXPECT_TRUE(disk->defaultLimit());
    EXPECT_TRUE(disk->limitOccurs() && disk->usedOccurs() && disk->guidOccurs());

    const Quota* viewers = quotas->itemAs<Quota>(2);
    ASSERT_NE(viewers, nullptr);
    EXPECT_EQ(viewers->limit(), 0.0);
    // limit() gives 0.0 for a nil limit, so the number alone is ambiguous. limitOccurs() is what
    // tells nil from a real 0.
    EXPECT_FALSE(viewers->limitOccurs());
    // A nil limit is no limit at all, not a limit of 0.
    EXPECT_TRUE(viewers->unlimited());
    EXPECT_FALSE(disk->unlimited());
    EXPECT_TRUE(viewers->usedOccurs());
    EXPECT_FALSE(viewers->defaultLimit());
}

// Nil and missing are different things: a nil field is merely marked as not occurring, while an
// absent one makes the whole reply a failure, even if the other quota could be read.
TEST_F(ReplyReadingTest, aMissingOrUnreadableItemFieldFailsTheWholeList)
{
    struct Case {
        const char* kind;
        const char* field;
        bool listReturned;
    };
    const Case cases[] = {
        {"nil", "units", true},
        {"missing", "units", false},
        {"missing", "defaultLimit", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.field);
        // Needed in each round, because a good call leaves the id of an earlier failure in place.
        service.setLastErrID(0);
        ASSERT_TRUE(emulator()->inject(QStringLiteral("getQuotaList_Array"),
                                       QString::fromLatin1(c.kind), 1,
                                       {{QStringLiteral("field"), QString::fromLatin1(c.field)}}));
        std::unique_ptr<Collection> quotas(service.getQuotaList());
        // Traced through the cases: nil units gives a list and id 0, missing units gives null and
        // OtherFailure, and so does a missing defaultLimit.
        EXPECT_EQ(quotas != nullptr, c.listReturned);
        EXPECT_EQ(service.lastErrID(), c.listReturned ? 0 : int(HVService::OtherFailure));
        if (quotas) {
            EXPECT_FALSE(quotas->itemAs<Quota>(1)->unitsOccurs());
        }
    }
}

TEST_F(ReplyReadingTest, nilScalarsReadAsEmptyAndMissingOnesFail)
{
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getAccountNameFromKey"), QStringLiteral("nil")));
    EXPECT_EQ(service.getAccountName(QStringLiteral("KEY-1001")), QString());
    // The returned text is the same for a nil and a missing name. The error id is the one sign
    // that separates them: 0 here, OtherFailure after the second call.
    EXPECT_EQ(service.lastErrID(), 0);

    ASSERT_TRUE(emulator()->inject(QStringLiteral("getAccountNameFromKey"), QStringLiteral("missing")));
    EXPECT_EQ(service.getAccountName(QStringLiteral("KEY-1001")), QString());
    EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);

    // An empty list is a list, not a failure.
    ASSERT_TRUE(service.selectAccount(QStringLiteral("1002")));
    // Account 1002 was selected just before and has no quotas in suiteState, so this list depends
    // on the selection having taken effect.
    std::unique_ptr<Collection> quotas(service.getQuotaList());
    ASSERT_NE(quotas, nullptr);
    EXPECT_EQ(quotas->Count(), 0);
}

TEST_F(ReplyReadingTest, accountsCarryOnlyNameAndNumber)
{
    std::unique_ptr<Collection> accounts(service.getAccounts());
    ASSERT_NE(accounts, nullptr);
    ASSERT_EQ(accounts->Count(), 2);
    const UserAccountInfo* first = accounts->itemAs<UserAccountInfo>(1);
    EXPECT_EQ(first->accountID(), 1001);
    EXPECT_EQ(first->accountName(), QStringLiteral("Sales"));
    EXPECT_TRUE(first->accountNameOccurs());
    // The reply holds just a name and a number, so the remaining flags must stay at false and not
    // at some leftover value.
    EXPECT_FALSE(first->SSLDisabled() || first->SSLOptional() || first->SSLRequired()
                 || first->hasReadTerms() || first->trialAccount());
    EXPECT_EQ(accounts->itemAs<UserAccountInfo>(2)->accountID(), 1002);

    // An account id has to be a whole number. "12x" must be turned down as such and not be read as
    // 12.
    EXPECT_FALSE(service.selectAccount(QStringLiteral("12x")));
    EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);
}

TEST_F(ReplyReadingTest, periodDatesArriveInLocalTime)
{
    // Set before the call, so that the dates are converted in this zone whatever zone the machine
    // runs in.
    InZone zone("America/New_York");
    std::unique_ptr<Collection> period(service.getServiceOrderPeriod());
    ASSERT_NE(period, nullptr) << service.lastErrMsg().toStdString();
    ASSERT_EQ(period->Count(), 2);
    const QDateTime start = period->Item(1).toDateTime();
    const QDateTime end = period->Item(2).toDateTime();
    // Compares the moment itself, independent of the zone. The next check covers the local clock:
    // 05:00 UTC less 5 hours of winter time is 00:00.
    EXPECT_EQ(start.toUTC(), QDateTime(QDate(2007, 3, 1), QTime(5, 0), Qt::UTC));
    EXPECT_EQ(start.time(), QTime(0, 0));
    // The end falls in summer time, so it is an hour later on the wall clock.
    EXPECT_EQ(end.date(), QDate(2007, 3, 31));
    // 05:00 UTC less 4 hours is 01:00, since summer time in New York began on 11 March 2007.
    EXPECT_EQ(end.time(), QTime(1, 0));
}

TEST_F(ReplyReadingTest, aLicenseServerOutsideTheServicesHostsIsNotFollowed)
{
    struct Case {
        QString serverUrl;
        bool kept;
    };
    // The first address differs from the emulator's in its port and is still accepted, so the port
    // is not part of the rule. The second is a foreign host despite https. The third bears the
    // halvora.com name but uses plain http, and is turned down as well.
    const Case cases[] = {
        {QStringLiteral("http://localhost:%1").arg(emulator()->port() + 7), true},
        {QStringLiteral("https://license.evil.example.net"), false},
        {QStringLiteral("http://license.halvora.com"), false},
    };
    for (const Case& c : cases) {
        // Starts from a new copy of the state in each round, so that one address does not carry
        // over to the next.
        QJsonArray accounts = suiteState()[QStringLiteral("accounts")].toArray();
        QJsonObject first = accounts[0].toObject();
        first[QStringLiteral("serverUrl")] = c.serverUrl;
        // The JSON types hold values, not references: first is a copy, and without this assignment
        // the changed address would be lost.
        accounts[0] = first;
        ASSERT_TRUE(emulator()->setState({{QStringLiteral("accounts"), accounts}}));
        service.setLastErrID(0);
        // A refused address comes back as an empty text with OtherFailure, so the caller cannot
        // follow it by mistake.
        EXPECT_EQ(service.getLicenseServerUrl(kAccountKey), c.kept ? c.serverUrl : QString())
            << c.serverUrl.toStdString();
        EXPECT_EQ(service.lastErrID(), c.kept ? 0 : int(HVService::OtherFailure));
    }
}

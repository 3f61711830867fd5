// Login, session keys, logout, version checks, Ping and what the client sends
// on the wire, against the emulator.

#include "EmulatorFixture.h"
#include "HttpTransport.h"
#include "Quota.h"
#include "ServiceFailure.h"
#include "SoapEnvelope.h"
#include "UserAccountInfo.h"

#include <QJsonDocument>
#include <QTcpServer>


namespace {

const QString kInvalidLogin = QStringLiteral("The user id or password you have entered is invalid.");

// Looks a parameter up by name in one journal entry. An absent parameter gives Undefined, which
// differs from a parameter sent with a null value.
QJsonValue param(const QJsonObject& request, const QString& name)
{
    for (const QJsonValue& p : request[QStringLiteral("params")].toArray())
        if (p[QStringLiteral("name")].toString() == name)
            return p[QStringLiteral("value")];
    return QJsonValue::Undefined;
}

// Keeps the order in which the journal lists the parameters, so the tests that compare whole lists
// fix the order as well as the names, and also fail on an extra parameter.
QStringList paramNames(const QJsonObject& request)
{
    QStringList names;
    for (const QJsonValue& p : request[QStringLiteral("params")].toArray())
        names << p[QStringLiteral("name")].toString();
    return names;
}

}  // namespace

using SessionTest = EmulatorTest;

// Follows one session from login to logout and then reads the counters back from the journal.
TEST_F(SessionTest, loginOpensASessionWhoseKeysCountUpAndLogoutEndsIt)
{
    // login() takes the digest of the password. loginUnencryptedPassword() is the call that takes
    // the plain text.
    const QString session = service.login(kUser, digest(kPassword)).toString();
    ASSERT_FALSE(session.isEmpty()) << service.lastErrMsg().toStdString();
    // The version is known without a separate request by the caller, because the login asks for it
    // too.
    EXPECT_EQ(service.serviceVersion(), QStringLiteral("3.2.4.60"));
    EXPECT_EQ(requests(QStringLiteral("userLogin")).size(), 1);
    EXPECT_EQ(paramNames(requests(QStringLiteral("userLogin")).first()),
              (QStringList{QStringLiteral("challenge"), QStringLiteral("response"),
                           QStringLiteral("username")}));

    ASSERT_TRUE(service.selectAccount(QStringLiteral("1001")));
    EXPECT_FALSE(service.getAccounts() == nullptr);
    EXPECT_TRUE(service.logout());

    QList<int> counters;
    // Requests without a session key have no numeric keyCounter and are skipped. What remains is
    // selectAccount with 1, getAccounts with 2 and userLogout with 4, as 3 is drawn but not sent.
    for (const QJsonValue& entry : emulator()->journal())
        if (entry[QStringLiteral("keyCounter")].isDouble())
            counters << entry[QStringLiteral("keyCounter")].toInt();
    // The logout draws two keys and sends the second.
    EXPECT_EQ(counters, (QList<int>{1, 2, 4}));
    // Also shows that the service accepts a gap in the counters, here from 2 to 4. They have to
    // rise, not to follow one another directly.
    EXPECT_TRUE(refusedRequests().isEmpty()) << refusedRequests().join(QLatin1Char('\n')).toStdString();

    // Logout wiped the session and its secret: the digest now covers n alone.
    EXPECT_EQ(service.key(), QStringLiteral(":0:") + digest(QStringLiteral("0")));
}

// Runs both refused logins through both forms of refusal. The result must be the same each time:
// an empty session, LoginRefused, and one box with the service's own text.
TEST_F(SessionTest, refusedLoginsGiveCodeFourAndTheServicesText)
{
    struct Case {
        QString user;
        QString password;
        QString message;
    };
    const Case cases[] = {
        {kUser, digest(QStringLiteral("wrong")), kInvalidLogin},
        {QString(), digest(kPassword), QStringLiteral("User Name cannot be empty.")},
    };
    // The service may refuse with its failure text or with a SOAP fault: one path.
    for (const char* refusal : {"text", "fault"}) {
        SCOPED_TRACE(refusal);
        // Stays set after the loop, so the later part of this test runs with refusals sent as
        // faults.
        ASSERT_TRUE(emulator()->setState({{QStringLiteral("loginRefusal"), QString::fromLatin1(refusal)}}));
        for (const Case& c : cases) {
            service.setLastErrID(0);
            EXPECT_EQ(service.login(c.user, c.password).toString(), QString());
            EXPECT_EQ(service.lastErrID(), HVService::LoginRefused);
            EXPECT_EQ(service.lastErrMsg(), c.message);
            ASSERT_EQ(prompter->messages().size(), 1);
            EXPECT_EQ(prompter->messages().last(), c.message);
            // The title marks this as an ordinary failure box. A box for a SOAP fault has an empty
            // title.
            EXPECT_EQ(prompter->prompts.last().title, QStringLiteral("Halvora"));
            prompter->prompts.clear();
        }
    }
    // Any other fault of userLogin is shown as a fault, not taken for a refusal.
    ASSERT_TRUE(emulator()->inject(QStringLiteral("userLogin"), QStringLiteral("fault"), 1,
                                   {{QStringLiteral("faultstring"), QStringLiteral("Database down")}}));
    service.setLastErrID(0);
    EXPECT_EQ(service.login(kUser, digest(kPassword)).toString(), QString());
    // The refusal form is still "fault" at this point, so the client has to look at the content of
    // the fault to tell a broken database from a wrong password.
    EXPECT_EQ(service.lastErrID(), HVService::ServiceFault);
    ASSERT_EQ(prompter->messages().size(), 1);
    EXPECT_TRUE(prompter->messages().last().contains(QLatin1String("Database down")));
    prompter->prompts.clear();
    // A correct login still works after the refusals and the fault, and this one starts from the
    // plain password.
    EXPECT_EQ(service.loginUnencryptedPassword(kUser, kPassword).toString().isEmpty(), false);
}

// A client that kept the old session after a failed login would go on acting as the earlier user.
// Both points at which a login can fail are tried: the final userLogin and the earlier
// getChallenge.
TEST_F(SessionTest, aFailedRepeatedLoginClearsTheSession)
{
    openSession();
    service.ShowAlerts(false);
    EXPECT_EQ(service.login(kUser, digest(QStringLiteral("wrong"))).toString(), QString());
    // A key consists of session, counter and digest, separated by colons. A colon in first place
    // therefore means that the session part is empty.
    EXPECT_TRUE(service.key().startsWith(QLatin1Char(':')));

    openSession();
    // The challenge has to be fetched before userLogin, which sends it back. This failure comes
    // before the password is judged, and the old session must be gone all the same.
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getChallenge"), QStringLiteral("fault")));
    EXPECT_EQ(service.login(kUser, digest(kPassword)).toString(), QString());
    EXPECT_TRUE(service.key().startsWith(QLatin1Char(':')));
}

TEST_F(SessionTest, loginWhoseVersionRequestFailsKeepsTheSession)
{
    service.ShowAlerts(false);
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getVersion"), QStringLiteral("http503")));
    // The login counts as successful although the error id is set on the next line. A caller has
    // to judge it by the returned session, not by lastErrID.
    EXPECT_FALSE(service.login(kUser, digest(kPassword)).toString().isEmpty());
    EXPECT_EQ(service.lastErrID(), HVService::Unavailable);
    EXPECT_EQ(service.serviceVersion(), QString());
    // Without a known version no comparison can succeed, not even with a version as low as
    // 1.0.0.0.
    EXPECT_FALSE(service.validVersion(QStringLiteral("1.0.0.0")).toBool());
}

// Uses the keys up, checks the last good request and the failures after it, and then shows that a
// login brings the session back to work.
TEST_F(SessionTest, keysEndAtTheSixteenBitLimitUntilTheNextLogin)
{
    openSession();
    service.ShowAlerts(false);
    // Draw without sending up to n = 32765: the next request carries the last key, 32766.
    const int next = service.key().section(QLatin1Char(':'), 1, 1).toInt() + 1;
    // openSession has used counter 1, so the key drawn above has 2 and next is 3. The loop draws 3
    // to 32765, which leaves 32766 for the request that follows.
    for (int n = next; n <= 32765; ++n)
        service.key();
    ASSERT_TRUE(emulator()->clearJournal());
    service.setLastErrID(0);
    service.areDeploymentsDisabled();
    EXPECT_EQ(service.lastErrID(), 0) << service.lastErrMsg().toStdString();
    const QList<QJsonObject> sent = requests(QStringLiteral("areDeploymentsDisabled"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0][QStringLiteral("keyCounter")].toInt(), 32766);

    // Every draw after it fails on this side, with a reason, and sends nothing.
    for (int call = 0; call < 2; ++call) {
        // Two rounds show that the state lasts: the counter does not wrap round to a low value
        // after the first failure.
        service.setLastErrID(0);
        EXPECT_FALSE(service.areDeploymentsDisabled());
        EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);
        EXPECT_TRUE(service.lastErrMsg().contains(QLatin1String("Overflow")))
            << service.lastErrMsg().toStdString();
        EXPECT_TRUE(service.lastErrMsg().contains(QLatin1String("Log in again")));
    }
    // A direct caller of key() gets an exception, whereas the operations above turn the same
    // failure into an error id and a text.
    EXPECT_THROW(service.key(), hvsc::ServiceFailure);
    // Still the one request from before the limit, so the two failed calls did not reach the
    // service.
    EXPECT_EQ(requests(QStringLiteral("areDeploymentsDisabled")).size(), 1);

    // A new login starts the keys again.
    openSession();
    service.setLastErrID(0);
    service.areDeploymentsDisabled();
    EXPECT_EQ(service.lastErrID(), 0) << service.lastErrMsg().toStdString();
    // The journal was not cleared in between, so this is the earlier request plus the new one.
    EXPECT_EQ(requests(QStringLiteral("areDeploymentsDisabled")).size(), 2);
}

// Builds the requests by hand, past the HVService methods, to send what those would not. This
// proves that the emulator really refuses bad requests, on which the checks of refusedRequests()
// in the other tests rest.
TEST_F(SessionTest, theServiceRefusesRequestsTheClientNeverMakes)
{
    openSession();
    const QString goodKey = service.key();  // n = 2, not sent yet
    struct Case {
        const char* what;
        QString key;
        QString paramName;
        bool asInt;
    };
    // Changes the last character, which belongs to the digest, and keeps session and counter.
    // Choosing between 0 and 1 makes sure that the character really differs.
    QString badDigest = goodKey;
    badDigest[badDigest.size() - 1] = badDigest.endsWith(QLatin1Char('0')) ? QLatin1Char('1')
                                                                           : QLatin1Char('0');
    // The order matters. The first row must be sent first, because it uses up the counter that the
    // second row replays. The last two rows draw new keys, 3 and 4, so that their refusal is due
    // to the parameter and not to the key.
    const Case cases[] = {
        {"the client's own request", goodKey, QStringLiteral("account_id"), true},
        {"a replayed counter", goodKey, QStringLiteral("account_id"), true},
        {"a wrong digest", badDigest, QStringLiteral("account_id"), true},
        {"a misspelt parameter", service.key(), QStringLiteral("accountId"), true},
        {"a wrong type", service.key(), QStringLiteral("account_id"), false},
    };
    bool first = true;
    for (const Case& c : cases) {
        hvsc::SoapEnvelope envelope(QStringLiteral("selectAccount"),
                                    QStringLiteral("http://halvora.com/services/Login"));
        envelope.add(hvsc::SoapParam::string(QStringLiteral("key"), c.key));
        // The wrong type is the same number sent as a string, so the value alone would not give it
        // away.
        envelope.add(c.asInt ? hvsc::SoapParam::integer(c.paramName, 1001)
                             : hvsc::SoapParam::string(c.paramName, QStringLiteral("1001")));
        hvsc::HttpTransport transport;
        hvsc::HttpTransport::Request request;
        request.url = service.endpoint(hvsc::wire::Service::Login);
        request.body = envelope.serialize();
        // The quotes are part of the value: SOAP 1.1 asks for a quoted URI in this header.
        request.soapAction = QStringLiteral("\"http://halvora.com/services/Login\"");
        const auto response = transport.post(request);
        // Only the first request may come back with 200. The flag drops after it, and the
        // remaining four have to be refused.
        EXPECT_EQ(response.status == 200, first) << c.what << ": " << response.body.constData();
        first = false;
    }
}

// Covers the three outcomes of a Ping: an answer, a refused connection and a late reply.
TEST_F(SessionTest, pingChecksTheAddressAndLeavesTheCallersAlertSetting)
{
    EXPECT_TRUE(service.Ping(emulator()->baseUrl()).toBool());
    EXPECT_EQ(service.serviceVersion(), QStringLiteral("3.2.4.60"));

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port is taken before close(), after which it would read as 0.
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    for (const bool alerts : {true, false}) {
        service.ShowAlerts(alerts);
        prompter->prompts.clear();
        EXPECT_FALSE(service.Ping(nowhere).toBool());
        EXPECT_EQ(service.lastErrID(), HVService::Unavailable);
        // Holds in both rounds: Ping shows no box even when the caller has alerts on.
        EXPECT_TRUE(prompter->prompts.isEmpty());
        // A failure after the Ping shows its box exactly when alerts were on.
        service.getGuid();
        // getGuid fails because the service keeps the address given to Ping. A Ping that left
        // alerts switched off, or on, would give the wrong number of boxes here.
        EXPECT_EQ(prompter->prompts.size(), alerts ? 1 : 0);
    }

    // Ping waits four seconds at most.
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getVersion"), QStringLiteral("stall"), 1,
                                   {{QStringLiteral("seconds"), 8}}));
    // The reply is held for 8 seconds, twice the limit, so the 4 seconds named in the message can
    // only come from the client's own time-out.
    EXPECT_FALSE(service.Ping(emulator()->baseUrl()).toBool());
    EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);
    EXPECT_TRUE(service.lastErrMsg().startsWith(QStringLiteral("The Halvora service did not answer within 4 seconds")))
        << service.lastErrMsg().toStdString();
}

// The version compared is the one that the client last received, not the one in the emulator's
// state.
TEST_F(SessionTest, validVersionComparesPartsAsNumbers)
{
    struct Case {
        const char* serviceVersion;
        const char* wanted;
        bool valid;
    };
    const Case cases[] = {
        {"3.2.4.60", "3.2.4.59", true},  {"3.2.3.99", "3.2.4.59", false},
        {"3.10.0.0", "3.2.4.59", true},  {"3.2.1.0", "9.9.9.9", true},
        {"3.2.4.60", "3.2.4.60", true},  {"3.2.4.60", "3.2.4", false},
        {"3.2.4.60", "2", true},         {"3.2.4.60", "3.2.x.1", false},
        {"3.2.4.60", "3.40000.0.0", false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(emulator()->setState({{QStringLiteral("version"), QString::fromLatin1(c.serviceVersion)}}));
        // Makes the client fetch the version just set. Without it the comparison would use that of
        // the previous round.
        ASSERT_TRUE(service.Ping(emulator()->baseUrl()).toBool());
        EXPECT_EQ(service.validVersion(QString::fromLatin1(c.wanted)).toBool(), c.valid)
            << c.serviceVersion << " against " << c.wanted;
    }
    HVService fresh;
    EXPECT_FALSE(fresh.validVersion(QStringLiteral("0.0.0.0")).toBool());
}

TEST_F(SessionTest, sendDebugInfoSendsNothingToOlderServices)
{
    // Set before the session is opened, because the login is when the client learns the version
    // that sendDebugInfo goes by.
    ASSERT_TRUE(emulator()->setState({{QStringLiteral("version"), QStringLiteral("3.2.4.58")}}));
    openSession();
    service.sendDebugInfo(QStringLiteral("trace"));
    EXPECT_TRUE(requests(QStringLiteral("sendClientDebugInfo")).isEmpty());
}

// Here the service answers properly and says no, which differs from the fault tried in
// OperationTest: the id is the same, but no box appears.
TEST_F(SessionTest, incompatibleClientGetsCodeFiveWithoutABox)
{
    ASSERT_TRUE(emulator()->setState({{QStringLiteral("compatible"), false}}));
    EXPECT_FALSE(service.isCompatible());
    EXPECT_EQ(service.lastErrID(), HVService::Incompatible);
    EXPECT_EQ(service.lastErrMsg(),
              QStringLiteral("The version of the Halvora Services Client library that you are "
                             "using is incompatable with the Halvora service you are trying to access"));
    EXPECT_TRUE(prompter->prompts.isEmpty());
    const QJsonObject sent = requests(QStringLiteral("isCompatible")).first();
    EXPECT_EQ(param(sent, QStringLiteral("clientCode")).toString(), QStringLiteral("HVSC"));
    // Goes through QVariant so that the number is read whether the journal holds it as a number or
    // as text. QJsonValue::toInt() would give 0 for text.
    EXPECT_EQ(param(sent, QStringLiteral("revision")).toVariant().toInt(), 289);
}

// Makes six calls, three without a session key and three with one, and then reads from the journal
// what each of them sent.
TEST_F(SessionTest, accountOperationsSendDigestsAndTheirOwnNames)
{
    openSession();
    ASSERT_TRUE(emulator()->clearJournal());
    const QString key = QStringLiteral("KEY-1001");
    service.getAccountName(key);
    service.getLicenseServerUrl(key);
    service.isUserAccountValid(key, kUser, kPassword);
    service.changeUserPassword(QStringLiteral("n3w"));
    // The lists belong to the caller. Their contents do not matter here, just the requests, so
    // they are deleted at once.
    delete service.getServiceOrderPeriod();
    delete service.getQuotaList();

    EXPECT_TRUE(refusedRequests().isEmpty()) << refusedRequests().join(QLatin1Char('\n')).toStdString();
    for (const char* keyless : {"getAccountNameFromKey", "getServerUrl", "isUserAccountValid"}) {
        const QJsonObject sent = requests(QString::fromLatin1(keyless)).first();
        EXPECT_FALSE(paramNames(sent).contains(QStringLiteral("key"))) << keyless;
    }
    // Only the three keyed requests drew keys: 2, 3 and 4 after the selection's 1.
    EXPECT_EQ(requests(QStringLiteral("changeUserPassword")).first()[QStringLiteral("keyCounter")].toInt(), 2);
    // The password is hashed first, then that digest is joined with the user name and the account
    // key and hashed again. The value sent is thus tied to one user and one account, and the order
    // of the three parts matters.
    EXPECT_EQ(param(requests(QStringLiteral("isUserAccountValid")).first(), QStringLiteral("passwordHash")),
              digest(digest(kPassword) + kUser + key));
    const QJsonObject change = requests(QStringLiteral("changeUserPassword")).first();
    EXPECT_EQ(paramNames(change), (QStringList{QStringLiteral("key"), QStringLiteral("passwordHash")}));
    // A new password is sent as its plain digest, without user name or account key, unlike the
    // check of an existing one.
    EXPECT_EQ(param(change, QStringLiteral("passwordHash")).toString(), digest(QStringLiteral("n3w")));
    EXPECT_EQ(paramNames(requests(QStringLiteral("getServiceOrderPeriod")).first()),
              (QStringList{QStringLiteral("key"), QStringLiteral("quotaType")}));
    EXPECT_EQ(param(requests(QStringLiteral("getQuotaList_Array")).first(),
                    QStringLiteral("excludeProjectGuid")).toString(),
              QString());
}

// The same rule as for license servers, tried on getFixedUrl, with a scheme that is not HTTP
// added.
TEST_F(SessionTest, addressesHandedBackAreFollowedOnlyOnTheServicesOwnHosts)
{
    service.ShowAlerts(false);
    struct Case {
        QString url;
        bool kept;
    };
    // One above the emulator's port, to show that another port on the same host is still accepted.
    const QString port = QString::number(emulator()->port() + 1);
    const Case cases[] = {
        {QStringLiteral("http://127.0.0.1:%1/upload").arg(port), true},
        {QStringLiteral("https://uploads.evil.example.net/upload"), false},
        {QStringLiteral("file:///etc/passwd"), false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(emulator()->setState({{QStringLiteral("fixedUrl"), c.url}}));
        // Cleared in each round, since a kept address leaves the id untouched and would otherwise
        // show that of an earlier refusal.
        service.setLastErrID(0);
        EXPECT_EQ(service.getFixedUrl(), c.kept ? c.url : QString()) << c.url.toStdString();
        EXPECT_EQ(service.lastErrID(), c.kept ? 0 : int(HVService::OtherFailure));
    }
}

// The account operations of HVAccountService against the emulator: sign-up
// without a session, the digest check, and the termination process reached
// through its token.

#include "EmulatorFixture.h"
#include "HVAccountService.h"

#include <QJsonArray>

namespace {

// name -> value of a journal entry's parameters, and their names in order.
QStringList paramNames(const QJsonObject& entry)
{
    QStringList names;
    for (const QJsonValue& p : entry[QStringLiteral("params")].toArray())
        names << p[QStringLiteral("name")].toString();
    return names;
}

QString paramValue(const QJsonObject& entry, const QString& name)
{
    for (const QJsonValue& p : entry[QStringLiteral("params")].toArray())
        if (p[QStringLiteral("name")].toString() == name)
            return p[QStringLiteral("value")].toString();
    return QStringLiteral("<absent>");
}

}  // namespace

class AccountOperationsTest : public EmulatorTest {
protected:
    void SetUp() override
    {
        EmulatorTest::SetUp();
        accounts.SetServiceBaseUrl(emulator()->baseUrl());
    }
    void openAccountSession()
    {
        ASSERT_FALSE(accounts.login(kUser, digest(kPassword)).toString().isEmpty())
            << accounts.lastErrMsg().toStdString();
        ASSERT_TRUE(accounts.selectAccount(QStringLiteral("1001")));
    }
    HVAccountService accounts;
};

TEST_F(AccountOperationsTest, SignUpSendsTheDigestAndNoSessionKey)
{
    EXPECT_TRUE(accounts.createUserInAccount("ACCT-KEY-1001", "Ann", "Lee", "ann@example.com",
                                             "pw", "ORBETTE"));
    const QList<QJsonObject> sent = requests("createUserInAccount");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(paramNames(sent[0]), (QStringList{"accountKey", "firstName", "lastName", "email",
                                                "password", "accountType"}));
    // MD5 of "pw" (md5sum).
    EXPECT_EQ(paramValue(sent[0], "password"), QStringLiteral("8fe4c11451281c094a6578e6ddbf5eed"));
    EXPECT_TRUE(accounts.isUserAccountDigestValid("ACCT-KEY-1001", "ann@example.com",
                                                  QStringLiteral("8fe4c11451281c094a6578e6ddbf5eed")));
    EXPECT_FALSE(accounts.isUserAccountDigestValid("ACCT-KEY-1001", "ann@example.com",
                                                   digest("other")));

    // The service refuses a second user of that address: a fault, recorded.
    EXPECT_FALSE(accounts.createUserInAccount("ACCT-KEY-1001", "Ann", "Lee", "ann@example.com",
                                              "pw", "ORBETTE"));
    EXPECT_EQ(accounts.lastErrID(), HVService::ServiceFault);
    EXPECT_TRUE(accounts.lastErrMsg().contains("already exists")) << accounts.lastErrMsg().toStdString();
    ASSERT_EQ(prompter->messages().size(), 1);
    EXPECT_TRUE(prompter->messages()[0].startsWith("Fault:"));
    EXPECT_TRUE(refusedRequests().size() == 1 && refusedRequests()[0].contains("already exists"));
}

TEST_F(AccountOperationsTest, UnusableTokensSendNothing)
{
    const QStringList tokens{QString(), QStringLiteral("no-separator"),
                             // A process server that is not the service's own.
                             QStringLiteral("P1;http://processes.example.org")};
    for (const QString& token : tokens) {
        SCOPED_TRACE(token.toStdString());
        accounts.setLastErrMsg(QStringLiteral("before"));
        EXPECT_FALSE(accounts.isProcessComplete(token));
        EXPECT_EQ(accounts.getProcessMessage(token), QString());
        EXPECT_FALSE(accounts.terminateUserAccount_Result(token));
        if (token.contains(';'))
            EXPECT_TRUE(accounts.lastErrMsg().contains("outside its own domain"))
                << accounts.lastErrMsg().toStdString();
        else
            EXPECT_EQ(accounts.lastErrMsg(), QStringLiteral("before"));
    }
    EXPECT_TRUE(emulator()->journal().isEmpty());
}

TEST_F(AccountOperationsTest, ATerminationIsPolledAtTheServerItsTokenNames)
{
    openAccountSession();
    const QString token = accounts.terminateUserAccount_Async();
    const QStringList parts = token.split(';');
    ASSERT_EQ(parts.size(), 2) << token.toStdString();
    EXPECT_EQ(parts[1], emulator()->baseUrl());
    // A third part is ignored.
    const QString extended = token + QStringLiteral(";ignored");
    QStringList messages;
    for (int i = 0; i < 10 && !accounts.isProcessComplete(extended); ++i)
        messages << accounts.getProcessMessage(extended);
    EXPECT_EQ(messages, (QStringList{"Terminating account:50;Removing projects:100",
                                     "Terminating account:100;Closing account:100"}));
    EXPECT_TRUE(accounts.terminateUserAccount_Result(extended));
    for (const QString& op : {QStringLiteral("isProcessComplete"),
                              QStringLiteral("getProcessMessage"),
                              QStringLiteral("terminateUserAccount_Result")})
        for (const QJsonObject& entry : requests(op)) {
            EXPECT_EQ(paramValue(entry, "procGuid"), parts[0]) << op.toStdString();
            EXPECT_EQ(entry[QStringLiteral("path")].toString(),
                      op.startsWith("terminate") ? "/services/Accounts" : "/services/Halvora");
        }
    EXPECT_TRUE(refusedRequests().isEmpty()) << refusedRequests().join('\n').toStdString();
    EXPECT_FALSE(accounts.isUserAccountDigestValid("ACCT-KEY-1001", kUser, digest(kPassword)));
}

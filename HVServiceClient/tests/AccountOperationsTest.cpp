// The account operations of HVAccountService against the emulator: sign-up
// without a session and the digest check.

#include "EmulatorFixture.h"
#include "HVAccountService.h"
#include "JournalParams.h"

#include <QJsonArray>

namespace {
// The emulator's first account: its key is the bare guid.
const QString kAccountKey = QStringLiteral("6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01");
}  // namespace

class AccountOperationsTest : public EmulatorTest {
protected:
    // The base set-up runs first because the service address is then asked of emulator().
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

// Signs up without logging in, then reads the recorded request back to see what was really sent.
TEST_F(AccountOperationsTest, SignUpSendsTheDigestAndNoSessionKey)
{
    EXPECT_TRUE(accounts.createUserInAccount(kAccountKey, "Ann", "Lee", "ann@example.com", "pw",
                                             "ORBETTE"));
    const QList<QJsonObject> sent = requests("createUserInAccount");
    // Stops the test here unless exactly one request was recorded, since sent[0] is read next.
    ASSERT_EQ(sent.size(), 1);
    // The list comparison is exact in names and order, so an added session key parameter would
    // fail it.
    EXPECT_EQ(journalParamNames(sent[0]), (QStringList{"accountKey", "firstName", "lastName", "email",
                                                "password", "accountType"}));
    // MD5 of "pw" (md5sum).
    EXPECT_EQ(journalParam(sent[0], "password"), QStringLiteral("8f455db12bc0344f63fdd22900915534"));
    EXPECT_TRUE(accounts.isUserAccountDigestValid(kAccountKey, "ann@example.com",
                                                  QStringLiteral("8f455db12bc0344f63fdd22900915534")));
    // The wrong digest shows that the check depends on the password and not just on the address
    // being known.
    EXPECT_FALSE(accounts.isUserAccountDigestValid(kAccountKey, "ann@example.com",
                                                   digest("other")));

    // The service refuses a second user of that address: a fault, recorded.
    EXPECT_FALSE(accounts.createUserInAccount(kAccountKey, "Ann", "Lee", "ann@example.com", "pw",
                                             "ORBETTE"));
    EXPECT_EQ(accounts.lastErrID(), HVService::ServiceFault);
    EXPECT_TRUE(accounts.lastErrMsg().contains("already exists")) << accounts.lastErrMsg().toStdString();
    // One message in all: the successful sign-up and the false digest check before it must not
    // have prompted. The ASSERT also guards the index below.
    ASSERT_EQ(prompter->messages().size(), 1);
    EXPECT_TRUE(prompter->messages()[0].startsWith("Fault:"));
    // The size is tested first so that an empty list fails the expectation instead of being
    // indexed.
    EXPECT_TRUE(refusedRequests().size() == 1 && refusedRequests()[0].contains("already exists"));
}


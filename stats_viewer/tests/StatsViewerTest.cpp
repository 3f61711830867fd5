// The statistics viewer's window against the emulator, logged in with the
// account stored in the program folder's "orbette.xml".

#include "PublishFixture.h"

#include "StatsMainFrm.h"

#include "CMD5.h"
#include "Collection.h"
#include "HVService.h"
#include "ProjectList.h"
#include "QuotaBar.h"

#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

using publishfixture::quota;

class StatsViewerTest : public PublishTest {
protected:
    void SetUp() override
    {
        PublishTest::SetUp();
        if (HasFatalFailure())
            return;
        setAccount({{"quotas", QJsonArray{quota("VIEWERHOURS", 45, 60, "MINUTES")}},
                    {"serviceOrderPeriod", QJsonArray{"2007-03-01T12:00:00Z", "2007-03-31T12:00:00Z"}}});
        ASSERT_TRUE(emulator()->clearJournal());
    }

    QStringList ops()
    {
        QStringList names;
        for (const QJsonValue& entry : emulator()->journal())
            names << entry[QStringLiteral("operation")].toString();
        return names;
    }

    // The stored account without its password: no login is possible.
    void storeAccountWithoutPassword()
    {
        QFile file(dir.filePath(QStringLiteral("orbette.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("<SETTINGS><LOCAL><LOGGING>off</LOGGING></LOCAL><HALVORA>"
                                  "<ACCOUNT selected='true' key='%1'><NAME>Sales</NAME>"
                                  "<URL>%2</URL><USERNAME>presenter@example.com</USERNAME>"
                                  "</ACCOUNT></HALVORA></SETTINGS>")
                       .arg(QString::fromLatin1(kAccountGuid).mid(1, 36), emulator()->baseUrl())
                       .toUtf8());
    }
};

TEST_F(StatsViewerTest, LogsInWithTheStoredAccountAndShowsQuotasAndProjects)
{
    MainFrm window;
    ASSERT_TRUE(window.Form_Load(dir.path()));
    ASSERT_NE(window.service(), nullptr);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Presentation Statistics"));
    ASSERT_NE(window.quotas(), nullptr);
    EXPECT_TRUE(window.QuotaBars[0]->isVisibleTo(&window));
    EXPECT_FALSE(window.accountBillingPeriod->text().isEmpty());
    EXPECT_GT(window.projList->list()->topLevelItemCount(), 0);
    EXPECT_EQ(window.projList->GetSelectedProject(), nullptr);
    EXPECT_TRUE(window.projList->isEnabled());
    EXPECT_FALSE(window.cmdRetry->isVisibleTo(&window));
    EXPECT_FALSE(window.pStorage->isVisibleTo(&window));

    emulator()->clearJournal();
    window.close();
    EXPECT_TRUE(ops().endsWith(QStringLiteral("userLogout"))) << qPrintable(ops().join(' '));
    EXPECT_EQ(window.service(), nullptr);
}

TEST_F(StatsViewerTest, AFailedLoginLeavesTheWindowDisabledWithRetry)
{
    storeAccountWithoutPassword();
    MainFrm window;
    prompter->prompts.clear();
    EXPECT_FALSE(window.Form_Load(dir.path()));
    ASSERT_EQ(prompter->prompts.size(), 1);
    EXPECT_TRUE(prompter->prompts[0].text.startsWith(QStringLiteral("Your account is not properly set up")));
    EXPECT_FALSE(ops().contains(QStringLiteral("userLogin")));
    EXPECT_EQ(window.service(), nullptr);
    EXPECT_FALSE(window.projList->isEnabled());
    EXPECT_FALSE(window.quotaFrame->isEnabled());
    EXPECT_FALSE(window.cmdRefresh->isEnabled());
    EXPECT_TRUE(window.cmdRetry->isVisibleTo(&window));
    EXPECT_TRUE(window.cmdRetry->isEnabled());
    EXPECT_EQ(window.projList->list()->topLevelItemCount(), 0);

    // Retry with the account mended logs in and fills the window.
    writeSettings(QString());
    window.cmdRetry->click();
    ASSERT_NE(window.service(), nullptr);
    EXPECT_TRUE(window.projList->isEnabled());
    EXPECT_FALSE(window.cmdRetry->isVisibleTo(&window));
    EXPECT_GT(window.projList->list()->topLevelItemCount(), 0);
}

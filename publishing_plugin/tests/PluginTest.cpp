// The plug-in class with a stand-in host: the menu and Build button it
// claims, its command words, its settings pages and its forwarders.

#include "Automation.h"
#include "FakeHost.h"
#include "PluginTestSupport.h"
#include "Settings.h"
#include "plugin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>

class PluginTest : public AppFolderTest {
protected:
    void SetUp() override
    {
        AppFolderTest::SetUp();
        host.appPath = appPath();
        writeSettings(settingsWithAccount(QStringLiteral("key='K1'"), QStringLiteral("http://hv"),
                                          QStringLiteral("pat@example.com"), QStringLiteral("d1"),
                                          QStringLiteral("<ENCODER><H264_56>1</H264_56><H264_100>1</H264_100></ENCODER>")));
    }

    // Initialize as the host calls it: by name.
    void initialize(short index)
    {
        const automation::CallResult result = automation::invoke(
            &object, QStringLiteral("Initialize"),
            QVariantList{QVariant::fromValue<QObject*>(&host), QVariant::fromValue(index)});
        ASSERT_TRUE(result) << qPrintable(result.error);
    }

    FakeHost host;
    plugin object;
};

TEST_F(PluginTest, InitializeBuildsTheMenuAndClaimsTheBuildButton)
{
    initialize(2);
    EXPECT_EQ(host.calls,
              (QStringList{QStringLiteral("GetAppPath()"), QStringLiteral("CreateMenu(Halvora,2)"),
                           QStringLiteral("CreateMenuItem(Project Options...,2,HalvoraProperties)"),
                           QStringLiteral("CreateMenuItem(Publish...,2,HalvoraBuild)"),
                           QStringLiteral("CreateMenuItem(Statistics...,2,HalvoraStatistics)"),
                           QStringLiteral("CreateMenuItem(-,2,)"),
                           QStringLiteral("CreateMenuItem(Status...,2,HalvoraStatus)"),
                           QStringLiteral("SetBuildButtonAction(2,1)")}));
    ASSERT_NE(object.settings(), nullptr);
    EXPECT_EQ(object.settings()->GetUserName(), QStringLiteral("pat@example.com"));
    EXPECT_TRUE(prompter->prompts.isEmpty());
}

TEST_F(PluginTest, AHostThatLacksAMemberFailsTheStart)
{
    HostWithoutMenus bare;
    bare.appPath = appPath();
    const automation::CallResult result = automation::invoke(
        &object, QStringLiteral("Initialize"),
        QVariantList{QVariant::fromValue<QObject*>(&bare), QVariant::fromValue(short(0))});
    EXPECT_EQ(result.status, automation::CallStatus::Failed);
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("CreateMenu"))) << qPrintable(result.error);
}

// The publish and project commands are PublishCommandTest's, the status
// and statistics commands StatusWindowTest's.
TEST_F(PluginTest, UnknownWordsDoNothingAndUnpublishedStatisticsNeedNoLogin)
{
    initialize(0);
    const struct {
        const char* word;
        const char* message;
    } cases[] = {
        // A project never published: told so before any login.
        {"HalvoraStatistics", "Statistics will be available after this project has been published"},
        {"halvorabuild", nullptr},
        {"", nullptr},
        {"TesterRun", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        prompter->prompts.clear();
        host.calls.clear();
        ASSERT_TRUE(automation::invoke(&object, QStringLiteral("Execute"),
                                       QVariantList{QString::fromLatin1(c.word)}));
        EXPECT_EQ(prompter->messages(),
                  c.message ? QStringList{QString::fromLatin1(c.message)} : QStringList());
        if (c.message) {
            EXPECT_EQ(prompter->prompts.at(0).title, QStringLiteral("Statistics Not Yet Available"));
        }
        // None of them logs in.
        EXPECT_TRUE(host.calls.isEmpty()) << qPrintable(host.calls.join(' '));
    }
}

TEST_F(PluginTest, SettingsPagesComeAndGoWithTheHostsDialog)
{
    initialize(0);
    host.calls.clear();
    ASSERT_TRUE(automation::invoke(&object, QStringLiteral("LoadSettings")));
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("GetAppPath()"),
                                       QStringLiteral("AddSettingsTab(Halvora Account,500)"),
                                       QStringLiteral("AddSettingsTab(Encoder Defaults,0)")}));
    ASSERT_EQ(host.tabs.size(), 2);
    QWidget* accountPage = host.tabs.at(0).page;
    QWidget* encoderPage = host.tabs.at(1).page;
    ASSERT_TRUE(accountPage && encoderPage);

    // The account page lists the accounts by name, the selected one chosen.
    auto* accounts = accountPage->findChild<QComboBox*>(QStringLiteral("accountCombo"));
    ASSERT_NE(accounts, nullptr);
    ASSERT_EQ(accounts->count(), 1);
    EXPECT_EQ(accounts->itemText(0), QStringLiteral("Sales"));
    EXPECT_EQ(accounts->currentIndex(), 0);
    // The encoder page shows the defaults of the file; 56K is not offered.
    auto* h264_56 = encoderPage->findChild<QCheckBox*>(QStringLiteral("H264_56"));
    auto* h264_100 = encoderPage->findChild<QCheckBox*>(QStringLiteral("H264_100"));
    auto* wm = encoderPage->findChild<QCheckBox*>(QStringLiteral("WM28"));
    ASSERT_TRUE(h264_56 && h264_100 && wm);
    EXPECT_FALSE(h264_56->isChecked());
    EXPECT_FALSE(h264_56->isEnabled());
    EXPECT_TRUE(h264_100->isChecked());
    EXPECT_FALSE(wm->isChecked());
    EXPECT_EQ(encoderPage->findChildren<QCheckBox*>().size(), 15);

    // Saving re-reads the settings: the next command uses the new account.
    writeSettings(settingsWithAccount(QString(), QStringLiteral("http://hv2"),
                                      QStringLiteral("kim@example.com"), QStringLiteral("d2")));
    ASSERT_TRUE(automation::invoke(&object, QStringLiteral("SaveSettings")));
    EXPECT_EQ(object.settings()->GetUserName(), QStringLiteral("kim@example.com"));

    ASSERT_TRUE(automation::invoke(&object, QStringLiteral("UnloadSettings")));
    EXPECT_TRUE(host.tabs.at(0).page.isNull());
    EXPECT_TRUE(host.tabs.at(1).page.isNull());

    // Without accounts nothing is listed or chosen.
    host.tabs.clear();
    writeSettings(QStringLiteral("<SETTINGS><LOCAL/></SETTINGS>"));
    ASSERT_TRUE(automation::invoke(&object, QStringLiteral("LoadSettings")));
    ASSERT_EQ(host.tabs.size(), 2);
    accounts = host.tabs.at(0).page->findChild<QComboBox*>(QStringLiteral("accountCombo"));
    ASSERT_NE(accounts, nullptr);
    EXPECT_EQ(accounts->count(), 0);
    EXPECT_EQ(accounts->currentIndex(), -1);
    ASSERT_TRUE(automation::invoke(&object, QStringLiteral("UnloadSettings")));
}

TEST_F(PluginTest, ReleaseDropsTheSettings)
{
    initialize(0);
    ASSERT_TRUE(automation::invoke(&object, QStringLiteral("Release")));
    EXPECT_EQ(object.settings(), nullptr);
}

TEST_F(PluginTest, ForwardersReachTheHostByName)
{
    initialize(0);
    host.calls.clear();
    EXPECT_EQ(object.GetAppVersion(), QStringLiteral("4.0.12"));
    EXPECT_EQ(object.GetSlideShow(), &host);
    EXPECT_EQ(object.GetProjectTitle(), QStringLiteral("Quarterly Review"));
    EXPECT_EQ(object.GetPresenter(), QStringLiteral("Pat"));
    EXPECT_EQ(object.GetDescription(), QStringLiteral("Numbers"));
    EXPECT_EQ(object.GetSyncFile(), QStringLiteral("/decks/review.pptx"));
    EXPECT_EQ(object.GetSyncFormat(), QStringLiteral("png"));
    EXPECT_TRUE(object.HasWME());
    EXPECT_EQ(object.IsVideoDirty(), QVariant(true));
    EXPECT_EQ(object.IsSlidesDirty(), QVariant(false));
    // The host's answer is dropped.
    EXPECT_FALSE(object.SetVideoDirty(true).isValid());
    EXPECT_FALSE(object.SetSlidesDirty(false).isValid());
    object.SetProjectTitle(QStringLiteral("T"));
    object.SetPresenter(QStringLiteral("P"));
    object.SetDescription(QStringLiteral("D"));
    object.ShowFAQ(QStringLiteral("12"));
    double duration = 1;
    double intro = 2;
    EXPECT_EQ(object.CreateMultimedia(duration, intro), QStringLiteral("/media/multimedia.avs"));
    EXPECT_DOUBLE_EQ(duration, 42.5);
    EXPECT_DOUBLE_EQ(intro, 3.25);
    EXPECT_EQ(host.calls,
              (QStringList{QStringLiteral("SetVideoDirty(1)"), QStringLiteral("SetSlidesDirty(0)"),
                           QStringLiteral("SetProjectTitle(T)"), QStringLiteral("SetPresenter(P)"),
                           QStringLiteral("SetDescription(D)"), QStringLiteral("ShowFAQ(12)"),
                           QStringLiteral("CreateMultimedia(1,2)")}));
}

TEST_F(PluginTest, MediaAndSyncTypesAsLetters)
{
    initialize(0);
    const char* media[] = {"", "A", "V", "S", "F", ""};
    for (short type = 0; type <= 5; ++type) {
        host.mediaType = type;
        EXPECT_EQ(object.GetMediaTypeString(), QString::fromLatin1(media[type])) << type;
    }
    const char* sync[] = {"N", "P", ""};
    for (short type = 0; type <= 2; ++type) {
        host.syncType = type;
        EXPECT_EQ(object.GetSyncTypeString(), QString::fromLatin1(sync[type])) << type;
    }
}

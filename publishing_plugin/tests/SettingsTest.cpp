// The plug-in's settings reader: what it reads from "orbette.xml", what it
// writes back, and where the account's password digest is kept.

#include "FullDisk.h"
#include "PluginTestSupport.h"
#include "Settings.h"
#include "SpecialFiles.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace {

// The tests store this text as the password and expect it back character for character, so the
// reader hands a digest on as it stands and does not hash it again.
const QString kDigest = QStringLiteral("5ebe2294ecd0e0f08eab7690d2a6ee69");

}  // namespace

// Each test puts an "orbette.xml" in place and then gives Settings the folder, not the file path.
// What was kept is checked through a second Settings or by parsing the file, because the first
// object's getters could answer from memory.
class SettingsTest : public AppFolderTest {
protected:
    // True when the owner may read the file and none of the six group and other bits is set. Mode
    // 0600 passes; 0644 fails, because ReadGroup and ReadOther remain after the mask. The owner's
    // write and execute bits are not looked at.
    static bool ownerOnly(const QString& path)
    {
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                | QFileDevice::WriteOther | QFileDevice::ExeOther;
        const QFileDevice::Permissions granted = QFileInfo(path).permissions();
        // Without the owner test a missing file, which has no permission bits at all, would pass
        // as private.
        return granted.testFlag(QFileDevice::ReadOwner) && !(granted & others);
    }
};

TEST_F(SettingsTest, ValuesBeforeTheFirstRead)
{
    Settings settings;
    EXPECT_FALSE(settings.isLoginValid());
    EXPECT_FALSE(settings.isLoginActivated());
    // The getter puts the braces round the key itself, so an empty key gives "{}" and not an empty
    // string.
    EXPECT_EQ(settings.getAccountGuid(), QStringLiteral("{}"));
    // 0 stands for "nothing read yet". Once a file without a usable ID has been read the value is
    // -1, so the two states can be told apart.
    EXPECT_EQ(settings.GetMRUDeploymentEnvironmentID(), 0);
    EXPECT_EQ(settings.GetProjectPath(), QString());
    EXPECT_FALSE(settings.UseLogging());
}

TEST_F(SettingsTest, ReadsTheSelectedAccountAndTheLocalValues)
{
    // The unselected K0 comes first and a second selected account, K2, comes last. A reader that
    // took the first account, or let a later selected one overwrite an earlier one, would return
    // the wrong name, URL and user.
    writeSettings(QStringLiteral(
        "<SETTINGS><LOCAL><MEDIAPATH>/home/pat/media</MEDIAPATH><LOGGING>On</LOGGING></LOCAL>"
        "<MRU><THEME>THEME-7</THEME><DEPLOYMENTENVIRONMENTID>3</DEPLOYMENTENVIRONMENTID></MRU>"
        "<HALVORA><ACCOUNT key='K0'><NAME>Other</NAME><URL>http://other</URL>"
        "<USERNAME>o@example.com</USERNAME><PASSWORD>0000</PASSWORD></ACCOUNT>"
        "<ACCOUNT selected='true' key='K1'><NAME>Sales</NAME><URL>https://hv.example.com</URL>"
        "<USERNAME>pat@example.com</USERNAME><PASSWORD>%1</PASSWORD></ACCOUNT>"
        "<ACCOUNT selected='true' key='K2'><NAME>Second</NAME><URL>http://second</URL>"
        "<USERNAME>s@example.com</USERNAME><PASSWORD>1111</PASSWORD></ACCOUNT></HALVORA>"
        "<ENCODER><WM_28>1</WM_28><WM_56>0</WM_56><H264_28>True</H264_28><H264_56>false</H264_56>"
        "<FLASH_28>2</FLASH_28><FLASH_56>yes</FLASH_56><MOBILE_WMV>TRUE</MOBILE_WMV></ENCODER>"
        "</SETTINGS>")
                      .arg(kDigest));
    Settings settings;
    settings.ReadSettings(appPath());
    EXPECT_TRUE(prompter->prompts.isEmpty());

    // The first selected account in document order.
    EXPECT_TRUE(settings.isLoginValid());
    EXPECT_TRUE(settings.isLoginActivated());  // no mark: activated
    EXPECT_EQ(settings.getAccountGuid(), QStringLiteral("{K1}"));
    EXPECT_EQ(settings.GetAccountName(), QStringLiteral("Sales"));
    EXPECT_EQ(settings.GetHVPath(), QStringLiteral("https://hv.example.com"));
    EXPECT_EQ(settings.GetUserName(), QStringLiteral("pat@example.com"));
    EXPECT_EQ(settings.GetUserPassword(), kDigest);
    EXPECT_EQ(settings.GetMediaPath(), QStringLiteral("/home/pat/media"));
    EXPECT_EQ(settings.GetAppPath(), appPath());
    EXPECT_TRUE(settings.UseLogging());
    EXPECT_EQ(settings.GetMRUThemeGuid(), QStringLiteral("THEME-7"));
    EXPECT_EQ(settings.GetMRUDeploymentEnvironmentID(), 3);

    // A switch is on for the word "true" in any of the spellings tried here, or for a number other
    // than zero: "1", "True", "2" and "TRUE" are on, while "0", "false" and "yes" are off.
    EXPECT_TRUE(settings.UseWM_28());
    EXPECT_FALSE(settings.UseWM_56());
    EXPECT_TRUE(settings.UseH264_28());
    EXPECT_FALSE(settings.UseH264_56());
    EXPECT_TRUE(settings.UseFLASH_28());
    EXPECT_FALSE(settings.UseFLASH_56());  // neither a switch word nor a number
    EXPECT_FALSE(settings.UseFLASH_100());  // missing
    EXPECT_TRUE(settings.UseMOBILE_WMV());
}

TEST_F(SettingsTest, ValidityActivationAndLoggingFollowTheirRules)
{
    // Each row changes one account in a few places. Validity needs both a URL and a password;
    // activation does not affect it. The activation mark is compared exactly, so "True" counts as
    // not activated, although the encoder switches accept that spelling. Logging accepts "on" in
    // any mix of case but neither "yes" nor "On " with its trailing space.
    const struct {
        const char* what;
        QString attributes;
        QString url;
        QString password;
        QString logging;
        bool valid;
        bool activated;
        bool logs;
    } cases[] = {
        {"complete", QString(), QStringLiteral("http://hv"), kDigest, QStringLiteral("ON"), true, true, true},
        {"empty password", QString(), QStringLiteral("http://hv"), QString(), QStringLiteral("on"), false, true, true},
        {"no URL", QString(), QString(), kDigest, QStringLiteral("yes"), false, true, false},
        {"activated false", QStringLiteral("activated='false'"), QStringLiteral("http://hv"), kDigest,
         QStringLiteral("off"), true, false, false},
        {"activated True", QStringLiteral("activated='True'"), QStringLiteral("http://hv"), kDigest,
         QStringLiteral("On "), true, false, false},
        {"activated true", QStringLiteral("activated='true'"), QStringLiteral("http://hv"), kDigest,
         QStringLiteral("oN"), true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString xml = settingsWithAccount(c.attributes, c.url, QStringLiteral("pat@example.com"),
                                          c.password);
        // QString::replace changes nothing when the text is not found, so this depends on
        // settingsWithAccount writing exactly this LOGGING element.
        xml.replace(QStringLiteral("<LOGGING>off</LOGGING>"),
                    QStringLiteral("<LOGGING>%1</LOGGING>").arg(c.logging));
        writeSettings(xml);
        Settings settings;
        settings.ReadSettings(appPath());
        EXPECT_EQ(settings.isLoginValid(), c.valid);
        EXPECT_EQ(settings.isLoginActivated(), c.activated);
        EXPECT_EQ(settings.UseLogging(), c.logs);
        // Key and name are not needed for a valid account.
        EXPECT_EQ(settings.getAccountGuid(), QStringLiteral("{}"));
    }
}

TEST_F(SettingsTest, DeploymentEnvironmentIdDefaultsToNoneWhenMissingOrEmpty)
{
    // The three inputs are no MRU element at all, an empty ID and an ID that is not a number. All
    // must give -1; a plain text-to-number conversion would turn the last two into 0, which could
    // pass for a real ID.
    for (const QString& mru : {QString(), QStringLiteral("<MRU><DEPLOYMENTENVIRONMENTID/></MRU>"),
                               QStringLiteral("<MRU><DEPLOYMENTENVIRONMENTID>x</DEPLOYMENTENVIRONMENTID></MRU>")}) {
        writeSettings(QStringLiteral("<SETTINGS><LOCAL/>%1</SETTINGS>").arg(mru));
        Settings settings;
        settings.ReadSettings(appPath());
        EXPECT_EQ(settings.GetMRUDeploymentEnvironmentID(), -1) << qPrintable(mru);
        EXPECT_EQ(settings.GetMediaPath(), QString());
    }
}

TEST_F(SettingsTest, AFileThatDoesNotLoadIsReportedAndChangesNothing)
{
    // A good file is read first, so that there are account values which a failed read could
    // wrongly clear.
    writeSettings(settingsWithAccount({}, QStringLiteral("http://hv"), QStringLiteral("pat"), kDigest));
    Settings settings;
    settings.ReadSettings(appPath());
    ASSERT_TRUE(settings.isLoginValid());

    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    // The empty array stands for a file that does not exist, not for an empty file: that pass
    // removes what the first pass wrote.
    for (const QByteArray& broken : {QByteArray("<SETTINGS><LOCAL>"), QByteArray()}) {
        if (!broken.isEmpty())
            writeFile(other.filePath(QStringLiteral("orbette.xml")), broken);
        else
            QFile::remove(other.filePath(QStringLiteral("orbette.xml")));
        prompter->prompts.clear();
        settings.ReadSettings(other.path());
        if (!broken.isEmpty()) {
            EXPECT_EQ(prompter->messages(), QStringList{QStringLiteral("Project settings file is corrupt")});
            ASSERT_FALSE(prompter->prompts.isEmpty());
            EXPECT_EQ(prompter->prompts.at(0).title, QStringLiteral("ZelvoHV"));
        } else {
            // Not yet written (a first start): nothing to report.
            EXPECT_TRUE(prompter->prompts.isEmpty());
        }
        // The folder changes even though the load failed, while the account from the first folder
        // stays. Later saves therefore go to the new folder.
        EXPECT_EQ(settings.GetAppPath(), other.path());
        EXPECT_TRUE(settings.isLoginValid());
        EXPECT_EQ(settings.GetUserName(), QStringLiteral("pat"));
        // Nothing is written to a file that does not load, nor created.
        EXPECT_FALSE(settings.SaveMRUTheme(QStringLiteral("T")));
        // The value in memory changes although the save returned false, so the choice still holds
        // for the running session.
        EXPECT_EQ(settings.GetMRUThemeGuid(), QStringLiteral("T"));
        EXPECT_EQ(readFile(other.filePath(QStringLiteral("orbette.xml"))), broken);
        // An empty result from readFile does not show whether the file is missing or just empty,
        // so its existence is checked separately.
        EXPECT_EQ(QFile::exists(other.filePath(QStringLiteral("orbette.xml"))), !broken.isEmpty());
    }

    // A settings file that is a pipe is refused with that reason, never waited on, and stays.
    const QString pipe = other.filePath(QStringLiteral("orbette.xml"));
    // The path is free here because the loop's last pass removed the file and the refused save did
    // not create it again.
    ASSERT_TRUE(testsupport::makePipe(pipe));
    // Set up before the read, since opening a pipe for reading can block until a writer appears,
    // and the test would then hang instead of failing.
    testsupport::PipeWatchdog watchdog(pipe, 5000);
    prompter->prompts.clear();
    settings.ReadSettings(other.path());
    EXPECT_EQ(prompter->messages(),
              QStringList{QStringLiteral("The settings file cannot be used: %1 is not a regular file.").arg(pipe)});
    EXPECT_TRUE(settings.isLoginValid());
    EXPECT_FALSE(settings.SaveMRUTheme(QStringLiteral("T")));
    // A save that wrote a new file and renamed it over the old one would leave a regular file
    // here.
    EXPECT_TRUE(QFileInfo(pipe).exists() && !QFileInfo(pipe).isFile());
    EXPECT_FALSE(watchdog.fired()) << "the settings were read from the pipe";
}

TEST_F(SettingsTest, ASaveOnAFullDiskIsToldAndLeavesTheOldFile)
{
    // With one page free the lock file takes it and the settings find none; with
    // none the lock file itself cannot be made. Either way the disk is full.
    for (const qint64 leaveFree : {qint64(4096), qint64(0)}) {
        SCOPED_TRACE(leaveFree);
        FullDisk disk;
        ASSERT_TRUE(disk.isValid()) << disk.error().toStdString();
        const QString path = disk.filePath(QStringLiteral("orbette.xml"));
        const QByteArray old = "<SETTINGS><LOCAL><MEDIAPATH>/m</MEDIAPATH></LOCAL></SETTINGS>";
        writeFile(path, old);
        Settings settings;
        settings.ReadSettings(disk.path());
        // The disk is filled only after the old file has been written and read, as both steps
        // belong to the normal state before the failure.
        ASSERT_TRUE(disk.fill(leaveFree));
        prompter->prompts.clear();
        EXPECT_FALSE(settings.SaveMRUTheme(QStringLiteral("T")));
        EXPECT_EQ(prompter->messages(),
                  QStringList{QStringLiteral("Cannot save %1: No space left on device").arg(path)});
        EXPECT_EQ(readFile(path), old);
        // Neither a lock file nor a half-written copy may stay behind on the full disk.
        EXPECT_EQ(disk.names(), QStringList{QStringLiteral("orbette.xml")});
    }
}

TEST_F(SettingsTest, RecentValuesAreWrittenIntoAFreshCopyOfTheFile)
{
    writeSettings(QStringLiteral("<SETTINGS><LOCAL><MEDIAPATH>/m</MEDIAPATH></LOCAL><ENCODER/></SETTINGS>"));
    Settings settings;
    settings.ReadSettings(appPath());
    // Someone else changes the file in between: that change stays.
    writeSettings(QStringLiteral("<SETTINGS><LOCAL><MEDIAPATH>/new</MEDIAPATH></LOCAL><ENCODER/></SETTINGS>"));

    // Both kinds of quote, "<" and "&" must survive the escaping on the way out and the parsing on
    // the way back.
    EXPECT_TRUE(settings.SaveMRUTheme(QStringLiteral("GUID-'\"<&")));
    // The second save has to keep the theme written by the first, so each save merges its one
    // value into what the file holds at that moment. The object itself had read "/m", and writing
    // its own old picture back would lose "/new".
    EXPECT_TRUE(settings.SaveMRUDeploymentEnvironmentID(12));
    EXPECT_EQ(settings.GetMRUThemeGuid(), QStringLiteral("GUID-'\"<&"));
    EXPECT_EQ(settings.GetMRUDeploymentEnvironmentID(), 12);

    Settings again;
    again.ReadSettings(appPath());
    EXPECT_EQ(again.GetMediaPath(), QStringLiteral("/new"));
    EXPECT_EQ(again.GetMRUThemeGuid(), QStringLiteral("GUID-'\"<&"));
    EXPECT_EQ(again.GetMRUDeploymentEnvironmentID(), 12);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(settingsText().toUtf8().constData()));
    // MRU is created last under SETTINGS, THEME first in it.
    EXPECT_STREQ(document.child("SETTINGS").last_child().name(), "MRU");
    EXPECT_STREQ(document.child("SETTINGS").last_child().first_child().name(), "THEME");
}

TEST_F(SettingsTest, ActivationMarksTheAccountReadEvenWithQuotesInItsNames)
{
    // An XPath string literal cannot hold both kinds of quote, so a lookup that pasted this name
    // into a query would fail.
    const QString user = QStringLiteral("o'neil\"@example.com");
    writeSettings(QStringLiteral(
        "<SETTINGS><LOCAL/><HALVORA>"
        "<ACCOUNT key='K&apos;1' activated='false'><USERNAME>other@example.com</USERNAME></ACCOUNT>"
        "<ACCOUNT key='K&apos;1' selected='true' activated='false'><NAME>n</NAME><URL>http://hv</URL>"
        "<USERNAME>o&apos;neil&quot;@example.com</USERNAME><PASSWORD>%1</PASSWORD></ACCOUNT>"
        "</HALVORA></SETTINGS>")
                      .arg(kDigest));
    // Both accounts have the same key, so the key alone cannot identify the one that was read; the
    // user name has to decide as well.
    Settings settings;
    settings.ReadSettings(appPath());
    ASSERT_EQ(settings.GetUserName(), user);
    ASSERT_FALSE(settings.isLoginActivated());

    // The selection moved in the meantime: the account logged in with is marked.
    QString moved = settingsText();
    // Both quote styles are removed because reading may already have rewritten the file: moving
    // the digest to the keyring saves it, and pugixml writes attributes in double quotes.
    // Afterwards neither account is selected.
    moved.replace(QStringLiteral("selected=\"true\""), QString());
    moved.replace(QStringLiteral("selected='true'"), QString());
    writeSettings(moved);
    EXPECT_TRUE(settings.SetAccountActivated());
    EXPECT_TRUE(settings.isLoginActivated());

    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(settingsText().toUtf8().constData()));
    const pugi::xml_node first = document.child("SETTINGS").child("HALVORA").first_child();
    EXPECT_STREQ(first.attribute("activated").value(), "false");
    EXPECT_STREQ(first.next_sibling().attribute("activated").value(), "true");
}

TEST_F(SettingsTest, ADigestInTheFileMovesIntoTheKeyring)
{
    writeSettings(settingsWithAccount(QStringLiteral("key='K1'"), QStringLiteral("http://hv"),
                                      QStringLiteral("pat@example.com"), kDigest));
    Settings settings;
    settings.ReadSettings(appPath());
    EXPECT_EQ(settings.GetUserPassword(), kDigest);
    EXPECT_TRUE(settings.isLoginValid());

    // The entry is named from the account key and the user name together, so a change to either
    // one leads to a different entry.
    const QString entry = AccountPassword::entryName(QStringLiteral("K1"), QStringLiteral("pat@example.com"));
    EXPECT_EQ(keyring->entries.value(entry), kDigest);
    EXPECT_FALSE(settingsText().contains(kDigest)) << qPrintable(settingsText());
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(settingsText().toUtf8().constData()));
    const pugi::xml_node password =
        document.select_node("SETTINGS/HALVORA/ACCOUNT/PASSWORD").node();
    // The PASSWORD element stays, emptied and marked, so that a later read can tell a digest kept
    // in the keyring from an account without a password.
    EXPECT_STREQ(password.attribute("keyring").value(), "true");
    EXPECT_STREQ(password.text().get(), "");

    // Read back from the keyring.
    Settings again;
    again.ReadSettings(appPath());
    EXPECT_EQ(again.GetUserPassword(), kDigest);
    EXPECT_TRUE(again.isLoginValid());

    // A keyring that lost the entry, or is gone: no password, so no login.
    keyring->entries.clear();
    Settings lost;
    lost.ReadSettings(appPath());
    // The file still carries the keyring mark, but the lookup finds nothing. The password is then
    // empty, and the rule that a valid login needs one does the rest.
    EXPECT_EQ(lost.GetUserPassword(), QString());
    EXPECT_FALSE(lost.isLoginValid());
}

TEST_F(SettingsTest, WithoutAKeyringTheFileIsKeptToItsOwner)
{
    // Must be set before ReadSettings, because the digest is moved during that read.
    keyring->running = false;
    writeSettings(settingsWithAccount(QStringLiteral("key='K1'"), QStringLiteral("http://hv"),
                                      QStringLiteral("pat@example.com"), kDigest));
    // The file is opened to group and others on purpose, so that the check below passes only if
    // reading itself narrowed the permissions.
    ASSERT_TRUE(QFile::setPermissions(settingsPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                          | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    Settings settings;
    settings.ReadSettings(appPath());
    EXPECT_EQ(settings.GetUserPassword(), kDigest);
    EXPECT_TRUE(settingsText().contains(kDigest));
    EXPECT_TRUE(ownerOnly(settingsPath()));

    // Later writes keep it so.
    EXPECT_TRUE(settings.SaveMRUTheme(QStringLiteral("T")));
    // A save that replaces the file could give the new one the default permissions, and the digest
    // would be readable by others again.
    EXPECT_TRUE(ownerOnly(settingsPath()));
}

TEST(KeychainCredentialStoreTest, WithoutASessionBusTheKeyringIsReportedMissingAtOnce)
{
    const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Points the session bus at a socket path that should not exist, before the store is created,
    // so that the result does not depend on a keyring running on the test machine.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orbette-test-bus");
    KeychainCredentialStore store;
    QElapsedTimer clock;
    clock.start();
    QString secret;
    // EXPECT and not ASSERT: an ASSERT that failed would return at once and leave the changed
    // address in place for later tests in this process.
    EXPECT_EQ(store.write(QStringLiteral("orbette test entry"), QStringLiteral("x")),
              CredentialStore::Result::NoKeyring);
    EXPECT_EQ(store.read(QStringLiteral("orbette test entry"), secret),
              CredentialStore::Result::NoKeyring);
    // One limit of ten seconds covers the write and the read together, so a wait for a bus that
    // never answers shows up as a failure.
    EXPECT_LT(clock.elapsed(), 10000);
    qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
}

// The two settings tabs on the settings file alone: the encoder defaults,
// and the account list with its writers (no service involved).

#include "EncoderSettingsForm.h"
#include "HVSettingsForm.h"
#include "PluginTestSupport.h"
#include "TerminateAccountProgress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QProgressBar>
#include <QLabel>

#include <pugixml.hpp>

namespace {

// Element names in the settings file. The index is shared with kBoxNames and kEnabled, so an entry
// added or moved here has to be added or moved there too: index 2, for example, is the element
// WM_100, the box WM100, and enabled.
const char* const kEncoderNames[] = {
    "WM_28",    "WM_56",    "WM_100",   "WM_300",        "H264_28",       "H264_56",
    "H264_100", "H264_300", "FLASH_28", "FLASH_56",      "FLASH_100",     "FLASH_300",
    "PODCAST_AUDIO", "PODCAST_VIDEO", "MOBILE_WMV"};
// Object names of the check boxes, in the order of kEncoderNames. A separate list is needed
// because some spellings differ: the element PODCAST_AUDIO belongs to the box podcast_Audio.
const char* const kBoxNames[] = {
    "WM28",     "WM56",     "WM100",    "WM300",         "H264_28",       "H264_56",
    "H264_100", "H264_300", "FLASH_28", "FLASH_56",      "FLASH_100",     "FLASH_300",
    "podcast_Audio", "podcast_Video", "mobile_WMV"};
// The 56K and 300K outputs are not offered.
const bool kEnabled[] = {true, false, true, false, true, false, true, false,
                         true, false, true, false, true, true, true};

// Keys become element names and values their text without any escaping, so both must already be
// valid in XML. An empty map still gives an ENCODER element, with no children.
QString encoderXml(const QMap<QString, QString>& values)
{
    QString elements;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        elements += QStringLiteral("<%1>%2</%1>").arg(it.key(), it.value());
    return QStringLiteral("<SETTINGS><ENCODER>%1</ENCODER></SETTINGS>").arg(elements);
}

}  // namespace

// Tests the encoder form from both ends: box() looks at what the form shows, stored() at what the
// file holds, so a wrong display can be told from a wrong save.
class EncoderTabTest : public AppFolderTest {
protected:
    QCheckBox* box(EncoderSettingsForm& form, int i)
    {
        // The search goes by object name at any depth below the frame. An unknown name gives null,
        // so the first test asserts on the pointer before using it.
        return form.settingsFrame()->findChild<QCheckBox*>(QString::fromLatin1(kBoxNames[i]));
    }
    // The stored texts of the fifteen elements ("-" for a missing one).
    QStringList stored()
    {
        // The file is parsed afresh on each call, so the result is what was saved and not what the
        // form remembers.
        pugi::xml_document document;
        const QByteArray bytes = readFile(settingsPath());
        document.load_buffer(bytes.constData(), size_t(bytes.size()));
        QStringList texts;
        for (const char* name : kEncoderNames) {
            // A child looked up on a null node is again a null node. A file without SETTINGS or
            // ENCODER therefore needs no check of its own and gives fifteen "-".
            const pugi::xml_node node = document.child("SETTINGS").child("ENCODER").child(name);
            // An element that exists but is empty gives an empty string, which stays distinct from
            // "-".
            texts << (node ? QString::fromUtf8(node.text().get()) : QStringLiteral("-"));
        }
        return texts;
    }
};

TEST_F(EncoderTabTest, ShowsTheFifteenBoxesInTheirGroups)
{
    writeSettings(QStringLiteral("<SETTINGS/>"));
    EncoderSettingsForm form;
    form.Init(appPath());
    QStringList groups;
    for (QGroupBox* group : form.settingsFrame()->findChildren<QGroupBox*>())
        groups << group->title();
    // The titles are compared in the order findChildren returns them, so reordering the groups'
    // creation in the form can fail this too.
    EXPECT_EQ(groups, (QStringList{"Windows Media", "Quicktime (H264)", "Flash", "Mobile Media"}));
    // The same captions recur in several groups, so only the index ties a caption to its box.
    const QStringList captions{"Speech Only", "56K", "100K", "300K", "Speech Only", "56K", "100K",
                               "300K", "Speech Only", "56K", "100K", "300K", "MP3", "Podcast",
                               "Windows Media"};
    for (int i = 0; i < 15; ++i) {
        QCheckBox* check = box(form, i);
        ASSERT_NE(check, nullptr) << kBoxNames[i];
        EXPECT_EQ(check->text(), captions.at(i)) << kBoxNames[i];
        EXPECT_EQ(check->isEnabled(), kEnabled[i]) << kBoxNames[i];
        EXPECT_FALSE(check->isChecked()) << kBoxNames[i];
    }
}

// Takes each case from file to form and back: load, compare the boxes, click some, save, then read
// the file again.
TEST_F(EncoderTabTest, ReadsAndWritesTheChoices)
{
    struct Case {
        const char* name;
        QMap<QString, QString> stored;
        // Indices into kBoxNames. A box whose index is missing from this list must come up
        // unchecked.
        QList<int> checkedAfterLoad;
        QList<int> toggle;  // boxes the user clicks before saving
        // The texts of all fifteen elements in the order of kEncoderNames, so an element left out
        // by the save fails as "-".
        QStringList written;
    };
    const QStringList allZero(15, QStringLiteral("0"));
    // Copies the fifteen zeros and sets the given indices to "1": with({2}) expects 1 for WM_100
    // and 0 for the other fourteen.
    auto with = [&allZero](QList<int> ones) {
        QStringList texts = allZero;
        for (int i : ones)
            texts[i] = QStringLiteral("1");
        return texts;
    };
    // In the third row WM_56 and FLASH_300 are indices 1 and 11, both disabled, so only index 2
    // survives loading and saving. In the last row box 0 loads checked; the clicks turn it off and
    // box 13 on, which leaves 13 as the only 1.
    const QList<Case> cases{
        {"no ENCODER element: all unchecked, all fifteen written", {}, {}, {}, allZero},
        {"stored ones come back; unchanged boxes rewrite the same values",
         {{"WM_28", "1"}, {"H264_100", "1"}, {"MOBILE_WMV", "1"}, {"FLASH_28", "0"}},
         {0, 6, 14}, {}, with({0, 6, 14})},
        {"a disabled row stored as 1 shows unchecked and is written as 0",
         {{"WM_56", "1"}, {"FLASH_300", "1"}, {"WM_100", "1"}}, {2}, {}, with({2})},
        {"hand-written True and False", {{"PODCAST_AUDIO", "True"}, {"PODCAST_VIDEO", "False"}},
         {12}, {}, with({12})},
        {"the user's clicks are saved", {{"WM_28", "1"}}, {0}, {0, 13}, with({13})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings(encoderXml(c.stored));
        EncoderSettingsForm form;
        form.Init(appPath());
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(box(form, i)->isChecked(), c.checkedAfterLoad.contains(i)) << kBoxNames[i];
        // click() toggles as a user would and does nothing on a disabled box, where setChecked()
        // would still change it.
        for (int i : c.toggle)
            box(form, i)->click();
        form.Form_Save();
        EXPECT_EQ(stored(), c.written);
    }
}

TEST_F(EncoderTabTest, AMissingOrBrokenFileIsNeitherReadNorWritten)
{
    // The empty array stands for a file that does not exist; the other content lacks its closing
    // tags, so it does not parse.
    for (const QByteArray& content : {QByteArray(), QByteArray("<SETTINGS><ENCODER>")}) {
        QFile::remove(settingsPath());
        if (!content.isEmpty())
            writeFile(settingsPath(), content);
        EncoderSettingsForm form;
        form.Init(appPath());
        // Gives the form a changed choice, so that a save which did write would show in the file.
        box(form, 0)->setChecked(true);
        form.Form_Save();
        EXPECT_EQ(readFile(settingsPath()), content);
        // Comparing the contents alone could not tell a missing file from an empty one that the
        // save had created.
        EXPECT_EQ(QFile::exists(settingsPath()), !content.isEmpty());
    }
}

class AccountListTest : public AppFolderTest {
protected:
    // The attributes go in as written, quotes included, and nothing is escaped. An empty url makes
    // the account a pending one, which the form keeps out of its list.
    static QString account(const QString& attributes, const QString& name, const QString& url,
                           const QString& user, const QString& password = QStringLiteral("d"))
    {
        return QStringLiteral("<ACCOUNT %1><NAME>%2</NAME><URL>%3</URL><USERNAME>%4</USERNAME>"
                              "<PASSWORD>%5</PASSWORD></ACCOUNT>")
            .arg(attributes, name, url, user, password);
    }
    void writeAccounts(const QString& accounts)
    {
        writeSettings(QStringLiteral("<SETTINGS><LOCAL/><HALVORA license_server='http://127.0.0.1:9'>")
                      + accounts + QStringLiteral("</HALVORA></SETTINGS>"));
    }
    QStringList listed(HVSettingsForm& form)
    {
        QStringList names;
        for (int i = 0; i < form.accountCombo->count(); ++i)
            names << form.accountCombo->itemText(i);
        return names;
    }
    // A member because storedAccount() returns a handle into this tree; with a local document the
    // node would dangle.
    pugi::xml_document document;
    // The index counts ACCOUNT elements in the file, pending ones included, so it can differ from
    // the position in the combo box. It must exist. A further call reloads the document and
    // invalidates nodes returned earlier.
    pugi::xml_node storedAccount(int index)
    {
        const QByteArray bytes = readFile(settingsPath());
        document.load_buffer(bytes.constData(), size_t(bytes.size()));
        return document.select_nodes("SETTINGS/HALVORA/ACCOUNT")[size_t(index)].node();
    }
};

TEST_F(AccountListTest, ListsAccountsWithAServerAndMarksTheSelectedOne)
{
    writeAccounts(account("key='P'", "Pending", "", "p@x") +
                  account("key='A'", "Alpha", "http://a", "a@x") +
                  account("key='B' selected='True'", "Beta", "http://b", "b@x"));
    HVSettingsForm form;
    form.Init(appPath());
    EXPECT_EQ(form.licenseServerUrl(), QStringLiteral("http://127.0.0.1:9"));
    EXPECT_EQ(listed(form), (QStringList{"Alpha", "Beta"}));
    // Beta is the third element but the second entry of the list, since Pending takes no place
    // there.
    EXPECT_EQ(form.accountCombo->currentIndex(), 1);
    ASSERT_EQ(form.accounts().size(), 3);
    // accounts() keeps the pending account too, with -2 in place of a list position.
    EXPECT_EQ(form.accounts()[0].listIndex, -2);
    EXPECT_EQ(form.accounts()[1].listIndex, 0);
    EXPECT_TRUE(form.accounts()[2].selected);
    // The digest is not read into the list.
    EXPECT_TRUE(form.accounts()[1].password.isEmpty());
}

TEST_F(AccountListTest, SavingWithNothingChosenKeepsTheStoredChoice)
{
    // The selected account is pending, so nothing is current in the list.
    writeAccounts(account("key='P' selected='true'", "Pending", "", "p@x") +
                  account("key='A'", "Alpha", "http://a", "a@x"));
    HVSettingsForm form;
    form.Init(appPath());
    EXPECT_EQ(form.accountCombo->currentIndex(), -1);
    // The raw bytes are compared, so a save that merely reformatted the file would fail as well.
    const QByteArray before = readFile(settingsPath());
    form.Form_Save();
    EXPECT_EQ(readFile(settingsPath()), before);
}

TEST_F(AccountListTest, TheChosenAccountIsMarkedByKeyAndUserName)
{
    // Two users of one hosting account: choosing the second marks the second.
    writeAccounts(account("key='K' selected='true'", "Shared", "http://a", "first@x") +
                  account("key='K'", "Shared", "http://a", "second@x"));
    HVSettingsForm form;
    form.Init(appPath());
    // Both entries read "Shared" and have the same key, so only the position tells the two users
    // apart.
    form.accountCombo->setCurrentIndex(1);
    form.Form_Save();
    // The star marks the selected account: it has to leave the first user and appear on the
    // second.
    EXPECT_EQ(storedAccounts(), (QStringList{"K/first@x", "K/second@x*"}));
}

TEST_F(AccountListTest, SaveAccountKeepsOneElementPerKeyAndUserAndTheDigestInTheKeyring)
{
    writeAccounts(account("key='K' selected='true'", "Old Name", "http://a", "first@x"));
    HVSettingsForm form;
    form.Init(appPath());

    // Key and user name match the existing element, so its name and address are replaced in place.
    // The next call has the same key but another user, so it adds a second element, which becomes
    // the selected one.
    form.SaveAccount("K", "New Name", "http://b", "first@x", "pw1", true);
    form.SaveAccount("K", "New Name", "http://b", "second@x", "pw2", false);
    EXPECT_EQ(storedAccounts(), (QStringList{"K/first@x", "K/second@x!*"}));
    EXPECT_EQ(listed(form), (QStringList{"New Name", "New Name"}));
    EXPECT_EQ(form.accountCombo->currentIndex(), 1);

    // This handle is valid only until storedAccount() is called again, so the checks on the first
    // account come before that call.
    const pugi::xml_node first = storedAccount(0);
    EXPECT_STREQ(first.child("URL").text().get(), "http://b");
    // An activated account carries no attribute at all; only a save with false as the last
    // argument writes one.
    EXPECT_FALSE(first.attribute("activated"));
    EXPECT_STREQ(first.child("PASSWORD").text().get(), "");
    EXPECT_STREQ(first.child("PASSWORD").attribute("keyring").value(), "true");
    // MD5("pw1"), worked out by md5sum.
    // MD5 of "pw1" and "pw2", worked out by md5sum.
    EXPECT_EQ(keyring->entries.value(AccountPassword::entryName("K", "first@x")),
              QStringLiteral("6e6fdf956d04289354dcf1619e28fe77"));
    EXPECT_EQ(keyring->entries.value(AccountPassword::entryName("K", "second@x")),
              QStringLiteral("6d5779b9b85bd4f11e44c9772e0de602"));
    EXPECT_STREQ(storedAccount(1).attribute("activated").value(), "false");
}

TEST_F(AccountListTest, WithoutAKeyringTheDigestStaysInAFileKeptToItsOwner)
{
    // With the keyring not running, SaveAccount has to fall back to the PASSWORD element.
    keyring->running = false;
    writeAccounts(QString());
    HVSettingsForm form;
    form.Init(appPath());
    form.SaveAccount("K", "Name", "http://a", "u@x", "pw1", true);
    EXPECT_STREQ(storedAccount(0).child("PASSWORD").text().get(),
                 "6e6fdf956d04289354dcf1619e28fe77");
    // Masks out the read bits of group and others; the result must be empty, meaning neither is
    // set.
    EXPECT_EQ(QFile::permissions(settingsPath()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
}

TEST_F(AccountListTest, DeleteAccountRemovesOnlyThatKeyAndUserWhateverTheirQuotes)
{
    // Quotes in key and user name must not change which elements match.
    const QString key = QStringLiteral("K'1\"");
    const QString user = QStringLiteral("o'neil@x");
    // This account shares the user name with the one to be deleted, and else@x below shares its
    // key. Matching on just one of the two would remove too much.
    writeAccounts(account("key='other'", "Other", "http://a", user));
    HVSettingsForm form;
    form.Init(appPath());
    form.SaveAccount(key, "Mine", "http://a", user, "pw1", true);
    form.SaveAccount(key, "Mine", "http://a", "else@x", "pw2", true);
    ASSERT_EQ(storedAccounts().size(), 3);
    ASSERT_TRUE(keyring->entries.contains(AccountPassword::entryName(key, user)));

    form.DeleteAccount(key, user);
    // The account saved last was the selected one, and it stays selected when its neighbour goes.
    EXPECT_EQ(storedAccounts(), (QStringList{"other/o'neil@x", key + "/else@x*"}));
    EXPECT_FALSE(keyring->entries.contains(AccountPassword::entryName(key, user)));
    EXPECT_TRUE(keyring->entries.contains(AccountPassword::entryName(key, "else@x")));
    EXPECT_EQ(listed(form), (QStringList{"Other", "Mine"}));
}

TEST_F(AccountListTest, AMissingFileListsNothingAndIsNotCreated)
{
    HVSettingsForm form;
    form.Init(appPath());
    EXPECT_EQ(form.accountCombo->count(), 0);
    // With no settings file the three writers must leave nothing behind, neither a new file nor a
    // keyring entry.
    form.SaveAccount("K", "Name", "http://a", "u@x", "pw1", true);
    form.DeleteAccount("K", "u@x");
    form.Form_Save();
    EXPECT_FALSE(QFile::exists(settingsPath()));
    EXPECT_TRUE(keyring->entries.isEmpty());
}

TEST(TerminateAccountProgressTest, ShowsProcessMessagesOnTheTwoBars)
{
    struct Case {
        const char* message;
        int overall;
        int step;
        // Text of the message's second part, taken over only together with a number:
        // "Terminating:35;Closing" moves the overall bar to 35 but keeps the earlier caption.
        const char* caption;
    };
    // Each message follows the state the one before left. A message whose first
    // part has no whole number changes nothing; a second part without one leaves
    // the step as it was; a percentage outside 0 to 100 is held to the bar's ends.
    const Case cases[] = {
        {"", 0, 0, ""},
        {"Terminating:10", 10, 0, ""},
        {"Terminating:20;Removing projects:40", 20, 40, "Removing projects"},
        {"", 20, 40, "Removing projects"},
        {"Terminating:30", 30, 40, "Removing projects"},
        {"Terminating;Closing:50", 30, 40, "Removing projects"},
        {"Terminating:abc;Closing:150", 30, 40, "Removing projects"},
        {"Terminating:35;Closing", 35, 40, "Removing projects"},
        {"Terminating:-1;Closing:150", 0, 100, "Closing"},
        {"Done:100;Closed:100", 100, 100, "Closed"},
    };
    // One window serves all the rows, because a row's expected values build on those before it; a
    // fresh window per row would break the second empty message, which expects 20 and 40.
    TerminateAccountProgress window;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        window.showProcessMessage(QString::fromLatin1(c.message));
        EXPECT_EQ(window.Progress->value(), c.overall);
        EXPECT_EQ(window.SubProgress->value(), c.step);
        EXPECT_EQ(window.subProgressCaption->text(), QString::fromLatin1(c.caption));
        // The upper caption is fixed: the first part's name, even "Done", does not reach it.
        EXPECT_EQ(window.progressCaption->text(), QStringLiteral("Terminating User Account"));
    }
}

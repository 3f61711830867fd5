/*
 * Exercises SettingsFile on real files: key defaults, the meaning of stored values, menu
 * overrides, saving, the reset, and writers that compete, are killed or run out of space. The
 * fixture gives a test its own temporary folder and makes it the application folder, so a
 * default-constructed SettingsFile and the fixture's helpers work on the same orbette.xml. The
 * usual path is to write raw bytes, call SettingsFile, then check the values read or the bytes and
 * the parsed document on disk. The tests with competing or dying writers run SettingsWriterTool as
 * a separate process and expect it beside the test program.
 */
#include "FullDisk.h"
#include "Leftover.h"
#include "MenuOverrideTarget.h"
#include "ScopedAppDir.h"

#include <optional>
#include "Module1.h"
#include "ScriptedPrompter.h"
#include "SettingsFile.h"
#include "SettingsValues.h"
#include "SpecialFiles.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <stdexcept>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// GoogleTest builds a new fixture for each TEST_F, so no settings file carries over from one test
// to the next. A test starts without orbette.xml and creates the state it needs.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a folder
        // that was not made.
        ASSERT_TRUE(dir.isValid());
        // Built here and not together with the fixture, because the path is of use only once dir
        // has proved valid.
        appDir.emplace(dir.path());
    }

    QString settingsPath() const { return dir.filePath(QStringLiteral("orbette.xml")); }

    // Truncates, so a second call replaces the earlier content completely, and closes the file on
    // return, so a reader that follows sees all the bytes. The ASSERT leaves only this helper:
    // after a failed open the calling test is marked as failed but goes on.
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // The text ends at its terminating null; content with embedded nulls would have to go through
    // write.
    void writeSettings(const char* xml) const { write(QStringLiteral("orbette.xml"), xml); }

    // A file that cannot be opened gives an empty array, just as an empty file does, so only a
    // comparison with non-empty bytes also proves that the file exists.
    QByteArray readSettingsBytes() const
    {
        QFile file(settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The settings document as it is on disk; fails the test when it does not parse.
    void parseSettings(pugi::xml_document& document) const
    {
        const QByteArray bytes = readSettingsBytes();
        // parse_ws_pcdata_single keeps a text of blanks alone when it is the only child of its
        // element. A stored value of three blanks therefore survives the parse, while the
        // indentation between elements is dropped.
        const auto result = document.load_buffer(bytes.constData(), size_t(bytes.size()),
                                                 pugi::parse_default | pugi::parse_ws_pcdata_single);
        // Fatal for this helper only. A caller that must not go on with an unparsed document wraps
        // the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(result) << result.description();
        ASSERT_TRUE(document.child("SETTINGS"));
    }

    // Members are destroyed in reverse order, so appDir goes first, while the folder it refers to
    // still exists.
    QTemporaryDir dir;
    std::optional<ScopedAppDir> appDir;
};

// Records the overrides a read hands to the menus.
class FakeMenus : public MenuOverrideTarget {
public:
    // Holds the calls that did not throw, in call order, so a test can compare the sequence as
    // well as the content.
    QStringList calls;
    QString failOn;  // a name whose calls throw, as a broken menu item might

    void MakeMenuHidden(const QString& name, bool hidden) override
    {
        // Throws before recording, so a failed hide call leaves no entry in calls.
        if (name == failOn)
            throw std::runtime_error("no such menu");
        calls << QStringLiteral("hide %1 %2").arg(name, hidden ? "true" : "false");
    }
    // Does not look at failOn: a caption request for the failing name would be recorded, and so
    // would reveal a reader that carries on with the same item after the exception.
    void SetMenuCaption(const QString& name, const QString& caption) override
    {
        calls << QStringLiteral("caption %1 '%2'").arg(name, caption);
    }
};

// Lists the single keys by hand and takes the encoder keys from their array. A single key added to
// SettingsKeys is covered by the tests that use this list only once it is named here too; a new
// EncoderKeys entry comes along by itself.
QList<SettingsKey> allKeys()
{
    QList<SettingsKey> keys = {
        SettingsKeys::MediaPath,      SettingsKeys::Caption,       SettingsKeys::Tips,
        SettingsKeys::CaptureOptions, SettingsKeys::Help,          SettingsKeys::Upgrade,
        SettingsKeys::Feedback,       SettingsKeys::ReportBug,     SettingsKeys::Presenter,
        SettingsKeys::SyncType,       SettingsKeys::DvAudio,       SettingsKeys::Fps,
        SettingsKeys::MasterStream,   SettingsKeys::InterleaveMode, SettingsKeys::CaptureFormat,
        SettingsKeys::GraphEdit,      SettingsKeys::Logging,       SettingsKeys::MruProjectPath,
        SettingsKeys::MruProject,     SettingsKeys::MruTheme,
        SettingsKeys::MruDeploymentEnvironmentId};
    for (const SettingsKey& key : SettingsKeys::EncoderKeys)
        keys << key;
    return keys;
}

// Texts that careless escaping, trimming or substitution would alter: XML markup characters, a
// CDATA end, non-ASCII letters, backslashes, outer blanks, blanks alone, a line break, and
// sequences that look like a placeholder or an XPath variable.
const QString kAwkward[] = {
    QStringLiteral("it's"),
    QStringLiteral("Fish & chips"),
    QStringLiteral("<b>not a tag</b>"),
    QStringLiteral("a ]]> b"),
    QStringLiteral("Привет, 世界 — ελληνικά"),
    QStringLiteral("C:\\Users\\Zoë\\Media\\"),
    QStringLiteral("  padded  "),
    QStringLiteral("   "),
    QStringLiteral("two\nlines"),
    QStringLiteral("\"quoted\" %41 $id"),
};

}  // namespace

// The defaults are spelled out here a second time, so changing one in SettingsKeys fails the test
// until this table is changed as well. The second half then reads the same keys through files that
// lack them, hold one empty, or do not load.
TEST_F(SettingsFileTest, EveryKeyHasItsDocumentedDefault)
{
    const struct {
        const char* path;
        const char* defaultValue;
    } expected[] = {
        {"LOCAL/MEDIAPATH", ""},   {"LOCAL/CAPTION", "Zelvo Orbette"}, {"LOCAL/TIPS", "1"},
        {"LOCAL/CAPTUREOPTIONS", ""}, {"LOCAL/PRESENTER", ""},       {"LOCAL/SYNCTYPE", "AVI"},
        {"LOCAL/DVAUDIO", "False"}, {"LOCAL/FPS", ""},              {"LOCAL/CAPTUREFORMAT", "0"},
        {"LOCAL/GRAPHEDIT", "Off"}, {"LOCAL/LOGGING", "off"},       {"MRU/PROJECTPATH", ""},
        {"MRU/PROJECT", ""},        {"MRU/THEME", ""},              {"MRU/DEPLOYMENTENVIRONMENTID", ""},
    };
    const QList<SettingsKey> keys = allKeys();
    for (const auto& e : expected) {
        // Looked up by path, so the order of the two lists does not matter.
        const auto it = std::find_if(keys.begin(), keys.end(), [&](const SettingsKey& k) {
            // Wrapped in QLatin1String because == on two char pointers would compare addresses and
            // not text.
            return QLatin1String(k.path) == QLatin1String(e.path);
        });
        // Must be fatal: the next line dereferences the iterator, which is not allowed at the end
        // of the list.
        ASSERT_NE(it, keys.end()) << e.path;
        EXPECT_STREQ(it->defaultValue, e.defaultValue) << e.path;
    }
    // With true as the fallback, a default that is no Boolean text would come back as true and
    // fail, so "False" has to be really recognised.
    for (const SettingsKey& key : SettingsKeys::EncoderKeys)
        EXPECT_FALSE(SettingsFile::ToBoolean(QString::fromUtf8(key.defaultValue), true)) << key.path;
    for (const char* address : {SettingsKeys::Help.defaultValue, SettingsKeys::Upgrade.defaultValue,
                                SettingsKeys::Feedback.defaultValue,
                                SettingsKeys::ReportBug.defaultValue})
        EXPECT_TRUE(QString::fromUtf8(address).startsWith("https://")) << address;

    // Absent elements read as their defaults; present ones as their text, even when empty.
    writeSettings("<SETTINGS><LOCAL><SYNCTYPE/></LOCAL></SETTINGS>");
    SettingsFile settings;
    for (const SettingsKey& key : keys) {
        // SYNCTYPE is in the file as an empty element, so its text "" wins over the default "AVI".
        // The other keys are absent and give their defaults. A null and an empty QString compare
        // equal.
        const QString expectedValue = QLatin1String(key.path) == QLatin1String("LOCAL/SYNCTYPE")
            ? QString()
            : QString::fromUtf8(key.defaultValue);
        EXPECT_EQ(settings.LoadGlobalSetting(key), expectedValue) << key.path;
    }
    EXPECT_EQ(settings.LoadGlobalSetting(QStringLiteral("LOCAL/NOSUCHKEY"), QStringLiteral("AVI")),
              QStringLiteral("AVI"));

    // A file that does not load gives "" and does not apply the default.
    for (const char* broken : {"<SETTINGS><LOCAL>", "", "<OTHER/>"}) {
        writeSettings(broken);
        // SYNCTYPE is the key read here because its default "AVI" is not empty: a default applied
        // by mistake would show.
        EXPECT_EQ(settings.LoadGlobalSetting(SettingsKeys::SyncType), QString()) << broken;
        EXPECT_FALSE(settings.lastError().isEmpty());
        EXPECT_FALSE(settings.GetGlobalSettingElement(QStringLiteral("LOCAL")));
    }
}

// MEDIAPATH is present but empty, so the test covers an existing empty element as well as absent
// ones. The blank in the data folder's name has to come through into mediaRoot unchanged.
TEST_F(SettingsFileTest, ReadSettingsOfAMinimalFileGivesTheDefaults)
{
    writeSettings("<SETTINGS><LOCAL><MEDIAPATH/></LOCAL></SETTINGS>");
    // Projects go under the user's own data folder, never into the installation.
    const ScopedDataHome dataHome(dir.path() + "/home data");
    SettingsValues values;
    ASSERT_TRUE(SettingsFile().ReadSettings(values));
    EXPECT_EQ(values.mediaRoot, dir.path() + "/home data/orbette/media");
    EXPECT_EQ(values.caption, QStringLiteral("Zelvo Orbette"));
    EXPECT_TRUE(values.tipsOn);
    EXPECT_FALSE(values.advancedCaptureMenus);
    EXPECT_EQ(values.interfaceFormat, QString());
    EXPECT_EQ(values.startupMode, 1);
    EXPECT_EQ(values.helpAddress, QString::fromUtf8(SettingsKeys::Help.defaultValue));
    EXPECT_EQ(values.upgradeAddress, QString::fromUtf8(SettingsKeys::Upgrade.defaultValue));
    EXPECT_EQ(values.feedbackAddress, QString::fromUtf8(SettingsKeys::Feedback.defaultValue));
    EXPECT_EQ(values.reportBugAddress, QString::fromUtf8(SettingsKeys::ReportBug.defaultValue));
    EXPECT_EQ(values.presenter, CurrentUserName());
    EXPECT_EQ(values.lastProjectFolder, QString());
    EXPECT_EQ(values.lastProjectFile, QString());
    EXPECT_EQ(values.slidePictureSize, QSize(640, 480));
}

// Each case puts one fragment inside LOCAL and checks the one field it affects. The fallbacks are
// among them: an empty CAPTION gives the default title, and a STARTUP type of "many", which is no
// number, gives mode 1.
TEST_F(SettingsFileTest, ReadSettingsInterpretsStoredValues)
{
    const struct {
        const char* local;
        // A plain function pointer is enough because the lambdas capture nothing; a check that
        // captured a variable would not compile here.
        bool (*check)(const SettingsValues&);
    } cases[] = {
        {"<CAPTION></CAPTION>", [](const SettingsValues& v) { return v.caption == "Zelvo Orbette"; }},
        {"<CAPTION>Studio &amp; Co</CAPTION>", [](const SettingsValues& v) { return v.caption == "Studio & Co"; }},
        {"<MEDIAPATH>/data/media ü</MEDIAPATH>", [](const SettingsValues& v) { return v.mediaRoot == "/data/media ü"; }},
        {"<TIPS>False</TIPS>", [](const SettingsValues& v) { return !v.tipsOn; }},
        {"<TIPS>0</TIPS>", [](const SettingsValues& v) { return !v.tipsOn; }},
        {"<TIPS>True</TIPS>", [](const SettingsValues& v) { return v.tipsOn; }},
        {"<TIPS>1</TIPS>", [](const SettingsValues& v) { return v.tipsOn; }},
        {"<CAPTUREOPTIONS>advanced</CAPTUREOPTIONS>", [](const SettingsValues& v) { return v.advancedCaptureMenus; }},
        {"<CAPTUREOPTIONS>Simple</CAPTUREOPTIONS>", [](const SettingsValues& v) { return !v.advancedCaptureMenus; }},
        {"<UI format='tavrel_simple'/>", [](const SettingsValues& v) { return v.interfaceFormat == "tavrel_simple"; }},
        {"<STARTUP/>", [](const SettingsValues& v) { return v.startupMode == 1; }},
        {"<STARTUP type='2'/>", [](const SettingsValues& v) { return v.startupMode == 2; }},
        {"<STARTUP type='3'/>", [](const SettingsValues& v) { return v.startupMode == 3; }},
        {"<STARTUP type='many'/>", [](const SettingsValues& v) { return v.startupMode == 1; }},
        {"<HELP>http://www.zelvo.com/orbette/help.htm</HELP>",
         [](const SettingsValues& v) { return v.helpAddress == SettingsKeys::Help.defaultValue; }},
        {"<HELP>https://help.example/</HELP>", [](const SettingsValues& v) { return v.helpAddress == "https://help.example/"; }},
        {"<FEEDBACK>https://q.example/?t=</FEEDBACK>", [](const SettingsValues& v) { return v.feedbackAddress == "https://q.example/?t="; }},
        {"<PRESENTER>Zoë O'Neil</PRESENTER>", [](const SettingsValues& v) { return v.presenter == "Zoë O'Neil"; }},
    };
    for (const auto& c : cases) {
        write(QStringLiteral("orbette.xml"),
              QByteArray("<SETTINGS><LOCAL>") + c.local + "</LOCAL></SETTINGS>");
        // New for each case, so a value left over from the case before cannot satisfy a check.
        SettingsValues values;
        ASSERT_TRUE(SettingsFile().ReadSettings(values)) << c.local;
        EXPECT_TRUE(c.check(values)) << c.local;
    }
}

TEST_F(SettingsFileTest, UnreadableFileIsReportedAndChangesNoValue)
{
    // A marker as well as a trace text: the loop recognises the pipe case by this pointer, and the
    // words themselves are not written to a file.
    static const char* const kPipe = "a named pipe";
    const struct {
        const char* text; // null: no file
        QString message;  // how the box starts: the file with its path, and the reason
    } cases[] = {
        {"<SETTINGS><LOCAL><CAPTION>Tal", "The settings file cannot be used. " + settingsPath() + " is not well-formed: "},
        {"plain text", "The settings file cannot be used. " + settingsPath() + " is not well-formed: "},
        {"<OTHER/>", "The settings file cannot be used. " + settingsPath() + " has no SETTINGS element."},
        {nullptr, "The settings file cannot be used. Cannot read " + settingsPath() + ": No such file or directory."},
        // Refused before it is opened: no wait for a writer of the pipe.
        {kPipe, "The settings file cannot be used. Cannot read " + settingsPath() + ": it is not a regular file."},
    };
    // Opening a pipe for reading blocks until a writer comes, so code that opened it would hang
    // the test run. The watchdog has to span the loop, and fired() is asked after it.
    testsupport::PipeWatchdog watchdog(settingsPath(), 5000);
    for (const auto& c : cases) {
        const char* broken = c.text;
        SCOPED_TRACE(broken ? broken : "no file");
        // Clears what the case before left. The case without a file depends on this, and a pipe
        // cannot be made under a name that is taken.
        QFile::remove(settingsPath());
        // Compares addresses on purpose: only the case that holds kPipe itself matches, not a text
        // with the same letters.
        if (broken == kPipe)
            ASSERT_TRUE(testsupport::makePipe(settingsPath()));
        else if (broken)
            writeSettings(broken);
        ScopedScriptedPrompter prompter;
        SettingsValues values;
        // This caption and the startup mode 3 both differ from the defaults ("Zelvo Orbette" and
        // 1), so a read that reset the values before it failed would be noticed.
        values.caption = QStringLiteral("kept");
        values.startupMode = 3;
        FakeMenus menus;
        EXPECT_FALSE(SettingsFile().ReadSettings(values, &menus));
        // Fatal because the next lines index the first prompt. Exactly one box may appear for a
        // failed read.
        ASSERT_EQ(prompter->prompts.size(), 1);
        // Only the start is compared, because the message for a malformed file goes on with a
        // parser's reason that the table leaves open. The next check covers the closing full stop.
        EXPECT_TRUE(prompter->prompts[0].text.startsWith(c.message)) << qPrintable(prompter->prompts[0].text);
        EXPECT_TRUE(prompter->prompts[0].text.endsWith(".")) << qPrintable(prompter->prompts[0].text);
        // Without this check, two empty titles would satisfy the comparison that follows.
        EXPECT_FALSE(prompter->prompts[0].title.isEmpty());
        EXPECT_EQ(prompter->prompts[0].title, QGuiApplication::applicationDisplayName());
        EXPECT_EQ(values.caption, QStringLiteral("kept"));
        EXPECT_EQ(values.startupMode, 3);
        EXPECT_TRUE(menus.calls.isEmpty());
    }
    EXPECT_FALSE(watchdog.fired()) << "the settings were read from the pipe";
}

// The entries combine the possible attributes: both, an empty label, a hidden text other than
// true, no hidden, and no label. The expected list fixes the order of the resulting calls too.
TEST_F(SettingsFileTest, MenuOverridesReachTheMenus)
{
    writeSettings(R"(<SETTINGS><LOCAL/><MENUS>
        <MENU id="menuHelpAbout" label="About us" hidden="true"/>
        <MENU id="MENUFILESETTINGS" label="" hidden="TRUE"/>
        <MENU id="menuToolsMultimedia" label="Podcast &amp; more" hidden="no"/>
        <MENU id="menuBroken" label="x" hidden="true"/>
        <MENU id="HalvoraBuild" label="Publish it's"/>
        <MENU id="menuViewShowTips" hidden="True"/>
      </MENUS></SETTINGS>)");
    SettingsValues values;
    FakeMenus menus;
    // The failing entry stands in the middle, so the calls for the two entries after it prove that
    // one exception does not end the pass over the menus.
    menus.failOn = QStringLiteral("menuBroken");
    ASSERT_TRUE(SettingsFile().ReadSettings(values, &menus));
    // Calls follow the order of the file, with hiding before the caption. Three of the hidden
    // items bring a second hide call with them: N36, N15 and N88. hidden="no" or no hidden at all
    // gives no hide call; an empty label still sets an empty caption, but a missing one sets none.
    // Nothing is recorded for menuBroken: its hide call throws, and its caption "x" is not set
    // afterwards.
    EXPECT_EQ(menus.calls, (QStringList{
                               "hide menuHelpAbout true",
                               "hide N36 true",
                               "caption menuHelpAbout 'About us'",
                               "hide MENUFILESETTINGS true",
                               "hide N15 true",
                               "caption MENUFILESETTINGS ''",
                               "caption menuToolsMultimedia 'Podcast & more'",
                               "caption HalvoraBuild 'Publish it's'",
                               "hide menuViewShowTips true",
                               "hide N88 true",
                           }));
    // The values are read all the same.
    EXPECT_EQ(values.caption, QStringLiteral("Zelvo Orbette"));
}

// A file that is missing or does not load needs the dialog whatever it holds. In one that loads,
// the show attribute decides: "true" in either letter case asks for the dialog, while "false",
// "yes" or no attribute does not.
TEST_F(SettingsFileTest, SettingsDialogNeededAtStartUp)
{
    const struct {
        const char* file;  // nullptr: no file
        bool needed;
    } cases[] = {
        {nullptr, true},
        {"<SETTINGS", true},
        {"<OTHER/>", true},
        {"<SETTINGS show='TRUE'/>", true},
        {"<SETTINGS show='true'/>", true},
        {"<SETTINGS show='false'/>", false},
        {"<SETTINGS show='yes'/>", false},
        {"<SETTINGS/>", false},
    };
    for (const auto& c : cases) {
        // Removes the file of the case before, so the nullptr case really runs without one.
        QFile::remove(settingsPath());
        if (c.file)
            writeSettings(c.file);
        // The replacement text keeps a null char pointer from being streamed into the message.
        EXPECT_EQ(SettingsFile().SettingsDialogNeeded(), c.needed) << (c.file ? c.file : "(none)");
    }
}

TEST_F(SettingsFileTest, SaveCreatesMissingElementsAndRoundTripsAwkwardValues)
{
    // LOCAL is missing, so the first save has to create two levels, LOCAL and DVAUDIO, and leave
    // the MRU branch beside them as it is.
    writeSettings("<SETTINGS><MRU><PROJECT>x</PROJECT></MRU></SETTINGS>");
    SettingsFile settings;
    ASSERT_TRUE(settings.SaveGlobalSetting(QStringLiteral("LOCAL/DVAUDIO"), QStringLiteral("True")))
        << qPrintable(settings.lastError());
    {
        pugi::xml_document document;
        parseSettings(document);
        EXPECT_STREQ(document.child("SETTINGS").child("LOCAL").child_value("DVAUDIO"), "True");
        EXPECT_STREQ(document.child("SETTINGS").child("MRU").child_value("PROJECT"), "x");
    }
    for (const QString& value : kAwkward) {
        ASSERT_TRUE(settings.SaveGlobalSetting(SettingsKeys::Presenter, value)) << qPrintable(value);
        pugi::xml_document document;
        // Parsed anew after each value, so a text that broke the markup would show at once and not
        // only at the end of the loop.
        parseSettings(document);
        // Read by a separate object, so the value can only come from the disk and not from
        // anything the writing object might hold.
        EXPECT_EQ(SettingsFile().LoadGlobalSetting(SettingsKeys::Presenter), value);
        SettingsValues values;
        ASSERT_TRUE(SettingsFile().ReadSettings(values));
        // Blank texts are left out because presenter is never empty after a read, so a blank one
        // need not come back as it was stored. The padded text is compared and must keep its outer
        // blanks.
        if (!value.trimmed().isEmpty()) {
            EXPECT_EQ(values.presenter, value);
        }
    }
    // Saving again changes the one element, never adds a second.
    pugi::xml_document document;
    parseSettings(document);
    // PRESENTER has been saved ten times by now, once for each awkward text; a single element
    // shows that the later saves replaced the text of the first.
    EXPECT_EQ(document.select_nodes("SETTINGS/LOCAL/PRESENTER").size(), 1u);
}

// The same path serves for all the ids, and only the variable changes. An apostrophe placed
// directly in a quoted XPath literal would end the literal early.
TEST_F(SettingsFileTest, ValuesReachPathsOnlyThroughVariables)
{
    writeSettings(R"(<SETTINGS><MENUS>
        <MENU id="it's" label="apostrophe"/>
        <MENU id="HalvoraBuild" label="Publish"/>
      </MENUS></SETTINGS>)");
    SettingsFile settings;
    const QString path = QStringLiteral("/MENUS/MENU[@id=$id]");
    for (const QString& id : {QStringLiteral("it's"), QStringLiteral("HalvoraBuild")}) {
        const SettingsFile::Element element = settings.GetGlobalSettingElement(path, {{"id", id}});
        ASSERT_TRUE(element) << qPrintable(id);
        EXPECT_EQ(QString::fromUtf8(element.node.attribute("id").value()), id);
    }
    // Placed between single quotes in the path, this id would turn the predicate into a condition
    // that is true for all MENU elements. As a variable it is one plain text, which no MENU has as
    // its id.
    EXPECT_FALSE(settings.GetGlobalSettingElement(path, {{"id", QStringLiteral("x' or '1'='1")}}));
    // The file loads and only the element is absent, so here the caller's default does apply.
    EXPECT_EQ(settings.LoadGlobalSetting(path, QStringLiteral("none"), {{"id", QStringLiteral("nope")}}),
              QStringLiteral("none"));

    // An element that a predicate names cannot be created: refused with a reason, file untouched.
    const QByteArray before = readSettingsBytes();
    EXPECT_FALSE(settings.SaveGlobalSetting(path, QStringLiteral("v"), {{"id", QStringLiteral("new")}}));
    EXPECT_FALSE(settings.lastError().isEmpty());
    // The bytes are compared, so even a rewrite with the same content in another layout would fail
    // the test.
    EXPECT_EQ(readSettingsBytes(), before);
}

TEST_F(SettingsFileTest, SaveOnAFileThatDoesNotLoadWritesNothing)
{
    // One object serves all the steps below, so the two failed saves must not keep the later
    // Modify from succeeding.
    SettingsFile settings;
    EXPECT_FALSE(settings.SaveGlobalSetting(SettingsKeys::DvAudio, QStringLiteral("True")));
    EXPECT_FALSE(settings.lastError().isEmpty());
    EXPECT_FALSE(QFile::exists(settingsPath()));

    writeSettings("<SETTINGS><LOCAL>");
    EXPECT_FALSE(settings.SaveGlobalSetting(SettingsKeys::DvAudio, QStringLiteral("True")));
    EXPECT_FALSE(settings.writeFailed()) << "a file that does not load is not a failed write";
    EXPECT_EQ(readSettingsBytes(), QByteArray("<SETTINGS><LOCAL>"));

    // The Settings dialog's way to make a new file.
    QFile::remove(settingsPath());
    ASSERT_TRUE(settings.Modify(
        [](pugi::xml_document& document) {
            // The change receives the whole document, not its SETTINGS element, so this path
            // begins with SETTINGS, unlike the relative paths given to SaveGlobalSetting.
            SetXmlPathText(document, QStringLiteral("SETTINGS/LOCAL/TIPS"), QStringLiteral("1"));
        },
        true));
    EXPECT_EQ(SettingsFile().LoadGlobalSetting(SettingsKeys::Tips), QStringLiteral("1"));
}

// Starts from an empty SETTINGS, so the first save has to create MRU too. The project file is
// saved twice, and the later name must be the one that is read back.
TEST_F(SettingsFileTest, MostRecentProjectIsRemembered)
{
    writeSettings("<SETTINGS/>");
    SettingsFile settings;
    ASSERT_TRUE(settings.SaveMRUProjectPath(QStringLiteral("/home/zoë/Talks/")));
    ASSERT_TRUE(settings.SaveMRUProject(QStringLiteral("/home/zoë/Talks/first.hvo")));
    ASSERT_TRUE(settings.SaveMRUProject(QStringLiteral("/home/zoë/Talks/it's & more.hvo")));
    SettingsValues values;
    ASSERT_TRUE(SettingsFile().ReadSettings(values));
    EXPECT_EQ(values.lastProjectFolder, QStringLiteral("/home/zoë/Talks/"));
    EXPECT_EQ(values.lastProjectFile, QStringLiteral("/home/zoë/Talks/it's & more.hvo"));
    pugi::xml_document document;
    parseSettings(document);
    // A second PROJECT element would leave it to the lookup which of the two names wins, so the
    // count is checked as well as the value.
    EXPECT_EQ(document.select_nodes("SETTINGS/MRU/PROJECT").size(), 1u);
}

TEST_F(SettingsFileTest, ResetRestoresTheInstallationCopy)
{
    writeSettings("<SETTINGS><LOCAL><CAPTION>Mine</CAPTION></LOCAL></SETTINGS>");
    const QByteArray defaults("<SETTINGS show='true'><LOCAL><CAPTION>Installed</CAPTION></LOCAL></SETTINGS>");
    write(QStringLiteral("orbette.bak"), defaults);
    SettingsFile settings;
    ASSERT_TRUE(settings.RestoreDefaults()) << qPrintable(settings.lastError());
    // A pugixml save would write the single quotes around the show attribute as double quotes, so
    // equal bytes prove that the file was copied and not parsed and saved.
    EXPECT_EQ(readSettingsBytes(), defaults);
    // The restored copy carries show="true", so the next start opens the Settings dialog after a
    // reset.
    EXPECT_TRUE(settings.SettingsDialogNeeded());

    // Without the installation copy the reset fails with a reason and the
    // user's file stays.
    writeSettings("<SETTINGS><LOCAL><CAPTION>Mine</CAPTION></LOCAL></SETTINGS>");
    QFile::remove(dir.filePath(QStringLiteral("orbette.bak")));
    EXPECT_FALSE(settings.RestoreDefaults());
    EXPECT_TRUE(settings.lastError().contains(QStringLiteral("orbette.bak"))) << qPrintable(settings.lastError());
    EXPECT_EQ(readSettingsBytes(), QByteArray("<SETTINGS><LOCAL><CAPTION>Mine</CAPTION></LOCAL></SETTINGS>"));
}

// Compares the shipped copy with the built-in defaults in two ways: by the values that
// ReadSettings makes of each, then by the stored text of the single keys.
TEST_F(SettingsFileTest, ShippedInstallationCopyHoldsTheDefaults)
{
    const QString shipped = QStringLiteral(ORBETTE_BUILD_APP_DIR) + "/orbette.bak";
    ASSERT_TRUE(QFile::exists(shipped));
    // QFile::copy does not overwrite, so this relies on the test folder being still without a
    // settings file.
    ASSERT_TRUE(QFile::copy(shipped, settingsPath()));

    SettingsFile settings;
    EXPECT_TRUE(settings.SettingsDialogNeeded());  // the first start asks for the settings
    SettingsValues fromShipped;
    ASSERT_TRUE(settings.ReadSettings(fromShipped));

    // Replaces the shipped copy by a nearly empty file. The same object can read both, because a
    // read loads the file anew.
    writeSettings("<SETTINGS><LOCAL><MEDIAPATH/></LOCAL></SETTINGS>");
    SettingsValues fromDefaults;
    ASSERT_TRUE(settings.ReadSettings(fromDefaults));
    EXPECT_EQ(fromShipped.mediaRoot, fromDefaults.mediaRoot);
    EXPECT_EQ(fromShipped.caption, fromDefaults.caption);
    EXPECT_EQ(fromShipped.tipsOn, fromDefaults.tipsOn);
    EXPECT_EQ(fromShipped.advancedCaptureMenus, fromDefaults.advancedCaptureMenus);
    EXPECT_EQ(fromShipped.interfaceFormat, fromDefaults.interfaceFormat);
    EXPECT_EQ(fromShipped.startupMode, fromDefaults.startupMode);
    EXPECT_EQ(fromShipped.helpAddress, fromDefaults.helpAddress);
    EXPECT_EQ(fromShipped.presenter, fromDefaults.presenter);

    // The near-empty file has to go first, since the copy would fail on an existing target.
    ASSERT_TRUE(QFile::remove(settingsPath()));
    ASSERT_TRUE(QFile::copy(shipped, settingsPath()));
    for (const SettingsKey& key : allKeys()) {
        // A key that the shipped copy lacks passes as well: the read then returns the very default
        // it is compared with. What this catches is a stored text that differs from the default.
        const QString stored = settings.LoadGlobalSetting(key);
        const QString fallback = QString::fromUtf8(key.defaultValue);
        // Encoder texts are compared by meaning, so a stored "0" matches the default "False"; the
        // fallback true makes an unreadable text fail. CAPTUREOPTIONS is exempt from the text
        // comparison, and its effect was compared above through advancedCaptureMenus.
        if (QString::fromUtf8(key.path).startsWith("ENCODER/")) {
            EXPECT_FALSE(SettingsFile::ToBoolean(stored, true)) << key.path;
        } else if (QLatin1String(key.path) != QLatin1String("LOCAL/CAPTUREOPTIONS")) {
            EXPECT_EQ(stored, fallback) << key.path;
        }
    }
}

TEST_F(SettingsFileTest, TwoProgramsWritingAtOnceLoseNoChange)
{
    writeSettings("<SETTINGS/>");
    const QString tool = QCoreApplication::applicationDirPath() + "/SettingsWriterTool";
    ASSERT_TRUE(QFile::exists(tool));
    const int count = 40;
    QProcess first;
    QProcess second;
    first.start(tool, {"A", QString::number(count)});
    // start does not wait for the program to end, so both writers run at the same time. Waiting
    // for the first before starting the second would remove the competition that the test is
    // about.
    second.start(tool, {"B", QString::number(count)});
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().constData();
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();

    pugi::xml_document document;
    parseSettings(document);
    const pugi::xml_node test = document.child("SETTINGS").child("TEST");
    // Collected and reported together, so a failure names all the lost changes at once.
    QStringList missing;
    for (const char* prefix : {"A", "B"})
        for (int i = 1; i <= count; ++i) {
            const QString name = QStringLiteral("%1%2").arg(prefix).arg(i);
            // Writer A must have stored 1 to 40 in the elements A1 to A40 below TEST, and B the
            // same in B1 to B40, so 80 values are checked. An element lost when one program saved
            // over the other's change reads as "" and does not match its number.
            if (QString::fromUtf8(test.child_value(name.toUtf8().constData())) != QString::number(i))
                missing << name;
        }
    EXPECT_TRUE(missing.isEmpty()) << "lost changes: " << qPrintable(missing.join(' '));
}

TEST_F(SettingsFileTest, FailedOrInterruptedSaveLeavesTheOldFile)
{
    writeSettings("<SETTINGS><LOCAL><CAPTION>Old &amp; whole</CAPTION></LOCAL></SETTINGS>");
    const QByteArray before = readSettingsBytes();
    const QString tool = QCoreApplication::applicationDirPath() + "/SettingsWriterTool";

    // The writer may not write files beyond 16 KiB; its value is far bigger.
    // Without --ignore-xfsz it is killed in the middle of writing (a crash);
    // with it, the write fails and the tool reports the reason.
    for (const bool survives : {false, true}) {
        QProcess writer;
        // Runs in the child process just before the tool starts, so the limit binds the tool and
        // not the test program.
        writer.setChildProcessModifier([] {
            const rlimit limit{16384, 16384};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        // The value of 200000 characters is about twelve times the limit of 16384 bytes, so the
        // save cannot complete.
        QStringList arguments{"BIG", "1", "200000"};
        if (survives)
            arguments << "--ignore-xfsz";
        writer.start(tool, arguments);
        ASSERT_TRUE(writer.waitForFinished(60000));
        if (survives) {
            EXPECT_EQ(writer.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(writer.exitCode(), 1);
            EXPECT_TRUE(writer.readAllStandardError().contains("Cannot save"));
        } else {
            // Going over the limit raises SIGXFSZ, which ends a process that does not handle it;
            // QProcess reports death by a signal as CrashExit.
            EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
        }
        // Whether the writer died or reported an error, it did not get as far as the rename, so
        // the old file must match byte for byte.
        EXPECT_EQ(readSettingsBytes(), before);
        EXPECT_EQ(SettingsFile().LoadGlobalSetting(SettingsKeys::Caption), QStringLiteral("Old & whole"));
    }

    // The crashed writer's lock does not block the next one, which takes away what the
    // crashed one left beside the file.
    SettingsFile settings;
    EXPECT_TRUE(settings.SaveGlobalSetting(SettingsKeys::Fps, QStringLiteral("25")))
        << qPrintable(settings.lastError());
    EXPECT_EQ(SettingsFile().LoadGlobalSetting(SettingsKeys::Fps), QStringLiteral("25"));
    EXPECT_EQ(hiddenNames(dir.path()), QStringList());

    // Nor does the empty lock file of a writer killed before it wrote its process id there.
    {
        // The block closes the file before the save, so it is the lock file itself and not an open
        // handle that stands in the way.
        QFile lock(settingsPath() + ".lock");
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        // Dated five seconds back, so that it does not pass for a lock that another writer has
        // only just created.
        ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addSecs(-5), QFileDevice::FileModificationTime));
    }
    EXPECT_TRUE(settings.SaveGlobalSetting(SettingsKeys::Fps, QStringLiteral("30")))
        << qPrintable(settings.lastError());
    // 30 differs from the 25 saved before, so a save that claimed success without writing would be
    // caught.
    EXPECT_EQ(SettingsFile().LoadGlobalSetting(SettingsKeys::Fps), QStringLiteral("30"));
}

// Saves killed at random moments (SIGKILL) leave the old or the new file,
// whole; the temporary file that a save killed while it writes leaves beside
// it goes with the next save.
TEST_F(SettingsFileTest, SavesKilledAtRandomLeaveAWholeFileAndTheNextSaveTakesTheirLitter)
{
    writeSettings("<SETTINGS><LOCAL><CAPTION>Old &amp; whole</CAPTION></LOCAL></SETTINGS>");
    const QString tool = QCoreApplication::applicationDirPath() + "/SettingsWriterTool";

    // Every other kill comes while a save writes its temporary file.
    int littered = 0;
    for (int kill = 0; kill < 16; ++kill) {
        SCOPED_TRACE(kill);
        QProcess writer;
        // The same keys each time, each a large value: a save writes up to a megabyte.
        writer.start(tool, {"K", "50", "20000"});
        // Rounds 1, 3, 5 and so on up to 15 aim at the middle of a write, which makes eight of the
        // sixteen.
        const bool midWrite = kill % 2 == 1;
        ASSERT_TRUE(killWriter(writer, dir.path(), midWrite, 300));
        // Now and then the save completes between the sight of its file and the kill.
        if (midWrite && !hiddenNames(dir.path()).isEmpty())
            ++littered;

        pugi::xml_document document;
        // The wrapper is needed because parseSettings can abort only itself; without it the round
        // would go on with an unparsed document.
        ASSERT_NO_FATAL_FAILURE(parseSettings(document));
        // The writers do not touch CAPTION, so it must be there whether the kill left the old file
        // or the new one.
        EXPECT_STREQ(document.child("SETTINGS").child("LOCAL").child_value("CAPTION"), "Old & whole");

        SettingsFile settings;
        // This save also has to get past any lock that the killed writer left.
        ASSERT_TRUE(settings.SaveGlobalSetting(SettingsKeys::Fps, QString::number(kill)))
            << qPrintable(settings.lastError());
        // Ends the round without leftovers, so a hidden file counted in the next round comes from
        // that round's own writer.
        ASSERT_EQ(hiddenNames(dir.path()), QStringList());
    }
    // Timing decides how many of the eight attempts leave a file behind, so one is enough to show
    // that the case was reached.
    EXPECT_GT(littered, 0) << "no kill came while a save wrote its temporary file";
}

TEST_F(SettingsFileTest, ASaveOnAFullDiskLeavesTheOldFileAndSaysWhy)
{
    // With one page free the lock file takes it and the settings find none; with
    // none the lock file itself cannot be made. Either way the disk is full.
    for (const qint64 leaveFree : {qint64(4096), qint64(0)}) {
        SCOPED_TRACE(leaveFree);
        FullDisk disk;
        ASSERT_TRUE(disk.isValid()) << disk.error().toStdString();
        const QString path = disk.filePath(QStringLiteral("orbette.xml"));
        const QByteArray old = "<SETTINGS><LOCAL><CAPTION>Old &amp; whole</CAPTION></LOCAL></SETTINGS>";
        {
            // The old file is written and closed before the disk is filled, since afterwards there
            // would be no room for it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(old), old.size());
        }
        ASSERT_TRUE(disk.fill(leaveFree));
        // The folder is passed explicitly because the fixture has made a different one the
        // application folder.
        SettingsFile settings(disk.path());
        EXPECT_FALSE(settings.SaveGlobalSetting(SettingsKeys::Fps, QStringLiteral("25")));
        // The message is the same in both rounds: even when it is the lock file that cannot be
        // made, it names the settings file the user wanted to save.
        EXPECT_EQ(settings.lastError(), QStringLiteral("Cannot save %1: No space left on device").arg(path));
        // Also true when the failure comes before the settings themselves are written, as in the
        // round without a free page.
        EXPECT_TRUE(settings.writeFailed());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), old);
        // Neither the lock file nor a temporary file may remain, as either would go on taking up
        // space on the full disk.
        EXPECT_EQ(disk.names(), QStringList{ QStringLiteral("orbette.xml") });
    }
}

TEST_F(SettingsFileTest, UnwritableFolderFailsWithAReason)
{
    // A folder under a regular file: nothing can be written there, not even by the superuser.
    write(QStringLiteral("plain"), "a file, not a folder");
    const QString folder = dir.filePath(QStringLiteral("plain/settings"));
    SettingsFile settings(folder);
    EXPECT_FALSE(settings.SaveGlobalSetting(SettingsKeys::Fps, QStringLiteral("25")));
    // The message says "Cannot save" although there is no file to load either: a writer takes its
    // lock before it loads, and the lock file cannot be made here. Only the part up to the colon
    // is fixed, and the system's reason after it is left open.
    EXPECT_TRUE(settings.lastError().startsWith(
        QStringLiteral("Cannot save ") + folder + QStringLiteral("/orbette.xml: ")))
        << qPrintable(settings.lastError());
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    EXPECT_EQ(plain.readAll(), QByteArray("a file, not a folder"));
}

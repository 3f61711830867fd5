/*
 * Drives the Settings dialog through its named child widgets and checks what it shows, what it
 * writes to orbette.xml in a temporary folder, and how it borrows pages from a plug-in host. Files
 * and the host are prepared before Init, because Init fills the controls and loads the pages;
 * edits and clicks come after it. The fake host logs its calls and the parent of each page at
 * unload time, which lets a test check the order of events. Questions, messages and folder picks
 * go to a scripted prompter, so no real box waits for a user.
 */
#include "PluginSettingsHost.h"
#include "ScopedAppDir.h"

#include <optional>
#include "Settings.h"

#include "Automation.h"
#include "Module1.h"
#include "ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>

#include <pugixml.hpp>

#include <memory>
#include <vector>

namespace {

// A plug-in host whose plug-ins offer the pages a test gives it; records the
// order of the dialog's calls.
class FakeHost : public PluginSettingsHost {
public:
    // The label becomes the tab text, and the priority helps decide which tab is open at first.
    struct Page {
        QString label;
        short priority;
    };

    // Each page starts as the child of its own owner widget. Comparing a page's parent with that
    // owner later tells whether the dialog still holds the page or has given it back.
    explicit FakeHost(const std::vector<Page>& pages)
    {
        for (const Page& page : pages) {
            auto owner = std::make_unique<QWidget>();
            auto* widget = new QWidget(owner.get());
            widget->setObjectName(page.label + QStringLiteral("Page"));
            PluginSetting record;
            record.tabLabel = page.label;
            record.childHwnd = widget;
            record.priority = page.priority;
            // originalOwner is not set here; the dialog is expected to fill it in from the page's
            // current parent.
            offered.append(record);
            owners.push_back(std::move(owner));
        }
    }

    // Hands out a copy of the offered records, so what the dialog changes in collection does not
    // reach offered, although both refer to the same page widgets. The call is logged before the
    // possible throw, so a failed load still counts as a load.
    QList<PluginSetting>& LoadPluginSettings() override
    {
        calls << "Load";
        // Thrown before collection is filled, so a failed load offers no pages.
        if (failLoad)
            throw automation::Error(QStringLiteral("page broken"));
        collection = offered;
        return collection;
    }
    void SavePluginSettings() override { calls << "Save"; }
    // Notes where each page hangs at the moment of unloading, then empties collection. After this
    // call, references to its records are no longer valid.
    void UnloadPluginSettings() override
    {
        calls << "Unload";
        // Walks offered, not collection, so the parents are recorded even when the load failed and
        // collection stayed empty.
        for (const PluginSetting& record : offered)
            parentsAtUnload << record.childHwnd->parentWidget();
        collection.clear();
    }

    // Counts from 0 in the order given to the constructor; the matching tab is i + 1, because tab
    // 0 is General.
    QWidget* page(int i) const { return offered[i].childHwnd; }
    QWidget* owner(int i) const { return owners[size_t(i)].get(); }

    QList<PluginSetting> offered;
    QList<PluginSetting> collection;
    // Owns the owner widgets, and through Qt parenthood the pages that hang under them. Tests
    // declare the host before the dialog, so the dialog is destroyed first and can still return
    // its pages.
    std::vector<std::unique_ptr<QWidget>> owners;
    QStringList calls;
    QList<QWidget*> parentsAtUnload;
    // Must be set before Init, which is when the dialog loads the pages.
    bool failLoad = false;
};

// Gives each test a fresh temporary folder. dir is declared first and therefore destroyed last, so
// the folder still exists while appDir and dataHome are being destroyed.
class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The optionals delay construction until the folder is known to be valid; a failed ASSERT
        // in SetUp keeps the test body from running.
        appDir.emplace(dir.path());
        dataHome.emplace(dir.path() + "/home data");
    }
    // The media root offered when the settings name none.
    QString defaultMediaRoot() const { return dir.path() + "/home data/orbette/media"; }
    // Replaces the whole file. The QFile closes when the helper returns, so the bytes are on disk
    // before a dialog reads them. A failed ASSERT here leaves the helper, not the calling test.
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // A missing file and an empty one both give an empty array.
    QByteArray read(const QString& name)
    {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Loads orbette.xml anew on each call, so nodes taken from the same doc by an earlier call
    // become invalid. The node lives inside doc, which is why the caller supplies it. A path
    // without a match gives an empty node, which tests as false.
    pugi::xml_node node(pugi::xml_document& doc, const char* xpath)
    {
        EXPECT_TRUE(doc.load_file(dir.filePath("orbette.xml").toUtf8().constData()));
        return doc.select_node(xpath).node();
    }
    // Searches the whole widget tree below the dialog and returns null if neither name nor type
    // fits, so the name must be that of an existing widget of type T.
    template <typename T>
    static T* child(QWidget* dialog, const char* name)
    {
        return dialog->findChild<T*>(QString::fromLatin1(name));
    }
    // Returns the one plug-in frame that is not hidden, or null. It asks isHidden because
    // isVisible would be false for every frame while the dialog itself has not been shown.
    static QFrame* visibleFrame(QWidget* dialog)
    {
        QFrame* shown = nullptr;
        for (QFrame* frame : dialog->findChildren<QFrame*>(QStringLiteral("pluginFrame")))
            if (!frame->isHidden()) {
                EXPECT_EQ(shown, nullptr) << "two pages show at once";
                shown = frame;
            }
        return shown;
    }

    QTemporaryDir dir;
    std::optional<ScopedAppDir> appDir;
    std::optional<ScopedDataHome> dataHome;
    ScopedScriptedPrompter prompter;
};

// ---- Filling the general page --------------------------------------------

struct FillCase {
    const char* name;
    const char* xml;  // nullptr: no settings file
    const char* mediaPath;  // nullptr: the application folder's media folder
    const char* presenter;  // nullptr: the user's name
    // Expected list indexes, where -1 means that nothing is selected.
    int startup, captureMenu, syncMethod;
};

// GoogleTest finds this overload by its name and argument type and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const FillCase& c, std::ostream* os)
{
    *os << c.name;
}

// Joins the fixture with a parameter, so each case gets its own temporary folder.
class SettingsFillTest : public SettingsDialogTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(SettingsFillTest, ShowsTheStoredValues)
{
    const FillCase& c = GetParam();
    // Without xml no file is made, and Init has to fall back to its defaults.
    if (c.xml)
        write("orbette.xml", c.xml);
    Settings dialog;
    dialog.Init(nullptr, false);

    EXPECT_EQ(child<QLineEdit>(&dialog, "mediaPath")->text(),
              c.mediaPath ? QString::fromUtf8(c.mediaPath) : defaultMediaRoot());
    EXPECT_EQ(child<QLineEdit>(&dialog, "presenterName")->text(),
              c.presenter ? QString::fromUtf8(c.presenter) : CurrentUserName());
    EXPECT_EQ(child<QComboBox>(&dialog, "startupCombo")->currentIndex(), c.startup);
    EXPECT_EQ(child<QComboBox>(&dialog, "captureMenuCombo")->currentIndex(), c.captureMenu);
    EXPECT_EQ(child<QComboBox>(&dialog, "syncMethodCombo")->currentIndex(), c.syncMethod);
    // OK is enabled even with no stored path, because the default media root fills the box.
    EXPECT_TRUE(child<QPushButton>(&dialog, "OKButton")->isEnabled());
}

// STARTUP is stored counting from 1 while the list counts from 0: type 3 selects index 2, and type
// 0 selects -1, no entry. 7 and x are not usable and give index 0. ADVANCED and directshow each
// select index 1, so case does not matter, while Fancy and an empty SYNCTYPE fall back to 0. An
// absent or corrupt file gives the same values as an empty SETTINGS element.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFillTest,
    ::testing::Values(
        FillCase{"Stored", R"(<SETTINGS><LOCAL><MEDIAPATH>/srv/m</MEDIAPATH><PRESENTER>Ann</PRESENTER>
            <STARTUP type="3"/><CAPTUREOPTIONS>ADVANCED</CAPTUREOPTIONS><SYNCTYPE>directshow</SYNCTYPE>
            </LOCAL></SETTINGS>)",
                 "/srv/m", "Ann", 2, 1, 1},
        FillCase{"Absent", "<SETTINGS/>", nullptr, nullptr, 0, 0, 0},
        FillCase{"StartupZero", R"(<SETTINGS><LOCAL><STARTUP type="0"/></LOCAL></SETTINGS>)",
                 nullptr, nullptr, -1, 0, 0},
        FillCase{"StartupOutOfRange", R"(<SETTINGS><LOCAL><STARTUP type="7"/></LOCAL></SETTINGS>)",
                 nullptr, nullptr, 0, 0, 0},
        FillCase{"StartupNotNumber", R"(<SETTINGS><LOCAL><STARTUP type="x"/></LOCAL></SETTINGS>)",
                 nullptr, nullptr, 0, 0, 0},
        FillCase{"NoMatch", R"(<SETTINGS><LOCAL><CAPTUREOPTIONS>Fancy</CAPTUREOPTIONS>
            <SYNCTYPE/></LOCAL></SETTINGS>)",
                 nullptr, nullptr, 0, 0, 0},
        FillCase{"NoFile", nullptr, nullptr, nullptr, 0, 0, 0},
        FillCase{"Corrupt", "<SETTINGS><LOCAL>", nullptr, nullptr, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A media folder in a home folder is shown whole, not only its end.
TEST_F(SettingsDialogTest, TheMediaPathShowsATypicalFolderWhole)
{
    Settings dialog;
    dialog.Init(nullptr, false);
    auto* field = child<QLineEdit>(&dialog, "mediaPath");
    for (const QString& folder : {QStringLiteral("/home/presenter/.local/share/orbette/media"),
             QStringLiteral("/home/Alexandra Lindqvist/Videos/Presentations")}) {
        SCOPED_TRACE(folder.toStdString());
        field->setText(folder);
        dialog.show();
        // The layout settles only once the show events are handled; before that the field's width
        // would mean nothing.
        QCoreApplication::processEvents();
        // The text and the field's own margins (frame and text margins, a few pixels each side).
        EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(folder) + 12);
        // Hidden again so that the next folder is measured after a showing of its own.
        dialog.hide();
    }
}

// ---- OK, Cancel, close box -------------------------------------------------

TEST_F(SettingsDialogTest, OkWritesTheLocalSettingsAndKeepsTheRest)
{
    // Mixes values the dialog edits with HELP and HALVORA, which it has no reason to touch and
    // must carry over. The show attribute is the exception: it has to be gone after OK.
    write("orbette.xml", R"(<SETTINGS show="true"><LOCAL><STARTUP type="3"/>
        <CAPTUREOPTIONS>ADVANCED</CAPTUREOPTIONS><HELP>https://x/</HELP></LOCAL>
        <HALVORA><ACCOUNT key="k"/></HALVORA></SETTINGS>)");
    Settings dialog;
    dialog.Init(nullptr, false);
    child<QLineEdit>(&dialog, "mediaPath")->setText("/data/media");
    child<QLineEdit>(&dialog, "presenterName")->setText("Bo & <Co>");
    child<QComboBox>(&dialog, "syncMethodCombo")->setCurrentIndex(1);
    child<QPushButton>(&dialog, "OKButton")->click();

    // DialogResult is the dialog's own code, 1 for OK and 2 for Cancel, kept beside Qt's result().
    EXPECT_EQ(dialog.DialogResult, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    pugi::xml_document doc;
    EXPECT_FALSE(node(doc, "/SETTINGS").attribute("show"));
    EXPECT_STREQ(node(doc, "/SETTINGS/LOCAL/MEDIAPATH").text().get(), "/data/media");
    // pugixml turns entities back into characters on loading, so getting the same text back shows
    // that & and < were escaped in the file.
    EXPECT_STREQ(node(doc, "/SETTINGS/LOCAL/PRESENTER").text().get(), "Bo & <Co>");
    // Not edited, so it makes the round trip: type 3 becomes index 2 and is written as 3 again.
    EXPECT_STREQ(node(doc, "/SETTINGS/LOCAL/STARTUP").attribute("type").value(), "3");
    // The file held ADVANCED; reading ignores case, but writing uses one fixed spelling.
    EXPECT_STREQ(node(doc, "/SETTINGS/LOCAL/CAPTUREOPTIONS").text().get(), "Advanced");
    EXPECT_STREQ(node(doc, "/SETTINGS/LOCAL/SYNCTYPE").text().get(), "DirectShow");
    EXPECT_STREQ(node(doc, "/SETTINGS/LOCAL/HELP").text().get(), "https://x/");
    EXPECT_TRUE(node(doc, "/SETTINGS/HALVORA/ACCOUNT[@key='k']"));
    EXPECT_TRUE(prompter->prompts.isEmpty());
}

TEST_F(SettingsDialogTest, OkWithoutAFileCreatesOneWithTipsOn)
{
    Settings dialog;
    dialog.Init(nullptr, false);
    child<QLineEdit>(&dialog, "presenterName")->setText("A&B");
    // With no entry selected, index -1 is written as type 0, the reverse of how type 0 is read.
    child<QComboBox>(&dialog, "startupCombo")->setCurrentIndex(-1);
    child<QPushButton>(&dialog, "OKButton")->click();

    ASSERT_EQ(dialog.DialogResult, 1);
    pugi::xml_document doc;
    pugi::xml_node local = node(doc, "/SETTINGS/LOCAL");
    QStringList order;
    for (pugi::xml_node n : local.children())
        order << QString::fromUtf8(n.name());
    // The order of the new elements is checked as well as their presence. TIPS is among them
    // although this test sets no control for it.
    EXPECT_EQ(order, QStringList({"MEDIAPATH", "TIPS", "PRESENTER", "STARTUP", "CAPTUREOPTIONS",
                                  "SYNCTYPE"}));
    EXPECT_EQ(QString::fromUtf8(local.child("MEDIAPATH").text().get()), defaultMediaRoot());
    EXPECT_STREQ(local.child("TIPS").text().get(), "1");
    EXPECT_STREQ(local.child("PRESENTER").text().get(), "A&B");
    EXPECT_STREQ(local.child("STARTUP").attribute("type").value(), "0");
}

TEST_F(SettingsDialogTest, CancelAndCloseBoxWriteNothing)
{
    // The show attribute, which OK drops, would reveal a save even if the presenter had stayed the
    // same.
    const QByteArray original = R"(<SETTINGS show="true"><LOCAL><PRESENTER>Ann</PRESENTER></LOCAL></SETTINGS>)";
    const std::vector<std::pair<const char*, std::function<void(Settings&)>>> ways = {
        {"Cancel", [](Settings& d) { d.findChild<QPushButton*>("CancelButton")->click(); }},
        {"CloseBox", [](Settings& d) { d.close(); }},
    };
    for (const auto& [name, closeDialog] : ways) {
        SCOPED_TRACE(name);
        // Written again for each way of closing, so the second pass does not depend on what the
        // first one left.
        write("orbette.xml", original);
        FakeHost host({{"Account", 1}});
        Settings dialog;
        dialog.Init(&host, false);
        dialog.show();
        child<QLineEdit>(&dialog, "presenterName")->setText("Changed");
        closeDialog(dialog);

        EXPECT_FALSE(dialog.isVisible());
        // The close box reports the same code as Cancel.
        EXPECT_EQ(dialog.DialogResult, 2);
        EXPECT_FALSE(dialog.Restart);
        EXPECT_EQ(read("orbette.xml"), original);
        // Unload without Save: the plug-ins release their pages but are not asked to store them.
        EXPECT_EQ(host.calls, QStringList({"Load", "Unload"}));
        EXPECT_EQ(host.page(0)->parentWidget(), host.owner(0));
    }
}

TEST_F(SettingsDialogTest, OkNeedsAMediaPath)
{
    Settings dialog;
    dialog.Init(nullptr, false);
    auto* ok = child<QPushButton>(&dialog, "OKButton");
    auto* mediaPath = child<QLineEdit>(&dialog, "mediaPath");
    auto* browse = child<QPushButton>(&dialog, "mediaPathBrowse");

    // Emptying the box disables OK at once, without leaving the field.
    mediaPath->clear();
    EXPECT_FALSE(ok->isEnabled());
    browse->click();  // cancelled: the box stays empty
    EXPECT_FALSE(ok->isEnabled());
    // Queues the folder that the next browse returns.
    prompter->files.push_back("/picked/media");
    browse->click();
    EXPECT_EQ(mediaPath->text(), "/picked/media");
    EXPECT_TRUE(ok->isEnabled());
    // The cancelled browse was recorded too, so the successful one is prompt 1.
    ASSERT_EQ(prompter->prompts.size(), 2);
    EXPECT_EQ(prompter->prompts[1].text, "Select a Media Folder");
    EXPECT_EQ(prompter->prompts[1].title, "");  // started at the (empty) current text
}

// ---- Plug-in pages ---------------------------------------------------------

struct PageCase {
    const char* name;
    std::vector<FakeHost::Page> pages;
    // A tab index with General at 0, so page i of the case is tab i + 1.
    int selectedTab;
};

void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsPagesTest : public SettingsDialogTest, public ::testing::WithParamInterface<PageCase> {};

// The page with the highest priority above zero opens first, and the earlier one wins a tie.
// General stays open when no page is above zero.
TEST_P(SettingsPagesTest, OpensOnTheFirstPageOfHighestPriority)
{
    const PageCase& c = GetParam();
    FakeHost host(c.pages);
    Settings dialog;
    dialog.Init(&host, false);

    auto* tabs = child<QTabBar>(&dialog, "settingsTabStrip");
    ASSERT_EQ(tabs->count(), int(c.pages.size()) + 1);
    EXPECT_EQ(tabs->tabText(0), "General");
    for (size_t i = 0; i < c.pages.size(); ++i)
        EXPECT_EQ(tabs->tabText(int(i) + 1), c.pages[i].label);
    EXPECT_EQ(tabs->currentIndex(), c.selectedTab);
    QFrame* shown = visibleFrame(&dialog);
    ASSERT_NE(shown, nullptr);
    // The frame's index property ties it to its tab.
    EXPECT_EQ(shown->property("index").toInt(), c.selectedTab);
    // General is not a host page, so there is no parent to compare for tab 0.
    if (c.selectedTab > 0) {
        EXPECT_EQ(host.page(c.selectedTab - 1)->parentWidget(), shown);
    }

    // Clicking another tab shows its page only.
    tabs->setCurrentIndex(0);
    EXPECT_EQ(visibleFrame(&dialog)->property("index").toInt(), 0);
}

// With priorities 1 and 3 the second page wins, giving tab 2; with 5 and 5 the first keeps its
// place, giving tab 1; with 0 and 0 neither counts, giving tab 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsPagesTest,
    ::testing::Values(PageCase{"NoPages", {}, 0},
                      PageCase{"ZeroPriorities", {{"A", 0}, {"B", 0}}, 0},
                      PageCase{"EqualPriorities", {{"A", 5}, {"B", 5}}, 1},
                      PageCase{"Higher", {{"A", 1}, {"B", 3}}, 2},
                      PageCase{"OneAboveZero", {{"A", 0}, {"B", 2}}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsDialogTest, OkSavesPagesThenReturnsThemBeforeUnloading)
{
    FakeHost host({{"Account", 0}, {"Encoder", 2}});
    // Declared before the dialog so that it is still alive when the page is handed to it.
    QWidget earlierOwner;
    // Set before Init, because loading copies the offered records.
    host.offered[1].originalOwner = &earlierOwner;  // taken by an earlier opening
    Settings dialog;
    dialog.Init(&host, false);
    // The page now sits in the dialog's widget tree, so its window is no longer its old owner.
    EXPECT_NE(host.page(0)->window(), host.owner(0));
    // An empty originalOwner is filled with the parent found at loading, while one already set is
    // kept. The second page therefore returns to earlierOwner and not to the owner it was taken
    // from this time.
    EXPECT_EQ(host.collection[0].originalOwner, host.owner(0));
    EXPECT_EQ(host.collection[1].originalOwner, &earlierOwner);

    child<QPushButton>(&dialog, "OKButton")->click();

    EXPECT_EQ(host.calls, QStringList({"Load", "Save", "Unload"}));
    // Back with their owners by the time the plug-ins are told to release them.
    EXPECT_EQ(host.parentsAtUnload, QList<QWidget*>({host.owner(0), &earlierOwner}));
}

TEST_F(SettingsDialogTest, DestroyingAnOpenDialogHandsThePagesBack)
{
    FakeHost host({{"Account", 1}});
    // A QPointer becomes null when its widget is deleted, so it can show whether the page outlived
    // the dialog.
    QPointer<QWidget> page = host.page(0);
    {
        // The dialog leaves this scope without OK or Cancel. Its destructor must move the page out
        // first, or Qt would delete the page along with its new parent.
        Settings dialog;
        dialog.Init(&host, false);
        ASSERT_NE(page->parentWidget(), host.owner(0));
    }
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page->parentWidget(), host.owner(0));
    EXPECT_EQ(host.calls, QStringList({"Load", "Unload"}));
}

TEST_F(SettingsDialogTest, AFailingPluginIsReportedAndStillUnloaded)
{
    FakeHost host({{"Account", 1}});
    host.failLoad = true;
    Settings dialog;
    dialog.Init(&host, false);
    // Only the General tab remains, and the dialog stays usable.
    EXPECT_EQ(child<QTabBar>(&dialog, "settingsTabStrip")->count(), 1);
    ASSERT_EQ(prompter->messages().size(), 1);
    EXPECT_TRUE(prompter->messages()[0].contains("page broken"));
    child<QPushButton>(&dialog, "CancelButton")->click();
    // Unload still follows a Load that threw, and it is called once.
    EXPECT_EQ(host.calls, QStringList({"Load", "Unload"}));
}

// ---- Reset to the installation defaults ------------------------------------

struct ResetCase {
    const char* name;
    // Passed to Init as its second argument; true means the current project has unsaved changes.
    bool dirty;
    // The scripted reply to the confirmation question; it goes unused when dirty stops the reset
    // earlier.
    QMessageBox::StandardButton answer;
    // Whether orbette.bak, the source of the default settings, exists.
    bool withDefaults;
    bool reset;  // expect the reset to have happened
};

void PrintTo(const ResetCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsResetTest : public SettingsDialogTest, public ::testing::WithParamInterface<ResetCase> {};

// A reset copies the content of orbette.bak to orbette.xml, removes CaptureSettings.xml, sets
// Restart and closes the dialog. In the other cases the files and the open dialog must stay as
// they were.
TEST_P(SettingsResetTest, ReplacesTheSettingsAndAsksForAShutDown)
{
    const ResetCase& c = GetParam();
    const QByteArray current = "<SETTINGS><LOCAL><PRESENTER>Mine</PRESENTER></LOCAL></SETTINGS>";
    const QByteArray defaults = "<SETTINGS><LOCAL><TIPS>1</TIPS></LOCAL></SETTINGS>";
    write("orbette.xml", current);
    write("CaptureSettings.xml", "<capture/>");
    if (c.withDefaults)
        write("orbette.bak", defaults);
    prompter->answers.push_back(c.answer);

    Settings dialog;
    dialog.Init(nullptr, c.dirty);
    dialog.show();
    child<QPushButton>(&dialog, "resetDefaults")->click();

    const QStringList messages = prompter->messages();
    if (c.dirty) {
        EXPECT_EQ(messages, QStringList(
            "Restoring factory defaults requires that you first save your current project"));
    } else {
        // Stops here if there is no message, since the next checks index the first one.
        ASSERT_GE(messages.size(), 1);
        EXPECT_EQ(messages[0].split('\n').size(), 3);
        EXPECT_TRUE(messages[0].endsWith(
            "Are you sure you want to reset all settings to their installation defaults?"));
        EXPECT_EQ(prompter->prompts[0].buttons, QMessageBox::Yes | QMessageBox::No);
    }
    EXPECT_EQ(dialog.Restart, c.reset);
    EXPECT_EQ(dialog.isVisible(), !c.reset);
    // A reset is neither OK nor Cancel, so DialogResult stays 0 and Restart alone carries the
    // outcome.
    EXPECT_EQ(dialog.DialogResult, 0);
    // Also covers Yes without orbette.bak: the capture settings must survive a reset that cannot
    // be completed.
    EXPECT_EQ(QFile::exists(dir.filePath("CaptureSettings.xml")), !c.reset);
    EXPECT_EQ(read("orbette.xml"), c.reset && c.withDefaults ? defaults : current);
    if (c.reset) {
        // The first message was the question, the second announces the result.
        ASSERT_EQ(messages.size(), 2);
        EXPECT_TRUE(messages[1].startsWith("Orbette settings have been reset"));
    } else if (!c.dirty && c.answer == QMessageBox::Yes) {
        ASSERT_EQ(messages.size(), 2);
        EXPECT_TRUE(messages[1].startsWith("Orbette settings reset failed."));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsResetTest,
    ::testing::Values(ResetCase{"UnsavedProject", true, QMessageBox::Yes, true, false},
                      ResetCase{"AnsweredNo", false, QMessageBox::No, true, false},
                      ResetCase{"WithDefaults", false, QMessageBox::Yes, true, true},
                      // A missing orbette.bak is a failure, never announced as a reset.
                      ResetCase{"WithoutDefaults", false, QMessageBox::Yes, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsDialogTest, AFailedResetKeepsTheDialogOpen)
{
    write("orbette.xml", "<SETTINGS/>");
    ASSERT_TRUE(QDir(dir.path()).mkpath("CaptureSettings.xml/busy"));  // cannot be removed as a file
    Settings dialog;
    dialog.Init(nullptr, false);
    dialog.show();
    child<QPushButton>(&dialog, "resetDefaults")->click();

    // The question comes first and the failure second; the count is asserted because the next line
    // reads index 1.
    ASSERT_EQ(prompter->messages().size(), 2);
    EXPECT_TRUE(prompter->messages()[1].startsWith("Orbette settings reset failed."));
    EXPECT_FALSE(dialog.Restart);
    EXPECT_TRUE(dialog.isVisible());
}

}  // namespace

/*
 * Drives the project dialog without a main window or real file dialogs and checks what it offers,
 * when OK is enabled and what it reports on closing. A fake host supplies the devices and queued
 * file names; the rig joins it to a dialog and finds controls by object name. Host settings have
 * to be made before load(), which hands them to the dialog through Init. The table-driven tests
 * cover the state after loading and the results of OK, and the others cover the rules for OK,
 * refused import files and cancelling. Results are read from the dialog's public fields, where
 * DialogResult is 1 after OK and 2 otherwise.
 */
#include "ProjectDlg.h"
#include "ProjectDlgHost.h"

#include "ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <deque>

namespace {

// Stands in for the main window. Tests set the device flags before load() and queue file names
// before the click that asks for one; the three kinds of file dialog share one queue, so the
// answers have to be in the order of the clicks.
class FakeHost : public ProjectDlgHost {
public:
    bool audio = true;
    bool screen = true;
    std::deque<QString> answers;  // each file dialog takes the next; "" when none is left
    QStringList asked;

    bool HasAudioDevice() override { return audio; }
    bool HasScreenDevice() override { return screen; }
    QString GetVideoFilename() override { return next("video"); }
    QString GetPowerpointFileName() override { return next("deck"); }
    QString GetOpenProjectFileName() override { return next("project"); }

private:
    QString next(const char* kind)
    {
        asked << kind;
        // An exhausted queue acts like a file dialog the user cancelled, so a test gets a cancel
        // simply by queueing nothing.
        if (answers.empty())
            return {};
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// The dialog with a fake main window, and ways to reach its controls.
struct Rig {
    void load(bool powerPoint = true)
    {
        // The flag is captured by value, so the callback stays valid after load() has returned.
        dialog.Init(host, [powerPoint] { return powerPoint; });
    }
    // The default type is enough where a test asks only for a general property, such as whether a
    // notice is hidden; clicking or reading text needs the real type.
    template <typename T = QWidget>
    T* control(const char* name)
    {
        T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QRadioButton* option(const char* name) { return control<QRadioButton>(name); }
    QLineEdit* box(const char* name) { return control<QLineEdit>(name); }
    bool okEnabled() { return control<QPushButton>("OKButton")->isEnabled(); }
    void clickLabel(const char* name)
    {
        // A QLabel has no click(), so a press and a release are sent to it directly. sendEvent
        // delivers at once, and the outcome can be checked without running the event loop.
        QLabel* label = control<QLabel>(name);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), label->mapToGlobal(QPointF(2, 2)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // The button that changed is the left one, but the set of buttons still down is empty, as
        // in a real release.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2),
                            label->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(label, &press);
        QCoreApplication::sendEvent(label, &release);
    }

    // Declared before the dialog and therefore destroyed after it, so the host the dialog was
    // given stays alive as long as the dialog does.
    FakeHost host;
    ProjectDlg dialog;
    ScopedScriptedPrompter prompter;
};

// Inheriting the rig lets test bodies use load(), option() and the rest unqualified, and each test
// gets a new dialog and host.
class ProjectDlgTest : public ::testing::Test, public Rig {};

// ---- Loading ---------------------------------------------------------------

struct LoadCase {
    // Also becomes the test's name suffix, so it has to be unique in the table and made of letters
    // and digits.
    const char* name;
    bool audio, screen, powerPoint;
    // Object name of the radio button for the kind of recording that Init should check.
    const char* preselected;
    bool noAudioShown, noScreenShown, noPptShown;
    bool audioEnabled, importBoxEnabled, pptEnabled;
};

// GoogleTest finds this by argument type, so it has to stay in the struct's namespace; without it
// a failure would show the struct as raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProjectDlgLoadTest : public ProjectDlgTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ProjectDlgLoadTest, PreselectsWhatTheComputerCanDo)
{
    const LoadCase& c = GetParam();
    host.audio = c.audio;
    host.screen = c.screen;
    load(c.powerPoint);

    // Cancel is the result from the start, so a dialog closed in some other way than OK needs no
    // further step to report it.
    EXPECT_EQ(dialog.DialogResult, 2);
    EXPECT_TRUE(option("NewProject")->isChecked());
    EXPECT_TRUE(option(c.preselected)->isChecked());
    EXPECT_TRUE(option("SyncNone")->isChecked());
    // The dialog is never shown here, and widgets in an unshown window do not count as visible.
    // isHidden() tells whether the notice itself was hidden.
    EXPECT_EQ(!control("NoAudio")->isHidden(), c.noAudioShown);
    EXPECT_EQ(!control("NoScreen")->isHidden(), c.noScreenShown);
    EXPECT_EQ(!control("NoPPT")->isHidden(), c.noPptShown);
    EXPECT_EQ(option("Audio")->isEnabled(), c.audioEnabled);
    EXPECT_TRUE(option("AudioVideo")->isEnabled());
    // These two stay disabled in every row, even where they are preselected: with no audio device
    // Screen is checked, yet it cannot be clicked.
    EXPECT_FALSE(option("Screen")->isEnabled());
    EXPECT_FALSE(option("FileImport")->isEnabled());
    EXPECT_EQ(box("FileImportName")->isEnabled(), c.importBoxEnabled);
    EXPECT_EQ(option("SyncPPT")->isEnabled(), c.pptEnabled);
    EXPECT_FALSE(box("PowerPointName")->isEnabled());
    EXPECT_TRUE(box("newProjectName")->isEnabled());
    EXPECT_FALSE(box("existingProjectName")->isEnabled());
    EXPECT_FALSE(okEnabled());  // no name yet
}

// The preselection falls back in steps: with audio it is AudioVideo, without audio but with a
// screen device it is Screen, and with neither it is FileImport, the one row where the import box
// is enabled. PowerPoint affects only its own notice and option.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProjectDlgLoadTest,
    ::testing::Values(
        LoadCase{"AllDevices", true, true, true, "AudioVideo", false, false, false, true, false, true},
        LoadCase{"NoAudio", false, true, true, "Screen", true, false, false, false, false, true},
        LoadCase{"NoScreen", true, false, true, "AudioVideo", false, true, false, true, false, true},
        LoadCase{"NoDevices", false, false, true, "FileImport", true, true, false, false, true, true},
        LoadCase{"NoPowerPoint", true, true, false, "AudioVideo", false, false, true, true, false,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProjectDlgPowerPoint, NeedsAnOfficeSuiteAndPdftoppmOnThePath)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QByteArray savedPath = qgetenv("PATH");
    // Makes an empty shell script with the execute permission, enough to be found as a program on
    // the PATH.
    auto tool = [&](const char* name) {
        QFile file(bin.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    // From here the PATH is just the temporary folder, so programs installed on the machine cannot
    // influence the answers.
    qputenv("PATH", bin.path().toUtf8());
    EXPECT_FALSE(ProjectDlg::IsPowerPointInstalled());
    tool("pdftoppm");
    EXPECT_FALSE(ProjectDlg::IsPowerPointInstalled());
    tool("libreoffice");
    EXPECT_TRUE(ProjectDlg::IsPowerPointInstalled());
    // Removing libreoffice first shows that soffice counts by itself as the office suite.
    QFile::remove(bin.filePath("libreoffice"));
    tool("soffice");
    EXPECT_TRUE(ProjectDlg::IsPowerPointInstalled());
    // The environment belongs to the whole process, so later tests would otherwise search a
    // deleted folder.
    qputenv("PATH", savedPath);
}

// ---- When OK may be pressed ------------------------------------------------

TEST_F(ProjectDlgTest, OkFollowsTheNewProjectRules)
{
    load();
    box("newProjectName")->setText("x");
    EXPECT_TRUE(okEnabled());

    // Choosing the deck adds a second condition: the project name "x" no longer suffices until a
    // deck is named too.
    option("SyncPPT")->click();
    EXPECT_FALSE(okEnabled());
    EXPECT_TRUE(box("PowerPointName")->isEnabled());
    box("PowerPointName")->setText("/decks/a.pptx");
    EXPECT_TRUE(okEnabled());

    // Emptied first, so that OK can only come back through the file name the browse returns.
    box("PowerPointName")->clear();
    host.answers.push_back("/decks/b.pptx");
    control<QPushButton>("pptBrowse")->click();
    EXPECT_EQ(box("PowerPointName")->text(), "/decks/b.pptx");
    EXPECT_TRUE(okEnabled());

    // Without the deck its name is no longer asked for, so the missing project name alone accounts
    // for the disabled OK.
    option("SyncNone")->click();
    box("newProjectName")->clear();
    EXPECT_FALSE(okEnabled());
}

TEST_F(ProjectDlgTest, OkFollowsTheExistingProjectRules)
{
    load();
    // With a new project's name in place, the disabled OK after the switch shows that this name
    // does not count for an existing project.
    box("newProjectName")->setText("x");
    clickLabel("ExistingProjectClick");
    EXPECT_TRUE(option("ExistingProject")->isChecked());
    EXPECT_FALSE(okEnabled());
    EXPECT_TRUE(box("existingProjectName")->isEnabled());
    EXPECT_FALSE(box("newProjectName")->isEnabled());
    EXPECT_FALSE(option("AudioVideo")->isEnabled());

    // Typing alone does not update OK; a browse does, and a cancelled browse empties the box.
    box("existingProjectName")->setText("/p/typed.hvo");
    EXPECT_FALSE(okEnabled());
    host.answers.push_back("/p/picked.hvo");
    control<QPushButton>("btnBrowse")->click();
    EXPECT_TRUE(okEnabled());
    // The queue is empty by now, so this second browse is the cancelled one.
    control<QPushButton>("btnBrowse")->click();
    EXPECT_EQ(box("existingProjectName")->text(), "");
    EXPECT_FALSE(okEnabled());

    clickLabel("NewProjectClick");
    EXPECT_TRUE(option("NewProject")->isChecked());
    // The name typed at the start survived the switch there and back, so OK is enabled without
    // typing again.
    EXPECT_TRUE(okEnabled());
    EXPECT_FALSE(box("existingProjectName")->isEnabled());
}

// ---- Results ---------------------------------------------------------------

struct OkCase {
    const char* name;
    bool audio, screen;
    // Runs after load() and makes the user's choices; what it leaves alone keeps the preselection.
    std::function<void(Rig&)> fill;
    // The rows show the codes: project type 1 is new and 2 existing; media type 1 is audio, 2
    // audio with video, 3 screen, 4 import, and 0 for an existing project; sync type 1 is a deck
    // and 0 none.
    short projectType;
    const char* projectName;
    short mediaType, syncType;
    const char* syncFile;
    const char* importFile;
};

void PrintTo(const OkCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProjectDlgResultTest : public ProjectDlgTest, public ::testing::WithParamInterface<OkCase> {};

TEST_P(ProjectDlgResultTest, OkReportsTheChoices)
{
    const OkCase& c = GetParam();
    Rig& t = *this;
    t.host.audio = c.audio;
    t.host.screen = c.screen;
    t.load();
    c.fill(t);
    t.control<QPushButton>("OKButton")->click();

    EXPECT_EQ(t.dialog.DialogResult, 1);
    EXPECT_EQ(t.dialog.projectType, c.projectType);
    EXPECT_EQ(t.dialog.projectName, c.projectName);
    EXPECT_EQ(t.dialog.MediaType, c.mediaType);
    EXPECT_EQ(t.dialog.syncType, c.syncType);
    EXPECT_EQ(t.dialog.syncFile, c.syncFile);
    EXPECT_EQ(t.dialog.importFile, c.importFile);
    EXPECT_TRUE(t.prompter->prompts.isEmpty());

    // Given back after the program refused it, the choice stands as it was typed: OK
    // at once reports it again.
    ProjectDlg again;
    again.Init(t.host, [] { return true; });
    // Init comes first to set up the controls, then Restore puts the choice over its preselection.
    // The answers queued by the row are used up, so the file names can come only from the choice.
    again.Restore(t.dialog.choice());
    auto* ok = again.findChild<QPushButton*>("OKButton");
    ASSERT_TRUE(ok->isEnabled());
    ok->click();
    EXPECT_EQ(again.DialogResult, 1);
    EXPECT_EQ(again.projectType, c.projectType);
    EXPECT_EQ(again.projectName, c.projectName);
    EXPECT_EQ(again.MediaType, c.mediaType);
    EXPECT_EQ(again.syncType, c.syncType);
    EXPECT_EQ(again.syncFile, c.syncFile);
    EXPECT_EQ(again.importFile, c.importFile);
}

// The rows also fix some less obvious rules: blanks around a name are kept, an import may be left
// without a file, and a new project's name typed before switching to an existing one is not
// reported. The import row names a file from the source tree because OK accepts only one that
// exists.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProjectDlgResultTest,
    ::testing::Values(
        OkCase{"AudioVideoUntrimmedName", true, true,
               [](Rig& t) { t.box("newProjectName")->setText(" Talk 1 "); }, 1,
               " Talk 1 ", 2, 0, "", ""},
        OkCase{"AudioOnlyWithDeck", true, true,
               [](Rig& t) {
                   t.box("newProjectName")->setText("T");
                   t.option("Audio")->click();
                   t.option("SyncPPT")->click();
                   t.box("PowerPointName")->setText("/d/deck.pptx");
               },
               1, "T", 1, 1, "/d/deck.pptx", ""},
        OkCase{"ScreenCapture", false, true,
               [](Rig& t) { t.box("newProjectName")->setText("S"); }, 1, "S", 3, 0, "",
               ""},
        OkCase{"ImportWithoutFile", false, false,
               [](Rig& t) { t.box("newProjectName")->setText("I"); }, 1, "I", 4, 0, "",
               ""},
        OkCase{"ImportExistingFile", false, false,
               [](Rig& t) {
                   t.box("newProjectName")->setText("I");
                   t.host.answers.push_back(QString::fromUtf8(ORBETTE_SOURCE_DIR "/CMakeLists.txt"));
                   t.control<QPushButton>("fileImportBrowse")->click();
               },
               1, "I", 4, 0, "", ORBETTE_SOURCE_DIR "/CMakeLists.txt"},
        OkCase{"Existing", true, true,
               [](Rig& t) {
                   t.box("newProjectName")->setText("ignored");
                   t.option("ExistingProject")->click();
                   t.host.answers.push_back("/p/a.hvo");
                   t.control<QPushButton>("btnBrowse")->click();
               },
               2, "/p/a.hvo", 0, 0, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProjectDlgTest, RefusesAnImportFileThatCannotBeReadAndSaysWhy)
{
    // With no devices FileImport is preselected and its name box enabled, so no further choice is
    // needed to reach the check on the file.
    host.audio = host.screen = false;
    load();
    // The dialog has to be on show, or the check that it stays open after a refusal could not
    // pass.
    dialog.show();
    box("newProjectName")->setText("I");
    // One path that does not exist, one device and one folder: the last two exist but are not
    // regular files, so mere existence must not be enough.
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"/no/such/clip.avi", "The file to import cannot be used: /no/such/clip.avi does not exist."},
        {"/dev/zero", "The file to import cannot be used: /dev/zero is not a regular file."},
        {"/", "The file to import cannot be used: / is not a regular file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        prompter->prompts.clear();
        box("FileImportName")->setText(c.file);
        control<QPushButton>("OKButton")->click();

        EXPECT_EQ(prompter->messages(), QStringList {c.message});
        EXPECT_TRUE(dialog.isVisible());
        // A refused OK leaves the results as they were after loading, so the caller cannot take
        // the attempt for an accepted choice.
        EXPECT_EQ(dialog.DialogResult, 2);
        EXPECT_EQ(dialog.projectType, 0);
    }
}

TEST_F(ProjectDlgTest, CancelAndCloseBoxReportCancel)
{
    // Both ways have to end alike, so each gets a new dialog with a valid name typed in. That name
    // would allow OK, yet projectType has to stay 0.
    const std::vector<std::pair<const char*, std::function<void(ProjectDlg&)>>> ways = {
        {"Cancel", [](ProjectDlg& d) { d.findChild<QPushButton*>("CancelButton")->click(); }},
        {"CloseBox", [](ProjectDlg& d) { d.close(); }},
    };
    for (const auto& [name, closeDialog] : ways) {
        SCOPED_TRACE(name);
        ProjectDlg fresh;
        fresh.Init(host, [] { return true; });
        fresh.findChild<QLineEdit*>("newProjectName")->setText("x");
        fresh.show();
        closeDialog(fresh);
        EXPECT_FALSE(fresh.isVisible());
        EXPECT_EQ(fresh.DialogResult, 2);
        EXPECT_EQ(fresh.projectType, 0);
    }
}

}  // namespace

#include "ShellTestSupport.h"

#include "AppPath.h"
#include "Automation.h"
#include "ClipBuilderObject.h"
#include "PluginInterface.h"
#include "Project.h"
#include "RecordingClaim.h"
#include "ScopedAppDir.h"
#include "SlideShow.h"
#include "SpecialFiles.h"
#include "TipDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace shelltest;

namespace {

// Adds two helpers to the shared fixture. The temporary folder, media root, prompter, dialogs,
// window pointer and unloaded flag used throughout come from the base class.
class MainFrmTest : public ShellTest {
protected:
    // A saved project file with its media folder, made by another window's
    // save, as a user would have left it.
    QString makeProjectFile(const QString& name, short mediaType = 2, const QString& fileName = {})
    {
        // The project is filled in and written directly, without a window, so no event or prompt
        // is logged on its account and no window is open when a test goes on to call start().
        Project project;
        project.projectName = name;
        project.title = name + " title";
        project.mediaType = mediaType;
        project.mediaPath = mediaRoot + "/" + name;
        EXPECT_TRUE(QDir().mkpath(project.mediaPath));
        project.slides = std::make_shared<SlideShow>();
        project.slides->SetMediaPath(project.mediaPath);
        project.slides->NewSlide(1, {}, false, "Clip 1", {}, {});
        // The file name can differ from the project name. With no file name given, "Good" is saved
        // as "Good.hvo".
        project.projectFilePath = dir.filePath(fileName.isEmpty() ? name + ".hvo" : fileName);
        // WriteProjectFile returns an error text, and an empty one means success. EXPECT is used
        // because the ASSERT macros contain a plain return and do not compile in a function that
        // returns a value.
        EXPECT_EQ(project.WriteProjectFile(), "");
        return project.projectFilePath;
    }

    // The message texts in the order they were shown. Tests compare the whole list where an extra
    // prompt would be a failure too.
    QStringList prompts() const { return prompter->messages(); }
};

// ---- Start-up ----------------------------------------------------------------

TEST_F(MainFrmTest, ScreenGateRefusesSmallScreensBeforeAnyPluginLoads)
{
    // The plug-in logs "Initialize" when it is loaded, so the absence of that entry shows that a
    // refused start stopped before the plug-ins.
    installPlugin(SHELL_TEST_PLUGIN_FILE, "ShellTestPlugin");
    writeSettings();
    // Both limits are inclusive: 1024x768 starts, and one pixel less in either direction alone is
    // enough to refuse.
    struct Case {
        QSize screen;
        bool refused;
    } const cases[] = {
        { { 1024, 768 }, false },
        { { 1023, 768 }, true },
        { { 1024, 767 }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.width() << "x" << c.screen.height());
        // The event log and the prompts outlive a window, so they are emptied before the next
        // start. Otherwise the count of "Initialize" entries would include earlier rounds.
        clearEvents();
        prompter->prompts.clear();
        MainFrm& w = start(c.screen);
        EXPECT_EQ(w.startRefused(), c.refused);
        EXPECT_EQ(eventsStartingWith("Initialize").size(), c.refused ? 0 : 1);
        EXPECT_EQ(w.pluginHost() == nullptr, c.refused);
        if (c.refused) {
            EXPECT_EQ(prompts(),
                QStringList { "Orbette requires a screen resolution of at least 1024x768" });
            EXPECT_FALSE(w.startUpDone()); // nothing more happens
            EXPECT_FALSE(w.isVisible());
            w.close();
            // A normal close saves the capture settings and logs "capture:" entries. A refused
            // window has nothing to save, so closing it must leave none.
            EXPECT_TRUE(eventsStartingWith("capture:").isEmpty()); // an empty shut-down
        } else {
            EXPECT_TRUE(prompts().isEmpty()) << qPrintable(prompts().join("\n"));
        }
        // Destroys this round's window before the next one starts. The reference w dangles from
        // here on.
        window.reset();
    }
}

TEST_F(MainFrmTest, MissingSettingsShowTheSettingsDialogFirstAndCancelEndsTheProgram)
{
    // No settings file is written and no answer is queued for the settings dialog. The test relies
    // on the fake dialog reporting a cancel in that case.
    installPlugin(SHELL_TEST_PLUGIN_FILE, "ShellTestPlugin");
    MainFrm& w = start();

    EXPECT_LT(indexOfEvent("Initialize"), indexOfEvent("dialog:settings")); // plug-ins first
    EXPECT_TRUE(unloaded);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(eventsStartingWith("dialog:newproject").isEmpty());
    EXPECT_TRUE(prompts().isEmpty()) << qPrintable(prompts().join("\n")); // nothing to save
    // Even on this early way out the plug-in is released, and after everything else that is
    // logged.
    EXPECT_TRUE(events().last().startsWith("Release")) << qPrintable(events().join("\n"));
}

TEST_F(MainFrmTest, SettingsDialogOkWritesTheFileThatStartUpThenReads)
{
    // A settings file is present here, but its show attribute still brings up the dialog.
    writeFile("orbette.xml", "<SETTINGS show='true'/>");
    // The first value is the dialog's result, 1 for OK. The second tells whether the settings were
    // reset.
    dialogs->settingsAnswers.push_back({ 1, false });
    // The callback stands in for the dialog's own writing and replaces the file above with one for
    // mode 3. The media root and "Untitled-1" expected below can only come from this second file,
    // so they prove that start-up reads it after the dialog.
    dialogs->onSettingsOk = [this] { writeSettings(3); };

    MainFrm& w = start();

    EXPECT_EQ(eventsStartingWith("dialog:settings").size(), 1);
    EXPECT_FALSE(unloaded);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.settings().mediaRoot, mediaRoot);
    EXPECT_EQ(w.GetProjectName(), "Untitled-1"); // start-up mode 3
    EXPECT_EQ(w.GetPresenter(), "Pat");
}

TEST_F(MainFrmTest, StartUpModesAndTheCommandLine)
{
    // Made before any window starts, so that both the last-project case and the command-line case
    // have a real file to open.
    const QString saved = makeProjectFile("Saved Talk");
    const QString pipe = dir.filePath("pipe.hvo");
    ASSERT_TRUE(testsupport::makePipe(pipe));
    const QString refusedPipe = "The project cannot be opened: " + pipe + " is not a regular file.";
    // Each row is one start. Mode 7 opens no project by itself, so whatever project appears in
    // such a row came from the command line. The quoted row shows that quotes and a trailing blank
    // are stripped; in the one-character row, what remains of the argument is just "x", which is
    // ignored, and mode 3 makes its default project. A last project that is missing or refused
    // falls back to "Untitled-1".
    struct Case {
        const char* name;
        int mode;
        QString lastProject;
        QString commandLine;
        bool answerNewProject;
        QString expectedProject; // empty: no project
        bool expectUnloaded;
        QString told = {}; // set: what the window says
    } const cases[] = {
        { "dialog", 1, {}, {}, true, "Fresh", false },
        { "dialog cancelled", 1, {}, {}, false, {}, true },
        { "last project", 2, saved, {}, false, "Saved Talk", false },
        { "no last project", 2, {}, {}, false, "Untitled-1", false },
        { "last project gone", 2, dir.filePath("gone.hvo"), {}, false, "Untitled-1", false },
        { "default project", 3, {}, {}, false, "Untitled-1", false },
        { "other mode", 7, {}, {}, false, {}, false },
        { "quoted command line", 7, {}, "\"" + saved + "\" ", false, "Saved Talk", false },
        { "one character", 3, {}, "\" x \"", false, "Untitled-1", false },
        // A pipe is refused with the reason at once, never waited on.
        { "a pipe on the command line", 7, {}, pipe, false, {}, false, refusedPipe },
        { "a pipe as the last project", 2, pipe, {}, false, "Untitled-1", false, refusedPipe },
    };
    testsupport::PipeWatchdog watchdog(pipe, 5000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A default project takes the first free folder name. Without this removal the second case
        // to make one would get "Untitled-2" and fail on its name.
        QDir(mediaRoot + "/Untitled-1").removeRecursively();
        QDir(mediaRoot + "/Fresh").removeRecursively();
        // Mode 2 looks up the last project under MRU/PROJECT. For rows without one the element is
        // simply empty.
        writeSettings(c.mode, "<MRU><PROJECT>" + c.lastProject + "</PROJECT></MRU>");
        if (c.answerNewProject)
            dialogs->newProjectAnswers.push_back(FakeDialogs::newProject("Fresh"));
        unloaded = false;
        clearEvents();
        prompter->prompts.clear();

        MainFrm& w = start({ 1280, 1024 }, c.commandLine);

        EXPECT_EQ(unloaded, c.expectUnloaded);
        // A start that does not end the program must show the window, even when no project was
        // opened, as in mode 7.
        EXPECT_EQ(w.isVisible(), !c.expectUnloaded);
        EXPECT_EQ(w.GetProjectName(), c.expectedProject);
        if (!c.expectedProject.isEmpty()) {
            EXPECT_EQ(w.windowTitle(), w.settings().caption + " - " + c.expectedProject);
            EXPECT_TRUE(QFileInfo(w.GetMediaPath()).isDir());
        }
        // Fails if a queued answer was left over, which would mean that the new-project dialog
        // never asked, and would also feed the answer to a later case.
        EXPECT_TRUE(dialogs->newProjectAnswers.empty());
        if (!c.told.isEmpty()) {
            EXPECT_EQ(prompter->messages(), QStringList { c.told });
        }
        // The window has to go before the next round removes the project folders and rewrites the
        // settings file.
        window.reset();
    }
    EXPECT_FALSE(watchdog.fired()) << "the window waited in open() for a writer of the pipe";
}

// A screen recording left by a run that was killed (its note in the user's data folder, its
// file under the hidden working name) is given its visible name and named to the presenter
// before the start-up asks anything, whatever is answered then, a Cancel that ends the
// program included.
TEST_F(MainFrmTest, ARecordingCutShortIsNamedBeforeTheStartUpAsksAnything)
{
    // The rows differ in what start-up asks first and in whether it goes on. The last row never
    // reaches a dialog because the screen is refused, yet the recording must still be reported.
    struct Case {
        const char* name;
        int mode; // 0: no settings file, so that the settings dialog asks first
        bool newProject; // the new-project dialog makes one
        const char* firstDialog; // "": none follows
        bool ends;
        QSize screen = {1280, 1024};
    } const cases[] = {
        {"new project cancelled", 1, false, "dialog:newproject", true},
        {"new project made", 1, true, "dialog:newproject", false},
        {"settings dialog cancelled", 0, false, "dialog:settings", true},
        {"a screen too small to start on", 1, false, "", false, {800, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh data folder for each case keeps the notes of one round from being found in the
        // next. The override has to be in place before GetRecordingClaimsPath() is called below,
        // so that the note is written where start-up will look.
        QTemporaryDir data;
        ASSERT_TRUE(data.isValid());
        const ScopedDataHome home(data.path());
        const QString talk = mediaRoot + "/Talk";
        // Starts from an empty media folder, so that the listing further down can demand exactly
        // one file.
        ASSERT_TRUE(QDir(talk).removeRecursively() && QDir().mkpath(talk));
        const QString working = RecordingClaim::workingName(talk + "/1.avi");
        {
            const RecordingClaim killed(GetRecordingClaimsPath(), working); // its writer is gone at the brace
            ASSERT_TRUE(killed.isValid()) << qPrintable(killed.errorString());
            // writeFile takes a path relative to the test folder, so the absolute working name is
            // converted first.
            writeFile(QDir(dir.path()).relativeFilePath(working), "pictures");
        }
        // The previous round may have left a settings file, and mode 0 depends on there being
        // none.
        QFile::remove(dir.filePath("orbette.xml"));
        if (c.mode != 0)
            writeSettings(c.mode);
        if (c.newProject)
            dialogs->newProjectAnswers.push_back(FakeDialogs::newProject("Fresh"));
        unloaded = false;
        clearEvents();
        prompter->prompts.clear();

        MainFrm& w = start(c.screen);

        EXPECT_EQ(unloaded, c.ends);
        const QString kept = talk + "/1 (recovered).avi";
        // Hidden files are listed as well, so a working file left beside the recovered one would
        // make this fail.
        EXPECT_EQ(QDir(talk).entryList(QDir::Files | QDir::Hidden), QStringList{"1 (recovered).avi"});
        // A refused start adds the message about the screen size as a second prompt; otherwise the
        // recording is the only thing reported. This is an ASSERT because the lines below index
        // into the list.
        ASSERT_EQ(prompts().size(), w.startRefused() ? 2 : 1) << qPrintable(prompts().join("\n"));
        EXPECT_TRUE(prompts()[0].startsWith("A recording cut short on ")) << qPrintable(prompts()[0]);
        EXPECT_TRUE(prompts()[0].endsWith(" was kept as \"" + kept + "\".")) << qPrintable(prompts()[0]);
        const int told = indexOfEvent("prompt:A recording cut short");
        // A missing entry must be caught here, since a negative index would pass the "less than"
        // comparison that follows.
        EXPECT_GE(told, 0);
        if (*c.firstDialog)
            EXPECT_LT(told, indexOfEvent(c.firstDialog)) << qPrintable(events().join("\n"));
        else
            EXPECT_TRUE(w.startRefused());
        // The note is used up once the recording has its visible name, so a later start does not
        // report it again.
        EXPECT_TRUE(QDir(GetRecordingClaimsPath()).isEmpty());
        window.reset();
    }
}

// ---- Project lifecycle ------------------------------------------------------

TEST_F(MainFrmTest, DefaultProjectTakesTheFirstFreeUntitledFolder)
{
    QDir().mkpath(mediaRoot + "/Untitled-1");
    QDir().mkpath(mediaRoot + "/Untitled-2");
    // The default settings open no project at start-up. If they did, that project would already
    // have taken "Untitled-3" and the one made below would be "Untitled-4".
    writeSettings();
    MainFrm& w = start();

    ASSERT_TRUE(w.NewDefaultProject());
    EXPECT_EQ(w.GetProjectName(), "Untitled-3");
    EXPECT_TRUE(QFileInfo(mediaRoot + "/Untitled-3").isDir());
    EXPECT_EQ(w.GetMediaType(), 2);
    EXPECT_EQ(w.GetSyncType(), 0);
    // A default project counts as modified from the start although it has no file yet, so leaving
    // it asks about saving. Tests that want no question clear the flag first.
    EXPECT_TRUE(w.project().modified);
    EXPECT_TRUE(w.project().projectFilePath.isEmpty());
    const auto* slides = static_cast<SlideShow*>(w.GetSlideShow());
    ASSERT_NE(slides, nullptr);
    EXPECT_EQ(slides->count(), 1);
    EXPECT_EQ(slides->GetLabel(1), "Clip 1");
    EXPECT_EQ(w.windowTitle(), w.settings().caption + " - Untitled-3");
}

TEST_F(MainFrmTest, NewProjectNamesThatCleanToNothingAreRefused)
{
    writeSettings();
    MainFrm& w = start();
    dialogs->newProjectAnswers.push_back(FakeDialogs::newProject("?*//"));
    dialogs->newProjectAnswers.push_back(FakeDialogs::newProject("  Sales: Q3  ", 1));

    ASSERT_TRUE(w.NewProject());
    ASSERT_EQ(prompts().size(), 1);
    EXPECT_TRUE(prompts().first().contains("?*//")) << qPrintable(prompts().first());
    EXPECT_EQ(w.GetProjectName(), "Sales Q3");
    EXPECT_EQ(w.GetMediaPath(), mediaRoot + "/Sales Q3");
    EXPECT_EQ(w.GetMediaType(), 1);
    EXPECT_TRUE(eventsStartingWith("OnProjectLoad").isEmpty()); // no plug-in installed
}

TEST_F(MainFrmTest, SaveAsSaveAndOpenRoundTrip)
{
    writeSettings();
    MainFrm& w = start();
    ASSERT_TRUE(w.NewDefaultProject());
    // Gives the untitled project one media file, so that the test can see whether Save As brings
    // the media along to the new folder.
    QFile capture(w.GetMediaPath() + "/1.avi");
    ASSERT_TRUE(capture.open(QIODevice::WriteOnly));
    capture.write("recording");
    capture.close();

    // Save on a never-saved project is Save As.
    QDir().mkpath(dir.filePath("work"));
    const QString file = dir.filePath("work/Talk.hvo");
    // The path the scripted file dialog will return. It has to be queued before DoSave(), which
    // asks for it at once.
    prompter->files.push_back(file);
    ASSERT_TRUE(w.DoSave());
    // The dialog opens in the project's media folder, not wherever the program runs.
    ASSERT_FALSE(prompter->prompts.isEmpty());
    EXPECT_EQ(prompter->prompts.last().kind, ScriptedPrompter::Prompt::SaveFile);
    // For a file dialog the prompt's title holds the proposed path: the media folder followed by
    // the project's name.
    EXPECT_EQ(prompter->prompts.last().title, mediaRoot + "/Untitled-1/Untitled-1");
    EXPECT_EQ(w.GetProjectName(), "Talk");
    EXPECT_EQ(w.GetProjectTitle(), "Talk");
    EXPECT_EQ(w.GetMediaPath(), mediaRoot + "/Talk");
    EXPECT_TRUE(QFile::exists(mediaRoot + "/Talk/1.avi"));
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_FALSE(w.project().modified);
    // The folder is remembered with a trailing slash, separately from the full path of the file.
    EXPECT_EQ(w.LoadGlobalSetting("MRU/PROJECTPATH", {}), dir.filePath("work") + "/");
    EXPECT_EQ(w.LoadGlobalSetting("MRU/PROJECT", {}), file);

    // Save writes the same file again.
    w.SetDescription("Second thoughts");
    w.SetModified(true);
    // No file is queued this time. The project has a path by now, so DoSave() writes there without
    // opening a dialog.
    ASSERT_TRUE(w.DoSave());
    EXPECT_FALSE(w.project().modified);

    // A fresh project, then the saved one opened again; ".ohv" opens the same.
    ASSERT_TRUE(w.NewDefaultProject());
    // The new default project is modified, and OpenProject() would ask about saving it first.
    w.SetModified(false);
    ASSERT_TRUE(w.OpenProject(file));
    EXPECT_EQ(w.GetProjectName(), "Talk");
    EXPECT_EQ(w.GetDescription(), "Second thoughts");
    EXPECT_EQ(w.GetMediaPath(), mediaRoot + "/Talk");
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.project().modified);

    const QString copy = dir.filePath("work/Copy.ohv");
    ASSERT_TRUE(QFile::copy(file, copy));
    // An empty path makes OpenProject() ask with the file dialog, and the choice is written back
    // into this variable.
    QString chosen;
    prompter->files.push_back(copy);
    ASSERT_TRUE(w.OpenProject(chosen));
    EXPECT_EQ(chosen, copy); // handed back to the caller
    EXPECT_EQ(w.project().projectFilePath, copy);
}

// Whether a file dialog given `filter` lists `name` under its first choice of types.
bool firstChoiceLists(const QString& filter, const QString& name)
{
    // Converts the filter to Qt's form, where the choices are separated by ";;", and keeps the
    // first one, since that is what a dialog shows when it opens.
    const QString first = Prompter::toQtFilter(filter).section(QStringLiteral(";;"), 0, 0);
    // The last parenthesis is taken because a description may contain some of its own, as in
    // "Media (video) (*.avi)". Text that does not end in a bracketed pattern list counts as
    // listing nothing.
    const qsizetype open = first.lastIndexOf(QLatin1Char('('));
    if (open < 0 || !first.endsWith(QLatin1Char(')')))
        return false;
    // For "Project (*.hvo)" the parenthesis is at 8, mid(9) gives "*.hvo)" and chopped(1) leaves
    // "*.hvo". Several patterns are separated by blanks, and QDir::match accepts a name that fits
    // one of them, ignoring case.
    const QStringList patterns = first.mid(open + 1).chopped(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return QDir::match(patterns, name);
}

// Each of the main window's file dialogs offers first the files it is for.
TEST_F(MainFrmTest, FileDialogsOfferTheirFilesFirst)
{
    writeSettings();
    MainFrm& w = start();
    // Each row pairs a dialog with names its first choice must show and names it must hide. The
    // lambdas hold the window by reference, so they are only valid while this test's window lives.
    const struct {
        const char* dialog;
        std::function<void()> ask;
        QStringList listed;
        QStringList notListed;
    } cases[] = {
        {"Select Slides", [&] { w.GetPowerpointFileName(); }, {"talk.pptx", "old.ppt", "draft.odp", "flat.fodp"},
         {"talk.hvo"}},
        {"Create Project File", [&] { w.GetSaveProjectFileName("Talk.hvo"); }, {"Talk.hvo"}, {"talk.pptx"}},
        {"Select Project File", [&] { w.GetOpenProjectFileName(); }, {"Talk.hvo"}, {"talk.pptx"}},
        {"Select Media (video)", [&] { w.GetVideoFilename(); }, {"1.avi", "take.mp4", "take.wmv", "slides.avs"},
         {"voice.wav"}},
        {"Select Media", [&] { w.GetMediaFilename(); }, {"1.avi", "voice.wav", "voice.wma"}, {"talk.pptx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        // Emptied so that the single filter expected below is known to come from this row's
        // dialog.
        prompter->filters.clear();
        c.ask();
        ASSERT_EQ(prompter->filters.size(), 1);
        for (const QString& name : c.listed)
            EXPECT_TRUE(firstChoiceLists(prompter->filters.first(), name)) << qPrintable(name);
        for (const QString& name : c.notListed)
            EXPECT_FALSE(firstChoiceLists(prompter->filters.first(), name)) << qPrintable(name);
    }
}

TEST_F(MainFrmTest, TheCreateProjectFileDialogOffersProjectFilesInQtsFilterForm)
{
    writeSettings();
    MainFrm& w = start();
    // Keeps the filter exactly as the window passes it and then lets the base class answer. The
    // text is compared raw here, whereas firstChoiceLists() converts it first and would not notice
    // a filter in another form.
    struct FilterRecorder : ScriptedPrompter {
        QString filter;
        QString saveFile(QWidget* parent, const QString& title, const QString& folder,
                         const QString& given, const QString& suffix) override
        {
            filter = given;
            return ScriptedPrompter::saveFile(parent, title, folder, given, suffix);
        }
    };
    auto owned = std::make_unique<FilterRecorder>();
    FilterRecorder* recorder = owned.get();
    // install() hands back the prompter that was active until now. It is kept so that the
    // fixture's own one can be put back afterwards.
    std::unique_ptr<Prompter> fixtures = Prompter::install(std::move(owned));
    // The recorder is new and has no file queued, so the dialog counts as cancelled and the
    // returned name is empty.
    EXPECT_EQ(w.GetSaveProjectFileName("Talk.hvo"), "");
    // Putting the fixture's prompter back returns the recorder. The cast holds because the
    // recorder is what was installed just before, and owning it again keeps the raw pointer valid
    // for the checks below.
    owned.reset(static_cast<FilterRecorder*>(Prompter::install(std::move(fixtures)).release()));
    EXPECT_TRUE(recorder->filter.endsWith(" Project (*.hvo)")) << qPrintable(recorder->filter);
    EXPECT_FALSE(recorder->filter.contains('|')) << qPrintable(recorder->filter);
}

TEST_F(MainFrmTest, SaveAsOntoAnExistingFileAsksAndCancelWritesNothing)
{
    writeSettings();
    MainFrm& w = start();
    ASSERT_TRUE(w.NewDefaultProject());
    const QString existing = dir.filePath("Existing.hvo");
    // Known content, so that reading the file back shows whether the cancelled save touched it.
    writeFile("Existing.hvo", "keep me");
    prompter->files.push_back(existing);
    prompter->answers.push_back(QMessageBox::Cancel);

    EXPECT_FALSE(w.DoSaveAs());
    EXPECT_EQ(prompts(), QStringList { "Do you want to overwrite the existing file: " + existing });
    EXPECT_EQ(w.GetProjectName(), "Untitled-1");
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep me");
}

TEST_F(MainFrmTest, SaveAsKeepsAnotherProjectsMediaFolder)
{
    writeSettings();
    MainFrm& w = start();
    ASSERT_TRUE(w.NewDefaultProject());
    QDir().mkpath(mediaRoot + "/Other");
    // Makes the media folder that Save As would choose for "Other" already belong to somebody
    // else.
    writeFile("media/Other/theirs.avi", "theirs");
    prompter->files.push_back(dir.filePath("Other.hvo"));

    // The save itself succeeds. Only the move to a new media folder is given up, which is reported
    // but does not turn the result into a failure.
    ASSERT_TRUE(w.DoSaveAs());
    EXPECT_EQ(w.GetMediaPath(), mediaRoot + "/Untitled-1"); // its own media stay where they are
    ASSERT_EQ(prompts().size(), 1);
    EXPECT_TRUE(prompts().first().startsWith("An error occurred while create the media folder: "));
    EXPECT_EQ(QDir(mediaRoot + "/Other").entryList(QDir::Files), QStringList { "theirs.avi" });
}

TEST_F(MainFrmTest, AFailedOpenKeepsTheOpenProjectAndItsFile)
{
    const QString good = makeProjectFile("Good");
    writeSettings();
    MainFrm& w = start();
    ASSERT_TRUE(w.OpenProject(good));
    // The element is never closed, so the file exists but cannot be parsed.
    writeFile("broken.hvo", "<PROJECT>");

    EXPECT_FALSE(w.OpenProject(dir.filePath("broken.hvo")));
    // One prompt only, the error. The open project is unmodified, so no question about saving
    // comes before it.
    EXPECT_EQ(prompts().size(), 1);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.GetProjectName(), "Good");
    EXPECT_EQ(w.project().projectFilePath, good);
}

TEST_F(MainFrmTest, AFailedWriteIsReportedAsAFailure)
{
    writeSettings();
    MainFrm& w = start();
    ASSERT_TRUE(w.NewDefaultProject());
    QDir().mkpath(dir.filePath("gone"));
    prompter->files.push_back(dir.filePath("gone/Talk.hvo"));
    // Saving once gives the project a file path. Removing the folder afterwards makes the next
    // DoSave() fail while writing, without a dialog in between.
    ASSERT_TRUE(w.DoSaveAs());
    QDir(dir.filePath("gone")).removeRecursively();
    w.SetModified(true);
    prompter->prompts.clear();

    EXPECT_FALSE(w.DoSave());
    EXPECT_EQ(prompts().size(), 1);
    // The flag survives the failed write, so closing the window would still ask about the unsaved
    // changes.
    EXPECT_TRUE(w.project().modified);
}

// Leaving a modified project (closing, New Project, Open Project, Import
// Project) asks first; Cancel or a save that fails stays with the project.
enum class Leave { Close, NewProject, OpenProject, ImportProject };
// One way of leaving combined with one answer. saveFails makes the project's file impossible to
// write, and leaves is the outcome expected.
struct LeaveCase {
    const char* name;
    Leave action;
    QMessageBox::StandardButton answer;
    bool saveFails;
    bool leaves;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LeaveCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LeaveCase& c, std::ostream* out) { *out << c.name; }

class LeaveModifiedProjectTest : public MainFrmTest,
                                 public testing::WithParamInterface<LeaveCase> { };

TEST_P(LeaveModifiedProjectTest, AsksAndOnlyLeavesWhenNothingIsLost)
{
    const LeaveCase& c = GetParam();
    // Written before the window exists; only the open cases choose it.
    const QString other = makeProjectFile("Other");
    writeSettings();
    MainFrm& w = start();
    ASSERT_TRUE(w.NewDefaultProject());
    QDir().mkpath(dir.filePath("saves"));
    const QString file = dir.filePath("saves/Mine.hvo");
    prompter->files.push_back(file);
    // The first save puts a version without the description on disk. The description set next
    // exists only in memory, so the file later tells whether the answer led to a save.
    ASSERT_TRUE(w.DoSaveAs());
    w.SetDescription("unsaved words");
    w.SetModified(true);
    // With its folder gone the project still has a path, but writing to it fails.
    if (c.saveFails)
        QDir(dir.filePath("saves")).removeRecursively();
    prompter->prompts.clear();
    // Answers the question about saving. What the action itself asks for, such as a new name or a
    // file, is queued separately in the switch.
    prompter->answers.push_back(c.answer);
    clearEvents();

    bool left = false;
    switch (c.action) {
    case Leave::Close:
        left = w.close();
        break;
    case Leave::NewProject:
        dialogs->newProjectAnswers.push_back(FakeDialogs::newProject("Next"));
        left = w.NewProject();
        break;
    case Leave::OpenProject: {
        prompter->files.push_back(other);
        QString path;
        left = w.OpenProject(path);
        break;
    }
    case Leave::ImportProject:
        w.menuByName("menuFileImportProject")->trigger();
        // Triggering a menu item returns nothing, so whether the project was left is judged by its
        // name.
        left = w.GetProjectName() != "Mine";
        break;
    }

    const QString question = c.action == Leave::Close
        ? QStringLiteral("Would you like to save the project before closing?")
        : QStringLiteral("Do you want to save your current project?");
    // Stops here if nothing was asked, because first() on an empty list is not allowed.
    ASSERT_FALSE(prompts().isEmpty());
    EXPECT_EQ(prompts().first(), question);
    EXPECT_EQ(prompter->prompts.first().buttons,
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(left, c.leaves);
    // Of the four actions only closing ends the program; the others replace the project in the
    // same window.
    EXPECT_EQ(unloaded, c.leaves && c.action == Leave::Close);
    if (!c.leaves) {
        EXPECT_EQ(w.GetProjectName(), "Mine");
        EXPECT_TRUE(w.project().modified);
        EXPECT_TRUE(w.isVisible());
    }
    // True only for Yes with a folder to write to. "CloseYes" gives true, while "CloseNo" and
    // "CloseSaveFails" give false.
    const bool savedNow = c.answer == QMessageBox::Yes && !c.saveFails;
    Project onDisk;
    // ReadProjectFile returns an error text, empty on success. Where the folder was removed,
    // reading must fail, which also shows that the failed save did not create the file anew.
    EXPECT_EQ(onDisk.ReadProjectFile(file, mediaRoot).isEmpty(), !c.saveFails);
    if (!c.saveFails) {
        // Compares two truth values, so it checks both directions: Yes must have written the
        // words, and No or Cancel must not have.
        EXPECT_EQ(onDisk.description == "unsaved words", savedNow);
    }
}

// The columns are name, action, answer, whether the save fails and whether the project is left.
// The import rows cover only the outcomes that stay with the project.
const LeaveCase leaveCases[] = {
    { "CloseYes", Leave::Close, QMessageBox::Yes, false, true },
    { "CloseNo", Leave::Close, QMessageBox::No, false, true },
    { "CloseCancel", Leave::Close, QMessageBox::Cancel, false, false },
    { "CloseSaveFails", Leave::Close, QMessageBox::Yes, true, false },
    { "NewYes", Leave::NewProject, QMessageBox::Yes, false, true },
    { "NewNo", Leave::NewProject, QMessageBox::No, false, true },
    { "NewCancel", Leave::NewProject, QMessageBox::Cancel, false, false },
    { "NewSaveFails", Leave::NewProject, QMessageBox::Yes, true, false },
    { "OpenYes", Leave::OpenProject, QMessageBox::Yes, false, true },
    { "OpenCancel", Leave::OpenProject, QMessageBox::Cancel, false, false },
    { "OpenSaveFails", Leave::OpenProject, QMessageBox::Yes, true, false },
    { "ImportCancel", Leave::ImportProject, QMessageBox::Cancel, false, false },
    { "ImportSaveFails", Leave::ImportProject, QMessageBox::Yes, true, false },
};
// The row's name becomes the last part of the test name, so names have to be unique and consist of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Shell, LeaveModifiedProjectTest, testing::ValuesIn(leaveCases),
    [](const testing::TestParamInfo<LeaveCase>& info) { return std::string(info.param.name); });

// ---- Shut-down ------------------------------------------------------------------

TEST_F(MainFrmTest, ShutDownSavesCaptureSettingsClosesWindowsAndReleasesPluginsLast)
{
    installPlugin(SHELL_TEST_PLUGIN_FILE, "ShellTestPlugin");
    // Mode 3 gives a modified project without a file, and the tips are switched on, so the
    // shut-down has both something to save and a second window to close.
    writeSettings(3, {}, "<TIPS>True</TIPS>");
    MainFrm& w = start();
    ASSERT_TRUE(w.tipDialog() && w.tipDialog()->isVisible());
    QDir().mkpath(dir.filePath("saves"));
    // The project was never saved, so Yes leads to a file dialog, and this is the path it returns.
    prompter->files.push_back(dir.filePath("saves/Done.hvo"));
    prompter->answers.push_back(QMessageBox::Yes);
    // Drops the start-up entries, so that the first and last lines of the log belong to the
    // shut-down.
    clearEvents();

    ASSERT_TRUE(w.close());

    const QStringList log = events();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first(), "prompt:Would you like to save the project before closing?");
    EXPECT_TRUE(QFile::exists(dir.filePath("saves/Done.hvo")));
    EXPECT_TRUE(log.contains("capture:save " + dir.path() + "/CaptureSettings.xml"));
    // The folder is already the one for "Done" and not "Untitled-1", so the capture settings are
    // written after the project has been saved under its new name.
    EXPECT_TRUE(log.contains("capture:save " + mediaRoot + "/Done/CaptureSettings.xml"));
    // The plug-in logs the state of the tips window at its release, which shows that the window
    // was closed before the plug-in went.
    EXPECT_EQ(log.last(), "Release tips=closed") << qPrintable(log.join("\n"));
    EXPECT_TRUE(unloaded);
    EXPECT_EQ(w.pluginHost(), nullptr);
}

TEST_F(MainFrmTest, AnUnmodifiedProjectClosesWithoutAQuestion)
{
    writeSettings(3);
    MainFrm& w = start();
    // A default project starts out modified. Without this, closing would ask and the test would
    // check nothing.
    w.SetModified(false);
    ASSERT_TRUE(w.close());
    EXPECT_TRUE(prompts().isEmpty());
    EXPECT_TRUE(unloaded);
}

TEST_F(MainFrmTest, AfterASettingsResetNoCaptureSettingsAreSaved)
{
    writeSettings(3);
    MainFrm& w = start();
    w.SetModified(false);
    // The second value reports a reset. GlobalSettings() then closes the window by itself, and
    // writing the capture settings during that close would bring back what the reset had removed.
    dialogs->settingsAnswers.push_back({ 0, true });
    clearEvents();

    w.GlobalSettings();

    EXPECT_TRUE(unloaded);
    EXPECT_TRUE(eventsStartingWith("capture:").isEmpty()) << qPrintable(events().join("\n"));
}

TEST_F(MainFrmTest, TheScriptBuilderClassGoesWithTheWindowThatRegisteredIt)
{
    writeSettings();
    MainFrmServices real = services();
    // With no builder handed in, the window registers its own class at construction. It is built
    // directly here and not through start(), because the registration does not need the start-up.
    real.clipBuilders = nullptr; // the window's own script builder
    window = std::make_unique<MainFrm>(std::move(real));
    EXPECT_TRUE(automation::isRegistered(ClipBuilderObject::ProgId));

    window.reset();

    // Its factory read the destroyed window's project.
    EXPECT_FALSE(automation::isRegistered(ClipBuilderObject::ProgId));
    QString reason;
    // Creating an object must fail as well and return null, so that no caller reaches a factory
    // whose window is gone.
    std::unique_ptr<QObject> builder(automation::createObject(ClipBuilderObject::ProgId, &reason));
    EXPECT_EQ(builder, nullptr);
}

// ---- Edition UI and menus by name -------------------------------------------

TEST_F(MainFrmTest, RememberedListsOutliveLaterRequestsAndIgnoreCase)
{
    writeSettings(3);
    MainFrm& w = start();
    QAction* post = w.menuByName("menuFilePost");
    ASSERT_NE(post, nullptr);

    // MakeMenuHidden() remembers the item, and the memory wins over a later SetMenuVisible().
    // Taking the item off the list again makes it visible. The names differ in case on purpose,
    // here and in the disabled list below.
    w.MakeMenuHidden("MENUFILEPOST", true);
    w.SetMenuVisible("menuFilePost", true);
    EXPECT_FALSE(post->isVisible());
    w.MakeMenuHidden("menuFilePost", false);
    EXPECT_TRUE(post->isVisible());

    QAction* settings = w.menuByName("menuFileSettings");
    w.MakeMenuDisabled("menufilesettings", true);
    w.SetMenuEnabled("menuFileSettings", true);
    EXPECT_FALSE(settings->isEnabled());

    // Names no item bears change nothing and raise nothing.
    w.SetMenuCaption("menuNoSuchItem", "x");
    w.SetMenuVisible("menuNoSuchItem", false);
    w.MakeMenuDisabled("menuNoSuchItem", true);
    w.SetMenuCaption("menuFileExit", "Quit");
    EXPECT_EQ(w.menuByName("menufileexit")->text(), "Quit");
}

TEST_F(MainFrmTest, ProjectRulesDecideOverMenuRequests)
{
    writeSettings(3);
    MainFrm& w = start();
    QAction* multimedia = w.menuByName("menuToolsMultimedia");
    QAction* screenCapture = w.menuByName("menuPopupSlideIndexScreenCapture");
    auto* scRec = w.findChild<QAbstractButton*>("scRecButton");
    ASSERT_TRUE(multimedia && screenCapture && scRec);

    // A request to show an item is not enough: the project's own state is applied on top, and this
    // project has only its blank default slide.
    w.SetMenuVisible("menuToolsMultimedia", true);
    EXPECT_FALSE(multimedia->isVisible()); // no slides from a deck

    // The record button follows the menu item and needs it both enabled and visible. In the last
    // step the item is hidden while still enabled, and the button is disabled nevertheless.
    w.SetMenuEnabled("menuPopupSlideIndexScreenCapture", false);
    EXPECT_FALSE(scRec->isEnabled());
    w.SetMenuEnabled("menuPopupSlideIndexScreenCapture", true);
    EXPECT_TRUE(scRec->isEnabled());
    w.SetMenuVisible("menuPopupSlideIndexScreenCapture", false);
    EXPECT_FALSE(scRec->isEnabled());
}

TEST_F(MainFrmTest, AudioOnlyProjectsGetTheirLayoutAndAVideoProjectRestoresIt)
{
    writeSettings();
    MainFrm& w = start();
    auto* scRec = w.findChild<QAbstractButton*>("scRecButton");
    auto* rec = w.findChild<QAbstractButton*>("recButton");
    auto* audioOnly = w.findChild<QWidget*>("AudioOnlyPic");
    ASSERT_TRUE(scRec && rec && audioOnly);

    // Media type 1 is audio only. The screen recording button disappears, the record button moves
    // from x 106 to 128, and the import item changes its text.
    dialogs->newProjectAnswers.push_back(FakeDialogs::newProject("Voice", 1));
    ASSERT_TRUE(w.NewProject());
    EXPECT_TRUE(scRec->isHidden());
    EXPECT_EQ(rec->x(), 128);
    EXPECT_FALSE(audioOnly->isHidden());
    EXPECT_EQ(w.menuByName("menuPopupSlideIndexImportVideo")->text(), "Import Audio...");
    // In an audio-only project this item stays hidden even when its display is requested directly.
    w.SetMenuVisible("menuFilePost", true);
    EXPECT_FALSE(w.menuByName("menuFilePost")->isVisible());

    // Clears the flag so that NewProject() goes straight to its dialog and does not ask about
    // saving.
    w.SetModified(false);
    // Going back to type 2 in the same window checks that the layout is really restored and not
    // just set up once at start-up.
    dialogs->newProjectAnswers.push_back(FakeDialogs::newProject("Video", 2));
    ASSERT_TRUE(w.NewProject());
    EXPECT_FALSE(scRec->isHidden());
    EXPECT_EQ(rec->x(), 106);
    EXPECT_TRUE(audioOnly->isHidden());
    EXPECT_EQ(w.menuByName("menuPopupSlideIndexImportVideo")->text(), "Import Video...");
}

TEST_F(MainFrmTest, CustomerEditionHidesMenusAfterEveryLoad)
{
    // The format value alone selects the edition. Mode 3 loads a project during start-up, so the
    // menus are examined after a load.
    writeSettings(3, {}, "<UI format='tavrel_simple'/>");
    MainFrm& w = start();
    for (const char* name : { "menuOptions", "menuFileOpenProject", "menuFileLoadSlides",
             "menuFilePost", "menuFileExport", "menuFileExportTo", "menuProject" })
        EXPECT_FALSE(w.menuByName(name)->isVisible()) << name;
    EXPECT_FALSE(w.AllowH264());
    EXPECT_TRUE(w.menuByName("menuFileNewProject")->isVisible());
}

TEST_F(MainFrmTest, SettingsMenuOverridesApplyToTheWindowsOwnItems)
{
    // Two kinds of override in one file: hiding an item and renaming one. The upper-case 'TRUE' is
    // accepted as well.
    writeSettings(3,
        "<MENUS><MENU id='menuHelpAbout' hidden='TRUE'/><MENU id='menuFileExit' "
        "label='Leave'/></MENUS>");
    MainFrm& w = start();
    EXPECT_FALSE(w.menuByName("menuHelpAbout")->isVisible());
    EXPECT_FALSE(w.menuByName("N36")->isVisible()); // its separator goes with it
    EXPECT_EQ(w.menuByName("menuFileExit")->text(), "Leave");
}

// ---- Skew, sync, tips, links ----------------------------------------------------

TEST_F(MainFrmTest, ChangedSkewOrSyncMarksTheVideoAsChanged)
{
    writeSettings(3);
    MainFrm& w = start();
    // The rows run in order in one window and build on each other. The first stores a skew of
    // 0.25; the second confirms the same 0.25, so the video stays clean although the project
    // counts as modified; the cancelled third offers -0.5 and 0.25 remains. In an answer, 1 is OK
    // and 2 is Cancel.
    struct Case {
        const char* name;
        bool skew;
        ShellDialogs::OffsetChoice answer;
        bool videoDirty;
        bool modified;
        double stored;
    } const cases[] = {
        { "skew changed", true, { 1, 0.25 }, true, true, 0.25 },
        { "skew same", true, { 1, 0.25 }, false, true, 0.25 },
        { "skew cancelled", true, { 2, -0.5 }, false, false, 0.25 },
        { "sync changed", false, { 1, -0.4 }, true, true, -0.4 },
        { "sync cancelled", false, { 2, 0.9 }, false, false, -0.4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the two flags are reset between rows. The stored skew and sync carry over, and the
        // later rows depend on that.
        w.SetVideoDirty(false);
        w.SetModified(false);
        dialogs->offsetAnswers.push_back(c.answer);
        if (c.skew)
            w.menuByName("menuToolsSkew")->trigger();
        else
            w.menuByName("menuToolsSync")->trigger();
        EXPECT_EQ(w.IsVideoDirty(), c.videoDirty);
        EXPECT_EQ(w.project().modified, c.modified);
        EXPECT_DOUBLE_EQ(c.skew ? w.project().skew : w.project().sync, c.stored);
    }
}

TEST_F(MainFrmTest, PodcastSettingsOkStoresTheDocumentAndCancelChangesNothing)
{
    writeSettings();
    MainFrm& w = start();
    dialogs->newProjectAnswers.push_back(FakeDialogs::newProject("Layout", 1));
    ASSERT_TRUE(w.NewProject());
    const QString stored = QStringLiteral("<MULTIMEDIA type='overlay'/>");
    w.SetMultimedia(stored);
    // As timed slides enable it.
    w.SetMenuEnabled("menuToolsMultimedia", true);

    // The cancelled row has to come first. It leaves the stored text alone, so the dialog in the
    // confirmed row opens on the same text and one expectation serves both.
    const struct {
        const char* name;
        ShellDialogs::MultimediaChoice answer;
        const char* multimedia;
        bool changed;
    } cases[] = {
        { "cancelled", { 2, QStringLiteral("<MULTIMEDIA type='none'/>") }, "<MULTIMEDIA type='overlay'/>", false },
        { "confirmed", { 1, QStringLiteral("<MULTIMEDIA type='none'/>") }, "<MULTIMEDIA type='none'/>", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set after SetMultimedia() and before the dialog, so that the flags checked below reflect
        // only the dialog's answer.
        w.SetVideoDirty(false);
        w.SetModified(false);
        clearEvents();
        dialogs->multimediaAnswers.push_back(c.answer);
        w.menuByName("menuToolsMultimedia")->trigger();
        // The dialog opens on the project's text and its media type (1: audio only).
        EXPECT_EQ(eventsStartingWith("dialog:multimedia"), QStringList{"dialog:multimedia 1 " + stored});
        EXPECT_EQ(w.GetMultimedia(), QString::fromLatin1(c.multimedia));
        EXPECT_EQ(w.IsVideoDirty(), c.changed);
        EXPECT_EQ(w.project().modified, c.changed);
    }
}

TEST_F(MainFrmTest, TipsWindowFollowsTheSwitchAndStoresIt)
{
    writeSettings(3, {}, "<TIPS>True</TIPS>");
    MainFrm& w = start();
    TipDialog* tips = w.tipDialog();
    ASSERT_NE(tips, nullptr);
    EXPECT_TRUE(tips->isVisible());
    EXPECT_EQ(tips->currentTip(), 1);
    QAction* showTips = w.menuByName("menuViewShowTips");
    EXPECT_EQ(showTips->text(), "Hide Tips");

    auto* dontShow = tips->findChild<QCheckBox*>("Check1");
    ASSERT_NE(dontShow, nullptr);
    // Ticking the box switches the tips off and closes the window, and the box goes back to
    // unticked so that it is ready when the tips are shown again.
    dontShow->click();
    EXPECT_FALSE(tips->isVisible());
    EXPECT_FALSE(dontShow->isChecked());
    EXPECT_EQ(showTips->text(), "Show Tips");
    EXPECT_EQ(w.LoadGlobalSetting("LOCAL/TIPS", {}), "False");

    // The step is changed while the window is hidden, to show that opening it again does not go
    // back to the first tip.
    tips->SetTip(3);
    showTips->trigger();
    EXPECT_TRUE(tips->isVisible());
    EXPECT_EQ(tips->currentTip(), 3); // switching keeps the step
    EXPECT_EQ(w.LoadGlobalSetting("LOCAL/TIPS", {}), "True");
    // A number without a tip is ignored, and the window stays at step 3.
    tips->SetTip(9);
    EXPECT_EQ(tips->currentTip(), 3);
}

// Closed by the user, the tips are off as Hide Tips leaves them: the first "?" shows them
// again. The shut-down closes them without switching them off.
TEST_F(MainFrmTest, TipsClosedByTheUserShowAgainAtTheFirstHelpClick)
{
    // Two ways for the user to close the window, run against the same tips window. Both must end
    // in the state that the Hide Tips item produces.
    const struct {
        const char* how;
        std::function<void(TipDialog&)> close;
    } cases[] = {
        {"close box", [](TipDialog& tips) { tips.close(); }},
        {"Escape", [](TipDialog& tips) { QTest::keyClick(&tips, Qt::Key_Escape); }},
    };
    writeSettings(3, {}, "<TIPS>True</TIPS>");
    MainFrm& w = start();
    TipDialog* tips = w.tipDialog();
    ASSERT_NE(tips, nullptr);
    QAction* showTips = w.menuByName("menuViewShowTips");
    auto* help = w.findChild<QPushButton*>("helpButton");
    ASSERT_NE(help, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // The second round relies on the help click of the first having brought the window back.
        ASSERT_TRUE(tips->isVisible());
        c.close(*tips);
        EXPECT_FALSE(tips->isVisible());
        EXPECT_EQ(showTips->text(), "Show Tips");
        EXPECT_EQ(w.LoadGlobalSetting("LOCAL/TIPS", {}), "False");
        // While the tips are off, this click turns them on again, which restores the caption and
        // the stored setting too.
        help->click();
        EXPECT_TRUE(tips->isVisible());
        EXPECT_EQ(showTips->text(), "Hide Tips");
        EXPECT_EQ(w.LoadGlobalSetting("LOCAL/TIPS", {}), "True");
    }
    w.SetModified(false);
    ASSERT_TRUE(w.close());
    // Closing the main window also closes the tips, but the stored switch must stay "True" so that
    // they appear at the next start.
    EXPECT_EQ(w.LoadGlobalSetting("LOCAL/TIPS", {}), "True");
}

TEST_F(MainFrmTest, HelpCommandsOpenTheConfiguredLinks)
{
    // Both links come from the settings, so the test can tell them apart without depending on a
    // built-in address.
    writeSettings(
        3, {}, "<FEEDBACK>https://faq.example/</FEEDBACK><UPGRADE>https://up.example/</UPGRADE>");
    MainFrm& w = start();
    w.ShowFAQ("#sync");
    w.ShowUpgradeScreen();
    w.menuByName("menuHelpFeedback")->trigger();
    // The links are compared in the order they were opened. ShowFAQ() appends its argument to the
    // feedback link, so "#sync" ends up as the anchor, and the feedback item opens the same link
    // without one.
    EXPECT_EQ(dialogs->openedLinks,
        (QStringList {
            "https://faq.example/#sync", "https://up.example/", "https://faq.example/" }));
}

} // namespace

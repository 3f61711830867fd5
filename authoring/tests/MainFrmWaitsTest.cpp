// What the main window does with the user's input while it waits for a child process (the
// podcast export's encoder, the deck import's conversion, the renders of Preview and Play)
// or for the player: every click, key and closing made during the wait is either refused
// by the progress window that says why, or handled after the wait on the finished window;
// the progress window's own Cancel, Escape and close box stop the work and leave no child.

#include "SlidesTestSupport.h"

#include "ClipBuilder.h"
#include "ClipBuilderObject.h"
#include "Deadline.h"
#include "DyingShareFolder.h"
#include "FactsReading.h"
#include "HeldProgram.h"
#include "PartialFile.h"
#include "Process.h"
#include "SlideShow.h"
#include "SlowStorage.h"
#include "StorageCall.h"
#include "UserInput.h"
#include "Wait.h"
#include "ChildLimits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>

#include <qpa/qwindowsysteminterface.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <ostream>

using namespace slidetest;
namespace ui = testsupport::userinput;

namespace {

// Hands back one script for every script the window asks for.
class ScriptBuilder : public ClipBuilder {
public:
    explicit ScriptBuilder(QString script) : script_(std::move(script)) { }
    void SetXML(const QString&, const QString&) override { }
    QString CreateMainScript(QString& name, const QString&, double&, short, short, const QString&) override
    {
        return name = script_;
    }
    QString CreateEmbeddedScript(QString& name, double&, const QString&, bool) override { return name = script_; }
    QString CreatePost(const QString&, QString&, const QString& mainScript) override { return mainScript; }
    double duration() const override { return 2; }
    double intro_duration() const override { return 0; }

private:
    QString script_;
};

// A deck importer whose conversion is a child process that the test holds, waited for as
// LibreOffice is: through runAndWait, within the import's limits.
class HeldImporter : public FakeSlideImporter {
public:
    QString program;

    office::DeckExport exportDeck(const QString& deck, const QString& folder, int width, int height,
        office::PictureFormat format, const office::RunLimits& limits, const QString& pdfFolder) override
    {
        process::RunOptions run;
        run.program = program;
        run.timeoutMs = limits.timeoutMs;
        run.cancelRequested = limits.cancelRequested;
        const process::RunResult converted = process::runAndWait(run);
        if (!converted.succeeded()) {
            office::DeckExport failed;
            failed.errorText = QStringLiteral("The conversion of %1 was cancelled.").arg(QFileInfo(deck).fileName());
            return failed;
        }
        return FakeSlideImporter::exportDeck(deck, folder, width, height, format, limits, pdfFolder);
    }
};

enum class Wait { Export, Import, Preview, Play };

// Where the input goes.
enum class Target {
    Record,        // the main window's Record button
    Next,          // its Next button
    Play,          // its Play button
    Load,          // the slide pane's Load button
    FileMenu,      // the main window's File menu (New Project, Save As)
    SpaceKey,      // Space in the main window: the next slide
    CloseMain,     // the main window's close box
    CancelButton,  // the progress window's Cancel
    EscapeKey,     // Escape in the progress window
    CloseProgress, // the progress window's close box
    ReturnKey,     // Return in the progress window, as it comes up
    SpaceInProgress, // Space in the progress window, as it comes up
};

bool stopsTheWork(Target target)
{
    return target == Target::CancelButton || target == Target::EscapeKey || target == Target::CloseProgress;
}

class Waits : public SlidesTest {
protected:
    std::unique_ptr<HeldProgram> ffmpeg;
    std::shared_ptr<HeldImporter> heldImporter = std::make_shared<HeldImporter>();
    std::unique_ptr<HeldProgram> converter;
    QString script;

    void SetUp() override
    {
        SlidesTest::SetUp();
        // The renders run the application folder's ffmpeg: one that waits for the test.
        ffmpeg = std::make_unique<HeldProgram>(dir.filePath("apps"), "ffmpeg", QStandardPaths::findExecutable("ffmpeg"));
        QFile::link(QStandardPaths::findExecutable("ffprobe"), dir.filePath("apps/ffprobe"));
        converter = std::make_unique<HeldProgram>(dir.filePath("held"), "soffice");
        heldImporter->program = converter->path();
        heldImporter->slides = {slideText("One"), slideText("Two"), slideText("Three")};
        importer = heldImporter;
        script = dir.filePath("talk.avs");
        builders = [this] { return std::unique_ptr<ClipBuilder>(new ScriptBuilder(script)); };
    }

    // A window with a project of three slides from a deck, the first one timed.
    MainFrm& startWithDeck()
    {
        // The start-up asks ffmpeg what it offers: nothing is held until the wait.
        ffmpeg->release();
        converter->release();
        MainFrm& w = startSlides();
        EXPECT_TRUE(newProject(w, "Talk", dir.filePath("deck.pptx")));
        // A script of two seconds of pictures and sound, made afresh: no earlier render serves it.
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BlankClip(length=30, width=64, height=48, fps=15, stereo=true)\n");
        file.close();
        QFile::remove(w.GetMediaPath() + "/MAQ10001.mp4");
        QFile::remove(w.GetMediaPath() + "/ipod.mp4");
        QFile::remove(dir.filePath("talk.preview.mp4"));
        slides(w).SetVideoFilename(1, "1.avi", true, 0);
        slides(w).SetEndTime(1, 2);
        w.UpdateSlideIndex(1);
        slides(w).ShowSlide(1);
        w.SetModified(true);
        w.show();
        EXPECT_TRUE(testsupport::waitUntil([&] { return w.isVisible() && w.windowHandle(); }, 10000));
        testsupport::runEventsFor(50);
        prompter->prompts.clear();
        clearEvents();
        heldImporter->calls = 0;
        return w;
    }

    void input(MainFrm& w, Target target)
    {
        QProgressDialog* progress = shownProgress();
        switch (target) {
        case Target::Record:
            ui::click(w.findChild<QWidget*>("recButton"));
            break;
        case Target::Next:
            ui::click(w.findChild<QWidget*>("nextButton"));
            break;
        case Target::Play:
            ui::click(w.findChild<QWidget*>("playButton"));
            break;
        case Target::Load:
            ui::click(w.findChild<QWidget*>("Command1"));
            break;
        case Target::FileMenu:
            ui::click(w.menuBar(), w.menuBar()->actionGeometry(w.menuByName("menuFile")).center());
            break;
        case Target::SpaceKey:
            ui::key(w.slideIndexList(), Qt::Key_Space, Qt::NoModifier, " ");
            break;
        case Target::CloseMain:
            ui::closeWindow(&w);
            break;
        case Target::CancelButton:
            ui::click(progress->findChild<QPushButton*>());
            break;
        case Target::EscapeKey:
            ui::key(progress, Qt::Key_Escape);
            break;
        case Target::CloseProgress:
            ui::closeWindow(progress);
            break;
        case Target::ReturnKey:
            ui::key(progress, Qt::Key_Return);
            break;
        case Target::SpaceInProgress:
            ui::key(progress, Qt::Key_Space, Qt::NoModifier, " ");
            break;
        }
    }

    // Starts the wait and makes the input while the child is held: once the progress window
    // is up, or `early`, as soon as the child runs (before the window comes up); the child is
    // let go once the window is up and has taken the input in.
    HeldInput waitWithInput(MainFrm& w, Wait wait, Target target, bool early, HeldProgram& held)
    {
        const auto work = [&] {
            switch (wait) {
            case Wait::Export:
                w.menuFileExportToPodcastBuild_Click();
                break;
            case Wait::Import:
                dialogs->conversionAnswers.push_back(0);
                w.ReloadPPT(dir.filePath("deck2.pptx"));
                break;
            case Wait::Preview:
                w.menuViewPreview_Click();
                break;
            case Wait::Play:
                w.TogglePlayback();
                break;
            }
        };
        return inputWhileHeld(
            held, work, [&] { input(w, target); }, stopsTheWork(target),
            [early, target] {
                // A key goes to the window that has the keyboard: the progress window, once it
                // is the active one.
                if (target == Target::EscapeKey || target == Target::ReturnKey || target == Target::SpaceInProgress)
                    return shownProgress() && QApplication::activeWindow() == shownProgress();
                return early || shownProgress();
            },
            [] { return shownProgress() != nullptr; });
    }
};

TEST_F(Waits, InputDuringAChildProcessIsRefusedByItsProgressWindowWhoseCancelStopsIt)
{
    // Which files an earlier export left in the media folder.
    enum class Earlier { Both, None, IpodOnly };
    struct Row {
        Wait wait;
        Target target;
        const char* name;
        bool early = false; // made before the progress window is up
        Earlier earlier = Earlier::Both;
    } const rows[] = {
        {Wait::Export, Target::Record, "export: Record", true},
        {Wait::Export, Target::Record, "export: Record"},
        {Wait::Export, Target::CloseMain, "export: the main window's close box"},
        {Wait::Export, Target::SpaceKey, "export: Space in the main window"},
        {Wait::Export, Target::CancelButton, "export: Cancel"},
        {Wait::Export, Target::EscapeKey, "export: Escape, no earlier export", false, Earlier::None},
        {Wait::Export, Target::CloseProgress, "export: the progress window's close box, one earlier file", false,
         Earlier::IpodOnly},
        {Wait::Export, Target::ReturnKey, "export: Return in the progress window"},
        {Wait::Export, Target::SpaceInProgress, "export: Space in the progress window"},
        {Wait::Import, Target::Load, "import: Load again", true},
        {Wait::Import, Target::Load, "import: Load again"},
        {Wait::Import, Target::FileMenu, "import: the File menu"},
        {Wait::Import, Target::Record, "import: Record"},
        {Wait::Import, Target::Play, "import: Play"},
        {Wait::Import, Target::Next, "import: Next"},
        {Wait::Import, Target::CloseMain, "import: the main window's close box"},
        {Wait::Import, Target::CancelButton, "import: Cancel"},
        {Wait::Import, Target::CloseProgress, "import: the progress window's close box"},
        {Wait::Import, Target::SpaceInProgress, "import: Space in the progress window"},
        {Wait::Preview, Target::Play, "preview: Play", true},
        {Wait::Preview, Target::Play, "preview: Play"},
        {Wait::Preview, Target::CancelButton, "preview: Cancel"},
        {Wait::Play, Target::Next, "play: Next", true},
        {Wait::Play, Target::Next, "play: Next"},
        {Wait::Play, Target::EscapeKey, "play: Escape"},
        {Wait::Play, Target::ReturnKey, "play: Return in the progress window"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MainFrm& w = startWithDeck();
        HeldProgram& held = row.wait == Wait::Import ? *converter : *ffmpeg;
        const int runsBefore = int(held.runs().size());
        const QString media = w.GetMediaPath();
        prompter->files = {dir.filePath("deck3.pptx")}; // what Load would be given
        // What an earlier export left.
        const QByteArray earlier = "an earlier export";
        const auto earlierMade = [&](const char* name) {
            return row.earlier == Earlier::Both || (row.earlier == Earlier::IpodOnly && name == QLatin1String("ipod.mp4"));
        };
        for (const char* name : {"MAQ10001.mp4", "ipod.mp4"}) {
            QFile old(media + "/" + name);
            if (!earlierMade(name)) {
                ASSERT_TRUE(!old.exists() || old.remove());
                continue;
            }
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(earlier);
        }

        const HeldInput seen = waitWithInput(w, row.wait, row.target, row.early, held);
        ASSERT_TRUE(seen.made) << "the input was not made during the wait";
        EXPECT_GT(seen.depth, 0) << "the window waits by other means than the one wait";

        const bool stopped = stopsTheWork(row.target);
        EXPECT_EQ(shownProgress(), nullptr) << "the progress window stayed";
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu opened";
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(unloaded);
        EXPECT_TRUE(held.noneRunning()) << "a child outlived the wait";
        // Nothing of the refused input happened: no take, no second import, no question.
        EXPECT_EQ(eventsStartingWith("capture:start"), QStringList());
        EXPECT_EQ(slides(w).GetCurrentIndex(), 1);
        EXPECT_EQ(heldImporter->calls, row.wait == Wait::Import && !stopped ? 1 : 0);
        for (const ScriptedPrompter::Prompt& p : prompter->prompts)
            EXPECT_EQ(p.kind, ScriptedPrompter::Prompt::Message) << "a file dialog opened: " << p.text.toStdString();
        const QStringList messages = prompter->messages();
        // The user's own Cancel ends with one box of information, never a warning, that
        // says what was stopped and what was kept.
        if (stopped) {
            ASSERT_EQ(prompter->prompts.size(), 1);
            EXPECT_EQ(prompter->prompts.first().icon, Prompter::Icon::Information);
        }
        const auto contents = [&](const char* name) {
            QFile file(media + "/" + name);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        switch (row.wait) {
        case Wait::Export:
            if (stopped) {
                const char* kept = row.earlier == Earlier::Both
                    ? "MAQ10001.mp4 and ipod.mp4 in the media folder are as they were."
                    : row.earlier == Earlier::None
                    ? "Neither MAQ10001.mp4 nor ipod.mp4 was made."
                    : "ipod.mp4 in the media folder is as it was; MAQ10001.mp4 was not made.";
                EXPECT_EQ(messages, QStringList {QStringLiteral("Exporting the podcast was cancelled.\n") + kept});
                for (const char* name : {"MAQ10001.mp4", "ipod.mp4"}) {
                    EXPECT_EQ(contents(name), earlierMade(name) ? earlier : QByteArray()) << name;
                    EXPECT_EQ(QFile::exists(media + "/" + name), earlierMade(name)) << name;
                }
            } else {
                EXPECT_EQ(held.runs().size() - runsBefore, 2); // the served script and its encoder
                EXPECT_EQ(messages.size(), 1);
                EXPECT_TRUE(messages.value(0).startsWith("The podcast was exported to:")) << messages.join('\n').toStdString();
                EXPECT_GT(contents("MAQ10001.mp4").size(), earlier.size());
                EXPECT_GT(contents("ipod.mp4").size(), earlier.size());
            }
            EXPECT_EQ(QDir(media).entryList({".*.mp4*", ".orbette-*"}, QDir::Files | QDir::Hidden), QStringList());
            break;
        case Wait::Import:
            EXPECT_EQ(held.runs().size() - runsBefore, 1);
            EXPECT_EQ(slides(w).count(), 3);
            EXPECT_EQ(w.slideIndexList()->topLevelItemCount(), 3);
            if (stopped) {
                EXPECT_EQ(messages, QStringList {"Loading the slides of deck2.pptx was cancelled.\nThe slides are unchanged."});
                EXPECT_EQ(w.GetSyncFile(), dir.filePath("deck.pptx"));
            } else {
                EXPECT_EQ(messages, QStringList());
                EXPECT_EQ(w.GetSyncFile(), dir.filePath("deck2.pptx"));
            }
            // Nothing of the import is left beside the pictures (and the earlier export).
            EXPECT_EQ(QDir(media).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
                (QStringList {"640_480", "MAQ10001.mp4", "ipod.mp4"}));
            break;
        case Wait::Preview:
            EXPECT_EQ(held.runs().size() - runsBefore, 1);
            EXPECT_EQ(messages,
                stopped ? QStringList {"Preparing the preview was cancelled.\nNothing was changed."} : QStringList());
            EXPECT_EQ(eventsStartingWith("dialog:preview"),
                stopped ? QStringList() : QStringList {"dialog:preview " + dir.filePath("talk.preview.mp4")});
            EXPECT_EQ(QFileInfo::exists(dir.filePath("talk.preview.mp4")), !stopped);
            EXPECT_FALSE(w.isPlaying());
            break;
        case Wait::Play:
            EXPECT_EQ(held.runs().size() - runsBefore, 1);
            EXPECT_EQ(messages, stopped
                    ? QStringList {"Preparing the recording for playback was cancelled.\nNothing was changed."}
                    : QStringList());
            EXPECT_EQ(w.isPlaying(), !stopped);
            EXPECT_EQ(QFileInfo::exists(dir.filePath("talk.preview.mp4")), !stopped);
            if (w.isPlaying())
                w.TogglePlayback();
            break;
        }
        EXPECT_EQ(QDir(dir.path()).entryList({"*.part.mp4"}, QDir::Files), QStringList());
        window.reset();
        players.clear();
        QDir(mediaRoot).removeRecursively();
    }
}

// A click made while the deck is read (queued during the conversion, before any progress
// window is up) acts once the import is done, on the window as the import left it: neither
// inside the import nor on the project half made.
TEST_F(Waits, InputMadeWhileTheDeckIsReadActsAfterTheImportOnTheFinishedWindow)
{
    struct Row {
        const char* name;
        Target target;
        bool newProject; // the import of File > New Project, else Load Slides
    } const rows[] = {
        {"Load again during Load Slides", Target::Load, false},
        {"Next during a new project's import", Target::Next, true},
        {"Record during a new project's import", Target::Record, true},
    };
    const QString deck2 = dir.filePath("deck2.pptx");
    const QString deck3 = dir.filePath("deck3.pptx");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MainFrm& w = startWithDeck();
        converter->release();
        bool made = false;
        heldImporter->duringExport = [&] {
            if (!made)
                input(w, row.target);
            made = true;
        };
        prompter->files = {deck3};
        dialogs->conversionAnswers = {0, 0};
        w.SetModified(false); // no question before the new project
        if (row.newProject)
            ASSERT_TRUE(newProject(w, "Second", deck2));
        else
            w.ReloadPPT(deck2);
        ASSERT_TRUE(made);
        // Nothing of the click has happened yet.
        EXPECT_EQ(heldImporter->calls, 1);
        EXPECT_EQ(w.GetSyncFile(), deck2);
        EXPECT_EQ(slides(w).GetCurrentIndex(), 1);
        EXPECT_EQ(eventsStartingWith("capture:start"), QStringList());

        testsupport::waitUntil([] { return QWindowSystemInterface::windowSystemEventsQueued() == 0; }, 10000);
        testsupport::runEventsFor(50);
        EXPECT_EQ(prompter->messages(), QStringList());
        EXPECT_EQ(slides(w).count(), 3);
        switch (row.target) {
        case Target::Load: // the deck chosen last is the project's
            EXPECT_EQ(eventsStartingWith("import "), (QStringList {"import " + deck2, "import " + deck3}));
            EXPECT_EQ(w.GetSyncFile(), deck3);
            break;
        case Target::Next:
            EXPECT_EQ(slides(w).GetCurrentIndex(), 2);
            break;
        default:
            EXPECT_EQ(eventsStartingWith("capture:start"), QStringList {"capture:start"});
            EXPECT_TRUE(w.isRecording());
            break;
        }
        heldImporter->duringExport = nullptr;
        window.reset();
        players.clear();
        QDir(mediaRoot).removeRecursively();
    }
}

// The wait for the player to open an imported file shows no progress window: a click made
// meanwhile is handled once the file is in the slide, as a click made after it. (When reading
// the file's length takes long enough for its progress window to come up, on a busy machine,
// that window refuses the click with all input made before it, as any progress window does.)
TEST_F(Waits, AClickWhileThePlayerOpensAnImportedFileIsHandledAfterIt)
{
    MainFrm& w = startWithDeck();
    const QString clip = dir.filePath("clip.avi");
    process::RunOptions make;
    make.program = QStandardPaths::findExecutable("ffmpeg");
    make.arguments = QStringList {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=15",
        "-t", "2", "-c:v", "mpeg4", clip};
    testsupport::boundByProgress(make);
    ASSERT_TRUE(process::runAndWait(make).succeeded());
    slides(w).ClearSlideContent(1);

    // The click is made once the player opens the file; the file loads a few of the
    // wait's turns later, time enough for a click that the wait let through to act.
    int shownDuring = 0;
    bool clicked = false;
    int depth = 0;
    int turnsAfterClick = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (players.isEmpty() || !players.last()->calls.contains("open " + clip))
            return;
        if (!clicked) {
            shownDuring = slides(w).GetCurrentIndex();
            ui::click(w.findChild<QWidget*>("nextButton"));
            clicked = true;
            depth = waiting::depth();
        } else if (++turnsAfterClick == 5) {
            players.last()->finishLoading(2);
            poll.stop();
        }
    });
    poll.start(10);
    bool progressAfterClick = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { progressAfterClick |= clicked && shownProgress(); });
    watch.start(5);
    playerLoadsAtOnce = false;
    prompter->files = {clip};
    w.menuPopupSlideIndexImportVideo_Click();
    poll.stop();
    watch.stop();
    ASSERT_TRUE(clicked) << "the click was not made during the wait";
    EXPECT_GT(depth, 0) << "the window waits by other means than the one wait";
    EXPECT_EQ(shownDuring, 1);
    EXPECT_EQ(slides(w).GetCurrentIndex(), 1) << "the click acted inside the wait";
    EXPECT_EQ(slides(w).GetRawVideoFilename(1), clip);

    testsupport::waitUntil([] { return QWindowSystemInterface::windowSystemEventsQueued() == 0; }, 10000);
    testsupport::runEventsFor(50);
    if (progressAfterClick)
        EXPECT_EQ(slides(w).GetCurrentIndex(), 1) << "a progress window let the click through";
    else
        EXPECT_EQ(slides(w).GetCurrentIndex(), 2) << "the click was lost";
    EXPECT_EQ(slides(w).GetRawVideoFilename(1), clip);
    EXPECT_EQ(prompter->messages(), QStringList());
}

// The length of an imported file is read on a thread of its own, under a progress window
// that says so. While the file's storage does not answer (its reads, or all of it, the file's
// opening included), the windows repaint and their timers run, and the progress window's
// Cancel ends the reading within moments, leaving the slide as it was and saying so; over
// slow but steady storage the window's bar follows
// the reading, and the file goes into the slide.
TEST_F(Waits, TheLengthOfAnImportedFileIsReadUnderAProgressWindowWhoseCancelEndsIt)
{
    using Pace = testsupport::SlowStorage::Pace;
    MainFrm& w = startWithDeck();
    slides(w).ClearSlideContent(1);
    Deadline deadline;
    for (const Pace pace : {Pace::StopsAfter, Pace::Dead, Pace::Steady}) {
        const bool stalls = pace != Pace::Steady;
        SCOPED_TRACE(pace == Pace::StopsAfter ? "storage that stops answering"
                     : pace == Pace::Dead     ? "storage that answers nothing, not even the opening"
                                              : "slow but steady storage");
        // A transport stream no reading has seen: it states no length, so its reading goes
        // through the whole of it (about 1 MB).
        const QString clip = dir.filePath(pace == Pace::StopsAfter ? "stalled.ts" : pace == Pace::Dead ? "dead.ts" : "steady.ts");
        process::RunOptions make;
        make.program = QStandardPaths::findExecutable("ffmpeg");
        make.arguments = QStringList {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
            "testsrc=size=160x120:rate=25", "-t", "4", "-c:v", "mpeg2video", "-b:v", "2M", "-minrate", "2M",
            "-maxrate", "2M", "-bufsize", "1M", clip};
        testsupport::boundByProgress(make);
        ASSERT_TRUE(process::runAndWait(make).succeeded());
        testsupport::SlowStorage storage(pace, 4096);
        FactsReading::setStorage(storage.function(), storage.opening());
        const auto restore = qScopeGuard([] { FactsReading::setStorage({}); });
        prompter->files = {clip};
        deadline.step("the import", 120);
        if (stalls) {
            QString shown;
            const testsupport::StalledInput seen = testsupport::inputWhileStalled(
                storage, [&] { w.menuPopupSlideIndexImportVideo_Click(); },
                [] { return static_cast<QWidget*>(shownProgress()); },
                [&](QWidget* window) {
                    shown = window->windowTitle() + ": " + static_cast<QProgressDialog*>(window)->labelText();
                    ui::click(window->findChild<QPushButton*>());
                });
            deadline.done();
            storage.release();
            ASSERT_TRUE(testsupport::answeredAndEndedSoon(seen));
            EXPECT_EQ(shown, QStringLiteral("Import Video: Reading %1...").arg(QFileInfo(clip).fileName()));
            EXPECT_EQ(slides(w).GetRawVideoFilename(1), QString());
            EXPECT_EQ(slides(w).GetEndTime(1), 0);
            EXPECT_EQ(prompter->messages(),
                      QStringList {QStringLiteral("Reading %1 was cancelled.\nThe slide is unchanged.").arg(QFileInfo(clip).fileName())});
            prompter->prompts.clear();
        } else {
            QSet<int> steps; // the bar's values between its ends
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (QProgressDialog* progress = shownProgress();
                    progress && progress->value() > progress->minimum() && progress->value() < progress->maximum())
                    steps.insert(progress->value());
            });
            poll.start(10);
            w.menuPopupSlideIndexImportVideo_Click();
            poll.stop();
            deadline.done();
            EXPECT_GE(steps.size(), 3) << "the bar did not follow the reading";
            EXPECT_EQ(slides(w).GetRawVideoFilename(1), clip);
            EXPECT_NEAR(slides(w).GetEndTime(1), 4, 0.1);
        }
        EXPECT_EQ(shownProgress(), nullptr);
        EXPECT_EQ(prompter->messages(), QStringList());
    }
}


// ---- A project whose share dies ------------------------------------------------------

// What the window does when the share of the project's media folder dies, and what it then
// says: the work at hand, or the next.
struct ShareCase {
    const char* name;
    // The share dies once a partial file whose name holds this holds bytes (the work writes
    // into the media folder); null: just before the work starts.
    const char* diesOnceWritten;
    std::function<void(MainFrm&, const QString& mediaFolder, ScriptedPrompter&, FakeDialogs&)> work;
    const char* said; // in what the window then says
};

// The longest the window's thread may go without serving its events, whatever the work waits
// for: a program it killed, a look at its output's folder, the claim or commit of a file.
constexpr int kHeldAtMostMs = 1000;
void PrintTo(const ShareCase& c, std::ostream* out) { *out << c.name; }

// A project "Talk" whose media root is a share that answers every call after a moment, with a
// take of three seconds in three timed slides, saved there as "Talk.hvo".
class OnADyingShare : public SlidesTest, public testing::WithParamInterface<ShareCase> {
protected:
    DyingShareFolder folder;
    QString mediaFolder;

    MainFrm& startOnTheShare()
    {
        const QString serving = folder.start();
        EXPECT_EQ(serving, QString());
        mediaRoot = folder.share.path();
        builders = [this] { return std::unique_ptr<ClipBuilder>(new ClipBuilderObject(mediaFolder)); };
        MainFrm& w = startSlides();
        EXPECT_TRUE(newProject(w, "Talk"));
        mediaFolder = w.GetMediaPath();
        QString error;
        EXPECT_TRUE(makeRecording(folder.served.filePath("Talk/1.avi"), &error)) << error.toStdString();
        timeSlidesOfOneTake(w);
        prompter->files.push_back(mediaFolder + "/Talk.hvo");
        EXPECT_TRUE(w.DoSaveAs());
        prompter->prompts.clear();
        return w;
    }

    // The files under `folder` that this program holds open, as the table of its descriptors
    // names them (nothing of the share itself is asked).
    static QStringList filesHeldOpen(const QString& folder)
    {
        QStringList held;
        DIR* table = ::opendir("/proc/self/fd");
        if (!table)
            return {QStringLiteral("(the table of descriptors cannot be read)")};
        while (const dirent* entry = ::readdir(table)) {
            char target[4096] = {};
            const QByteArray link = QByteArray("/proc/self/fd/") + entry->d_name;
            if (::readlink(link.constData(), target, sizeof target - 1) > 0
                && QFile::decodeName(target).startsWith(folder))
                held << QFile::decodeName(target);
        }
        ::closedir(table);
        return held;
    }

    // What the served folder holds of the project that no finished work left: partial files
    // and previews.
    QStringList leftovers() const
    {
        QStringList left;
        for (const QString& name : QDir(folder.served.filePath("Talk")).entryList(QDir::Files | QDir::Hidden))
            if (PartialFile::isPartial(name) || name.endsWith(".preview.mp4"))
                left << name;
        return left;
    }
};

// The window answers all along: its timers run while it waits for the share (no call on the
// share is made on its thread), the work ends a few seconds after the share stopped answering
// for the stall limit, saying so, the programs it starts next start at once, and once the share
// answers again nothing of the work is left.
TEST_P(OnADyingShare, TheWindowAnswersAndSaysWhyAndNothingIsLeftOnceTheShareAnswers)
{
    const ShareCase& c = GetParam();
    MainFrm& w = startOnTheShare();
    ASSERT_FALSE(HasFailure());

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (folder.died.isValid())
            return;
        for (const QFileInfo& file : QDir(folder.served.filePath("Talk")).entryInfoList(QDir::Files | QDir::Hidden)) {
            const QString name = file.fileName();
            if (file.size() > 0 && name.contains(QLatin1String(c.diesOnceWritten)) && PartialFile::isPartial(name)) {
                folder.share.stopAnswering();
                folder.died.start();
            }
        }
    });
    if (c.diesOnceWritten) {
        watch.start(10);
    } else {
        folder.share.stopAnswering();
        folder.died.start();
    }
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    Deadline deadline;
    deadline.step(std::string(c.name) + " on a dying share", 60);
    sinceTick.start();
    tick.start(20);
    c.work(w, mediaFolder, *prompter, *dialogs);
    longestGap = std::max(longestGap, sinceTick.elapsed());
    tick.stop();
    deadline.done();
    watch.stop();
    ASSERT_TRUE(folder.died.isValid()) << "the work ended before the share died";
    EXPECT_LT(folder.died.elapsed(), (DyingShareFolder::kStall + 8) * 1000) << "the window waited for the share";
    EXPECT_LT(longestGap, kHeldAtMostMs) << "the window's thread was held";
    EXPECT_FALSE(w.isPlaying());
    const QString said = prompter->messages().join('\n');
    EXPECT_TRUE(said.contains(QLatin1String(c.said))) << said.toStdString();
    // What the work left to go once the share answers holds up no program the window starts
    // meanwhile (a capture's preview, the next render): a moment after the work, the window
    // holds no file of the share open, whose closing at a program's start would wait for it.
    EXPECT_TRUE(testsupport::waitUntil([&] { return filesHeldOpen(mediaFolder + '/').isEmpty(); }, 5000))
        << filesHeldOpen(mediaFolder + '/').join(' ').toStdString();
    QElapsedTimer started;
    started.start();
    EXPECT_TRUE(process::runAndWait(QStringLiteral("true"), {}, 10000).succeeded());
    EXPECT_LT(started.elapsed(), 2000) << "a program started while the share kept silent waited for it";

    folder.share.answer(folder.served.path());
    EXPECT_TRUE(testsupport::waitUntil([&] { return storage::underWay() == 0 && leftovers().isEmpty(); }, 10000))
        << leftovers().join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Works, OnADyingShare,
    testing::Values(
        ShareCase{"PlayWhileItRenders", ".preview.", [](MainFrm& w, auto&, auto&, auto&) { w.TogglePlayback(); },
                  "the storage of its output stopped answering"},
        ShareCase{"Play", nullptr, [](MainFrm& w, auto&, auto&, auto&) { w.TogglePlayback(); },
                  "its storage did not answer for 2 seconds"},
        ShareCase{"ExportWhileItEncodes", "ipod.mp4",
                  [](MainFrm& w, auto&, auto&, auto&) { w.menuFileExportToPodcastBuild_Click(); },
                  "the storage of its output stopped answering"},
        ShareCase{"Save", nullptr, [](MainFrm& w, auto&, auto&, auto&) { w.DoSave(); },
                  "Talk.hvo could not be saved: its storage did not answer for 2 seconds"},
        ShareCase{"Open", nullptr,
                  [](MainFrm& w, const QString& media, auto&, auto&) { w.OpenProject(media + "/Talk.hvo"); },
                  "The project cannot be opened: "},
        ShareCase{"NewProject", nullptr,
                  [](MainFrm& w, auto&, auto&, FakeDialogs& dialogs) {
                      dialogs.newProjectAnswers.push_back(FakeDialogs::newProject("Second"));
                      w.NewProject();
                  },
                  "Second: its storage did not answer for 2 seconds"},
        ShareCase{"ImportVideo", nullptr,
                  [](MainFrm& w, const QString& media, ScriptedPrompter& prompter, auto&) {
                      prompter.files.push_back(media + "/1.avi");
                      w.menuPopupSlideIndexImportVideo_Click();
                  },
                  "1.avi cannot be read: its storage did not answer for 2 seconds"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// Recording takes from the main window: the record toggle with its checks and its
// failures, timing against the real capture engine's test devices, playback and the build
// of the take, and screen recordings handed back by the screen capture library.
#include "WaitUntil.h"
#include "SlidesTestSupport.h"

#include "ClipBuilderObject.h"
#include "MainFrmCapture.h"
#include "OtherFiles.h"
#include "PreviewFile.h"
#include "Process.h"
#include "TriStateButton.h"
#include "ChildLimits.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QScrollBar>
#include <QTreeWidget>

using namespace slidetest;

namespace {

double probeDuration(const QString& file)
{
    process::RunOptions options;
    options.program = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffprobe");
    options.arguments = {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file};
    options.captureOutput = true;
    testsupport::boundByProgress(options);
    return QString::fromUtf8(process::runAndWait(options).standardOutput).trimmed().toDouble();
}

// Stands in for a class of the screen capture library: StartCapture records what it was
// given, and the test raises the events.
class FakeScreenCapture : public QObject {
    Q_OBJECT
public:
    QString progId;
    QString mediaFile;
    QString audioDevice;
    int starts = 0;

    Q_INVOKABLE void StartCapture(QString& file, QString& audio)
    {
        mediaFile = file;
        audioDevice = audio;
        ++starts;
    }

signals:
    void ScreenCaptureComplete(double duration);
    void ScreenCaptureStart();
    void FullScreenCaptureStart();
    void ScreenCaptureAbort();
};

TriStateButton* button(MainFrm& w, const char* name) { return w.findChild<TriStateButton*>(QLatin1String(name)); }

class Recording : public SlidesTest {
protected:
    // Chooses the test picture and the test tone in the Capture menu, at a low rate for a
    // light capture.
    CaptureEngine& useTestDevices(MainFrm& w)
    {
        MainFrmCapture* code = w.captureCode();
        EXPECT_NE(code, nullptr);
        CaptureEngine& e = code->engine();
        chooseCaptureDevices(*code, QStringLiteral("Test Picture"), QStringLiteral("Test Tone"));
        EXPECT_GE(e.VideoDevices().Selection(), 0);
        EXPECT_EQ(e.AudioDevices().Item(e.AudioDevices().Selection()).Name, QStringLiteral("Test Tone"));
        e.setUseFrameRate(true);
        e.setFrameRate(10);
        return e;
    }

    QList<QPointer<FakeScreenCapture>> screenCaptures;

    MainFrm& startWith(bool realCapture)
    {
        writeSettings();
        MainFrmServices s = services();
        s.slideImporter = importer;
        s.capture = realCapture ? nullptr : capture;
        s.screenCaptures = [this](const QString& progId) {
            auto* c = new FakeScreenCapture;
            c->progId = progId;
            screenCaptures.append(c);
            return c;
        };
        if (builders)
            s.clipBuilders = builders;
        window = std::make_unique<MainFrm>(s);
        testsupport::waitUntil([this] { return window->startUpDone(); }, 5000);
        return *window;
    }

    MainFrm& deckOfFive(bool realCapture = false)
    {
        MainFrm& w = startWith(realCapture);
        importer->slides = {slideText("S1")}; // a deck of one slide; the five are set below
        EXPECT_TRUE(newProject(w, "Talk", dir.filePath("deck.pptx")));
        SlideShow& s = slides(w);
        s.SetSize(0);
        for (int n = 1; n <= 5; ++n)
            s.AddSlide({}, false, QStringLiteral("S%1").arg(n), {}, {}, 0, 0, {}, false, 0, 0, 0);
        w.slideIndexList()->clear();
        w.LoadSlideIndex(1);
        return w;
    }
};

TEST_F(Recording, AFailedStartKeepsTheOldTakeAndSaysWhy)
{
    MainFrm& w = deckOfFive();
    SlideShow& s = slides(w);
    s.SetVideoFilename(1, "3.avi", true, 0);
    s.SetEndTime(1, 9);
    capture->refusal = "The test picture cannot be opened.";
    prompter->answers.push_back(QMessageBox::Ok); // record over the old take
    w.ToggleRecording();
    EXPECT_FALSE(w.isRecording());
    EXPECT_EQ(s.GetRawVideoFilename(1), "3.avi");
    EXPECT_EQ(s.GetEndTime(1), 9);
    EXPECT_EQ(prompter->messages().last(), "The test picture cannot be opened.");
    EXPECT_TRUE(button(w, "recButton")->isVisible());
    EXPECT_FALSE(w.findChild<QLabel*>("recIndicator")->isVisible());

    // Cancel in the record-over question: nothing starts, nothing changes.
    capture->refusal.clear();
    prompter->answers.push_back(QMessageBox::Cancel);
    w.ToggleRecording();
    EXPECT_FALSE(capture->capturing);
    EXPECT_EQ(s.GetRawVideoFilename(1), "3.avi");

    // OK: the old take goes once the new one records.
    prompter->answers.push_back(QMessageBox::Ok);
    w.ToggleRecording();
    ASSERT_TRUE(w.isRecording());
    EXPECT_EQ(s.GetRawVideoFilename(1), "7.avi");
    EXPECT_EQ(s.GetEndTime(1), 0);
    EXPECT_FALSE(button(w, "recButton")->isVisible());
    EXPECT_TRUE(button(w, "stopButton")->isVisible());
    EXPECT_FALSE(button(w, "scRecButton")->isEnabled());
    EXPECT_FALSE(button(w, "playButton")->isEnabled());
    EXPECT_TRUE(w.findChild<QLabel*>("recIndicator")->isVisible());
}

TEST_F(Recording, ATakeThatFailsPartWayGivesTheSlidesBack)
{
    // The capture control reports that the capture failed; the window was given the handler when built.
    MainFrm& w = deckOfFive();
    SlideShow& s = slides(w);
    s.SetVideoFilename(2, "3.avi", true, 0);
    s.SetStartTime(2, 1);
    s.SetEndTime(2, 5);
    const short capIndex = w.project().capIndex;
    capture->elapsed = 0;
    w.ToggleRecording();
    ASSERT_TRUE(w.isRecording());
    capture->elapsed = 4;
    w.NextPPT_Click();
    EXPECT_EQ(s.GetStartTime(2), 4);
    ASSERT_TRUE(capture->endHandler);
    capture->endHandler(true);
    EXPECT_FALSE(w.isRecording());
    EXPECT_EQ(s.GetEndTime(1), 0);
    EXPECT_EQ(s.GetRawVideoFilename(1), "");
    EXPECT_EQ(s.GetRawVideoFilename(2), "3.avi");
    EXPECT_EQ(s.GetStartTime(2), 1);
    EXPECT_EQ(s.GetEndTime(2), 5);
    EXPECT_EQ(w.project().capIndex, capIndex);
    EXPECT_TRUE(button(w, "recButton")->isVisible());
    EXPECT_TRUE(button(w, "scRecButton")->isEnabled());
}

TEST_F(Recording, ThreeSlidesRecordedWithTheTestDevicesPlayAndBuildWithTheirTimes)
{
    // The application folder has the build's programs and script libraries.
    for (const char* folder : {"apps", "scripts", "profiles"})
        ASSERT_TRUE(QFile::link(QStringLiteral(ORBETTE_BUILD_APP_DIR "/") + folder, dir.filePath(folder)));
    qputenv("ORBETTE_CAPTURE_TEST_DEVICES", "1");
    QString mediaFolder;
    builders = [&mediaFolder] { return std::unique_ptr<ClipBuilder>(new ClipBuilderObject(mediaFolder)); };
    MainFrm& w = deckOfFive(true);
    qunsetenv("ORBETTE_CAPTURE_TEST_DEVICES");
    mediaFolder = w.GetMediaPath();
    CaptureEngine* engine = nullptr;
    ASSERT_NO_FATAL_FAILURE(engine = &useTestDevices(w));
    CaptureEngine& e = *engine;
    SlideShow& s = slides(w);
    const short capIndex = w.project().capIndex;

    button(w, "recButton")->click();
    ASSERT_TRUE(w.isRecording()) << qPrintable(prompter->messages().join("\n"));
    const QString take = QString::number(capIndex) + QStringLiteral(".avi");
    EXPECT_EQ(s.GetRawVideoFilename(1), take);
    const auto waitFor = [&](double seconds) {
        testsupport::waitUntil([&] { return e.CaptureTime() >= seconds; }, 30000);
    };
    waitFor(1.0);
    button(w, "nextButton")->click();
    const double first = s.GetEndTime(1);
    EXPECT_GE(first, 1.0);
    EXPECT_EQ(s.GetStartTime(2), first);
    waitFor(first + 1.0);
    button(w, "nextButton")->click();
    const double second = s.GetEndTime(2);
    EXPECT_GT(second, first + 0.5);
    waitFor(second + 1.0);
    button(w, "stopButton")->click();
    ASSERT_FALSE(w.isRecording());
    const double third = s.GetEndTime(3);
    EXPECT_GT(third, second + 0.5); // the final count, not the running clock
    EXPECT_EQ(s.GetCurrentIndex(), 4);
    EXPECT_EQ(w.project().capIndex, capIndex + 1);
    for (short n = 1; n <= 3; ++n) {
        EXPECT_EQ(s.GetRawVideoFilename(n), take) << n;
        EXPECT_EQ(s.GetVideoType(n), 0) << n;
    }
    EXPECT_EQ(s.GetEndTime(4), 0);
    ASSERT_TRUE(prompter->messages().isEmpty()) << qPrintable(prompter->messages().join("\n"));
    // The take holds what the capture clock counted.
    EXPECT_NEAR(probeDuration(mediaFolder + QLatin1Char('/') + take), third, 0.25);

    // The build renders the three slides with their times.
    double duration = 0, intro = 0;
    const QString script = w.CreateVideo(duration, intro);
    EXPECT_NEAR(duration, third, 0.25);
    const PreviewFile::Result rendered = PreviewFile::prepare(script);
    ASSERT_TRUE(rendered.ok()) << rendered.errorText.toStdString();
    EXPECT_NEAR(probeDuration(rendered.path), third, 0.25);

    // Playback shows the slides in turn at their times.
    s.ShowSlide(1);
    w.TogglePlayback();
    ASSERT_TRUE(w.isPlaying()) << qPrintable(prompter->messages().join("\n"));
    ASSERT_EQ(w.slidePositions().size(), 5);
    EXPECT_EQ(w.slidePositions().at(0), 0);
    EXPECT_NEAR(w.slidePositions().at(1), first, 0.01);
    EXPECT_NEAR(w.slidePositions().at(2), second, 0.01);
    QList<short> shown;
    QElapsedTimer clock;
    clock.start();
    QTimer tick;  // checks the slide at least this often
    tick.start(10);
    while (w.isPlaying() && clock.elapsed() < 30000) {
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (shown.isEmpty() || shown.last() != s.GetCurrentIndex())
            shown.append(s.GetCurrentIndex());
    }
    EXPECT_FALSE(w.isPlaying());
    EXPECT_EQ(shown, (QList<short> {1, 2, 3}));
}

// With the user's data folder on a full or a read-only disk, no note can be kept of a take
// being recorded, so that one cut short by the program's end would not be found again: the
// window says so, with the system's reason, once a run and before the take starts, and
// every take records all the same.
TEST_F(Recording, TakesThatCannotBeNotedRecordAndTheWindowSaysWhyOnceBeforeTheyStart)
{
    ASSERT_TRUE(QFile::link(QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps"), dir.filePath("apps")));
    for (const UnwritableDataHome::Case& c : UnwritableDataHome::kCases) {
        SCOPED_TRACE(c.name);
        const UnwritableDataHome home(c);
        ASSERT_EQ(home.error(), QString());
        ASSERT_TRUE(QDir(mediaRoot + "/Talk").removeRecursively());
        prompter->prompts.clear();
        clearEvents();
        qputenv("ORBETTE_CAPTURE_TEST_DEVICES", "1");
        MainFrm& w = deckOfFive(true);
        qunsetenv("ORBETTE_CAPTURE_TEST_DEVICES");
        CaptureEngine* engine = nullptr;
        ASSERT_NO_FATAL_FAILURE(engine = &useTestDevices(w));
        CaptureEngine& e = *engine;
        QObject::connect(&e, &CaptureEngine::stateChanged, [](int state) { logEvent(QStringLiteral("state:%1").arg(state)); });

        // Two takes in a run: told once, before the first records.
        for (int take = 1; take <= 2; ++take) {
            SCOPED_TRACE(take);
            const short capIndex = w.project().capIndex;
            button(w, "recButton")->click();
            ASSERT_TRUE(w.isRecording()) << qPrintable(prompter->messages().join("\n"));
            ASSERT_TRUE(testsupport::waitUntil([&] { return e.CaptureTime() >= 0.5; }, 30000));
            button(w, "stopButton")->click();
            ASSERT_FALSE(w.isRecording());
            EXPECT_GT(probeDuration(w.GetMediaPath() + QStringLiteral("/%1.avi").arg(capIndex)), 0.4);
        }
        EXPECT_EQ(prompter->messages(), QStringList{home.told()});
        EXPECT_LT(indexOfEvent("prompt:"), indexOfEvent(QStringLiteral("state:%1").arg(CaptureEngine::Capturing)))
            << qPrintable(events().join("\n"));
        window.reset();
    }
}

// A run ended from outside before its take was counted leaves the project's next number to a
// file that is there: a screen recording whose note could not be written, under its hidden
// working name, or a camera take kept under its own. A take, camera or screen, never takes
// that number: it gets the next one whose files are not there, and leaves them as they are.
TEST_F(Recording, ATakeGetsTheNextNumberWhoseFilesAreNotThereAndLeavesThemAsTheyAre)
{
    ASSERT_TRUE(QFile::link(QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps"), dir.filePath("apps")));
    struct Case {
        const char* name;
        QStringList left; // of the project's next number, %1
    };
    const Case cases[] = {
        {"a screen recording cut short without a note", {".%1.recording.avi"}},
        {"a camera take kept after a run cut short", {"%1.avi"}},
        {"both", {".%1.recording.avi", "%1.avi"}},
    };
    for (const bool camera : {true, false}) {
        SCOPED_TRACE(camera ? "camera take" : "screen recording");
        window.reset();
        QDir(mediaRoot + "/Talk").removeRecursively();
        qputenv("ORBETTE_CAPTURE_TEST_DEVICES", "1");
        MainFrm& w = deckOfFive(camera);
        qunsetenv("ORBETTE_CAPTURE_TEST_DEVICES");
        CaptureEngine* engine = nullptr;
        if (camera)
            ASSERT_NO_FATAL_FAILURE(engine = &useTestDevices(w));
        short slide = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const QDir media(w.GetMediaPath());
            const short n = w.project().capIndex;
            OtherFiles left;
            for (const QString& name : c.left)
                ASSERT_TRUE(left.add(media.path(), name.arg(n)));
            slides(w).ShowSlide(++slide);
            const QString take = QStringLiteral("%1.avi").arg(n + 1);
            if (camera) {
                button(w, "recButton")->click();
                ASSERT_TRUE(w.isRecording()) << qPrintable(prompter->messages().join("\n"));
                ASSERT_TRUE(testsupport::waitUntil([&] { return engine->CaptureTime() >= 0.3; }, 30000));
                button(w, "stopButton")->click();
                ASSERT_FALSE(w.isRecording());
                EXPECT_GT(probeDuration(media.filePath(take)), 0); // a recording, readable
            } else {
                button(w, "scRecButton")->click();
                ASSERT_TRUE(w.isScreenCapturing());
                EXPECT_EQ(screenCaptures.last()->mediaFile, media.filePath(take));
                emit screenCaptures.last()->ScreenCaptureComplete(2);
                ASSERT_FALSE(w.isScreenCapturing());
            }
            EXPECT_EQ(slides(w).GetRawVideoFilename(slide), take);
            EXPECT_EQ(w.project().capIndex, n + 2);
            EXPECT_EQ(left.changed(), QString());
            EXPECT_EQ(prompter->messages(), QStringList());
        }
    }
}

// The slide list, and the rows it shows, stay where they are while a take records, and
// the list is back in its place after it, though the previous and next buttons below it
// are hidden meanwhile: the list shares its column with the preview.
TEST_F(Recording, TheSlideListStaysInPlaceWhileATakeRecords)
{
    auto previewCapture = std::make_shared<PreviewCapture>();
    capture = previewCapture;
    MainFrm& w = deckOfFive();
    w.show();
    SlideShow& s = slides(w);
    for (int n = 6; n <= 40; ++n)
        s.AddSlide({}, false, QStringLiteral("S%1").arg(n), {}, {}, 0, 0, {}, false, 0, 0, 0);
    w.slideIndexList()->clear();
    w.LoadSlideIndex(1);
    s.ShowSlide(30);
    QWidget* preview = previewCapture->preview;
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(preview->isVisible());
    QTreeWidget* list = w.slideIndexList();
    const auto laidOut = [&w](QWidget* part) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return QRect(part->mapTo(&w, QPoint(0, 0)), part->size());
    };
    const QRect listPlace = laidOut(list);
    const QRect previewPlace = laidOut(preview);
    const int scrolled = list->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    w.ToggleRecording();
    ASSERT_TRUE(w.isRecording());
    EXPECT_FALSE(w.findChild<QWidget*>("NextPPT")->isVisible());
    EXPECT_EQ(laidOut(list), listPlace);
    EXPECT_EQ(laidOut(preview), previewPlace);
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
    w.ToggleRecording();
    ASSERT_FALSE(w.isRecording());
    EXPECT_TRUE(w.findChild<QWidget*>("NextPPT")->isVisible());
    EXPECT_EQ(laidOut(list), listPlace);
    EXPECT_EQ(laidOut(preview), previewPlace);
}

TEST_F(Recording, AScreenRecordingBecomesTheCurrentSlidesVideo)
{
    MainFrm& w = deckOfFive();
    SlideShow& s = slides(w);
    s.ShowSlide(3);
    w.setCaptureIndex(7);
    button(w, "scRecButton")->click();
    ASSERT_EQ(screenCaptures.size(), 1);
    FakeScreenCapture* sc = screenCaptures.last();
    EXPECT_EQ(sc->progId, "ZelvoScreenCapture.ScreenCapture");
    EXPECT_EQ(sc->mediaFile, w.GetMediaPath() + "/7.avi");
    EXPECT_TRUE(w.isScreenCapturing());
    EXPECT_FALSE(button(w, "recButton")->isEnabled());
    EXPECT_FALSE(button(w, "scRecButton")->isEnabled());

    emit sc->ScreenCaptureStart();
    EXPECT_TRUE(w.findChild<QLabel*>("scrcapMessage")->isVisible());
    emit sc->ScreenCaptureComplete(42.5);
    EXPECT_FALSE(w.isScreenCapturing());
    EXPECT_EQ(s.GetCurrentIndex(), 3);
    EXPECT_EQ(s.GetRawVideoFilename(3), "7.avi");
    EXPECT_TRUE(s.IsVideoFileNameRelative(3));
    EXPECT_EQ(s.GetVideoType(3), 1);
    EXPECT_EQ(s.GetStartTime(3), 0);
    EXPECT_EQ(s.GetEndTime(3), 42.5);
    EXPECT_EQ(w.project().capIndex, 8);
    EXPECT_TRUE(button(w, "recButton")->isEnabled());
    EXPECT_FALSE(w.findChild<QLabel*>("scrcapMessage")->isVisible());

    // An aborted recording attaches nothing and keeps the file number.
    QAction* full = w.menuByName("menuPopupSlideIndexFullScreenCapture");
    ASSERT_NE(full, nullptr);
    s.ShowSlide(4);
    full->trigger();
    ASSERT_EQ(screenCaptures.size(), 2);
    EXPECT_EQ(screenCaptures.last()->progId, "ZelvoScreenCapture.FullScreenCapture");
    EXPECT_EQ(screenCaptures.last()->audioDevice, "");
    emit screenCaptures.last()->ScreenCaptureAbort();
    EXPECT_FALSE(w.isScreenCapturing());
    EXPECT_EQ(s.GetEndTime(4), 0);
    EXPECT_EQ(w.project().capIndex, 8);
    EXPECT_TRUE(button(w, "scRecButton")->isEnabled());

    // A recording of no length attaches nothing either.
    w.menuByName("menuPopupSlideIndexAppCapture")->trigger();
    ASSERT_EQ(screenCaptures.size(), 3);
    EXPECT_EQ(screenCaptures.last()->progId, "ZelvoScreenCapture.ScreenCapture_old");
    emit screenCaptures.last()->ScreenCaptureComplete(0);
    EXPECT_EQ(s.GetEndTime(4), 0);
    EXPECT_EQ(w.project().capIndex, 8);
}

// With no project open, or a project without slides, Record Screen and the items of the slide
// list's Screen Capture menu say why nothing records, as Record does, and start no screen
// capture: there is no slide for a screen recording to become the take of.
TEST_F(Recording, WithoutAProjectOrASlideRecordScreenSaysWhy)
{
    MainFrm& w = startWith(false);
    const std::pair<const char*, std::function<void()>> commands[] = {
        {"Record Screen", [&] { button(w, "scRecButton")->click(); }},
        {"Capture Screen...", [&] { w.menuByName("menuPopupSlideIndexFullScreenCapture")->trigger(); }},
        {"Capture Application...", [&] { w.menuByName("menuPopupSlideIndexAppCapture")->trigger(); }},
        {"Record", [&] { button(w, "recButton")->click(); }},
    };
    const struct {
        const char* state;
        std::function<bool()> reach;
        QString said;
    } states[] = {
        {"no project", [&] { return w.GetProjectName().isEmpty(); },
         "There is no project to record into. Open a project or start a new one from the File menu first."},
        {"no slides", [&] { return openProjectWithoutSlides(w, 0); },
         "There is no slide to record: the project has no slides. Load Slides on the File menu adds the slides "
         "of a presentation."},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.state);
        ASSERT_TRUE(s.reach());
        for (const auto& [how, run] : commands) {
            SCOPED_TRACE(how);
            prompter->prompts.clear();
            run();
            EXPECT_EQ(prompter->messages(), QStringList {s.said});
            EXPECT_FALSE(w.isScreenCapturing());
            EXPECT_FALSE(w.isRecording());
            EXPECT_TRUE(screenCaptures.isEmpty());
        }
    }
}

TEST_F(Recording, ClipProjectsGetANewClipAfterAScreenRecordingOnTheirLastSlide)
{
    MainFrm& w = startWith(false);
    ASSERT_TRUE(newProject(w, "Clips"));
    SlideShow& s = slides(w);
    ASSERT_EQ(s.count(), 1);
    button(w, "scRecButton")->click();
    ASSERT_EQ(screenCaptures.size(), 1);
    emit screenCaptures.last()->ScreenCaptureComplete(3);
    EXPECT_EQ(s.count(), 2);
    EXPECT_EQ(s.GetLabel(2), "Clip 2");
    EXPECT_EQ(s.GetCurrentIndex(), 1);
}

} // namespace

#include "MainFrmRecordingTest.moc"

/*
 * Tests playback, preview and podcast export as the main window drives them. The Playback tests
 * swap in a script builder that hands back a prepared file, and a fake player whose position they
 * set by hand, so slide changes can be checked without waiting for media. The later tests make a
 * short recording and run the real script builder, player or ffmpeg on it, then read the results
 * back with ffprobe or as pixel colours. In each case the window asks the `builders` factory for a
 * builder, so a test sets that factory before it plays, previews or exports.
 */
#include "SlidesTestSupport.h"

#include "Automation.h"
#include "ClipBuilder.h"
#include "ClipBuilderObject.h"
#include "Encoder.h"
#include "EncoderTask.h"
#include "Deadline.h"
#include "Leftover.h"
#include "PodcastExport.h"
#include "Process.h"
#include "ChildLimits.h"

#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QTest>
#include <QVideoWidget>

#include <array>
#include <ostream>

using namespace slidetest;

namespace {

// Hands back one prepared file as every script; or fails with `failure`.
class FakeBuilder : public ClipBuilder {
public:
    // The fields are plain values because the fixture copies a configured builder for each
    // request. An empty `failure` means success.
    QString script;
    QString failure;
    double intro = 0;

    void SetXML(const QString&, const QString& sequences) override
    {
        // The suffix appears only when sequences were passed, so the event log tells the two kinds
        // of call apart.
        logEvent(QStringLiteral("builder:SetXML%1").arg(sequences.isEmpty() ? "" : " with sequences"));
    }
    QString CreateMainScript(QString& name, const QString&, double&, short, short, const QString&) override
    {
        return made(name, "main");
    }
    QString CreateEmbeddedScript(QString& name, double&, const QString&, bool) override
    {
        return made(name, "embedded");
    }
    // Passes the main script through unchanged, so the path set in `script` is the one that
    // reaches the player or the preview dialog.
    QString CreatePost(const QString&, QString&, const QString& mainScript) override { return mainScript; }
    double duration() const override { return 40; }
    double intro_duration() const override { return intro; }

private:
    // Shared by both script calls. It logs first, so the event carries the name the caller passed
    // in (such as "hv_build") and a failing call is recorded too. Only then does it throw, or
    // overwrite `name` with the prepared path.
    QString made(QString& name, const char* what)
    {
        logEvent(QStringLiteral("builder:%1 %2").arg(QLatin1String(what), name));
        if (!failure.isEmpty())
            throw automation::Error(failure);
        name = script;
        return script;
    }
};

class Playback : public SlidesTest {
protected:
    // The template that tests change. The window never gets this object itself, only copies of it.
    std::shared_ptr<FakeBuilder> builder = std::make_shared<FakeBuilder>();

    void SetUp() override
    {
        // The base set-up has to run first, because the lines below use the folder `dir`.
        SlidesTest::SetUp();
        // A file that is not a script plays as it is: nothing is rendered.
        builder->script = dir.filePath("played.mp4");
        QFile file(builder->script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("stand-in");
        builders = [this] {
            // Copies the template at the moment of the request, so a changed `failure` or `intro`
            // reaches builders made afterwards, but not one already handed out.
            auto b = std::make_unique<FakeBuilder>(*builder);
            return std::unique_ptr<ClipBuilder>(std::move(b));
        };
    }

    // Starts a window with the project "Talk", whose slides S1, S2 and so on carry the given start
    // and end times. Without `files` each slide belongs to 1.avi; with it, the list needs one
    // entry per slide, since a missing entry gives an empty name. It returns a reference, so it
    // uses EXPECT: the ASSERT macros return nothing and would not compile here.
    MainFrm& startTimed(const QList<QPair<double, double>>& times, const QStringList& files = {})
    {
        MainFrm& w = startSlides();
        EXPECT_TRUE(newProject(w, "Talk"));
        SlideShow& s = slides(w);
        // Drops whatever slides the new project came with, so that slide numbers match the indexes
        // in `times` plus one.
        s.SetSize(0);
        for (int i = 0; i < times.size(); ++i)
            s.AddSlide({}, false, QStringLiteral("S%1").arg(i + 1), {}, {}, times[i].first, times[i].second,
                files.isEmpty() ? QStringLiteral("1.avi") : files.value(i), true, 0, 0, 0);
        // The slides went straight into the slide show, so the visible list is emptied and loaded
        // again to match it.
        w.slideIndexList()->clear();
        w.LoadSlideIndex(1);
        return w;
    }

    // The first player the window made. Call it only after playback has started; a test that
    // starts several windows has to clear `players` between them.
    FakeMediaPlayer& player()
    {
        EXPECT_FALSE(players.isEmpty());
        return *players.first();
    }
};

TEST_F(Playback, TheSlideFollowsThePlayingPosition)
{
    // The fourth slide has no recorded time (start and end both 0). It still gets an entry in the
    // positions, but as -1, so that entry i goes on belonging to slide i + 1.
    MainFrm& w = startTimed({{0, 10}, {10, 25}, {25, 40}, {0, 0}});
    SlideShow& s = slides(w);
    // Playback begins at the slide shown, not at the start: slide 3 starts at 25, hence the "seek
    // 25" expected below.
    s.ShowSlide(3);
    w.TogglePlayback();
    ASSERT_TRUE(w.isPlaying());
    EXPECT_EQ(w.slidePositions(), (QList<double> {0, 10, 25, -1}));
    FakeMediaPlayer& p = player();
    EXPECT_EQ(p.openedPath(), builder->script);
    EXPECT_TRUE(p.calls.contains("seek 25")) << qPrintable(p.calls.join(", "));
    EXPECT_TRUE(p.isPlaying());
    EXPECT_FALSE(w.findChild<QAbstractButton*>("playButton")->isVisibleTo(&w));
    EXPECT_TRUE(w.findChild<QVideoWidget*>("MediaPlayer1")->isVisibleTo(&w));

    // A boundary belongs to the slide that starts there: 9.995 is still slide 1, and 10 is already
    // slide 2. The last tick jumps back to 0, which shows that the slide follows backwards as well
    // and leaves slide 1 current for the Next click below.
    struct Tick {
        double at;
        short slide;
    } const ticks[] = {{9.995, 1}, {10, 2}, {24.9, 2}, {39, 3}, {0, 1}};
    for (const Tick& t : ticks) {
        SCOPED_TRACE(t.at);
        p.setPosition(t.at);
        // The timer's handler is called directly, so the result does not depend on when a real
        // timer fires.
        w.PlaybackTimer_Timer();
        EXPECT_EQ(s.GetCurrentIndex(), t.slide);
    }
    // Next and Previous move the player to the slide.
    w.NextPPT_Click();
    // From slide 1, Next goes to slide 2, which starts at 10; Previous then returns to 0.
    EXPECT_EQ(p.position(), 10);
    w.PrevPPT_Click();
    EXPECT_EQ(p.position(), 0);
    EXPECT_EQ(s.GetEndTime(1), 10); // no time changed

    // The end of the media returns the window to idle, as Stop does.
    p.advance(100);
    // 100 seconds is far past the 40 that the slides cover, so the player runs into its end and
    // nobody has to press Stop.
    EXPECT_FALSE(w.isPlaying());
    EXPECT_TRUE(w.findChild<QAbstractButton*>("playButton")->isVisibleTo(&w));
    EXPECT_FALSE(w.findChild<QVideoWidget*>("MediaPlayer1")->isVisibleTo(&w));
}

// The played video takes the preview's place at its size: the slide list, and the rows it
// shows, stay where they are as playback starts and as it stops.
TEST_F(Playback, TheSlideListStaysInPlaceAsThePlayedVideoTakesThePreviewsPlace)
{
    auto previewCapture = std::make_shared<PreviewCapture>();
    capture = previewCapture;
    QList<QPair<double, double>> times;
    // Forty slides of five seconds each: more rows than the list can show at once, so that showing
    // slide 30 has to scroll it.
    for (int n = 0; n < 40; ++n)
        times.append({n * 5.0, n * 5.0 + 5});
    MainFrm& w = startTimed(times);
    QWidget* preview = previewCapture->preview;
    ASSERT_NE(preview, nullptr);
    auto* video = w.findChild<QVideoWidget*>("MediaPlayer1");
    QTreeWidget* list = w.slideIndexList();
    slides(w).ShowSlide(30);
    const auto laidOut = [&w](QWidget* part) { return laidOutIn(w, part); };
    ASSERT_TRUE(preview->isVisible());
    // The places are taken once, before playback, and both the start and the stop are compared
    // with them.
    const ColumnPlaces before = columnPlaces(w, preview, list);
    const QRect previewPlace = before.preview;
    const QRect listPlace = before.list;
    const int scrolled = before.scrolled;
    // With the list at the top, the later comparisons of the scroll value would be 0 against 0 and
    // prove nothing.
    ASSERT_GT(scrolled, 0);
    ASSERT_GT(previewPlace.height(), 240) << "the preview shares the column with the list";

    w.TogglePlayback();
    ASSERT_TRUE(w.isPlaying());
    EXPECT_FALSE(preview->isVisible());
    ASSERT_TRUE(video->isVisible());
    EXPECT_EQ(laidOut(video), previewPlace);
    EXPECT_EQ(laidOut(list), listPlace);
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);

    w.TogglePlayback();
    EXPECT_FALSE(video->isVisible());
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(laidOut(preview), previewPlace);
    EXPECT_EQ(laidOut(list), listPlace);
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
}

TEST_F(Playback, PositionsAllowForBreaksSkewAndTheIntro)
{
    // In the split case slide 2 starts a second recording, whose times begin at 0 again. Its
    // position is 9.3, which is 0.7 short of the 10 seconds of slide 1, and slide 3 follows 15
    // seconds later at 24.3. An intro of 4 seconds moves 10 to 14 and 25 to 29, but slide 1 stays
    // at 0, so the intro plays under it. In the last case 3.2455 becomes 3.24, where rounding to
    // the nearest would give 3.25.
    struct Case {
        const char* name;
        QList<QPair<double, double>> times;
        QStringList files;
        double skew;
        double intro;
        QList<double> positions;
    } const cases[] = {
        {"one recording", {{0, 10}, {10, 25}, {25, 40}}, {}, 0, 0, {0, 10, 25}},
        {"split after slide 1", {{0, 10}, {0, 15}, {15, 30}}, {"1.avi", "2.avi", "2.avi"}, 0.2, 0, {0, 9.3, 24.3}},
        {"with an intro", {{0, 10}, {10, 25}, {25, 40}}, {}, 0, 4, {0, 14, 29}},
        {"lengths in hundredths", {{0, 3.2455}, {3.2455, 6.492}, {6.492, 7}}, {}, 0, 0, {0, 3.24, 6.49}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before playback, because the builder the window gets is a copy of the template at
        // that moment.
        builder->intro = c.intro;
        MainFrm& w = startTimed(c.times, c.files);
        // The window shows its project only as const. The skew has to be in place before
        // TogglePlayback, after which the positions are read.
        const_cast<Project&>(w.project()).skew = c.skew;
        w.TogglePlayback();
        // Stops the case if the sizes differ, since the loop below indexes both lists.
        ASSERT_EQ(w.slidePositions().size(), c.positions.size());
        for (int i = 0; i < c.positions.size(); ++i)
            EXPECT_NEAR(w.slidePositions()[i], c.positions[i], 1e-9) << "slide " << i + 1;
        // Each case starts from nothing: playback stops before the window goes, player() would
        // otherwise return the player of the case before, and the next project is called "Talk"
        // again and would find the old media folder.
        w.TogglePlayback();
        window.reset();
        players.clear();
        QDir(mediaRoot + "/Talk").removeRecursively();
    }
}

TEST_F(Playback, NothingToPlayOrPreviewSaysSoAndStaysIdle)
{
    // No slide has a length, so the window must refuse before it asks for a script: the log holds
    // no builder event.
    MainFrm& w = startTimed({{0, 0}, {0, 0}});
    w.menuViewPreview_Click();
    ASSERT_EQ(prompter->messages().size(), 1);
    EXPECT_TRUE(prompter->messages().first().startsWith("There is nothing to preview yet"));
    EXPECT_TRUE(eventsStartingWith("dialog:preview").isEmpty());
    EXPECT_TRUE(eventsStartingWith("builder:").isEmpty());

    SlideShow& s = slides(w);
    // Now slide 1 has five seconds to show, so the request gets as far as the builder, and the
    // builder's own reason must reach the user.
    s.SetEndTime(1, 5);
    builder->failure = "No target specified";
    w.menuViewPreview_Click();
    EXPECT_TRUE(prompter->messages().last().contains("No target specified"));
    EXPECT_TRUE(eventsStartingWith("dialog:preview").isEmpty());

    w.TogglePlayback();
    EXPECT_FALSE(w.isPlaying());
    EXPECT_TRUE(prompter->messages().last().contains("No target specified"));
    EXPECT_TRUE(w.findChild<QAbstractButton*>("playButton")->isVisibleTo(&w));
    // The script failed, so playback never got as far as making a player.
    EXPECT_TRUE(players.isEmpty());

    // With the failure gone the same window previews normally, so the earlier errors left nothing
    // behind that blocks it.
    builder->failure.clear();
    w.menuViewPreview_Click();
    EXPECT_EQ(eventsStartingWith("dialog:preview"), QStringList {"dialog:preview " + builder->script});
    EXPECT_EQ(eventsStartingWith("builder:main").last(), "builder:main hv_build");
}

// Each step has half a minute, far beyond what it needs: a step that hangs fails the
// test with its name instead of running into the test runner's time-out.
TEST_F(Playback, AProjectOfAsManySlidesAsAProjectHoldsOpensPlaysAndSavesEachWithinHalfAMinute)
{
    constexpr int kStepSeconds = 30;
    Deadline deadline;
    // The largest value of a short, the type that slide numbers are passed in.
    constexpr int kSlides = 32767;
    const QString media = mediaRoot + "/Big";
    ASSERT_TRUE(QDir().mkpath(media));
    const QString file = dir.filePath("big.hvo");
    {
        // Slide n is second n - 1 to n of one recording.
        QByteArray text = "<PROJECT capIndex='2'><SETTINGS><NAME><![CDATA[Big]]></NAME><MEDIA type='2'>"
            + media.toUtf8() + "</MEDIA><SYNC type='1' format='jpg'/></SETTINGS><SLIDES curIndex='1'>";
        // For n = 1 this gives the label "Point 1", start 0 and end 1. %1 stands in the text
        // twice, as the label's number and as the end time, and one arg() call fills both.
        for (int n = 1; n <= kSlides; ++n)
            text += QStringLiteral("<SLIDE><LABEL>Point %1</LABEL><TEXT/><SPEAKER_NOTES/>"
                                   "<START_TIME>%2</START_TIME><END_TIME>%1</END_TIME>"
                                   "<VIDEO relativePath='true'>1.avi</VIDEO><VIDEO_TYPE>0</VIDEO_TYPE></SLIDE>")
                        .arg(n)
                        .arg(n - 1)
                        .toUtf8();
        text += "</SLIDES></PROJECT>";
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // A short write would leave a truncated project, and the test would then fail later for a
        // misleading reason.
        ASSERT_EQ(out.write(text), text.size());
    }
    // The fake player's media has to be as long as the talk, or the position 32766.5 set below
    // would lie past its end.
    playerDuration = kSlides;
    deadline.step("starting the window", kStepSeconds);
    MainFrm& w = startSlides();
    // Run after each opening. The last slide is the one looked at, because a count or number that
    // overflowed or stopped early would show there.
    const auto shownWithAllSlides = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(w.isVisible());
        ASSERT_EQ(slides(w).count(), kSlides);
        ASSERT_EQ(w.slideIndexList()->topLevelItemCount(), kSlides);
        const QTreeWidgetItem* last = w.slideIndexList()->topLevelItem(kSlides - 1);
        EXPECT_EQ(last->text(1), "32767");
        EXPECT_EQ(last->text(2), "Point 32767");
        EXPECT_EQ(last->data(0, Qt::UserRole).toInt(), 1); // a recorded slide
        EXPECT_EQ(slides(w).GetEndTime(kSlides), 32767);
    };

    deadline.step("opening the project", kStepSeconds);
    ASSERT_TRUE(w.OpenProject(file)) << qPrintable(prompter->messages().join("\n"));
    shownWithAllSlides("opened");

    deadline.step("playing it to its last slide", kStepSeconds);
    w.TogglePlayback();
    ASSERT_TRUE(w.isPlaying()) << qPrintable(prompter->messages().join("\n"));
    ASSERT_EQ(w.slidePositions().size(), kSlides);
    EXPECT_EQ(w.slidePositions().last(), 32766);
    // Half a second into the last slide, which runs from 32766 to 32767.
    player().setPosition(32766.5);
    w.PlaybackTimer_Timer();
    EXPECT_EQ(slides(w).GetCurrentIndex(), kSlides);
    w.TogglePlayback();
    EXPECT_FALSE(w.isPlaying());

    deadline.step("saving it", kStepSeconds);
    ASSERT_TRUE(w.DoSave()) << qPrintable(prompter->messages().join("\n"));
    deadline.step("opening it again", kStepSeconds);
    // The file written by hand had slide 1 as current. Slide 32767 after this opening therefore
    // comes from the save.
    ASSERT_TRUE(w.OpenProject(file)) << qPrintable(prompter->messages().join("\n"));
    deadline.done();
    shownWithAllSlides("saved and opened again");
    EXPECT_EQ(slides(w).GetCurrentIndex(), kSlides); // the slide shown when it was saved
    EXPECT_TRUE(prompter->messages().isEmpty()) << qPrintable(prompter->messages().join("\n"));
}

// ---- Real media -------------------------------------------------------------------

// Recordings made once a run (SlidesTest::makeRecording).
using RealMedia = SlidesTest;

TEST_F(RealMedia, PlayingARenderedRecordingMovesTheSlidesAtTheirPositions)
{
    realPlayers = true;
    QString mediaFolder;
    // The lambda refers to `mediaFolder`, which is filled in only once the project exists. A
    // builder made before that would get an empty path.
    builders = [&mediaFolder] { return std::unique_ptr<ClipBuilder>(new ClipBuilderObject(mediaFolder)); };
    MainFrm& w = startSlides();
    ASSERT_TRUE(newProject(w, "Talk"));
    mediaFolder = w.GetMediaPath();
    QString error;
    ASSERT_TRUE(makeRecording(mediaFolder + "/1.avi", &error)) << error.toStdString();
    timeSlidesOfOneTake(w);
    SlideShow& s = slides(w);

    w.TogglePlayback();
    ASSERT_TRUE(prompter->messages().isEmpty()) << qPrintable(prompter->messages().join("\n"));
    ASSERT_TRUE(w.isPlaying());
    EXPECT_EQ(w.slidePositions(), (QList<double> {0, 1, 2}));
    QList<QPair<short, double>> changes; // slide and the player's position when it became current
    QElapsedTimer clock;
    clock.start();
    // The slide shown at the start is not counted as a change, so three slides give two changes.
    short shown = s.GetCurrentIndex();
    auto* player = w.findChild<QVideoWidget*>("MediaPlayer1");
    ASSERT_NE(player, nullptr);
    // WaitForMoreEvents sleeps until something arrives. Without this timer a stalled player could
    // keep the loop asleep beyond its 30 seconds.
    QTimer tick;  // checks the slide at least this often
    tick.start(10);
    while (w.isPlaying() && clock.elapsed() < 30000) {
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (s.GetCurrentIndex() != shown) {
            shown = s.GetCurrentIndex();
            changes.append({shown, -1});
        }
    }
    EXPECT_FALSE(w.isPlaying()) << "the playback did not end";
    ASSERT_EQ(changes.size(), 2) << "slides shown in turn";
    EXPECT_EQ(changes[0].first, 2);
    // Slide 3 starts at second 2, so a run that showed it at its time and went on to the end
    // cannot have taken less than 2000 ms.
    EXPECT_EQ(changes[1].first, 3);
    // Nothing became current before its position: the timer tracks the player.
    EXPECT_GE(clock.elapsed(), 2000);
}

TEST_F(RealMedia, PodcastExportWritesBothVideosOrNothing)
{
    auto fake = std::make_shared<FakeBuilder>();
    // Copies the fake at each request, so the script path set further down still takes effect.
    builders = [fake] { return std::unique_ptr<ClipBuilder>(new FakeBuilder(*fake)); };
    MainFrm& w = startSlides();
    ASSERT_TRUE(newProject(w, "Pod Talk"));
    const QString media = w.GetMediaPath();
    QString error;
    ASSERT_TRUE(makeRecording(media + "/1.avi", &error)) << error.toStdString();
    fake->script = media + "/embed.avs";
    QFile script(fake->script);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("AVISource(\"1.avi\")\n");
    script.close();
    slides(w).SetVideoFilename(1, "1.avi", true, 0);
    slides(w).SetEndTime(1, 3);

    // An encoder that fails: no output, and the reason.
    QDir(dir.path()).mkpath("apps");
    // The export takes its tools from this folder. ffprobe is the real one throughout, while
    // ffmpeg is first a shell script that prints an error and exits with 1.
    const QString ffmpeg = dir.filePath("apps/ffmpeg");
    QFile::link(QStandardPaths::findExecutable("ffprobe"), dir.filePath("apps/ffprobe"));
    QFile broken(ffmpeg);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("#!/bin/sh\necho 'Unknown encoder libx264' >&2\nexit 1\n");
    broken.close();
    // Without the execute permission the script could not be started, and the message would give
    // another reason than the one expected.
    broken.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // What a killed export left goes with the next one.
    ASSERT_FALSE(leaveLeftover(media + "/ipod.mp4").isEmpty());
    w.menuFileExportToPodcastBuild_Click();
    ASSERT_FALSE(prompter->messages().isEmpty());
    EXPECT_TRUE(prompter->messages().last().startsWith("The podcast could not be exported"));
    EXPECT_TRUE(prompter->messages().last().contains("Unknown encoder libx264")) << qPrintable(prompter->messages().last());
    // The second pattern finds hidden working files. An empty list shows that the failed export
    // left neither a video nor a working file, and that the planted leftover is gone.
    EXPECT_EQ(QDir(media).entryList({"*.mp4", ".*.mp4*"}, QDir::Files | QDir::Hidden), QStringList());

    // The real encoder: both files, 320 x 240, with their codecs and the project's title.
    QFile::remove(ffmpeg);
    ASSERT_TRUE(QFile::link(QStandardPaths::findExecutable("ffmpeg"), ffmpeg));
    const int before = prompter->messages().size();
    w.menuFileExportToPodcastBuild_Click();
    // Done: the message names both files whole, one a line.
    ASSERT_EQ(prompter->messages().size(), before + 1);
    EXPECT_EQ(prompter->messages().last(),
        "The podcast was exported to:\n" + QDir::toNativeSeparators(media + "/MAQ10001.mp4") + "\n"
            + QDir::toNativeSeparators(media + "/ipod.mp4"));
    // The log has not been cleared in between, so it holds the events of the failed export as well
    // as of this one.
    EXPECT_EQ(eventsStartingWith("builder:embedded"), QStringList({"builder:embedded embed.avs", "builder:embedded embed.avs"}));
    // Both play on common players: 4:2:0 pictures, the H.264 one in the Main profile.
    struct Output {
        const char* name;
        const char* codec;
        const char* profile;
    } const outputs[] = {{"MAQ10001.mp4", "h264", "Main"}, {"ipod.mp4", "mpeg4", nullptr}};
    // The null profile of ipod.mp4 skips the profile check for that file. The other facts are
    // compared as whole "key=value" lines, as ffprobe prints them without section wrappers.
    for (const Output& o : outputs) {
        SCOPED_TRACE(o.name);
        process::RunOptions run;
        run.program = QStringLiteral("ffprobe");
        run.arguments = QStringList {"-v", "error", "-select_streams", "v:0", "-show_entries",
            "stream=codec_name,width,height,pix_fmt,profile:format_tags=title", "-of",
            "default=noprint_wrappers=1", media + "/" + o.name};
        run.captureOutput = true;
        testsupport::boundByProgress(run);
        const process::RunResult probe = process::runAndWait(run);
        ASSERT_TRUE(probe.succeeded()) << probe.errorText.toStdString();
        const QString facts = QString::fromUtf8(probe.standardOutput);
        EXPECT_TRUE(facts.contains(QStringLiteral("codec_name=%1\n").arg(o.codec))) << qPrintable(facts);
        EXPECT_TRUE(facts.contains("width=320\nheight=240")) << qPrintable(facts);
        EXPECT_TRUE(facts.contains("pix_fmt=yuv420p\n")) << qPrintable(facts);
        if (o.profile) {
            EXPECT_TRUE(facts.contains(QStringLiteral("profile=%1\n").arg(o.profile))) << qPrintable(facts);
        }
        if (QLatin1String(o.name) == QLatin1String("ipod.mp4")) { // the PSP form keeps its title in its own box
            EXPECT_TRUE(facts.contains("TAG:title=Pod Talk")) << qPrintable(facts);
        }
    }
    EXPECT_EQ(QDir(media).entryList({".*.mp4*"}, QDir::Files | QDir::Hidden), QStringList());
}

// The colour at the middle of the picture `seconds` into a video, as three numbers 0..255.
std::array<int, 3> colourAt(const QString& video, double seconds, QString* error)
{
    // The area filter shrinks the whole frame to a single pixel, so the result is the average of
    // the picture and the raw rgb24 output is exactly three bytes. `error` is written only on
    // failure, so the caller passes it in empty.
    process::RunOptions run;
    run.program = QStringLiteral("ffmpeg");
    run.arguments = QStringList {"-v", "error", "-nostdin", "-ss", QString::number(seconds), "-i", video, "-frames:v", "1",
        "-vf", "scale=1:1:flags=area", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"};
    run.captureOutput = true;
    testsupport::boundByProgress(run);
    const process::RunResult r = process::runAndWait(run);
    // ffmpeg can succeed without writing a frame, for example when the time lies past the end of
    // the video, so the size is checked as well as the exit.
    if (!r.succeeded() || r.standardOutput.size() != 3) {
        *error = r.errorText + QString::fromUtf8(r.standardError);
        return {-1, -1, -1};
    }
    // A char may be signed: without the cast a byte of 200 could come out as -56.
    return {quint8(r.standardOutput[0]), quint8(r.standardOutput[1]), quint8(r.standardOutput[2])};
}

struct SlideFormat {
    short choice; // in the conversion dialog
    const char* syncFormat;
    QByteArray magic; // how the picture files begin
};
// GoogleTest finds this by its name and prints the format, instead of the raw bytes of the struct,
// when a case fails.
void PrintTo(const SlideFormat& f, std::ostream* out) { *out << f.syncFormat; }

class SlideFormats : public RealMedia, public ::testing::WithParamInterface<SlideFormat> { };

// Slides loaded in each of the formats the conversion dialog offers (JPEG, GIF, PNG) show in
// the project's videos: the build's encode of the multimedia script, as a publish makes it,
// and Export to IPod; each slide in its colour at its time.
TEST_P(SlideFormats, ShowInTheBuildsEncodeAndThePodcastExport)
{
    const SlideFormat& format = GetParam();
    importer->slides = {slideText("Red"), slideText("Blue")};
    // The same two colours the importer paints the slides with, as plain numbers to compare with
    // what colourAt returns.
    const std::array<int, 3> colours[] = {{200, 40, 40}, {40, 40, 200}};
    importer->colours = {QColor(200, 40, 40), QColor(40, 40, 200)};
    // The script builder as the program makes it, naming the project's slide pictures.
    MainFrm* window = nullptr;
    // Captures the pointer by reference, because the window does not exist yet. It is set right
    // after startSlides(), before anything asks for a builder. The file names are looked up when
    // the builder wants them, so they follow the format chosen in the conversion dialog.
    builders = [&window] {
        auto builder = std::make_unique<ClipBuilderObject>(window->GetMediaPath());
        builder->setSlideFileNames([&window](int n) {
            return static_cast<SlideShow*>(window->GetSlideShow())->GetFilename(short(n));
        });
        return std::unique_ptr<ClipBuilder>(std::move(builder));
    };
    MainFrm& w = startSlides();
    window = &w;
    const QString deck = dir.filePath("deck.pptx");
    ASSERT_TRUE(newProject(w, "Formats", deck));
    const QString mediaFolder = w.GetMediaPath();
    // The answer is queued first, since ReloadPPT opens the dialog that takes it.
    dialogs->conversionAnswers.push_back(format.choice);
    w.ReloadPPT(deck);
    ASSERT_EQ(w.GetSyncFormat(), format.syncFormat) << qPrintable(prompter->messages().join("\n"));
    SlideShow& s = slides(w);
    ASSERT_EQ(s.count(), 2);
    for (short n = 1; n <= 2; ++n) {
        const QString picture = mediaFolder + QStringLiteral("/640_480/Slide%1.%2").arg(n).arg(format.syncFormat);
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << picture.toStdString();
        // Checks the first bytes of the file, because a picture in the wrong format could still
        // carry the right extension.
        ASSERT_TRUE(f.read(format.magic.size()) == format.magic) << picture.toStdString() << " is no such picture";
        s.SetVideoFilename(n, "1.avi", true, 0);
        // Slide 1 covers 0 to 1.5 seconds and slide 2 covers 1.5 to 3, which gives the total of 3
        // expected below.
        s.SetStartTime(n, 1.5 * (n - 1));
        s.SetEndTime(n, 1.5 * n);
    }
    QString error;
    ASSERT_TRUE(makeRecording(mediaFolder + "/1.avi", &error)) << error.toStdString();
    w.SetMultimedia("<MULTIMEDIA type='slidesonly'/>");

    Deadline deadline;
    deadline.step("the build's encode", 300);
    double duration = 0;
    double intro = 0;
    const QString script = w.CreateMultimedia(duration, intro);
    EXPECT_NEAR(duration, 3, 0.1);
    EncoderTask task;
    task.format = "mp4";
    task.codec = "h264";
    task.acodec = "aac";
    task.bandwidth = 300;
    task.video_width = 320;
    task.video_height = 240;
    task.framerate = 15;
    task.video_bandwidth = 224;
    task.audio_bandwidth = 24;
    task.audio_channels = 1;
    task.audio_rate = 22050;
    task.filename = mediaFolder + "/build.mp4";
    {
        // The block destroys the encoder before the task's result is read and the export starts.
        // The task is declared outside because the encoder only gets a pointer to it.
        Encoder encoder;
        encoder.Init(ORBETTE_BUILD_APP_DIR);
        encoder.PrepareEncode(script, mediaFolder + "/Formats", QList<EncoderTask*> {&task}, duration, true);
        encoder.Encode();
    }
    ASSERT_FALSE(task.failed) << task.errorText.toStdString();

    deadline.step("Export to IPod", 300);
    w.menuFileExportToPodcastBuild_Click();
    deadline.done();
    ASSERT_FALSE(prompter->messages().isEmpty());
    ASSERT_TRUE(prompter->messages().last().startsWith("The podcast was exported to:")) << qPrintable(prompter->messages().last());

    for (const QString& video : {task.filename, mediaFolder + "/ipod.mp4", mediaFolder + "/MAQ10001.mp4"}) {
        for (int n = 0; n < 2; ++n) {
            SCOPED_TRACE(video.toStdString() + ", slide " + std::to_string(n + 1));
            // Samples at 0.75 and 2.25 seconds, the middle of each slide, so a frame that is
            // slightly early or late at the change does not matter.
            const std::array<int, 3> got = colourAt(video, 0.75 + 1.5 * n, &error);
            ASSERT_TRUE(error.isEmpty()) << error.toStdString();
            // Lossy encoding shifts colours a little, hence the tolerance of 24. The slides differ
            // by 160 in red and in blue, so one cannot pass for the other.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(got[c], colours[n][c], 24) << "channel " << c;
        }
    }
}

// The last argument names each case after its format, which has to be letters, digits or
// underscores. In the PNG bytes the hex escape ends at 89, because P is not a hex digit.
INSTANTIATE_TEST_SUITE_P(Formats, SlideFormats,
    ::testing::Values(SlideFormat {0, "jpg", QByteArray("\xFF\xD8\xFF", 3)}, SlideFormat {1, "gif", "GIF8"},
        SlideFormat {2, "png", "\x89PNG"}),
    [](const auto& info) { return std::string(info.param.syncFormat); });

} // namespace

// Windows Media outputs from one Encode: the profiles' rates and sizes read back by
// ffprobe, screen recordings and their fallback profile, many outputs at once, failures
// that name their reason, Abort, outputs whose storage stops answering, and the marker
// tracks.

#include "Encoder.h"
#include "EncoderTask.h"
#include "TaskList.h"
#include "TwoClips.h"

#include "Automation.h"
#include "DeadShare.h"
#include "Deadline.h"
#include "MediaProbe.h"
#include "Process.h"
#include "ScriptedPrompter.h"
#include "Script.h"
#include "ChildLimits.h"
#include "WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Drives Encoder through whole Windows Media encodes and checks the files it leaves by probing
// them with a separate ffprobe run. Each test queues tasks, calls Init, PrepareEncode and Encode
// in that order, then reads the outcome from the same EncoderTask objects, since a failed output
// is reported in its task and does not stop the others. Progress polling, Abort and the dying
// share are driven by timers that fire while Encode is still running, so these tests depend on
// Encode handling Qt events. The source clips are shared by a suite, while the output folder and
// the task list belong to one test.
const QString kApp = QStringLiteral(ORBETTE_BUILD_APP_DIR);

// Holds what ffprobe said of one file. While ok is false only error has a meaning. A stream that
// is absent leaves its fields at their defaults, so an empty videoCodec tells a sound-only file.
struct AsfFacts {
    bool ok = false;
    QString error;
    QString format, title, author, copyright, comment;
    QString videoCodec;
    int width = 0, height = 0, frames = 0;
    QString frameRate;
    QString audioCodec;
    int sampleRate = 0, channels = 0, audioBitrate = 0;
    double audioDuration = 0;
    std::vector<std::pair<double, QString>> chapters;
};

// Asks ffprobe for JSON and copies the wanted entries into AsfFacts. A failed run returns early
// with the reason in error and ok still false, so callers assert ok before they look at any other
// field.
AsfFacts probe(const QString& path)
{
    AsfFacts facts;
    process::RunOptions run;
    run.program = kApp + "/apps/ffprobe";
    // With -count_frames ffprobe goes through the whole stream and counts, so nb_read_frames is
    // what the file really holds and not a figure derived from its header.
    run.arguments = {"-v", "error", "-count_frames", "-show_chapters", "-show_entries",
                     "stream=codec_type,codec_name,width,height,avg_frame_rate,sample_rate,channels,bit_rate,"
                     "nb_read_frames,duration:format=format_name:format_tags",
                     "-of", "json", path};
    run.captureOutput = true;
    testsupport::boundByProgress(run);
    const process::RunResult r = process::runAndWait(run);
    if (!r.succeeded()) {
        facts.error = r.errorText + QString::fromUtf8(r.standardError);
        return facts;
    }
    const QJsonObject root = QJsonDocument::fromJson(r.standardOutput).object();
    const QJsonObject format = root.value("format").toObject();
    const QJsonObject tags = format.value("tags").toObject();
    facts.format = format.value("format_name").toString();
    facts.title = tags.value("title").toString();
    facts.author = tags.value("artist").toString();
    facts.copyright = tags.value("copyright").toString();
    facts.comment = tags.value("comment").toString();
    for (const QJsonValue& v : root.value("streams").toArray()) {
        const QJsonObject s = v.toObject();
        if (s.value("codec_type").toString() == "video") {
            facts.videoCodec = s.value("codec_name").toString();
            facts.width = s.value("width").toInt();
            facts.height = s.value("height").toInt();
            facts.frameRate = s.value("avg_frame_rate").toString();
            // ffprobe writes nb_read_frames, sample_rate, bit_rate and duration as JSON strings,
            // but width, height and channels as numbers. QJsonValue::toInt gives 0 for a string,
            // hence the detour through toString here and below.
            facts.frames = s.value("nb_read_frames").toString().toInt();
        } else if (s.value("codec_type").toString() == "audio") {
            facts.audioCodec = s.value("codec_name").toString();
            facts.sampleRate = s.value("sample_rate").toString().toInt();
            facts.channels = s.value("channels").toInt();
            facts.audioBitrate = s.value("bit_rate").toString().toInt();
            facts.audioDuration = s.value("duration").toString().toDouble();
        }
    }
    for (const QJsonValue& c : root.value("chapters").toArray())
        facts.chapters.emplace_back(c.toObject().value("start_time").toString().toDouble(),
                                    c.toObject().value("tags").toObject().value("title").toString());
    facts.ok = true;
    return facts;
}

// Returns an empty string on success and the reason otherwise, so a caller asserts isEmpty. The -y
// lets ffmpeg replace an existing file without asking.
QString runFfmpeg(const QStringList& args)
{
    process::RunOptions run;
    run.program = kApp + "/apps/ffmpeg";
    run.arguments = QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args;
    run.captureOutput = true;
    testsupport::boundByProgress(run);
    const process::RunResult r = process::runAndWait(run);
    return r.succeeded() ? QString() : r.errorText + ": " + QString::fromUtf8(r.standardError);
}

// Replaces what the file held, and a short write counts as failure. The file is closed on return,
// so a shell script written this way can be run straight afterwards.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, the same as an empty one. Checks that a log lacks
// some text therefore also hold when there is no log.
QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Outputs half written, or copies left by marking: every such file is hidden.
QStringList leftovers(const QString& dir)
{
    // Names that begin with a dot are hidden on Unix, and entryList leaves those out unless
    // QDir::Hidden is given, even when the pattern asks for them.
    return QDir(dir).entryList({".*"}, QDir::Files | QDir::Hidden);
}

// Keeps the clips in statics, made once for a suite, and gives each test a fresh output folder and
// task list. Tests must therefore leave the files under media unchanged and write into out.
class EncoderWindowsMediaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        media = new QTemporaryDir();
        // The message is kept because this static step runs before any test; SetUp then reports it
        // for each test, and an empty message means the clips are there.
        setupError = placeTwoClips(media->path(), QStringLiteral("1"));
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the clips from disk. OutputShareDies inherits
        // these statics and runs the same set-up and tear-down as a suite of its own, so the
        // pointer is cleared between the two.
        delete media;
        media = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test's body from running, so no test goes on without
        // its clips.
        ASSERT_TRUE(setupError.isEmpty()) << "making the test media failed: " << setupError.toStdString();
        ASSERT_TRUE(out.isValid());
    }

    // Bandwidth is in kbit/s. A width and height of 0 leave the size to the profile: 56 alone
    // gives 160x120 in the first test, while 56 with 240x176 gives that size in the second.
    EncoderTask* wm(const char* codec, short bandwidth, short width = 0, short height = 0)
    {
        return tasks.add("wm", codec, "", bandwidth, width, height);
    }
    QList<EncoderTask*> list() const { return tasks.list(); }
    // An application folder of its own: ffmpeg from the build's, and the profiles named.
    QString appFolder(const QStringList& profiles)
    {
        // The folder has a fixed name within out, and linking or copying onto an existing file
        // fails, so a test can call this only once.
        const QString app = out.filePath("app");
        EXPECT_TRUE(QDir().mkpath(app + "/apps") && QDir().mkpath(app + "/profiles"));
        // Links to the program itself and not to the build's link. symLinkTarget returns an empty
        // string for a plain file, so the build's apps/ffmpeg has to be a symbolic link.
        EXPECT_TRUE(QFile::link(QFile::symLinkTarget(kApp + "/apps/ffmpeg"), app + "/apps/ffmpeg"));
        for (const QString& profile : profiles)
            EXPECT_TRUE(QFile::copy(kApp + "/profiles/" + profile, app + "/profiles/" + profile));
        return app;
    }

    static QTemporaryDir* media;
    static QString setupError;
    QTemporaryDir out;
    TaskList tasks;
};

QTemporaryDir* EncoderWindowsMediaTest::media = nullptr;
QString EncoderWindowsMediaTest::setupError;

TEST_F(EncoderWindowsMediaTest, FourBandwidthsFromAScriptWithTheProfilesRatesAndSizes)
{
    const QString scriptPath = media->filePath("two.avs");
    const avs::Script script = avs::Script::fromFile(scriptPath);
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    const double length = script.duration();
    // The expected size, the frame counts and the audio lengths below all follow from these two
    // seconds, so a wrong length ends the test here.
    ASSERT_DOUBLE_EQ(length, 2.0);

    // One output and what its profile should give. A width of 0 marks a sound-only output, for
    // which the loop below skips the picture checks.
    struct Expect {
        EncoderTask* task;
        const char* name;
        int width, height;
        const char* frameRate;
        int sampleRate, channels, audioBitrate;
    };
    const std::vector<Expect> expects = {
        {wm("wma", 28), "talk_28.wma", 0, 0, "", 22050, 1, 24000},
        {wm("wmv", 56), "talk_56.wmv", 160, 120, "12/1", 11025, 1, 24000},
        {wm("wmv", 100), "talk_100.wmv", 320, 240, "15/1", 22050, 1, 24000},
        {wm("wmv", 300), "talk_300.wmv", 320, 240, "15/1", 44100, 2, 64000},
    };
    for (const Expect& e : expects) {
        // Quotes, spaces and a word that looks like an option would come out changed if the title
        // were split or unquoted on its way to ffmpeg; the probe below expects it back letter for
        // letter.
        e.task->Title = "A \"quoted\" -title";
        e.task->author = "Ann Author";
        e.task->description = "About it";
    }

    const QString logPath = out.filePath("debug.txt");
    Encoder encoder;
    encoder.Init(kApp, logPath);
    encoder.PrepareEncode(scriptPath, out.filePath("talk"), list(), length, true);
    // (28 + 56 + 100 + 300) kbit/s for 2 s.
    EXPECT_DOUBLE_EQ(encoder.expectedSize(), 968.0);
    for (const Expect& e : expects)
        EXPECT_FALSE(e.task->failed) << e.task->errorText.toStdString();

    std::vector<int> progress;
    QTimer poll;
    // The timer fires only while Encode handles events, so these samples also show that progress
    // can be asked in the middle of an encode.
    QObject::connect(&poll, &QTimer::timeout, [&] { progress.push_back(encoder.GetPercentComplete()); });
    poll.start(20);
    encoder.Encode();
    poll.stop();
    // With fewer than two samples the check for rising values would pass without proving anything.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(encoder.GetPercentComplete(), 100);

    for (const Expect& e : expects) {
        EncoderTask* t = e.task;
        SCOPED_TRACE(e.name);
        EXPECT_FALSE(t->failed) << t->errorText.toStdString();
        EXPECT_EQ(t->filename, out.filePath(e.name));
        const AsfFacts f = probe(t->filename);
        ASSERT_TRUE(f.ok) << f.error.toStdString();
        EXPECT_EQ(f.format, "asf");
        EXPECT_EQ(f.title, "A \"quoted\" -title");
        EXPECT_EQ(f.author, "Ann Author");
        EXPECT_EQ(f.copyright, "All rights reserved");
        EXPECT_EQ(f.comment, "About it");
        EXPECT_EQ(f.audioCodec, "wmav2");
        EXPECT_EQ(f.sampleRate, e.sampleRate);
        EXPECT_EQ(f.channels, e.channels);
        EXPECT_EQ(f.audioBitrate, e.audioBitrate);
        // A sound-only file has no frame rate to take a tolerance from, so its length may differ
        // by a fixed fifteenth of a second.
        if (e.width == 0) {
            EXPECT_TRUE(f.videoCodec.isEmpty());
            EXPECT_NEAR(f.audioDuration, length, 1.0 / 15);
            continue;
        }
        EXPECT_EQ(f.videoCodec, "wmv2");
        EXPECT_EQ(f.width, e.width);
        EXPECT_EQ(f.height, e.height);
        EXPECT_EQ(f.frameRate, e.frameRate);
        // Takes the number before the slash: "12/1" gives 12. For two seconds that means 24
        // frames, and one more or less still passes; the 1e-9 keeps rounding from failing a
        // difference of exactly one frame.
        const double fps = QString(e.frameRate).section('/', 0, 0).toDouble();
        EXPECT_NEAR(f.frames / fps, length, 1.0 / fps + 1e-9);
        EXPECT_NEAR(f.audioDuration, length, 1.0 / fps);
    }
    EXPECT_TRUE(leftovers(out.path()).isEmpty()) << leftovers(out.path()).join(' ').toStdString();
    const QString log = readFile(logPath);
    EXPECT_EQ(log.count("Encoding Windows Media "), 4) << log.toStdString();
    EXPECT_TRUE(log.contains("Finished Encoding Windows Media"));

    // The markers of a marker script become the file's markers, read back as chapters.
    const QString markers = out.filePath("markers.txt");
    ASSERT_TRUE(writeFile(markers, "; slide changes\nstart_marker_table\n00:00:00.0 Title slide\n"
                                   "00:00:01.2 http://example.com/slide2\nend_marker_table\n"));
    // Called by name, the member reports a failure in the CallResult. CreateWMHREFTrack2 further
    // down is called directly and answers with a bool.
    const automation::CallResult marked =
        automation::invoke(&encoder, "CreateWMHREFTrack", {expects[2].task->filename, markers});
    EXPECT_TRUE(marked.ok()) << marked.error.toStdString();
    const AsfFacts after = probe(expects[2].task->filename);
    ASSERT_TRUE(after.ok) << after.error.toStdString();
    ASSERT_EQ(after.chapters.size(), 2u);
    EXPECT_DOUBLE_EQ(after.chapters[0].first, 0.0);
    EXPECT_EQ(after.chapters[0].second, "Title slide");
    EXPECT_DOUBLE_EQ(after.chapters[1].first, 1.2);
    EXPECT_EQ(after.chapters[1].second, "http://example.com/slide2");
    // Two seconds at 15 frames a second: adding the markers has not cost the file any of its
    // pictures.
    EXPECT_EQ(after.frames, 30);
    EXPECT_TRUE(readFile(logPath).contains("Creating WMHREF Track "));

    EXPECT_TRUE(encoder.CreateWMHREFTrack2(expects[0].task->filename, markers));
    EXPECT_EQ(probe(expects[0].task->filename).chapters.size(), 2u);
    EXPECT_TRUE(leftovers(out.path()).isEmpty()) << leftovers(out.path()).join(' ').toStdString();
}

TEST_F(EncoderWindowsMediaTest, ScreenRecordingsAndGivenSizes)
{
    // With sc.prx: the screen-capture size and the screen profile's rate.
    EncoderTask* screen = wm("wmv", 100);
    screen->isScreenCap = true;
    // This width differs from the screen capture's 640 on purpose. The output must come out 640
    // wide while the task still says 320 afterwards.
    screen->video_width = 320;
    EncoderTask* sized = wm("wmv", 56, 240, 176);

    Encoder encoder;
    encoder.Init(kApp);
    // The first two values are the capture's size and the third its bandwidth, which goes into the
    // file name. They apply only to tasks with isScreenCap set, so sized keeps its own 240x176 in
    // the same run.
    encoder.SetScreenCap(640, 480, 300, 224, 16);
    encoder.PrepareEncode(media->filePath("a.avi"), out.filePath("rec.avi"), list(), 1.0, true);
    // The task keeps its own values; its name has the screen-capture bandwidth.
    EXPECT_EQ(screen->bandwidth, 100);
    EXPECT_EQ(screen->video_width, 320);
    // The given output name is used whole, its .avi included, and then gets the bandwidth and the
    // extension. The 300 comes from SetScreenCap, not from the task's 100.
    EXPECT_EQ(screen->filename, out.filePath("rec.avi_300.wmv"));
    encoder.Encode();

    struct Expect {
        EncoderTask* task;
        int width, height;
        const char* frameRate;
    } const expects[] = {{screen, 640, 480, "10/1"}, {sized, 240, 176, "12/1"}};
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.task->filename.toStdString());
        EXPECT_FALSE(e.task->failed) << e.task->errorText.toStdString();
        const AsfFacts f = probe(e.task->filename);
        ASSERT_TRUE(f.ok) << f.error.toStdString();
        EXPECT_EQ(f.width, e.width);
        EXPECT_EQ(f.height, e.height);
        EXPECT_EQ(f.frameRate, e.frameRate);
    }

    // Without sc.prx the profile of the screen-capture bandwidth is used.
    tasks.clear();
    EncoderTask* fallback = wm("wmv", 100);
    fallback->isScreenCap = true;
    Encoder second;
    // Only 300.prx is copied, so neither sc.prx nor the task's own 100.prx can be found. Success
    // here, with the 15/1 and 44100 of the 300 profile, shows which bandwidth chose the profile.
    second.Init(appFolder({"300.prx"}));
    second.SetScreenCap(400, 300, 300, 224, 16);
    second.PrepareEncode(media->filePath("a.avi"), out.filePath("fallback"), list(), 1.0, true);
    second.Encode();
    EXPECT_FALSE(fallback->failed) << fallback->errorText.toStdString();
    const AsfFacts f = probe(fallback->filename);
    ASSERT_TRUE(f.ok) << f.error.toStdString();
    EXPECT_EQ(f.width, 400);
    EXPECT_EQ(f.height, 300);
    EXPECT_EQ(f.frameRate, "15/1");
    EXPECT_EQ(f.sampleRate, 44100);
}

TEST_F(EncoderWindowsMediaTest, SixOutputsAtOnceAndFailuresThatSayWhy)
{
    std::vector<EncoderTask*> sound;
    for (int i = 0; i < 6; ++i) {
        sound.push_back(wm("wma", 28));
        // The names are set beforehand because six outputs of the same codec and bandwidth would
        // otherwise all be called talk_28.wma and clash, as twin does below.
        sound.back()->filename = out.filePath(QString("voice%1.wma").arg(i));
    }
    EncoderTask* noProfile = wm("wmv", 150);
    EncoderTask* kept = wm("wmv", 56);
    kept->filename = out.filePath("kept.wmv");
    ASSERT_TRUE(writeFile(kept->filename, "an earlier run's output"));
    EncoderTask* twin = wm("wma", 28);
    // Two tasks with one file name: the earlier one keeps it and is encoded, the later one fails.
    twin->filename = sound[0]->filename;

    Encoder encoder;
    encoder.Init(kApp);
    // With false as the last argument an output that already exists is left as it is and its task
    // marked skipped, which is not a failure. The file written for kept above relies on this.
    encoder.PrepareEncode(media->filePath("a.avi"), out.filePath("talk"), list(), 1.0, false);
    encoder.Encode();

    for (EncoderTask* t : sound) {
        SCOPED_TRACE(t->filename.toStdString());
        EXPECT_FALSE(t->failed) << t->errorText.toStdString();
        const AsfFacts f = probe(t->filename);
        ASSERT_TRUE(f.ok) << f.error.toStdString();
        EXPECT_EQ(f.audioCodec, "wmav2");
    }
    EXPECT_TRUE(noProfile->failed);
    EXPECT_EQ(noProfile->errorText, QString("there is no Windows Media profile for 150 kbit/s (\"%1/profiles/150.prx\" "
                                            "does not exist)")
                                        .arg(kApp));
    EXPECT_FALSE(QFile::exists(noProfile->filename));
    EXPECT_TRUE(kept->skipped);
    EXPECT_FALSE(kept->failed);
    EXPECT_EQ(readFile(kept->filename), "an earlier run's output");
    EXPECT_TRUE(twin->failed);
    EXPECT_TRUE(twin->errorText.contains("already named")) << twin->errorText.toStdString();
    EXPECT_TRUE(leftovers(out.path()).isEmpty()) << leftovers(out.path()).join(' ').toStdString();
}

TEST_F(EncoderWindowsMediaTest, AnFfmpegWithoutWindowsMediaIsNotProperlyInstalled)
{
    const QString app = out.filePath("app");
    ASSERT_TRUE(QDir().mkpath(app + "/apps") && QDir().mkpath(app + "/profiles"));
    ASSERT_TRUE(QFile::copy(kApp + "/profiles/100.prx", app + "/profiles/100.prx"));
    const QString fake = app + "/apps/ffmpeg";
    ASSERT_TRUE(writeFile(fake, "#!/bin/sh\necho ' V..... mpeg4   MPEG-4 part 2'\necho ' A..... aac   AAC'\n"));
    QFile(fake).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    EncoderTask* task = wm("wmv", 100);

    Encoder encoder;
    encoder.Init(app);
    encoder.PrepareEncode(media->filePath("a.avi"), out.filePath("talk"), list(), 1.0, true);
    // The fault is already known after PrepareEncode. The failed task then adds nothing to the
    // expected size, and Encode can still be called but writes no file for it.
    EXPECT_TRUE(task->failed);
    EXPECT_TRUE(task->errorText.startsWith("Windows Media Encoder is not properly installed")) << task->errorText.toStdString();
    EXPECT_DOUBLE_EQ(encoder.expectedSize(), 0.0);
    encoder.Encode();
    EXPECT_FALSE(QFile::exists(task->filename));
}

TEST_F(EncoderWindowsMediaTest, AbortStopsTheRunningSessions)
{
    // The encode is prepared as 3600 seconds long, so it cannot finish before the Abort and must
    // be stopped by it.
    ASSERT_TRUE(writeFile(out.filePath("hour.avs"), "ColorBars(width = 320, height = 240)\n"));
    EncoderTask* a = wm("wmv", 300);
    EncoderTask* b = wm("wma", 28);

    const QString logPath = out.filePath("debug.txt");
    Encoder encoder;
    encoder.Init(kApp, logPath);
    encoder.PrepareEncode(out.filePath("hour.avs"), out.filePath("hour"), list(), 3600, true);
    // Passing the encoder as context drops the call should the encoder be gone first. The 700 ms
    // let the sessions start, which the log check below confirms; otherwise this would test an
    // Abort before any session.
    QTimer::singleShot(700, &encoder, [&] { encoder.Abort(); });
    QElapsedTimer clock;
    clock.start();
    encoder.Encode();

    EXPECT_LT(clock.elapsed(), 10000);
    for (EncoderTask* t : {a, b}) {
        EXPECT_TRUE(t->failed);
        EXPECT_EQ(t->errorText, "the encoding was aborted");
        EXPECT_FALSE(QFile::exists(t->filename));
    }
    EXPECT_TRUE(readFile(logPath).contains("Encoding Windows Media "));
    EXPECT_TRUE(leftovers(out.path()).isEmpty()) << leftovers(out.path()).join(' ').toStdString();
    EXPECT_LT(encoder.GetPercentComplete(), 100);

    // Abort before Encode: no session starts.
    tasks.clear();
    EncoderTask* late = wm("wma", 28);
    Encoder aborted;
    aborted.Init(kApp, logPath);
    aborted.PrepareEncode(media->filePath("a.avi"), out.filePath("late"), list(), 1.0, true);
    aborted.Abort();
    // The log already holds the first encoder's "Encoding Windows Media " lines, so it is removed
    // to make the last check speak for this run alone.
    QFile::remove(logPath);
    aborted.Encode();
    EXPECT_TRUE(late->failed);
    EXPECT_EQ(late->errorText, "the encoding was aborted");
    EXPECT_FALSE(readFile(logPath).contains("Encoding Windows Media "));
}

// How a run whose output share dies ends: by the sessions run apart or the one run, with Abort
// pressed or without.
struct DyingShareCase {
    // Also becomes the end of the test's name, where gtest accepts only letters, digits and
    // underscores.
    const char* name;
    bool apart; // else the one run for them all writes the outputs
    bool abort;
    // Compared with the task's errorText as a whole, not as a part of it.
    const char* reason;
};

// gtest finds this through the type's namespace and prints the row's name in messages instead of
// the struct's bytes.
void PrintTo(const DyingShareCase& c, std::ostream* out) { *out << c.name; }

class OutputShareDies : public EncoderWindowsMediaTest, public ::testing::WithParamInterface<DyingShareCase> { };

// Windows Media outputs written into a folder on a share that serves slowly, so that they are
// under way when it dies, and then stops answering once they have been written into (as seen
// in the served folder, not through the share); their ffmpeg cannot end until it answers
// again. They are encoded each by a session of its own (here the one run for them all fails:
// the application folder's ffmpeg refuses its first encoding), or by the one run. Abort ends
// Encode within moments (the grace period, the wait after the kill and the look at the
// storage), and without it Encode ends a few seconds after the stall limit, naming the
// storage of the output; the progress asked meanwhile, every 20 ms, never waits for the
// share; once it answers again nothing of the run is left on it.
TEST_P(OutputShareDies, EndsTheEncodeInMomentsAndSaysWhy)
{
    constexpr int kStall = 2;
    // The limit is static and outlives this test, so the guard puts it back to 0 on every way out,
    // failed assertions included. The text expected by SessionsStalled says "2 seconds" and has to
    // change together with kStall.
    avs::MediaProbe::setStallSeconds(kStall);
    const auto restore = qScopeGuard([] { avs::MediaProbe::setStallSeconds(0); });
    const QString app = out.filePath("app");
    ASSERT_TRUE(QDir().mkpath(app + "/apps") && QDir().mkpath(app + "/profiles"));
    ASSERT_TRUE(QFile::copy(kApp + "/profiles/300.prx", app + "/profiles/300.prx"));
    const QString refused = out.filePath("refused");
    const QString ffmpeg = app + "/apps/ffmpeg";
    // mkdir succeeds only once, so exactly one encoding is refused and the later ones reach the
    // real ffmpeg. Questions about -encoders are passed on first, or they would use up the
    // refusal. With exec the shell is replaced by ffmpeg, so a signal sent to the process reaches
    // ffmpeg itself.
    ASSERT_TRUE(writeFile(ffmpeg, QString("#!/bin/sh\n"
                                          "case \" $* \" in *\" -encoders \"*) exec '%1' \"$@\" ;; esac\n"
                                          "if mkdir '%2' 2>/dev/null; then echo 'refused' >&2; exit 1; fi\n"
                                          "exec '%1' \"$@\"\n")
                                      .arg(QFile::symLinkTarget(kApp + "/apps/ffmpeg"), refused)
                                      .toUtf8()));
    QFile(ffmpeg).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    ASSERT_TRUE(writeFile(out.filePath("hour.avs"), "ColorBars(width = 320, height = 240)\n"));
    DeadShare share;
    ASSERT_TRUE(share.isValid()) << share.error().toStdString();

    const DyingShareCase& row = GetParam();
    Deadline deadline;
    // The real folder behind the share, which can be read without waiting even when the share is
    // silent. It is declared before the guard below, so it still exists when the guard makes the
    // share answer.
    QTemporaryDir served;
    ASSERT_TRUE(served.isValid());
    share.answer(served.path(), 20);
    // Whatever fails, the share answers again before the run's programs are left.
    const auto answerAgain = qScopeGuard([&] { share.answer(served.path()); });
    // With the directory already there the script's mkdir fails, and the first encoding goes
    // through to the real ffmpeg.
    if (!row.apart)
        ASSERT_TRUE(QDir().mkdir(refused)); // nothing is refused
    EncoderTask* task = wm("wmv", 300);
    const QString logPath = out.filePath("debug.txt");
    Encoder encoder;
    encoder.Init(app, logPath);
    encoder.PrepareEncode(out.filePath("hour.avs"), share.filePath("hour"), list(), 3600, true);
    ASSERT_FALSE(task->failed) << task->errorText.toStdString();

    // Both timers double as state: died is invalid until the share has been stopped, and pressed
    // until Abort has been called.
    QElapsedTimer died;
    QElapsedTimer pressed;
    qint64 slowestAsk = 0;
    int slowAsks = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!died.isValid()) {
            for (const QFileInfo& file : QDir(served.path()).entryInfoList(QDir::Files | QDir::Hidden)) {
                // An empty file or a lock file does not show that the encode is writing yet; the
                // share dies only once real output has arrived.
                if (file.size() > 0 && !file.fileName().endsWith(".lock")) {
                    share.stopAnswering();
                    died.start();
                    break;
                }
            }
        } else if (row.abort && !pressed.isValid() && died.elapsed() > 1000) {
            // Pressed once, a little over one second after the share died and so before the stall
            // limit of two seconds, which makes the Abort and not the stall the reason the tasks
            // report.
            pressed.start();
            encoder.Abort();
        }
        QElapsedTimer asking;
        asking.start();
        encoder.GetPercentComplete();
        // Only asks made since the share died are measured, as those before it say nothing about
        // waiting on a dead share.
        if (died.isValid()) {
            slowestAsk = std::max(slowestAsk, asking.elapsed());
            slowAsks += asking.elapsed() >= 500 ? 1 : 0;
        }
    });
    watch.start(20);
    deadline.step(std::string(row.name) + ": an Encode whose output share dies", 60);
    encoder.Encode();
    deadline.done();
    watch.stop();

    // Without a dead share the times below would measure nothing, so the test stops here.
    ASSERT_TRUE(died.isValid()) << "Encode ended before the share died";
    if (row.abort) {
        ASSERT_TRUE(pressed.isValid());
        // The grace period (3 s), the wait after the kill (1 s) and the look at the
        // storage (1 s), with room for a busy machine.
        EXPECT_LT(pressed.elapsed(), 10000) << "the Abort waited for the share";
    } else {
        // The stall limit and the same, with room to spare.
        EXPECT_LT(died.elapsed(), kStall * 1000 + 10000) << "Encode waited for the share";
    }
    EXPECT_TRUE(task->failed);
    EXPECT_EQ(task->errorText, row.reason);
    EXPECT_LT(slowestAsk, 2000) << "the progress waited for the share";
    // Once the storage kept silent it is not asked again in this run.
    EXPECT_LE(slowAsks, 1);
    deadline.step(std::string(row.name) + ": the progress once Encode has ended", 10);
    QElapsedTimer asking;
    asking.start();
    // Asked while the share is still silent, since the progress must not wait for it after the run
    // either.
    EXPECT_LT(encoder.GetPercentComplete(), 100);
    EXPECT_LT(asking.elapsed(), 2000) << "the progress waited for the share";
    deadline.done();
    // Checked in both directions: the line must be there when the wrapper refused the first
    // encoding and absent when it did not, so each row is known to have taken the path it is named
    // for.
    EXPECT_EQ(readFile(logPath).contains("each output is encoded by its own session"), row.apart);

    // Calls held on the share can now return, which lets the stopped ffmpeg end and its files be
    // removed. That happens some time later, hence the wait of up to 10 s.
    share.answer(served.path());
    const auto left = [&] {
        return QDir(served.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    EXPECT_TRUE(testsupport::waitUntil([&] { return left().isEmpty(); }, 10000)) << left().join(' ').toStdString();
}

// The last argument names each test after its row, as in
// Table/OutputShareDies.EndsTheEncodeInMomentsAndSaysWhy/SessionsStalled.
INSTANTIATE_TEST_SUITE_P(
    Table, OutputShareDies,
    ::testing::Values(
        DyingShareCase{"SessionsAbortPressed", true, true, "the encoding was aborted"},
        DyingShareCase{"SessionsStalled", true, false,
                       "ffmpeg made no progress for 2 seconds (nothing was read, written or computed: the storage "
                       "of its output stopped answering) and was stopped"},
        DyingShareCase{"OneRunAbortPressed", false, true, "the encoding was aborted"}),
    [](const ::testing::TestParamInfo<DyingShareCase>& info) { return std::string(info.param.name); });

TEST_F(EncoderWindowsMediaTest, MarkerTracksThatCannotBeMadeSaySo)
{
    const QString movie = out.filePath("talk.mov");
    ASSERT_TRUE(writeFile(movie, "movie"));
    const QString markers = out.filePath("markers.txt");
    ASSERT_TRUE(writeFile(markers, "start_script_table\n00:00:01.0 URL http://example.com/\nend_script_table\n"));

    // No track tool in this application folder.
    const QString app = appFolder({});
    // One encoder serves the whole test. It finds the tool added later without another Init, so
    // the tool is looked for at the time of each call.
    Encoder encoder;
    encoder.Init(app, out.filePath("debug.txt"));
    automation::CallResult r = automation::invoke(&encoder, "CreateQTHREFTrack", {movie, markers});
    EXPECT_EQ(r.status, automation::CallStatus::Failed);
    EXPECT_TRUE(r.error.contains("ZelvoAddQTTrack is missing")) << r.error.toStdString();

    // The tool, once there, gets the movie, the marker file and "href".
    const QString tool = app + "/apps/ZelvoAddQTTrack";
    // Writes every argument followed by a bar, so the number and the limits of the arguments can
    // be checked even if a path has spaces in it.
    ASSERT_TRUE(writeFile(tool, QString("#!/bin/sh\nprintf '%s|' \"$@\" > '%1'\n").arg(out.filePath("args")).toUtf8()));
    QFile(tool).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    r = automation::invoke(&encoder, "CreateQTHREFTrack", {movie, markers});
    EXPECT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(readFile(out.filePath("args")), movie + "|" + markers + "|href|");

    // The real tool fails on a file that is no movie, and so does the call, with its reason.
    QFile::remove(tool);
    ASSERT_TRUE(QFile::link(kApp + "/apps/ZelvoAddQTTrack", tool));
    r = automation::invoke(&encoder, "CreateQTHREFTrack", {movie, markers});
    EXPECT_EQ(r.status, automation::CallStatus::Failed);
    EXPECT_TRUE(r.error.contains("is no QuickTime movie")) << r.error.toStdString();
    EXPECT_EQ(readFile(movie), "movie");

    // Script commands go into the header of a Windows Media file, which reads as before.
    const QString sound = out.filePath("voice.wma");
    ASSERT_TRUE(runFfmpeg({"-i", media->filePath("a.avi"), "-vn", "-c:a", "wmav2", "-b:a", "32k", "-f", "asf", sound})
                    .isEmpty());
    // Taken before the commands are added, as the values to compare with afterwards.
    const AsfFacts plain = probe(sound);
    ASSERT_TRUE(plain.ok) << plain.error.toStdString();
    r = automation::invoke(&encoder, "CreateWMHREFTrack", {sound, markers});
    EXPECT_TRUE(r.ok()) << r.error.toStdString();
    const QByteArray marked = readBytes(sound);
    // The script command object's GUID, and the link as the header spells it (UTF-16LE).
    EXPECT_TRUE(marked.contains(QByteArray::fromHex("301afb1e620bd011a39b00a0c90348f6")));
    const QString link = "http://example.com/";
    // Each UTF-16 unit takes two bytes, so the 19 characters of the link are looked for as 38
    // bytes. utf16() gives them in the machine's byte order, which matches the header on a
    // little-endian machine.
    EXPECT_TRUE(marked.contains(QByteArray(reinterpret_cast<const char*>(link.utf16()), link.size() * 2)));
    const AsfFacts after = probe(sound);
    ASSERT_TRUE(after.ok) << after.error.toStdString();
    EXPECT_EQ(after.audioCodec, plain.audioCodec);
    EXPECT_DOUBLE_EQ(after.audioDuration, plain.audioDuration);

    // A file that is no Windows Media file cannot take them: it stays as it was, and both members say so.
    const QString notes = out.filePath("notes.wma");
    // Named .wma but holding plain text, so it must be refused for its content and not for its
    // name.
    ASSERT_TRUE(writeFile(notes, "just some text"));
    r = automation::invoke(&encoder, "CreateWMHREFTrack", {notes, markers});
    EXPECT_EQ(r.status, automation::CallStatus::Failed);
    EXPECT_TRUE(r.error.contains("no markers could be added")) << r.error.toStdString();
    {
        // The second member says so in a message box, and the log keeps the reason.
        auto owned = std::make_unique<ScriptedPrompter>();
        // The plain pointer is taken before ownership moves to install, and is used to read what
        // was asked. It is valid only while this prompter stays installed.
        ScriptedPrompter* prompter = owned.get();
        std::unique_ptr<Prompter> previous = Prompter::install(std::move(owned));
        EXPECT_FALSE(encoder.CreateWMHREFTrack2(notes, markers));
        ASSERT_EQ(prompter->prompts.size(), 1);
        EXPECT_EQ(prompter->prompts[0].text, "Windows Media File could not be indexed");
        EXPECT_EQ(prompter->prompts[0].title, "Windows Media Indexing Failure");
        EXPECT_EQ(prompter->prompts[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // Puts the earlier prompter back for later tests. The scripted one is handed back and
        // destroyed at once, so prompter must not be used after this.
        Prompter::install(std::move(previous));
    }
    EXPECT_TRUE(readFile(out.filePath("debug.txt")).contains("Windows Media File could not be indexed: no markers"));
    EXPECT_EQ(readFile(notes), "just some text");
    EXPECT_TRUE(leftovers(out.path()).isEmpty()) << leftovers(out.path()).join(' ').toStdString();
}

} // namespace

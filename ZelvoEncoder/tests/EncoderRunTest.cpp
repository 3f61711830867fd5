// Real encoding runs with ffmpeg: the outputs of the presets from a two-clip script,
// failures that leave nothing behind, Abort, hinting, and a media file read directly.

#include "Encoder.h"
#include "EncoderTask.h"
#include "TaskList.h"
#include "TwoClips.h"

#include "Automation.h"
#include "ChildProcesses.h"
#include "Leftover.h"
#include "PartialFile.h"
#include "Process.h"
#include "Script.h"
#include "SuiteSetup.h"
#include "ChildLimits.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <sys/prctl.h>

namespace {

const QString kApp = QStringLiteral(ORBETTE_BUILD_APP_DIR);

// Filled by position in probe, so a new or moved field must be changed there as well. A value that
// ffprobe does not report stays 0 or empty.
struct StreamFacts {
    QString codec;
    QString tag;
    int width = 0, height = 0;
    // Kept as the fraction ffprobe prints, such as "15/1", so it is compared exactly.
    QString frameRate;
    int sampleRate = 0, channels = 0;
    int frames = 0;
    double duration = 0;
    QString pixelFormat, profile;
};

// Streams are sorted by type; whatever is neither video nor audio lands in data, which is where
// hint tracks are found.
struct MediaFacts {
    bool ok = false;
    QString error;
    double duration = 0; // of the sound, or of the file when its streams do not say
    QString title;
    std::vector<StreamFacts> video, audio, data;
};

// Runs ffprobe on the file and reads its JSON. ok is set only at the end, so a run that fails
// returns early with the error text and empty lists. With -count_frames the streams are decoded to
// count their frames, so the count does not rest on what the file's header claims.
MediaFacts probe(const QString& path)
{
    MediaFacts facts;
    process::RunOptions run;
    run.program = kApp + "/apps/ffprobe";
    run.arguments = {"-v", "error", "-count_frames", "-show_entries",
                     "stream=codec_type,codec_name,codec_tag_string,width,height,avg_frame_rate,sample_rate,"
                     "channels,nb_read_frames,duration,pix_fmt,profile:format=duration:format_tags=title",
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
    facts.duration = format.value("duration").toString().toDouble();
    facts.title = format.value("tags").toObject().value("title").toString();
    for (const QJsonValue& v : root.value("streams").toArray()) {
        const QJsonObject s = v.toObject();
        // ffprobe writes width, height and channels as JSON numbers but the sample rate, frame
        // count and durations as strings. Those go through toString first, because toInt on a JSON
        // string would give 0.
        StreamFacts f{s.value("codec_name").toString(), s.value("codec_tag_string").toString().trimmed(),
                      s.value("width").toInt(), s.value("height").toInt(), s.value("avg_frame_rate").toString(),
                      s.value("sample_rate").toString().toInt(), s.value("channels").toInt(),
                      s.value("nb_read_frames").toString().toInt(), s.value("duration").toString().toDouble(),
                      s.value("pix_fmt").toString(), s.value("profile").toString()};
        const QString type = s.value("codec_type").toString();
        (type == "video" ? facts.video : type == "audio" ? facts.audio : facts.data).push_back(f);
    }
    // The sound's own length is preferred to that of the container, which covers the longest
    // stream.
    if (!facts.audio.empty() && facts.audio[0].duration > 0)
        facts.duration = facts.audio[0].duration;
    facts.ok = true;
    return facts;
}

// Outputs half written, or hinted copies: every such file is hidden.
QStringList leftovers(const QString& dir)
{
    // Names that start with a dot are left out of a listing unless QDir::Hidden is given.
    // QDir::Files keeps "." and ".." out.
    return QDir(dir).entryList({".*"}, QDir::Files | QDir::Hidden);
}

// The two source clips are made once and shared by the suite; the output folder and the task list
// are new for each test. Tests may therefore read from media but should write only to out.
class EncoderRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_setup.run([] {
            // Set in this process's environment, from which the programs it starts inherit it.
            qputenv("ORBETTE_APP_DIR", kApp.toUtf8());
            // Assigned before the clips are placed, so that TearDownTestSuite deletes the folder
            // even if placing them fails.
            media = new QTemporaryDir();
            const QString error = placeTwoClips(media->path(), QStringLiteral("1.6"));
            // A fatal assertion only leaves this lambda. It is the check of s_setup in SetUp that
            // stops each test from running without its clips.
            ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        });
    }
    static void TearDownTestSuite()
    {
        delete media;
        media = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_setup.succeeded());
        ASSERT_TRUE(out.isValid());
    }

    EncoderTask* task(const char* format, const char* codec, const char* acodec, short bandwidth, short width = 0,
                      short height = 0)
    {
        // Without a width and height both are 0, and a video output then takes the size of its
        // source.
        return tasks.add(format, codec, acodec, bandwidth, width, height);
    }
    QList<EncoderTask*> list() const { return tasks.list(); }
    // A script of an hour of colour bars: an encoding that runs until it is aborted.
    QString hourScript() const
    {
        QFile script(out.filePath("hour.avs"));
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. The script is closed, and so written out, when the QFile goes out of
        // scope.
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("ColorBars(width = 320, height = 240)\n");
        return script.fileName();
    }
    QString readLog(const QString& path) const
    {
        QFile f(path);
        // A log that cannot be opened reads as empty, so checks for a text in it fail while checks
        // for its absence pass.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    static inline SuiteSetup s_setup;
    static QTemporaryDir* media;
    QTemporaryDir out;
    TaskList tasks;
};

QTemporaryDir* EncoderRunTest::media = nullptr;

TEST_F(EncoderRunTest, OneEncodeProducesEveryPresetOutputFromATwoClipScript)
{
    const QString scriptPath = media->filePath("two.avs");
    const avs::Script script = avs::Script::fromFile(scriptPath);
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    // The expected length comes from the script itself, and the same value is given to
    // PrepareEncode and compared with every output.
    const double length = script.duration();

    struct Expect {
        EncoderTask* task;
        const char* video; // empty: no pictures
        const char* audio;
        int width, height;
        bool hinted;
    };
    // The elements of a braced list are evaluated from left to right, so the tasks are added in
    // the order of the rows. Only the mp4 and mov rows expect hint tracks; psp and ipod are not
    // hinted although they use the same codecs.
    std::vector<Expect> expects = {
        {task("mp4", "h264", "aac", 300, 320, 240), "h264", "aac", 320, 240, true},
        {task("mp4", "h264", "aac", 56, 160, 112), "h264", "aac", 160, 112, true},
        {task("flv", "", "", 100, 320, 240), "flv1", "mp3", 320, 240, false},
        {task("flv", "", "", 28), "", "mp3", 0, 0, false},
        {task("mp3", "", "mp3", 28), "", "mp3", 0, 0, false},
        {task("psp", "h264", "aac", 100, 320, 240), "h264", "aac", 320, 240, false},
        {task("ipod", "h264", "aac", 300, 320, 240), "h264", "aac", 320, 240, false},
        {task("mov", "h264", "aac", 300, 320, 240), "h264", "aac", 320, 240, true},
        {task("avi", "xvid", "mp3", 300, 320, 240), "mpeg4", "mp3", 320, 240, false},
    };
    // Row 6 is the ipod output at 300. Its usual extension, .mp4, would give it the name
    // talk_300.mp4, which row 0 already has, and it would fail as a duplicate.
    expects[6].task->ext = ".m4v";
    // Starts like an option and contains quotes and spaces, so it survives only if it reaches
    // ffmpeg as one argument and is not split or parsed on the way.
    const QString title = "-y \"Two\" clips";
    for (const Expect& e : expects)
        e.task->Title = title;

    const QString logPath = out.filePath("debug.txt");
    Encoder encoder;
    encoder.Init(kApp, logPath);
    encoder.PrepareEncode(scriptPath, out.filePath("talk.avs"), list(), length, true);

    std::vector<int> progress;
    QTimer poll;
    // The timer can fire only because Encode processes events while it waits for its programs. If
    // it blocked instead, no value would be collected and the size check below would fail.
    QObject::connect(&poll, &QTimer::timeout, [&] { progress.push_back(encoder.GetPercentComplete()); });
    poll.start(20);
    encoder.Encode();
    poll.stop();

    // Fatal, because back and front must not be called on an empty vector.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GT(progress.back(), progress.front());
    EXPECT_EQ(encoder.GetPercentComplete(), 100);

    // One picture at 15 frames per second, about 0.067 s, is the tolerance for lengths. A length
    // of 3.2 s corresponds to 48 pictures.
    const double frame = 1.0 / 15.0;
    for (const Expect& e : expects) {
        EncoderTask* t = e.task;
        SCOPED_TRACE(QString("%1 %2 %3").arg(t->format).arg(t->bandwidth).arg(t->filename).toStdString());
        EXPECT_FALSE(t->failed) << t->errorText.toStdString();
        EXPECT_TRUE(t->errorText.isEmpty()) << t->errorText.toStdString();
        const MediaFacts f = probe(t->filename);
        ASSERT_TRUE(f.ok) << f.error.toStdString();
        EXPECT_NEAR(f.duration, length, frame);
        // The PSP muxer keeps its title in a form ffprobe does not read back.
        if (t->format != "psp") {
            EXPECT_EQ(f.title, title);
        }
        // Looks at the first character: an empty string marks an output that must have no video
        // stream at all.
        if (*e.video) {
            ASSERT_EQ(f.video.size(), 1u);
            EXPECT_NEAR(f.video[0].frames / 15.0, length, frame);
            EXPECT_EQ(f.video[0].codec, e.video);
            EXPECT_EQ(f.video[0].width, e.width);
            EXPECT_EQ(f.video[0].height, e.height);
            EXPECT_EQ(f.video[0].frameRate, "15/1");
            // H.264 that players and browsers decode: 4:2:0, High (the PSP: Main).
            if (QLatin1String(e.video) == QLatin1String("h264")) {
                EXPECT_EQ(f.video[0].pixelFormat, "yuv420p");
                EXPECT_EQ(f.video[0].profile, t->format == "psp" ? "Main" : "High");
            }
        } else {
            EXPECT_TRUE(f.video.empty());
        }
        ASSERT_EQ(f.audio.size(), 1u);
        EXPECT_EQ(f.audio[0].codec, e.audio);
        // The 28 kbit/s preset leaves the rate to ffmpeg, which keeps the script's.
        EXPECT_EQ(f.audio[0].sampleRate, t->audio_rate ? t->audio_rate : 44100);
        EXPECT_EQ(f.audio[0].channels, 1);
        // Hint tracks show up as data streams with the tag "rtp". Other data streams are not
        // counted.
        const bool hasHintTracks = std::any_of(f.data.begin(), f.data.end(),
                                               [](const StreamFacts& s) { return s.tag == "rtp"; });
        EXPECT_EQ(hasHintTracks, e.hinted);
    }
    EXPECT_TRUE(leftovers(out.path()).isEmpty()) << leftovers(out.path()).join(' ').toStdString();

    const QString log = readLog(logPath);
    // One run writes every output, sound-only ones included; the script's own filter graph
    // feeds it, and each output's frame rate continues its branch of that graph.
    EXPECT_EQ(log.count("Encoding Video and Audio "), 1) << log.toStdString();
    EXPECT_FALSE(log.contains("Serving ")) << log.toStdString();
    EXPECT_TRUE(log.contains("-filter_complex_script ")) << log.toStdString();
    // The rates are those of row 0, whose total of 300 is split into 236 for video and 64 for
    // audio.
    EXPECT_TRUE(log.contains("-c:v libx264 -pix_fmt yuv420p -s 320x240 -b:v 236k -aspect 4:3"));
    EXPECT_TRUE(log.contains("Begin Hinting QT with ZelvoQTHintMovie: "));
    // The graph goes to ffmpeg in a file, which lives as long as the encoder's script.
    const QStringList arguments = encoder.encodeArguments();
    const qsizetype graphAt = arguments.indexOf(QStringLiteral("-filter_complex_script"));
    ASSERT_GE(graphAt, 0) << arguments.join(' ').toStdString();
    QFile graph(arguments.at(graphAt + 1).mid(5)); // "file:" + path
    ASSERT_TRUE(graph.open(QIODevice::ReadOnly)) << graph.fileName().toStdString();
    // The bracket opens the label after the filter, so this matches a rate of exactly 15 and not,
    // say, 150.
    EXPECT_TRUE(graph.readAll().contains("fps=15["));
}

// A script's graph feeds the outputs of the one run; where it cannot (an output's own
// filter is more than one chain), the script is served into the run instead. Either way
// the outputs keep the script's length.
TEST_F(EncoderRunTest, ScriptRunsWithSoundOnlyOutputsAndWithAnOutputFilterThatNeedsServing)
{
    const QString scriptPath = media->filePath("two.avs");
    const double length = 3.2;

    // The name also serves as the name of the output and of the log, which puts a space into both
    // paths.
    struct Case {
        const char* name;
        const char* format;
        const char* codec;
        const char* acodec;
        short bandwidth;
        const char* extraParams;
        bool served;
        int height; // 0: sound only
    } const cases[] = {
        // The script's pictures are rendered and go nowhere: sound only.
        {"sound only", "mp3", "", "mp3", 28, "", false, 0},
        // Two chains: the output's filter stacks each picture on itself.
        {"own graph", "mp4", "h264", "aac", 300, "-vf \"split[a][b];[a][b]vstack\"", true, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves only this row's task in the list; otherwise the second encode would also repeat
        // the first row's output.
        tasks.clear();
        EncoderTask* t = task(c.format, c.codec, c.acodec, c.bandwidth);
        t->extraParams = c.extraParams;
        const QString logPath = out.filePath(QString("%1.txt").arg(c.name));
        Encoder encoder;
        encoder.Init(kApp, logPath);
        encoder.PrepareEncode(scriptPath, out.filePath(c.name), list(), length, true);
        encoder.Encode();

        EXPECT_FALSE(t->failed) << t->errorText.toStdString();
        const MediaFacts f = probe(t->filename);
        ASSERT_TRUE(f.ok) << f.error.toStdString();
        EXPECT_NEAR(f.duration, length, 1.0 / 15);
        ASSERT_EQ(f.video.size(), c.height ? 1u : 0u);
        if (c.height) {
            EXPECT_EQ(f.video[0].width, 320);
            EXPECT_EQ(f.video[0].height, c.height);
        }
        const QString log = readLog(logPath);
        EXPECT_EQ(log.contains("Serving "), c.served) << log.toStdString();
        EXPECT_TRUE(log.contains(c.height ? "Encoding Video " : "Encoding Audio ")) << log.toStdString();
    }
    EXPECT_TRUE(leftovers(out.path()).isEmpty()) << leftovers(out.path()).join(' ').toStdString();
}

// The input is a media file and not a script, so video and audio outputs have separate runs: the
// unknown codec fails the video run, and the mp3 still has to be finished.
TEST_F(EncoderRunTest, AFailedRunLeavesNoOutputAndIsNotHinted)
{
    EncoderTask* broken = task("mp4", "no_such_codec", "aac", 300, 320, 240);
    EncoderTask* audio = task("mp3", "", "mp3", 28);
    // An earlier file waits under this name. Outputs are not held here, so after the failure
    // nothing may remain under it, not even the old content;
    // HeldOutputsReplaceNothingUntilTheyArePlaced expects the opposite.
    broken->filename = out.filePath("stale.mp4");
    QFile stale(broken->filename);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("an earlier run's output");
    stale.close();

    Encoder encoder;
    encoder.Init(kApp);
    encoder.PrepareEncode(media->filePath("a.avi"), out.filePath("talk"), list(), 1.6, true);
    encoder.Encode();

    EXPECT_TRUE(broken->failed);
    EXPECT_TRUE(broken->errorText.contains("video run failed")) << broken->errorText.toStdString();
    EXPECT_FALSE(QFile::exists(broken->filename));
    EXPECT_FALSE(audio->failed) << audio->errorText.toStdString();
    EXPECT_TRUE(probe(audio->filename).ok);
    EXPECT_TRUE(leftovers(out.path()).isEmpty()) << leftovers(out.path()).join(' ').toStdString();
    // 28 kbit/s for 1.6 s of the 328 kbit/s expected: the finished run is far from whole.
    EXPECT_LT(encoder.GetPercentComplete(), 50);
}

TEST_F(EncoderRunTest, AbortStopsTheRunningFfmpegAndSkipsTheRest)
{
    const QString script = hourScript();
    EncoderTask* video = task("mp4", "h264", "aac", 300, 320, 240);
    EncoderTask* audio = task("mp3", "", "mp3", 28);

    const QString logPath = out.filePath("debug.txt");
    Encoder encoder;
    encoder.Init(kApp, logPath);
    encoder.PrepareEncode(script, out.filePath("hour"), list(), 3600, true);
    automation::CallResult again;
    // Fires inside Encode, which processes events while ffmpeg runs. Encode is called again first,
    // while the encoder is busy, and through invoke, so that the refusal comes back as a status;
    // Abort follows.
    QTimer::singleShot(700, &encoder, [&] {
        again = automation::invoke(&encoder, "Encode");
        encoder.Abort();
    });
    QElapsedTimer clock;
    clock.start();
    encoder.Encode();

    // The script lasts an hour, so a quick return shows that the run was stopped and not waited
    // for.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(again.status, automation::CallStatus::Failed);
    // The mp3 counts as aborted too, although it had no fault of its own.
    for (EncoderTask* t : {video, audio}) {
        EXPECT_TRUE(t->failed);
        EXPECT_EQ(t->errorText, "the encoding was aborted");
        EXPECT_FALSE(QFile::exists(t->filename));
    }
    EXPECT_TRUE(leftovers(out.path()).isEmpty()) << leftovers(out.path()).join(' ').toStdString();
    const QString log = readLog(logPath);
    EXPECT_TRUE(log.contains("Encoding Video"));
    EXPECT_FALSE(log.contains("Encoding Audio"));
    EXPECT_FALSE(log.contains("Hinting"));
    EXPECT_LT(encoder.GetPercentComplete(), 100);
}

// An Abort that comes after some outputs are finished, while the Windows Media outputs are
// being written, leaves every output of the earlier run as it was: none of this run's takes
// its name, and nothing of this run is left.
TEST_F(EncoderRunTest, AnAbortedRunReplacesNoOutputOfAnEarlierRun)
{
    const QString script = hourScript();
    EncoderTask* mp4 = task("mp4", "h264", "aac", 100, 320, 240);
    mp4->extraParams = "-t 0.5"; // finished long before the Windows Media output
    EncoderTask* wm = task("wm", "wmv", "", 100, 320, 240);
    const QByteArray earlier = "an earlier run's output";
    // These are the names that preparation will derive from "hour" and a bandwidth of 100. They
    // must match, or the run would have nothing to replace.
    for (const QString name : {"hour_100.mp4", "hour_100.wmv"}) {
        QFile old(out.filePath(name));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(earlier);
    }

    Encoder encoder;
    encoder.Init(kApp);
    encoder.PrepareEncode(script, out.filePath("hour"), list(), 3600, true);
    // If this output had failed in preparation, its file would never appear, the poll below would
    // not call Abort, and the later checks would fail for a misleading reason.
    ASSERT_FALSE(wm->failed) << wm->errorText.toStdString();
    // The Abort comes once the Windows Media output is being written.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The hidden file must exist and already have content. Existence alone would allow the
        // Abort to come before anything was written.
        if (!QDir(out.path()).entryList({".hour_100.wmv.orbette-*"}, QDir::Files | QDir::Hidden).isEmpty()
            && QFileInfo(encoder.writingPath(wm)).size() > 0) {
            encoder.Abort();
            // Stops the timer, so that Abort is not called again while the first one takes effect.
            poll.stop();
        }
    });
    poll.start(20);
    QElapsedTimer clock;
    clock.start();
    encoder.Encode();
    poll.stop();

    EXPECT_LT(clock.elapsed(), 60000);
    for (EncoderTask* t : {mp4, wm}) {
        SCOPED_TRACE(t->filename.toStdString());
        EXPECT_TRUE(t->failed);
        EXPECT_EQ(t->errorText, "the encoding was aborted");
        QFile output(t->filename);
        // Fatal if the file cannot be opened: the earlier output must still be there under its own
        // name.
        ASSERT_TRUE(output.open(QIODevice::ReadOnly));
        EXPECT_EQ(output.readAll(), earlier);
    }
    EXPECT_TRUE(leftovers(out.path()).isEmpty()) << leftovers(out.path()).join(' ').toStdString();
}

// Held outputs: a run in which one output fails changes no file of the earlier run, neither
// the failed output's nor the finished one's, until the caller places what was finished; not
// placed, the finished output goes with the encoder and the earlier files stay.
TEST_F(EncoderRunTest, HeldOutputsReplaceNothingUntilTheyArePlaced)
{
    const QByteArray earlier = "an earlier run's output";
    const auto contents = [](const QString& path) {
        QFile file(path);
        // A missing file gives a text of its own, so a failure tells it apart from an empty or a
        // replaced one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    };
    for (const bool place : {true, false}) {
        SCOPED_TRACE(place ? "placed" : "not placed");
        tasks.clear();
        EncoderTask* broken = task("mp4", "no_such_codec", "aac", 300, 320, 240);
        EncoderTask* audio = task("mp3", "", "mp3", 28);
        broken->filename = out.filePath("talk_300.mp4");
        audio->filename = out.filePath("talk_28.mp3");
        for (const EncoderTask* t : {broken, audio}) {
            QFile old(t->filename);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(earlier);
        }

        // Held by pointer so that the encoder can be destroyed in the middle of the test and the
        // folder examined afterwards.
        auto encoder = std::make_unique<Encoder>();
        encoder->Init(kApp);
        // Set before preparation and encoding, so that finished outputs stay under their writing
        // paths.
        encoder->SetHoldOutputs(true);
        encoder->PrepareEncode(media->filePath("a.avi"), out.filePath("talk"), list(), 1.6, true);
        encoder->Encode();

        EXPECT_TRUE(broken->failed);
        ASSERT_FALSE(audio->failed) << audio->errorText.toStdString();
        EXPECT_EQ(contents(broken->filename), earlier);
        EXPECT_EQ(contents(audio->filename), earlier);
        // The finished output exists, only not yet under its final name.
        EXPECT_GT(QFileInfo(encoder->writingPath(audio)).size(), 0);
        if (place) {
            // Succeeds although the other output failed: only what was finished is placed.
            // Afterwards the output has no writing path any more.
            EXPECT_TRUE(encoder->PlaceOutputs());
            EXPECT_TRUE(probe(audio->filename).ok);
            EXPECT_FALSE(audio->failed);
            EXPECT_EQ(encoder->writingPath(audio), QString());
        }
        // Destroying the encoder removes what was not placed. The checks after it apply to both
        // rounds, except that the mp3 keeps its earlier content only if it was not placed.
        encoder.reset();
        EXPECT_EQ(contents(broken->filename), earlier);
        if (!place)
            EXPECT_EQ(contents(audio->filename), earlier);
        EXPECT_TRUE(leftovers(out.path()).isEmpty()) << leftovers(out.path()).join(' ').toStdString();
    }
}

TEST_F(EncoderRunTest, MediaFileByNameWithAutoHintOffAndAnUnopenableLog)
{
    std::unique_ptr<QObject> encoder(automation::createObject("ZelvoEncoder.Encoder"));
    std::unique_ptr<QObject> t(automation::createObject("ZelvoEncoder.EncoderTask"));
    ASSERT_TRUE(encoder && t);
    // The fields are set directly through the typed pointer, while t keeps ownership and the
    // encoder is driven by member names alone.
    auto* typed = qobject_cast<EncoderTask*>(t.get());
    ASSERT_TRUE(typed);
    typed->format = "mp4";
    typed->codec = "h264";
    typed->acodec = "aac";
    typed->video_bandwidth = 300;
    typed->audio_bandwidth = 64;
    // Given in full because the output name passed to PrepareEncode below is empty.
    typed->filename = out.filePath("import.mp4");

    // Reports the failing member by name and goes on, so one run shows every call that went wrong.
    auto call = [&](const char* member, const QVariantList& args = {}) {
        const automation::CallResult r = automation::invoke(encoder.get(), member, args);
        EXPECT_TRUE(r.ok()) << member << ": " << r.error.toStdString();
        return r;
    };
    // The log's folder does not exist; Init must succeed all the same.
    call("Init", {kApp, out.filePath("missing/folder/debug.txt")});
    // Has to come before Encode, which would otherwise hint the finished mp4 by itself.
    call("SetAutoHint", {false});
    call("PrepareEncode", {media->filePath("a.avi"), QString(), QVariantList{QVariant::fromValue(t.get())}, 1.0,
                           true, true});
    call("Encode");

    EXPECT_FALSE(typed->failed) << typed->errorText.toStdString();
    MediaFacts f = probe(typed->filename);
    ASSERT_TRUE(f.ok) << f.error.toStdString();
    EXPECT_EQ(f.video.size(), 1u);
    EXPECT_NEAR(f.duration, 1.6, 1.0 / 15);
    EXPECT_TRUE(f.data.empty());

    // Hinting on request works on the output that Encode has already put in place, and adds two
    // data streams where there were none.
    call("DoHint");
    f = probe(typed->filename);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.data.size(), 2u);
    EXPECT_TRUE(leftovers(out.path()).isEmpty());
}

// An encode killed outright leaves its half-written output behind, and its ffmpeg ends with
// it at once, as stopped as it may be (a program that outlives the encode and still writes
// keeps the file: SafeFileTest); the next encode into that folder takes the file away,
// but not the output of an encode that still runs, nor the user's own files
// whose names look like what earlier versions left.
TEST_F(EncoderRunTest, TheNextEncodeTakesAwayWhatAKilledEncodeLeft)
{
    // Makes this process adopt orphaned descendants. When an encode is killed, its ffmpeg is
    // handed to this process rather than to init, so its end can be awaited here.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // The script lies outside the output folder, so that folder holds only outputs and the seeded
    // files.
    QTemporaryDir in;
    ASSERT_TRUE(in.isValid());
    const QString longScript = in.filePath("long.avs");
    {
        QFile f(longScript);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 1000000 pictures at 25 per second last 40000 s, so neither encode ends by itself during
        // the test.
        f.write("BlankClip(length=1000000, width=160, height=120, fps=25, audio_rate=22050)\n");
    }
    // QProcess cannot be copied or moved. The array is still possible because each Run is
    // constructed in place.
    struct Run {
        explicit Run(const char* n) : name(n) {}
        const char* name;
        QProcess encode;
        pid_t ffmpeg = 0;
    } runs[] = {Run("killed"), Run("running")};
    // Matches the hidden name under which an unfinished output is written, such as
    // .killed_100.flv.orbette-*, with the ending left open.
    const auto partials = [&](const Run& r) {
        return QDir(out.path()).entryList({QStringLiteral(".%1_100.flv.orbette-*").arg(QLatin1String(r.name))},
                                          QDir::Files | QDir::Hidden);
    };
    // Puts files with similar names into the folder before any encode starts; lookalikesChanged
    // checks at the end that they are untouched.
    ASSERT_TRUE(seedLookalikes(out.path()));
    for (Run& r : runs) {
        r.encode.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        r.encode.start(QCoreApplication::applicationDirPath() + "/EncodeTool", {longScript, out.filePath(r.name)});
        ASSERT_TRUE(r.encode.waitForStarted()) << r.name;
    }
    // A second loop, so that both encodes have been started before either is waited for. Each must
    // have an ffmpeg and exactly one unfinished file before the test goes on.
    for (Run& r : runs) {
        r.ffmpeg = ffmpegOnceReady(pid_t(r.encode.processId()), [&] { return partials(r).size() == 1; });
        ASSERT_NE(r.ffmpeg, 0) << r.name << ": no ffmpeg writing under the encode; "
                               << QDir(out.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    }
    Run& killed = runs[0];
    Run& running = runs[1];
    // Noted before the kill, so that this very file can be followed afterwards.
    const QStringList left = partials(killed);
    // Its ffmpeg, held still, is killed with the encode all the same.
    ASSERT_EQ(::kill(killed.ffmpeg, SIGSTOP), 0);
    ASSERT_EQ(::kill(pid_t(killed.encode.processId()), SIGKILL), 0);
    ASSERT_TRUE(killed.encode.waitForFinished(10000));
    EXPECT_TRUE(endsWithin(killed.ffmpeg, 3000)) << "ffmpeg outlived the encode";
    // Nothing has cleaned up yet: the unfinished file is still there and the final name is not.
    // Without this the later check for its removal would prove nothing.
    EXPECT_TRUE(QFileInfo::exists(out.filePath(left.first())));
    EXPECT_FALSE(QFileInfo::exists(out.filePath("killed_100.flv")));

    EncoderTask* next = task("flv", "", "", 100, 160, 120);
    Encoder encoder;
    encoder.Init(kApp);
    // Same folder but another output name, so the leftover has to be found by the folder and not
    // by the name of the new output.
    encoder.PrepareEncode(media->filePath("two.avs"), out.filePath("next.avs"), list(), 3.2, true);
    encoder.Encode();
    EXPECT_FALSE(next->failed) << next->errorText.toStdString();
    EXPECT_TRUE(QFileInfo(out.filePath("next_100.flv")).size() > 0);
    EXPECT_FALSE(QFileInfo::exists(out.filePath(left.first()))) << "the killed encode's file stayed";
    // The other encode is still alive and its unfinished file has the same kind of name, so the
    // cleanup must tell a file in use from an abandoned one.
    EXPECT_EQ(partials(running).size(), 1) << "the running encode's file went: "
                                           << leftovers(out.path()).join(' ').toStdString();
    EXPECT_EQ(running.encode.state(), QProcess::Running);
    EXPECT_EQ(lookalikesChanged(out.path()).toStdString(), "");

    ::kill(pid_t(running.encode.processId()), SIGKILL);
    // Both the encode and its ffmpeg are waited for, so that neither still writes into the folder
    // when the fixture removes it.
    EXPECT_TRUE(running.encode.waitForFinished(10000));
    EXPECT_TRUE(endsWithin(running.ffmpeg, 10000));
}

} // namespace

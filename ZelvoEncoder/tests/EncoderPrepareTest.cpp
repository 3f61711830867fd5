// Preparation: defaults, names, the split into the two runs, skipping and replacing, the
// expected size, and the classes reached by ProgID and member name.

#include "Encoder.h"
#include "EncoderCommandLine.h"
#include "EncoderTask.h"

#include "Automation.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Filled by position in braces, so the field order is part of each call: {"mp3", "", "mp3", 28, 0,
// 100} gives no video codec, a bandwidth of 28, no video rate and an audio rate of 100.
struct TaskValues {
    const char* format;
    const char* codec;
    const char* acodec;
    short bandwidth;
    int videoBandwidth;
    int audioBandwidth;
};

// Tests add tasks, call prepare, and then read the encoder's argument lists together with the
// fields that preparation wrote back into the tasks. Encode is not called, so the checks concern
// names, arguments and sizes, not encoded files.
class PrepareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        encoder.Init(QStringLiteral(ORBETTE_BUILD_APP_DIR));
    }
    // The returned pointer stays valid while more tasks are added: the vector moves only its
    // unique_ptrs when it grows, not the tasks. The fixture keeps ownership.
    EncoderTask* add(const TaskValues& v)
    {
        auto task = std::make_unique<EncoderTask>();
        task->format = v.format;
        task->codec = v.codec;
        task->acodec = v.acodec;
        task->bandwidth = v.bandwidth;
        task->video_bandwidth = v.videoBandwidth;
        task->audio_bandwidth = v.audioBandwidth;
        tasks.push_back(std::move(task));
        return tasks.back().get();
    }
    // Keeps the order in which the tasks were added, which decides who wins when two outputs claim
    // one name.
    QList<EncoderTask*> list() const
    {
        QList<EncoderTask*> out;
        for (const auto& t : tasks)
            out << t.get();
        return out;
    }
    void prepare(bool overwrite = true, double dur = 10.0)
    {
        encoder.PrepareEncode(input(), out(), list(), dur, overwrite);
    }
    QString input() const { return dir.filePath("in.avi"); }
    // The outputs for ffmpeg drop the .avs ending (talk_300.mp4), while the Windows Media output
    // keeps it (talk.avs_100.wmv).
    QString out() const { return dir.filePath("talk.avs"); }

    QTemporaryDir dir;
    Encoder encoder;
    std::vector<std::unique_ptr<EncoderTask>> tasks;
};

TEST(ApplyTaskDefaults, PresetsRatesAndStops)
{
    // Each row gives the values set beforehand, then those expected. For mp4 at 300 the preset
    // splits the total, 236 + 64; for ipod at 56 it gives 34 + 14, less than the total. Values
    // already set are kept, as the 48000 Hz and 2 channels of the second row, but an mp3 rate of
    // 100 becomes 96. At 77 no rates are filled in, though the frame rate and aspect are; without
    // a bandwidth or a format those stay unset too.
    struct Case {
        const char* format;
        short bandwidth;
        int videoBw, audioBw, audioRate;
        short channels;
        // expected
        const char* ext;
        int eVideoBw, eAudioBw, eAudioRate;
        short eChannels;
        double eFramerate;
        const char* eAspect;
    } cases[] = {
        {"mp4", 300, 0, 0, 0, 0, ".mp4", 236, 64, 44100, 1, 15.0, "4:3"},
        {"flv", 100, 0, 0, 48000, 2, ".flv", 70, 20, 48000, 2, 15.0, "4:3"},
        {"ipod", 56, 0, 0, 0, 0, ".mp4", 34, 14, 11025, 1, 15.0, "4:3"},
        {"flv", 28, 0, 0, 0, 0, ".flv", 0, 32, 0, 1, 15.0, "4:3"},
        {"mp3", 28, 0, 100, 0, 0, ".mp3", 0, 96, 0, 0, 15.0, "4:3"},
        {"mov", 77, 0, 0, 0, 0, ".mov", 0, 0, 0, 0, 15.0, "4:3"},
        {"avi", 0, 0, 0, 0, 0, ".avi", 0, 0, 0, 0, 0.0, ""},
        {"", 300, 0, 0, 0, 0, "", 0, 0, 0, 0, 0.0, ""},
    };
    Encoder encoder;
    for (const Case& c : cases) {
        EncoderTask t;
        t.format = c.format;
        t.bandwidth = c.bandwidth;
        t.video_bandwidth = c.videoBw;
        t.audio_bandwidth = c.audioBw;
        t.audio_rate = c.audioRate;
        t.audio_channels = c.channels;
        encoder.ApplyTaskDefaults(&t);
        // Names the row in a failure message, since the checks below are shared by all rows.
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.bandwidth));
        EXPECT_EQ(t.ext, c.ext);
        EXPECT_EQ(t.video_bandwidth, c.eVideoBw);
        EXPECT_EQ(t.audio_bandwidth, c.eAudioBw);
        EXPECT_EQ(t.audio_rate, c.eAudioRate);
        EXPECT_EQ(t.audio_channels, c.eChannels);
        EXPECT_EQ(t.framerate, c.eFramerate);
        EXPECT_EQ(t.aspect, c.eAspect);
    }
}

// The flv at 28 has no extension or codec to mark it as sound only: its preset leaves the video
// rate at 0, and that puts it in the audio run beside the mp3.
TEST_F(PrepareTest, VideoAndAudioOutputsGoToTheirOwnRunsAndEveryAudioOutputHasNoVideo)
{
    EncoderTask* mp4 = add({"mp4", "h264", "aac", 300, 0, 0});
    EncoderTask* flv28 = add({"flv", "", "", 28, 0, 0});
    EncoderTask* mp3 = add({"mp3", "", "mp3", 28, 0, 100});
    EncoderTask* flv100 = add({"flv", "", "", 100, 0, 0});
    prepare();

    const QStringList video = encoder.videoArguments();
    const QStringList audio = encoder.audioArguments();
    // QStringList::count compares whole arguments, so each output path must appear exactly once,
    // as an argument of its own. The "file:" prefix makes ffmpeg take the rest as a path, even if
    // it contains a colon.
    EXPECT_EQ(video.count("file:" + encoder.writingPath(mp4)), 1);
    EXPECT_EQ(video.count("file:" + encoder.writingPath(flv100)), 1);
    EXPECT_EQ(audio.count("file:" + encoder.writingPath(flv28)), 1);
    EXPECT_EQ(audio.count("file:" + encoder.writingPath(mp3)), 1);
    EXPECT_EQ(audio.count("-vn"), 2);
    EXPECT_EQ(video.count("-vn"), 0);
    EXPECT_FALSE(audio.contains("-aspect"));
    // One filter for each of the two video outputs.
    EXPECT_EQ(video.count("-filter:v"), 2);
    EXPECT_TRUE(video.contains("file:" + input()));
    EXPECT_EQ(mp3->audio_bandwidth, 96);
    EXPECT_EQ(mp4->filename, dir.filePath("talk_300.mp4"));
    // (300 + 28 + 28 + 100) kbit/s for 10 s.
    EXPECT_DOUBLE_EQ(encoder.expectedSize(), 4560.0);
}

TEST_F(PrepareTest, EmptyFormatAndWindowsMediaFailAloneWithAReason)
{
    EncoderTask* good = add({"mp4", "h264", "aac", 300, 0, 0});
    EncoderTask* noFormat = add({"", "h264", "aac", 100, 0, 0});
    EncoderTask* wm = add({"wm", "wmv", "", 100, 0, 0});
    prepare();

    EXPECT_FALSE(good->failed);
    EXPECT_TRUE(noFormat->failed);
    EXPECT_FALSE(noFormat->errorText.isEmpty());
    // The input was never made: its Windows Media session cannot be prepared.
    EXPECT_TRUE(wm->failed);
    EXPECT_TRUE(wm->errorText.contains("does not exist")) << wm->errorText.toStdString();
    EXPECT_EQ(wm->filename, dir.filePath("talk.avs_100.wmv"));

    const QStringList video = encoder.videoArguments();
    // Each ffmpeg output has one "-f", so its count is the number of outputs left in the run: here
    // only the good mp4.
    EXPECT_EQ(video.count("-f"), 1);
    EXPECT_EQ(video.count("-c:v"), 1);
    EXPECT_TRUE(encoder.audioArguments().isEmpty());
    // Failed outputs are not waited for by the progress.
    EXPECT_DOUBLE_EQ(encoder.expectedSize(), 3000.0);
}

TEST_F(PrepareTest, ExistingOutputsAreSkippedOrReplaced)
{
    // Its name will be talk_300.mp4, the file created below, so the two must be kept in step if
    // the bandwidth changes.
    EncoderTask* kept = add({"mp4", "h264", "aac", 300, 0, 0});
    EncoderTask* audio = add({"mp3", "", "mp3", 28, 0, 24});
    QFile existing(dir.filePath("talk_300.mp4"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write(QByteArray(40000, 'x'));
    existing.close();

    prepare(/*overwrite=*/false);
    EXPECT_TRUE(kept->skipped);
    EXPECT_FALSE(audio->skipped);
    // The skipped mp4 was the only video output, so there is nothing to run and the argument list
    // is empty rather than an input without outputs.
    EXPECT_TRUE(encoder.videoArguments().isEmpty());
    EXPECT_EQ(encoder.audioArguments().count("-vn"), 1);
    // The skipped output still counts towards the size: (300 + 28) kbit/s for 10 s.
    EXPECT_DOUBLE_EQ(encoder.expectedSize(), 3280.0);
    // The kept output counts from the first poll: 40000 bytes * 0.75 / 3280 kbit.
    EXPECT_EQ(encoder.GetPercentComplete(), 9);

    // Replaced: the earlier output stays until the run's own takes its place, and does
    // not count as done.
    Encoder replacing;
    replacing.Init(QStringLiteral(ORBETTE_BUILD_APP_DIR));
    // The same task objects are prepared again, so preparation has to clear the skipped flag left
    // by the first encoder.
    replacing.PrepareEncode(input(), out(), list(), 10.0, /*overwrite=*/true);
    EXPECT_FALSE(kept->skipped);
    EXPECT_EQ(QFileInfo(dir.filePath("talk_300.mp4")).size(), 40000);
    EXPECT_FALSE(replacing.videoArguments().isEmpty());
    // 1 is the lowest value reported here, not 0; the 40000 bytes of the earlier file would
    // otherwise have given 9.
    EXPECT_EQ(replacing.GetPercentComplete(), 1);
}

TEST_F(PrepareTest, ScreenCaptureTasksEncodeWithScreenValuesAndKeepTheirOwn)
{
    EncoderTask* cap = add({"flv", "", "", 100, 60, 24});
    cap->video_width = 320;
    cap->video_height = 240;
    cap->isScreenCap = true;
    // Width, height, total, video and audio rate. The total of 300 replaces the task's 100 in the
    // file name and the expected size, while the task's own fields must come out unchanged.
    encoder.SetScreenCap(800, 592, 300, 224, 16);
    prepare();

    EXPECT_EQ(cap->filename, dir.filePath("talk_300.flv"));
    EXPECT_EQ(cap->video_width, 320);
    EXPECT_EQ(cap->bandwidth, 100);
    EXPECT_EQ(cap->video_bandwidth, 60);
    // Joined into one string so that neighbouring options can be checked together with their
    // values and order.
    const QString video = encoder.videoArguments().join(' ');
    EXPECT_TRUE(video.contains("-s 800x592 -b:v 224k")) << video.toStdString();
    EXPECT_TRUE(video.contains("-b:a 16k")) << video.toStdString();
    EXPECT_DOUBLE_EQ(encoder.expectedSize(), 3000.0);
}

TEST_F(PrepareTest, AnOutputNameThatLeavesTheFolderFailsTheTask)
{
    EncoderTask* bad = add({"mp4", "h264", "aac", 300, 0, 0});
    // The extension is appended to the name, giving talk_300/../../escape.mp4, which resolves to
    // the parent of the output folder.
    bad->ext = "/../../escape.mp4";
    EncoderTask* good = add({"mp4", "h264", "aac", 100, 0, 0});
    prepare();
    EXPECT_TRUE(bad->failed);
    EXPECT_TRUE(bad->filename.isEmpty());
    EXPECT_FALSE(good->failed);
    EXPECT_EQ(encoder.videoArguments().count("-f"), 1);
}

// Both formats end in .mp4 and share a bandwidth, so both would be talk_300.mp4. The first in the
// list keeps the name.
TEST_F(PrepareTest, ASecondOutputOfTheSameNameFailsAlone)
{
    EncoderTask* mp4 = add({"mp4", "h264", "aac", 300, 0, 0});
    EncoderTask* psp = add({"psp", "h264", "aac", 300, 0, 0});
    prepare();
    EXPECT_FALSE(mp4->failed);
    EXPECT_TRUE(psp->failed);
    EXPECT_TRUE(psp->errorText.contains("already named")) << psp->errorText.toStdString();
    EXPECT_EQ(encoder.videoArguments().count("-f"), 1);
}

TEST_F(PrepareTest, AnUnwritableLogDoesNotStopPreparation)
{
    add({"mp4", "h264", "aac", 300, 0, 0});
    // A second Init replaces the one from SetUp. The folder for the log does not exist, so the log
    // cannot be opened.
    encoder.Init(QStringLiteral(ORBETTE_BUILD_APP_DIR), dir.filePath("no/such/folder/log.txt"));
    EXPECT_NO_THROW(prepare());
    EXPECT_FALSE(encoder.videoArguments().isEmpty());
}

TEST_F(PrepareTest, ProgressIsOneBeforePreparationAndWithoutExpectedSize)
{
    EXPECT_EQ(encoder.GetPercentComplete(), 1);
    // With a bandwidth of 0 the expected size is 0, which cannot serve as a divisor; progress then
    // stays at 1.
    add({"avi", "mpeg4", "", 0, 0, 0});
    prepare();
    EXPECT_DOUBLE_EQ(encoder.expectedSize(), 0.0);
    EXPECT_EQ(encoder.GetPercentComplete(), 1);
}

TEST(EncoderAutomation, CreatedByProgIdAndCalledByName)
{
    QTemporaryDir dir;
    std::unique_ptr<QObject> encoder(automation::createObject("ZelvoEncoder.Encoder"));
    // Lower case on purpose: the lookup of a ProgID ignores case, as does that of a member, with
    // "init" below.
    std::unique_ptr<QObject> task(automation::createObject("zelvoencoder.encodertask"));
    ASSERT_TRUE(encoder);
    ASSERT_TRUE(task);
    for (const auto& [name, value] : std::vector<std::pair<const char*, QVariant>>{
             {"format", "mp4"}, {"codec", "h264"}, {"acodec", "aac"}, {"bandwidth", 300}, {"Title", "T"}})
        ASSERT_TRUE(automation::invoke(task.get(), name, QVariantList{value}).ok()) << name;

    ASSERT_TRUE(automation::invoke(encoder.get(), "init", {QString(ORBETTE_BUILD_APP_DIR)}).ok());
    // Six arguments are passed here and five in the call below. The task travels as a QVariant
    // holding its pointer, and the results are read back from that same object.
    const automation::CallResult prepared = automation::invoke(
        encoder.get(), "PrepareEncode",
        {dir.filePath("in.avi"), dir.filePath("out"), QVariantList{QVariant::fromValue(task.get())}, 1.0, true,
         true});
    ASSERT_TRUE(prepared.ok()) << prepared.error.toStdString();
    EXPECT_EQ(automation::invoke(task.get(), "filename").value.toString(), dir.filePath("out_300.mp4"));
    EXPECT_EQ(automation::invoke(task.get(), "video_bandwidth").value.toInt(), 236);
    EXPECT_EQ(automation::invoke(encoder.get(), "GetPercentComplete").value.toInt(), 1);

    // 42 is not a task. The call has to report this as a failed result with a text, not let an
    // exception out to the caller.
    const automation::CallResult wrong = automation::invoke(
        encoder.get(), "PrepareEncode", {dir.filePath("in.avi"), dir.filePath("out"), QVariantList{42}, 1.0, true});
    EXPECT_EQ(wrong.status, automation::CallStatus::Failed);
    EXPECT_FALSE(wrong.error.isEmpty());
}

} // namespace

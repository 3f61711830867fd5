// Argument lists built from tasks, checked as tables.

#include "EncoderCommandLine.h"
#include "EncoderTask.h"

#include "Process.h"
#include "ChildLimits.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

QString join(const QStringList& list)
{
    // A joined string shows the whole command when a check fails. The bar keeps argument borders
    // visible, so "a b" as one argument differs from "a" and "b" as two.
    return list.join(QLatin1Char('|'));
}

struct OutputCase {
    const char* name;
    // A function rather than a ready task, because a QObject cannot be copied into the table; it
    // fills a fresh task for each case.
    std::function<void(EncoderTask&)> setup;
    // Handed straight to outputArguments; isAudioOnly is not consulted here and has its own test
    // below.
    bool audioOnly;
    QStringList expected; // after the three metadata pairs
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OutputCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

class OutputArguments : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputArguments, BuildsTodaysGrammar)
{
    const OutputCase& c = GetParam();
    EncoderTask task;
    c.setup(task);
    const QStringList args = EncoderCommandLine::outputArguments(task, c.audioOnly, QStringLiteral("/out/x.part"));
    // Stops here if the metadata is incomplete; otherwise mid(6) would cut into the wrong place
    // and the next failure would mislead.
    ASSERT_GE(args.size(), 6);
    EXPECT_EQ(join(args.mid(6)), join(c.expected));
}

const QStringList kMp4Tail = {"-f", "mp4", "file:/out/x.part"};

// The case names become test names through the function at the end, so they must be unique and
// hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Tasks, OutputArguments,
    ::testing::Values(
        OutputCase{"H264At300",
                   [](EncoderTask& t) {
                       // Sets nearly every field the builder reads. The expected order is that of
                       // outputArguments, not of these assignments, and bit rates gain a "k": 236
                       // becomes "236k".
                       t.format = "mp4"; t.codec = "h264"; t.acodec = "aac"; t.video_width = 320;
                       t.video_height = 240; t.video_bandwidth = 236; t.audio_bandwidth = 64;
                       t.audio_rate = 44100; t.audio_channels = 1; t.framerate = 15; t.aspect = "4:3";
                   },
                   false,
                   QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-s", "320x240", "-b:v", "236k",
                               "-filter:v", "fps=15", "-aspect", "4:3", "-profile:v", "high", "-c:a", "aac", "-ac",
                               "1", "-ar", "44100", "-b:a", "64k"} + kMp4Tail},
        OutputCase{"FlashWithoutCodecKeepsFormatDefault",
                   [](EncoderTask& t) {
                       // The codec is left empty while audioOnly is false, so -c:v is missing but
                       // the pixel format, rate and frame filter remain.
                       t.format = "flv"; t.video_bandwidth = 40; t.audio_bandwidth = 16; t.framerate = 12;
                   },
                   false,
                   {"-pix_fmt", "yuv420p", "-b:v", "40k", "-filter:v", "fps=12", "-b:a", "16k", "-f", "flv",
                    "file:/out/x.part"}},
        OutputCase{"AudioOnlyHasNoVideoOptions",
                   [](EncoderTask& t) {
                       // Size, frame rate and aspect are set on purpose: with audioOnly true none
                       // of them may reach the list.
                       t.format = "mp3"; t.acodec = "mp3"; t.video_width = 320; t.video_height = 240;
                       t.framerate = 15; t.aspect = "4:3"; t.audio_bandwidth = 24; t.audio_rate = 11025;
                   },
                   true,
                   {"-vn", "-c:a", "libmp3lame", "-ar", "11025", "-b:a", "24k", "-f", "mp3", "file:/out/x.part"}},
        OutputCase{"PspAddsCoderAndGop",
                   [](EncoderTask& t) { t.format = "psp"; t.codec = "x264"; },
                   false,
                   {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-coder", "1", "-g", "10", "-profile:v", "main",
                    "-f", "psp", "file:/out/x.part"}},
        OutputCase{"NtscRateIsExactAndNoAspectWhenUnset",
                   [](EncoderTask& t) { t.format = "avi"; t.codec = "xvid"; t.framerate = 29.97; },
                   false,
                   {"-c:v", "libxvid", "-pix_fmt", "yuv420p", "-filter:v", "fps=30000/1001", "-f", "avi",
                    "file:/out/x.part"}},
        OutputCase{"ExtraParamsSplitLikeACommandLine",
                   [](EncoderTask& t) {
                       // The double and trailing spaces must yield no empty arguments, and the
                       // quotes must vanish while "genre=a b" stays whole. The extras land between
                       // the audio options and -f.
                       t.format = "avi"; t.codec = "msmpeg4v2"; t.acodec = "copy";
                       t.extraParams = "-g 300  -metadata \"genre=a b\" ";
                   },
                   false,
                   {"-c:v", "msmpeg4v2", "-pix_fmt", "yuv420p", "-c:a", "copy", "-g", "300", "-metadata",
                    "genre=a b", "-f", "avi", "file:/out/x.part"}},
        OutputCase{"StreamCopyKeepsPixelsAndSizeNeedsBothSides",
                   [](EncoderTask& t) { t.format = "mov"; t.codec = "copy"; t.video_width = 320; },
                   false,
                   {"-c:v", "copy", "-f", "mov", "file:/out/x.part"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputArgumentsMetadata, ValuesStayOneArgumentEach)
{
    EncoderTask task;
    task.format = "mp4";
    // The values look like options on purpose. count compares whole list elements, so the "-f"
    // inside this title does not add to the one that names the format.
    task.Title = "-f null \"quoted\" -y";
    task.author = "--version";
    task.description = "a=b; rm -rf /";
    const QStringList args = EncoderCommandLine::outputArguments(task, false, "/o.part");
    ASSERT_GE(args.size(), 6);
    EXPECT_EQ(join(args.mid(0, 6)),
              join({"-metadata", "title=-f null \"quoted\" -y", "-metadata", "author=--version", "-metadata",
                    "comment=a=b; rm -rf /"}));
    // Nothing of the title leaked into the option list.
    EXPECT_EQ(args.count("-f"), 1);
    // Nothing may follow the path, since ffmpeg would no longer apply it to this output.
    EXPECT_EQ(args.last(), "file:/o.part");
}

// An empty codec with "mp4" is sound only even at 200 kbit/s, because only Flash has the
// exception. "FLV" shows that case does not matter there, and "h264" at rate 0 shows that a codec
// alone is enough for pictures.
TEST(AudioOnlyRule, FollowsCodecFormatAndVideoRate)
{
    struct Case {
        const char* codec;
        const char* format;
        int videoBandwidth;
        bool audioOnly;
    } cases[] = {
        {"", "mp3", 0, true},   {"", "mp4", 200, true}, {"", "flv", 0, true}, {"", "FLV", 40, false},
        {"", "flv", 40, false}, {"h264", "mp4", 0, false},
    };
    for (const Case& c : cases) {
        EncoderTask task;
        task.codec = c.codec;
        task.format = c.format;
        task.video_bandwidth = c.videoBandwidth;
        EXPECT_EQ(EncoderCommandLine::isAudioOnly(task), c.audioOnly) << c.codec << "/" << c.format;
    }
}

// "/out/a.b.c" loses only its last part and, at bandwidth 0, gets no number: "/out/a.b.mp3". An
// empty outName still works, as "_300" makes a name. The last two rows are refused because joining
// leaves "" and ".".
TEST(OutputFileName, UsesOnlyTheFileNamePartAndStaysInTheFolder)
{
    struct Case {
        const char* outName;
        int bandwidth;
        const char* ext;
        const char* expected; // empty: refused
    } cases[] = {
        {"/out/talk.avs", 300, ".mp4", "/out/talk_300.mp4"},
        {"/out/my.dir/talk", 56, ".flv", "/out/my.dir/talk_56.flv"},
        {"/out/a.b.c", 0, ".mp3", "/out/a.b.mp3"},
        {"", 300, ".mp4", "_300.mp4"},
        {"/out/talk", 28, "/../../etc/x", ""},
        {"/out/talk", 28, "\\..\\x", ""},
        {"/out/", 0, "", ""},
        {"/out/.", 0, ".", ""},
    };
    for (const Case& c : cases) {
        QString error;
        const QString name = EncoderCommandLine::outputFileName(c.outName, c.bandwidth, c.ext, &error);
        EXPECT_EQ(name, QString(c.expected)) << c.outName << " " << c.ext;
        // Name and error must exclude each other: callers can test either one to learn whether a
        // name was made.
        EXPECT_EQ(error.isEmpty(), !name.isEmpty()) << c.outName;
    }
    QString error;
    // Unlike outputFileName, this keeps ".avs" in the result. In the second call the codec's slash
    // leads to the refusal.
    EXPECT_EQ(EncoderCommandLine::windowsMediaFileName("/out/talk.avs", 100, "wmv", &error), "/out/talk.avs_100.wmv");
    EXPECT_TRUE(EncoderCommandLine::windowsMediaFileName("/out/talk", 100, "../x", &error).isEmpty());
}

// Checks each mapping twice: against the expected name and against the encoder list of the ffmpeg
// in the build's application folder. A mapping to an encoder left out of that build fails here
// rather than during an encode.
TEST(CodecNames, MapToEncodersThisFfmpegHas)
{
    process::RunOptions run;
    run.program = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg");
    run.arguments = {"-hide_banner", "-encoders"};
    run.captureOutput = true;
    testsupport::boundByProgress(run);
    const process::RunResult listed = process::runAndWait(run);
    // Without the listing each lookup below would fail and hide the real cause.
    ASSERT_TRUE(listed.succeeded()) << listed.errorText.toStdString();
    const QString encoders = QString::fromUtf8(listed.standardOutput);
    // The spaces on both sides keep a short name such as "aac" from matching inside a longer one.
    auto has = [&](const QString& name) { return encoders.contains(QLatin1Char(' ') + name + QLatin1Char(' ')); };

    // "H264" covers the lookup without regard to case; "mpeg4" and "msmpeg4v2" are not in the
    // table and must come back unchanged.
    const char* video[][2] = {{"h264", "libx264"}, {"H264", "libx264"}, {"xvid", "libxvid"},
                              {"flv1", "flv"},     {"mpeg4", "mpeg4"},  {"msmpeg4v2", "msmpeg4v2"}};
    for (const auto& v : video) {
        EXPECT_EQ(EncoderCommandLine::videoEncoder(v[0]), v[1]);
        EXPECT_TRUE(has(v[1])) << v[1];
    }
    // "aac" and "pcm_s16le" take the unmapped path, while "libfaac" must become ffmpeg's own
    // "aac".
    const char* audio[][2] = {{"mp3", "libmp3lame"}, {"aac", "aac"}, {"libfaac", "aac"}, {"pcm_s16le", "pcm_s16le"}};
    for (const auto& a : audio) {
        EXPECT_EQ(EncoderCommandLine::audioEncoder(a[0]), a[1]);
        EXPECT_TRUE(has(a[1])) << a[1];
    }
}

TEST(DefaultExtension, ByFormat)
{
    // "flv" and "mp3" have no branch of their own and get a dot before the format name.
    const char* cases[][2] = {{"psp", ".mp4"}, {"ipod", ".mp4"}, {"mp4", ".mp4"}, {"mov", ".mov"},
                              {"avi", ".avi"}, {"flv", ".flv"},  {"mp3", ".mp3"}};
    for (const auto& c : cases)
        EXPECT_EQ(EncoderCommandLine::defaultExtension(c[0]), c[1]);
}

} // namespace

/*
 * Checks what is known of a script and its sources before anything is rendered: picture size,
 * rate, frame count, pixel format and sound. Two tables drive parameterised tests, one going from
 * script text to ClipInfo, the other from ffprobe's JSON through a MediaReport to MediaFacts. The
 * cache tests evaluate scripts over files copied into temporary folders and watch
 * MediaProbe::probeCount(). That counter and the remembered facts are shared by the whole process,
 * so a test takes the count first and compares the growth, and uses fresh paths to start with
 * unknown files. The remaining tests cover source names that must be refused and PNG pictures read
 * without a probe.
 */
#include "MediaProbe.h"
#include "CaseName.h"
#include "Script.h"
#include "ScriptError.h"
#include "TestMedia.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace avs;

namespace {

// -1 in a field: not checked.
struct FactsCase {
    // Besides being evaluated, the text is the message of a failed check and the source of the
    // case's name.
    const char* script;
    int width, height;
    // A change of rate does not cut off a partial last frame: 45 frames at 30000/1001 last 1.5015
    // s, which is 22.52 frames at 15 fps and gives 23, and 37.54 at 25 fps and gives 38.
    qint64 fpsNum, fpsDen, frames;
    const char* pixelType; // "" for no pictures
    int audioRate, channels; // 0 for no sound
    // For generated clips this is frames / fps x rate with the fraction dropped: 10 frames at
    // 30000/1001 make exactly 16016 samples at 48000 Hz, but 14714.7 at 44100 Hz, hence 14714.
    qint64 samples;
    // 0 demands the exact count. The rows over b.wmv allow 2000 samples at 22050 Hz, about 0.09 s,
    // and the one that converts its sound to 44100 Hz allows twice that, 4000.
    qint64 samplesTolerance;
};
// GoogleTest finds this overload through the argument's namespace and prints the script in its
// messages instead of the bytes of the struct.
void PrintTo(const FactsCase& c, std::ostream* out) { *out << c.script; }

class OneLineScripts : public ::testing::TestWithParam<FactsCase> { };

// Evaluates one row's script and compares its ClipInfo. The pixel type and the audio rate of the
// row decide which half of the facts is checked, so the zeros in the other fields of a row without
// pictures or sound are not compared.
TEST_P(OneLineScripts, KnowTheirClipWithoutRendering)
{
    const FactsCase& c = GetParam();
    const QString text = QString::fromUtf8(c.script);
    // The folder is where the relative file names in the script are looked up.
    const Script script = Script::fromText(text, TestMedia::folderFor(text));
    // Stops the case here, since the facts of a script that failed would say nothing.
    ASSERT_TRUE(script.isValid()) << c.script << ": " << script.errorText().toStdString();
    const ClipInfo& i = script.info();
    // An empty pixel type has the terminating zero as its first character.
    const bool video = *c.pixelType != 0;
    ASSERT_EQ(i.hasVideo, video) << c.script;
    if (video) {
        EXPECT_EQ(i.width, c.width) << c.script;
        EXPECT_EQ(i.height, c.height) << c.script;
        EXPECT_EQ(i.fps.num, c.fpsNum) << c.script;
        EXPECT_EQ(i.fps.den, c.fpsDen) << c.script;
        EXPECT_EQ(i.frameCount, c.frames) << c.script;
        EXPECT_EQ(pixelTypeName(i.pixelType).toStdString(), c.pixelType) << c.script;
        // Alpha is expected for RGB32 and for no other type: the YV12 and RGB24 rows must answer
        // false.
        EXPECT_EQ(i.hasAlpha(), QByteArray(c.pixelType) == "RGB32") << c.script;
        // The pictures set the duration even if the sound is longer: 25 frames at 25 fps dubbed
        // with 441000 samples last 1 s, not 10. Converting the frames to double first keeps the
        // division from being done in integers.
        EXPECT_DOUBLE_EQ(script.duration(), double(c.frames) * c.fpsDen / c.fpsNum) << c.script;
    }
    ASSERT_EQ(i.hasAudio, c.audioRate > 0) << c.script;
    if (c.audioRate > 0) {
        EXPECT_EQ(i.audioRate, c.audioRate) << c.script;
        EXPECT_EQ(i.audioChannels, c.channels) << c.script;
        EXPECT_NEAR(double(i.audioSamples), double(c.samples), double(c.samplesTolerance)) << c.script;
    }
    // Without pictures the sound gives the duration: 48000 samples at 48000 Hz are 1 s. A row must
    // therefore have pictures or sound, or this would divide by zero.
    if (!video) {
        EXPECT_DOUBLE_EQ(script.duration(), double(c.samples) / c.audioRate) << c.script;
    }
}

// Three 50-frame clips dissolved over 10 give 150 - 20 = 130 frames, but a 5-frame clip limits the
// overlap to 5: 5 + 50 - 5 = 50. A delay of 0.5 s adds 22050 samples; a plain + keeps them (110250
// + 88200 = 198450), while AlignedSplice fits the first clip's sound to its pictures (2 x 88200 =
// 176400). Trim2 leaves out its end frame, so Round(7.5) = 8 keeps frames 0 to 7, with 8 / 15 x
// 48000 = 25600 samples.
INSTANTIATE_TEST_SUITE_P(
    Table, OneLineScripts,
    ::testing::Values(
        FactsCase{"BlankClip()", 640, 480, 24, 1, 240, "RGB32", 44100, 1, 441000, 0},
        FactsCase{"BlankClip(Length = 30, width = 320, height = 240, fps = 15)", 320, 240, 15, 1, 30, "RGB32", 44100, 1, 88200, 0},
        FactsCase{"BlankClip(stereo=true)", 640, 480, 24, 1, 240, "RGB32", 44100, 2, 441000, 0},
        FactsCase{"BlankClip(length=10, fps=30000, fps_denominator=1001, audio_rate=48000)", 640, 480, 30000, 1001, 10, "RGB32", 48000, 1, 16016, 0},
        FactsCase{"BlankClip(length=10, fps=29.97)", 640, 480, 30000, 1001, 10, "RGB32", 44100, 1, 14714, 0},
        FactsCase{"ColorBars(width = 320, height = 240)", 320, 240, 30000, 1001, 107892, "RGB32", 48000, 2, 172799827, 0},
        FactsCase{"Blackness(BlankClip(length=10, width=64, height=48, fps=10))", 64, 48, 10, 1, 10, "RGB32", 44100, 1, 44100, 0},
        FactsCase{"AVISource(\"a.avi\")", 160, 120, 25, 1, 50, "YV12", 44100, 2, 88200, 0},
        FactsCase{"AVISource(\"a.avi\", audio=false)", 160, 120, 25, 1, 50, "YV12", 0, 0, 0, 0},
        FactsCase{"DirectShowSource(\"b.wmv\")", 176, 144, 30000, 1001, 45, "YV12", 22050, 1, 33075, 2000},
        FactsCase{"DirectShowSource(\"b.wmv\", fps=15, convertfps=true)", 176, 144, 15, 1, 23, "YV12", 22050, 1, 33075, 2000},
        FactsCase{"DirectShowSource(\"b.wmv\", pixel_type = \"RGB32\")", 176, 144, 30000, 1001, 45, "RGB32", 22050, 1, 33075, 2000},
        FactsCase{"WAVSource(\"w.wav\")", 0, 0, 0, 0, 0, "", 48000, 1, 48000, 0},
        FactsCase{"ImageSource(\"p.png\", end=29, fps=15, pixel_type=\"RGB32\")", 100, 80, 15, 1, 30, "RGB32", 0, 0, 0, 0},
        FactsCase{"ImageSource(\"p.png\", fps = 15)", 100, 80, 15, 1, 54000, "RGB24", 0, 0, 0, 0},
        FactsCase{"AVISource(\"a.avi\").Trim(10, 19)", 160, 120, 25, 1, 10, "YV12", 44100, 2, 17640, 0},
        FactsCase{"AVISource(\"a.avi\").Trim(10, -5)", 160, 120, 25, 1, 5, "YV12", 44100, 2, 8820, 0},
        FactsCase{"AVISource(\"a.avi\").Trim(10, 0)", 160, 120, 25, 1, 40, "YV12", 44100, 2, 70560, 0},
        FactsCase{"Trim2(AVISource(\"a.avi\"), 10, 100)", 160, 120, 25, 1, 40, "YV12", 44100, 2, 70560, 0},
        FactsCase{"AVISource(\"a.avi\").ChangeFPS(15.0, true)", 160, 120, 15, 1, 30, "YV12", 44100, 2, 88200, 0},
        FactsCase{"AVISource(\"a.avi\").ChangeFPS(30000, 1001)", 160, 120, 30000, 1001, 60, "YV12", 44100, 2, 88200, 0},
        FactsCase{"AVISource(\"a.avi\").BilinearResize(320,240).ConvertToRGB32()", 320, 240, 25, 1, 50, "RGB32", 44100, 2, 88200, 0},
        FactsCase{"AVISource(\"a.avi\").BicubicResize(80, 60, 0, 0.5)", 80, 60, 25, 1, 50, "YV12", 44100, 2, 88200, 0},
        FactsCase{"AVISource(\"a.avi\").Crop(10, 20, -10, -20)", 140, 80, 25, 1, 50, "YV12", 44100, 2, 88200, 0},
        FactsCase{"ResizeMaintainAspectRatio(AVISource(\"a.avi\"), 320, 240)", 320, 240, 25, 1, 50, "YV12", 44100, 2, 88200, 0},
        FactsCase{"ConvertToFormat(DirectShowSource(\"b.wmv\"), AVISource(\"a.avi\"))", 160, 120, 25, 1, 38, "YV12", 44100, 2, 66150, 4000},
        FactsCase{"ConvertToFormat(AVISource(\"silent.avi\"), BlankClip(width=8, height=8, fps=50, stereo=true))", 8, 8, 50, 1, 50, "RGB32", 44100, 2, 44100, 0},
        FactsCase{"AVISource(\"a.avi\") ++ AVISource(\"a.avi\")", 160, 120, 25, 1, 100, "YV12", 44100, 2, 176400, 0},
        FactsCase{"AlignedSplice(AVISource(\"a.avi\").Trim(0,9), BlankClip(AVISource(\"a.avi\"), length=5))", 160, 120, 25, 1, 15, "YV12", 44100, 2, 26460, 0},
        FactsCase{"AlignedSplice(DelayAudio(AVISource(\"a.avi\"), 0.5), AVISource(\"a.avi\"))", 160, 120, 25, 1, 100, "YV12", 44100, 2, 176400, 0},
        FactsCase{"DelayAudio(AVISource(\"a.avi\"), 0.5) + AVISource(\"a.avi\")", 160, 120, 25, 1, 100, "YV12", 44100, 2, 198450, 0},
        FactsCase{"Dissolve(AVISource(\"a.avi\"), AVISource(\"a.avi\"), AVISource(\"a.avi\"), 10)", 160, 120, 25, 1, 130, "YV12", 44100, 2, 229320, 0},
        FactsCase{"Dissolve(AVISource(\"a.avi\").Trim(0,4), AVISource(\"a.avi\"), 10)", 160, 120, 25, 1, 50, "YV12", 44100, 2, 88200, 0},
        FactsCase{"AudioDub(ImageSource(\"p.png\", end=24, fps=25), WAVSource(\"w.wav\"))", 100, 80, 25, 1, 25, "RGB24", 48000, 1, 48000, 0},
        FactsCase{"AudioDubEx(BlankClip(length=30, width=320, height=240), WAVSource(\"w.wav\"))", 320, 240, 24, 1, 30, "RGB32", 48000, 1, 48000, 0},
        FactsCase{"DelayAudio(AVISource(\"a.avi\"), -0.4)", 160, 120, 25, 1, 50, "YV12", 44100, 2, 70560, 0},
        FactsCase{"DelayAudio(AVISource(\"a.avi\"), 0.5)", 160, 120, 25, 1, 50, "YV12", 44100, 2, 110250, 0},
        FactsCase{"AVISource(\"a.avi\").FadeIO(2,2)", 160, 120, 25, 1, 50, "YV12", 44100, 2, 88200, 0},
        FactsCase{"c0 = WAVSource(\"w.wav\")\nc0 = AudioDubEx(BlankClip(Length = Int(AudioLengthF(c0)), width = 320, height = 240), c0)\nreturn c0",
                  320, 240, 24, 1, 48000, "RGB32", 48000, 1, 48000, 0},
        FactsCase{"c0 = WAVSource(\"w.wav\")\nc0 = AudioDubEx(ImageSource(\"p.png\",end=Int(AudioLengthF(c0)), fps = 15, pixel_type = \"RGB32\").ResizeMaintainAspectRatio(320,240), c0)\nreturn Trim2(c0, Round(Framerate(c0)*0), Round(Framerate(c0)*0.5))",
                  320, 240, 15, 1, 8, "RGB32", 48000, 1, 25600, 0},
        FactsCase{"c0 = AVISource(\"silent.avi\")\nc0 = Audiochannels(c0)==0?AudioDub(c0,BlankClip(stereo=true)):c0\nreturn c0",
                  160, 120, 25, 1, 25, "YV12", 44100, 2, 441000, 0},
        FactsCase{"a = AVISource(\"a.avi\")\nBlankClip(length=FrameCount(a) * 2, width=Width(a), height=Round(FrameRate(a)) * 4, audio_rate=AudioRate(a), channels=Audiochannels(a))",
                  160, 100, 24, 1, 100, "RGB32", 44100, 2, 183750, 0}),
    [](const auto& info) { return caseName(info.index, info.param.script); });


TEST(MainScript, TwoClipsWithSyncHaveTheComputedLengthAndSound)
{
    const QString text = TestMedia::mainScript();
    const Script script = Script::fromText(text, TestMedia::folderFor(text), QStringLiteral("build.avs"));
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    const ClipInfo& i = script.info();
    // 313 frames of the first clip and 425 of the second at 25 fps, overlapping by 10, then
    // brought to 15 fps; the sound ends 0.4 s early.
    EXPECT_EQ(i.width, 320);
    EXPECT_EQ(i.height, 240);
    // The extra parentheses are needed: without them the preprocessor would split the macro's
    // argument at the comma inside the braces.
    EXPECT_EQ(i.fps, (Rational{15, 1}));
    // 313 + 425 - 10 = 728 frames at 25 fps are 29.12 s, or 436.8 frames at 15 fps, which gives
    // 437.
    EXPECT_EQ(i.frameCount, 437);
    EXPECT_EQ(i.pixelType, PixelType::RGB32);
    EXPECT_EQ(i.audioRate, 44100);
    EXPECT_EQ(i.audioChannels, 2);
    // One frame at 25 fps carries 44100 / 25 = 1764 samples: 313 x 1764 = 552132 and 425 x 1764 =
    // 749700. The first 17640 taken off is the overlap of 10 frames, the second the 0.4 s missing
    // at the end.
    EXPECT_EQ(i.audioSamples, 552132 - 17640 + 749700 - 17640);
    // The duration follows the 437 frames, although the sound is shorter.
    EXPECT_DOUBLE_EQ(script.duration(), 437.0 / 15.0);
}

// What a file states taken as it comes: numbers of any size saturate instead of
// overflowing (the clip's limits then refuse them), a file without a usable stream is an
// error.
struct ProbeAnswerCase {
    // Used unchanged as the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    const char* json;
    // A count too large to hold stops at 4000000000000000000, which is below the largest qint64.
    qint64 frames;
    // Stops at 2147483647, the largest int.
    int audioRate;
    qint64 samples;
    const char* error; // fragment of the error, or nullptr
};
void PrintTo(const ProbeAnswerCase& c, std::ostream* out) { *out << c.name; }

class ProbeAnswers : public ::testing::TestWithParam<ProbeAnswerCase> { };

// Either the report yields facts, which are compared, or a ScriptError leads to the catch block.
// Each way first checks that the row expected it, so an answer of the wrong kind fails instead of
// passing unnoticed. The ASSERT macros return from the test and do not end up in the catch block.
TEST_P(ProbeAnswers, GiveFactsOrAClearError)
{
    const ProbeAnswerCase& c = GetParam();
    try {
        // Parses the row's JSON as if ffprobe had printed it, so these cases need no media file
        // with such numbers.
        const std::optional<MediaReport> report = TestMedia::reportFromFfprobe(QByteArray(c.json));
        ASSERT_TRUE(report) << c.json;
        const MediaFacts facts = MediaProbe::fromReport(QStringLiteral("/media/a.avi"), *report);
        // Stands before the comparisons because a row that expects an error has zeros in its other
        // fields, which mean nothing.
        ASSERT_EQ(c.error, nullptr) << "no error for " << c.json;
        EXPECT_EQ(facts.frameCount, c.frames);
        EXPECT_EQ(facts.audioRate, c.audioRate);
        EXPECT_EQ(facts.audioSamples, c.samples);
    } catch (const ScriptError& e) {
        // Must come before the search for the fragment: a null fragment would become an empty
        // text, which is found in any message, and an unexpected error would pass.
        ASSERT_NE(c.error, nullptr) << e.what();
        EXPECT_TRUE(e.message().contains(QLatin1String(c.error))) << e.what();
    }
}

// A negative frame count is passed over for the duration: 2 s x 25 fps = 50. The sample count is
// worked out from the rate after it was limited, so 1 s at "1e20" Hz gives 2147483647 for both. In
// the row with "duration_ts" the rate stays 48000 and just the sample count reaches its limit.
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeAnswers,
    ::testing::Values(
        ProbeAnswerCase{"FramesPastAllRange",
                        R"({"streams":[{"codec_type":"video","width":160,"height":120,"avg_frame_rate":"25/1",
                            "nb_frames":"1e300"}]})",
                        4000000000000000000, 0, 0, nullptr},
        ProbeAnswerCase{"NegativeFramesFallBackToTheDuration",
                        R"({"streams":[{"codec_type":"video","width":160,"height":120,"avg_frame_rate":"25/1",
                            "nb_frames":"-5","duration":"2"}]})",
                        50, 0, 0, nullptr},
        ProbeAnswerCase{"DurationPastAllRange",
                        R"({"streams":[{"codec_type":"video","width":160,"height":120,"avg_frame_rate":"25/1",
                            "duration":"1e300"}]})",
                        4000000000000000000, 0, 0, nullptr},
        ProbeAnswerCase{"SampleRatePastAllRange",
                        R"({"streams":[{"codec_type":"audio","sample_rate":"1e20","channels":2,"duration":"1"}]})",
                        0, 2147483647, 2147483647, nullptr},
        ProbeAnswerCase{"SamplesPastAllRange",
                        R"({"streams":[{"codec_type":"audio","sample_rate":"48000","channels":2,
                            "time_base":"1/1","duration_ts":"1e300"}]})",
                        0, 48000, 4000000000000000000, nullptr},
        ProbeAnswerCase{"NoStreams", R"({"streams":[]})", 0, 0, 0, "holds neither pictures nor sound"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaProbeCache, ProbesAFileOnceUntilItChanges)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("cached.wav"));
    // The copy has a path of its own, so facts remembered for w.wav itself cannot answer for it.
    ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("w.wav")), copy));
    const QString text = QStringLiteral("WAVSource(\"cached.wav\")");
    // Other tests in the same process may have probed files already, so the absolute count means
    // nothing.
    const int before = MediaProbe::probeCount();
    EXPECT_TRUE(Script::fromText(text, dir.path()).isValid());
    EXPECT_EQ(MediaProbe::probeCount(), before + 1);
    EXPECT_TRUE(Script::fromText(text, dir.path()).isValid());
    // The same file evaluated a second time leaves the count where it was.
    EXPECT_EQ(MediaProbe::probeCount(), before + 1);

    // A new file under the same name (other size and time) is probed again.
    QFile::remove(copy);
    QString error;
    ASSERT_TRUE(TestMedia::runFfmpeg({"-f", "lavfi", "-i", "sine=sample_rate=8000", "-t", "2", copy}, &error))
        << error.toStdString();
    // The file must be open for its time to be set. ReadWrite keeps the content, where WriteOnly
    // alone would empty the file.
    QFile touched(copy);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    // A minute ahead, so that the time differs from the first file's even if the test runs within
    // the resolution of the file system's clock.
    touched.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    touched.close();
    const Script changed = Script::fromText(text, dir.path());
    EXPECT_EQ(MediaProbe::probeCount(), before + 2);
    EXPECT_EQ(changed.info().audioRate, 8000);
    // 2 s at 8000 Hz: the facts are those of the new file, not the remembered 48000 Hz.
    EXPECT_EQ(changed.info().audioSamples, 16000);
}

// The sources a script names are probed once each, all before the script runs (so that
// they can be probed side by side), whatever order and however often the script opens them.
TEST(MediaProbeCache, ProbesEverySourceOnceBeforeTheScriptRuns)
{
    QTemporaryDir dir;
    QStringList names;
    for (int i = 0; i < 4; ++i) {
        names << QStringLiteral("take%1.avi").arg(i);
        ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("a.avi")), dir.filePath(names.last())));
    }
    ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("p.png")), dir.filePath(QStringLiteral("logo.png"))));
    // take0.avi is opened here and again in the loop, so one name appears in several places of the
    // script.
    QString text = QStringLiteral("c = AVISource(\"%1\")\n").arg(names[0]);
    // One arg() call fills both "%1" marks, so each file is opened through AVISource and through
    // DirectShowSource. The two functions must share what was probed, or the count would exceed 4.
    for (const QString& name : names)
        text += QStringLiteral("c = c ++ AVISource(\"%1\") ++ DirectShowSource(\"%1\")\n").arg(name);
    text += QStringLiteral("return c.Logo(\"logo.png\", 0, 10, 0, 0, -1, 0, 0, 0)\n");
    int before = MediaProbe::probeCount();
    const Script script = Script::fromText(text, dir.path());
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    // Four media files; the PNG picture is read from its header, without ffmpeg.
    EXPECT_EQ(MediaProbe::probeCount(), before + 4);
    // One opening before the loop and two for each of the 4 names make 9 clips of 50 frames; the
    // logo adds none.
    EXPECT_EQ(script.info().frameCount, 9 * 50);
    EXPECT_EQ(script.info().audioSamples, 9 * 88200);

    // A script that fails on its first line has had its sources probed already; a second
    // script opening them probes nothing.
    ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("w.wav")), dir.filePath(QStringLiteral("late.wav"))));
    ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("a.avi")), dir.filePath(QStringLiteral("late.avi"))));
    // A new baseline: take0.avi is known by now, late.avi and late.wav are not.
    before = MediaProbe::probeCount();
    const Script failing = Script::fromText(QStringLiteral("x = NoSuchFunction()\nreturn AudioDub(AVISource(\"take0.avi\") "
                                                           "++ AVISource(\"late.avi\"), WAVSource(\"late.wav\"))"),
                                            dir.path());
    EXPECT_FALSE(failing.isValid());
    // The first line already fails, so these two probes can only come from looking through the
    // text for source names before running it.
    EXPECT_EQ(MediaProbe::probeCount(), before + 2);
    const Script late = Script::fromText(QStringLiteral("AudioDub(AVISource(\"late.avi\"), WAVSource(\"late.wav\"))"),
                                         dir.path());
    EXPECT_EQ(MediaProbe::probeCount(), before + 2);
    // The sound is that of late.wav, 1 s at 48000 Hz, and not the 88200 samples of the AVI file.
    EXPECT_EQ(late.info().audioSamples, 48000);

    // A file that is no media: the script's error still gives ffmpeg's reason.
    ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("a.avi")), dir.filePath(QStringLiteral("other.avi"))));
    QFile bad(dir.filePath(QStringLiteral("bad.avi")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a movie");
    bad.close();
    // The bad file stands beside one that is already known (take1.avi) and one that is new
    // (other.avi): the good ones must not hide which source failed.
    const Script broken = Script::fromText(
        QStringLiteral("AVISource(\"bad.avi\") ++ AVISource(\"take1.avi\") ++ AVISource(\"other.avi\")"),
        dir.path());
    EXPECT_FALSE(broken.isValid());
    EXPECT_TRUE(broken.errorText().contains(QStringLiteral("bad.avi"))) << broken.errorText().toStdString();
}

// What was read of a file is kept on disk for the next program: a new evaluation (here
// after the process's own cache is cleared) reads nothing while the file is unchanged, and
// reads it again when it changes or when the record was tampered with.
TEST(MediaProbeCache, RemembersFactsOnDiskUntilTheFileChanges)
{
    QTemporaryDir cache;
    QTemporaryDir dir;
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    // An empty cache folder makes sure that the first evaluation has to probe, and that the record
    // found below is the one written by this test.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const QString copy = dir.filePath(QStringLiteral("kept.avi"));
    ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("a.avi")), copy));
    const QString text = QStringLiteral("AVISource(\"kept.avi\")");

    int before = MediaProbe::probeCount();
    const Script first = Script::fromText(text, dir.path());
    ASSERT_TRUE(first.isValid()) << first.errorText().toStdString();
    EXPECT_EQ(MediaProbe::probeCount(), before + 1);
    // Drops the facts held in memory. Without this the next evaluation would be answered from
    // there and would prove nothing about the record on disk.
    MediaProbe::clearCache();
    const Script again = Script::fromText(text, dir.path());
    EXPECT_EQ(MediaProbe::probeCount(), before + 1);
    EXPECT_EQ(again.info().frameCount, 50);
    EXPECT_EQ(again.info().audioSamples, 88200);
    EXPECT_EQ(again.info().width, 160);
    EXPECT_EQ(again.info().fps, first.info().fps);

    // A record with the file's stamp but numbers that make no picture is refused, and the
    // file probed anew.
    const QDir records(cache.path() + QStringLiteral("/orbette/media-facts"));
    const QStringList names = records.entryList(QDir::Files);
    // One source has been read, so one record is expected; the check also guards the access to
    // names[0].
    ASSERT_EQ(names.size(), 1);
    QFile record(records.filePath(names[0]));
    ASSERT_TRUE(record.open(QIODevice::ReadWrite));
    QByteArray json = record.readAll();
    // Relies on the record being JSON without a space after the colon. If the text were not found,
    // the record would stay valid and the probe count below would not rise.
    json.replace("\"width\":160", "\"width\":-3");
    // Empties the file and brings the position, which readAll() left at the end, back to the
    // start, so that the changed record replaces the old one whole.
    record.resize(0);
    record.write(json);
    record.close();
    // Needed again, or the facts in memory would answer and the changed record would never be
    // looked at.
    MediaProbe::clearCache();
    EXPECT_EQ(Script::fromText(text, dir.path()).info().width, 160);
    // The second probe shows that the width of 160 came from the file and not from memory.
    EXPECT_EQ(MediaProbe::probeCount(), before + 2);

    // The file changes: probed again, with its new facts.
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("silent.avi")), copy));
    MediaProbe::clearCache();
    const Script changed = Script::fromText(text, dir.path());
    EXPECT_EQ(MediaProbe::probeCount(), before + 3);
    // silent.avi has 25 frames and no sound, where the replaced file had 50 frames with sound, so
    // old facts would show here.
    EXPECT_EQ(changed.info().frameCount, 25);
    EXPECT_FALSE(changed.info().hasAudio);
    MediaProbe::clearCache();
    qputenv("XDG_CACHE_HOME", oldCache);
}

// The sources of a script imported by a literal name are probed with the importing
// script's own, before either runs; scripts importing each other are read once each.
TEST(MediaProbeCache, ProbesImportedScriptsSourcesBeforeTheScriptRuns)
{
    QTemporaryDir dir;
    for (const char* name : {"one.avi", "two.avi"})
        ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("a.avi")), dir.filePath(QLatin1String(name))));
    // Returns true if the file could be opened and the whole text was written. The QFile closes
    // when the lambda returns, so the content is on disk before a script reads it.
    const auto write = [&dir](const char* name, const QByteArray& text) {
        QFile f(dir.filePath(QLatin1String(name)));
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    // The script imports itself, twice: the search for sources must notice that it has read this
    // file already, or it would not come to an end.
    ASSERT_TRUE(write("main.avs", "Import(\"main.avs\")\nImport(\"main.avs\")\nreturn AVISource(\"two.avi\")\n"));
    const int before = MediaProbe::probeCount();
    const Script failing = Script::fromText(
        QStringLiteral("x = NoSuchFunction()\nout = Import(\"main.avs\")\nreturn AVISource(\"one.avi\") ++ out"),
        dir.path());
    EXPECT_FALSE(failing.isValid());
    // The error is that of the first line, so the run never reached the import or a source.
    EXPECT_TRUE(failing.errorText().contains(QStringLiteral("NoSuchFunction"))) << failing.errorText().toStdString();
    // one.avi is named by the outer script and two.avi by main.avs alone, which makes two probes.
    EXPECT_EQ(MediaProbe::probeCount(), before + 2);
}

TEST(MediaSources, OpenFilesOnlyAndNeverPatternsOrProtocols)
{
    // a.avi is there: only the form of the last name refuses it.
    const QString folder = QFileInfo(TestMedia::path(QStringLiteral("a.avi"))).path();
    // ffmpeg would take these names for a network address, a numbered series of pictures and a
    // list of files to join. A script must treat each as the name of one file.
    for (const char* text : {"AVISource(\"http://127.0.0.1:9/x.avi\")", "ImageSource(\"img%03d.png\", end=3)",
                             "DirectShowSource(\"concat:a.avi|a.avi\")"}) {
        const Script script = Script::fromText(QString::fromUtf8(text), folder);
        EXPECT_FALSE(script.isValid()) << text;
        // The refusal has to be the one for a missing file, which shows that the name was looked
        // up as it stands.
        EXPECT_TRUE(script.errorText().contains(QStringLiteral("does not exist"))) << script.errorText().toStdString();
    }
    // A picture whose name looks like a pattern is read as that one file.
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("p.png")), dir.filePath(QStringLiteral("pic%03d.png"))));
    const Script literal = Script::fromText(QStringLiteral("ImageSource(\"pic%03d.png\", end=3)"), dir.path());
    ASSERT_TRUE(literal.isValid()) << literal.errorText().toStdString();
    // 100 is the width of p.png, so the copy was opened under its literal name.
    EXPECT_EQ(literal.info().width, 100);
}

} // namespace

// PNG pictures are read from their header: the facts are those ffprobe gives, for every
// kind of PNG, and a file that only bears the name is left to ffmpeg and its reason.
TEST(MediaProbeCache, ReadsPngPicturesFromTheirHeaderAsFfprobeWould)
{
    QTemporaryDir dir;
    // Colour, colour with alpha, grey with alpha, a palette and one bit per pixel: the kinds
    // differ in how the header describes them and in whether alpha is expected.
    const QStringList formats = {"rgb24", "rgba", "ya8", "pal8", "monob"};
    for (const QString& format : formats) {
        const QString file = dir.filePath(format + QStringLiteral(".png"));
        // A size of 37x21 is not square and no multiple of 8, so swapped or rounded dimensions
        // would be noticed.
        ASSERT_TRUE(TestMedia::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=37x21", "-frames:v", "1", "-pix_fmt", format,
                                          "-y", file}));
        QString error;
        const std::optional<MediaFacts> ffprobe = TestMedia::ffprobeFacts(file, false, &error);
        ASSERT_TRUE(ffprobe) << error.toStdString();
        const MediaFacts& expected = *ffprobe;
        // Taken after ffprobe's answer, so that the call to facts() is the only thing that could
        // move the count, and it must not.
        const int before = MediaProbe::probeCount();
        const MediaFacts read = MediaProbe::facts(file);
        EXPECT_EQ(MediaProbe::probeCount(), before) << format.toStdString();
        EXPECT_EQ(read.width, expected.width) << format.toStdString();
        EXPECT_EQ(read.height, expected.height) << format.toStdString();
        EXPECT_EQ(read.videoHasAlpha, expected.videoHasAlpha) << format.toStdString();
        EXPECT_EQ(read.fps, expected.fps) << format.toStdString();
        EXPECT_EQ(read.frameCount, expected.frameCount) << format.toStdString();
        EXPECT_EQ(read.hasAudio, expected.hasAudio) << format.toStdString();
        EXPECT_EQ(read.inputOptions, expected.inputOptions) << format.toStdString();
    }
    const QString fake = dir.filePath(QStringLiteral("fake.png"));
    QFile f(fake);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file starts with the PNG signature, but no header follows: the signature alone must not
    // be enough to take it for a picture.
    f.write("\x89PNG\r\n\x1a\n not really");
    f.close();
    const Script script = Script::fromText(QStringLiteral("ImageSource(\"fake.png\", end=3)"), dir.path());
    EXPECT_FALSE(script.isValid());
    EXPECT_TRUE(script.errorText().contains(QStringLiteral("fake.png"))) << script.errorText().toStdString();
}

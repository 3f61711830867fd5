// Text, pictures, masks and transitions, rendered small and checked on the served pixels.
#include "Renderer.h"
#include "Script.h"
#include "TestMedia.h"
#include "CaseName.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <vector>

using namespace avs;

namespace {

struct Frames {
    QByteArray bytes;
    int width = 0;
    int height = 0;
    int count() const { return int(bytes.size() / (width * height * 3)); }
    // Red, green, blue at (x, y) of frame n.
    std::array<int, 3> at(int n, int x, int y) const
    {
        const qsizetype o = (qsizetype(n) * width * height + qsizetype(y) * width + x) * 3;
        return {quint8(bytes[o]), quint8(bytes[o + 1]), quint8(bytes[o + 2])};
    }
    // The brightest channel value anywhere in frame n.
    int brightest(int n) const
    {
        int best = 0;
        const qsizetype size = qsizetype(width) * height * 3;
        for (qsizetype k = 0; k < size; ++k)
            best = qMax(best, int(quint8(bytes[n * size + k])));
        return best;
    }
};

// The frames of a script read in `folder`; by default in the test media's, with the files it names.
Frames render(const QString& text, const QString& folder = {})
{
    const Script script = Script::fromText(text, folder.isEmpty() ? TestMedia::folderFor(text) : folder);
    EXPECT_TRUE(script.isValid()) << script.errorText().toStdString();
    Frames frames;
    if (!script.isValid())
        return frames;
    frames.width = script.info().width;
    frames.height = script.info().height;
    QString error;
    frames.bytes = servedRgb(script, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return frames;
}

void expectNear(const std::array<int, 3>& got, const std::array<int, 3>& want, int tolerance = 3)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], want[k], tolerance) << "channel " << k;
}

// Red for 10 frames, blue for 10, joined over 4: 16 frames, the first red and the last blue.
class Transitions : public ::testing::TestWithParam<const char*> { };

TEST_P(Transitions, JoinLikeDissolve)
{
    const QString script = QStringLiteral(
        "a = BlankClip(length=10, width=32, height=24, fps=10, color=$FF0000, audio_rate=8000)\n"
        "b = BlankClip(length=10, width=32, height=24, fps=10, color=$0000FF, audio_rate=8000)\n"
        "return %1\n").arg(QString::fromUtf8(GetParam()));
    const Script parsed = Script::fromText(script, QDir::tempPath());
    ASSERT_TRUE(parsed.isValid()) << parsed.errorText().toStdString();
    EXPECT_EQ(parsed.info().frameCount, 16);
    EXPECT_EQ(parsed.info().audioSamples, 6 * 800 + 10 * 800);
    const Frames frames = render(script, QDir::tempPath());
    ASSERT_EQ(frames.count(), 16);
    expectNear(frames.at(0, 16, 12), {255, 0, 0});
    expectNear(frames.at(5, 16, 12), {255, 0, 0});
    expectNear(frames.at(10, 16, 12), {0, 0, 255});
    expectNear(frames.at(15, 16, 12), {0, 0, 255});
}

INSTANTIATE_TEST_SUITE_P(
    AllFilters, Transitions,
    ::testing::Values("TransAccord(a, b, 4)", "TransCentral(a, b, 4)", "TransCentral(a, b, 4, false, true, 2)",
                      "TransCrumple(a, b, 4)", "TransDisco(a, b, 4, 40, 0, true)", "TransFlipPage(a, b, 4, \"right\")",
                      "TransFlipturn(a, b, 4, 0, 0, 4)", "TransFunnel(a, b, 4, \"up\")", "TransMarbles(a, b, 4)",
                      "TransPaint(a, b, 4)", "TransPeel(a, b, 4, \"up\", 60, 255, false)",
                      "TransPeel(a, b, 4, \"left\", 30, -20)", "TransRipple(a, b, 4, 30, 4)",
                      "TransScratch(a, b, 4, \"tv\")", "TransShuffle(a, b, 4, \"down\")",
                      "TransSlantRollIn(a, b, 4, \"se\", 60, 127)", "TransSlantRollOut(a, b, 4, \"nw\", 8, 0)",
                      "TransSlantWipe(a, b, 4, \"sw\")", "TransSlideIn(a, b, 4, \"center\")",
                      "TransSlideIn(a, b, 4, \"east\")", "TransSlideOut(a, b, 4, \"nw\")", "TransSprite(a, b, 4)",
                      "TransSwing(a, b, 4)", "TransSwirl(a, b, 4)", "TransTwinDoors(a, b, 4, false, false)",
                      "TransVenetianBlinds(a, b, 4)", "TransWeave(a, b, 4)", "TransWipe(a, b, 4, \"up\")",
                      "TransBubbles(a, b, 4)", "TransPush(a, b, 4, \"left\")"),
    [](const ::testing::TestParamInfo<const char*>& info) { return caseName(info.index, info.param); });

// A transition keeps the sound like Dissolve: the file holds the promised samples.
TEST(TransitionSound, IsCrossFadedToTheComputedLength)
{
    const QString text = QStringLiteral("a = AVISource(\"a.avi\").Trim(0, 19)\nb = AVISource(\"a.avi\").Trim(20, 39)\n"
                                        "return TransWipe(a, b, 5)");
    const Script script = Script::fromText(text, TestMedia::folderFor(text));
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("out.avi"));
    const RenderResult r = Renderer::renderToFile(script, file, {"-c:v", "mpeg4", "-c:a", "pcm_s16le"});
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    const TestMedia::Counts counts = TestMedia::count(file, 2);
    // 35 frames at 25 fps; 15 frames of the first clip's sound and all 20 of the second's.
    EXPECT_EQ(counts.frames, 35);
    EXPECT_EQ(counts.samples, 35 * 1764);
}

// The text shows on frames 3 to 6 and on no other.
TEST(SubtitleEx, DrawsBetweenItsFramesInclusive)
{
    const Frames frames = render(QStringLiteral(
        "c = BlankClip(length=10, width=64, height=48, fps=10, audio_rate=0)\n"
        "return SubtitleEx(c, \"I|I\", 20, 20, 3, 6, \"Arial\", \"bf(0,0)\", 16, $00FFFFFF, $FFFFFFFF)"));
    ASSERT_EQ(frames.count(), 10);
    for (int n = 0; n < 10; ++n) {
        if (n >= 3 && n <= 6)
            EXPECT_GT(frames.brightest(n), 200) << "frame " << n;
        else
            EXPECT_EQ(frames.brightest(n), 0) << "frame " << n;
    }
}

// A fully transparent text colour draws nothing; a text holding the subtitle file's own
// syntax is drawn as text and breaks nothing.
TEST(SubtitleEx, TakesAlphaFromTheColourAndTextLiterally)
{
    const Frames hidden = render(QStringLiteral(
        "c = BlankClip(length=2, width=64, height=48, fps=10, audio_rate=0)\n"
        "return SubtitleEx(c, \"Hidden\", 5, 20, 0, -1, \"Arial\", \"f(0,0)\", 16, $FFFFFFFF, $FFFFFFFF)"));
    ASSERT_EQ(hidden.count(), 2);
    EXPECT_EQ(hidden.brightest(1), 0);
    const Frames odd = render(QStringLiteral(
        "c = BlankClip(length=2, width=64, height=48, fps=10, audio_rate=0)\n"
        "return SubtitleEx(c, \"{\\\\an5}\\\\N,x\", 5, 20, 0, 1, \"Ar{ial\", \"f(0,0)\", 16, $00FFFFFF, $FFFFFFFF)"));
    ASSERT_EQ(odd.count(), 2);
    EXPECT_GT(odd.brightest(1), 200);
}

// red.png, 8x8, in the folder.
void makeRedPicture(const QTemporaryDir& dir)
{
    QString error;
    ASSERT_TRUE(TestMedia::runFfmpeg({"-v", "error", "-f", "lavfi", "-i", "color=c=0xFF0000:s=8x8", "-frames:v", "1",
                                      "-y", dir.filePath(QStringLiteral("red.png"))},
                                     &error))
        << error.toStdString();
}

class Pictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_NO_FATAL_FAILURE(makeRedPicture(dir));
    }
    QTemporaryDir dir;
};

// Logo(clip, picture, start, length, fade in, fade out, transparent colour, left, top, tolerance)
TEST_F(Pictures, LogoCoversItsFramesAndKeysItsColour)
{
    const Frames shown = render(QStringLiteral("c = BlankClip(length=8, width=32, height=24, fps=10, audio_rate=0)\n"
                                               "return Logo(c, \"red.png\", 2, 3, 0, 0, -1, 4, 4, 0)"),
                                dir.path());
    ASSERT_EQ(shown.count(), 8);
    for (int n = 0; n < 8; ++n) {
        const bool on = n >= 2 && n <= 4;
        expectNear(shown.at(n, 6, 6), on ? std::array<int, 3>{255, 0, 0} : std::array<int, 3>{0, 0, 0});
        expectNear(shown.at(n, 20, 20), {0, 0, 0});
    }
    const Frames keyed = render(QStringLiteral("c = BlankClip(length=4, width=32, height=24, fps=10, audio_rate=0)\n"
                                               "return Logo(c, \"red.png\", 0, 4, 0, 0, $F00000, 4, 4, 20)"),
                                dir.path());
    ASSERT_EQ(keyed.count(), 4);
    expectNear(keyed.at(1, 6, 6), {0, 0, 0});
}

TEST(Masks, OverlayWithMaskAndOpacity)
{
    const QString head = QStringLiteral(
        "base = BlankClip(length=3, width=16, height=16, fps=10, audio_rate=0)\n"
        "top = BlankClip(length=3, width=8, height=8, fps=10, color=$00FFFFFF, audio_rate=0)\n"
        "half = BlankClip(length=3, width=8, height=8, fps=10, color=$808080, audio_rate=0)\n");
    // Without a mask the overlay's own (transparent) alpha is not used: it covers fully.
    const Frames plain = render(head + QStringLiteral("return Overlay(base, top, 4, 4)"));
    ASSERT_EQ(plain.count(), 3);
    expectNear(plain.at(1, 6, 6), {255, 255, 255});
    expectNear(plain.at(1, 1, 1), {0, 0, 0});
    const Frames faded = render(head + QStringLiteral("return Overlay(base, top, 4, 4, opacity=0.5)"));
    expectNear(faded.at(1, 6, 6), {128, 128, 128});
    const Frames masked = render(head + QStringLiteral("return Overlay(base, top, 4, 4, half)"));
    expectNear(masked.at(1, 6, 6), {128, 128, 128});
    // The interleave form: the overlay's alpha as its own mask.
    const Frames own = render(head + QStringLiteral("return Overlay(base, top, mask=ShowAlpha(top))"));
    expectNear(own.at(1, 2, 2), {0, 0, 0});
}

struct PixelCase {
    const char* script; // over c, one 8 x 8 frame of the colour given
    const char* color;
    std::array<int, 3> expected; // at the centre
    int tolerance;
};
void PrintTo(const PixelCase& c, std::ostream* out) { *out << c.script; }

class AlphaAndChannels : public ::testing::TestWithParam<PixelCase> { };

TEST_P(AlphaAndChannels, GiveTheExpectedPixel)
{
    const PixelCase& p = GetParam();
    const Frames frames = render(
        QStringLiteral("c = BlankClip(length=1, width=8, height=8, fps=10, color=%1, audio_rate=0)\nreturn %2")
            .arg(QLatin1String(p.color), QLatin1String(p.script)));
    ASSERT_EQ(frames.count(), 1);
    expectNear(frames.at(0, 4, 4), p.expected, p.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AlphaAndChannels,
    ::testing::Values(PixelCase{"ShowAlpha(ColorKeyMask(c, $F00000, 20))", "$FFFF0000", {0, 0, 0}, 0},
                      PixelCase{"ShowAlpha(ColorKeyMask(c, $F00000, 10))", "$FFFF0000", {255, 255, 255}, 0},
                      PixelCase{"ShowAlpha(c)", "$00102030", {0, 0, 0}, 0},
                      PixelCase{"ShowAlpha(ResetMask(c))", "$00102030", {255, 255, 255}, 0},
                      PixelCase{"ShowGreen(c)", "$00102030", {0x20, 0x20, 0x20}, 0},
                      PixelCase{"ShowBlue(c)", "$00102030", {0x30, 0x30, 0x30}, 0},
                      PixelCase{"MergeRGB(c, ShowBlue(c), ShowGreen(c))", "$00102030", {0x10, 0x30, 0x20}, 0},
                      // A plain colour stays itself under the blur.
                      PixelCase{"Blur(c, 1)", "$00102030", {0x10, 0x20, 0x30}, 1},
                      // Green screen is keyed out (dark), grey shows (bright).
                      PixelCase{"GetAlphaMask(c, 96, 210, 1, False, \"Multiply\")", "$00FF00", {0, 0, 0}, 0},
                      PixelCase{"GetAlphaMask(c, 96, 210, 1, False, \"Multiply\")", "$808080", {255, 255, 255}, 0}),
    [](const auto& info) { return caseName(info.index, std::string(info.param.script) + " " + info.param.color); });

// (height + count x size x spacing) / (speed x rate): 2 credits of size 8, spacing 1.5, on a
// 48-line picture at 10 fps roll for (48 + 24) / 10 = 7.2 s.
TEST(Credits, RollForExactlyTheLengthGetCreditLengthGives)
{
    const QString head = QStringLiteral("c = BlankClip(length=100, width=64, height=48, fps=10, audio_rate=0)\n");
    const Script length = Script::fromText(
        head + QStringLiteral("x = GetCreditLength(2, 1.5, 8, 1, c = c)\ny = GetCreditLength(3, 2.5, 20, 1, 240, 15)\n"
                              "return BlankClip(length=Round(x * 100), width=Round(y * 10))"),
        QDir::tempPath());
    ASSERT_TRUE(length.isValid()) << length.errorText().toStdString();
    EXPECT_EQ(length.info().frameCount, 720);
    EXPECT_EQ(length.info().width, 260);

    // Started at 0.5 s, the roll ends at 7.7 s: frame 77 is the last to show text.
    const Frames frames = render(
        head + QStringLiteral("c = AddCredit(c, \"Camera\", \"Ann\", 0.5, 1.5, \"Arial\", 8, $FFFFFF, $000000, 1, 2)\n"
                              "return AddCredit(c, \"Sound\", \"Bob\", 0.5, 1.5, \"Arial\", 8, $FFFFFF, $000000, 1, 2)"));
    ASSERT_EQ(frames.count(), 100);
    EXPECT_EQ(frames.brightest(4), 0);
    EXPECT_GT(frames.brightest(40), 100);
    EXPECT_GT(frames.brightest(66), 100);
    for (int n = 78; n < 100; ++n)
        EXPECT_EQ(frames.brightest(n), 0) << "frame " << n;
}

} // namespace

namespace {

// The main script's form: pictures converted to RGB32, scaled and dissolved. Nothing in it
// needs alpha, so the graph converts once, at its output, and its frames stay those of a
// hand-written command that converts first, as the script reads.
TEST(PixelFormats, ConvertOnlyWhereAStepNeedsThem)
{
    const QString text = QStringLiteral("c0 = BilinearResize(AVISource(\"a.avi\").ConvertToRGB32(), 80, 60)\n"
                                        "c1 = ConvertToFormat(DirectShowSource(\"b.wmv\"), c0).ConvertToRGB32()\n"
                                        "return Dissolve(c0, c1, 5)");
    const Script script = Script::fromText(text, TestMedia::folderFor(text));
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    const QStringList args = Renderer::ffmpegArguments(script, {"-f", "null", "-"});
    QFile graph(args.at(args.indexOf(QStringLiteral("-filter_complex_script")) + 1).mid(5));
    ASSERT_TRUE(graph.open(QIODevice::ReadOnly));
    const QString chains = QString::fromUtf8(graph.readAll());
    EXPECT_EQ(chains.count(QStringLiteral("format=bgra")), 1) << chains.toStdString();
    EXPECT_EQ(chains.count(QStringLiteral("format=yuv")), 0) << chains.toStdString();

    const Frames got = render(text);
    ASSERT_EQ(got.count(), 83);
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("reference.rgb"));
    QString error;
    ASSERT_TRUE(TestMedia::runFfmpeg(
        {"-i", TestMedia::path(QStringLiteral("a.avi")), "-i", TestMedia::path(QStringLiteral("b.wmv")),
         "-filter_complex",
         "[0:v]format=bgra,scale=80:60:flags=bilinear,setsar=1,settb=1/25,setpts=N[a];"
         "[1:v]fps=25,format=bgra,scale=80:60:flags=bicubic,setsar=1,trim=end_frame=38,settb=1/25,setpts=N[b];"
         "[a][b]xfade=transition=fade:duration=0.2:offset=1.8,format=rgb24",
         "-f", "rawvideo", "-y", raw},
        &error))
        << error.toStdString();
    QFile f(raw);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray want = f.readAll();
    ASSERT_EQ(want.size(), got.bytes.size());
    for (int n = 0; n < got.count(); n += 7) {
        const qsizetype size = qsizetype(got.width) * got.height * 3;
        qint64 difference = 0;
        for (qsizetype k = n * size; k < (n + 1) * size; ++k)
            difference += qAbs(int(quint8(got.bytes[k])) - int(quint8(want[k])));
        EXPECT_LT(double(difference) / size, 3.0) << "frame " << n;
    }
}

} // namespace

namespace {

// Scripts in the forms of the post-production editor (a wipe, a title, a picture, credits
// on transparent black, end fades), of the interleave layout (slides dissolved in and out
// of transparent black, laid over the recording by their own alpha) and of the overlay layout
// (the recording at the layout's rate, scaled down in a corner of the slides), over a.avi (50 frames
// at 25 fps with sound) and red.png. Each comes with the same pictures written by hand as
// one ffmpeg filter graph in yuv420p (inputs: a.avi, red.png; %1 the folder): what the
// script means, step by step, with each cross-fade over its overlapping frames only.
struct OutputFormCase {
    const char* name;
    const char* script;
    int frames;
    int rgbConversions; // -1: not counted (steps in RGB32 already convert nothing)
    int textPasses;     // the subtitle filters of the graph
    const char* reference;
};

// The title and the credits of the post form as subtitle files: "Hi" with its anchor's
// baseline at (80, 60), centred, in white without a halo, on frames 5 to 30 (from half a
// frame before the first to half a frame after the last) with fades of 3 frames; the credit
// roll from 1.6 s for GetCreditLength(1, 1.5, 12, 8) = (120 + 18) / 200 s, the title's right
// and the name's left 3 pixels either side of the middle, rising from the bottom until it
// has left the top, with a black halo of 2 / 5 pixels.
const char* const kTitle = "Dialogue: 0,0:00:00.18,0:00:01.22,Default,,0,0,0,,"
                           "{\\an8\\fs24\\bord0\\pos(80,36)\\fad(120,120)}Hi\n";
const char* const kCredits =
    "Dialogue: 0,0:00:01.60,0:00:02.29,Default,,0,0,0,,{\\an9\\fs12\\bord0.4\\move(77,120,77,-18)}Camera\n"
    "Dialogue: 0,0:00:01.60,0:00:02.29,Default,,0,0,0,,{\\an7\\fs12\\bord0.4\\move(83,120,83,-18)}Ann\n";

void writeSubtitles(const QString& path, const char* events)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Script Info]\nScriptType: v4.00+\nPlayResX: 160\nPlayResY: 120\nWrapStyle: 2\n"
            "ScaledBorderAndShadow: yes\n\n[V4+ Styles]\n"
            "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
            "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
            "MarginL, MarginR, MarginV, Encoding\n"
            "Style: Default,Arial,20,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,0,0,7,0,0,0,1"
            "\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n");
    f.write(events);
}

const OutputFormCase kOutputForms[] = {
    {"post",
     "c = AVISource(\"a.avi\").ConvertToRGB32()\n"
     "c = TransWipe(c.Trim(0, 24), c.Trim(25, 0), 5)\n"
     "c = SubtitleEx(c, \"Hi\", 80, 60, 5, 30, \"Arial\", \"cf(3,3)\", 24, $00FFFFFF, $FFFFFFFF)\n"
     "c = Logo(c, \"red.png\", 10, 10, 3, 3, -1, 4, 4, 0)\n"
     "c = Dissolve(c, BlankClip(c, 20), 5)\n"
     "c = AddCredit(c, \"Camera\", \"Ann\", 1.6, 1.5, \"Arial\", 12, $FFFFFF, $000000, 8, 2)\n"
     "return c.FadeIO(2, 2)",
     45 + 20 - 5, 1, 1,
     // The wipe over frames 20 to 24, the title, the logo over frames 10 to 19 at (4, 4)
     // faded in and out over 3 frames, the dissolve into 20 black frames over frames 40 to
     // 44, the credits, and fades over the first and the last two frames.
     "[0:v]fps=25,format=yuv420p,split=4[s0][s1][s2][s3];[s0]trim=end_frame=20[a];"
     "[s1]trim=start_frame=20:end_frame=25,setpts=PTS-STARTPTS[w0];"
     "[s2]trim=start_frame=25:end_frame=30,setpts=PTS-STARTPTS[w1];"
     "[s3]trim=start_frame=30:end_frame=50,setpts=PTS-STARTPTS[c];"
     "[w0][w1]xfade=transition=wipeleft:duration=0.2:offset=0[w];"
     "[a][w][c]concat=n=3,settb=1/25,setpts=N,ass=filename=%1/title.ass[t];"
     "[1:v]format=rgba,loop=loop=9:size=1,fade=t=in:s=0:n=3:alpha=1,fade=t=out:s=7:n=3:alpha=1,setpts=N+10[logo];"
     "[t][logo]overlay=x=4:y=4:eof_action=pass:format=yuv420,split=2[l0][l1];[l0]trim=end_frame=40[m];"
     "[l1]trim=start_frame=40:end_frame=45,setpts=PTS-STARTPTS[d0];"
     "color=c=black:s=160x120:r=25,trim=end_frame=5[d1];color=c=black:s=160x120:r=25,trim=end_frame=15[e];"
     "[d0][d1]xfade=transition=fade:duration=0.2:offset=0[d];"
     "[m][d][e]concat=n=3,settb=1/25,setpts=N,ass=filename=%1/credits.ass,fade=t=in:s=0:n=2,"
     "fade=t=out:s=58:n=2"},
    {"interleave",
     "out = AVISource(\"a.avi\").ConvertToRGB32()\n"
     "slide = ConvertToFormat(AudioDub(ImageSource(\"red.png\", fps = 25, pixel_type = \"RGB32\"), BlankClip), out)\n"
     "b = Blackness(slide)\n"
     "ovlay = Dissolve(b.Trim2(0, 10), slide.Trim2(0, 20), 5)\n"
     "ovlay = Dissolve(ovlay, b.Trim2(0, 30), 5)\n"
     "return Overlay(out, ovlay, mask=ShowAlpha(ovlay))",
     50, -1, 0,
     // The picture at the recording's size for frames 5 to 24, faded in from transparent
     // black (colour and alpha) over its first 5 frames and out over its last 5, laid over
     // the recording by its alpha.
     "[1:v]scale=160:120:flags=bicubic,format=rgba,loop=loop=19:size=1,setpts=N,fade=t=in:s=0:n=5,"
     "fade=t=out:s=15:n=5,setpts=N+5[s];[0:v]fps=25,format=yuv420p[o];"
     "[o][s]overlay=eof_action=pass:format=yuv420"},
    {"overlay",
     "out = ChangeFPS(BilinearResize(AVISource(\"a.avi\").ConvertToRGB32(), 120, 90), 12.5, true)\n"
     "s1 = ImageSource(\"red.png\", fps = 12.5, pixel_type = \"RGB32\", end = 9)\n"
     "s2 = ImageSource(\"red.png\", fps = 12.5, pixel_type = \"RGB32\", end = 20)\n"
     "slides = AudioDubEx((s1 ++ s2).BilinearResize(Width(out), Height(out)).ChangeFPS(out)"
     ".Trim(0, -FrameCount(out)), out)\n"
     "sm = out.BicubicResize(60, 44).Crop(2, 2, -2, -2)\n"
     "return Overlay(slides, sm, 50, 40, opacity = 1)",
     25, -1, 0,
     // The slides at the recording's size; the recording scaled, brought to 12.5 fps, scaled
     // down and cropped, laid over them at (50, 40).
     "[1:v]scale=120:90:flags=bilinear,format=yuv420p,loop=loop=24:size=1,settb=2/25,setpts=N[s];"
     "[0:v]scale=120:90:flags=bilinear,fps=25/2,scale=60:44:flags=bicubic:param0=1/3:param1=1/3,"
     "crop=56:40:2:2[r];[s][r]overlay=x=50:y=40:format=yuv420"},
};

void PrintTo(const OutputFormCase& c, std::ostream* out)
{
    *out << c.name;
}

class OutputForms : public ::testing::TestWithParam<OutputFormCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_NO_FATAL_FAILURE(makeRedPicture(dir));
        ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("a.avi")), dir.filePath(QStringLiteral("a.avi"))));
        ASSERT_NO_FATAL_FAILURE(writeSubtitles(dir.filePath(QStringLiteral("title.ass")), kTitle));
        ASSERT_NO_FATAL_FAILURE(writeSubtitles(dir.filePath(QStringLiteral("credits.ass")), kCredits));
    }
    QTemporaryDir dir;
};

// An encode into yuv420p blends titles, pictures and overlays in yuv420p and draws nothing
// in RGB32 that only the alpha channel would show: the graph holds one conversion into RGB
// a picture with alpha (the logo's, the interleave layer's), and its frames are those of the
// hand-written graph, which never leaves yuv420p outside the steps that need it, up to 2
// levels in any byte (they agree exactly today; a trip through RGB costs up to 60 at the test
// picture's sharp colour edges, a logo without its fades about 100).
TEST_P(OutputForms, EncodeIntoYuvWithoutRgbSteps)
{
    const OutputFormCase& form = GetParam();
    const QString text = QString::fromUtf8(form.script);
    const Script script = Script::fromText(text, dir.path());
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    ASSERT_EQ(script.info().frameCount, form.frames);

    const QStringList args = Renderer::ffmpegArguments(script, {"-pix_fmt", "yuv420p", "-f", "null", "-"});
    EXPECT_FALSE(args.contains(QStringLiteral("-loop"))) << "a picture is decoded once";
    QFile graph(args.at(args.indexOf(QStringLiteral("-filter_complex_script")) + 1).mid(5));
    ASSERT_TRUE(graph.open(QIODevice::ReadOnly));
    const QString chains = QString::fromUtf8(graph.readAll());
    for (const char* step : {"format=rgb24", "alphamerge", "extractplanes", "colorchannelmixer", "format=gbrap"})
        EXPECT_FALSE(chains.contains(QLatin1String(step))) << step << " in " << chains.toStdString();
    if (form.rgbConversions >= 0) {
        EXPECT_EQ(chains.count(QStringLiteral("format=bgra")) + chains.count(QStringLiteral("format=rgba")),
                  form.rgbConversions)
            << chains.toStdString();
    }
    // The title and the credits are drawn in one pass: the picture laid over the title's frames
    // goes over the whole instead.
    EXPECT_EQ(chains.count(QStringLiteral("ass=")), form.textPasses) << chains.toStdString();
    // Blends and joins of exact inputs hand on exact frames: no padding and cut after them.
    for (const QString& chain : chains.split(QLatin1Char(';'))) {
        const qsizetype step = qMax(chain.indexOf(QLatin1String("overlay=")), chain.indexOf(QLatin1String("concat=")));
        EXPECT_TRUE(step < 0 || chain.indexOf(QLatin1String("tpad="), step) < 0) << chain.toStdString();
    }

    const QString encoded = dir.filePath(QStringLiteral("encoded.nut"));
    const RenderResult r = Renderer::renderToFile(script, encoded,
                                                  {"-c:v", "rawvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"});
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    const TestMedia::Counts counts = TestMedia::count(encoded, script.info().audioChannels);
    EXPECT_EQ(counts.frames, form.frames);
    EXPECT_EQ(counts.samples, script.info().audioSamples);

    const auto yuvOf = [&](const QStringList& arguments, const QString& name) {
        const QString raw = dir.filePath(name);
        QString error;
        EXPECT_TRUE(TestMedia::runFfmpeg(QStringList{"-v", "error"} + arguments
                                             + QStringList{"-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
                                                           "yuv420p", "-y", raw},
                                         &error))
            << error.toStdString();
        QFile f(raw);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray got = yuvOf({"-i", encoded}, QStringLiteral("encoded.yuv"));
    const QByteArray want = yuvOf({"-i", dir.filePath(QStringLiteral("a.avi")), "-i", dir.filePath(QStringLiteral("red.png")),
                                   "-filter_complex", QString::fromUtf8(form.reference).replace(QStringLiteral("%1"), dir.path())},
                                  QStringLiteral("reference.yuv"));
    const qsizetype size = qsizetype(script.info().width) * script.info().height * 3 / 2;
    ASSERT_EQ(want.size(), form.frames * size);
    ASSERT_EQ(got.size(), want.size());
    for (int n = 0; n < form.frames; ++n) {
        int most = 0;
        for (qsizetype k = n * size; k < (n + 1) * size; ++k)
            most = qMax(most, qAbs(int(quint8(got[k])) - int(quint8(want[k]))));
        EXPECT_LE(most, 2) << "frame " << n;
    }
    // The picture of the post form shows red over its span, faded in over frames 10 to 12,
    // and nowhere else: the reference is no copy of a mistake.
    if (QLatin1String(form.name) == QLatin1String("post")) {
        const auto pixel = [&](int n) {
            const int y = quint8(want[n * size + 7 * 160 + 7]);
            const int v = quint8(want[n * size + 160 * 120 + 160 * 120 / 4 + 3 * 80 + 3]);
            return std::array<int, 2>{y, v};
        };
        EXPECT_LT(pixel(15)[0], 90) << "red is dark";
        EXPECT_GT(pixel(15)[1], 220) << "and of a strong red chroma";
        EXPECT_LT(pixel(5)[1], 200);
        EXPECT_LT(pixel(25)[1], 200);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, OutputForms, ::testing::ValuesIn(kOutputForms),
                         [](const auto& info) { return std::string(info.param.name); });

// Encoded into yuv420p, the frames of a main script outside its cross-fades are the source's
// own, byte for byte: only the cross-fades' frames go through the format xfade needs, not
// every frame of the join around them (as the first take's resize to its own size once let
// happen, or a single dissolve of two long clips).
TEST(YuvEncodes, FramesOutsideCrossFadesAreTheSourcesOwn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("a.avi")), dir.filePath(QStringLiteral("a.avi"))));
    struct Run {
        int first, from, count; // frames first .. first + count - 1 are the source's from ..
    };
    struct Case {
        const char* text;
        std::vector<Run> own; // the frames outside the cross-fades
    };
    const Case cases[] = {
        {"c = BilinearResize(AVISource(\"a.avi\").ConvertToRGB32(), 160, 120)\n"
         "return Dissolve(c.Trim(0, 14), c.Trim(15, 29), c.Trim(30, 44), 5)\n",
         {{0, 0, 10}, {15, 20, 5}, {25, 35, 10}}},
        {"c = AVISource(\"a.avi\").ConvertToRGB32()\n"
         "return TransWipe(TransWipe(c.Trim(0, 14), c.Trim(15, 29), 5), c.Trim(30, 44), 5)\n",
         {{0, 0, 10}, {15, 20, 5}, {25, 35, 10}}},
        {"c = AVISource(\"a.avi\").ConvertToRGB32()\nreturn Dissolve(c.Trim(0, 19), c.Trim(20, 39), 5)\n",
         {{0, 0, 15}, {20, 25, 15}}},
    };
    const QString source = dir.filePath(QStringLiteral("source.yuv"));
    ASSERT_TRUE(TestMedia::runFfmpeg({"-v", "error", "-i", dir.filePath(QStringLiteral("a.avi")), "-f", "rawvideo",
                                      "-pix_fmt", "yuv420p", "-y", source}));
    QFile sourceFile(source);
    ASSERT_TRUE(sourceFile.open(QIODevice::ReadOnly));
    const QByteArray original = sourceFile.readAll();
    const qsizetype size = 160 * 120 * 3 / 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Script script = Script::fromText(QString::fromUtf8(c.text), dir.path());
        ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
        ASSERT_EQ(script.info().frameCount, 35);
        const QString encoded = dir.filePath(QStringLiteral("encoded.nut"));
        const RenderResult r = Renderer::renderToFile(script, encoded,
                                                      {"-c:v", "rawvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"});
        ASSERT_TRUE(r.ok) << r.errorText.toStdString();
        const QString raw = dir.filePath(QStringLiteral("encoded.yuv"));
        ASSERT_TRUE(TestMedia::runFfmpeg({"-v", "error", "-i", encoded, "-f", "rawvideo", "-y", raw}));
        QFile f(raw);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray got = f.readAll();
        ASSERT_EQ(got.size(), 35 * size);
        for (const Run& run : c.own) {
            for (int k = 0; k < run.count; ++k) {
                EXPECT_TRUE(got.mid((run.first + k) * size, size) == original.mid((run.from + k) * size, size))
                    << "frame " << run.first + k;
            }
        }
    }
}

} // namespace

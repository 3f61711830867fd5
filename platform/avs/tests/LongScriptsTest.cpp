// Long scripts: joins of joins (a main script of many takes, a slide show of many slides)
// render as one sequence, with every frame and sample where the nested joins put it.

#include "FilterGraphBuilder.h"
#include "Process.h"
#include "Renderer.h"
#include "Script.h"
#include "SideFolder.h"
#include "TestMedia.h"
#include "ChildLimits.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

using namespace avs;

namespace {

QString ffmpegProgram()
{
    return QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg");
}

struct Decoded {
    QByteArray pictures; // rgb24
    QByteArray sound;    // s16le
    QString graph;
    QStringList inputs;
    int parts = 0;
    QString partGraphs; // the parts' graphs, one after the other
};

bool runFfmpeg(const QStringList& arguments)
{
    QString error;
    const bool ok = TestMedia::runFfmpeg(arguments, &error);
    EXPECT_TRUE(ok) << error.toStdString();
    return ok;
}

// The clip's pictures (as rgb24, or in outputFormat when one is given: the graph then hands
// them on for an encode into it) and sound, rendered from a graph of the given form;
// clipsPerPart > 0 renders long joins in parts, here one after the other into files that the
// main graph then reads.
Decoded render(const Script& script, GraphForm form, const QString& folder, int clipsPerPart = 0,
               const QString& outputFormat = QString())
{
    SideFolder side(folder);
    PartOptions partOptions;
    partOptions.clipsPerPart = clipsPerPart;
    partOptions.pixelFormat = QStringLiteral("rgb24");
    const FilterGraph graph = FilterGraphBuilder::build(script.clip(), &side, form, outputFormat, partOptions);
    QString partGraphs;
    for (const FilterGraph& part : graph.parts) {
        partGraphs += part.filterComplex + QLatin1Char('\n');
        QStringList args = part.inputArguments;
        args << "-filter_complex" << part.filterComplex << part.mapArguments();
        if (!part.videoOutput.isEmpty())
            args << "-c:v" << "rawvideo";
        if (!part.audioOutput.isEmpty())
            args << "-c:a" << "pcm_s16le";
        runFfmpeg(args << "-f" << "nut" << part.pipe);
    }
    const QString graphFile = side.write(QStringLiteral("graph"), QStringLiteral("txt"), graph.filterComplex.toUtf8());
    const QString name = clipsPerPart > 0                 ? QStringLiteral("/parts")
        : form == GraphForm::Lean      ? QStringLiteral("/lean")
        : form == GraphForm::Sequences ? QStringLiteral("/sequences")
                                       : QStringLiteral("/nested");
    const QString pictures = folder + name + (outputFormat.isEmpty() ? QStringLiteral(".rgb") : QStringLiteral(".yuv"));
    const QString sound = folder + name + QStringLiteral(".pcm");
    QStringList args = graph.inputArguments;
    args << "-filter_complex_script" << graphFile;
    if (!graph.videoOutput.isEmpty())
        args << "-map" << graph.videoOutput << "-f" << "rawvideo" << "-pix_fmt"
             << (outputFormat.isEmpty() ? QStringLiteral("rgb24") : outputFormat) << pictures;
    if (!graph.audioOutput.isEmpty())
        args << "-map" << graph.audioOutput << "-f" << "s16le" << sound;
    runFfmpeg(args);
    Decoded d;
    d.parts = int(graph.parts.size());
    d.partGraphs = partGraphs;
    d.graph = graph.filterComplex;
    d.inputs = graph.inputArguments;
    QFile p(pictures), s(sound);
    if (p.open(QIODevice::ReadOnly))
        d.pictures = p.readAll();
    if (s.open(QIODevice::ReadOnly))
        d.sound = s.readAll();
    return d;
}

// The renderer's graph (flatten) or every join a filter of its own.
Decoded render(const Script& script, bool flatten, const QString& folder, int clipsPerPart = 0)
{
    return render(script, flatten ? GraphForm::Lean : GraphForm::Nested, folder, clipsPerPart);
}

QString writeColourPicture(const QString& folder, int index, const char* colour, const char* size, const char* format)
{
    const QString file = folder + QStringLiteral("/slide%1.png").arg(index);
    EXPECT_TRUE(TestMedia::runFfmpeg(
        {"-f", "lavfi", "-i", QStringLiteral("color=c=%1:s=%2").arg(QLatin1String(colour), QLatin1String(size)),
         "-frames:v", "1", "-pix_fmt", format, "-y", file}));
    return file;
}

// "same" or where the two differ first: the frame (or sample) and the largest difference.
std::string difference(const QByteArray& a, const QByteArray& b, qint64 unit)
{
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    qint64 first = -1;
    int largest = 0;
    for (qint64 i = 0; i < a.size(); ++i) {
        const int d = std::abs(int(quint8(a[i])) - int(quint8(b[i])));
        if (d > 0 && first < 0)
            first = i;
        largest = std::max(largest, d);
    }
    if (first < 0)
        return "same";
    return "first at " + std::to_string(first / unit) + ", largest byte difference " + std::to_string(largest);
}

// The largest difference of any byte of two renderings of the same size.
int largestDifference(const QByteArray& a, const QByteArray& b)
{
    int largest = 0;
    for (qsizetype k = 0; k < qMin(a.size(), b.size()); ++k)
        largest = std::max(largest, std::abs(int(quint8(a[k])) - int(quint8(b[k]))));
    return largest;
}

struct Rgb {
    int r, g, b;
};

Rgb pixelAt(const QByteArray& frames, qint64 frame, int width, int height)
{
    const qint64 at = frame * width * height * 3 + (qint64(height / 2) * width + width / 2) * 3;
    if (at + 2 >= frames.size())
        return {-1, -1, -1};
    return {quint8(frames[at]), quint8(frames[at + 1]), quint8(frames[at + 2])};
}

} // namespace

// A hundred takes dissolved into each other, as the main script joins a long recording
// session: one concat of pieces and cross-fades, each take's own frames in its place, and
// exactly the frames and samples the script's facts give.
TEST(LongScripts, AMainScriptOfAHundredTakesIsOneSequenceWithExactFramesAndSound)
{
    QString text = QStringLiteral("out = Dissolve(");
    for (int i = 0; i < 100; ++i) {
        // A colour per take: red counts the take, green and blue mark it as a take's own.
        text += QStringLiteral("BlankClip(length=5, width=32, height=24, fps=25, audio_rate=8000, color=$FF")
            + QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0')) + QStringLiteral("4080)")
            + (i < 99 ? QStringLiteral(", ") : QString());
    }
    text += QStringLiteral(", 2)\nreturn DelayAudio(out, -0.25)\n");
    const Script script = Script::fromText(text, QDir::tempPath());
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    // 100 x 5 - 99 x 2 frames; the sound 320 samples a frame, less 0.25 s.
    ASSERT_EQ(script.info().frameCount, 302);
    ASSERT_EQ(script.info().audioSamples, 302 * 320 - 2000);

    const FilterGraph graph = FilterGraphBuilder::build(script.clip());
    EXPECT_EQ(graph.filterComplex.count(QStringLiteral("concat=")), 2); // one for pictures, one for sound
    EXPECT_EQ(graph.filterComplex.count(QStringLiteral("xfade=")), 99);
    EXPECT_EQ(graph.filterComplex.count(QStringLiteral("acrossfade=")), 99);

    QTemporaryDir dir;
    const Decoded d = render(script, true, dir.path());
    const qint64 frameBytes = 32 * 24 * 3;
    ASSERT_EQ(d.pictures.size(), 302 * frameBytes);
    EXPECT_EQ(d.sound.size(), (302 * 320 - 2000) * 2);
    // Take k stands alone at frames 3k + 2 .. 3k + 2 (its first two and last two overlap).
    for (int take : {0, 1, 2, 57, 98}) {
        const Rgb c = pixelAt(d.pictures, 3 * take + 2, 32, 24);
        EXPECT_EQ(c.r, take) << "take " << take;
        EXPECT_EQ(c.g, 0x40) << "take " << take;
        EXPECT_EQ(c.b, 0x80) << "take " << take;
    }
    EXPECT_EQ(pixelAt(d.pictures, 301, 32, 24).r, 99);
}

// Splices (aligned and not) and dissolves of media with sound, one inside the other: the
// one sequence gives the very bytes of the nested joins.
TEST(LongScripts, OneSequenceGivesTheSameFramesAndSoundAsNestedJoins)
{
    // Pictures with alpha keep one pixel format through every step, so that the two graphs
    // can be compared byte for byte.
    QTemporaryDir media;
    ASSERT_TRUE(TestMedia::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-f", "lavfi", "-i",
                                      "sine=sample_rate=8000", "-t", "2", "-ac", "2", "-c:v", "png", "-pix_fmt",
                                      "rgba", "-c:a", "pcm_s16le", "-y", media.filePath("a.avi")}));
    ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("b.wmv")), media.filePath("b.wmv")));
    const char* scripts[] = {
        "a = AVISource(\"a.avi\")\n"
        "return Dissolve(a.Trim(0, 14), a.Trim(10, 24), a.Trim(20, 29).DelayAudio(0.1), a.Trim(30, 49), 4)",
        "a = AVISource(\"a.avi\")\nb = ConvertToFormat(DirectShowSource(\"b.wmv\"), a).ConvertToRGB32()\n"
        "return (a.Trim(0, 9) ++ b.Trim(5, 20).DelayAudio(-0.2) ++ a.Trim(40, 49)) + b.Trim(0, 7) ++ a.Trim(0, 3)",
        "LoadPlugin(\"TransAll.dll\")\na = AVISource(\"a.avi\").ConvertToRGB32()\n"
        "out = TransWipe(a.Trim(0, 11), a.Trim(12, 23), 5, \"left\")\n"
        "out = Dissolve(out, a.Trim(24, 35), 5)\n"
        "return AlignedSplice(out, a.Trim(36, 49))",
        // The interleave layout's layer: a picture dissolved in from transparent black and
        // out to it again, twice. The sequence fades the picture in place, which rounds a
        // channel by one at most where the blend of two streams rounds the other way.
        "a = AVISource(\"a.avi\")\nb = Blackness(a)\n"
        "return Dissolve(b.Trim2(0, 6), a.Trim(0, 14), b.Trim2(0, 9), a.Trim(20, 34), b.Trim2(0, 6), 4)",
        // At 30000/1001 fps a frame holds no whole number of samples: each dissolve's first
        // clip has its sound padded to its pictures by a sample or so, within the fade.
        "a = AVISource(\"a.avi\").ChangeFPS(30000, 1001)\n"
        "return Dissolve(a.Trim(0, 4), a.Trim(5, 9), a.Trim(10, 14), a.Trim(15, 19), a.Trim(20, 26), 2)",
    };
    for (const char* text : scripts) {
        const bool fadesInPlace = QByteArray(text).contains("Blackness");
        SCOPED_TRACE(text);
        const Script script = Script::fromText(QString::fromUtf8(text), media.path());
        ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
        QTemporaryDir dir;
        const Decoded flat = render(script, true, dir.path());
        const Decoded nested = render(script, false, dir.path());
        EXPECT_EQ(flat.pictures.size(), script.info().frameCount * script.info().width * script.info().height * 3);
        EXPECT_EQ(flat.sound.size(), script.info().audioSamples * script.info().audioChannels * 2);
        EXPECT_EQ(flat.graph.count(QStringLiteral("concat=")), 2); // one for pictures, one for sound
        if (QByteArray(text).contains("30000")) {
            EXPECT_EQ(flat.graph.count(QStringLiteral("apad=pad_len=1[")), 3);
        }
        const std::string pictures = difference(flat.pictures, nested.pictures, script.info().width * script.info().height * 3);
        if (fadesInPlace) {
            EXPECT_TRUE(pictures == "same" || pictures.ends_with("largest byte difference 1")) << pictures;
            EXPECT_EQ(flat.graph.count(QStringLiteral("xfade=")), 0) << flat.graph.toStdString();
        } else {
            EXPECT_EQ(pictures, "same");
        }
        EXPECT_EQ(difference(flat.sound, nested.sound, script.info().audioChannels * 2), "same");
    }
}

namespace {

// A rate change over other steps, over a.avi (50 frames at 25 fps) and p.png; step is a filter of
// a step under the rate change, as the graph names it, and lowered whether the lean graph brings
// the frames to the new rate before that step.
struct RateChange {
    const char* name;
    const char* script;
    const char* step;
    bool lowered;
};

void PrintTo(const RateChange& c, std::ostream* os)
{
    *os << c.name;
}

class RateChanges : public ::testing::TestWithParam<RateChange> { };

// The chains of the graph in which `then` follows `first`.
int chainsWith(const QString& graph, const QString& first, const QString& then)
{
    int count = 0;
    for (const QString& chain : graph.split(QLatin1Char(';'))) {
        const qsizetype at = chain.indexOf(first);
        count += at >= 0 && chain.indexOf(then, at) > at ? 1 : 0;
    }
    return count;
}

// The clip's frames (frameSize bytes each) and samples, all of them, as the reference has them.
void expectSameFramesAndSound(const Decoded& rendered, const Decoded& reference, const ClipInfo& info, qint64 frameSize)
{
    EXPECT_EQ(rendered.pictures.size(), info.frameCount * frameSize);
    EXPECT_EQ(difference(rendered.pictures, reference.pictures, frameSize), "same");
    EXPECT_EQ(rendered.sound.size(), info.audioSamples * info.audioChannels * 2);
    EXPECT_EQ(difference(rendered.sound, reference.sound, info.audioChannels * 2), "same");
}

} // namespace

// A rate change that drops frames is done before the resizes, crops and changes of pixel type
// under it (the recording of the overlay and interleave layouts, scaled at its own rate and then
// brought to 15 fps; a take of a main script, cut in its source's chain), so that they work on
// the frames it keeps: every frame and sample is the one the step-by-step graph gives. Never
// before a step that looks at frame numbers or time stamps (a fade, a text), nor where the rate
// is raised, nor into a still picture's placing, which is done once on its one frame.
TEST_P(RateChanges, GiveTheFramesOfTheStepByStepGraph)
{
    const RateChange& c = GetParam();
    QTemporaryDir media;
    for (const char* name : {"a.avi", "p.png"})
        ASSERT_TRUE(QFile::copy(TestMedia::path(QLatin1String(name)), media.filePath(QLatin1String(name))));
    const Script script = Script::fromText(QString::fromUtf8(c.script), media.path());
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    const ClipInfo& info = script.info();

    QTemporaryDir dir;
    const Decoded lean = render(script, GraphForm::Lean, dir.path());
    const Decoded reference = render(script, GraphForm::Sequences, dir.path());
    // Lowered: a chain of the graph changes the rate and then takes the step.
    const QString rate = QStringLiteral("fps=%1,").arg(info.fps.toString());
    ASSERT_TRUE(lean.graph.contains(rate) && lean.graph.contains(QLatin1String(c.step))) << lean.graph.toStdString();
    EXPECT_EQ(chainsWith(lean.graph, rate, QLatin1String(c.step)) > 0, c.lowered) << lean.graph.toStdString();
    expectSameFramesAndSound(lean, reference, info, info.width * info.height * 3);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RateChanges,
    ::testing::Values(
        // The overlay layout: slides at the recording's size, the recording scaled down and cropped
        // in a corner.
        RateChange{"overlay_layout",
                   "out = ChangeFPS(BilinearResize(AVISource(\"a.avi\").ConvertToRGB32(), 120, 90), 12.5, true)\n"
                   "s1 = ImageSource(\"p.png\", fps = 12.5, pixel_type = \"RGB32\", end = 9)\n"
                   "s2 = ImageSource(\"p.png\", fps = 12.5, pixel_type = \"RGB32\", end = 20)\n"
                   "slides = AudioDubEx((s1 ++ s2).BilinearResize(Width(out), Height(out)).ChangeFPS(out)"
                   ".Trim(0, -FrameCount(out)), out)\n"
                   "sm = out.BicubicResize(60, 44).Crop(2, 2, -2, -2)\n"
                   "return Overlay(slides, sm, 50, 40, opacity = 1)\n",
                   "scale=120:90", true},
        // The interleave layout: a slide dissolved in from transparent black and out again, laid
        // over the recording by its alpha.
        RateChange{"interleave_layout",
                   "out = ChangeFPS(BilinearResize(AVISource(\"a.avi\").ConvertToRGB32(), 120, 90), 12.5, true)\n"
                   "slide = ConvertToFormat(AudioDub(ImageSource(\"p.png\", fps = 12.5, pixel_type = \"RGB32\"), "
                   "BlankClip), out)\n"
                   "b = Blackness(slide)\n"
                   "ovlay = Dissolve(b.Trim2(0, 5), slide.Trim2(0, 15), 3)\n"
                   "ovlay = Dissolve(ovlay, b.Trim2(0, 11), 3)\n"
                   "return Overlay(out, ovlay, mask = ShowAlpha(ovlay))\n",
                   "scale=120:90", true},
        // The main script of one take, cut in its source's chain; and a take resized again after
        // its cut.
        RateChange{"take_of_a_main_script",
                   "c0 = BilinearResize(AVISource(\"a.avi\").ConvertToRGB32(), 120, 90)\n"
                   "out = Trim2(c0, 7, 43)\nout = DelayAudio(out, -0.2)\n"
                   "return ChangeFPS(out, 15.0, true)\n",
                   "scale=120:90", true},
        RateChange{"take_resized_after_its_cut",
                   "c0 = BilinearResize(AVISource(\"a.avi\").ConvertToRGB32(), 120, 90)\n"
                   "out = Trim2(c0, 7, 43).DelayAudio(-0.2).BicubicResize(60, 44)\n"
                   "return ChangeFPS(out, 15.0, true)\n",
                   "scale=120:90", true},
        RateChange{"conform_to_a_lower_rate",
                   "c = BilinearResize(AVISource(\"a.avi\").ConvertToRGB32(), 120, 90)\n"
                   "return ConvertToFormat(c, BlankClip(width = 60, height = 44, fps = 10))\n",
                   "scale=120:90", true},
        // Fades count frames; a text is drawn at each frame's time, which fps changes.
        RateChange{"fade_under_it",
                   "c = BilinearResize(AVISource(\"a.avi\").ConvertToRGB32(), 120, 90)\n"
                   "return ChangeFPS(FadeIO(c, 6), 15.0, true)\n",
                   "fade=", false},
        RateChange{"text_under_it",
                   "c = BilinearResize(AVISource(\"a.avi\").ConvertToRGB32(), 120, 90)\n"
                   "c = SubtitleEx(c, \"Hi\", 60, 45, 3, 30, \"Arial\", \"cf(3,3)\", 24, $00FFFFFF, $FFFFFFFF)\n"
                   "return ChangeFPS(c, 15.0, true)\n",
                   "ass=", false},
        RateChange{"raised_rate",
                   "return ChangeFPS(BilinearResize(AVISource(\"a.avi\").ConvertToRGB32(), 120, 90), 50)\n",
                   "scale=120:90", false},
        RateChange{"still_picture",
                   "c = ImageSource(\"p.png\", end = 49, fps = 25, pixel_type = \"RGB32\")\n"
                   "return ChangeFPS(AudioDub(BilinearResize(c, 120, 90), AVISource(\"a.avi\")), 10)\n",
                   "scale=120:90", false}),
    [](const ::testing::TestParamInfo<RateChange>& info) { return std::string(info.param.name); });

// A slide show as the slides-only layout writes it: each picture from its first frame to the
// next one's, resized to the recording's size, the recording's sound under it. Pictures of
// one kind come from one concat list, each decoded and resized once; a show whose pictures
// differ in kind opens one input a picture.
TEST(LongScripts, ASlideShowShowsEachSlideAtItsFrames)
{
    struct Variant {
        const char* rate;
        bool mixed; // one picture with alpha among pictures without
    };
    for (const Variant v : {Variant{"29.97", false}, Variant{"15", true}}) {
        SCOPED_TRACE(v.rate);
        QTemporaryDir dir;
        const char* colours[] = {"0xFF0000", "0x00FF00", "0x0000FF"};
        // Slide k lasts 1 + k % 4 frames; the last one to the recording's end.
        QString text = QStringLiteral("out = AudioDub(BlankClip(length=%1, width=64, height=48, fps=%3), "
                                      "WAVSource(\"%2\"))\n");
        QStringList names;
        qint64 frames = 0;
        std::vector<qint64> starts;
        for (int k = 0; k < 24; ++k) {
            // Each slide is a file of its own, copied from one picture a colour.
            const bool alpha = v.mixed && k == 7;
            const QString made = alpha ? writeColourPicture(dir.path(), 100, colours[k % 3], "80x60", "rgba")
                                       : k < 3 ? writeColourPicture(dir.path(), 100 + k + 1, colours[k], "80x60", "rgb24")
                                               : dir.filePath(QStringLiteral("slide%1.png").arg(100 + k % 3 + 1));
            const QString picture = dir.filePath(QStringLiteral("slide%1.png").arg(k));
            ASSERT_TRUE(QFile::copy(made, picture));
            starts.push_back(frames);
            const qint64 length = k < 23 ? 1 + k % 4 : 5;
            frames += length;
            text += QStringLiteral("slide%1 = ImageSource(\"%2\", fps = %4, pixel_type = \"RGB32\", end=%3)\n")
                        .arg(k)
                        .arg(picture)
                        .arg(length - 1)
                        .arg(QLatin1String(v.rate));
            names << QStringLiteral("slide%1").arg(k);
        }
        text = text.arg(frames).arg(TestMedia::path(QStringLiteral("w.wav"))).arg(QLatin1String(v.rate));
        text += QStringLiteral("out = AudioDubEx((%1).BilinearResize(Width(out),Height(out)).ChangeFPS(out)"
                               ".Trim(0,-FrameCount(out)), out)\nreturn out\n")
                    .arg(names.join(QStringLiteral("++")));
        const Script script = Script::fromText(text, dir.path());
        ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
        ASSERT_EQ(script.info().frameCount, frames);

        SideFolder side;
        const FilterGraph graph = FilterGraphBuilder::build(script.clip(), &side);
        EXPECT_EQ(graph.inputArguments.contains(QStringLiteral("concat")), !v.mixed);
        EXPECT_EQ(graph.filterComplex.count(QStringLiteral("scale=")), v.mixed ? 24 : 1);
        EXPECT_FALSE(graph.inputArguments.contains(QStringLiteral("-loop")));

        const Decoded d = render(script, true, dir.path());
        ASSERT_EQ(d.pictures.size(), frames * 64 * 48 * 3);
        EXPECT_EQ(d.sound.size(), script.info().audioSamples * 2); // the recording's sound
        for (int k = 0; k < 24; ++k) {
            const qint64 end = k < 23 ? starts[size_t(k) + 1] : frames;
            for (qint64 f = starts[size_t(k)]; f < end; ++f) {
                const Rgb c = pixelAt(d.pictures, f, 64, 48);
                const int expected[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
                EXPECT_NEAR(c.r, expected[k % 3][0], 2) << "slide " << k << " frame " << f;
                EXPECT_NEAR(c.g, expected[k % 3][1], 2) << "slide " << k << " frame " << f;
                EXPECT_NEAR(c.b, expected[k % 3][2], 2) << "slide " << k << " frame " << f;
            }
        }
    }
}

namespace {

// The main script as the script builder writes it, of `takes` takes cycling through the files
// (the first sets the format), each `lengths[i % size]` frames long from frame i % 5 on,
// dissolved over `overlap` frames, the sound 0.1 s earlier, at 15 fps.
QString mainScriptOf(const QStringList& files, int takes, const std::vector<int>& lengths, int overlap)
{
    QString text = QStringLiteral("c0 = BilinearResize(DirectShowSource(\"%1\").ConvertToRGB32(),64,48)\n").arg(files[0]);
    QStringList items;
    for (int i = 0; i < takes; ++i) {
        if (i > 0)
            text += QStringLiteral("c%1 = ConvertToFormat(DirectShowSource(\"%2\"),c0).ConvertToRGB32()\n")
                        .arg(i)
                        .arg(files[i % files.size()]);
        const QString trim = QStringLiteral("Trim2(c%1, %2, %3)").arg(i).arg(i % 5).arg(i % 5 + lengths[size_t(i) % lengths.size()]);
        items << (i == 0 ? trim : QStringLiteral("ConvertToFormat(%1,c0)").arg(trim));
    }
    text += QStringLiteral("out = Dissolve(%1, %2)\n").arg(items.join(QStringLiteral(", "))).arg(overlap);
    text += QStringLiteral("out = DelayAudio(out,-0.1)\nreturn ChangeFPS(out,15.0,true)\n");
    return text;
}

} // namespace

// A long join rendered in parts (each by a graph of its own, cut between its pieces, the sound
// cut at the same moments to the sample) gives the very frames and samples of the one graph:
// the main script's dissolves at a rate whose frames hold no whole number of samples (its parts
// handing on only the frames its rate change keeps), and splices with sound shifted against the
// pictures.
TEST(LongScripts, PartsGiveTheSameFramesAndSoundAsOneGraph)
{
    QTemporaryDir media;
    ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("b.wmv")), media.filePath("b.wmv")));
    ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("a.avi")), media.filePath("a.avi")));
    QString splices = QStringLiteral("a = AVISource(\"a.avi\")\nb = ConvertToFormat(DirectShowSource(\"b.wmv\"), a)\n"
                                     "return ");
    for (int i = 0; i < 14; ++i) {
        const QString clip = i % 3 == 1 ? QStringLiteral("b.Trim(%1, %2).DelayAudio(-0.05)").arg(i).arg(i + 4)
                                        : QStringLiteral("a.Trim(%1, %2)").arg(2 * i).arg(2 * i + 2 + i % 4);
        splices += (i == 0 ? QString() : i % 4 == 3 ? QStringLiteral(" + ") : QStringLiteral(" ++ ")) + clip;
    }
    // The interleave layout's layer: clips faded in place from and to transparent black,
    // whose colour pieces are sources of their own in each part.
    QString layer = QStringLiteral("a = AVISource(\"a.avi\")\nb = Blackness(a)\nreturn Dissolve(b.Trim2(0, 6)");
    for (const int first : {0, 20, 10, 30, 5, 25, 15})
        layer += QStringLiteral(", a.Trim(%1, %2), b.Trim2(0, 7)").arg(first).arg(first + 9);
    layer += QStringLiteral(", 3)\n");
    const QString scripts[] = {
        mainScriptOf({media.filePath("b.wmv"), media.filePath("a.avi")}, 13, {7, 5, 9}, 2),
        splices + QLatin1Char('\n'),
        layer,
    };
    for (const QString& text : scripts) {
        SCOPED_TRACE(text.toStdString());
        const Script script = Script::fromText(text, media.path());
        ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
        QTemporaryDir dir;
        const Decoded whole = render(script, true, dir.path());
        const Decoded parts = render(script, true, dir.path(), 3);
        EXPECT_GE(parts.parts, 3);
        EXPECT_EQ(whole.pictures.size(), script.info().frameCount * script.info().width * script.info().height * 3);
        EXPECT_EQ(whole.sound.size(), script.info().audioSamples * script.info().audioChannels * 2);
        EXPECT_EQ(difference(parts.pictures, whole.pictures, script.info().width * script.info().height * 3), "same");
        EXPECT_EQ(difference(parts.sound, whole.sound, script.info().audioChannels * 2), "same");
        // The main script's parts hand on only the frames its rate change keeps, those of the
        // step-by-step graph.
        const bool rateChanged = text.contains(QLatin1String("ChangeFPS"));
        EXPECT_EQ(parts.partGraphs.count(QLatin1String("select=")) >= 13, rateChanged) << parts.partGraphs.toStdString();
        if (rateChanged) {
            const Decoded reference = render(script, GraphForm::Sequences, dir.path());
            EXPECT_EQ(difference(parts.pictures, reference.pictures, script.info().width * script.info().height * 3), "same");
        }
    }
}

namespace {

struct JoinRate {
    const char* name;
    const char* rate;       // the recordings'
    std::vector<int> lengths; // of the takes, in turn
    int takes;
    const char* outputFormat; // the graph's output: the clip's pixel type (empty) or an encode's
    bool lowered;             // whether each take hands on only the frames kept
    const char* from = nullptr; // the clip the join starts with a cross-fade out of
    const char* into = nullptr; // the clip the join ends with a cross-fade into
    int overlap = 3;
    const char* newRate = "15.0"; // the rate change's
};

void PrintTo(const JoinRate& c, std::ostream* os)
{
    *os << c.name;
}

class RatesOverJoins : public ::testing::TestWithParam<JoinRate> {};

} // namespace

// The main script brings its dissolve of takes to 15 fps: each take hands on only the frames
// that the rate change keeps of the join, chosen right after its cut, before it is scaled, and
// the cross-fades blend only those: every frame and sample is the one the step-by-step graph
// gives (takes starting at odd and even frames, cross-fades whose first frame is dropped, rates
// whose frames fall between the new rate's). Where fps would repeat the join's last frame, the
// rate change stays after the join. The frames are those of ffmpeg's fps over the plain join, as
// many (a count rounded up gave one more, repeating the frame before the join's last) and the
// last one the join's.
TEST_P(RatesOverJoins, GiveTheFramesOfTheStepByStepGraph)
{
    const JoinRate& c = GetParam();
    QTemporaryDir media;
    QStringList files;
    for (int k = 0; k < 2; ++k) {
        files << media.filePath(QStringLiteral("rec%1.avi").arg(k));
        ASSERT_TRUE(TestMedia::copyMadeOnce(
            files.back(), {"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=160x120:rate=%1").arg(QLatin1String(c.rate)),
                           "-f", "lavfi", "-i", QStringLiteral("sine=frequency=%1:sample_rate=44100").arg(300 + 200 * k),
                           "-t", "1", "-ac", "2", "-c:v", "mpeg4", "-c:a", "pcm_s16le"}));
    }
    QString text = mainScriptOf(files, c.takes, c.lengths, c.overlap);
    if (c.from)
        text.replace(QStringLiteral("out = Dissolve("), QStringLiteral("out = Dissolve(%1, ").arg(QLatin1String(c.from)));
    if (c.into)
        text.replace(QStringLiteral(", %1)\nout = DelayAudio").arg(c.overlap),
                     QStringLiteral(", %1, %2)\nout = DelayAudio").arg(QLatin1String(c.into)).arg(c.overlap));
    text.replace(QStringLiteral("ChangeFPS(out,15.0,true)"), QStringLiteral("ChangeFPS(out,%1,true)").arg(QLatin1String(c.newRate)));
    const Script script = Script::fromText(text, media.path());
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    const ClipInfo& info = script.info();

    QTemporaryDir dir;
    const QString format = QLatin1String(c.outputFormat);
    const Decoded lean = render(script, GraphForm::Lean, dir.path(), 0, format);
    const Decoded reference = render(script, GraphForm::Sequences, dir.path(), 0, format);
    EXPECT_EQ(chainsWith(lean.graph, QStringLiteral("select="), QStringLiteral("scale=")), c.lowered ? c.takes : 0)
        << lean.graph.toStdString();
    const qint64 pixelCount = qint64(info.width) * info.height;
    const qint64 frameSize = format.isEmpty() ? pixelCount * 3 : format == QLatin1String("bgra") ? pixelCount * 4 : pixelCount * 3 / 2;
    expectSameFramesAndSound(lean, reference, info, frameSize);

    // ffmpeg's fps over the plain join, rendered as it is.
    const Script plain = Script::fromText(text.left(text.lastIndexOf(QLatin1String("return "))) + "return out\n", media.path());
    ASSERT_TRUE(plain.isValid()) << plain.errorText().toStdString();
    const Decoded join = render(plain, GraphForm::Lean, dir.path(), 0, format);
    const QString joined = dir.filePath(QStringLiteral("join.raw"));
    const QString changed = dir.filePath(QStringLiteral("changed.raw"));
    QFile j(joined);
    ASSERT_TRUE(j.open(QIODevice::WriteOnly) && j.write(join.pictures) == join.pictures.size());
    j.close();
    const QString pixels = format.isEmpty() ? QStringLiteral("rgb24") : format;
    ASSERT_TRUE(runFfmpeg({"-f", "rawvideo", "-pix_fmt", pixels, "-s", QStringLiteral("%1x%2").arg(info.width).arg(info.height),
                           "-framerate", plain.info().fps.toString(), "-i", joined, "-vf",
                           QStringLiteral("fps=%1/%2").arg(info.fps.num).arg(info.fps.den), "-f", "rawvideo", "-pix_fmt",
                           pixels, changed}));
    QFile f(changed);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(difference(lean.pictures, f.readAll(), frameSize), "same");
    EXPECT_EQ(difference(lean.sound, join.sound, info.audioChannels * 2), "same");
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RatesOverJoins,
    ::testing::Values(JoinRate{"recordings_at_30", "30", {9, 8, 11}, 6, "", true},
                      JoinRate{"recordings_at_30_encoded", "30", {9, 8, 11}, 6, "yuv420p", true},
                      JoinRate{"recordings_at_29_97", "30000/1001", {9, 7, 11}, 6, "yuv420p", true},
                      // 31 frames at 25 fps are 18.6 at 15: frames fall between the new rate's.
                      JoinRate{"recordings_at_25", "25", {9, 7, 11}, 5, "", true},
                      // 27 frames at 25 fps are 16.2 at 15: fps gives 16, the last one the join's.
                      JoinRate{"last_frame_kept", "25", {9, 7, 11, 9}, 4, "", true},
                      // A colour made in the graph has no frames dropped to time the cross-fade out of it by.
                      JoinRate{"out_of_black", "30", {13, 14, 15}, 3, "yuv420p", false, "BlankClip(c0, length = 8)", nullptr, 6},
                      // Into transparent black (the interleave layout's slides), colour and alpha:
                      // the last take's own frames faded in place, every one of them (the fade
                      // starts at an odd frame, which the rate change drops).
                      JoinRate{"into_transparent_black", "30", {13, 14, 16}, 3, "bgra", false, nullptr,
                               "Blackness(c0).Trim2(0, 9)", 6},
                      // Joins of ten takes whose length at the new rate lies less than half a frame
                      // past a whole frame (23.33, 50.4, 41.4, 22.02, 33.03): fps gives it rounded.
                      JoinRate{"ten_takes_at_30_into_10", "30", {10, 8, 11}, 10, "", true, nullptr, nullptr, 3, "10.0"},
                      JoinRate{"ten_takes_at_30_into_24", "30", {9, 7, 11}, 10, "", true, nullptr, nullptr, 3, "24.0"},
                      JoinRate{"ten_takes_at_25_into_15", "25", {9, 8, 12}, 10, "", true, nullptr, nullptr, 3, "15.0"},
                      JoinRate{"ten_takes_at_29_97_into_10", "30000/1001", {9, 8, 11}, 10, "", true, nullptr, nullptr, 3, "10.0"},
                      JoinRate{"ten_takes_at_29_97_into_15", "30000/1001", {9, 8, 11}, 10, "", true, nullptr, nullptr, 3, "15.0"}),
    [](const ::testing::TestParamInfo<JoinRate>& info) { return std::string(info.param.name); });

namespace {

// Three short takes (10 frames at 160x120, 25 fps, with sound) and the main script of 200
// takes over them; take 30 reads a file of its own.
struct TwoHundredTakes {
    QTemporaryDir dir;
    QString bad;
    QString text;

    TwoHundredTakes()
    {
        const QString first = dir.filePath(QStringLiteral("t0.avi"));
        EXPECT_TRUE(TestMedia::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i",
                                          "sine=sample_rate=44100", "-frames:v", "10", "-t", "0.4", "-ac", "2", "-c:v",
                                          "mpeg4", "-c:a", "pcm_s16le", "-y", first}));
        QStringList files{first};
        for (const char* name : {"t1.avi", "t2.avi", "t30.avi"}) {
            files << dir.filePath(QLatin1String(name));
            EXPECT_TRUE(QFile::copy(first, files.back()));
        }
        bad = files.takeLast();
        text = mainScriptOf(files, 200, {3, 4, 2}, 1);
        text.replace(QStringLiteral("c30 = ConvertToFormat(DirectShowSource(\"%1\")").arg(files[0]),
                     QStringLiteral("c30 = ConvertToFormat(DirectShowSource(\"%1\")").arg(bad));
    }
};

int partPipes(const Script& script)
{
    return int(QDir(script.sideFolder().path()).entryList({QStringLiteral("part-*.nut")}, QDir::System).size());
}

} // namespace

// The renderer's runs: a main script of 200 takes is rendered in parts that feed the one
// encode through pipes, with every frame and sample of the script.
TEST(LongScripts, AMainScriptOfTwoHundredTakesRendersInPartsWithEveryFrameAndSample)
{
    TwoHundredTakes takes;
    const Script script = Script::fromText(takes.text, takes.dir.path());
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    const QString file = takes.dir.filePath(QStringLiteral("out.avi"));
    const RenderResult r = Renderer::renderToFile(script, file, {"-c:v", "mpeg4", "-q:v", "5", "-c:a", "pcm_s16le"});
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    EXPECT_GE(partPipes(script), 4);
    const TestMedia::Counts counts = TestMedia::count(file, 2);
    EXPECT_EQ(counts.frames, script.info().frameCount);
    EXPECT_EQ(counts.samples, script.info().audioSamples);
}

// A part that fails (its source is no longer readable) fails the whole rendering: nothing
// is reported done with the part's frames missing, and no output is left.
TEST(LongScripts, APartThatFailsFailsTheRendering)
{
    TwoHundredTakes takes;
    const Script script = Script::fromText(takes.text, takes.dir.path());
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    QFile bad(takes.bad);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write("not a movie");
    bad.close();

    const QString file = takes.dir.filePath(QStringLiteral("out.avi"));
    RenderResult r = Renderer::renderToFile(script, file, {"-c:v", "mpeg4", "-c:a", "pcm_s16le"});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.stopped);
    EXPECT_NE(r.errorText.indexOf(QStringLiteral("part")), -1) << r.errorText.toStdString();
    EXPECT_FALSE(QFile::exists(file));

    const QString served = takes.dir.filePath(QStringLiteral("served.avi"));
    r = Renderer::serveInto(script, ffmpegProgram(),
                            {"-v", "error", "-f", "nut", "-i", "pipe:0", "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-y", served});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.errorText.indexOf(QStringLiteral("part")), -1) << r.errorText.toStdString();
}

// A slide show of a thousand slides, as the slides-only layout writes it, renders every frame.
TEST(LongScripts, ASlideShowOfAThousandSlidesRenders)
{
    QTemporaryDir dir;
    const QString made = writeColourPicture(dir.path(), 0, "0x00FF00", "40x30", "rgb24");
    QString text = QStringLiteral("out = AudioDub(BlankClip(length=1000, width=64, height=48, fps=15), WAVSource(\"%1\"))\n")
                       .arg(TestMedia::path(QStringLiteral("w.wav")));
    QStringList names;
    for (int k = 1; k <= 1000; ++k) {
        const QString picture = dir.filePath(QStringLiteral("slide%1.png").arg(k));
        ASSERT_TRUE(QFile::copy(made, picture));
        text += QStringLiteral("slide%1 = ImageSource(\"%2\", fps = 15, pixel_type = \"RGB32\", end=0)\n").arg(k).arg(picture);
        names << QStringLiteral("slide%1").arg(k);
    }
    text += QStringLiteral("out = AudioDubEx((%1).BilinearResize(Width(out),Height(out)).ChangeFPS(out)"
                           ".Trim(0,-FrameCount(out)), out)\nreturn out\n")
                .arg(names.join(QStringLiteral("++")));
    const Script script = Script::fromText(text, dir.path());
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    ASSERT_EQ(script.info().frameCount, 1000);
    const QString file = dir.filePath(QStringLiteral("show.avi"));
    const RenderResult r = Renderer::renderToFile(script, file, {"-c:v", "mpeg4", "-c:a", "pcm_s16le"});
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    EXPECT_EQ(TestMedia::count(file, 1).frames, 1000);
    // The pictures come from one list, each decoded once: no parts.
    EXPECT_EQ(partPipes(script), 0);
}

namespace {

// A source made by ffmpeg from its test pictures (64x48) and, unless it is silent, its tone
// (8000 Hz stereo).
struct SourceKind {
    const char* name;
    const char* file;       // its name, whose extension picks the container
    QStringList encode;     // the codecs and their options
    const char* rate;       // pictures a second
    bool seeked;            // whether decoding may start at a keyframe
    QStringList afterwards; // a second run over the made file, cutting it ("" for none)
    bool sound = true;      // without it, where the pictures are read from alone decides the seek
    std::function<bool(QByteArray&)> change = {}; // changes the made file's bytes
    int seeks = -1; // the takes decoded from a keyframe, where not all of them (seeked) or none
};

// Every picture's index entry flagged as a keyframe, the predicted ones too.
bool everyPictureFlagged(QByteArray& bytes)
{
    const qsizetype index = bytes.lastIndexOf("idx1");
    int flagged = 0;
    for (qsizetype at = index + 8; index >= 0 && at + 16 <= bytes.size(); at += 16)
        if (bytes.mid(at, 4) == "00dc" && !(bytes[at + 4] & 0x10)) {
            bytes[at + 4] = char(bytes[at + 4] | 0x10);
            ++flagged;
        }
    return flagged > 0;
}

void PrintTo(const SourceKind& k, std::ostream* os)
{
    *os << k.name;
}

// The frames (counted in the file's own chunks) of a file's pictures that are keyframes.
QList<qint64> keyframesOf(const QString& file)
{
    process::RunOptions options;
    options.program = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffprobe");
    options.arguments = {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=dts,flags", "-of", "csv=p=0",
                         file};
    options.captureOutput = true;
    testsupport::boundByProgress(options);
    const process::RunResult r = process::runAndWait(options);
    EXPECT_TRUE(r.succeeded()) << r.errorText.toStdString() << r.standardError.toStdString();
    QList<qint64> keys;
    for (const QByteArray& line : r.standardOutput.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() >= 2 && fields[1].startsWith('K'))
            keys << fields[0].toLongLong();
    }
    return keys;
}

class SeekedSources : public ::testing::TestWithParam<SourceKind> { };

} // namespace

// Takes cut out of the middle of a file, as the main script cuts its takes, start decoding at
// the keyframe before them where the file allows it: every frame and sample is the one a
// decode from the file's start gives, at takes starting on a keyframe, one frame before one
// and between keyframes, also when the file skips frames, and when it has no sound, so that
// its pictures alone say where decoding starts. Files whose time stamps a seek would shift
// (B-frames, a first frame that is no keyframe, compressed sound, other containers) are
// decoded from their start.
TEST_P(SeekedSources, GiveTheFramesAndSamplesOfADecodeFromTheStart)
{
    const SourceKind& kind = GetParam();
    QTemporaryDir dir;
    const QString file = dir.filePath(QLatin1String(kind.file));
    QStringList make = {"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=64x48:rate=%1").arg(QLatin1String(kind.rate))};
    if (kind.sound)
        make << "-f" << "lavfi" << "-i" << "sine=sample_rate=8000:frequency=300" << "-ac" << "2";
    make << "-t" << "4";
    const QString made = kind.afterwards.isEmpty() ? file : dir.filePath(QStringLiteral("made-") + QLatin1String(kind.file));
    ASSERT_TRUE(TestMedia::runFfmpeg(make + kind.encode + QStringList{"-y", made}));
    if (!kind.afterwards.isEmpty())
        ASSERT_TRUE(TestMedia::runFfmpeg(QStringList{"-i", made} + kind.afterwards + QStringList{"-y", file}));
    if (kind.change) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        ASSERT_TRUE(kind.change(bytes)) << "the file holds nothing to change";
        ASSERT_TRUE(f.seek(0) && f.write(bytes) == bytes.size());
    }
    // Keyframes every 12 frames (of those the file holds): takes from frames 12 and 48 start on
    // one, 23 a frame before one (12 and 61 on one, 48 a frame before one where the file skips
    // frames 20 to 32), the others between; each take a source of its own, resized and
    // converted as the main script does; the sound moved 0.1 s.
    const int firsts[] = {12, 13, 23, 25, 38, 48, 61};
    const int takes = int(std::size(firsts));
    if (kind.seeked) {
        const QList<qint64> keys = keyframesOf(file);
        const auto startingAt = [&](int before) {
            return std::count_if(std::begin(firsts), std::end(firsts), [&](int f) { return keys.contains(f + before); });
        };
        EXPECT_GE(startingAt(0), 1) << "no take starts on a keyframe";
        EXPECT_GE(startingAt(1), 1) << "no take starts a frame before a keyframe";
    }
    QString text = QStringLiteral("c0 = BilinearResize(AVISource(\"%1\").ConvertToRGB32(),48,36)\n").arg(file);
    QStringList items;
    for (int i = 0; i < takes; ++i) {
        if (i > 0)
            text += QStringLiteral("c%1 = ConvertToFormat(AVISource(\"%2\"),c0).ConvertToRGB32()\n").arg(i).arg(file);
        const QString trim = QStringLiteral("Trim2(c%1, %2, %3)").arg(i).arg(firsts[i]).arg(firsts[i] + 9 + 3 * (i % 4));
        items << (i == 0 ? trim : QStringLiteral("ConvertToFormat(%1,c0)").arg(trim));
    }
    text += QStringLiteral("out = Dissolve(%1, 3)\nreturn DelayAudio(out,-0.1)\n").arg(items.join(QStringLiteral(", ")));
    const Script script = Script::fromText(text, dir.path());
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    ASSERT_EQ(script.info().hasAudio, kind.sound);

    QTemporaryDir out;
    const Decoded lean = render(script, GraphForm::Lean, out.path());
    const Decoded reference = render(script, GraphForm::Sequences, out.path());
    EXPECT_EQ(lean.inputs.count(QStringLiteral("-ss")), kind.seeks >= 0 ? kind.seeks : kind.seeked ? takes : 0)
        << lean.inputs.join(' ').toStdString();
    EXPECT_EQ(reference.inputs.count(QStringLiteral("-ss")), 0);
    const ClipInfo& info = script.info();
    EXPECT_EQ(lean.pictures.size(), info.frameCount * info.width * info.height * 3);
    EXPECT_EQ(lean.sound.size(), info.audioSamples * info.audioChannels * 2);
    EXPECT_EQ(difference(lean.pictures, reference.pictures, info.width * info.height * 3), "same");
    EXPECT_EQ(difference(lean.sound, reference.sound, info.audioChannels * 2), "same");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SeekedSources,
    ::testing::Values(
        SourceKind{"mpeg4_pcm", "a.avi", {"-c:v", "mpeg4", "-g", "12", "-bf", "0", "-c:a", "pcm_s16le"}, "25", true, {}},
        // A rate whose frames fall between microseconds.
        SourceKind{"mpeg4_pcm_ntsc", "a.avi", {"-c:v", "mpeg4", "-g", "12", "-c:a", "pcm_s16le"}, "30000/1001", true, {}},
        // Frames left out (the chunks of an AVI file that skips them are empty): a take
        // starting in the gap shows the frame before it, which lies before its keyframe's time.
        SourceKind{"gaps",
                   "a.avi",
                   {"-vf", "select='not(between(n,20,32))'", "-fps_mode", "passthrough", "-c:v", "mpeg4", "-g", "12",
                    "-c:a", "pcm_s16le"},
                   "25",
                   true,
                   {}},
        // An index that flags every picture as a keyframe: decoding starts at the one found only
        // where that is an intra picture (takes from frames 13, 25 and 61), else at the start.
        SourceKind{"every_picture_flagged",
                   "a.avi",
                   {"-c:v", "mpeg4", "-g", "12", "-bf", "0", "-c:a", "pcm_s16le"},
                   "25",
                   true,
                   {},
                   true,
                   everyPictureFlagged,
                   3},
        SourceKind{"b_frames", "a.avi", {"-c:v", "mpeg4", "-g", "12", "-bf", "2", "-c:a", "pcm_s16le"}, "25", false, {}},
        // Cut after its first keyframe without decoding: H.264 drops the frames before the
        // next keyframe, so the first frame shown is not the file's first.
        SourceKind{"first_frame_no_keyframe",
                   "a.avi",
                   {"-c:v", "libx264", "-g", "12", "-bf", "0", "-c:a", "pcm_s16le"},
                   "25",
                   false,
                   {"-ss", "0.2", "-c", "copy", "-copyinkf"}},
        SourceKind{"mp3_sound", "a.avi", {"-c:v", "mpeg4", "-g", "12", "-c:a", "libmp3lame"}, "25", false, {}},
        SourceKind{"mp4", "a.mp4", {"-c:v", "libx264", "-g", "12", "-c:a", "aac"}, "25", false, {}},
        // Silent screen takes: the pictures' own seek point, with nothing earlier beside it.
        SourceKind{"silent", "a.avi", {"-c:v", "mpeg4", "-g", "12", "-bf", "0"}, "25", true, {}, false},
        SourceKind{"silent_ntsc", "a.avi", {"-c:v", "mpeg4", "-g", "12", "-bf", "0"}, "30000/1001", true, {}, false},
        SourceKind{"silent_gaps",
                   "a.avi",
                   {"-vf", "select='not(between(n,20,32))'", "-fps_mode", "passthrough", "-c:v", "mpeg4", "-g", "12"},
                   "25",
                   true,
                   {},
                   false},
        // Every frame a keyframe: decoding starts at the frame before the take.
        SourceKind{"intra_only", "a.avi", {"-c:v", "mjpeg", "-q:v", "5", "-c:a", "pcm_s16le"}, "25", true, {}},
        SourceKind{"intra_only_silent_ntsc", "a.avi", {"-c:v", "mjpeg", "-q:v", "5"}, "30000/1001", true, {}, false}),
    [](const ::testing::TestParamInfo<SourceKind>& info) { return std::string(info.param.name); });

namespace {

// An AVI file whose pictures or sound start late, a byte edit of a file made once a run: 2 s
// of test pictures (64x48, 25 fps, a keyframe every 12 frames) and of noise (44100 Hz mono),
// which no shift leaves the same; or the noise alone. Its stream headers start a stream late
// (their dwStart), or its first chunks of pictures are empty, as a writer that dropped its
// first pictures leaves them.
struct LateStart {
    const char* name;
    bool pictures;          // the file with pictures, else the sound alone
    quint32 pictureStart;   // in frames
    quint32 soundStart;     // in samples
    bool indexCut;          // the file ends before its index, as a writer killed while it records leaves it
    const char* source;     // the script's clip, %1 the file
    int first, last;        // the trim's frames (last 0: to the end)
    bool seeked = false;    // whether its render starts decoding at a keyframe
    int emptyPictures = 0;  // the first chunks of pictures emptied
};

void PrintTo(const LateStart& c, std::ostream* os)
{
    *os << c.name;
}

// The start of the stream header of the kind ("vids", "auds") set to `start`: "" when done,
// else why not.
std::string setStart(QByteArray& bytes, const char* kind, quint32 start)
{
    for (qsizetype at = bytes.indexOf("strh"); at >= 0 && at + 40 <= bytes.size(); at = bytes.indexOf("strh", at + 4))
        if (bytes.mid(at + 8, 4) == kind) {
            qToLittleEndian<quint32>(start, bytes.data() + at + 8 + 28);
            return {};
        }
    return "the " + std::to_string(bytes.size()) + " bytes made hold no stream header of " + kind;
}

// The first `count` chunks of pictures ("00dc") emptied, each keeping its place: its bytes
// become a chunk of padding (JUNK) after it, and its index entry lists no bytes. "" when
// done, else why not.
std::string emptyFirstPictures(QByteArray& bytes, int count)
{
    const qsizetype movi = bytes.indexOf("movi");
    const qsizetype index = bytes.lastIndexOf("idx1");
    if (movi < 0 || index < movi)
        return "the " + std::to_string(bytes.size()) + " bytes made hold no list of pictures and its index";
    QList<quint32> emptied; // where each emptied chunk is, as the index states it
    for (qsizetype at = movi + 4; emptied.size() < count && at + 8 <= index;) {
        const QByteArray name = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        if (name == "LIST") {
            at += 12;
            continue;
        }
        const quint32 padded = size + (size & 1);
        if (name == "00dc") {
            if (padded < 8)
                return "picture " + std::to_string(emptied.size()) + " is too small to empty";
            qToLittleEndian<quint32>(0, bytes.data() + at + 4);
            bytes.replace(at + 8, 4, "JUNK");
            qToLittleEndian<quint32>(padded - 8, bytes.data() + at + 12);
            emptied << quint32(at - movi);
        }
        at += 8 + padded;
    }
    if (emptied.size() < count)
        return "only " + std::to_string(emptied.size()) + " pictures to empty";
    const quint32 entries = qFromLittleEndian<quint32>(bytes.constData() + index + 4) / 16;
    for (quint32 e = 0; e < entries && index + 8 + (e + 1) * 16 <= bytes.size(); ++e) {
        char* entry = bytes.data() + index + 8 + e * 16;
        if (emptied.contains(qFromLittleEndian<quint32>(entry + 8)))
            qToLittleEndian<quint32>(0, entry + 12);
    }
    return {};
}

class LateStreams : public ::testing::TestWithParam<LateStart> { };

} // namespace

// A trim holds exactly those frames of the whole clip and their sound, wherever the file's
// stream headers start its streams and wherever its first picture is: each stream of the whole
// clip counts from its first frame or sample, its sound being ffmpeg's decoding of the file,
// and so does each trim, whether it would start decoding at a keyframe, from the start (at the
// clip's start, for a file without an index, for sound alone), at another rate, or to the
// clip's end.
TEST_P(LateStreams, TrimsHoldTheFramesAndSoundOfTheWholeClip)
{
    const LateStart& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid()) << "no temporary folder: " << dir.errorString().toStdString();
    const QString file = dir.filePath(QStringLiteral("late.avi"));
    QStringList make;
    if (c.pictures)
        make << "-f" << "lavfi" << "-i" << "testsrc2=size=64x48:rate=25" << "-c:v" << "mpeg4" << "-g" << "12";
    make = QStringList{"-f", "lavfi", "-i", "anoisesrc=sample_rate=44100:seed=7"} + make
        + QStringList{"-t", "2", "-c:a", "pcm_s16le"};
    ASSERT_TRUE(TestMedia::copyMadeOnce(file, make));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << f.errorString().toStdString();
    QByteArray bytes = f.readAll();
    ASSERT_EQ(setStart(bytes, "auds", c.soundStart), "");
    if (c.pictures) {
        ASSERT_EQ(setStart(bytes, "vids", c.pictureStart), "");
        ASSERT_EQ(emptyFirstPictures(bytes, c.emptyPictures), "");
    }
    if (c.indexCut) {
        const qsizetype index = bytes.lastIndexOf("idx1");
        ASSERT_GT(index, 0) << "the " << bytes.size() << " bytes made hold no index";
        bytes.truncate(index);
    }
    ASSERT_TRUE(f.resize(0) && f.write(bytes) == bytes.size()) << f.errorString().toStdString();
    f.close();

    const QString clip = QString::fromLatin1(c.source).arg(file);
    const Script whole = Script::fromText(clip, dir.path());
    const Script trimmed = Script::fromText(clip + QStringLiteral(".Trim(%1, %2)").arg(c.first).arg(c.last), dir.path());
    ASSERT_TRUE(whole.isValid()) << whole.errorText().toStdString();
    ASSERT_TRUE(trimmed.isValid()) << trimmed.errorText().toStdString();
    // The render's own command, reading the files as the script's reading opened them.
    const QStringList command
        = Renderer::encodeArguments(trimmed, {EncodeOutput{{"-f", "null", "-"}}}, &trimmed.sourceFiles());
    EXPECT_EQ(command.contains(QStringLiteral("-ss")), c.seeked) << command.join(' ').toStdString();
    QTemporaryDir wholeOut, trimOut;
    const Decoded all = render(whole, GraphForm::Lean, wholeOut.path());
    const Decoded trim = render(trimmed, GraphForm::Lean, trimOut.path());
    const QString decoded = dir.filePath(QStringLiteral("decoded.pcm"));
    ASSERT_TRUE(runFfmpeg({"-i", file, "-map", "0:a", "-f", "s16le", decoded}));
    QFile d(decoded);
    ASSERT_TRUE(d.open(QIODevice::ReadOnly)) << d.errorString().toStdString();
    const QByteArray sound = d.readAll();

    const ClipInfo& info = trimmed.info();
    const qint64 frameSize = info.width * info.height * 3, sampleSize = info.audioChannels * 2;
    ASSERT_EQ(info.audioSamples, info.samplesForFrames(info.frameCount));
    EXPECT_EQ(difference(all.sound, sound, sampleSize), "same");
    EXPECT_EQ(trim.pictures.size(), info.frameCount * frameSize);
    EXPECT_EQ(difference(trim.pictures, all.pictures.mid(c.first * frameSize, info.frameCount * frameSize), frameSize),
              "same");
    EXPECT_EQ(difference(trim.sound, sound.mid(info.samplesForFrames(c.first) * sampleSize, info.audioSamples * sampleSize),
                         sampleSize),
              "same");
}

INSTANTIATE_TEST_SUITE_P(
    Table, LateStreams,
    ::testing::Values(
        // Streams that start at 0: a take decoded from the keyframe before it.
        LateStart{"none_late", true, 0, 0, false, "AVISource(\"%1\")", 40, 49, true},
        // Sound 0.1 s in.
        LateStart{"sound_late", true, 0, 4410, false, "AVISource(\"%1\")", 40, 49},
        LateStart{"sound_late_to_the_end", true, 0, 4410, false, "AVISource(\"%1\")", 45, 0},
        LateStart{"sound_late_without_index", true, 0, 4410, true, "AVISource(\"%1\")", 13, 22},
        LateStart{"sound_late_at_another_rate", true, 0, 4410, false, "DirectShowSource(\"%1\", fps=30)", 40, 49},
        LateStart{"sound_alone_late", false, 0, 4410, false,
                  "AudioDub(BlankClip(length=50, width=64, height=48, fps=25), AVISource(\"%1\"))", 40, 49},
        LateStart{"pictures_late", true, 5, 0, false, "AVISource(\"%1\")", 13, 22},
        // The first twelve pictures dropped (empty chunks): the first shown is the keyframe after them.
        LateStart{"pictures_after_empty_chunks", true, 0, 0, false, "AVISource(\"%1\")", 13, 22, false, 12},
        LateStart{"both_late_from_the_start", true, 5, 4410, false, "AVISource(\"%1\")", 0, 9}),
    [](const ::testing::TestParamInfo<LateStart>& info) { return std::string(info.param.name); });

namespace {

// An interleave layout over a plain recording: slides dissolved in from transparent black and
// out to it, as the script builder writes them.
struct Layout {
    const char* name;
    const char* rate;
    // The chain's lines after the first slide's (slides 1 to 3).
    std::string chain;
    bool layer; // whether slides come from a list with tables for their fades
    bool whole; // whether all of them do, from one list
    bool otherSize = false; // slide 2 is a picture of another size
    // Whether some table's runs repeat at a period, each such group one term of its expression.
    bool periodic = false;
};

// A slide shown after black: the slide's number and the black's frames.
struct AfterBlack {
    int slide;
    int black;
};

// The chain's lines for slides each dissolved in from black and out to it, ending with black
// of lastBlack frames, as the script builder joins them.
std::string slidesAfterBlack(std::initializer_list<AfterBlack> slides, int lastBlack)
{
    std::string chain;
    for (const AfterBlack& s : slides)
        chain += "tc = b.Trim2(0," + std::to_string(s.black) + ")\novlay = Dissolve(ovlay, tc, trLen)\ntc = slide"
            + std::to_string(s.slide) + ".Trim2(0,L)\novlay = Dissolve(ovlay ,tc, trLen)\n";
    return chain + "tc = b.Trim2(0," + std::to_string(lastBlack) + ")\novlay = Dissolve(ovlay, tc, trLen)\n";
}

void PrintTo(const Layout& l, std::ostream* os)
{
    *os << l.name;
}

class StillsLayers : public ::testing::TestWithParam<Layout> { };

// Layers fade one way while this lives.
class LayerFadesSet {
public:
    explicit LayerFadesSet(LayerFades fades) { FilterGraphBuilder::setLayerFades(fades); }
    ~LayerFadesSet() { FilterGraphBuilder::setLayerFades(LayerFades::Cheaper); }
    LayerFadesSet(const LayerFadesSet&) = delete;
    LayerFadesSet& operator=(const LayerFadesSet&) = delete;
};

// An interleave layout's script: a recording of 64x48 pictures with a layer of slides laid
// over it (slide1.png to slide3.png in `folder`; `chain` joins them after the first), the
// recording as long as the layer; or why the layer is no clip.
QString layoutScript(const QString& folder, const char* rate, const std::string& chain)
{
    QString text = QStringLiteral("out = BlankClip(length=%1, width=64, height=48, fps=%2, color=$FF405060)\n"
                                  "fr = FrameRate(out)\ntrLen = Round(0.5 * fr)\n");
    for (int k = 1; k <= 3; ++k)
        text += QStringLiteral("slide%1 = ConvertToFormat(AudioDub(ImageSource(\"%2\", fps = fr, pixel_type = \"RGB32\"), "
                               "BlankClip),out)\n")
                    .arg(k)
                    .arg(QDir(folder).filePath(QStringLiteral("slide%1.png").arg(k)));
    text += QStringLiteral("b = Blackness(slide1)\nL = Round(1*fr)+(trLen * 2)\n"
                           "ovlay = b.Trim2(0,19)\ntc = slide1.Trim2(0,L)\novlay = Dissolve(ovlay , tc, trLen)\n")
        + QString::fromStdString(chain) + QStringLiteral("out = Overlay(out,ovlay ,mask=showalpha(ovlay))\nreturn out\n");
    const Script probe = Script::fromText(
        text.arg(1).arg(QLatin1String(rate)).replace(QStringLiteral("return out"), QStringLiteral("return ovlay")), folder);
    return probe.isValid() ? text.arg(probe.info().frameCount).arg(QLatin1String(rate)) : probe.errorText();
}

} // namespace

// The slides of an interleave layout come from one list of pictures, each placed once, their
// fades in and out of transparent black and the black between them made by tables switched
// on for their frames: every frame is the one the sequence of their pieces gives, at fade
// lengths whose steps are and are not whole multiples of 256 (15, 25, 29.97 fps), with a
// slide shown twice and with plain splices. A layout with a slide dissolved into the next
// keeps its sequence.
TEST_P(StillsLayers, GiveTheFramesOfTheirSequence)
{
    const Layout& layout = GetParam();
    QTemporaryDir dir;
    for (int k = 1; k <= 3; ++k) {
        // Slide 2 of another size where the layout asks for it.
        const QString size = layout.otherSize && k == 2 ? QStringLiteral("96x54") : QStringLiteral("80x60");
        ASSERT_TRUE(TestMedia::copyMadeOnce(dir.filePath(QStringLiteral("slide%1.png").arg(k)),
                                            {"-f", "lavfi", "-i", QStringLiteral("testsrc=size=%1:rate=1").arg(size),
                                             "-vf", QStringLiteral("trim=start_frame=%1").arg(7 * k), "-frames:v", "1"}));
    }
    const Script script = Script::fromText(layoutScript(dir.path(), layout.rate, layout.chain), dir.path());
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();

    QTemporaryDir out;
    std::optional<LayerFadesSet> tables(LayerFades::Tables);
    const Decoded lean = render(script, GraphForm::Lean, out.path());
    const Decoded reference = render(script, GraphForm::Sequences, out.path());
    EXPECT_EQ(lean.graph.contains(QStringLiteral("lutrgb")), layout.layer) << lean.graph.toStdString();
    EXPECT_EQ(lean.graph.contains(QStringLiteral("mod(")), layout.periodic) << lean.graph.toStdString();
    if (layout.whole) {
        // One input for the pictures, and no filters a slide.
        EXPECT_EQ(lean.inputs.count(QStringLiteral("-i")), 1) << lean.inputs.join(' ').toStdString();
        EXPECT_FALSE(lean.graph.contains(QStringLiteral("fade=")));
    }
    const ClipInfo& info = script.info();
    EXPECT_EQ(lean.pictures.size(), info.frameCount * info.width * info.height * 3);
    EXPECT_EQ(difference(lean.pictures, reference.pictures, info.width * info.height * 3), "same");

    // Into yuv420p a layer that the overlay reads whole is made in yuva420p, each picture
    // converted once and faded towards video-range black: the overlay converts none of its
    // frames, and every frame is the one the sequence gives (faded in RGB, converted frame by
    // frame) to the rounding of the two ways.
    const QString yuv = QStringLiteral("yuv420p");
    const Decoded leanYuv = render(script, GraphForm::Lean, out.path(), 0, yuv);
    const Decoded referenceYuv = render(script, GraphForm::Sequences, out.path(), 0, yuv);
    if (layout.whole) {
        EXPECT_TRUE(leanYuv.graph.contains(QStringLiteral("lutyuv"))) << leanYuv.graph.toStdString();
        EXPECT_FALSE(leanYuv.graph.contains(QStringLiteral("lutrgb"))) << leanYuv.graph.toStdString();
        EXPECT_EQ(leanYuv.graph.count(QStringLiteral("format=yuva420p")), 1) << leanYuv.graph.toStdString();
    }
    const qint64 frameBytes = info.width * info.height * 3 / 2;
    ASSERT_EQ(leanYuv.pictures.size(), info.frameCount * frameBytes);
    ASSERT_EQ(referenceYuv.pictures.size(), leanYuv.pictures.size());
    EXPECT_LE(largestDifference(leanYuv.pictures, referenceYuv.pictures), 2)
        << difference(leanYuv.pictures, referenceYuv.pictures, frameBytes);
    tables.reset();

    // The same fades made by fade filters, one a fade or a run of black, switched on for its
    // frames: the layer stays in RGB (the overlay converts each frame, as the sequence's does),
    // and every frame is the sequence's, into RGB and into yuv420p.
    const LayerFadesSet filters(LayerFades::Filters);
    const Decoded leanFades = render(script, GraphForm::Lean, out.path());
    const Decoded leanFadesYuv = render(script, GraphForm::Lean, out.path(), 0, yuv);
    if (layout.layer) {
        EXPECT_TRUE(leanFades.graph.contains(QStringLiteral("fade=t=in:s="))) << leanFades.graph.toStdString();
        EXPECT_FALSE(leanFades.graph.contains(QStringLiteral("lut"))) << leanFades.graph.toStdString();
        EXPECT_FALSE(leanFadesYuv.graph.contains(QStringLiteral("lut"))) << leanFadesYuv.graph.toStdString();
    }
    if (layout.whole)
        EXPECT_EQ(leanFades.inputs.count(QStringLiteral("-i")), 1) << leanFades.inputs.join(' ').toStdString();
    EXPECT_EQ(difference(leanFades.pictures, reference.pictures, info.width * info.height * 3), "same");
    EXPECT_EQ(difference(leanFadesYuv.pictures, referenceYuv.pictures, frameBytes), "same");
}

// The renderer fades a layer by fade filters where their work at every frame costs less than
// setting the tables up, as for a few slides, and by tables for many.
TEST(StillsLayerFades, FiltersForAFewSlidesTablesForMany)
{
    QTemporaryDir dir;
    for (int k = 1; k <= 3; ++k)
        ASSERT_TRUE(TestMedia::runFfmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc=size=80x60:rate=1"), "-frames:v",
                                          "1", "-y", dir.filePath(QStringLiteral("slide%1.png").arg(k))}));
    const auto graph = [&](int slides, const QString& outputFormat) {
        std::vector<AfterBlack> shown;
        for (int k = 0; k < slides; ++k)
            shown.push_back({2 + k % 2, 17});
        std::string chain;
        for (const AfterBlack& a : shown)
            chain += slidesAfterBlack({a}, 0).substr(0, slidesAfterBlack({a}, 0).rfind("tc = b.Trim2(0,0)"));
        chain += "tc = b.Trim2(0,9)\novlay = Dissolve(ovlay, tc, trLen)\n";
        const Script script = Script::fromText(layoutScript(dir.path(), "15", chain), dir.path());
        EXPECT_TRUE(script.isValid()) << script.errorText().toStdString();
        SideFolder side(dir.path());
        return FilterGraphBuilder::build(script.clip(), &side, GraphForm::Lean, outputFormat).filterComplex;
    };
    for (const QString& format : {QString(), QStringLiteral("yuv420p")}) {
        SCOPED_TRACE(format.toStdString());
        const QString few = graph(3, format);
        EXPECT_TRUE(few.contains(QStringLiteral("fade=t=in:s=")) && !few.contains(QStringLiteral("lut"))) << few.toStdString();
        const QString many = graph(60, format);
        EXPECT_TRUE(many.contains(QStringLiteral("lut")) && !many.contains(QStringLiteral("fade=t=in:s="))) << many.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, StillsLayers,
    ::testing::Values(
        Layout{"dissolves_15fps", "15",
               "tc = b.Trim2(0,17)\novlay = Dissolve(ovlay, tc, trLen)\ntc = slide2.Trim2(0,L)\n"
               "ovlay = Dissolve(ovlay ,tc, trLen)\ntc = b.Trim2(0,9)\novlay = Dissolve(ovlay, tc, trLen)\n",
               true, true},
        // Black shorter than the fades: the cross-fades around it would overlap, and the joins
        // around it stay filters of their own, with the sequences and layers within them.
        Layout{"short_black", "15",
               "tc = b.Trim2(0,5)\novlay = Dissolve(ovlay, tc, trLen)\ntc = slide2.Trim2(0,L)\n"
               "ovlay = Dissolve(ovlay ,tc, trLen)\ntc = b.Trim2(0,9)\novlay = Dissolve(ovlay, tc, trLen)\n",
               true, false},
        // A slide shown twice, the gap between joined without a transition.
        Layout{"repeated_25fps", "25",
               "tc = b.Trim2(0,30)\novlay = Dissolve(ovlay, tc, trLen)\ntc = slide2.Trim2(0,L)\n"
               "ovlay = Dissolve(ovlay ,tc, trLen)\ntc = b.Trim2(0,30)\novlay = AlignedSplice(ovlay, tc)\n"
               "tc = slide2.Trim2(0,L)\novlay = Dissolve(ovlay ,tc, trLen)\ntc = slide3.Trim2(0,L-trLen)\n"
               "ovlay = Dissolve(ovlay, b.Trim2(0,3), trLen)\novlay = AlignedSplice(ovlay, tc)\n"
               "ovlay = Dissolve(ovlay, b.Trim2(0,20), trLen)\n",
               true, true},
        Layout{"dissolves_ntsc", "30000/1001",
               "tc = b.Trim2(0,31)\novlay = Dissolve(ovlay, tc, trLen)\ntc = slide3.Trim2(0,L)\n"
               "ovlay = Dissolve(ovlay ,tc, trLen)\ntc = b.Trim2(0,16)\novlay = Dissolve(ovlay, tc, trLen)\n",
               true, true},
        // Pictures of two sizes, each scaled to the layout's: one list would change its
        // pictures' size halfway.
        Layout{"sizes_differ", "15",
               "tc = b.Trim2(0,17)\novlay = Dissolve(ovlay, tc, trLen)\ntc = slide2.Trim2(0,L)\n"
               "ovlay = Dissolve(ovlay ,tc, trLen)\ntc = b.Trim2(0,9)\novlay = Dissolve(ovlay, tc, trLen)\n",
               false, false, true},
        // Slide 2 dissolves straight into slide 3: a cross-fade of two pictures.
        Layout{"slide_into_slide", "15",
               "tc = slide2.Trim2(0,L)\novlay = Dissolve(ovlay ,tc, trLen)\ntc = b.Trim2(0,9)\n"
               "ovlay = Dissolve(ovlay, tc, trLen)\n",
               false, false},
        // Slides at even spacing: each table's runs repeat at a period, from the first slide on.
        Layout{"periodic_15fps", "15", slidesAfterBlack({{2, 17}, {3, 17}, {2, 17}, {3, 17}}, 9), true, true, false, true},
        Layout{"periodic_ntsc", "30000/1001", slidesAfterBlack({{2, 31}, {3, 31}, {2, 31}}, 16), true, true, false, true},
        // The spacing changes after the third slide: the runs after it keep their own bounds.
        Layout{"period_broken", "15", slidesAfterBlack({{2, 17}, {3, 17}, {2, 18}, {3, 17}, {2, 17}}, 9), true, true,
               false, true},
        // The black before the fourth slide lasts a frame longer: its run starts a period after
        // the two before it, but is no run of their length.
        Layout{"lengths_differ", "15", slidesAfterBlack({{2, 18}, {3, 18}, {2, 19}, {3, 18}}, 9), true, true, false,
               true}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

// Into yuv420p, the title and the credits of the post-production form are drawn in one pass
// where the picture laid over the title's frames can go over the whole: the title and the
// picture within the frames the dissolve into the credits' black leaves alone, the picture
// clear of the credits' frames. A title that reaches into the dissolve, or a picture over the
// credits' frames (it covers nearly the whole frame, so that drawing order shows), keeps two
// passes. Every frame is the one the step-by-step graph gives.
TEST(TextPasses, JoinOnlyWhereEveryFrameStaysTheSame)
{
    struct Case {
        const char* name;
        const char* title; // its first and last frame
        const char* logo;  // the picture's first frame and length
        int passes;
    };
    const Case cases[] = {
        {"apart", "5, 30", "10, 10", 1},
        {"title_into_the_dissolve", "5, 50", "10, 10", 2},
        {"picture_over_the_credits", "5, 30", "35, 8", 2},
    };
    QTemporaryDir media;
    ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("a.avi")), media.filePath("a.avi")));
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=150x110:rate=1", "-frames:v", "1", "-y", media.filePath("p.png")}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 50 frames, dissolved over 5 into 20 of black: the first 45 are the clip's own.
        const QString text = QStringLiteral("c = AVISource(\"a.avi\").ConvertToRGB32()\n"
                                            "c = SubtitleEx(c, \"Hi\", 80, 60, %1, \"Arial\", \"cf(3,3)\", 24, $00FFFFFF, $FFFFFFFF)\n"
                                            "c = Logo(c, \"p.png\", %2, 3, 3, -1, 4, 4, 0)\n"
                                            "c = Dissolve(c, BlankClip(c, 20), 5)\n"
                                            "c = AddCredit(c, \"Camera\", \"Ann\", 1.6, 1.5, \"Arial\", 12, $FFFFFF, $000000, 8, 2)\n"
                                            "return c\n")
                                 .arg(QLatin1String(c.title), QLatin1String(c.logo));
        const Script script = Script::fromText(text, media.path());
        ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
        ASSERT_EQ(script.info().frameCount, 65);
        QTemporaryDir out;
        const QString yuv = QStringLiteral("yuv420p");
        const Decoded lean = render(script, GraphForm::Lean, out.path(), 0, yuv);
        const Decoded reference = render(script, GraphForm::Sequences, out.path(), 0, yuv);
        EXPECT_EQ(lean.graph.count(QStringLiteral("ass=")), c.passes) << lean.graph.toStdString();
        EXPECT_EQ(reference.graph.count(QStringLiteral("ass=")), 2);
        const qint64 frameBytes = script.info().width * script.info().height * 3 / 2;
        ASSERT_EQ(lean.pictures.size(), script.info().frameCount * frameBytes);
        ASSERT_EQ(reference.pictures.size(), lean.pictures.size());
        EXPECT_LE(largestDifference(lean.pictures, reference.pictures), 2)
            << difference(lean.pictures, reference.pictures, frameBytes);
        EXPECT_EQ(difference(lean.sound, reference.sound, script.info().audioChannels * 2), "same");
    }
}

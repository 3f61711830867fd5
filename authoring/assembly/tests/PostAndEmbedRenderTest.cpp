// The post-production and multimedia scripts written by the builder, rendered small.
#include "ClipBuilderObject.h"

#include "AssemblyTestSupport.h"
#include "CaseName.h"

#include "AppPath.h"
#include "Automation.h"
#include "MediaProbe.h"
#include "Renderer.h"
#include "Script.h"
#include "ScriptedPrompter.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>

namespace {

// A still picture of one colour ("0xRRGGBB"), 32 x 24.
QString picture(const QString& dir, const QString& name, const char* color, QString* error)
{
    const QString path = dir + QLatin1Char('/') + name;
    QImage image(32, 24, QImage::Format_RGB32);
    // mid(2) drops the "0x" so that the remaining six digits can be read in base 16. For example
    // "0xC83278" gives red 200, green 50 and blue 120.
    image.fill(QColor::fromRgb(QString::fromLatin1(color).mid(2).toUInt(nullptr, 16)));
    // The error is written only on failure and never cleared, so a caller can make several
    // pictures with one error string and check it once at the end.
    if (!image.save(path, "PNG"))
        *error = QStringLiteral("cannot write ") + path;
    return path;
}

// Decoded frames held in memory as packed RGB: three bytes a pixel, rows from the top, with no
// padding between rows or frames. Every offset below depends on this layout.
struct Served {
    QByteArray bytes;
    int width = 0, height = 0;
    // A result that failed to load has width 0 and counts as no frames, which also avoids dividing
    // by zero.
    int count() const { return width ? int(bytes.size() / (qsizetype(width) * height * 3)) : 0; }
    // The caller must keep n, x and y in range. At 320 x 240, pixel (160, 120) of frame 2 starts
    // at byte (2 x 76800 + 120 x 320 + 160) x 3 = 576480. The casts to quint8 matter because char
    // may be signed, and 0xC8 would then read as a negative number.
    std::array<int, 3> at(int n, int x, int y) const
    {
        const qsizetype o = (qsizetype(n) * width * height + qsizetype(y) * width + x) * 3;
        return { quint8(bytes[o]), quint8(bytes[o + 1]), quint8(bytes[o + 2]) };
    }
    // Whether frames n of this and other differ inside the rectangle.
    bool differs(const Served& other, int n, int x0, int y0, int x1, int y1) const
    {
        // The right and bottom edges are exclusive, so a 32 x 24 picture at (200, 150) is covered
        // by passing 232 and 174.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (at(n, x, y) != other.at(n, x, y))
                    return true;
        return false;
    }
    // mid() returns an empty array past the end, so two missing frames would compare equal. Check
    // count() before comparing frames.
    QByteArray frame(int n) const
    {
        const qsizetype size = qsizetype(width) * height * 3;
        return bytes.mid(n * size, size);
    }
};

// Runs the script through ffmpeg and reads the pictures back. On failure it sets the error and
// returns an empty result, leaving the caller to check the error before using any frame.
Served serve(const QString& scriptPath, QString* error)
{
    Served s;
    const avs::Script script = avs::Script::fromFile(scriptPath);
    if (!script.isValid()) {
        *error = script.errorText();
        return s;
    }
    // Deleted with its contents when this function returns, which is why the frames are read into
    // memory first.
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("f.rgb"));
    // The script is sent to ffmpeg's standard input as a NUT stream, and the video stream is
    // written out as bare rgb24 frames.
    const avs::RenderResult r = avs::Renderer::serveInto(script, QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg"),
        { "-v", "error", "-nostdin", "-f", "nut", "-i", "pipe:0", "-map", "0:v", "-f", "rawvideo", "-pix_fmt",
            "rgb24", "-y", raw });
    if (!r.ok) {
        *error = r.errorText;
        return s;
    }
    QFile f(raw);
    f.open(QIODevice::ReadOnly);
    s.bytes = f.readAll();
    // Raw video has no header, so the frame size has to come from the script itself.
    s.width = script.info().width;
    s.height = script.info().height;
    return s;
}

// The script's facts against ffprobe's count of the rendered file.
void expectRenderedAsPromised(const QString& scriptPath)
{
    SCOPED_TRACE(scriptPath.toStdString());
    const avs::Script script = avs::Script::fromFile(scriptPath);
    // An ASSERT here leaves only this helper. The calling test carries on with its own checks.
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("r.avi"));
    // Uncompressed 16-bit sound keeps the samples one for one, so the count in the file can be
    // compared exactly with the script's.
    const avs::RenderResult r = avs::Renderer::renderToFile(
        script, file, { "-c:v", "mpeg4", "-q:v", "10", "-c:a", "pcm_s16le" });
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    const avs::MediaFacts facts = avs::MediaProbe::facts(file);
    EXPECT_EQ(facts.frameCount, script.info().frameCount);
    EXPECT_EQ(facts.audioSamples, script.info().audioSamples);
}

// googletest makes a new fixture for each test, so every test writes its scripts into its own
// temporary folder and can reuse names such as "post" or "embed.avs".
class PostAndEmbed : public testing::Test {
protected:
    void SetUp() override
    {
        AssemblyMedia::dir();
        ASSERT_TRUE(media.isValid());
    }

    // A clip list with one recording, played from 0 to the given end. The three values go in
    // through a single arg() call, so a percent sign in a path is not mistaken for a placeholder.
    QString concat(const char* file, const char* end) const
    {
        return QStringLiteral("<CONCAT target='%1/out.avi' width='320' height='240' resize='Normal' "
                              "audioOnly='false'><FILE start='0' end='%2' type='0'>%3</FILE></CONCAT>")
            .arg(media.path(), QLatin1String(end), AssemblyMedia::path(QLatin1String(file)));
    }

    QTemporaryDir media;
    ScopedScriptedPrompter prompter;
};

// The main script: 3 s of a 25 fps clip played at 15 fps, 45 frames. The intro picture lasts
// 2 s: 31 frames, dissolved over 10 into the main part, 66 frames (the intro adds 21 frames,
// 1.4 s). The outro, 1 s of 25 fps video with its own 4 s sound file, becomes 15 frames at
// 15 fps: 71 frames. The credits roll (240 + 3 x 20 x 2.5) / (4 x 15) = 6.5 s; less the outro's
// 1 s that is 5.5 s, Int(82.5) + 10 = 92 blank frames dissolved over 10: 153 frames, 10.2 s.
// Titles start 0.5 s after the intro (frame 31 + 8 = 39); the text lasts 1 s (to frame
// 31 + Round(22.5) = 54), the logo 15 frames (to 53).
TEST_F(PostAndEmbed, PostScriptMeasuresAndShowsTitlesWhereItSays)
{
    QString error;
    const QString intro = picture(media.path(), QStringLiteral("intro.png"), "0xC83278", &error);
    const QString logo = picture(media.path(), QStringLiteral("logo.png"), "0x2040F0", &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    ClipBuilderObject builder(media.path());
    builder.SetXML(concat("clip one.avi", "3"));
    QString mainName = QStringLiteral("build");
    double sync = 0;
    const QString mainScript = builder.CreateMainScript(mainName, QStringLiteral("AVI"), sync);

    // %5 switches the titles off and is the only difference between the two scripts compared
    // below, so any difference in their pictures comes from the titles. The outro's start and end
    // are both 0.0, yet its full second counts in the expected length.
    const QString post = QStringLiteral(
        "<POST version='1'>"
        "<INTRO disabled='false'><CLIP start='0' end='2'><TRACK srctype='image'>%1</TRACK>"
        "<TRACK srctype='blank'/></CLIP></INTRO>"
        "<OUTRO disabled='false'><CLIP start='0.0' end='0.0'><TRACK srctype='video'>%2</TRACK>"
        "<TRACK srctype='audio'>%3</TRACK></CLIP></OUTRO>"
        "<TITLES disabled='%5' base='main' startOffset='0.5'>"
        "<TITLE type='text' duration='1'><TEXT size='20' bold='true' centered='false' left='10' top='10' "
        "opacity='100' font='Arial' textColor='FFFFFF' haloColor='000000'><![CDATA[TITLE]]></TEXT></TITLE>"
        "<TITLE type='image' duration='1'><IMAGE left='200' top='150' transColor='' tolerence='10'>%4</IMAGE>"
        "</TITLE></TITLES>"
        "<CREDITS disabled='false' base='main' startOffset='0'><CREDITLIST speed='4' spacing='2.5' size='20' "
        "font='Arial' textColor='FFFFFF' haloColor='000000' padding='10'>"
        "<CREDIT><TITLE>Camera</TITLE><NAME>Ann</NAME></CREDIT><CREDIT><TITLE>Sound</TITLE><NAME>Bob</NAME></CREDIT>"
        "<CREDIT><TITLE>Cut</TITLE><NAME>Cy</NAME></CREDIT></CREDITLIST></CREDITS></POST>");
    const QString outro = AssemblyMedia::path(QStringLiteral("short.avi"));
    const QString sound = AssemblyMedia::path(QStringLiteral("voice.wav"));

    QString name = QStringLiteral("post");
    // The name goes in as "post" and comes back as the full path of the written script.
    const QString path = builder.CreatePost(post.arg(intro, outro, sound, logo, QStringLiteral("false")), name, mainScript);
    EXPECT_EQ(path, media.path() + QStringLiteral("/post.avs"));
    EXPECT_EQ(name, path);
    EXPECT_NEAR(builder.duration(), 10.2, 1e-9);
    EXPECT_NEAR(builder.intro_duration(), 1.4, 1e-9);
    expectRenderedAsPromised(path);

    // Wraps the same main script under another name, so that both results exist side by side for
    // the comparison.
    ClipBuilderObject plainBuilder(media.path());
    QString plainName = QStringLiteral("post_plain");
    plainBuilder.CreatePost(post.arg(intro, outro, sound, logo, QStringLiteral("true")), plainName, mainScript);
    // Titles lie over the picture and add no frames, so the length is the same without them.
    EXPECT_NEAR(plainBuilder.duration(), 10.2, 1e-9);

    const Served titled = serve(path, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Relies on CreatePost having replaced plainName with the full path.
    const Served plain = serve(plainName, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // These must be fatal: the loops below index frames directly and need all 153 in both results.
    ASSERT_EQ(titled.count(), 153);
    ASSERT_EQ(plain.count(), 153);
    // Covers the intro and the main part, frames 0 to 65. Outside frames 39 to 54 the two scripts
    // must match byte for byte, which catches a title that comes too early or stays too long.
    for (int n = 0; n < 66; ++n) {
        if (n >= 39 && n <= 54)
            continue;
        EXPECT_EQ(titled.frame(n), plain.frame(n)) << "frame " << n << " shows a title";
    }
    // Stays inside the titles' time, 4 frames after they start and 3 before the logo's last frame,
    // so the exact first and last frames do not decide the result.
    for (int n = 43; n <= 50; ++n) {
        // The text starts at (10, 10) and the logo covers (200, 150) to (232, 174). The two
        // rectangles do not overlap, so each title has to show by itself.
        EXPECT_TRUE(titled.differs(plain, n, 0, 0, 160, 60)) << "no text on frame " << n;
        EXPECT_TRUE(titled.differs(plain, n, 200, 150, 232, 174)) << "no logo on frame " << n;
    }
}

// An empty text and a POST without a version attribute both mean there is nothing to add. The
// given path comes back as it is, without a file having to exist there, while text that is not
// well-formed XML throws.
TEST_F(PostAndEmbed, EmptyOrUnversionedPostReturnsTheWrappedScript)
{
    ClipBuilderObject builder(media.path());
    QString name = QStringLiteral("post");
    EXPECT_EQ(builder.CreatePost({}, name, QStringLiteral("/m/x.avs")), QStringLiteral("/m/x.avs"));
    EXPECT_EQ(builder.CreatePost(QStringLiteral("<POST/>"), name, QStringLiteral("/m/x.avs")),
        QStringLiteral("/m/x.avs"));
    // With nothing to add, the name is left alone and no script is written.
    EXPECT_EQ(name, QStringLiteral("post"));
    EXPECT_FALSE(QFile::exists(media.path() + QStringLiteral("/post.avs")));
    EXPECT_THROW(builder.CreatePost(QStringLiteral("<POST"), name, QStringLiteral("/m/x.avs")), automation::Error);
}

// Adds five pictures of clearly different colours and a builder with slides, so a test can tell
// from a pixel which slide is showing.
class Layouts : public PostAndEmbed {
protected:
    void SetUp() override
    {
        // googletest calls only the most derived SetUp, so the base class's check of the temporary
        // folder has to be called from here.
        PostAndEmbed::SetUp();
        QString error;
        const char* colors[] = { "0xC83278", "0x28B4C8", "0xE6D214", "0x6428DC", "0x1E8C3C" };
        for (int k = 0; k < 5; ++k)
            pictures << picture(media.path(), QStringLiteral("slide%1.png").arg(k + 1), colors[k], &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    // Slides are numbered from 1 and all last equally long. A count of 0 gives a SEQUENCES element
    // with no SEQUENCE in it, which one test needs.
    QString sequences(int count, const char* seconds) const
    {
        QString s = QStringLiteral("<SEQUENCES>");
        for (int k = 1; k <= count; ++k)
            s += QStringLiteral("<SEQUENCE><ACTION type='slidenumber'><PARAM>%1</PARAM></ACTION>"
                                "<ACTION type='slideduration'><PARAM>%2</PARAM></ACTION></SEQUENCE>")
                     .arg(k)
                     .arg(QLatin1String(seconds));
        return s + QStringLiteral("</SEQUENCES>");
    }

    // Slide n shows picture (n - 1) % 5 + 1.
    std::unique_ptr<ClipBuilderObject> builder(const char* end, int slides, const char* seconds,
                                               const char* recording = "clip one.avi")
    {
        auto b = std::make_unique<ClipBuilderObject>(media.path());
        b->SetXML(concat(recording, end), sequences(slides, seconds));
        // The function captures this fixture, so the builder must not outlive it. Slide 60 gives
        // index 59 % 5 = 4, the fifth picture, and numbers below 1 give an empty name.
        b->setSlideFileNames([this](int n) { return n >= 1 ? pictures[(n - 1) % 5] : QString(); });
        return b;
    }

    QStringList pictures;
};

// Five slides of 2.5 s over 12.5 s of recording at 15 fps: each picture comes in 0.5 s after its
// slide starts and stays 1.5 s, so the middle of its stay is 37.5 (k - 1) + 18.75 frames in.
TEST_F(Layouts, InterleaveShowsEachSlideAtItsTime)
{
    auto b = builder("12.5", 5, "2.5");
    QString name = QStringLiteral("embed.avs");
    double sync = 0;
    const QString path = b->CreateEmbeddedScript(name,
        sync,
        QStringLiteral("<MULTIMEDIA type='interleave'><INTERLEAVE startOffset='0.5' duration='1.5' "
                       "transitionLength='0.2'><TRANSITION type='in' name='Wipe'><PARAM dir='up' /></TRANSITION>"
                       "<TRANSITION type='out' name='Venetian Blinds'/></INTERLEAVE></MULTIMEDIA>"),
        false);
    EXPECT_EQ(path, media.path() + QStringLiteral("/embed.avs"));
    EXPECT_EQ(name, path);
    QString error;
    const Served frames = serve(path, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // 12.5 s at 15 fps is 187.5 frames, which rounds up to 188.
    ASSERT_EQ(frames.count(), 188);
    // The same colours in the same order as in SetUp. The two lists have to be changed together.
    const std::array<int, 3> colors[] = { { 0xC8, 0x32, 0x78 }, { 0x28, 0xB4, 0xC8 }, { 0xE6, 0xD2, 0x14 },
        { 0x64, 0x28, 0xDC }, { 0x1E, 0x8C, 0x3C } };
    // The nearest whole frames to 18.75, 56.25, 93.75, 131.25 and 168.75.
    const int middles[] = { 19, 56, 94, 131, 169 };
    for (int k = 0; k < 5; ++k) {
        const std::array<int, 3> got = frames.at(middles[k], 160, 120);
        // A channel may be off by 6, which leaves room for small colour changes on the way through
        // the script and is still far less than the difference between any two pictures.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], colors[k][c], 6) << "slide " << k + 1 << " channel " << c;
    }
    // Before the first picture comes in, the recording shows.
    const std::array<int, 3> before = frames.at(2, 160, 120);
    // One or two channels may happen to be close to the first picture's. Only all three together
    // would mean that it is already showing. Frame 2 is about 0.13 s in, well before 0.5 s.
    EXPECT_FALSE(std::abs(before[0] - 0xC8) < 8 && std::abs(before[1] - 0x32) < 8 && std::abs(before[2] - 0x78) < 8);
}

struct LayoutCase {
    const char* name;
    const char* multimedia;
    // Passed on as the last argument of CreateEmbeddedScript. The colour key overlay is tried with
    // both values.
    bool preview;
};
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

// Layouts already derives from testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class LayoutKinds : public Layouts, public testing::WithParamInterface<LayoutCase> { };

// Every kind renders exactly what its facts promise: two slides of 0.5 s over 1 s of recording.
TEST_P(LayoutKinds, RenderTheirPromisedLength)
{
    auto b = builder("1", 2, "0.5");
    QString name = QStringLiteral("preview_build.avs");
    double sync = 0;
    const QString path = b->CreateEmbeddedScript(name, sync, QString::fromLatin1(GetParam().multimedia),
        GetParam().preview);
    // Fatal because the path is rendered next. A name that already ends in ".avs" does not get the
    // ending twice.
    ASSERT_EQ(path, media.path() + QStringLiteral("/preview_build.avs"));
    expectRenderedAsPromised(path);
}

// The green and blue screen cases give no size or position, so they also cover an overlay that
// relies on defaults. The placed overlay sets all of these together with opacity and trimming.
INSTANTIATE_TEST_SUITE_P(Kinds, LayoutKinds,
    testing::Values(LayoutCase { "SlidesOnly", "<MULTIMEDIA type='slidesonly'/>", false },
        LayoutCase { "OverlayPlaced", "<MULTIMEDIA type='overlay'><OVERLAY width='160' height='120' left='10' top='10' "
                     "opacity='50' trimLeft='2' trimRight='2' composite='none'/></MULTIMEDIA>",
            false },
        LayoutCase { "OverlayGreenScreen", "<MULTIMEDIA type='overlay'><OVERLAY composite='greenscreen'/></MULTIMEDIA>", false },
        LayoutCase { "OverlayBlueScreen", "<MULTIMEDIA type='overlay'><OVERLAY composite='bluescreen'/></MULTIMEDIA>", false },
        LayoutCase { "OverlayColourKey", "<MULTIMEDIA type='overlay'><OVERLAY composite='standard'><COMPOSITE><STANDARD>"
                     "<COLOR tolerance='30'>FFFFFF</COLOR></STANDARD></COMPOSITE></OVERLAY></MULTIMEDIA>",
            false },
        LayoutCase { "OverlayColourKeyPreview", "<MULTIMEDIA type='overlay'><OVERLAY composite='standard'><COMPOSITE><STANDARD>"
                     "<COLOR tolerance='30'>FFFFFF</COLOR></STANDARD></COMPOSITE></OVERLAY></MULTIMEDIA>",
            true },
        LayoutCase { "Interleave", "<MULTIMEDIA type='interleave'><INTERLEAVE startOffset='0.1' duration='0.2' "
                     "transitionLength='0.2'><TRANSITION type='in' name='None'/><TRANSITION type='out' "
                     "name='Peel'/></INTERLEAVE></MULTIMEDIA>",
            false }),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// Frame counts of a script's text cut before line `at`, returning `result` instead.
qint64 framesBefore(const QString& text, qsizetype at, const QString& result, QString* error)
{
    // The position must be the start of a statement, or the cut text would end in the middle of
    // one. Everything defined before it is still there, so the length of a variable can be
    // measured as it stands at that point.
    const avs::Script cut = avs::Script::fromText(text.left(at) + QStringLiteral("return ") + result
                                                      + QStringLiteral("\r\n"),
                                                  QString());
    // An invalid script gives -1 and fills in the error, which the callers add to their failure
    // messages.
    if (!cut.isValid())
        *error = cut.errorText();
    return cut.isValid() ? cut.info().frameCount : -1;
}

// The slide pictures of every layout last exactly as long as the recording (not the
// recording plus nine frames a slide), and each slide comes within a frame of its time
// however many slides there are: per-slide rounding must not add up. Lengths come from
// the script renderer's evaluation; nothing is rendered.
TEST_F(Layouts, SlidePicturesKeepToTheRecordingAtThreeAndSixtySlides)
{
    const char* const slidesOnly = "<MULTIMEDIA type='slidesonly'/>";
    const char* const overlay = "<MULTIMEDIA type='overlay'><OVERLAY width='80' height='60' composite='none'/>"
                                "</MULTIMEDIA>";
    // A picture shown for 0.8 s and followed by a gap of 1 s comes again every 1.8 s: at 0.2 s and
    // 2.0 s into each slide's time.
    const char* const interleave3
        = "<MULTIMEDIA type='interleave'><INTERLEAVE startOffset='0.2' duration='0.8' repeat='true' gapDuration='1' "
          "transitionLength='0.2'/></MULTIMEDIA>";
    const char* const interleave60
        = "<MULTIMEDIA type='interleave'><INTERLEAVE startOffset='0.15' duration='0.1' transitionLength='0.1'>"
          "<TRANSITION type='in' name='Wipe'/><TRANSITION type='out' name='Dissolve'/></INTERLEAVE></MULTIMEDIA>";
    // The first picture stands from the very start, with nothing to come in from.
    const char* const interleaveFromStart
        = "<MULTIMEDIA type='interleave'><INTERLEAVE startOffset='0' duration='2' transitionLength='0.2'/>"
          "</MULTIMEDIA>";
    // The sixty-slide cases use times that are not whole frames. At 15 fps 0.21 s is 3.15 frames,
    // so rounding each slide to 3 would put the sixtieth almost 9 frames early. In the same way
    // 0.35 s is 5.25 frames, and the error would reach almost 15.
    const struct {
        const char* what;
        const char* multimedia;
        int slides;
        double seconds;     // each slide's time
        const char* end;    // of the recording, a little after the last slide's time
        const char* recording;
        double offset = 0;  // interleave: where a picture first stands whole in its slide's time
        double period = 0;  // and how long after that it comes again (0: once)
        // How many showings of each slide are looked for in the script.
        int shown = 1;
    } cases[] = {
        {"slides only, 3", slidesOnly, 3, 4.1, "12.5", "clip one.avi"},
        {"overlay, 3", overlay, 3, 4.1, "12.5", "clip one.avi"},
        {"slides only, 60", slidesOnly, 60, 0.21, "12.8", "clip one.avi"},
        {"overlay, 60", overlay, 60, 0.21, "12.8", "clip one.avi"},
        {"interleave, 3", interleave3, 3, 4.1, "12.5", "clip one.avi", 0.2, 1.8, 2},
        {"interleave, 60", interleave60, 60, 0.35, "21", "talk.wmv", 0.15},
        {"interleave from the start, 3", interleaveFromStart, 3, 4.1, "12.5", "clip one.avi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary byte array lives until the end of this statement, so its pointer stays
        // valid while the builder uses it.
        auto b = builder(c.end, c.slides, QByteArray::number(c.seconds).constData(), c.recording);
        QString name = QStringLiteral("embed.avs");
        double sync = 0;
        const QString path = b->CreateEmbeddedScript(name, sync, QString::fromLatin1(c.multimedia), false);
        // CreateEmbeddedScript also writes the plain recording's script, named after the layout
        // with "_out" added. It can only be loaded after that call.
        const avs::Script recording = avs::Script::fromFile(media.path() + QStringLiteral("/embed_out.avs"));
        const avs::Script layout = avs::Script::fromFile(path);
        ASSERT_TRUE(recording.isValid()) << recording.errorText().toStdString();
        ASSERT_TRUE(layout.isValid()) << layout.errorText().toStdString();
        const qint64 frames = recording.info().frameCount;
        // Frame counts can be compared only if both scripts run at the same rate, so this check is
        // fatal.
        ASSERT_EQ(recording.info().fps, layout.info().fps);
        EXPECT_EQ(layout.info().frameCount, frames);

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QString error;
        if (QByteArray(c.multimedia).contains("interleave")) {
            // The chain of pictures and black ends with the slides' time (the recording
            // itself lies under it to its own end), and each picture stands whole from its
            // time on: the chain just before it comes in is that long.
            const qsizetype close = text.indexOf(QStringLiteral("out = Overlay(out,ovlay"));
            ASSERT_GT(close, 0);
            // Three slides of 4.1 s make 184.5 frames, so the chain may be 184 or 185 long,
            // although the recording has 188.
            EXPECT_NEAR(framesBefore(text, close, QStringLiteral("ovlay"), &error), c.slides * c.seconds * 15, 1.0)
                << error.toStdString();
            // Carried over from one search to the next. Each search starts just past the last
            // match, so a repeated showing of the same slide finds its next line and not the first
            // one again, and the slides have to appear in order.
            qsizetype at = 0;
            for (int k = 0; k < c.slides; ++k) {
                for (int n = 0; n < c.shown; ++n) {
                    // When the chain begins with slide 1 there is no line that joins it on, and
                    // nothing before it to measure.
                    if (k == 0 && n == 0 && text.contains(QStringLiteral("ovlay = slide1.Trim2")))
                        continue; // the chain starts with it
                    // The ".Trim2" after the number keeps slide 1 from matching slide 10.
                    const QString comesIn = QStringLiteral("tc = slide%1.Trim2").arg(k + 1);
                    at = text.indexOf(comesIn, at + 1);
                    ASSERT_GT(at, 0) << "slide " << k + 1 << " showing " << n + 1;
                    // For the repeating case, the second showing of slide 2 is due at 4.1 + 0.2 +
                    // 1.8 = 6.1 s, which is frame 91.5.
                    const double time = k * c.seconds + c.offset + n * c.period;
                    EXPECT_NEAR(framesBefore(text, at, QStringLiteral("ovlay"), &error), time * 15, 1.0)
                        << "slide " << k + 1 << " showing " << n + 1 << error.toStdString();
                }
            }
        } else {
            // The pictures before slide k last (k - 1) slide times.
            const qsizetype joined = text.indexOf(QStringLiteral("AudioDubEx(("));
            ASSERT_GT(joined, 0);
            // Goes back to the start of the line that joins the slides, so the cut script defines
            // every slide but does not yet use them.
            const qsizetype lineStart = text.lastIndexOf(QLatin1Char('\n'), joined) + 1;
            QStringList before;
            for (int k = 1; k <= c.slides; ++k) {
                // "++" splices clips, so the length of the joined list is where slide k starts.
                // Slide 1 has nothing before it and starts at 0. Slide 60 is due at 59 x 0.21 x 15
                // = 185.85 frames, where slides of 3 frames each would give 177.
                const qint64 start = before.isEmpty() ? 0 : framesBefore(text, lineStart, before.join("++"), &error);
                EXPECT_NEAR(start, (k - 1) * c.seconds * 15, 1.0) << "slide " << k << error.toStdString();
                // Added after the check, so the list holds only the slides before the one being
                // measured.
                before << QStringLiteral("slide%1").arg(k);
            }
        }
    }
}

// The kind "none", and a SEQUENCES document without SEQUENCE, play the main script.
TEST_F(Layouts, NoneAndNoSlidesGiveTheMainScript)
{
    auto b = builder("2", 0, "1");
    QString name = QStringLiteral("embed.avs");
    double sync = 0;
    EXPECT_EQ(b->CreateEmbeddedScript(name, sync, QStringLiteral("<MULTIMEDIA type='overlay'/>"), false),
        media.path() + QStringLiteral("/embed_out.avs"));
    // No layout script was made, so the name stays as it was given.
    EXPECT_EQ(name, QStringLiteral("embed.avs"));
    // This builder has slides, so the main script comes back because of the kind "none" and not
    // for want of slides.
    auto c = builder("2", 2, "1");
    EXPECT_EQ(c->CreateEmbeddedScript(name, sync, QStringLiteral("<MULTIMEDIA type='none'/>"), false),
        media.path() + QStringLiteral("/embed_out.avs"));
    // An unknown kind gives an empty path without throwing. Only text that is not well-formed
    // raises an error.
    EXPECT_EQ(c->CreateEmbeddedScript(name, sync, QStringLiteral("<MULTIMEDIA type='other'/>"), false), QString());
    EXPECT_THROW(c->CreateEmbeddedScript(name, sync, QStringLiteral("<MULTIMEDIA"), false), automation::Error);
}

} // namespace

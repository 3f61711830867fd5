#include "Process.h"
#include "Renderer.h"
#include "Script.h"
#include "TestMedia.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace avs;

namespace {

const QStringList kAviCodecs = {"-c:v", "mpeg4", "-q:v", "5", "-c:a", "pcm_s16le"};

class RenderedScripts : public ::testing::TestWithParam<const char*> { };

// Every rendered file holds exactly the frames and samples that the facts promise.
TEST_P(RenderedScripts, HaveExactlyTheComputedFramesAndSound)
{
    const Script script = Script::fromText(QString::fromUtf8(GetParam()), TestMedia::dir());
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    const ClipInfo& info = script.info();
    QTemporaryDir out;
    const QString file = out.filePath(info.hasVideo ? QStringLiteral("out.avi") : QStringLiteral("out.wav"));
    const RenderResult r = Renderer::renderToFile(script, file, info.hasVideo ? kAviCodecs : QStringList{});
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    const TestMedia::Counts counts = TestMedia::count(file, info.hasAudio ? info.audioChannels : 0);
    EXPECT_EQ(counts.frames, info.hasVideo ? info.frameCount : 0) << GetParam();
    EXPECT_EQ(counts.samples, info.hasAudio ? info.audioSamples : 0) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(
    Table, RenderedScripts,
    ::testing::Values(
        "AVISource(\"a.avi\").Trim(10, 19)",
        "AVISource(\"a.avi\").ChangeFPS(15.0, true)",
        "AVISource(\"a.avi\").ChangeFPS(30000, 1001)",
        "Dissolve(AVISource(\"a.avi\"), AVISource(\"a.avi\"), AVISource(\"a.avi\"), 10)",
        "c = AVISource(\"a.avi\").Trim(5, 0)\nreturn Dissolve(c, c.BilinearResize(160, 120), 7) ++ c",
        "DelayAudio(AVISource(\"a.avi\"), 0.5) + AVISource(\"a.avi\")",
        "AlignedSplice(DelayAudio(AVISource(\"a.avi\"), 0.5), AVISource(\"a.avi\"))",
        "DelayAudio(AVISource(\"a.avi\"), -0.4)",
        "AVISource(\"a.avi\").FadeIO(2,2)",
        "ConvertToFormat(DirectShowSource(\"b.wmv\"), AVISource(\"a.avi\"))",
        "ConvertToFormat(AVISource(\"silent.avi\"), BlankClip(width=16, height=16, fps=50, stereo=true))",
        "AudioDub(ImageSource(\"p.png\", end=24, fps=25), WAVSource(\"w.wav\"))",
        "ColorBars(width = 320, height = 240).Trim(0, 29)",
        "Blackness(BlankClip(length=20, width=64, height=48, color=$FF8000))",
        "ResizeMaintainAspectRatio(AVISource(\"a.avi\"), 320, 240)",
        "AVISource(\"a.avi\").Crop(10, 20, -10, -20).BicubicResize(80, 60)",
        "c0 = WAVSource(\"w.wav\")\nc0 = AudioDubEx(ImageSource(\"p.png\",end=Int(AudioLengthF(c0)), fps = 15, "
        "pixel_type = \"RGB32\").ResizeMaintainAspectRatio(320,240), c0)\n"
        "return Trim2(c0, Round(Framerate(c0)*0), Round(Framerate(c0)*0.5))",
        "c0 = AVISource(\"silent.avi\")\nc0 = Audiochannels(c0)==0?AudioDub(c0,BlankClip(stereo=true)):c0\nreturn c0",
        "WAVSource(\"w.wav\")"),
    [](const auto& info) { return std::to_string(info.index); });


class MainScriptRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        scriptPath = dir.filePath(QStringLiteral("build.avs"));
        QFile f(scriptPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(TestMedia::mainScript().toUtf8());
        f.close();
        script = Script::fromFile(scriptPath);
        ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
        ASSERT_EQ(script.info().frameCount, 437);
    }
    QTemporaryDir dir;
    QString scriptPath;
    Script script;
};

TEST_F(MainScriptRender, RendersIntoAFileOfTheComputedLength)
{
    const QString file = dir.filePath(QStringLiteral("preview.avi"));
    const RenderResult r = Renderer::renderToFile(script, file, kAviCodecs);
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    const TestMedia::Counts counts = TestMedia::count(file, 2);
    EXPECT_EQ(counts.frames, 437);
    EXPECT_EQ(counts.samples, script.info().audioSamples);
}

TEST_F(MainScriptRender, ServesIntoAnEncode)
{
    const QString file = dir.filePath(QStringLiteral("encoded.avi"));
    const QStringList encode = QStringList{"-v", "error", "-nostdin", "-f", "nut", "-i", "pipe:0"} + kAviCodecs
                               + QStringList{"-y", file};
    const RenderResult r = Renderer::serveInto(script, QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg"), encode);
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    const TestMedia::Counts counts = TestMedia::count(file, 2);
    EXPECT_EQ(counts.frames, 437);
    EXPECT_EQ(counts.samples, script.info().audioSamples);
}

TEST_F(MainScriptRender, TheProgramPrintsTheLengthAndServesOnItsOutput)
{
    const QString program = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/avsrender");
    process::RunOptions run;
    run.program = program;
    run.arguments = {"length", scriptPath};
    run.captureOutput = true;
    run.timeoutMs = 60000;
    process::RunResult r = process::runAndWait(run);
    ASSERT_TRUE(r.succeeded()) << r.standardError.toStdString();
    EXPECT_NEAR(r.standardOutput.trimmed().toDouble(), 437.0 / 15.0, 1e-9);

    // A small script served as NUT on standard output: every frame and sample arrives.
    const QString small = dir.filePath(QStringLiteral("small.avs"));
    QFile f(small);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("BlankClip(length=5, width=16, height=8, fps=5, audio_rate=8000)\n");
    f.close();
    run.arguments = {"render", small, "-"};
    r = process::runAndWait(run);
    ASSERT_TRUE(r.succeeded()) << r.standardError.toStdString();
    EXPECT_TRUE(r.standardOutput.startsWith("nut/multimedia container"));
    EXPECT_GT(r.standardOutput.size(), 5 * 16 * 8 * 4 + 8000 * 2);

    run.arguments = {"length", dir.filePath(QStringLiteral("missing.avs"))};
    r = process::runAndWait(run);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.standardError.contains("missing.avs")) << r.standardError.toStdString();
    run.arguments = {"frobnicate", scriptPath};
    EXPECT_EQ(process::runAndWait(run).exitCode, 2);
}

// The served pictures keep their colours: RGB32 goes out as B, G, R, A.
TEST(ServedPictures, KeepTheScriptsColours)
{
    const Script script = Script::fromText(
        QStringLiteral("BlankClip(length=2, width=16, height=16, color=$FF8000) ++ BlankClip(length=1, width=16, "
                       "height=16, color=$0000FF)"),
        QDir::tempPath());
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("frames.rgb"));
    const RenderResult r = Renderer::serveInto(script, QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg"),
                                               {"-v", "error", "-nostdin", "-f", "nut", "-i", "pipe:0", "-map", "0:v",
                                                "-f", "rawvideo", "-pix_fmt", "rgb24", "-y", raw});
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    QFile f(raw);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_EQ(bytes.size(), 3 * 16 * 16 * 3);
    EXPECT_EQ(quint8(bytes[0]), 0xFF);
    EXPECT_EQ(quint8(bytes[1]), 0x80);
    EXPECT_EQ(quint8(bytes[2]), 0x00);
    const int last = 2 * 16 * 16 * 3;
    EXPECT_EQ(quint8(bytes[last]), 0x00);
    EXPECT_EQ(quint8(bytes[last + 2]), 0xFF);
}

// File names reach ffmpeg only as arguments: characters that mean something in a filter
// graph or to ffmpeg's protocols change nothing.
TEST(SourcePaths, WithFilterGraphSyntaxRenderAsPlainFiles)
{
    QTemporaryDir dir;
    const QString name = QStringLiteral("we[ir]d;name,x='y' -i pipe:0.avi");
    ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("a.avi")), dir.filePath(name)));
    const Script script = Script::fromText(QStringLiteral("AVISource(\"%1\").Trim(0, 9)").arg(name), dir.path());
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    const QString file = dir.filePath(QStringLiteral("out.avi"));
    const RenderResult r = Renderer::renderToFile(script, file, kAviCodecs);
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    const TestMedia::Counts counts = TestMedia::count(file, 2);
    EXPECT_EQ(counts.frames, 10);
    EXPECT_EQ(counts.samples, 17640);
}

TEST(RenderFailures, CarryTheirReason)
{
    const Script empty = Script::fromText(QStringLiteral("BlankClip(length=0)"), QDir::tempPath());
    ASSERT_TRUE(empty.isValid());
    QTemporaryDir dir;
    RenderResult r = Renderer::renderToFile(empty, dir.filePath(QStringLiteral("x.avi")));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.errorText.contains(QStringLiteral("no frames"))) << r.errorText.toStdString();

    const Script invalid = Script::fromText(QStringLiteral("return Foo()"), QDir::tempPath());
    r = Renderer::serveInto(invalid, QStringLiteral("true"), {});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.errorText.contains(QStringLiteral("unknown function Foo"))) << r.errorText.toStdString();

    // The consumer's failure is what the caller hears about.
    const Script fine = Script::fromText(QStringLiteral("BlankClip(length=3, width=16, height=16)"), QDir::tempPath());
    r = Renderer::serveInto(fine, QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg"),
                            {"-v", "error", "-f", "nut", "-i", "pipe:0", "-c:v", "no_such_codec", "-f", "null", "-"});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.errorText.contains(QStringLiteral("ffmpeg failed"))) << r.errorText.toStdString();
}

} // namespace

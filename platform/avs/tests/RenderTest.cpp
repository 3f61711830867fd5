#include "Process.h"
#include "CaseName.h"
#include "ChildProcesses.h"
#include "BoundedCall.h"
#include "DeadShare.h"
#include "Deadline.h"
#include "FullDisk.h"
#include "Leftover.h"
#include "MediaProbe.h"
#include "PartialFile.h"
#include "Renderer.h"
#include "Script.h"
#include "ScopedAppDir.h"
#include "SpecialFiles.h"
#include "TestMedia.h"
#include "ChildLimits.h"
#include "WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace avs;

namespace {

const QStringList kAviCodecs = {"-c:v", "mpeg4", "-q:v", "5", "-c:a", "pcm_s16le"};

// The main script's sound (TestMedia::mainScript): the first 313 frames of long.avi (1764
// samples each) dissolved over 10 frames into 425 frames of long.wmv at 25 fps, the sound
// samples(313 - 10) + 425 x 1764, less 0.4 s (17640 samples) of delay; ChangeFPS keeps it.
constexpr qint64 kMainScriptSamples = 303 * 1764 + 425 * 1764 - 17640;

// A script with what its rendered file must hold, worked out by hand from the test media
// (TestMedia.h) and the functions' rules (NOTES.md). a.avi: 50 frames at 25 fps, 1764 samples
// a frame at 44100 Hz stereo.
struct RenderCase {
    const char* script;
    qint64 frames;
    qint64 samples; // per channel
    int channels;
    int width, height; // 0: no pictures
};

void PrintTo(const RenderCase& c, std::ostream* os)
{
    *os << c.script;
}

class RenderedScripts : public ::testing::TestWithParam<RenderCase> { };

// The script's facts and every rendered file hold exactly the frames, samples and picture
// size the rules give; in the file they are counted and read by decoding it.
TEST_P(RenderedScripts, HaveExactlyTheExpectedFramesAndSound)
{
    const RenderCase& c = GetParam();
    const QString text = QString::fromUtf8(c.script);
    const Script script = Script::fromText(text, TestMedia::folderFor(text));
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    if (c.width > 0) {
        EXPECT_EQ(script.info().frameCount, c.frames);
        EXPECT_EQ(script.info().width, c.width);
        EXPECT_EQ(script.info().height, c.height);
    }
    EXPECT_EQ(script.info().audioSamples, c.samples);
    EXPECT_EQ(script.info().audioChannels, c.channels);
    QTemporaryDir out;
    const QString file = out.filePath(c.width > 0 ? QStringLiteral("out.avi") : QStringLiteral("out.wav"));
    const RenderResult r = Renderer::renderToFile(script, file, c.width > 0 ? kAviCodecs : QStringList{});
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    const TestMedia::Counts counts = TestMedia::count(file, c.channels);
    EXPECT_EQ(counts.frames, c.frames);
    EXPECT_EQ(counts.samples, c.samples);
    EXPECT_EQ(counts.streams, std::to_string(c.channels) + " " + std::to_string(c.width) + "x"
                                  + std::to_string(c.height));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RenderedScripts,
    ::testing::Values(
        RenderCase{"AVISource(\"a.avi\").Trim(10, 19)", 10, 10 * 1764, 2, 160, 120},
        // ChangeFPS: ceiling(frames x new / old); the sound stays.
        RenderCase{"AVISource(\"a.avi\").ChangeFPS(15.0, true)", 30, 88200, 2, 160, 120},
        // 50 x 30000 / (1001 x 25) = 59.94
        RenderCase{"AVISource(\"a.avi\").ChangeFPS(30000, 1001)", 60, 88200, 2, 160, 120},
        // Dissolve: a + b - overlap frames; sound samples(a - overlap) + b's samples.
        RenderCase{"Dissolve(AVISource(\"a.avi\"), AVISource(\"a.avi\"), AVISource(\"a.avi\"), 10)", 130,
                   130 * 1764, 2, 160, 120},
        // c: 45 frames; dissolved with itself over 7: 83; spliced with c: 128.
        RenderCase{"c = AVISource(\"a.avi\").Trim(5, 0)\nreturn Dissolve(c, c.BilinearResize(160, 120), 7) ++ c", 128,
                   128 * 1764, 2, 160, 120},
        // Half a second of silence first, then both sounds whole: 22050 + 88200 + 88200.
        RenderCase{"DelayAudio(AVISource(\"a.avi\"), 0.5) + AVISource(\"a.avi\")", 100, 198450, 2, 160, 120},
        // ++ cuts the delayed sound to its 50 frames first.
        RenderCase{"AlignedSplice(DelayAudio(AVISource(\"a.avi\"), 0.5), AVISource(\"a.avi\"))", 100, 176400, 2, 160,
                   120},
        RenderCase{"DelayAudio(AVISource(\"a.avi\"), -0.4)", 50, 88200 - 17640, 2, 160, 120},
        RenderCase{"AVISource(\"a.avi\").FadeIO(2,2)", 50, 88200, 2, 160, 120},
        // b.wmv: 45 frames at 30000/1001 become ceiling(45 x 25 x 1001 / 30000) = 38 at 25 fps; its
        // container states 1.547 s of sound, 34111 samples at 22050 Hz, twice as many at 44100 Hz.
        RenderCase{"ConvertToFormat(DirectShowSource(\"b.wmv\"), AVISource(\"a.avi\"))", 38, 2 * 34111, 2, 160, 120},
        // 25 frames at 25 fps become 50 at 50 fps, with a second of silence.
        RenderCase{"ConvertToFormat(AVISource(\"silent.avi\"), BlankClip(width=16, height=16, fps=50, stereo=true))",
                   50, 44100, 2, 16, 16},
        RenderCase{"AudioDub(ImageSource(\"p.png\", end=24, fps=25), WAVSource(\"w.wav\"))", 25, 48000, 1, 100, 80},
        // GIF pictures, as slides are imported in one of their three formats.
        RenderCase{"ImageSource(\"still.gif\", end=10, fps=15)", 11, 0, 0, 64, 48},
        RenderCase{"AudioDub(ImageSource(\"anim.gif\", end=24, fps=25), WAVSource(\"w.wav\"))", 25, 48000, 1, 64, 48},
        // 30 frames at 30000/1001 fps of 48000 Hz sound: 30 x 1601.6.
        RenderCase{"ColorBars(width = 320, height = 240).Trim(0, 29)", 30, 48048, 2, 320, 240},
        // The template's 20 frames at 24 fps and its 44100 Hz mono sound: 20 x 1837.5.
        RenderCase{"Blackness(BlankClip(length=20, width=64, height=48, color=$FF8000))", 20, 36750, 1, 64, 48},
        RenderCase{"ResizeMaintainAspectRatio(AVISource(\"a.avi\"), 320, 240)", 50, 88200, 2, 320, 240},
        RenderCase{"AVISource(\"a.avi\").Crop(10, 20, -10, -20).BicubicResize(80, 60)", 50, 88200, 2, 80, 60},
        // The picture lasts 48001 frames at 15 fps; Trim2 keeps frames 0 to Round(7.5) - 1 = 7, and
        // their 8 / 15 s of the 48000 Hz sound.
        RenderCase{"c0 = WAVSource(\"w.wav\")\nc0 = AudioDubEx(ImageSource(\"p.png\",end=Int(AudioLengthF(c0)), "
                   "fps = 15, pixel_type = \"RGB32\").ResizeMaintainAspectRatio(320,240), c0)\n"
                   "return Trim2(c0, Round(Framerate(c0)*0), Round(Framerate(c0)*0.5))",
                   8, 25600, 1, 320, 240},
        // The blank clip's sound as it is: 240 frames at 24 fps, 10 s.
        RenderCase{"c0 = AVISource(\"silent.avi\")\nc0 = Audiochannels(c0)==0?AudioDub(c0,BlankClip(stereo=true)):c0\n"
                   "return c0",
                   25, 441000, 2, 160, 120},
        RenderCase{"WAVSource(\"w.wav\")", 0, 48000, 1, 0, 0}),
    [](const auto& info) { return caseName(info.index, info.param.script); });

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
    EXPECT_EQ(counts.samples, kMainScriptSamples);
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
    EXPECT_EQ(counts.samples, kMainScriptSamples);
}

TEST_F(MainScriptRender, TheProgramPrintsTheLengthAndServesOnItsOutput)
{
    const QString program = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/avsrender");
    process::RunOptions run;
    run.program = program;
    run.arguments = {"length", scriptPath};
    run.captureOutput = true;
    testsupport::boundByProgress(run);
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

// What the program prints is given whole when it ends with 0; when its output cannot take
// it (a full disk, a closed output, a pipe whose reader is gone while SIGPIPE is ignored), it
// ends with 1 and says why.
TEST(PrintedOutput, IsGivenWholeOrTheProgramFails)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("small.avs"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("BlankClip(length=5, width=16, height=8, fps=5, audio_rate=8000)\n");
    f.close();
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    ::close(pipeEnds[0]); // nothing reads what is written into the pipe

    const struct {
        const char* name;
        const char* redirection; // of the program's standard output, in sh
        const char* reason;
    } rows[] = {
        {"a full disk", ">/dev/full", "No space left on device"},
        {"a closed output", ">&-", "Bad file descriptor"},
        {"a pipe whose reader is gone", ">&3", "Broken pipe"},
    };
    for (const char* command : {"info", "length"}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(command) + " into " + row.name);
            process::RunOptions run;
            run.program = QStringLiteral("/bin/sh");
            run.arguments = {QStringLiteral("-c"),
                             QStringLiteral("trap '' PIPE; exec \"$0\" \"$1\" \"$2\" ") + QLatin1String(row.redirection),
                             QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/avsrender"), QLatin1String(command), script};
            run.inheritedDescriptors = {pipeEnds[1]};
            run.captureOutput = true;
            testsupport::boundByProgress(run);
            // The pipe is the child's descriptor 3.
            const QString moved = QStringLiteral("exec 3>&%1; ").arg(pipeEnds[1]);
            run.arguments[1].prepend(moved);
            const process::RunResult r = process::runAndWait(run);
            EXPECT_EQ(r.outcome, process::Outcome::Finished) << r.errorText.toStdString();
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.standardError.trimmed().toStdString(),
                      "avsrender: cannot write to standard output: " + std::string(row.reason));
        }
        // Into a pipe that is read: all of it, and 0.
        process::RunOptions run;
        run.program = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/avsrender");
        run.arguments = {QLatin1String(command), script};
        run.captureOutput = true;
        testsupport::boundByProgress(run);
        const process::RunResult r = process::runAndWait(run);
        ASSERT_TRUE(r.succeeded()) << r.standardError.toStdString();
        EXPECT_EQ(r.standardOutput, QByteArray(command == std::string("length") ? "1\n"
                                                   : "duration=1\nvideo=1\nwidth=16\nheight=8\nfps=5/1\n"
                                                     "frames=5\npixel_type=RGB32\nalpha=1\naudio=1\n"
                                                     "audio_rate=8000\naudio_channels=1\naudio_samples=8000\n"));
    }
    ::close(pipeEnds[1]);
}

// The served pictures keep their colours: RGB32 goes out as B, G, R, A.
TEST(ServedPictures, KeepTheScriptsColours)
{
    const Script script = Script::fromText(
        QStringLiteral("BlankClip(length=2, width=16, height=16, color=$FF8000) ++ BlankClip(length=1, width=16, "
                       "height=16, color=$0000FF)"),
        QDir::tempPath());
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    QString error;
    const QByteArray bytes = servedRgb(script, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(bytes.size(), 3 * 16 * 16 * 3);
    EXPECT_EQ(quint8(bytes[0]), 0xFF);
    EXPECT_EQ(quint8(bytes[1]), 0x80);
    EXPECT_EQ(quint8(bytes[2]), 0x00);
    const int last = 2 * 16 * 16 * 3;
    EXPECT_EQ(quint8(bytes[last]), 0x00);
    EXPECT_EQ(quint8(bytes[last + 2]), 0xFF);
}

// A GIF picture is a still: an animated one shows its first picture for as long as the clip
// lasts, as a JPEG or PNG picture would.
TEST(GifPictures, ShowTheirFirstPictureForTheClipsLength)
{
    const QString text = QStringLiteral("ImageSource(\"anim.gif\", end=5, fps=10)");
    const Script script = Script::fromText(text, TestMedia::folderFor(text));
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    QString error;
    const QByteArray frames = servedRgb(script, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.rgb"));
    ASSERT_TRUE(TestMedia::runFfmpeg({"-i", TestMedia::path(QStringLiteral("anim.gif")), "-frames:v", "1", "-f",
                                      "rawvideo", "-pix_fmt", "rgb24", first}));
    QFile f(first);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray picture = f.readAll();
    ASSERT_EQ(picture.size(), 64 * 48 * 3);
    ASSERT_EQ(frames.size(), 6 * picture.size());
    for (int k = 0; k < 6; ++k)
        EXPECT_TRUE(frames.mid(k * picture.size(), picture.size()) == picture) << "frame " << k;
}

// A source replaced after its facts were read, by a playlist that names a pipe, or a missing
// segment and then another file, is read by the command that a render shows (which names
// the files) as the kind it was read as: ffmpeg fails at once, neither waiting on the pipe
// nor reading the other file. So is a slide of a show of pictures, which ffmpeg reads from
// a list.
TEST(SwappedSources, AreReadByAShownCommandAsTheKindTheirFactsWereReadAs)
{
    struct Case {
        const char* name;
        const char* script;
        const char* swapped;  // the file replaced
        const char* playlist; // %1: the pipe, %2: another media file
    };
    const char* const namingAPipe = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\nfile:%1\n#EXT-X-ENDLIST\n";
    const char* const missingSegment
        = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\nmissing.ts\n#EXTINF:10.0,\nfile:%2\n#EXT-X-ENDLIST\n";
    const char* const slides
        = "(ImageSource(\"s1.png\", end=4, fps=15) ++ ImageSource(\"s2.png\", end=4, fps=15)).BilinearResize(64, 48)";
    const Case cases[] = {{"MovieForAPlaylistNamingAPipe", "DirectShowSource(\"clip.mp4\")", "clip.mp4", namingAPipe},
                          {"MovieForAPlaylistMissingASegment", "DirectShowSource(\"clip.mp4\")", "clip.mp4", missingSegment},
                          {"SlideForAPlaylistNamingAPipe", slides, "s1.png", namingAPipe}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("ntsc.mp4")), dir.filePath(QStringLiteral("clip.mp4"))));
        ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("a.avi")), dir.filePath(QStringLiteral("other.avi"))));
        for (const char* slide : {"s1.png", "s2.png"})
            ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("p.png")), dir.filePath(QLatin1String(slide))));
        const QString pipe = dir.filePath(QStringLiteral("take.ts"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const Script script = Script::fromText(QString::fromLatin1(c.script), dir.path());
        ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
        const QStringList command = Renderer::ffmpegArguments(script, {"-f", "null", "-"});
        if (QByteArray(c.swapped).endsWith(".png")) {
            ASSERT_TRUE(command.join(' ').contains("ffconcat")) << "the slides are not read from a list";
        }
        const QString swapped = dir.filePath(QLatin1String(c.swapped));
        QFile::remove(swapped);
        QFile list(swapped);
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(QString::fromLatin1(c.playlist).arg(pipe, dir.filePath(QStringLiteral("other.avi"))).toUtf8());
        list.close();
        Deadline deadline;
        deadline.step(std::string(c.name) + ": rendering", 60);
        QString error;
        EXPECT_FALSE(TestMedia::runFfmpeg(command, &error)) << "the replaced file was followed";
        deadline.done();
    }
}

// A render reads its sources as the reading of their facts opened them, whatever their names
// lead to by the time its ffmpeg runs: a source replaced by a pipe that no program writes,
// by a playlist naming such a pipe, or by another picture, renders as it was read, and
// nothing waits on the pipe. So do a picture that ffmpeg reads by its type (TGA) and a
// slide that it reads from a list.
TEST(SwappedSources, ARenderReadsTheFilesItsFactsWereReadFrom)
{
    const struct {
        const char* name;
        const char* script;
        const char* swapped; // the source replaced
    } sources[] = {
        {"movie", "DirectShowSource(\"clip.mp4\").BilinearResize(64, 48)", "clip.mp4"},
        {"picture of a type without a signature", "ImageSource(\"pic.tga\", end=3, fps=15).BilinearResize(64, 48)",
         "pic.tga"},
        {"slide read from a list",
         "(ImageSource(\"s1.png\", end=3, fps=15) ++ ImageSource(\"s2.png\", end=3, fps=15)).BilinearResize(64, 48)",
         "s2.png"},
    };
    // The sources, made once; every case renders copies of its own.
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    ASSERT_TRUE(TestMedia::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=40x30", "-frames:v", "1", "-f", "image2",
                                      made.filePath(QStringLiteral("pic.tga"))}));
    ASSERT_TRUE(TestMedia::runFfmpeg({"-f", "lavfi", "-i", "color=c=red:size=100x80", "-frames:v", "1", "-pix_fmt",
                                      "rgb24", made.filePath(QStringLiteral("s2.png"))}));
    const std::pair<QString, const char*> copies[] = {{TestMedia::path(QStringLiteral("ntsc.mp4")), "clip.mp4"},
                                                      {made.filePath(QStringLiteral("pic.tga")), "pic.tga"},
                                                      {TestMedia::path(QStringLiteral("p.png")), "s1.png"},
                                                      {made.filePath(QStringLiteral("s2.png")), "s2.png"}};
    // What a render serves, as the program it feeds receives it: the pictures and the sound,
    // uncompressed, in NUT. The same bytes are the same pictures; no decoding is needed to
    // compare two renders.
    const auto served = [](const Script& script, const QString& file, QString* error) {
        const RenderResult r = Renderer::serveInto(script, QStringLiteral("tee"), {file});
        QFile f(file);
        if (!r.ok || !f.open(QIODevice::ReadOnly)) {
            *error = r.ok ? f.errorString() : r.errorText;
            return QByteArray();
        }
        return f.readAll();
    };
    enum class By { Pipe, PlaylistNamingAPipe, AnotherFile };
    for (const auto& source : sources) {
        for (const By by : {By::Pipe, By::PlaylistNamingAPipe, By::AnotherFile}) {
            SCOPED_TRACE(std::string(source.name) + ", replaced by "
                         + (by == By::Pipe ? "a pipe" : by == By::PlaylistNamingAPipe ? "a playlist" : "another file"));
            QTemporaryDir dir;
            QTemporaryDir out;
            ASSERT_TRUE(dir.isValid() && out.isValid());
            for (const auto& [from, name] : copies)
                ASSERT_TRUE(QFile::copy(from, dir.filePath(QLatin1String(name))));
            const Script script = Script::fromText(QString::fromLatin1(source.script), dir.path());
            ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
            QString error;
            const QByteArray expected = served(script, out.filePath(QStringLiteral("expected.nut")), &error);
            // Every frame is in it: 64x48 pixels, at least a byte each.
            ASSERT_GE(expected.size(), script.info().frameCount * 64 * 48) << error.toStdString();

            const QString swapped = dir.filePath(QLatin1String(source.swapped));
            const QString pipe = dir.filePath(QStringLiteral("pipe"));
            ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
            ASSERT_TRUE(QFile::remove(swapped));
            if (by == By::Pipe) {
                ASSERT_EQ(::rename(QFile::encodeName(pipe).constData(), QFile::encodeName(swapped).constData()), 0);
            } else if (by == By::PlaylistNamingAPipe) {
                QFile list(swapped);
                ASSERT_TRUE(list.open(QIODevice::WriteOnly));
                list.write("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\nfile:" + QFile::encodeName(pipe)
                           + "\n#EXT-X-ENDLIST\n");
            } else {
                ASSERT_TRUE(QFile::copy(dir.filePath(QStringLiteral("s1.png")), swapped));
            }
            const testsupport::PipeWatchdog watchdog(by == By::Pipe ? swapped : pipe, 20000);
            Deadline deadline;
            deadline.step(std::string(source.name) + ": rendering", 60);
            const QByteArray rendered = served(script, out.filePath(QStringLiteral("rendered.nut")), &error);
            deadline.done();
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_TRUE(rendered == expected) << "the pictures are not those of the source read";
            EXPECT_FALSE(watchdog.fired()) << "the render waited on the pipe";
        }
    }
}

// A render's runs that read, write and compute nothing for the stall limit (a source on
// storage that stopped answering) are stopped, with that reason, whether ffmpeg runs alone
// or feeds another program.
TEST(StalledRenders, AreStoppedWithTheirReason)
{
    QTemporaryDir app;
    ASSERT_TRUE(app.isValid());
    ASSERT_TRUE(QDir(app.path()).mkpath(QStringLiteral("apps")));
    // An ffmpeg that never gets anywhere, as one held by storage that does not answer.
    const QString ffmpeg = app.filePath(QStringLiteral("apps/ffmpeg"));
    {
        QFile f(ffmpeg);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexec sleep 600\n");
    }
    QFile::setPermissions(ffmpeg, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const ScopedAppDir appDir(app.path());
    const Script script = Script::fromText(QStringLiteral("BlankClip(length=50, width=64, height=48)"), app.path());
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    RenderOptions options;
    options.stallSeconds = 2;
    const struct {
        const char* name;
        std::function<RenderResult()> render;
    } rows[] = {
        {"into a file", [&] { return Renderer::renderToFile(script, app.filePath(QStringLiteral("out.avi")), {}, options); }},
        {"into another program",
         [&] { return Renderer::serveInto(script, QStringLiteral("/bin/sh"), {"-c", "exec sleep 600"}, options); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Deadline deadline;
        deadline.step(std::string("rendering ") + row.name, 60);
        QElapsedTimer clock;
        clock.start();
        const RenderResult r = row.render();
        deadline.done();
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.stopped);
        EXPECT_TRUE(r.errorText.contains(QLatin1String("made no progress for 2 seconds"))) << r.errorText.toStdString();
        EXPECT_LT(clock.elapsed(), 15000);
    }
}

// How long the thread that renders goes at most without serving its events, for a window that
// renders on its own thread: the render's waits (for its runs, for the calls on its output's
// storage) serve them, whatever that storage does.
constexpr qint64 kHeldAtMostMs = 1000;

// The longest time the thread went without serving its timers while this lives.
class HeldThread {
public:
    HeldThread()
    {
        QObject::connect(&m_tick, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_since.start();
        m_tick.start(20);
    }
    qint64 longest() const { return std::max(m_longest, m_since.elapsed()); }

private:
    QTimer m_tick;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// A share that stops answering mid-render, the sources' or the output's: the render ends a
// moment after the stall limit although its ffmpeg cannot end (it waits in the kernel for the
// share), names the storage that stopped answering, and once the share answers again nothing
// of the render is left on it. The thread that renders serves its events all along.
TEST(StalledRenders, AShareThatDiesMidRenderIsNamedAndLeavesNothing)
{
    const QString source = TestMedia::path(QStringLiteral("long.avi"));
    const struct {
        const char* name;
        bool sourcesOnTheShare;
        int sources = 1; // joined one after the other, each an input of ffmpeg
    } rows[] = {{"sources", true}, {"output", false}, {"sources", true, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.name << ", " << row.sources << " source(s)");
        DeadShare share;
        ASSERT_TRUE(share.isValid()) << share.error().toStdString();
        QTemporaryDir served;
        QTemporaryDir local;
        ASSERT_TRUE(served.isValid() && local.isValid());
        const QString sourceFolder = row.sourcesOnTheShare ? share.path() : local.path();
        for (int i = 0; i < row.sources; ++i)
            ASSERT_TRUE(QFile::copy(source, (row.sourcesOnTheShare ? served.path() : local.path())
                                                + QStringLiteral("/talk%1.avi").arg(i)));
        // Slow enough for the render to be under way when the share dies.
        share.answer(served.path(), 20);
        QStringList joined;
        for (int i = 0; i < row.sources; ++i)
            joined << QStringLiteral("DirectShowSource(\"%1/talk%2.avi\")").arg(sourceFolder).arg(i);
        const Script script = Script::fromText(joined.join(QStringLiteral(" ++ ")), local.path());
        ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
        const QString output = (row.sourcesOnTheShare ? local.path() : share.path()) + QStringLiteral("/out.avi");
        const int readsBefore = share.reads();
        // The share dies once the render has read of its sources, or written of its output.
        const auto underWay = [&] {
            if (row.sourcesOnTheShare)
                return share.reads() > readsBefore + 3;
            const QFileInfoList written = QDir(served.path()).entryInfoList(QDir::Files | QDir::Hidden);
            return std::any_of(written.begin(), written.end(), [](const QFileInfo& f) {
                return f.fileName().startsWith(QLatin1String(".out.avi.orbette-")) && f.size() > 0;
            });
        };
        bool died = false;
        RenderOptions options;
        options.stallSeconds = 2;
        options.cancelRequested = [&] {
            if (!died && underWay()) {
                share.stopAnswering();
                died = true;
            }
            return false;
        };
        Deadline deadline;
        deadline.step(std::string("rendering as the share of its ") + row.name + " dies", 60);
        QElapsedTimer clock;
        clock.start();
        const HeldThread held;
        const RenderResult r = Renderer::renderToFile(script, output, {}, options);
        deadline.done();
        EXPECT_LT(held.longest(), kHeldAtMostMs) << "the thread that renders was held";
        EXPECT_TRUE(died) << "the render ended before the share died";
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.stopped);
        EXPECT_TRUE(r.errorText.contains(QStringLiteral("the storage of its %1 stopped answering").arg(row.name)))
            << r.errorText.toStdString();
        // The stall limit, the grace period and the wait after the kill, with room to spare.
        EXPECT_LT(clock.elapsed(), 15000);
        share.answer(served.path());
        const auto leftovers = [&] {
            QStringList left;
            for (const QString& folder : {served.path(), local.path()})
                for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                    if (name.contains(QLatin1String(".orbette-")))
                        left << name;
            return left;
        };
        EXPECT_TRUE(testsupport::waitUntil([&] { return leftovers().isEmpty(); }, 10000))
            << leftovers().join(QLatin1Char(' ')).toStdString();
    }
}

// An output on a share that never answers, from the look at its name on: the render ends once
// that storage has kept silent for the stall limit, saying so, while the thread that renders
// serves its events; what it asked of the share ends once the share goes.
TEST(StalledRenders, AnOutputWhoseStorageNeverAnswersEndsTheRenderAtTheStallLimit)
{
    DeadShare share;
    ASSERT_TRUE(share.isValid()) << share.error().toStdString();
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    const Script script = Script::fromText(QStringLiteral("BlankClip(length=5, width=64, height=48)"), local.path());
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    MediaProbe::setStallSeconds(2);
    const auto defaultLimit = qScopeGuard([] { MediaProbe::setStallSeconds(0); });
    Deadline deadline;
    deadline.step("rendering onto a share that never answers", 30);
    QElapsedTimer clock;
    clock.start();
    const HeldThread held;
    const RenderResult r = Renderer::renderToFile(script, share.filePath(QStringLiteral("out.avi")), {}, {});
    deadline.done();
    EXPECT_LT(held.longest(), kHeldAtMostMs) << "the thread that renders was held";
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.errorText.contains(QStringLiteral("out.avi\" failed: its storage did not answer for 2 seconds")))
        << r.errorText.toStdString();
    EXPECT_LT(clock.elapsed(), 10000);
    share.release();
    EXPECT_TRUE(testsupport::waitUntil([] { return storage::underWay() == 0; }, 10000));
}

// Served on standard output (avsrender's "render SCRIPT -") into a reader that starts to read
// only long after the stall limit, a socket's as a pipe's, the render waits for it and runs to
// its end: runs that wait for the reader of their output are not stalled.
TEST(StalledRenders, ServedToAReaderThatTakesItsTimeRunToTheirEnd)
{
    const Script script = Script::fromText(
        QStringLiteral("BlankClip(length=100, width=64, height=48, fps=25, audio_rate=8000)"), QDir::tempPath());
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    RenderOptions options;
    options.stallSeconds = 1;
    constexpr int kReadAfterMs = 2500;
    const struct {
        const char* name;
        bool socket;
    } rows[] = {{"into a UNIX socket", true}, {"into a pipe", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int ends[2];
        ASSERT_EQ(row.socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) : ::pipe2(ends, O_CLOEXEC), 0);
        QByteArray served;
        std::thread reader([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(kReadAfterMs));
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
                if (n > 0)
                    served.append(buffer, n);
                else if (n == 0 || errno != EINTR)
                    break;
            }
        });
        // This program's standard output is the writing end while the render serves.
        const int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        ASSERT_GE(saved, 0);
        ASSERT_EQ(::dup2(ends[1], STDOUT_FILENO), STDOUT_FILENO);
        QElapsedTimer clock;
        clock.start();
        const RenderResult r = Renderer::serveToStandardOutput(script, options);
        const qint64 tookMs = clock.elapsed();
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        ::close(ends[1]);
        reader.join();
        ::close(ends[0]);
        EXPECT_TRUE(r.ok) << r.errorText.toStdString();
        EXPECT_FALSE(r.stopped);
        EXPECT_GE(tookMs, kReadAfterMs) << "the render did not wait for its reader";
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("served.nut"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(served) == served.size());
        f.close();
        const TestMedia::Counts counts = TestMedia::count(file, 1);
        EXPECT_EQ(counts.frames, 100);
        EXPECT_EQ(counts.samples, 32000);
    }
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

// A render into a symbolic link writes through it, as a save does: the file the link
// leads to becomes the render, replaced in its own folder, and the link stays.
TEST(RenderOutput, IntoALinkReplacesWhatTheLinkLeadsTo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("renders")));
    const QString real = dir.filePath(QStringLiteral("renders/talk.avi"));
    {
        QFile old(real);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier render");
    }
    const QString link = dir.filePath(QStringLiteral("talk.avi"));
    ASSERT_EQ(::symlink("renders/talk.avi", QFile::encodeName(link).constData()), 0);
    const Script script =
        Script::fromText(QStringLiteral("BlankClip(length=5, width=16, height=16, fps=10, audio_rate=8000)"), dir.path());
    const RenderResult r = Renderer::renderToFile(script, link, kAviCodecs);
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link was replaced by the render";
    EXPECT_EQ(QFile::symLinkTarget(link), real);
    EXPECT_EQ(TestMedia::count(real, 1).frames, 5);
    EXPECT_EQ(hiddenNames(dir.path()), QStringList());
    EXPECT_EQ(hiddenNames(dir.filePath(QStringLiteral("renders"))), QStringList());
}

// A render onto a disk that fills up fails with the reason, whether ffmpeg writes the file or
// the program the script is served into does: ffmpeg may say so and still exit with 0, its file
// cut short, which no caller may take for a finished file (a preview put in place is played
// again and again). The output's old file stays as it was.
TEST(RenderOutput, OntoAFullDiskFailsWithTheReasonAndKeepsTheOldFile)
{
    // Short enough for ffmpeg to write it at its end (which it fails and exits with 0).
    const Script script = Script::fromText(QStringLiteral("BlankClip(length=50, width=64, height=48)"), QDir::tempPath());
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    const struct {
        const char* name;
        std::function<RenderResult(const QString& output)> render;
        bool intoAPartialFile; // the renderer's own, which takes the output's name once finished
    } rows[] = {
        {"into a file", [&](const QString& output) { return Renderer::renderToFile(script, output, kAviCodecs); }, true},
        {"served into an encode",
         [&](const QString& output) {
             return Renderer::serveInto(script, QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg"),
                                        QStringList{"-v", "error", "-nostdin", "-f", "nut", "-i", "pipe:0"} + kAviCodecs
                                            + QStringList{"-y", output});
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FullDisk disk("size=64k");
        ASSERT_TRUE(disk.isValid()) << disk.error().toStdString();
        const QString output = disk.filePath(QStringLiteral("out.avi"));
        {
            QFile old(output);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("the old take") == 12) << old.errorString().toStdString();
        }
        const RenderResult r = row.render(output);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.errorText.contains(QStringLiteral("No space left on device"))) << r.errorText.toStdString();
        if (row.intoAPartialFile) {
            QFile old(output);
            EXPECT_TRUE(old.open(QIODevice::ReadOnly) && old.readAll() == "the old take");
            EXPECT_EQ(hiddenNames(disk.path()), QStringList()) << "the partial file stayed";
        }
    }
}

// A script whose filter graph is larger than one command-line argument may be (128 KiB on
// Linux) still renders, and every argument stays far below that limit.
TEST(LargeScripts, RenderBeyondTheCommandLinesArgumentLimit)
{
    QString text = QStringLiteral("c = BlankClip(length=2, width=16, height=16, fps=10, audio_rate=8000)\n");
    for (int i = 0; i < 800; ++i)
        text += i % 2 ? QStringLiteral("c = c.Blur(0.5)\n") : QStringLiteral("c = c.ColorKeyMask($102030, 4)\n");
    text += QStringLiteral("return c\n");
    const Script script = Script::fromText(text, QDir::tempPath());
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("large.nut"));
    const QStringList output = {"-c:v", "rawvideo", "-c:a", "pcm_s16le", "file:" + file};
    const QStringList args = Renderer::ffmpegArguments(script, output);
    qsizetype longest = 0;
    for (const QString& a : args)
        longest = qMax(longest, a.toUtf8().size());
    EXPECT_LT(longest, 4096);
    const qsizetype graphAt = args.indexOf(QStringLiteral("-filter_complex_script"));
    ASSERT_GE(graphAt, 0);
    EXPECT_GT(QFileInfo(args.at(graphAt + 1).mid(5)).size(), 128 * 1024); // "file:" + path

    const RenderResult r = Renderer::renderToFile(script, file, output.mid(0, 4));
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    const TestMedia::Counts counts = TestMedia::count(file, 1);
    EXPECT_EQ(counts.frames, 2);
    EXPECT_EQ(counts.samples, 1600);
}

// avsrender's printed command runs as printed, after the program has ended: its filter
// graph and subtitle files stay in the folder it names.
TEST(PrintedCommand, RunsAsPrintedWithItsSideFiles)
{
    QTemporaryDir dir;
    const QString scriptPath = dir.filePath(QStringLiteral("titled.avs"));
    QFile f(scriptPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("c = BlankClip(length=4, width=64, height=48, fps=10, audio_rate=8000, color=$404040)\n"
            "return SubtitleEx(c, \"It's a title\", 4, 30, 0, -1, \"Arial\", \"\", 14, $00FFFFFF, $FF000000)\n");
    f.close();
    process::RunOptions run;
    run.program = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/avsrender");
    run.arguments = {"command", scriptPath};
    run.captureOutput = true;
    testsupport::boundByProgress(run);
    const process::RunResult printed = process::runAndWait(run);
    ASSERT_TRUE(printed.succeeded()) << printed.standardError.toStdString();
    const QString command = QString::fromUtf8(printed.standardOutput).trimmed();
    EXPECT_FALSE(command.contains(QLatin1Char('\n')));
    const QString stated = QString::fromUtf8(printed.standardError).trimmed();
    const QString folder = stated.mid(stated.lastIndexOf(QLatin1Char(' ')) + 1);
    ASSERT_TRUE(QFileInfo(folder).isDir()) << stated.toStdString();
    EXPECT_TRUE(command.contains(folder)) << command.toStdString();
    const QStringList sideFiles = QDir(folder).entryList(QDir::Files);
    EXPECT_TRUE(sideFiles.filter(QStringLiteral(".ass")).size() == 1) << sideFiles.join(' ').toStdString();

    // The command run by a shell serves the same stream as the program itself.
    process::RunOptions shell;
    shell.program = QStringLiteral("/bin/sh");
    shell.arguments = {"-c", command};
    shell.captureOutput = true;
    testsupport::boundByProgress(shell);
    const process::RunResult served = process::runAndWait(shell);
    EXPECT_TRUE(served.succeeded()) << served.standardError.toStdString();
    run.arguments = {"render", scriptPath, "-"};
    const process::RunResult direct = process::runAndWait(run);
    ASSERT_TRUE(direct.succeeded()) << direct.standardError.toStdString();
    EXPECT_TRUE(served.standardOutput.startsWith("nut/multimedia container"));
    EXPECT_EQ(served.standardOutput.size(), direct.standardOutput.size());
    EXPECT_TRUE(served.standardOutput == direct.standardOutput);
    QDir(folder).removeRecursively();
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

    // A consumer ended by a signal, or whose own program was (a shell says so by its exit
    // code), says which signal.
    for (const char* end : {"kill -KILL $$", "sh -c 'kill -KILL $$'; exit $?"}) {
        SCOPED_TRACE(end);
        r = Renderer::serveInto(fine, QStringLiteral("/bin/sh"), {"-c", end});
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.errorText.startsWith(QStringLiteral("sh failed: ended by signal 9 (Killed)")))
            << r.errorText.toStdString();
    }
}

// ffmpeg's libraries, loaded in this process to read a script's sources, are not carried
// beside the render's own ffmpeg (some 20 MB): while it renders they are gone, into a file or
// served into another program.
TEST(RenderMemory, NoReaderBesideTheRendersFfmpeg)
{
    QTemporaryDir dir;
    // A source that ffmpeg's libraries read (an AVI recording is read from its headers).
    ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("b.wmv")), dir.filePath(QStringLiteral("b.wmv"))));
    const PrivateMediaCache cache;
    using Render = std::function<RenderResult(const Script&, const RenderOptions&)>;
    const struct {
        const char* name;
        Render render;
    } cases[] = {
        {"into a file",
         [](const Script& s, const RenderOptions& o) {
             return Renderer::renderToFile(s, QStringLiteral("/dev/null"), {"-c:v", "rawvideo", "-c:a", "pcm_s16le", "-f", "nut"}, o);
         }},
        {"served",
         [](const Script& s, const RenderOptions& o) {
             return Renderer::serveInto(s, QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg"),
                                        {"-v", "error", "-f", "nut", "-i", "pipe:0", "-f", "null", "-"}, o);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaProbe::clearCache();
        QDir(cache.records()).removeRecursively();
        // Long enough that the render is looked at while it runs.
        const Script script = Script::fromText(
            QStringLiteral("AudioDub(ColorBars(width=320, height=240).Trim(0, 749), DirectShowSource(\"b.wmv\"))"), dir.path());
        ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
        ASSERT_TRUE(readerLibrariesLoaded()) << "the source was not read";
        int looks = 0;
        bool loaded = false;
        RenderOptions options;
        options.cancelRequested = [&] {
            ++looks;
            loaded = loaded || readerLibrariesLoaded();
            return false;
        };
        const RenderResult r = c.render(script, options);
        ASSERT_TRUE(r.ok) << r.errorText.toStdString();
        EXPECT_GT(looks, 0);
        EXPECT_FALSE(loaded);
    }
}

} // namespace

// A render that is ended leaves no file under the output's name, and its
// ffmpeg ends too: asked to stop (SIGTERM), the program also takes its
// partial file away and ends by the signal; killed outright, ffmpeg still
// follows it. Both cases run side by side.
TEST(InterruptedRender, LeavesNoOutputAndNoFfmpeg)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Case {
        Case(const char* n, int s) : name(n), signal(s) {}
        const char* name;
        int signal;
        QTemporaryDir dir;
        QProcess render;
        pid_t parent = 0;
        pid_t ffmpeg = 0;
        QString output() const { return dir.filePath(QStringLiteral("out.avi")); }
        QStringList partial() const
        {
            return QDir(dir.path()).entryList({QStringLiteral(".out*")}, QDir::Files | QDir::Hidden);
        }
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGKILL", SIGKILL}};

    for (Case& c : cases) {
        const QString script = c.dir.filePath(QStringLiteral("long.avs"));
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("BlankClip(length=1000000, width=160, height=120, fps=25)\n");
        f.close();
        c.render.setProgram(QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/avsrender"));
        c.render.setArguments({"render", script, c.output(), "-c:v", "mpeg4"});
        c.render.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        c.render.start();
        ASSERT_TRUE(c.render.waitForStarted()) << c.name;
        c.parent = pid_t(c.render.processId());
    }
    // Rendering is under way: ffmpeg runs and has opened its file.
    QElapsedTimer clock;
    clock.start();
    for (Case& c : cases) {
        while (c.ffmpeg == 0 && clock.elapsed() < 30000) {
            const QList<pid_t> children = childrenOf(c.parent, "ffmpeg");
            if (!children.isEmpty() && !c.partial().isEmpty())
                c.ffmpeg = children.first();
            else
                QThread::msleep(20);
        }
        ASSERT_NE(c.ffmpeg, 0) << c.name << ": no ffmpeg writing under avsrender";
        EXPECT_FALSE(QFile::exists(c.output())) << c.name << ": the unfinished file carries the output's name";
    }

    for (Case& c : cases)
        ASSERT_EQ(::kill(c.parent, c.signal), 0);
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.render.waitForFinished(10000));
        const bool ended = endsWithin(c.ffmpeg, 10000);
        if (!ended)
            ::kill(c.ffmpeg, SIGKILL);
        EXPECT_TRUE(ended) << "ffmpeg outlived avsrender";
        EXPECT_FALSE(QFile::exists(c.output()));
        if (c.signal == SIGTERM) {
            EXPECT_EQ(c.render.exitStatus(), QProcess::CrashExit);
            EXPECT_EQ(c.render.exitCode(), SIGTERM) << "avsrender did not end by the signal";
            EXPECT_EQ(hiddenNames(c.dir.path()), QStringList()) << "the partial file or its lock stayed";
        }
    }
}

// A render ended from outside (SIGTERM, SIGINT, SIGHUP) while its ffmpeg writes leaves
// nothing, neither beside its output nor in the temporary folder (the files the render
// refers to besides its sources: its graph, its subtitles), and the program ends by the
// signal: avsrender, and a program that renders itself, as the preview and the exports of
// the authoring program do. Killed outright, what it left is known as abandoned and goes
// with the next claim beside it.
TEST(InterruptedRender, EndedFromOutsideLeavesNothingBehind)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const struct {
        const char* name;
        const char* program;
        int signal;
    } cases[] = {
        {"avsrender, SIGTERM", ORBETTE_BUILD_APP_DIR "/apps/avsrender", SIGTERM},
        {"avsrender, SIGINT", ORBETTE_BUILD_APP_DIR "/apps/avsrender", SIGINT},
        {"rendering in the program, SIGTERM", RENDER_ENDED_PROBE, SIGTERM},
        {"rendering in the program, SIGHUP", RENDER_ENDED_PROBE, SIGHUP},
        {"rendering in the program, SIGKILL", RENDER_ENDED_PROBE, SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Deadline deadline;
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QDir dir(root.path());
        ASSERT_TRUE(dir.mkpath("media") && dir.mkpath("tmp"));
        const QString media = dir.filePath("media");
        const QString tmp = dir.filePath("tmp");
        QFile f(media + QStringLiteral("/long.avs"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("BlankClip(length=1000000, width=160, height=120, fps=25).SubtitleEx(\"Intro\")\n");
        f.close();
        QProcess render;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), tmp);
        render.setProcessEnvironment(environment);
        render.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString output = media + QStringLiteral("/out.avi");
        QStringList arguments{f.fileName(), output};
        if (QByteArray(c.program).endsWith("avsrender"))
            arguments = QStringList{"render"} + arguments + QStringList{"-c:v", "mpeg4"};
        render.start(QString::fromUtf8(c.program), arguments);
        ASSERT_TRUE(render.waitForStarted(10000));
        // Rendering is under way: ffmpeg writes its file, and the render's files are in the
        // temporary folder.
        deadline.step("the render starting", 60);
        const pid_t ffmpeg = ffmpegOnceReady(pid_t(render.processId()), [&] {
            return hiddenNames(media).size() == 2
                && !QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty();
        });
        deadline.done();
        ASSERT_NE(ffmpeg, 0) << "no ffmpeg writing: " << hiddenNames(media).join(' ').toStdString() << " / "
                             << hiddenNames(tmp).join(' ').toStdString();

        ASSERT_EQ(::kill(pid_t(render.processId()), c.signal), 0);
        ASSERT_TRUE(render.waitForFinished(20000));
        EXPECT_EQ(render.exitStatus(), QProcess::CrashExit) << render.readAllStandardOutput().constData();
        EXPECT_EQ(render.exitCode(), c.signal) << "the program did not end by the signal";
        const bool ended = endsWithin(ffmpeg, 10000);
        if (!ended)
            ::kill(ffmpeg, SIGKILL);
        EXPECT_TRUE(ended) << "ffmpeg outlived the program";
        if (c.signal == SIGKILL) {
            EXPECT_EQ(PartialFile::removeLeftovers(media), 1);
            EXPECT_EQ(PartialFile::removeLeftovers(tmp), 1);
        }
        EXPECT_EQ(QDir(media).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
                  QStringList{"long.avs"});
        EXPECT_EQ(QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
                  QStringList());
    }
}

// A render killed outright leaves its partial file behind, and its ffmpeg ends with it at
// once, as stopped as it may be (a program that outlives the render and still writes keeps
// the file: SafeFileTest); the next render into that folder takes the file away, but not the
// file of a render that still runs, nor the user's own files whose names look like what
// earlier versions left.
TEST(InterruptedRender, TheNextRenderTakesAwayWhatAKilledRenderLeft)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("long.avs"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("BlankClip(length=1000000, width=160, height=120, fps=25)\n");
    }
    struct Case {
        explicit Case(const char* n) : name(n) {}
        const char* name;
        QProcess render;
        pid_t ffmpeg = 0;
    } cases[] = {Case("killed"), Case("running")};
    const auto partials = [&](const Case& c) {
        return hiddenNames(dir.path()).filter(QRegularExpression(
            QStringLiteral("^\\.%1\\.avi\\.orbette-[0-9a-z]{12}\\.avi$").arg(QLatin1String(c.name))));
    };
    ASSERT_TRUE(seedLookalikes(dir.path()));
    for (Case& c : cases) {
        c.render.setProgram(QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/avsrender"));
        c.render.setArguments({"render", script, dir.filePath(QStringLiteral("%1.avi").arg(QLatin1String(c.name))),
                               "-c:v", "mpeg4"});
        c.render.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        c.render.start();
        ASSERT_TRUE(c.render.waitForStarted()) << c.name;
    }
    for (Case& c : cases) {
        c.ffmpeg = ffmpegOnceReady(pid_t(c.render.processId()), [&] { return partials(c).size() == 1; });
        ASSERT_NE(c.ffmpeg, 0) << c.name << ": no ffmpeg writing under avsrender";
    }
    Case& killed = cases[0];
    Case& running = cases[1];
    const QStringList left = partials(killed);
    // Its ffmpeg, held still, is killed with the render all the same.
    ASSERT_EQ(::kill(killed.ffmpeg, SIGSTOP), 0);
    ASSERT_EQ(::kill(pid_t(killed.render.processId()), SIGKILL), 0);
    ASSERT_TRUE(killed.render.waitForFinished(10000));
    EXPECT_TRUE(endsWithin(killed.ffmpeg, 3000)) << "ffmpeg outlived avsrender";
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(left.first())));

    const Script shortScript = Script::fromText(QStringLiteral("BlankClip(length=5, width=16, height=16)"), dir.path());
    const RenderResult next = Renderer::renderToFile(shortScript, dir.filePath("next.avi"), {"-c:v", "mpeg4"});
    EXPECT_TRUE(next.ok) << next.errorText.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(left.first()))) << "the killed render's file stayed";
    EXPECT_EQ(partials(running).size(), 1) << "the running render's file went: "
                                           << hiddenNames(dir.path()).join(' ').toStdString();
    EXPECT_TRUE(running.render.state() == QProcess::Running);
    EXPECT_EQ(lookalikesChanged(dir.path()).toStdString(), "");

    ::kill(pid_t(running.render.processId()), SIGTERM);
    EXPECT_TRUE(running.render.waitForFinished(10000));
    EXPECT_TRUE(endsWithin(running.ffmpeg, 10000));
    QStringList after = hiddenNames(dir.path());
    for (const Lookalike& l : kLookalikes)
        after.removeOne(QString::fromUtf8(l.path).section(QLatin1Char('/'), 0, 0));
    EXPECT_EQ(after, QStringList());
}

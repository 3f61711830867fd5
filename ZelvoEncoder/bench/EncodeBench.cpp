// How close the encoding path comes to ffmpeg's own speed, on a clip served from a script
// ("AVISource" of one source file). Not a test: it prints wall times and ratios.
//
//  1. One Encode of the script for the H.264 group (28 sound only, 56, 100, 300) and for the
//     Windows Media group (wma 28, wmv 56, 100, 300), against one ffmpeg command writing the
//     same outputs from the source file: the command Encode builds from the same tasks when
//     it is given the source file itself.
//  2. A preview file of the script against ffmpeg applying the script's filter graph with
//     the preview's codecs.
//  3. One Encode of the H.264 group against four Encodes of one bandwidth each (once).
//
// Each pair is timed in turn, `runs` times; the best of each is printed.
//
//   encodebench [seconds=60] [width=640] [height=480] [runs=5]

#include "Encoder.h"
#include "EncoderTask.h"

#include "AppPath.h"
#include "PreviewFile.h"
#include "Process.h"
#include "Renderer.h"
#include "Script.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

struct Row {
    const char* format;
    short bandwidth;
    const char* codec;
    int videoBandwidth, audioBandwidth, audioRate;
    double framerate;
};

// The H.264 rows of the publishing plug-in: 28 is sound only.
const Row kH264Rows[] = {{"mp4", 28, "", 0, 24, 22050, 0},
                         {"mp4", 56, "h264", 40, 16, 11025, 12},
                         {"mp4", 100, "h264", 60, 24, 22050, 15},
                         {"mp4", 300, "h264", 224, 24, 22050, 15}};
// The Windows Media rows: the profiles of the application folder set the rates.
const Row kWindowsMediaRows[] = {
    {"wm", 28, "wma", 0, 0, 0, 0}, {"wm", 56, "wmv", 0, 0, 0, 0}, {"wm", 100, "wmv", 0, 0, 0, 0},
    {"wm", 300, "wmv", 0, 0, 0, 0}};

struct Tasks {
    std::vector<std::unique_ptr<EncoderTask>> owned;
    QList<EncoderTask*> list;
};

Tasks makeTasks(const std::vector<const Row*>& rows, int width, int height)
{
    Tasks tasks;
    for (const Row* row : rows) {
        auto t = std::make_unique<EncoderTask>();
        t->format = row->format;
        t->codec = row->codec;
        t->bandwidth = row->bandwidth;
        if (t->format != "wm") {
            t->acodec = "aac";
            if (*row->codec) {
                t->video_width = short(width);
                t->video_height = short(height);
            }
            t->video_bandwidth = row->videoBandwidth;
            t->audio_bandwidth = row->audioBandwidth;
            t->audio_channels = 1;
            t->audio_rate = row->audioRate;
            t->framerate = row->framerate;
        }
        tasks.list << t.get();
        tasks.owned.push_back(std::move(t));
    }
    return tasks;
}

std::vector<const Row*> rowsOf(const Row* begin, const Row* end)
{
    std::vector<const Row*> rows;
    for (const Row* row = begin; row != end; ++row)
        rows.push_back(row);
    return rows;
}

struct Setup {
    QString folder;
    QString source;
    QString script;
    int width, height;
    double seconds;
};

// One Encode of the script, preparation included; negative when an output failed.
double encode(const Setup& setup, const QString& outName, const std::vector<const Row*>& rows)
{
    Tasks tasks = makeTasks(rows, setup.width, setup.height);
    Encoder encoder;
    encoder.Init(GetAppPath());
    encoder.SetAutoHint(false);
    QElapsedTimer clock;
    clock.start();
    encoder.PrepareEncode(setup.script, outName, tasks.list, setup.seconds, true);
    encoder.Encode();
    const double elapsed = clock.elapsed() / 1000.0;
    bool failed = false;
    for (const auto& t : tasks.owned) {
        if (t->failed) {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(t->filename), qPrintable(t->errorText));
            failed = true;
        }
    }
    return failed ? -1 : elapsed;
}

double runFfmpeg(const QStringList& arguments)
{
    process::RunOptions run;
    run.program = GetAppPath() + "/apps/ffmpeg";
    run.arguments = arguments;
    run.captureOutput = true;
    QElapsedTimer clock;
    clock.start();
    const process::RunResult result = process::runAndWait(run);
    const double elapsed = clock.elapsed() / 1000.0;
    if (!result.succeeded()) {
        std::fprintf(stderr, "ffmpeg failed: %s %s\n", qPrintable(result.errorText),
                     result.standardError.constData());
        return -1;
    }
    return elapsed;
}

// The command Encode builds for the same tasks when it reads the source file itself.
QStringList directCommand(const Setup& setup, const QString& outName, const std::vector<const Row*>& rows,
                          bool windowsMedia)
{
    Tasks tasks = makeTasks(rows, setup.width, setup.height);
    Encoder encoder;
    encoder.Init(GetAppPath());
    encoder.PrepareEncode(setup.source, outName, tasks.list, setup.seconds, true);
    for (const auto& t : tasks.owned) {
        if (t->failed)
            std::fprintf(stderr, "%s cannot be prepared: %s\n", qPrintable(t->filename), qPrintable(t->errorText));
    }
    return windowsMedia ? encoder.windowsMediaArguments() : encoder.encodeArguments();
}

void removeOutputs(const QString& folder)
{
    QDir dir(folder);
    for (const QString& name : dir.entryList({"out*", "direct*", "single*", "shared*"}, QDir::Files))
        dir.remove(name);
}

// Best of runs for each, taken in turn; prints both and their ratio.
void compare(const char* what, int runs, const std::function<double()>& ours, const std::function<double()>& theirs,
             const QString& folder)
{
    double best[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    bool failed = false;
    for (int i = 0; i < runs; ++i) {
        const std::function<double()>* sides[2] = {&ours, &theirs};
        for (int side = 0; side < 2; ++side) {
            const double t = (*sides[side])();
            removeOutputs(folder);
            if (t < 0)
                failed = true;
            else
                best[side] = std::min(best[side], t);
        }
    }
    std::printf("%-34s %8.2f s  ffmpeg alone %8.2f s  ratio %.3f%s\n", what, best[0], best[1], best[0] / best[1],
                failed ? "  (some runs failed, see above)" : "");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const double seconds = args.size() > 1 ? args[1].toDouble() : 60.0;
    const int width = args.size() > 2 ? args[2].toInt() : 640;
    const int height = args.size() > 3 ? args[3].toInt() : 480;
    const int runs = args.size() > 4 ? std::max(1, args[4].toInt()) : 5;

    QTemporaryDir dir;
    Setup setup{dir.path(), dir.filePath("source.avi"), dir.filePath("talk.avs"), width, height, seconds};
    process::RunOptions make;
    make.program = GetAppPath() + "/apps/ffmpeg";
    make.arguments = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      QString("testsrc2=size=%1x%2:rate=25:duration=%3").arg(width).arg(height).arg(seconds),
                      "-f", "lavfi", "-i", QString("sine=sample_rate=44100:duration=%1").arg(seconds), "-ac", "2",
                      "-c:v", "mpeg4", "-q:v", "3", "-c:a", "pcm_s16le", setup.source};
    if (!process::runAndWait(make).succeeded()) {
        std::fprintf(stderr, "cannot make the source clip with %s\n", qPrintable(make.program));
        return 1;
    }
    QFile f(setup.script);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    f.write("AVISource(\"source.avi\")\r\n");
    f.close();

    std::printf("source: %gs of %dx%d at 25 fps, served from a script; best of %d\n", seconds, width, height, runs);
    const std::vector<const Row*> h264 = rowsOf(std::begin(kH264Rows), std::end(kH264Rows));
    const std::vector<const Row*> windowsMedia = rowsOf(std::begin(kWindowsMediaRows), std::end(kWindowsMediaRows));

    const QStringList h264Direct = directCommand(setup, dir.filePath("direct"), h264, false);
    compare("Encode, H.264 group:", runs, [&] { return encode(setup, dir.filePath("out"), h264); },
            [&] { return runFfmpeg(h264Direct); }, dir.path());
    const QStringList wmDirect = directCommand(setup, dir.filePath("direct"), windowsMedia, true);
    compare("Encode, Windows Media group:", runs, [&] { return encode(setup, dir.filePath("out"), windowsMedia); },
            [&] { return runFfmpeg(wmDirect); }, dir.path());

    const avs::Script script = avs::Script::fromFile(setup.script);
    const QStringList previewDirect = avs::Renderer::ffmpegArguments(
        script, PreviewFile::codecArguments() << "file:" + dir.filePath("direct.preview.mp4"));
    compare("preview file:", runs,
            [&] {
                PreviewFile::discard(setup.script);
                QElapsedTimer clock;
                clock.start();
                const PreviewFile::Result result = PreviewFile::prepare(setup.script);
                if (!result.ok()) {
                    std::fprintf(stderr, "preview failed: %s\n", qPrintable(result.errorText));
                    return -1.0;
                }
                return clock.elapsed() / 1000.0;
            },
            [&] { return runFfmpeg(previewDirect); }, dir.path());
    PreviewFile::discard(setup.script);

    const double shared = encode(setup, dir.filePath("shared"), h264);
    double separate = 0;
    for (const Row* row : h264)
        separate += encode(setup, dir.filePath("single"), {row});
    std::printf("one Encode, four bandwidths: %.2f s; four Encodes, one bandwidth each: %.2f s; ratio %.2f\n", shared,
                separate, separate / shared);
    return 0;
}

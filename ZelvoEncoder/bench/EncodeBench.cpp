// Wall time of one Encode that produces the four publishing bandwidths of the H.264 group
// against four Encodes of one bandwidth each. Not a test: it prints the times.
//
//   encodebench [seconds=60] [width=640] [height=480]

#include "Encoder.h"
#include "EncoderTask.h"

#include "AppPath.h"
#include "Process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Row {
    short bandwidth;
    const char* codec;
    int videoBandwidth, audioBandwidth, audioRate;
    double framerate;
};

// The H.264 rows of the publishing plug-in: 28 is sound only.
const Row kRows[] = {
    {28, "", 0, 24, 22050, 0}, {56, "h264", 40, 16, 11025, 12}, {100, "h264", 60, 24, 22050, 15},
    {300, "h264", 224, 24, 22050, 15}};

std::unique_ptr<EncoderTask> makeTask(const Row& row, int width, int height)
{
    auto t = std::make_unique<EncoderTask>();
    t->format = "mp4";
    t->codec = row.codec;
    t->acodec = "aac";
    t->bandwidth = row.bandwidth;
    if (*row.codec) {
        t->video_width = short(width);
        t->video_height = short(height);
    }
    t->video_bandwidth = row.videoBandwidth;
    t->audio_bandwidth = row.audioBandwidth;
    t->audio_channels = 1;
    t->audio_rate = row.audioRate;
    t->framerate = row.framerate;
    return t;
}

double encode(const QString& input, const QString& outName, const std::vector<const Row*>& rows, int width,
              int height, double seconds)
{
    std::vector<std::unique_ptr<EncoderTask>> tasks;
    QList<EncoderTask*> list;
    for (const Row* row : rows) {
        tasks.push_back(makeTask(*row, width, height));
        list << tasks.back().get();
    }
    Encoder encoder;
    encoder.Init(GetAppPath());
    encoder.SetAutoHint(false);
    QElapsedTimer clock;
    clock.start();
    encoder.PrepareEncode(input, outName, list, seconds, true);
    encoder.Encode();
    const double elapsed = clock.elapsed() / 1000.0;
    for (const auto& t : tasks) {
        if (t->failed)
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(t->filename), qPrintable(t->errorText));
    }
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const double seconds = args.size() > 1 ? args[1].toDouble() : 60.0;
    const int width = args.size() > 2 ? args[2].toInt() : 640;
    const int height = args.size() > 3 ? args[3].toInt() : 480;

    QTemporaryDir dir;
    const QString source = dir.filePath("source.avi");
    process::RunOptions make;
    make.program = GetAppPath() + "/apps/ffmpeg";
    make.arguments = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      QString("testsrc2=size=%1x%2:rate=25:duration=%3").arg(width).arg(height).arg(seconds),
                      "-f", "lavfi", "-i", QString("sine=sample_rate=44100:duration=%1").arg(seconds), "-ac", "2",
                      "-c:v", "mpeg4", "-q:v", "3", "-c:a", "pcm_s16le", source};
    if (!process::runAndWait(make).succeeded()) {
        std::fprintf(stderr, "cannot make the source clip with %s\n", qPrintable(make.program));
        return 1;
    }
    const QString script = dir.filePath("talk.avs");
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    f.write("AVISource(\"source.avi\")\r\n");
    f.close();

    std::printf("source: %gs of %dx%d at 25 fps, served from a script\n", seconds, width, height);
    std::vector<const Row*> all;
    for (const Row& row : kRows)
        all.push_back(&row);
    const double shared = encode(script, dir.filePath("shared"), all, width, height, seconds);
    std::printf("one Encode, four bandwidths (one video run, one sound run): %.2f s\n", shared);

    double separate = 0;
    for (const Row& row : kRows)
        separate += encode(script, dir.filePath("single"), {&row}, width, height, seconds);
    std::printf("four Encodes, one bandwidth each:                           %.2f s\n", separate);
    std::printf("ratio: %.2f\n", separate / shared);
    return 0;
}

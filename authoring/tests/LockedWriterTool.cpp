#include "Encoder.h"
#include "EncoderTask.h"
#include "MovieHinter.h"
#include "PodcastExport.h"
#include "Renderer.h"
#include "Script.h"
#include "WMMarkers.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

// Runs one of the program's writers whose output a child process writes (ffmpeg
// for them all), with the application folder that ORBETTE_APP_DIR names, for
// tests that kill the writer while its child writes:
//
//   LockedWriterTool <writer> <inputs folder> <output folder>
//
// The inputs folder holds short.avs (a short script), long.avs (a join long
// enough to be rendered in parts), clip.avi (pictures and sound) and
// markers.txt (a marker script); the output folder talk.wmv (an ASF file to
// mark) and talk.mp4 (a movie to hint). Exit code 0 once the writer succeeded,
// 1 with its reason otherwise, 2 for an unknown writer.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: LockedWriterTool writer inputs outputs\n");
        return 2;
    }
    const QDir in(args.at(2));
    const QDir out(args.at(3));
    const QString ffmpeg = qEnvironmentVariable("ORBETTE_APP_DIR") + QStringLiteral("/apps/ffmpeg");

    const auto render = [&](const char* script, const char* output) {
        const avs::RenderResult r = avs::Renderer::renderToFile(
            avs::Script::fromFile(in.filePath(QLatin1String(script))), out.filePath(QLatin1String(output)),
            {QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")});
        return r.ok ? QString() : r.errorText;
    };
    const auto encode = [&](const char* input, const char* format, const char* codec, short bandwidth) {
        EncoderTask task;
        task.format = QLatin1String(format);
        task.codec = QLatin1String(codec);
        task.bandwidth = bandwidth;
        task.video_width = 160;
        task.video_height = 120;
        Encoder encoder;
        encoder.Init(qEnvironmentVariable("ORBETTE_APP_DIR"));
        encoder.PrepareEncode(in.filePath(QLatin1String(input)), out.filePath(QStringLiteral("encoded")),
                              QList<EncoderTask*>{&task}, 1.0, true);
        encoder.Encode();
        return task.failed ? task.errorText : QString();
    };
    const std::map<std::string, std::function<QString()>> writers = {
        {"render", [&] { return render("short.avs", "render.avi"); }},
        {"render in parts", [&] { return render("long.avs", "parts.avi"); }},
        {"encode", [&] { return encode("clip.avi", "avi", "mpeg4", 100); }},
        {"served encode", [&] { return encode("long.avs", "avi", "mpeg4", 100); }},
        {"Windows Media encode", [&] { return encode("clip.avi", "wm", "wmv", 100); }},
        {"markers", [&] { return wmedia::addMarkers(ffmpeg, out.filePath(QStringLiteral("talk.wmv")),
                                                    in.filePath(QStringLiteral("markers.txt"))); }},
        {"podcast export",
         [&] {
             return PodcastExport::run(in.filePath(QStringLiteral("short.avs")), out.path(), QStringLiteral("Talk"),
                                       QStringLiteral("Presenter"), {})
                 .errorText;
         }},
        {"hinting",
         [&] {
             MovieHinter::Options options;
             options.ffmpegProgram = ffmpeg;
             return MovieHinter::hint(out.filePath(QStringLiteral("talk.mp4")), options).errorText;
         }},
    };
    const auto writer = writers.find(args.at(1).toStdString());
    if (writer == writers.end()) {
        std::fprintf(stderr, "no writer \"%s\"\n", qPrintable(args.at(1)));
        return 2;
    }
    const QString error = writer->second();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

#pragma once

#include "MediaProbe.h"
#include "MediaReport.h"
#include "Script.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace avs {

struct RenderResult {
    bool ok = false;
    QString errorText; // the reason, when not ok
    bool stopped = false; // not ok because of the time-out or a cancel
};

// One output of a run that renders a script straight into several files.
struct EncodeOutput {
    // The output's options and file, as ffmpeg takes them after the maps.
    QStringList arguments;
    // Which of the clip's streams the output carries (when the clip has them).
    bool video = true;
    bool audio = true;
};

struct RenderOptions {
    // -1: no time-out.
    int timeoutMs = -1;
    // Polled while rendering; true stops ffmpeg and reports a cancel.
    std::function<bool()> cancelRequested;
    // For serveInto: descriptors that the program fed keeps open while it runs,
    // the locks of the files it writes (see process::RunOptions).
    std::vector<int> inheritedDescriptors;
    // For serveInto: the files that the program fed writes, so that a stall is told to be
    // their storage's when it is that storage that stopped answering.
    QStringList outputPaths;
    // The runs are stopped once none of them has for this long read, written or computed
    // anything (the storage of a source stopped answering), as a source's reading is
    // (MediaReadLimits); -1: never.
    int stallSeconds = MediaReadLimits{}.stallSeconds;
};

// Renders scripts with ffmpeg (apps/ffmpeg under the application folder, else PATH),
// translating the script's clip graph into one filter graph. renderToFile, serveInto and
// serveToStandardOutput render long joins (a main script of many takes) in parts, each by a
// run of its own that feeds the main run through a named pipe; the argument lists below are
// one run with one graph.
//
// Served stream: NUT with rawvideo in the clip's pixel format (RGB32 as bgra) and sound as
// pcm_s16le at the clip's rate and channels, exactly info().frameCount frames and
// info().audioSamples samples. A consumer reads it with "-f nut -i pipe:0".
class Renderer {
public:
    // Whether the folder that `outputPath` is written into answers now, looked at for a
    // moment; true for no path.
    static bool outputAnswers(const QString& outputPath);
    // ffmpeg's arguments (without the program): the sources, the filter graph, the maps,
    // then outputArguments (codecs, format, output path). The filter graph is a file in the
    // script's side folder, so the arguments hold as long as the script (or a copy) lives.
    // Throws ScriptError when the clip cannot be rendered.
    static QStringList ffmpegArguments(const Script& script, const QStringList& outputArguments);
    // ffmpeg's arguments (without the program and its leading options) that render the
    // script once and write every output: the clip's pictures and sound are split between
    // the outputs that carry them. A stream fed by the filter graph cannot take a filter of
    // its own, so an output's -filter:v / -vf (and -filter:a / -af) continue its branch of
    // the graph instead. When every output that carries pictures asks for the same
    // -pix_fmt, the pictures are converted once before the split. Throws ScriptError, also
    // for an output whose filter is more than one chain or that copies its streams, and for a
    // script long enough to be rendered in parts (these need the script served).
    // With `sources` (the script's: Script::sourceFiles), the run reads the sources as their
    // facts were read, which it must keep open; without, by their names (a command to show).
    static QStringList encodeArguments(const Script& script, const QList<EncodeOutput>& outputs,
                                       SourceFiles* sources = nullptr);
    // The arguments that serve the script as NUT on ffmpeg's standard output.
    static QStringList serveArguments(const Script& script);
    // The same with the files they refer to besides the sources (the filter graph, subtitle
    // files) written into keptFolder, which is left in place, so that the command can run
    // after this program has ended.
    static QStringList serveArguments(const Script& script, const QString& keptFolder);

    // Renders into a file. codecArguments go before the path ("-c:v", "mpeg4", ...); empty
    // lets ffmpeg choose by the file's extension; a -pix_fmt among them is the one format the
    // pictures are converted into. An existing file is replaced.
    static RenderResult renderToFile(const Script& script, const QString& outputPath,
                                     const QStringList& codecArguments = {}, const RenderOptions& options = {});

    // Serves the script into another program's standard input and waits for both; the
    // program's arguments must read "-f nut -i pipe:0". Fails when either side fails.
    static RenderResult serveInto(const Script& script, const QString& program, const QStringList& arguments,
                                  const RenderOptions& options = {});

    // Serves the script on this process's standard output (the apps program's "-").
    static RenderResult serveToStandardOutput(const Script& script, const RenderOptions& options = {});

    static QString ffmpegProgram();
};

} // namespace avs

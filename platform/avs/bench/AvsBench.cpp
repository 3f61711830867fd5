// Benchmark of the script renderer (not a test; timings depend on the machine).
//
//   avsbench [WORK_FOLDER]
//
// Makes two clips with ffmpeg (an AVI of 35 s and a WMV of 30 s), writes the main script
// that joins 32.5 s and 27.5 s of them (60 s) with a sync of 0.4 s, and prints:
//  - the time to know the script's length once its sources are probed (goal: < 50 ms);
//  - the wall time of serving the script into an ffmpeg encode against one ffmpeg command
//    that applies the same filter graph and encode directly (five rounds, alternating), and
//    their ratio (goal: <= 1.15).

#include "Process.h"
#include "Renderer.h"
#include "Script.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

QTextStream out(stdout);

bool ffmpeg(const QStringList& args)
{
    process::RunOptions run;
    run.program = avs::Renderer::ffmpegProgram();
    run.arguments = QStringList{"-v", "error", "-nostdin", "-y"} + args;
    run.captureOutput = true;
    const process::RunResult r = process::runAndWait(run);
    if (!r.succeeded())
        out << "ffmpeg failed: " << r.errorText << ' ' << r.standardError << Qt::endl;
    return r.succeeded();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    const QString dir = app.arguments().size() > 1 ? app.arguments()[1] : temp.path();
    const QString avi = dir + "/capture.avi";
    const QString wmv = dir + "/import.wmv";
    out << "making the clips in " << dir << Qt::endl;
    if (!QFile::exists(avi)
        && !ffmpeg({"-f", "lavfi", "-i", "testsrc=size=640x480:rate=30", "-f", "lavfi", "-i",
                    "sine=sample_rate=44100", "-t", "35", "-ac", "2", "-c:v", "mpeg4", "-q:v", "4", "-c:a",
                    "pcm_s16le", avi}))
        return 1;
    if (!QFile::exists(wmv)
        && !ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=15", "-f", "lavfi", "-i",
                    "sine=sample_rate=22050", "-t", "30", "-c:v", "wmv2", "-c:a", "wmav2", wmv}))
        return 1;

    const QString scriptPath = dir + "/build.avs";
    QFile f(scriptPath);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    f.write(QStringLiteral("Import (\"C:\\App\\scripts\\shared.avsi\")\r\n\r\n"
                           "Import (\"C:\\App\\scripts\\jdl-util.avsi\")\r\n\r\n\r\n"
                           "c0 = BilinearResize(AVISource(\"%1\").ConvertToRGB32(),320,240)\r\n"
                           "c1 = ConvertToFormat(DirectShowSource(\"%2\"),c0).ConvertToRGB32()\r\n\r\n"
                           "c0 = Audiochannels(c0)==0?AudioDub(c0,BlankClip(stereo=true)):c0\r\n\r\n\r\n"
                           "out = Dissolve(Trim2(c0, Round(Framerate(c0)*0), Round(Framerate(c0)*32.5)) , "
                           "ConvertToFormat(Trim2(c1, Round(Framerate(c1)*3), Round(Framerate(c1)*30.5)),c0), 10)\r\n"
                           "out = DelayAudio(out,-0.4)\r\n"
                           "return ChangeFPS(out,15.0,true)\r\n")
                .arg(avi, wmv)
                .toUtf8());
    f.close();

    avs::Script script = avs::Script::fromFile(scriptPath); // probes the sources
    if (!script.isValid()) {
        out << script.errorText() << Qt::endl;
        return 1;
    }
    out << "script: " << script.info().describe() << ", " << script.duration() << " s" << Qt::endl;

    std::vector<double> lengthMs;
    for (int k = 0; k < 200; ++k) {
        QElapsedTimer t;
        t.start();
        const avs::Script again = avs::Script::fromFile(scriptPath);
        if (again.duration() <= 0)
            return 1;
        lengthMs.push_back(t.nsecsElapsed() / 1e6);
    }
    out << "length known in " << QString::number(median(lengthMs), 'f', 3) << " ms (median of 200, max "
        << QString::number(*std::max_element(lengthMs.begin(), lengthMs.end()), 'f', 3) << " ms; goal < 50 ms)"
        << Qt::endl;

    const QStringList encode = {"-c:v", "mpeg4", "-q:v", "4", "-c:a", "pcm_s16le"};
    std::vector<double> direct, served;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        process::RunOptions run;
        run.program = avs::Renderer::ffmpegProgram();
        run.arguments = avs::Renderer::ffmpegArguments(script, encode + QStringList{dir + "/direct.avi"});
        run.captureOutput = true;
        const process::RunResult r = process::runAndWait(run);
        if (!r.succeeded()) {
            out << "direct encode failed: " << r.standardError << Qt::endl;
            return 1;
        }
        direct.push_back(t.elapsed() / 1000.0);

        t.restart();
        const avs::RenderResult s = avs::Renderer::serveInto(
            script, avs::Renderer::ffmpegProgram(),
            QStringList{"-v", "error", "-nostdin", "-f", "nut", "-i", "pipe:0"} + encode
                + QStringList{"-y", dir + "/served.avi"});
        if (!s.ok) {
            out << "served encode failed: " << s.errorText << Qt::endl;
            return 1;
        }
        served.push_back(t.elapsed() / 1000.0);
        out << "round " << round + 1 << ": direct " << direct.back() << " s, served " << served.back() << " s"
            << Qt::endl;
    }
    // The fastest of five rounds each: other load on the machine only ever adds time.
    const double ratio = *std::min_element(served.begin(), served.end()) / *std::min_element(direct.begin(), direct.end());
    out << "serving / direct wall time (best of 5 each): " << QString::number(ratio, 'f', 3) << " (goal <= 1.15); "
        << "medians " << QString::number(median(served) / median(direct), 'f', 3) << Qt::endl;
    return 0;
}

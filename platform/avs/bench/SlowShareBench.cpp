// Files on a share that answers every read after a delay (a far network share), read by this
// program against ffmpeg's own programs on the same share, each cold: the time of each and the
// read requests each made of the share. The share is a FUSE file system of the process's own
// (tests/support/DeadShare.h) that caches nothing, unless --cached.
//
// Facts (the default): the facts of Matroska files as this program reads them, against
// ffprobe typed by hand for the same facts (ffprobe -count_packets). The files: a small one
// (about 90 kB) and one past a megabyte (about 2.5 MB), where reading ahead begins.
//
// Render (--render): a script joining three small Matroska files of the share, read for its
// facts and rendered (this program's reading, then the render's ffmpeg), against ffmpeg alone
// joining the same files into the same output.
//
//   slowsharebench [--delay MS,...] [--every-call] [--file small,large] [--render] [--cached] [--log]
//
// --delay: the delays of every read (1200, 5000, 25000: within the stall limit of 30 seconds).
// --every-call: every call is delayed, not the reads alone (the share keeps no attributes, so
//   that a look at a name takes two calls: from 15 s a call on it passes the stall limit).
// --cached: the share keeps what was read in the page cache, as a network file system does.
// --log: each read request (offset and size) of both sides.
// Exit code 0 when each of our runs took at most 1.5 times the other side's time and (for the
// facts) made no more read requests, 1 otherwise.

#include "DeadShare.h"
#include "MediaProbe.h"
#include "MediaReport.h"
#include "Process.h"
#include "Renderer.h"
#include "Script.h"
#include "ScriptError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

struct Sample {
    const char* name;
    const char* file;
    QStringList arguments; // ffmpeg's, without the output
};

const Sample kSamples[] = {
    // Two seconds of a small picture.
    {"small", "talk.mkv", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2", "-c:v", "mpeg4"}},
    // Ten seconds of a larger one that compresses little, with sound: the packets are counted
    // to the end, past the megabyte after which the file is read ahead.
    {"large",
     "long.mkv",
     {"-f", "lavfi", "-i", "testsrc2=size=480x270:rate=25", "-f", "lavfi", "-i", "sine=sample_rate=44100", "-t", "10",
      "-c:v", "mpeg4", "-q:v", "4", "-c:a", "mp2"}},
};

// The reads asked of the share after the first `count`.
std::vector<DeadShare::Read> since(const DeadShare& share, size_t count)
{
    std::vector<DeadShare::Read> reads = share.readsAsked();
    reads.erase(reads.begin(), reads.begin() + qsizetype(std::min(count, reads.size())));
    return reads;
}

QString listed(const std::vector<DeadShare::Read>& reads)
{
    QString text;
    for (const DeadShare::Read& r : reads)
        text += QStringLiteral(" %1+%2").arg(r.offset).arg(r.size);
    return text;
}

// One side's run: its time, the read requests it made and their list.
struct Measured {
    double seconds = 0;
    int reads = 0;
    std::vector<DeadShare::Read> asked;
};

Measured measure(DeadShare& share, const std::function<bool()>& run, bool* fine)
{
    const size_t logged = share.readsAsked().size();
    const int before = share.reads();
    QElapsedTimer clock;
    clock.start();
    *fine = run();
    Measured m;
    m.seconds = clock.elapsed() / 1000.0;
    m.reads = share.reads() - before;
    m.asked = since(share, logged);
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    // Mounted first, while the program runs no other thread.
    DeadShare share;
    // An empty cache of media facts: the reading is cold.
    QTemporaryDir cacheHome;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QList<int> delays = {1200, 5000, 25000};
    QStringList names = {QStringLiteral("small"), QStringLiteral("large")};
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--delay")); at >= 0 && at + 1 < arguments.size()) {
        delays.clear();
        for (const QString& d : arguments.at(at + 1).split(QLatin1Char(',')))
            delays.push_back(d.toInt());
    }
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--file")); at >= 0 && at + 1 < arguments.size())
        names = arguments.at(at + 1).split(QLatin1Char(','));
    const bool log = arguments.contains(QStringLiteral("--log"));
    const bool render = arguments.contains(QStringLiteral("--render"));
    const bool everyCall = arguments.contains(QStringLiteral("--every-call"));
    const QString delayed = everyCall ? QStringLiteral("every call") : QStringLiteral("every read");
    const bool cached = arguments.contains(QStringLiteral("--cached"));
    share.keepCache(cached);
    const QString shareKind = cached ? QStringLiteral("keeping what was read") : QStringLiteral("caching nothing");
    if (!share.isValid()) {
        out << "no share: " << share.error() << Qt::endl;
        return 1;
    }
    QTemporaryDir served;
    QTemporaryDir local;
    const QString ffmpeg = avs::MediaProbe::ffmpegProgram();
    // The ffprobe beside the ffmpeg we run, or the one in PATH beside the one found there.
    const QString ffprobe = ffmpeg.contains(QLatin1Char('/')) ? QFileInfo(ffmpeg).absolutePath() + QStringLiteral("/ffprobe")
                                                              : QStringLiteral("ffprobe");
    const auto make = [&](const Sample& sample, const QString& path) {
        const process::RunResult run
            = process::runAndWait(ffmpeg, QStringList{"-v", "error"} + sample.arguments + QStringList{path}, 60000);
        if (!run.succeeded())
            out << "cannot make the file: " << run.errorText << Qt::endl;
        return run.succeeded();
    };
    const auto report = [&](const char* ourSide, const Measured& ours, const char* theirSide, const Measured& theirs) {
        const double ratio = ours.seconds / theirs.seconds;
        out << "  " << ourSide << ": " << ours.seconds << " s, " << ours.reads << " read requests" << Qt::endl;
        out << "  " << theirSide << ": " << theirs.seconds << " s, " << theirs.reads << " read requests" << Qt::endl;
        out << "  ratio of the times: " << QString::number(ratio, 'f', 2) << " (target at most 1.5)" << Qt::endl;
        if (log) {
            out << "  ours:" << listed(ours.asked) << Qt::endl;
            out << "  theirs:" << listed(theirs.asked) << Qt::endl;
        }
        return ratio <= 1.5;
    };
    bool fine = true;
    if (render) {
        // Three sources, each a copy of the small file under a name of its own for each delay
        // (each read cold).
        const QString made = local.filePath(QStringLiteral("talk.mkv"));
        if (!make(kSamples[0], made))
            return 1;
        for (const int delayMs : delays) {
            share.answer(served.path(), delayMs, !everyCall);
            // Copies of their own for each side: neither finds what the other read in a cache.
            QStringList files;
            QStringList theirFiles;
            QString text;
            for (int k = 0; k < 3; ++k) {
                const QString name = QStringLiteral("%1-%2.mkv").arg(delayMs).arg(k);
                const QString theirName = QStringLiteral("%1-%2-ffmpeg.mkv").arg(delayMs).arg(k);
                if (!QFile::copy(made, served.filePath(name)) || !QFile::copy(made, served.filePath(theirName))) {
                    out << "cannot copy the file" << Qt::endl;
                    return 1;
                }
                files << share.filePath(name);
                theirFiles << share.filePath(theirName);
                text += QStringLiteral("c%1 = DirectShowSource(\"%2\")\n").arg(k).arg(files.back());
            }
            text += QStringLiteral("c0 + c1 + c2\n");
            const QString ourOutput = local.filePath(QStringLiteral("ours-%1.nut").arg(delayMs));
            const QString theirOutput = local.filePath(QStringLiteral("theirs-%1.nut").arg(delayMs));
            const QStringList codec = {"-c:v", "rawvideo", "-an"};
            bool rendered = false;
            QString why;
            const Measured ours = measure(
                share,
                [&] {
                    const avs::Script script = avs::Script::fromText(text, local.path());
                    if (!script.isValid()) {
                        why = script.errorText();
                        return false;
                    }
                    const avs::RenderResult result = avs::Renderer::renderToFile(script, ourOutput, codec);
                    why = result.errorText;
                    return result.ok;
                },
                &rendered);
            bool joined = false;
            const Measured theirs = measure(
                share,
                [&] {
                    QStringList command = {"-v", "error", "-y"};
                    for (const QString& f : theirFiles)
                        command << "-i" << f;
                    command << "-filter_complex" << "[0:v][1:v][2:v]concat=n=3:v=1:a=0" << codec << theirOutput;
                    const process::RunResult run = process::runAndWait(ffmpeg, command, 3600000);
                    if (!run.succeeded())
                        why = run.errorText;
                    return run.succeeded();
                },
                &joined);
            if (!rendered || !joined) {
                out << "a side failed: " << why << Qt::endl;
                return 1;
            }
            out << "render of three sources of " << QFileInfo(made).size() << " bytes on a share answering " << delayed << " in "
                << delayMs << " ms, " << shareKind << Qt::endl;
            fine = report("our facts and render", ours, "ffmpeg alone", theirs) && fine;
        }
        return fine ? 0 : 1;
    }
    for (const Sample& sample : kSamples) {
        if (!names.contains(QLatin1String(sample.name)))
            continue;
        const QString made = local.filePath(QLatin1String(sample.file));
        if (!make(sample, made))
            return 1;
        for (const int delayMs : delays) {
            share.answer(served.path(), delayMs, !everyCall);
            // Each reading cold: a name of its own, so that no record of facts is found.
            const QString copy = QStringLiteral("%1-%2").arg(delayMs).arg(QLatin1String(sample.file));
            if (!QFile::copy(made, served.filePath(copy))) {
                out << "cannot copy the file" << Qt::endl;
                return 1;
            }
            const QString file = share.filePath(copy);
            bool read = false;
            QString why;
            const Measured ours = measure(
                share,
                [&] {
                    try {
                        return avs::MediaProbe::facts(file).hasVideo;
                    } catch (const avs::ScriptError& e) {
                        why = e.message();
                        return false;
                    }
                },
                &read);
            bool probed = false;
            const Measured theirs = measure(
                share,
                [&] {
                    return process::runAndWait(ffprobe,
                                               {"-v", "error", "-count_packets", "-show_entries",
                                                "stream=nb_read_packets,width,height,r_frame_rate", "-of", "json", file},
                                               3600000)
                        .succeeded();
                },
                &probed);
            if (!read || !probed) {
                out << "a side failed: " << (read ? QStringLiteral("ffprobe") : why) << Qt::endl;
                return 1;
            }
            out << "facts of " << QFileInfo(made).size() << " bytes of Matroska (" << sample.name
                << ") on a share answering " << delayed << " in " << delayMs << " ms, " << shareKind << Qt::endl;
            fine = report("our facts", ours, "ffprobe -count_packets", theirs) && ours.reads <= theirs.reads && fine;
        }
    }
    return fine ? 0 : 1;
}

// The facts of Matroska files on a share that answers every call after a delay (a far
// network share), read by this program against ffprobe typed by hand for the same facts
// (ffprobe -count_packets), each cold: the time of each and the read requests each made. The
// files: a small one (about 110 kB) and one past a megabyte (about 2.5 MB), where reading
// ahead begins; the delays: 1.2, 5 and 25 seconds a call (within the stall limit of 30).
// The share is a FUSE file system of the process's own (tests/support/DeadShare.h), which
// caches nothing.
//
//   slowsharebench [--delay MS,...] [--file small|large,...] [--log]
//
// --log lists each read request (offset and size) of both sides.
// Exit code 0 when each of our readings took at most 1.5 times ffprobe's time and made no
// more read requests than it did, 1 otherwise.

#include "DeadShare.h"
#include "MediaProbe.h"
#include "MediaReport.h"
#include "Process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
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
    // Ten seconds of a larger one, with sound: the packets are counted to the end, past the
    // megabyte after which the file is read ahead.
    {"large",
     "long.mkv",
     {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25", "-f", "lavfi", "-i", "sine=sample_rate=44100", "-t", "10",
      "-c:v", "mpeg4", "-b:v", "1800k", "-c:a", "mp2"}},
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
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--stall")); at >= 0 && at + 1 < arguments.size())
        avs::MediaProbe::setStallSeconds(arguments.at(at + 1).toInt());
    if (!share.isValid()) {
        out << "no share: " << share.error() << Qt::endl;
        return 1;
    }
    QTemporaryDir served;
    const QString ffmpeg = avs::MediaProbe::ffmpegProgram();
    // The ffprobe beside the ffmpeg we run, or the one in PATH beside the one found there.
    const QString ffprobe = ffmpeg.contains(QLatin1Char('/')) ? QFileInfo(ffmpeg).absolutePath() + QStringLiteral("/ffprobe")
                                                              : QStringLiteral("ffprobe");
    bool fine = true;
    for (const Sample& sample : kSamples) {
        if (!names.contains(QLatin1String(sample.name)))
            continue;
        const QString made = served.filePath(QLatin1String(sample.file));
        const process::RunResult run
            = process::runAndWait(ffmpeg, QStringList{"-v", "error"} + sample.arguments + QStringList{made}, 60000);
        if (!run.succeeded()) {
            out << "cannot make the file: " << run.errorText << Qt::endl;
            return 1;
        }
        for (const int delayMs : delays) {
            share.answer(served.path(), delayMs);
            // Each reading cold: a name of its own, so that no record of facts is found.
            const QString copy = QStringLiteral("%1-%2").arg(delayMs).arg(QLatin1String(sample.file));
            if (!QFile::copy(made, served.filePath(copy))) {
                out << "cannot copy the file" << Qt::endl;
                return 1;
            }
            const QString file = share.filePath(copy);
            size_t logged = share.readsAsked().size();
            int before = share.reads();
            QElapsedTimer clock;
            clock.start();
            const avs::MediaFacts facts = avs::MediaProbe::facts(file);
            const double ours = clock.elapsed() / 1000.0;
            const int ourReads = share.reads() - before;
            const std::vector<DeadShare::Read> ourLog = since(share, logged);

            logged = share.readsAsked().size();
            before = share.reads();
            clock.restart();
            const process::RunResult probed = process::runAndWait(
                ffprobe,
                {"-v", "error", "-count_packets", "-show_entries", "stream=nb_read_packets,width,height,r_frame_rate",
                 "-of", "json", file},
                3600000);
            const double theirs = clock.elapsed() / 1000.0;
            const int theirReads = share.reads() - before;
            const std::vector<DeadShare::Read> theirLog = since(share, logged);
            if (!probed.succeeded() || !facts.hasVideo) {
                out << "a side failed: " << probed.errorText << Qt::endl;
                return 1;
            }
            const double ratio = ours / theirs;
            out << "share answering every call in " << delayMs << " ms, " << QFileInfo(made).size()
                << " bytes of Matroska (" << sample.name << ")" << Qt::endl;
            out << "  our facts: " << ours << " s, " << ourReads << " read requests" << Qt::endl;
            out << "  ffprobe -count_packets: " << theirs << " s, " << theirReads << " read requests" << Qt::endl;
            out << "  ratio ours/ffprobe (time): " << QString::number(ratio, 'f', 2) << " (target at most 1.5)"
                << Qt::endl;
            if (log) {
                out << "  ours:" << listed(ourLog) << Qt::endl;
                out << "  ffprobe's:" << listed(theirLog) << Qt::endl;
            }
            fine = fine && ratio <= 1.5 && ourReads <= theirReads;
        }
    }
    return fine ? 0 : 1;
}

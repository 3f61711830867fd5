// The facts of a small Matroska file on a share that answers every call after a delay (a far
// network share), read by this program against ffprobe typed by hand for the same facts
// (ffprobe -count_packets), each cold: the time of each and the read requests each made.
// The share is a FUSE file system of the process's own (tests/support/DeadShare.h).
//
//   slowsharebench [--delay MS]   (2000)
//
// Exit code 0 when our reading took at most 1.5 times ffprobe's time, 1 otherwise.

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

#include <cstdlib>

int main(int argc, char** argv)
{
    // Mounted first, while the program runs no other thread.
    DeadShare share;
    // An empty cache of media facts: the reading is cold.
    QTemporaryDir cacheHome;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    int delayMs = 2000;
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--delay")); at >= 0 && at + 1 < arguments.size())
        delayMs = arguments.at(at + 1).toInt();
    if (!share.isValid()) {
        out << "no share: " << share.error() << Qt::endl;
        return 1;
    }
    QTemporaryDir served;
    const QString ffmpeg = avs::MediaProbe::ffmpegProgram();
    // The ffprobe beside the ffmpeg we run, or the one in PATH beside the one found there.
    const QString ffprobe = ffmpeg.contains(QLatin1Char('/')) ? QFileInfo(ffmpeg).absolutePath() + QStringLiteral("/ffprobe")
                                                              : QStringLiteral("ffprobe");
    // About 110 kB: two seconds of a small picture.
    const process::RunResult made = process::runAndWait(
        ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2", "-c:v", "mpeg4",
                 served.filePath(QStringLiteral("talk.mkv"))},
        60000);
    if (!made.succeeded()) {
        out << "cannot make the file: " << made.errorText << Qt::endl;
        return 1;
    }
    share.answer(served.path(), delayMs);
    const QString file = share.filePath(QStringLiteral("talk.mkv"));

    int before = share.reads();
    QElapsedTimer clock;
    clock.start();
    const avs::MediaFacts facts = avs::MediaProbe::facts(file);
    const double ours = clock.elapsed() / 1000.0;
    const int ourReads = share.reads() - before;

    before = share.reads();
    clock.restart();
    const process::RunResult probed = process::runAndWait(
        ffprobe, {"-v", "error", "-count_packets", "-show_entries", "stream=nb_read_packets,width,height,r_frame_rate",
                  "-of", "json", file},
        600000);
    const double theirs = clock.elapsed() / 1000.0;
    const int theirReads = share.reads() - before;
    if (!probed.succeeded() || !facts.hasVideo) {
        out << "a side failed: " << probed.errorText << Qt::endl;
        return 1;
    }
    out << "share answering every call in " << delayMs << " ms, " << QFileInfo(served.filePath("talk.mkv")).size()
        << " bytes of Matroska" << Qt::endl;
    out << "our facts: " << ours << " s, " << ourReads << " read requests" << Qt::endl;
    out << "ffprobe -count_packets: " << theirs << " s, " << theirReads << " read requests" << Qt::endl;
    const double ratio = ours / theirs;
    out << "ratio ours/ffprobe (time): " << QString::number(ratio, 'f', 2) << " (target at most 1.5)" << Qt::endl;
    return ratio <= 1.5 ? 0 : 1;
}

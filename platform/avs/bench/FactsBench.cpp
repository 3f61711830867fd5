// The facts of large AVI files as this program reads them, against ffprobe typed by hand for
// the same facts (not a test; timings depend on the machine).
//
//   factsbench [--rounds 5] [--file noindex,hour] [WORK_FOLDER]
//
// The files, made once in a folder of their own in WORK_FOLDER (the system's temporary folder
// without one) and removed at the end:
//   noindex  a 2 GiB AVI file without an index, as a writer killed mid-take leaves it: raw
//            640x480 pictures with PCM sound written into a pipe (no index, no lengths in its
//            headers), cut off at 2 GiB (its last picture cut); read through to count what it
//            holds.
//   hour     an hour of small MPEG-4 pictures (64x48) with PCM sound and its index, as a
//            finished take is: read from its headers.
// Each side runs as a fresh process with the page cache warm (each side runs once before the
// rounds): apps/avsrender info of a script of AviSource(F), with an empty cache of media facts
// each time, against `ffprobe -v error -count_packets -show_streams F`. Within a round each
// side goes first every other round. Printed for each file: each side's median and best wall
// time, the ratio of the medians (target at most 1.2) and the machine's load (1-minute
// average) before and after. Exit code 0 when every ratio is within the target, 1 otherwise.

#include "BenchPrograms.h"
#include "Renderer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using avsbench::avsrenderProgram;
using avsbench::load;

QTextStream out(stdout);

constexpr double kTarget = 1.2;
constexpr qint64 kNoIndexBytes = qint64(2) << 30;

// Runs the program to its end with its output thrown away (to `output` when given) and with
// XDG_CACHE_HOME set to `cache` when given: its wall time in seconds, or a negative number
// when it failed.
double run(const QString& program, const QStringList& arguments, const QString& cache = QString(),
           const QString& output = QString())
{
    std::vector<QByteArray> words;
    words.push_back(QFile::encodeName(program));
    for (const QString& a : arguments)
        words.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const QByteArray cacheFolder = QFile::encodeName(cache);
    const QByteArray outputFile = output.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(output);
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!cacheFolder.isEmpty())
            setenv("XDG_CACHE_HOME", cacheFolder.constData(), 1);
        if (!std::freopen(outputFile.constData(), "w", stdout) || !std::freopen("/dev/null", "r", stdin))
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

QString ffprobeProgram()
{
    const QString ffmpeg = avs::Renderer::ffmpegProgram();
    return ffmpeg.contains(QLatin1Char('/')) ? QFileInfo(ffmpeg).absolutePath() + QStringLiteral("/ffprobe")
                                             : QStringLiteral("ffprobe");
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The 2 GiB file without an index: written into a pipe (ffmpeg's AVI writer then writes
// neither its index nor its lengths), a little longer than 2 GiB, then cut there.
bool makeNoIndex(const QString& path)
{
    const QStringList arguments = {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25",
                                   "-f", "lavfi", "-i", "sine=sample_rate=44100", "-c:v", "rawvideo", "-pix_fmt",
                                   "yuv420p", "-c:a", "pcm_s16le", "-t", "190", "-f", "avi", "pipe:1"};
    if (run(avs::Renderer::ffmpegProgram(), arguments, QString(), path) < 0)
        return false;
    QFile f(path);
    return f.size() > kNoIndexBytes && f.resize(kNoIndexBytes);
}

bool makeHour(const QString& path)
{
    const QStringList arguments = {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25",
                                   "-f", "lavfi", "-i", "sine=sample_rate=44100", "-c:v", "mpeg4", "-c:a", "pcm_s16le",
                                   "-t", "3600", path};
    return run(avs::Renderer::ffmpegProgram(), arguments) >= 0;
}

bool writeFile(const QString& path, const QString& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) == text.toUtf8().size() && f.flush();
}

struct Case {
    const char* name;
    const char* file;
    const char* what;
    bool (*make)(const QString&);
};

const Case kCases[] = {
    {"noindex", "noindex.avi", "2 GiB AVI without an index (raw 640x480 and PCM, cut off)", &makeNoIndex},
    {"hour", "hour.avi", "one hour of AVI with its index (MPEG-4 64x48 and PCM)", &makeHour},
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    int rounds = 5;
    QStringList names = {QStringLiteral("noindex"), QStringLiteral("hour")};
    QString workFolder = QDir::tempPath();
    for (qsizetype k = 0; k < arguments.size(); ++k) {
        const QString& a = arguments.at(k);
        if (a == QLatin1String("--rounds") && k + 1 < arguments.size()) {
            rounds = std::max(1, arguments.at(++k).toInt());
        } else if (a == QLatin1String("--file") && k + 1 < arguments.size()) {
            names = arguments.at(++k).split(QLatin1Char(','));
        } else if (a.startsWith(QLatin1String("--"))) {
            out << "usage: factsbench [--rounds N] [--file noindex,hour] [WORK_FOLDER]" << Qt::endl;
            return 2;
        } else {
            workFolder = a;
        }
    }
    QTemporaryDir work(workFolder + QStringLiteral("/factsbench-XXXXXX"));
    if (!work.isValid()) {
        out << "cannot make a folder in " << workFolder << ": " << work.errorString() << Qt::endl;
        return 1;
    }
    const QString cache = work.filePath(QStringLiteral("cache"));
    const QString avsrender = avsrenderProgram();
    const QString ffprobe = ffprobeProgram();
    bool fine = true;
    for (const Case& c : kCases) {
        if (!names.contains(QLatin1String(c.name)))
            continue;
        const QString file = work.filePath(QLatin1String(c.file));
        out << c.what << ": making it..." << Qt::endl;
        if (!c.make(file)) {
            out << "  cannot make the file" << Qt::endl;
            return 1;
        }
        const QString script = work.filePath(QLatin1String(c.name) + QStringLiteral(".avs"));
        QString quoted = file;
        quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
        if (!writeFile(script, QStringLiteral("AviSource(\"%1\")\n").arg(quoted))) {
            out << "  cannot write the script" << Qt::endl;
            return 1;
        }
        const auto ours = [&] {
            // An empty cache of media facts: the file is read.
            QDir(cache).removeRecursively();
            return run(avsrender, {QStringLiteral("info"), script}, cache);
        };
        const auto theirs = [&] {
            return run(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_packets"),
                                 QStringLiteral("-show_streams"), file});
        };
        // Both once, for a warm page cache.
        if (ours() < 0 || theirs() < 0) {
            out << "  a side failed" << Qt::endl;
            return 1;
        }
        const QString loadBefore = load();
        std::vector<double> mine, hand;
        for (int round = 0; round < rounds; ++round) {
            double a = 0, b = 0;
            if (round % 2 == 0) {
                a = ours();
                b = theirs();
            } else {
                b = theirs();
                a = ours();
            }
            if (a < 0 || b < 0) {
                out << "  a side failed" << Qt::endl;
                return 1;
            }
            mine.push_back(a);
            hand.push_back(b);
        }
        const double ratio = median(mine) / median(hand);
        out << "  avsrender info: median " << median(mine) << " s, best " << *std::min_element(mine.begin(), mine.end())
            << " s" << Qt::endl;
        out << "  ffprobe -count_packets: median " << median(hand) << " s, best "
            << *std::min_element(hand.begin(), hand.end()) << " s" << Qt::endl;
        out << "  ratio of the medians: " << QString::number(ratio, 'f', 2) << " (target at most " << kTarget << "), "
            << rounds << " rounds, load " << loadBefore << " before, " << load() << " after" << Qt::endl;
        fine = ratio <= kTarget && fine;
        QFile::remove(file);
    }
    return fine ? 0 : 1;
}

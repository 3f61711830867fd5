// Benchmark of the script renderer against hand-written ffmpeg commands (not a test;
// timings depend on the machine).
//
//   avsbench [--forms main,slides,overlay,interleave,post] [--sizes 3,30,300] [--rounds 3] [WORK_FOLDER]
//   avsbench --form interleave --size 3 [...]     (one form at one size)
//   avsbench --help
//
// For each script form and size it writes the script as the authoring program does, and the
// command a skilled user would type for the same output: the fastest they could honestly
// write, as a shell script (WORK_FOLDER/hand-FORM-N.sh, which takes the output file). Both
// sides encode as the product does: x264 medium, crf 23, yuv420p, AAC 128k, one encode.
//
// A round runs each side twice: first a cold pair, with the renderer's cache of media facts
// emptied (every run is a fresh process), then a warm pair. Within a pair each side goes
// first every other round. The renderer runs as apps/avsrender render, which reads the
// script, learns its sources' facts and runs ffmpeg. Both sides share one cache folder
// (XDG_CACHE_HOME in WORK_FOLDER) for everything else. After the first round the two
// outputs are compared: their counts of pictures and sound packets and their lengths must
// agree, and the hand-written output's pictures must be those of the renderer's (the PSNR
// of each picture against the renderer's at least kPsnrFloor dB: both sides encode alike,
// so only rounding tells them apart). A case whose outputs differ is reported as failed and
// not timed further, and avsbench then ends with exit code 1.
//
// Printed for each form, size and cold or warm: each side's best and median wall time, median
// processor time (user and system, of the process and every process it waited for) and peak
// memory (the largest resident total of the process and the processes it runs at once,
// sampled every 50 ms), then the ratios renderer / hand-written of the median and best times
// and the median of the rounds' ratios (each round's pair ran back to back), of the median
// processor times and the median of the rounds' ratios of them (what a loaded machine's
// waits leave out), of the largest peak
// memories and the median of the rounds' ratios of them (with an even number of rounds the
// mean of the middle two), against the goals (1.1 for time, 1.3 for memory); and the
// machine's load (1-minute average) before and after the case.
//
// Forms (sources are made once in WORK_FOLDER):
//   main     the main script at 320x240: takes of 2 s cut from 5 s recordings (640x480,
//            30 fps, MPEG-4 with PCM sound) dissolved into each other over 10 frames, the
//            sound 0.2 s earlier, at 15 fps (sizes are takes; without --sizes also 1,000).
//            By hand: each take an input seeked to its 2 s (-ss, -t), brought to 15 fps and
//            then scaled; from 300 takes on, parts of 50 takes each rendered so by an ffmpeg
//            of its own into a named pipe (two at a time), read one after the other by the one
//            encode.
//   slides   the slides-only layout: a 1024x768 picture a slide for 4 s at 320x240 over the
//            recording's sound. By hand: a concat list of the pictures, scaled, repeated.
//   overlay  the same with the recording laid over the slides, scaled down to 160x120. By
//            hand: the slides cut to the recording's frames before the overlay, the recording
//            brought to 15 fps before it is scaled; one filter thread, one decoder thread an input.
//   interleave  the recording with each slide dissolved in over it for 2 s of its 4 s. By
//            hand: the concat list of the slides, cut to the recording's frames, and one alpha
//            ramp of a slide's 4 s, looped once a slide (alphamerge, premultiply, one overlay);
//            one filter thread.
// At the end a closing note says how each hand-written command of the forms run was made.
//   post     post-production: intro, text title, picture, credits and end fades over a main
//            script of 640x480 clips joined by wipes (sizes are clips).

#include "BenchPrograms.h"
#include "Renderer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using avsbench::avsrenderProgram;
using avsbench::load;

QTextStream out(stdout);

struct Measure {
    bool ok = false;
    double seconds = 0;
    double processor = 0; // user and system time of the process and those it waited for
    double megabytes = 0; // peak resident set
};

// The resident memory of the process and all its descendants together, in bytes.
qint64 treeResident(pid_t root)
{
    QHash<pid_t, QList<pid_t>> children;
    QHash<pid_t, qint64> resident;
    const qint64 page = sysconf(_SC_PAGESIZE);
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = name.toInt(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(name));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // After the name in parentheses: state, parent, ..., the resident pages 22nd.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 22)
            continue;
        children[pid_t(fields[1].toInt())] << pid;
        resident[pid] = fields[21].toLongLong() * page;
    }
    qint64 total = 0;
    QList<pid_t> todo{root};
    while (!todo.isEmpty()) {
        const pid_t pid = todo.takeLast();
        total += resident.value(pid);
        todo << children.value(pid);
    }
    return total;
}

// Runs the program to its end, with its output thrown away, in a process group of its own
// (so that a shell script can stop what it started) and with XDG_CACHE_HOME set to cache
// when one is given. The peak memory is the larger of the largest resident set of the
// process or any process it waited for, and the resident sets of the process and its
// descendants together (looked at every 50 ms), so that processes running side by side
// count together.
Measure measure(const QString& program, const QStringList& arguments, const QString& cache = QString())
{
    std::vector<QByteArray> words;
    words.push_back(QFile::encodeName(program));
    for (const QString& a : arguments)
        words.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const QByteArray cacheFolder = QFile::encodeName(cache);
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (!cacheFolder.isEmpty())
            setenv("XDG_CACHE_HOME", cacheFolder.constData(), 1);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "r", stdin);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    Measure m;
    if (pid < 0)
        return m;
    int status = 0;
    struct rusage usage {};
    qint64 together = 0;
    for (;;) {
        const pid_t ended = wait4(pid, &status, WNOHANG, &usage);
        if (ended == pid)
            break;
        if (ended < 0)
            return m;
        together = std::max(together, treeResident(pid));
        usleep(50000);
    }
    m.seconds = clock.nsecsElapsed() / 1e9;
    m.processor = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.megabytes = std::max(usage.ru_maxrss / 1024.0, together / 1048576.0);
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

bool ffmpeg(const QStringList& args)
{
    const Measure m = measure(avs::Renderer::ffmpegProgram(), QStringList{"-v", "error", "-nostdin", "-y"} + args);
    if (!m.ok)
        out << "ffmpeg failed: " << args.join(' ') << Qt::endl;
    return m.ok;
}

bool writeFile(const QString& path, const QString& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) == text.toUtf8().size() && f.flush();
}

QString quoted(const QString& word)
{
    QString q = word;
    q.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

QString quoted(const QStringList& words)
{
    QStringList q;
    for (const QString& w : words)
        q << quoted(w);
    return q.join(QLatin1Char(' '));
}

// An ffmpeg command line of a hand-written script.
QString ffmpegLine(const QStringList& args)
{
    return quoted(avs::Renderer::ffmpegProgram()) + QStringLiteral(" -v error -nostdin -y ") + quoted(args);
}

// A hand-written command: a shell script whose first argument is the output file.
bool writeScript(const QString& path, const QString& body)
{
    return writeFile(path, QStringLiteral("#!/bin/sh\n") + body) && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The middle value; for an even count, the mean of the two middle ones.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t middle = v.size() / 2;
    return v.size() % 2 == 1 ? v[middle] : (v[middle - 1] + v[middle]) / 2;
}

double best(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

double largest(const std::vector<double>& v)
{
    return *std::max_element(v.begin(), v.end());
}

// The least PSNR, in dB, of any picture of the hand-written output against the renderer's:
// the two render in different pixel formats (the renderer scales, dissolves and lays over
// in RGB), which leaves them 38 to 50 dB apart where they show the same; a slide at 92 % of
// its opacity, or pictures a 30th of a second apart, give 25 dB.
constexpr double kPsnrFloor = 35.0;

// The product's encode, on both sides.
const QStringList kEncode = {"-c:v", "libx264", "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p",
                             "-c:a",  "aac",     "-b:a",    "128k"};

// One comparison: the script for the renderer and the hand-written command (a shell script
// that takes the output file).
struct Case {
    QString form;
    int size = 0;
    QString script;
    QString hand;
};

// "7505 pictures, 8062 sound packets, 500.33 s" of an output file.
QString outputFacts(const QString& file)
{
    const QFileInfo ffmpeg(avs::Renderer::ffmpegProgram());
    QProcess p;
    p.start(ffmpeg.isAbsolute() ? ffmpeg.absolutePath() + "/ffprobe" : QStringLiteral("ffprobe"),
            {"-v", "error", "-count_packets", "-show_entries", "stream=codec_type,nb_read_packets:format=duration", "-of",
             "compact=p=0:nk=1", file});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return QStringLiteral("unreadable");
    QString pictures = "?", sound = "?", seconds = "?";
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('|');
        if (f.size() == 2 && f[0] == "video")
            pictures = f[1];
        else if (f.size() == 2 && f[0] == "audio")
            sound = f[1];
        else if (f.size() == 1)
            seconds = QString::number(f[0].toDouble(), 'f', 2);
    }
    return QStringLiteral("%1 pictures, %2 sound packets, %3 s").arg(pictures, sound, seconds);
}

// A PSNR of one video against another, in dB (inf for identical pictures).
struct Psnr {
    double average = 0; // over all pictures
    double least = 0;   // of any picture
};

// The PSNR of the pictures of `file` against those of `reference`; nothing when ffmpeg
// cannot compare them.
std::optional<Psnr> picturePsnr(const QString& file, const QString& reference)
{
    QProcess p;
    p.start(avs::Renderer::ffmpegProgram(), {"-nostdin", "-hide_banner", "-i", file, "-i", reference, "-lavfi",
                                             "[0:v][1:v]psnr", "-f", "null", "-"});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return std::nullopt;
    // "[Parsed_psnr_0 @ 0x...] PSNR y:48.1 u:51.2 v:52.0 average:49.0 min:43.2 max:inf"
    const QString said = QString::fromUtf8(p.readAllStandardError());
    const qsizetype at = said.lastIndexOf(QStringLiteral(" PSNR "));
    if (at < 0)
        return std::nullopt;
    Psnr psnr;
    bool haveAverage = false, haveLeast = false;
    for (const QString& field : said.mid(at).section(QLatin1Char('\n'), 0, 0).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (field.startsWith(QLatin1String("average:")))
            psnr.average = field.mid(8).toDouble(&haveAverage);
        else if (field.startsWith(QLatin1String("min:")))
            psnr.least = field.mid(4).toDouble(&haveLeast);
    }
    if (!haveAverage || !haveLeast)
        return std::nullopt;
    return psnr;
}

struct Runs {
    std::vector<double> rt, rm, ht, hm; // renderer and hand-written: seconds and megabytes
    std::vector<double> rp, hp;         // and processor seconds
};

// The goals: the renderer within these ratios of the hand-written command's time and memory.
constexpr double kTimeGoal = 1.1;
constexpr double kMemoryGoal = 1.3;

void report(const Case& c, const char* kind, const Runs& r)
{
    const auto f = [](double v, int decimals = 2) { return QString::number(v, 'f', decimals); };
    out << c.form << ' ' << c.size << ' ' << kind << ": renderer best " << f(best(r.rt)) << " s, median "
        << f(median(r.rt)) << " s, processor " << f(median(r.rp)) << " s, peak " << f(largest(r.rm), 0)
        << " MB | hand-written best " << f(best(r.ht)) << " s, median " << f(median(r.ht)) << " s, processor "
        << f(median(r.hp)) << " s, peak " << f(largest(r.hm), 0) << " MB" << Qt::endl;
    std::vector<double> times, processor, memories;
    for (size_t k = 0; k < r.rt.size(); ++k) {
        times.push_back(r.rt[k] / r.ht[k]);
        processor.push_back(r.rp[k] / r.hp[k]);
        memories.push_back(r.rm[k] / r.hm[k]);
    }
    out << c.form << ' ' << c.size << ' ' << kind << ": renderer / hand-written: time, ratio of the medians "
        << f(median(r.rt) / median(r.ht), 3) << ", of the bests " << f(best(r.rt) / best(r.ht), 3) << ", median of the "
        << times.size() << " rounds' ratios " << f(median(times), 3) << " (goal <= " << kTimeGoal
        << "); processor time, ratio of the medians " << f(median(r.rp) / median(r.hp), 3)
        << ", median of the rounds' ratios " << f(median(processor), 3) << "; peak memory, ratio of the largest "
        << f(largest(r.rm) / largest(r.hm), 3) << ", median of the rounds' ratios " << f(median(memories), 3)
        << " (goal <= " << kMemoryGoal << ")" << Qt::endl;
}

// Runs the case; false when its outputs differ (or a side failed).
bool compare(const Case& c, const QString& dir, int rounds)
{
    const QString rendered = dir + "/out-renderer.mp4";
    const QString handOutput = dir + "/out-hand.mp4";
    const QString cache = dir + "/cache";
    const QString facts = cache + "/orbette/media-facts";
    const QString before = load();
    // The sources read once and their facts learnt, for the warm runs.
    measure(avsrenderProgram(), {"info", c.script}, cache);
    Runs cold, warm;
    for (int round = 0; round < rounds; ++round) {
        for (const bool isCold : {true, false}) {
            if (isCold)
                QDir(facts).removeRecursively();
            const auto renderer = [&] { return measure(avsrenderProgram(), QStringList{"render", c.script, rendered} + kEncode, cache); };
            const auto hand = [&] { return measure(QStringLiteral("/bin/sh"), {c.hand, handOutput}, cache); };
            Measure r, h;
            if (round % 2 == 0) {
                r = renderer();
                h = hand();
            } else {
                h = hand();
                r = renderer();
            }
            if (!r.ok || !h.ok) {
                out << c.form << ' ' << c.size << ": " << (!r.ok ? "the renderer" : "the hand-written command")
                    << " failed" << Qt::endl;
                return false;
            }
            Runs& runs = isCold ? cold : warm;
            runs.rt.push_back(r.seconds);
            runs.rp.push_back(r.processor);
            runs.hp.push_back(h.processor);
            runs.rm.push_back(r.megabytes);
            runs.ht.push_back(h.seconds);
            runs.hm.push_back(h.megabytes);
        }
        if (round == 0) {
            const QString renderedFacts = outputFacts(rendered), handFacts = outputFacts(handOutput);
            out << c.form << ' ' << c.size << " outputs: renderer " << renderedFacts << "; hand-written " << handFacts
                << Qt::endl;
            const std::optional<Psnr> psnr = picturePsnr(handOutput, rendered);
            if (psnr)
                out << c.form << ' ' << c.size << " pictures: PSNR of the hand-written output against the renderer's "
                    << QString::number(psnr->average, 'f', 2) << " dB on average, " << QString::number(psnr->least, 'f', 2)
                    << " dB at the least (floor " << kPsnrFloor << " dB)" << Qt::endl;
            if (renderedFacts != handFacts || !psnr || !(psnr->least >= kPsnrFloor)) {
                out << c.form << ' ' << c.size << ": FAILED: the hand-written output is not the renderer's ("
                    << (renderedFacts != handFacts ? "their pictures, sound or lengths differ"
                        : !psnr                    ? "their pictures cannot be compared"
                                                   : "a picture lies below the PSNR floor")
                    << "); not timed" << Qt::endl;
                return false;
            }
        }
    }
    report(c, "cold", cold);
    report(c, "warm", warm);
    out << c.form << ' ' << c.size << ": load " << before << " before, " << load() << " after; " << rounds
        << " rounds, each a cold and a warm pair" << Qt::endl;
    return true;
}

// Take i's file: a recording of its own.
QString takeFile(const QString& dir, int i)
{
    return dir + QStringLiteral("/takes/take%1.avi").arg(i, 4, 10, QLatin1Char('0'));
}

// Three recordings of 5 s at 640x480, 30 fps, and n takes' files, each a name of its own
// (a hard link to one of the three), so that every take is a source to learn the facts of.
bool makeTakeSources(const QString& dir, int n)
{
    QDir().mkpath(dir + "/takes");
    for (int k = 0; k < 3; ++k) {
        const QString file = dir + QStringLiteral("/take%1.avi").arg(k);
        if (!QFile::exists(file)
            && !ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=640x480:rate=30"), "-f", "lavfi", "-i",
                        QStringLiteral("sine=frequency=%1:sample_rate=44100").arg(300 + 100 * k), "-t", "5", "-ac",
                        "2", "-c:v", "mpeg4", "-q:v", "4", "-c:a", "pcm_s16le", file}))
            return false;
    }
    for (int i = 0; i < n; ++i) {
        const QString take = takeFile(dir, i);
        if (!QFile::exists(take)
            && ::link(QFile::encodeName(dir + QStringLiteral("/take%1.avi").arg(i % 3)).constData(), QFile::encodeName(take).constData()) != 0)
            return false;
    }
    return true;
}

// From this many takes on, the hand-written main script renders in parts of kTakesAPart.
constexpr int kLongScript = 300;
constexpr int kTakesAPart = 50;
constexpr int kTakeFrames = 60, kOverlap = 10, kRate = 44100;
constexpr qint64 kTakeSamples = 2 * kRate, kOverlapSamples = qint64(kOverlap) * kRate / 30;

// The hand-written graph of takes first .. last - 1 of the n takes (all of them, or a part
// that starts with the cross-fade from the take before it): each take an input seeked to its
// 2 s and scaled, its first and last 10 frames split off for the cross-fades, everything in
// one concat; the sound alike. Each take is brought to the script's 15 fps right after its
// cut, before it is scaled, so that only the pictures the output shows are scaled and blended
// (every take starts at an even frame of the join, so its even frames are those the output
// keeps, and a cross-fade's blend follows its pictures' times: the same pictures). Adds the
// inputs to inputs; frames and samples get the lengths of the pictures (at 15 fps) and sound
// it ends in ([v], [a]).
QStringList handGraph(const QString& dir, int n, int first, int last, QStringList& inputs, qint64& frames, qint64& samples)
{
    // Frames of the script's 30 fps a frame of the graph.
    const int step = 2;
    QStringList graph, video, sound;
    int input = 0;
    frames = samples = 0;
    // The decoders share the processors; the graph runs in one thread (its slice threads
    // cost more than they gain).
    const int threads = qMax(1, QThread::idealThreadCount() / (last - qMax(0, first - 1)));
    for (int i = qMax(0, first - 1); i < last; ++i) {
        inputs << "-threads" << QString::number(threads) << "-ss" << "0.5" << "-t" << "2" << "-i"
               << takeFile(dir, i);
        const int k = input++;
        QString v = QStringLiteral("[%1:v]fps=15,scale=320:240").arg(k);
        QString a = QStringLiteral("[%1:a]anull").arg(k);
        if (i < first) {
            // Only the end of the take before the part, for the cross-fade into its first take.
            graph << v + QStringLiteral(",trim=start_frame=%1,setpts=PTS-STARTPTS[e%2v]").arg((kTakeFrames - kOverlap) / step).arg(i);
            graph << a + QStringLiteral(",atrim=start_sample=%1,asetpts=PTS-STARTPTS[e%2a]").arg(kTakeSamples - kOverlapSamples).arg(i);
            continue;
        }
        const bool head = i > 0, tail = i + 1 < last;
        const int parts = 1 + (head ? 1 : 0) + (tail ? 1 : 0);
        if (parts > 1) {
            v += QStringLiteral(",split=%1").arg(parts);
            a += QStringLiteral(",asplit=%1").arg(parts);
        }
        QStringList vl, al;
        for (int p = 0; p < parts; ++p) {
            vl << QStringLiteral("[s%1v%2]").arg(i).arg(p);
            al << QStringLiteral("[s%1a%2]").arg(i).arg(p);
        }
        graph << v + vl.join("") << a + al.join("");
        int p = 0;
        if (head) {
            graph << vl[p] + QStringLiteral("trim=end_frame=%1[h%2v]").arg(kOverlap / step).arg(i);
            graph << al[p] + QStringLiteral("atrim=end_sample=%1[h%2a]").arg(kOverlapSamples).arg(i);
            ++p;
        }
        const int bodyFrom = head ? kOverlap : 0, bodyTo = i + 1 < n ? kTakeFrames - kOverlap : kTakeFrames;
        const qint64 bodyFromS = head ? kOverlapSamples : 0, bodyToS = i + 1 < n ? kTakeSamples - kOverlapSamples : kTakeSamples;
        graph << vl[p] + QStringLiteral("trim=start_frame=%1:end_frame=%2,setpts=PTS-STARTPTS[b%3v]").arg(bodyFrom / step).arg(bodyTo / step).arg(i);
        graph << al[p] + QStringLiteral("atrim=start_sample=%1:end_sample=%2,asetpts=PTS-STARTPTS[b%3a]").arg(bodyFromS).arg(bodyToS).arg(i);
        ++p;
        if (tail) {
            graph << vl[p] + QStringLiteral("trim=start_frame=%1,setpts=PTS-STARTPTS[e%2v]").arg((kTakeFrames - kOverlap) / step).arg(i);
            graph << al[p] + QStringLiteral("atrim=start_sample=%1,asetpts=PTS-STARTPTS[e%2a]").arg(kTakeSamples - kOverlapSamples).arg(i);
        }
        if (head) {
            graph << QStringLiteral("[e%1v][h%2v]xfade=transition=fade:duration=%3:offset=0[x%2v]")
                         .arg(i - 1).arg(i).arg(QString::number(kOverlap / 30.0, 'f', 6));
            graph << QStringLiteral("[e%1a][h%2a]acrossfade=ns=%3:c1=tri:c2=tri[x%2a]").arg(i - 1).arg(i).arg(kOverlapSamples);
            video << QStringLiteral("[x%1v]").arg(i);
            sound << QStringLiteral("[x%1a]").arg(i);
            frames += kOverlap / step;
            samples += kOverlapSamples;
        }
        video << QStringLiteral("[b%1v]").arg(i);
        sound << QStringLiteral("[b%1a]").arg(i);
        frames += (bodyTo - bodyFrom) / step;
        samples += bodyToS - bodyFromS;
    }
    graph << video.join("") + QStringLiteral("concat=n=%1:v=1:a=0[v]").arg(video.size());
    graph << sound.join("") + QStringLiteral("concat=n=%1:v=0:a=1[a]").arg(sound.size());
    return graph;
}

// The end of the main script by hand, on the join's pictures and sound ([in:v], [in:a] or
// labels): at 15 fps already, its pictures get their time stamps; the sound 0.2 s earlier, both
// cut to the script's length.
QString mainEnding(int n, const QString& video, const QString& sound)
{
    const qint64 totalFrames = qint64(n) * kTakeFrames - qint64(n - 1) * kOverlap;
    const qint64 totalSamples = n * kTakeSamples - (n - 1) * kOverlapSamples - kRate / 5;
    return video + QStringLiteral("settb=1/15,setpts=N,trim=end_frame=%1[vout];").arg((totalFrames + 1) / 2) + sound
        + QStringLiteral("atrim=start_sample=%1:end_sample=%2,asetpts=PTS-STARTPTS[aout]").arg(kRate / 5).arg(kRate / 5 + totalSamples);
}

// The main script of n takes: 2 s of each (0.5 s to 2.5 s), dissolved over 10 frames, the
// sound 0.2 s earlier, at 15 fps; as the script builder writes it.
std::optional<Case> mainCase(const QString& dir, int n)
{
    if (!makeTakeSources(dir, n))
        return std::nullopt;
    QString s = "Import (\"C:\\App\\scripts\\shared.avsi\")\r\n\r\nImport (\"C:\\App\\scripts\\jdl-util.avsi\")\r\n\r\n";
    QStringList items;
    for (int i = 0; i < n; ++i) {
        const QString file = takeFile(dir, i);
        if (i == 0)
            s += QStringLiteral("c0 = BilinearResize(AVISource(\"%1\").ConvertToRGB32(),320,240)\r\n").arg(file);
        else
            s += QStringLiteral("c%1 = ConvertToFormat(AVISource(\"%2\"),c0).ConvertToRGB32()\r\n").arg(i).arg(file);
        const QString trim = QStringLiteral("Trim2(c%1, Round(Framerate(c%1)*0.5), Round(Framerate(c%1)*2.5))").arg(i);
        items << (i == 0 ? trim : QStringLiteral("ConvertToFormat(%1,c0)").arg(trim));
    }
    s += "\r\nc0 = Audiochannels(c0)==0?AudioDub(c0,BlankClip(stereo=true)):c0\r\n\r\n";
    s += QStringLiteral("out = %1\r\n").arg(n > 1 ? QStringLiteral("Dissolve(%1, 10)").arg(items.join(" , ")) : items[0]);
    s += "out = DelayAudio(out,-0.2)\r\nreturn ChangeFPS(out,15.0,true)\r\n";
    const QString name = QStringLiteral("main%1").arg(n);
    Case c{"main", n, dir + "/" + name + ".avs", dir + "/hand-" + name + ".sh"};
    if (!writeFile(c.script, s))
        return std::nullopt;

    qint64 frames = 0, samples = 0;
    if (n < kLongScript) {
        // One command.
        QStringList inputs;
        QStringList graph = handGraph(dir, n, 0, n, inputs, frames, samples);
        graph.last().replace("[a]", "[ja]");
        graph[graph.size() - 2].replace("[v]", "[jv]");
        graph << mainEnding(n, "[jv]", "[ja]");
        const QString graphFile = dir + "/" + name + ".graph";
        if (!writeFile(graphFile, graph.join(";\n")))
            return std::nullopt;
        if (!writeScript(c.hand, "exec " + ffmpegLine(inputs + QStringList{"-filter_complex_threads", "1", "-filter_complex_script", graphFile,
                                                                           "-map", "[vout]", "-map", "[aout]"} + kEncode)
                                     + " \"$1\"\n"))
            return std::nullopt;
        return c;
    }
    // Parts of kTakesAPart takes (each with the cross-fade from the take before it), each an
    // ffmpeg of its own writing raw pictures and sound into a named pipe, two at a time; the
    // one encode reads them one after the other from a concat list that gives their lengths.
    QString list = "ffconcat version 1.0\n";
    QString parts;
    qint64 at = 0; // frames so far, at 15 fps
    int count = 0;
    for (int first = 0; first < n; first += kTakesAPart, ++count) {
        QStringList inputs;
        const QString graphFile = dir + QStringLiteral("/%1-part%2.graph").arg(name).arg(count);
        if (!writeFile(graphFile, handGraph(dir, n, first, qMin(n, first + kTakesAPart), inputs, frames, samples).join(";\n")))
            return std::nullopt;
        const QString part = dir + QStringLiteral("/%1-part%2.sh").arg(name).arg(count);
        if (!writeScript(part, "exec " + ffmpegLine(inputs + QStringList{"-filter_complex_threads", "1", "-filter_complex_script", graphFile,
                                                                         "-map", "[v]", "-map", "[a]", "-c:v", "rawvideo", "-c:a", "pcm_s16le", "-f", "nut"})
                                   + QStringLiteral(" \"$1/part%1.nut\"\n").arg(count)))
            return std::nullopt;
        const qint64 from = at * 1000000 / 15;
        at += frames;
        const qint64 length = at * 1000000 / 15 - from;
        list += QStringLiteral("file 'part%1.nut'\nduration %2.%3\n").arg(count).arg(length / 1000000).arg(length % 1000000, 6, 10, QLatin1Char('0'));
        parts += QStringLiteral("%1\n").arg(count);
    }
    const QString listFile = dir + "/" + name + ".ffconcat";
    if (!writeFile(listFile, list))
        return std::nullopt;
    QString script = "d=$(mktemp -d)\ntrap 'rm -rf \"$d\"' EXIT\n";
    script += QStringLiteral("for k in $(seq 0 %1); do mkfifo \"$d/part$k.nut\"; done\n").arg(count - 1);
    script += "cp " + quoted(listFile) + " \"$d/list.ffconcat\"\n";
    script += QStringLiteral("seq 0 %1 | xargs -P 2 -I{} sh %2 \"$d\" &\n").arg(count - 1).arg(quoted(dir + "/" + name + "-part{}.sh"));
    script += ffmpegLine({"-f", "concat", "-safe", "0", "-i"}) + " \"$d/list.ffconcat\" "
        + quoted(QStringList{"-filter_complex", mainEnding(n, "[0:v]", "[0:a]"), "-map", "[vout]", "-map", "[aout]"} + kEncode)
        + " \"$1\" || kill 0\nwait\n";
    if (!writeScript(c.hand, script))
        return std::nullopt;
    return c;
}

// A recording of n x 4 s at 640x480, 30 fps, and n slide pictures at 1024x768.
bool makeSlideSources(const QString& dir, int n)
{
    const QString recording = dir + QStringLiteral("/recording%1.avi").arg(n);
    if (!QFile::exists(recording)
        && !ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=30", "-f", "lavfi", "-i",
                    "sine=sample_rate=44100", "-t", QString::number(4 * n), "-ac", "2", "-c:v", "mpeg4", "-q:v", "6",
                    "-c:a", "pcm_s16le", recording}))
        return false;
    QDir().mkpath(dir + "/slides");
    if (!QFile::exists(dir + QStringLiteral("/slides/slide%1.png").arg(n, 4, 10, QLatin1Char('0')))
        && !ffmpeg({"-f", "lavfi", "-i", "testsrc=size=1024x768:rate=1", "-frames:v", QString::number(n), "-start_number",
                    "1", dir + "/slides/slide%04d.png"}))
        return false;
    return true;
}

QString slidePicture(const QString& dir, int k)
{
    return dir + QStringLiteral("/slides/slide%1.png").arg(k, 4, 10, QLatin1Char('0'));
}

// The main script of the recording under n slides of 4 s, as the layouts import it; empty
// when it cannot be written.
QString recordingScript(const QString& dir, int n)
{
    const QString mainScript = dir + QStringLiteral("/recording%1.avs").arg(n);
    if (!writeFile(mainScript, QStringLiteral("c0 = BilinearResize(AVISource(\"%1\").ConvertToRGB32(),320,240)\r\n"
                                              "out = Trim2(c0, 0, Round(Framerate(c0)*%2))\r\n"
                                              "return ChangeFPS(out,15.0,true)\r\n")
                                   .arg(dir + QStringLiteral("/recording%1.avi").arg(n))
                                   .arg(4 * n)))
        return {};
    return mainScript;
}

// The concat list of the n slides, 4 s each (the last listed twice, so that it lasts).
QString slidesList(const QString& dir, int n)
{
    QString list = "ffconcat version 1.0\n";
    for (int k = 1; k <= n; ++k)
        list += QStringLiteral("file '%1'\nduration 4\n").arg(slidePicture(dir, k));
    list += QStringLiteral("file '%1'\n").arg(slidePicture(dir, n));
    const QString file = dir + QStringLiteral("/slides%1.ffconcat").arg(n);
    return writeFile(file, list) ? file : QString();
}

// The slides-only layout (overlay false) or the overlay layout over n slides of 4 s each.
std::optional<Case> slidesCase(const QString& dir, int n, bool overlay)
{
    if (!makeSlideSources(dir, n))
        return std::nullopt;
    const QString recording = dir + QStringLiteral("/recording%1.avi").arg(n);
    const QString mainScript = recordingScript(dir, n);
    const QString listFile = slidesList(dir, n);
    if (mainScript.isEmpty() || listFile.isEmpty())
        return std::nullopt;
    QString s = QStringLiteral("Import (\"C:\\App\\scripts\\shared.avsi\")\r\n\r\nout=Import(\"%1\")\r\n").arg(mainScript);
    s += "slidesEnd = Round(FrameCount(out) * 15.0 / FrameRate(out))\r\n";
    QStringList names;
    for (int k = 1; k <= n; ++k) {
        const QString end = k < n ? QStringLiteral("59") : QStringLiteral("(slidesEnd>%1?slidesEnd-%1:0)").arg(60 * (k - 1));
        s += QStringLiteral("slide%1 = ImageSource(\"%2\", fps = 15, pixel_type = \"RGB32\", end=%3)\r\n")
                 .arg(k)
                 .arg(slidePicture(dir, k), end);
        names << QStringLiteral("slide%1").arg(k);
    }
    const QString joined = QStringLiteral("AudioDubEx((%1).BilinearResize(Width(out),Height(out)).ChangeFPS(out)"
                                          ".Trim(0,-FrameCount(out)), out)")
                               .arg(names.join("++"));
    if (overlay) {
        s += QStringLiteral("slides = %1\r\n").arg(joined);
        s += "sm = out.BicubicResize(160, 120).Crop(0,0,-0,-0)\r\n";
        s += "out = Overlay(slides, sm, 150, 110,opacity=1)\r\nreturn out\r\n";
    } else {
        s += QStringLiteral("out = %1\r\nreturn out\r\n").arg(joined);
    }
    const QString form = overlay ? "overlay" : "slides";
    const QString name = QStringLiteral("%1%2").arg(form).arg(n);
    Case c{form, n, dir + "/" + name + ".avs", dir + "/hand-" + name + ".sh"};
    if (!writeFile(c.script, s))
        return std::nullopt;

    // By hand: the pictures from the concat list, scaled once each, repeated to 15 fps and cut
    // to the recording's frames; the recording's sound (and pictures brought to 15 fps first,
    // scaled down once, laid over the slides). The overlay runs its graph in one thread and
    // decodes each input in one thread, as the renderer does on two processors: faster here
    // than ffmpeg's own threads, which the encode competes with.
    const QString frames = QString::number(60 * n);
    QStringList args;
    if (overlay)
        args << "-threads" << "1" << "-i" << recording << "-threads" << "1" << "-f" << "concat" << "-safe" << "0"
             << "-i" << listFile << "-filter_complex_threads" << "1" << "-filter_complex"
             << "[1:v]scale=320:240:flags=bilinear,fps=15,trim=end_frame=" + frames
                    + "[s];[0:v]fps=15,scale=160:120:flags=bicubic[r];[s][r]overlay=150:110[v]";
    else
        args << "-i" << recording << "-f" << "concat" << "-safe" << "0" << "-i" << listFile << "-filter_complex"
             << "[1:v]scale=320:240:flags=bilinear,fps=15,trim=end_frame=" + frames + "[v]";
    args << "-map" << "[v]" << "-map" << "0:a";
    if (!writeScript(c.hand, "exec " + ffmpegLine(args + kEncode) + " \"$1\"\n"))
        return std::nullopt;
    return c;
}

// The interleave layout over n slides of 4 s: each slide comes in 1 s into its time with a
// 0.5 s dissolve, stands 2 s and dissolves out to black (transparent), over the recording;
// as the script builder writes it with startOffset 1, duration 2, no repetitions.
std::optional<Case> interleaveCase(const QString& dir, int n)
{
    if (!makeSlideSources(dir, n))
        return std::nullopt;
    const QString recording = dir + QStringLiteral("/recording%1.avi").arg(n);
    const QString mainScript = recordingScript(dir, n);
    const QString listFile = slidesList(dir, n);
    if (mainScript.isEmpty() || listFile.isEmpty())
        return std::nullopt;
    const QString fade = QStringLiteral("trLen>FrameCount(tc)?FrameCount(tc):trLen");
    QString s = "LoadPlugin(\"C:\\App\\scripts\\TransAll.dll\")\r\nImport(\"C:\\App\\scripts\\jdl-util.avsi\")\r\n";
    s += QStringLiteral("out=Import(\"%1\")\r\n").arg(mainScript);
    s += "fr = FrameRate(out)\r\ntrLen = Round(0.5 * fr)\r\ntrLen =  trLen<2?2:trLen\r\n";
    QString chain;
    for (int k = 1; k <= n; ++k) {
        s += QStringLiteral("slide%1 = ConvertToFormat(AudioDub(ImageSource(\"%2\", fps = fr, pixel_type = \"RGB32\"), "
                            "BlankClip),out)\r\n")
                 .arg(k)
                 .arg(slidePicture(dir, k));
        s += QStringLiteral("slideLen%1 = Round(2*fr)+(trLen * 2)\r\n").arg(k);
        const int first = 4 * (k - 1) + 1;
        if (k == 1) {
            chain += "ovlay = b.Trim2(0,Round(1 * fr))\r\ntc = slide1.Trim2(0,slideLen1)\r\n";
            chain += QStringLiteral("ovlay = Dissolve(ovlay , tc, %1)\r\n").arg(fade);
        } else {
            chain += QStringLiteral("tc = b.Trim2(0, Round(%1 * fr)-Round(%2 * fr)-Round(2*fr))\r\n").arg(first).arg(first - 4);
            chain += QStringLiteral("ovlay = Dissolve(ovlay, tc, %1)\r\n").arg(fade);
            chain += QStringLiteral("tc = slide%1.Trim2(0,slideLen%1)\r\n").arg(k);
            chain += QStringLiteral("ovlay = Dissolve(ovlay ,tc, %1)\r\n").arg(fade);
        }
    }
    chain += QStringLiteral("tc = b.Trim2(0, Round(%1 * fr)-Round(%2 * fr)-Round(2*fr))\r\n").arg(4 * n).arg(4 * n - 3);
    chain += QStringLiteral("ovlay = Dissolve(ovlay, tc, %1)\r\n").arg(fade);
    chain += "out = Overlay(out,ovlay ,mask=showalpha(ovlay))\r\n";
    s += "b = Blackness(slide1)\r\n\r\n" + chain + "\r\nreturn out";
    const QString name = QStringLiteral("interleave%1").arg(n);
    Case c{"interleave", n, dir + "/" + name + ".avs", dir + "/hand-" + name + ".sh"};
    if (!writeFile(c.script, s))
        return std::nullopt;

    // By hand: the slides from the concat list, scaled once each, repeated to 15 fps and cut to
    // the recording's frames; one alpha ramp of a slide's 60 frames (8 transparent, 7 fading
    // in, 31 opaque, 7 fading out, 7 transparent), looped once a slide; the slides with that
    // alpha, premultiplied, laid over the recording at 15 fps, whose sound is kept. The ramp
    // is full-range white (255): the colour source's white is video-range (235), which as an
    // alpha would leave every slide at 92 % of its opacity. The graph runs in one thread; the
    // decoders keep ffmpeg's own threads (one thread each was no faster here).
    const QString graph = QStringLiteral("[1:v]scale=320:240:flags=bicubic,fps=15,trim=end_frame=%1[s];"
                                         "color=s=320x240:r=15:d=4,format=gray,lutyuv=y=255,fade=t=in:s=7:n=8,"
                                         "fade=t=out:s=45:n=8,loop=loop=%2:size=60[ramp];"
                                         "[s][ramp]alphamerge,premultiply=inplace=1[layer];"
                                         "[0:v]fps=15,scale=320:240:flags=bilinear[rec];"
                                         "[rec][layer]overlay[v]")
                              .arg(60 * n)
                              .arg(n - 1);
    if (!writeScript(c.hand, "exec " + ffmpegLine(QStringList{"-i", recording, "-f", "concat", "-safe", "0", "-i", listFile,
                                                              "-filter_complex_threads", "1", "-filter_complex", graph,
                                                              "-map", "[v]", "-map", "0:a"}
                                                  + kEncode)
                                 + " \"$1\"\n"))
        return std::nullopt;
    return c;
}

// Three recordings of 5 s and an intro of 4 s at 640x480, 30 fps, and a 160x120 picture.
bool makePostSources(const QString& dir)
{
    for (int k = 0; k < 4; ++k) {
        const QString file = dir + (k < 3 ? QStringLiteral("/post%1.avi").arg(k) : QStringLiteral("/intro.avi"));
        if (!QFile::exists(file)
            && !ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=640x480:rate=30"), "-f", "lavfi", "-i",
                        QStringLiteral("sine=frequency=%1:sample_rate=44100").arg(300 + 100 * k), "-t",
                        k < 3 ? "5" : "4", "-ac", "2", "-c:v", "mpeg4", "-q:v", "4", "-c:a", "pcm_s16le", file}))
            return false;
    }
    const QString logo = dir + "/logo.png";
    return QFile::exists(logo)
        || ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120", "-frames:v", "1", logo});
}

QString assTime(double seconds)
{
    const qint64 cs = qint64(std::llround(seconds * 100));
    return QStringLiteral("%1:%2:%3.%4")
        .arg(cs / 360000)
        .arg(cs / 6000 % 60, 2, 10, QLatin1Char('0'))
        .arg(cs / 100 % 60, 2, 10, QLatin1Char('0'))
        .arg(cs % 100, 2, 10, QLatin1Char('0'));
}

// Post-production over a main script of n clips of 1.5 s joined by 0.5 s wipes (the
// script builder's transition form, 640x480, 30 fps): an intro clip dissolved in, a text
// title and a picture over the main part's first 2 s, five rolling credits on black after
// it and 2-frame fades at both ends; as the post-production editor's script writer writes
// it.
std::optional<Case> postCase(const QString& dir, int n)
{
    if (!makePostSources(dir))
        return std::nullopt;
    const QString mainScript = dir + QStringLiteral("/postmain%1.avs").arg(n);
    QString m = "LoadPlugin(\"C:\\App\\scripts\\TransAll.dll\")\r\nImport (\"C:\\App\\scripts\\shared.avsi\")\r\n\r\n\r\n";
    QString joined;
    for (int i = 0; i < n; ++i) {
        const QString file = dir + QStringLiteral("/post%1.avi").arg(i % 3);
        if (i == 0)
            m += QStringLiteral("c0 = BilinearResize(AVISource(\"%1\").ConvertToRGB32(),640,480)\r\n").arg(file);
        else
            m += QStringLiteral("c%1 = ConvertToFormat(AVISource(\"%2\"),c0).ConvertToRGB32()\r\n").arg(i).arg(file);
        const QString trim = QStringLiteral("Trim2(c%1, Round(Framerate(c%1)*0.5), Round(Framerate(c%1)*2))").arg(i);
        if (i == 0)
            joined += "out = " + trim + "\r\n";
        else
            joined += "tc = " + trim + "\r\nout = TransWipe(out,tc, trLen>FrameCount(tc)?FrameCount(tc):trLen)\r\n";
    }
    m += "\r\nc0 = Audiochannels(c0)==0?AudioDub(c0,BlankClip(stereo=true)):c0\r\n";
    m += "trLen = Round(0.5 * FrameRate(c0))\r\ntrLen =  trLen<2?2:trLen\r\n\r\n\r\n" + joined + "return DelayAudio(out,0)\r\n";
    if (!writeFile(mainScript, m))
        return std::nullopt;
    const int credits = 5;
    QString s = "LoadPlugin(\"C:/App/scripts/SubtitleEx.dll\")\r\n";
    s += QStringLiteral("out=Import(\"%1\")\r\nfr=FrameRate(out)\r\niFrameCount = 0\r\n# begin intro\r\n").arg(mainScript);
    s += QStringLiteral("video = DirectShowSource(\"%1\")\r\n").arg(dir + "/intro.avi");
    s += "intro = ConvertToFormat(ConvertToRGB32(video).trim(Round(FrameRate(video)*0),Round(FrameRate(video)*3)),out)\r\n"
         "out = Dissolve(intro,out,10)\r\niFrameCount = FrameCount(intro)\r\n# end intro\r\n"
         "imFrameCount = FrameCount(out)\r\noFrameCount = 0\r\nimoFrameCount = FrameCount(out)\r\n# begin titles\r\n"
         "w = width(out)\r\nh = height(out)\r\nLines = 1\r\nfontSize = 32\r\nfontName = \"Arial\"\r\n"
         "textColor = $0FFFFFF\r\nhaloColor = $FFFFFFFF\r\nx = w / 2\r\n"
         "y = (h - ((Lines-1) * FontSize)  + (fontSize/2)) / 2\r\n"
         "out = SubtitleEx(out, \"Welcome\", x, y, iFrameCount + (Round(0*fr)), iFrameCount + Round((2)*fr), "
         "fontName , \"cf(10,10)\", fontSize, textColor, haloColor)\r\n";
    s += QStringLiteral("out = Logo(out,\"%1\",iFrameCount + Round(0*fr),Round(fr*2),10,10,-1,20,20,100)\r\n").arg(dir + "/logo.png");
    s += QStringLiteral("# end titles\r\n# begin credits\r\ncreditCount = %1\r\n").arg(credits);
    s += "creditSpeed = 4\r\ncreditSpacing = 2.5\r\ncreditFont = \"Arial\"\r\ncreditTextColor = $FFFFFF\r\n"
         "creditHaloColor = $000000\r\ncreditSize = 20\r\ncreditTimeshift = 0\r\ncreditEdgeWidth = 10\r\n"
         "startTime = Float(imFrameCount / fr) + creditTimeshift\r\n"
         "outlen = GetCreditLength(creditCount, creditSpacing, creditSize, creditSpeed, c = out) + creditTimeshift - (oFrameCount/fr)\r\n"
         "outlen = (outlen < 1) ? 1:outlen\r\nout = Dissolve(out, BlankClip(out, Int(fr * outlen) + 10), 10)\r\n";
    for (int k = 1; k <= credits; ++k)
        s += QStringLiteral("out = AddCredit(out, \"Role %1\", \"Person %1\", startTime,creditSpacing, creditFont, creditSize, "
                            "creditTextColor, creditHaloColor, creditSpeed,creditEdgeWidth)\r\n")
                 .arg(k);
    s += "# end credits\r\nreturn out.FadeIO(2,2)\r\n";
    Case c{"post", n, dir + QStringLiteral("/post%1.avs").arg(n), dir + QStringLiteral("/hand-post%1.sh").arg(n)};
    if (!writeFile(c.script, s))
        return std::nullopt;
    QStringList direct;

    // By hand: the intro, the clips and the black of the credits as pieces of one concat
    // with the fades and wipes between them, one subtitle file for the title and the
    // credits, the picture held for its 60 frames and laid over its span, the end fades.
    const int introFrames = 91, clipFrames = 45, wipe = 15, dissolve = 10;
    const qint64 perFrame = 1470; // 44100 / 30
    const int before = introFrames + n * clipFrames - (n - 1) * wipe - dissolve;
    const int blackFrames = int(30 * ((480 + credits * 20 * 2.5) / 120.0)) + 10;
    const int total = before + blackFrames - dissolve;
    struct Segment {
        QString video, audio;
        int frames;
        int overlap; // frames shared with the segment before
        QString transition;
    };
    std::vector<Segment> segments;
    direct << "-i" << dir + "/intro.avi";
    segments.push_back({"[0:v]trim=end_frame=91,setpts=PTS-STARTPTS",
                        QStringLiteral("[0:a]atrim=end_sample=%1,asetpts=PTS-STARTPTS").arg(introFrames * perFrame),
                        introFrames, 0, {}});
    for (int i = 0; i < n; ++i) {
        direct << "-i" << dir + QStringLiteral("/post%1.avi").arg(i % 3);
        segments.push_back({QStringLiteral("[%1:v]trim=start_frame=15:end_frame=60,setpts=PTS-STARTPTS").arg(i + 1),
                            QStringLiteral("[%1:a]atrim=start_sample=22050:end_sample=%2,asetpts=PTS-STARTPTS")
                                .arg(i + 1)
                                .arg(22050 + clipFrames * perFrame),
                            clipFrames, i == 0 ? dissolve : wipe, i == 0 ? "fade" : "wipeleft"});
    }
    segments.push_back({QStringLiteral("color=c=black:s=640x480:r=30,trim=end_frame=%1").arg(blackFrames),
                        QStringLiteral("anullsrc=r=44100:cl=stereo,atrim=end_sample=%1").arg(blackFrames * perFrame),
                        blackFrames, dissolve, "fade"});
    QStringList graph, video, sound;
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& g = segments[i];
        const int head = g.overlap, tail = i + 1 < segments.size() ? segments[i + 1].overlap : 0;
        const int parts = 1 + (head ? 1 : 0) + (tail ? 1 : 0);
        QStringList vl, al;
        for (int p = 0; p < parts; ++p) {
            vl << QStringLiteral("[s%1v%2]").arg(i).arg(p);
            al << QStringLiteral("[s%1a%2]").arg(i).arg(p);
        }
        graph << g.video + (parts > 1 ? QStringLiteral(",split=%1").arg(parts) : QString()) + vl.join("");
        graph << g.audio + (parts > 1 ? QStringLiteral(",asplit=%1").arg(parts) : QString()) + al.join("");
        int p = 0;
        if (head) {
            graph << vl[p] + QStringLiteral("trim=end_frame=%1[h%2v]").arg(head).arg(i);
            graph << al[p] + QStringLiteral("atrim=end_sample=%1[h%2a]").arg(head * perFrame).arg(i);
            ++p;
            graph << QStringLiteral("[e%1v][h%2v]xfade=transition=%3:duration=%4:offset=0[x%2v]")
                         .arg(i - 1)
                         .arg(i)
                         .arg(g.transition, QString::number(head / 30.0, 'f', 6));
            graph << QStringLiteral("[e%1a][h%2a]acrossfade=ns=%3:c1=tri:c2=tri[x%2a]").arg(i - 1).arg(i).arg(head * perFrame);
            video << QStringLiteral("[x%1v]").arg(i);
            sound << QStringLiteral("[x%1a]").arg(i);
        }
        graph << vl[p] + QStringLiteral("trim=start_frame=%1:end_frame=%2,setpts=PTS-STARTPTS[b%3v]").arg(head).arg(g.frames - tail).arg(i);
        graph << al[p] + QStringLiteral("atrim=start_sample=%1:end_sample=%2,asetpts=PTS-STARTPTS[b%3a]")
                             .arg(head * perFrame)
                             .arg((g.frames - tail) * perFrame)
                             .arg(i);
        ++p;
        if (tail) {
            graph << vl[p] + QStringLiteral("trim=start_frame=%1,setpts=PTS-STARTPTS[e%2v]").arg(g.frames - tail).arg(i);
            graph << al[p] + QStringLiteral("atrim=start_sample=%1,asetpts=PTS-STARTPTS[e%2a]").arg((g.frames - tail) * perFrame).arg(i);
        }
        video << QStringLiteral("[b%1v]").arg(i);
        sound << QStringLiteral("[b%1a]").arg(i);
    }
    const int logoInput = n + 1;
    direct << "-framerate" << "30" << "-i" << dir + "/logo.png";
    QString ass = "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 480\nWrapStyle: 2\nScaledBorderAndShadow: yes\n\n"
                  "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
                  "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
                  "Alignment, MarginL, MarginR, MarginV, Encoding\n"
                  "Style: Default,Arial,20,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,0,0,7,0,0,0,1\n\n"
                  "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    ass += QStringLiteral("Dialogue: 0,%1,%2,Default,,0,0,0,,{\\an8\\fs32\\pos(320,216)\\fad(333,333)}Welcome\n")
               .arg(assTime((introFrames - 0.5) / 30), assTime((introFrames + 60 + 0.5) / 30));
    const double start = before / 30.0;
    for (int k = 0; k < credits; ++k) {
        const double from = start + k * 50 / 120.0, to = from + 530 / 120.0;
        ass += QStringLiteral("Dialogue: 0,%1,%2,Default,,0,0,0,,{\\an9\\bord2\\move(315,480,315,-50)}Role %3\n")
                   .arg(assTime(from), assTime(to))
                   .arg(k + 1);
        ass += QStringLiteral("Dialogue: 0,%1,%2,Default,,0,0,0,,{\\an7\\bord2\\move(325,480,325,-50)}Person %3\n")
                   .arg(assTime(from), assTime(to))
                   .arg(k + 1);
    }
    const QString assFile = dir + QStringLiteral("/post%1.ass").arg(n);
    graph << video.join("") + QStringLiteral("concat=n=%1:v=1:a=0,ass=filename=%2[seq]").arg(video.size()).arg(assFile);
    graph << QStringLiteral("[%1:v]format=rgba,tpad=stop_mode=clone:stop=59,fade=t=in:n=10:alpha=1,"
                            "fade=t=out:s=50:n=10:alpha=1,settb=1/30,setpts=N+%2[logo]")
                 .arg(logoInput)
                 .arg(introFrames);
    graph << QStringLiteral("[seq][logo]overlay=x=20:y=20:eof_action=pass,fade=t=in:n=2,fade=t=out:s=%1:n=2[v]").arg(total - 2);
    graph << sound.join("") + QStringLiteral("concat=n=%1:v=0:a=1,afade=t=in:ns=2940,afade=t=out:ss=%2:ns=2940[a]")
                                  .arg(sound.size())
                                  .arg(total * perFrame - 2940);
    const QString graphFile = dir + QStringLiteral("/post%1.graph").arg(n);
    if (!writeFile(graphFile, graph.join(";\n")) || !writeFile(assFile, ass))
        return std::nullopt;
    direct << "-filter_complex_threads" << "1" << "-filter_complex_script" << graphFile << "-map" << "[v]" << "-map"
             << "[a]";
    if (!writeScript(c.hand, "exec " + ffmpegLine(direct + kEncode) + " \"$1\"\n"))
        return std::nullopt;
    return c;
}

// How the hand-written command of a form is made, for the closing note.
QString baselineNote(const QString& form)
{
    if (form == "main")
        return "each take an input cut once, seeked to its 2 s (-ss 0.5 -t 2, decoders sharing the processors), "
               "brought to 15 fps (its even pictures, those the script keeps) and then scaled to 320x240, its first "
               "and last 5 pictures split off for the cross-fades (blended by their times as at 30 fps), all in one "
               "concat, and the sound cut 0.2 s earlier; one filter thread; from 300 takes on, parts of 50 takes "
               "each rendered so (at 15 fps) by an ffmpeg of its own into a named pipe, two at a time, read one after "
               "the other by the one encode";
    if (form == "slides")
        return "the pictures from one concat list, each scaled once to 320x240, repeated to 15 fps and cut to the "
               "recording's frames; the recording's sound mapped as it is";
    if (form == "overlay")
        return "the slides as by hand for slides-only, cut before the overlay; the recording brought to 15 fps, then "
               "scaled once to 160x120 (bicubic) and laid over at (150, 110); one filter thread "
               "(-filter_complex_threads 1) and one decoder thread an input (-threads 1)";
    if (form == "interleave")
        return "the slides from one concat list, each scaled once, repeated to 15 fps and cut to the recording's "
               "frames; one alpha ramp of a slide's 60 frames, full-range white (lutyuv=y=255) faded in and out, "
               "looped once a slide (loop=N-1), alphamerge, premultiply, "
               "laid over the recording brought to 15 fps and scaled to 320x240; one filter thread "
               "(-filter_complex_threads 1), decoders with ffmpeg's own threads";
    if (form == "post")
        return "the intro, the clips and the credits' black as pieces of one concat with the cross-fades and wipes "
               "between them, one subtitle file for the title and the credits, the picture held for its 60 frames with "
               "its fades and laid over its span, the end fades; one filter thread";
    return "none";
}

// Whole numbers above 0, separated by commas; nothing when the text holds anything else.
std::optional<QList<int>> numbers(const QString& text)
{
    QList<int> list;
    for (const QString& part : text.split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.toInt(&ok);
        if (!ok || n <= 0)
            return std::nullopt;
        list << n;
    }
    if (list.isEmpty())
        return std::nullopt;
    return list;
}

const QStringList kForms = {"main", "slides", "overlay", "interleave", "post"};

void usage(QTextStream& to)
{
    to << "usage: avsbench [--forms FORM,...] [--sizes N,...] [--rounds N] [WORK_FOLDER]\n"
          "Compares the script renderer (apps/avsrender) with hand-written ffmpeg commands for the same\n"
          "output: time and peak memory, cold and warm, and that both give the same pictures.\n"
          "\n"
          "  --forms FORM,...  the script forms to run: main, slides, overlay, interleave, post (all)\n"
          "  --form FORM       the same, for one form\n"
          "  --sizes N,...     the sizes to run: takes, slides or clips (3,30,300; main also 1000)\n"
          "  --size N          the same, for one size\n"
          "  --rounds N        rounds a case, each a cold and a warm pair (3)\n"
          "  --help            this text\n"
          "  WORK_FOLDER       where the media, scripts, commands and outputs go (a temporary folder)\n"
          "\n"
          "Exit code 0 when every case ran with the same outputs on both sides, 1 when one did not,\n"
          "2 for a wrong command line.\n";
    to.flush();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList forms = kForms;
    QList<int> sizes = {3, 30, 300};
    bool defaultSizes = true;
    int rounds = 3;
    QString dir;
    QStringList args = app.arguments().mid(1);
    QTextStream err(stderr);
    const auto refuse = [&](const QString& why) {
        err << "avsbench: " << why << "\n";
        usage(err);
        return 2;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--help" || a == "-h") {
            usage(out);
            return 0;
        }
        const bool takesValue = a == "--forms" || a == "--form" || a == "--sizes" || a == "--size" || a == "--rounds";
        if (takesValue && i + 1 >= args.size())
            return refuse(a + " needs a value");
        if (a == "--forms" || a == "--form") {
            forms = args[++i].split(',', Qt::SkipEmptyParts);
            for (const QString& form : forms) {
                if (!kForms.contains(form))
                    return refuse(QStringLiteral("no form \"%1\" (the forms: %2)").arg(form, kForms.join(", ")));
            }
            if (forms.isEmpty() || (a == "--form" && forms.size() != 1))
                return refuse(a + " needs " + (a == "--form" ? "one form" : "forms"));
        } else if (a == "--sizes" || a == "--size") {
            const std::optional<QList<int>> given = numbers(args[++i]);
            if (!given || (a == "--size" && given->size() != 1))
                return refuse(a + " needs " + (a == "--size" ? "a whole number" : "whole numbers") + " above 0, not \""
                              + args[i] + '"');
            sizes = *given;
            defaultSizes = false;
        } else if (a == "--rounds") {
            const std::optional<QList<int>> given = numbers(args[++i]);
            if (!given || given->size() != 1)
                return refuse("--rounds needs a whole number above 0, not \"" + args[i] + '"');
            rounds = given->first();
        } else if (a.startsWith('-')) {
            return refuse("unknown option " + a);
        } else if (!dir.isEmpty()) {
            return refuse("one work folder only, not \"" + dir + "\" and \"" + a + '"');
        } else {
            dir = a;
        }
    }
    QTemporaryDir temp;
    if (dir.isEmpty())
        dir = temp.path();
    QDir().mkpath(dir);
    out << "media, scripts and hand-written commands in " << dir << "; " << rounds
        << " rounds a case, each a cold and a warm pair, each side first every other round" << Qt::endl;
    bool allSame = true;
    for (const QString& form : forms) {
        QList<int> formSizes = sizes;
        if (form == "main" && defaultSizes)
            formSizes << 1000;
        for (const int n : formSizes) {
            std::optional<Case> c;
            if (form == "main")
                c = mainCase(dir, n);
            else if (form == "slides" || form == "overlay")
                c = slidesCase(dir, n, form == "overlay");
            else if (form == "interleave")
                c = interleaveCase(dir, n);
            else if (form == "post")
                c = postCase(dir, n);
            if (!c) {
                out << form << ' ' << n << ": the media or scripts could not be made" << Qt::endl;
                allSame = false;
                continue;
            }
            allSame = compare(*c, dir, rounds) && allSame;
        }
    }
    out << "How each hand-written command was made (same encode, same output as the renderer's):" << Qt::endl;
    for (const QString& form : forms)
        out << "  " << form << ": " << baselineNote(form) << Qt::endl;
    if (!allSame)
        out << "FAILED: not every case ran with the same output on both sides" << Qt::endl;
    return allSame ? 0 : 1;
}

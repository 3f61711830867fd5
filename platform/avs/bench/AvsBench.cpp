// Benchmark of the script renderer against hand-written ffmpeg commands (not a test;
// timings depend on the machine).
//
//   avsbench [--forms main,slides,overlay,interleave,post] [--sizes 3,30,300] [--rounds 3] [WORK_FOLDER]
//
// For each script form and size it writes the script as the authoring program does, renders
// it through the renderer (apps/avsrender render, which reads the script, probes its
// sources and runs ffmpeg) and renders the same frames and sound with one ffmpeg command
// written by hand for that result, both with the same encode (x264, AAC 128k).
// Each round runs both, each side first every other round. It prints each side's best and
// median wall time and peak memory (the processes of a run together) and the ratios
// renderer / hand-written (of the bests, of the medians, and the median of each round's
// ratio), on lines that say what was compared.
//
// Forms (the encode is x264 veryfast unless the form says otherwise):
//   main     the main script: takes dissolved into each other over 10 frames, sync, 15 fps
//            (sizes are takes; without --sizes also 1,000 takes, which by hand are encoded
//            in parts of 50 takes that the concat demuxer joins without encoding again)
//   slides   the slides-only layout: a picture a slide for 4 s over one recording
//   overlay  the same with the recording laid over the slides, scaled down
//   interleave  the recording with each slide dissolved in over it for 2 s of its 4 s
//   post     post-production: intro, text title, picture, credits and end fades over a main
//            script of clips joined by wipes, 640x480, encoded with x264 medium (sizes are clips)
// Media are made once in WORK_FOLDER (a temporary folder when none is given).

#include "Renderer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QTextStream out(stdout);

struct Measure {
    bool ok = false;
    double seconds = 0;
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

// Runs the program to its end, with its output thrown away. The peak memory is the larger
// of the largest resident set of the process or any process it waited for, and the
// resident sets of the process and its descendants together (looked at every 50 ms), so
// that processes running side by side count together.
Measure measure(const QString& program, const QStringList& arguments)
{
    std::vector<QByteArray> words;
    words.push_back(QFile::encodeName(program));
    for (const QString& a : arguments)
        words.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = fork();
    if (pid == 0) {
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double best(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

const QStringList kEncode = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p",
                             "-c:a",  "aac",     "-b:a",    "128k"};

// One comparison: the script for the renderer and the hand-written command's arguments
// (inputs and filter graph file; the encode and the output are added here).
struct Case {
    QString form;
    int size = 0;
    QString script;
    QStringList direct;
    QStringList encode = kEncode;
    // Commands the hand-written side runs first, each with its encode and output.
    QList<QStringList> directParts = {};
    // Whether the encode and the output are to be added to direct (false: it has its own).
    bool directEncodes = true;
};

// From this many takes on, the hand-written main script is encoded in parts of kTakesAPart.
constexpr int kLongScript = 300;
constexpr int kTakesAPart = 50;

QString avsrenderProgram()
{
    const QString beside = QFileInfo(avs::Renderer::ffmpegProgram()).absolutePath() + "/avsrender";
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QCoreApplication::applicationDirPath() + "/../app/apps/avsrender";
}

void compare(const Case& c, const QString& dir, int rounds)
{
    const QString output = dir + "/out.mp4";
    std::vector<double> rt, rm, dt, dm;
    for (int round = 0; round < rounds; ++round) {
        const auto renderer = [&] { return measure(avsrenderProgram(), QStringList{"render", c.script, output} + c.encode); };
        // The hand-written side's time is that of all its commands, its memory their largest.
        const auto handWritten = [&] {
            Measure d{true, 0, 0};
            QList<QStringList> commands = c.directParts;
            commands << c.direct + (c.directEncodes ? c.encode : QStringList()) + QStringList{output};
            for (const QStringList& command : std::as_const(commands)) {
                const Measure m =
                    measure(avs::Renderer::ffmpegProgram(), QStringList{"-v", "error", "-nostdin", "-y"} + command);
                d.ok = d.ok && m.ok;
                d.seconds += m.seconds;
                d.megabytes = std::max(d.megabytes, m.megabytes);
            }
            return d;
        };
        // Each side goes first every other round.
        Measure r, d;
        if (round % 2 == 0) {
            r = renderer();
            d = handWritten();
        } else {
            d = handWritten();
            r = renderer();
        }
        if (!r.ok || !d.ok) {
            out << c.form << ' ' << c.size << ": " << (!r.ok ? "the renderer" : "the hand-written command")
                << " failed" << Qt::endl;
            return;
        }
        rt.push_back(r.seconds);
        rm.push_back(r.megabytes);
        dt.push_back(d.seconds);
        dm.push_back(d.megabytes);
    }
    const auto f = [](double v, int decimals = 2) { return QString::number(v, 'f', decimals); };
    out << c.form << ' ' << c.size << ": renderer " << f(best(rt)) << " s (median " << f(median(rt)) << "), "
        << f(*std::max_element(rm.begin(), rm.end()), 0) << " MB; hand-written ffmpeg " << f(best(dt))
        << " s (median " << f(median(dt)) << "), " << f(*std::max_element(dm.begin(), dm.end()), 0) << " MB"
        << Qt::endl;
    // The ratio of each round's pair: the machine's speed drifts less within a round.
    std::vector<double> paired;
    for (size_t k = 0; k < rt.size(); ++k)
        paired.push_back(rt[k] / dt[k]);
    out << c.form << ' ' << c.size << ": renderer / hand-written ffmpeg, time best " << f(best(rt) / best(dt), 3)
        << " median " << f(median(rt) / median(dt), 3) << " median of the rounds' pairs " << f(median(paired), 3)
        << " (goal <= 1.2); peak memory "
        << f(*std::max_element(rm.begin(), rm.end()) / *std::max_element(dm.begin(), dm.end()), 3)
        << " (goal <= 1.5)" << Qt::endl;
}

// Three recordings of 5 s at 320x240, 30 fps, that the takes cycle through.
bool makeTakeSources(const QString& dir)
{
    for (int k = 0; k < 3; ++k) {
        const QString file = dir + QStringLiteral("/take%1.avi").arg(k);
        if (!QFile::exists(file)
            && !ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=320x240:rate=30"), "-f", "lavfi", "-i",
                        QStringLiteral("sine=frequency=%1:sample_rate=44100").arg(300 + 100 * k), "-t", "5", "-ac",
                        "2", "-c:v", "mpeg4", "-q:v", "4", "-c:a", "pcm_s16le", file}))
            return false;
    }
    return true;
}

// The hand-written graph of takes first .. last - 1 of the n takes (all of them, or a part
// that starts with the cross-fade from the take before it): each take trimmed, its first and
// last 10 frames split off for the cross-fades, everything in one concat, then 15 fps; the
// sound alike, less 0.2 s at the start. The inputs are added to inputs.
QStringList handGraph(const QString& dir, int n, int first, int last, QStringList& inputs)
{
    const int frames = 60, overlap = 10, rate = 44100;
    const qint64 takeSamples = 2 * rate, overlapSamples = qint64(overlap) * rate / 30;
    QStringList graph;
    QStringList video, sound;
    int input = 0;
    // As fast as ffmpeg goes here: the decoders share the processors, and the graph runs in
    // one thread (its slice threads cost more than they gain).
    const int count = last - qMax(0, first - 1);
    const int threads = qMax(1, QThread::idealThreadCount() / count);
    for (int i = qMax(0, first - 1); i < last; ++i) {
        inputs << "-threads" << QString::number(threads) << "-i" << dir + QStringLiteral("/take%1.avi").arg(i % 3);
        const int k = input++;
        QString v = QStringLiteral("[%1:v]trim=start_frame=15:end_frame=75,setpts=PTS-STARTPTS").arg(k);
        QString a = QStringLiteral("[%1:a]atrim=start_sample=22050:end_sample=%2,asetpts=PTS-STARTPTS").arg(k).arg(22050 + takeSamples);
        if (i < first) {
            // Only the end of the take before the part, for the cross-fade into its first take.
            graph << v + QStringLiteral(",trim=start_frame=%1,setpts=PTS-STARTPTS[e%2v]").arg(frames - overlap).arg(i);
            graph << a + QStringLiteral(",atrim=start_sample=%1,asetpts=PTS-STARTPTS[e%2a]").arg(takeSamples - overlapSamples).arg(i);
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
            graph << vl[p] + QStringLiteral("trim=end_frame=%1[h%2v]").arg(overlap).arg(i);
            graph << al[p] + QStringLiteral("atrim=end_sample=%1[h%2a]").arg(overlapSamples).arg(i);
            ++p;
        }
        const int bodyFrom = head ? overlap : 0, bodyTo = i + 1 < n ? frames - overlap : frames;
        const qint64 bodyFromS = head ? overlapSamples : 0, bodyToS = i + 1 < n ? takeSamples - overlapSamples : takeSamples;
        graph << vl[p] + QStringLiteral("trim=start_frame=%1:end_frame=%2,setpts=PTS-STARTPTS[b%3v]").arg(bodyFrom).arg(bodyTo).arg(i);
        graph << al[p] + QStringLiteral("atrim=start_sample=%1:end_sample=%2,asetpts=PTS-STARTPTS[b%3a]").arg(bodyFromS).arg(bodyToS).arg(i);
        ++p;
        if (tail) {
            graph << vl[p] + QStringLiteral("trim=start_frame=%1,setpts=PTS-STARTPTS[e%2v]").arg(frames - overlap).arg(i);
            graph << al[p] + QStringLiteral("atrim=start_sample=%1,asetpts=PTS-STARTPTS[e%2a]").arg(takeSamples - overlapSamples).arg(i);
        }
        if (head) {
            graph << QStringLiteral("[e%1v][h%2v]xfade=transition=fade:duration=%3:offset=0[x%2v]")
                         .arg(i - 1).arg(i).arg(QString::number(overlap / 30.0, 'f', 6));
            graph << QStringLiteral("[e%1a][h%2a]acrossfade=ns=%3:c1=tri:c2=tri[x%2a]").arg(i - 1).arg(i).arg(overlapSamples);
            video << QStringLiteral("[x%1v]").arg(i);
            sound << QStringLiteral("[x%1a]").arg(i);
        }
        video << QStringLiteral("[b%1v]").arg(i);
        sound << QStringLiteral("[b%1a]").arg(i);
    }
    const qint64 totalFrames = qint64(n) * frames - qint64(n - 1) * overlap;
    const qint64 totalSamples = n * takeSamples - (n - 1) * overlapSamples - rate / 5;
    QString v = video.join("") + QStringLiteral("concat=n=%1:v=1:a=0,fps=15").arg(video.size());
    QString a = sound.join("") + QStringLiteral("concat=n=%1:v=0:a=1").arg(sound.size());
    if (first == 0 && last == n) {
        v += QStringLiteral(",trim=end_frame=%1").arg((totalFrames + 1) / 2);
        a += QStringLiteral(",atrim=start_sample=%1:end_sample=%2,asetpts=PTS-STARTPTS").arg(rate / 5).arg(rate / 5 + totalSamples);
    } else if (first == 0) {
        a += QStringLiteral(",atrim=start_sample=%1,asetpts=PTS-STARTPTS").arg(rate / 5);
    }
    graph << v + "[v]" << a + "[a]";
    return graph;
}

// The main script of n takes: 2 s of each (0.5 s to 2.5 s), dissolved over 10 frames, the
// sound 0.2 s earlier, at 15 fps; as the script builder writes it.
std::optional<Case> mainCase(const QString& dir, int n)
{
    if (!makeTakeSources(dir))
        return std::nullopt;
    QString s = "Import (\"C:\\App\\scripts\\shared.avsi\")\r\n\r\nImport (\"C:\\App\\scripts\\jdl-util.avsi\")\r\n\r\n";
    QStringList items;
    for (int i = 0; i < n; ++i) {
        const QString file = dir + QStringLiteral("/take%1.avi").arg(i % 3);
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
    Case c{"main", n, dir + QStringLiteral("/main%1.avs").arg(n), {}};
    if (!writeFile(c.script, s))
        return std::nullopt;

    if (n <= kLongScript) {
        const QString graphFile = dir + QStringLiteral("/main%1.graph").arg(n);
        if (!writeFile(graphFile, handGraph(dir, n, 0, n, c.direct).join(";\n")))
            return std::nullopt;
        c.direct << "-filter_complex_threads" << "1" << "-filter_complex_script" << graphFile << "-map" << "[v]"
                 << "-map" << "[a]";
        return c;
    }
    // A thousand takes in one command would take hours: by hand, the script is encoded in
    // parts of kTakesAPart takes (each with the cross-fade from the take before it) that the
    // concat demuxer then joins without encoding again.
    QString list = "ffconcat version 1.0\n";
    for (int first = 0, k = 0; first < n; first += kTakesAPart, ++k) {
        QStringList part;
        const QString graphFile = dir + QStringLiteral("/main%1-part%2.graph").arg(n).arg(k);
        const QString partFile = dir + QStringLiteral("/main%1-part%2.mp4").arg(n).arg(k);
        if (!writeFile(graphFile, handGraph(dir, n, first, qMin(n, first + kTakesAPart), part).join(";\n")))
            return std::nullopt;
        part << "-filter_complex_threads" << "1" << "-filter_complex_script" << graphFile << "-map" << "[v]" << "-map"
             << "[a]" << kEncode << partFile;
        c.directParts << part;
        list += QStringLiteral("file '%1'\n").arg(partFile);
    }
    const QString listFile = dir + QStringLiteral("/main%1.ffconcat").arg(n);
    if (!writeFile(listFile, list))
        return std::nullopt;
    c.direct << "-f" << "concat" << "-safe" << "0" << "-i" << listFile << "-c" << "copy";
    c.directEncodes = false;
    return c;
}

// A recording of n x 4 s at 320x240, 15 fps, and n slide pictures at 640x480.
bool makeSlideSources(const QString& dir, int n)
{
    const QString recording = dir + QStringLiteral("/recording%1.avi").arg(n);
    if (!QFile::exists(recording)
        && !ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=15", "-f", "lavfi", "-i",
                    "sine=sample_rate=44100", "-t", QString::number(4 * n), "-ac", "2", "-c:v", "mpeg4", "-q:v", "4",
                    "-c:a", "pcm_s16le", recording}))
        return false;
    QDir().mkpath(dir + "/slides");
    if (!QFile::exists(dir + QStringLiteral("/slides/slide%1.png").arg(n, 4, 10, QLatin1Char('0')))
        && !ffmpeg({"-f", "lavfi", "-i", "testsrc=size=640x480:rate=1", "-frames:v", QString::number(n), "-start_number",
                    "1", dir + "/slides/slide%04d.png"}))
        return false;
    return true;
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

// The slides-only layout (overlay false) or the overlay layout over n slides of 4 s each.
std::optional<Case> slidesCase(const QString& dir, int n, bool overlay)
{
    if (!makeSlideSources(dir, n))
        return std::nullopt;
    const QString recording = dir + QStringLiteral("/recording%1.avi").arg(n);
    const QString mainScript = recordingScript(dir, n);
    if (mainScript.isEmpty())
        return std::nullopt;
    QString s = QStringLiteral("Import (\"C:\\App\\scripts\\shared.avsi\")\r\n\r\nout=Import(\"%1\")\r\n").arg(mainScript);
    s += "slidesEnd = Round(FrameCount(out) * 15.0 / FrameRate(out))\r\n";
    QStringList names;
    QString list;
    for (int k = 1; k <= n; ++k) {
        const QString picture = dir + QStringLiteral("/slides/slide%1.png").arg(k, 4, 10, QLatin1Char('0'));
        const QString end = k < n ? QStringLiteral("59") : QStringLiteral("(slidesEnd>%1?slidesEnd-%1:0)").arg(60 * (k - 1));
        s += QStringLiteral("slide%1 = ImageSource(\"%2\", fps = 15, pixel_type = \"RGB32\", end=%3)\r\n").arg(k).arg(picture, end);
        names << QStringLiteral("slide%1").arg(k);
        list += QStringLiteral("file '%1'\nduration 4\n").arg(picture);
    }
    list += QStringLiteral("file '%1'\n").arg(dir + QStringLiteral("/slides/slide%1.png").arg(n, 4, 10, QLatin1Char('0')));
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
    Case c{form, n, dir + QStringLiteral("/%1%2.avs").arg(form).arg(n), {}};
    const QString listFile = dir + QStringLiteral("/slides%1.ffconcat").arg(n);
    if (!writeFile(c.script, s) || !writeFile(listFile, "ffconcat version 1.0\n" + list))
        return std::nullopt;

    // By hand: the pictures from a concat list with their durations, scaled once each,
    // repeated to 15 fps; the recording's sound (and pictures, scaled down, laid over).
    const QString frames = QString::number(60 * n);
    c.direct << "-i" << recording << "-f" << "concat" << "-safe" << "0" << "-i" << listFile << "-filter_complex";
    if (overlay)
        c.direct << "[1:v]scale=320:240,fps=15[s];[0:v]scale=160:120:flags=bicubic[r];[s][r]overlay=150:110,trim=end_frame="
                + frames + "[v]";
    else
        c.direct << "[1:v]scale=320:240:flags=bilinear,fps=15,trim=end_frame=" + frames + "[v]";
    c.direct << "-map" << "[v]" << "-map" << "0:a";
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
    if (mainScript.isEmpty())
        return std::nullopt;
    const QString fade = QStringLiteral("trLen>FrameCount(tc)?FrameCount(tc):trLen");
    QString s = "LoadPlugin(\"C:\\App\\scripts\\TransAll.dll\")\r\nImport(\"C:\\App\\scripts\\jdl-util.avsi\")\r\n";
    s += QStringLiteral("out=Import(\"%1\")\r\n").arg(mainScript);
    s += "fr = FrameRate(out)\r\ntrLen = Round(0.5 * fr)\r\ntrLen =  trLen<2?2:trLen\r\n";
    QString chain;
    for (int k = 1; k <= n; ++k) {
        const QString picture = dir + QStringLiteral("/slides/slide%1.png").arg(k, 4, 10, QLatin1Char('0'));
        s += QStringLiteral("slide%1 = ConvertToFormat(AudioDub(ImageSource(\"%2\", fps = fr, pixel_type = \"RGB32\"), "
                            "BlankClip),out)\r\n")
                 .arg(k)
                 .arg(picture);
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
    Case c{"interleave", n, dir + QStringLiteral("/interleave%1.avs").arg(n), {}};
    if (!writeFile(c.script, s))
        return std::nullopt;

    // By hand: each slide decoded once, scaled, held for its 46 frames with its colour and
    // alpha faded in and out over 8 frames; transparent black between; one concat laid over
    // the recording, whose sound is kept.
    c.direct << "-i" << recording;
    QStringList graph;
    QString layer;
    const auto gap = [&](int frames, int k) {
        graph << QStringLiteral("color=c=0x00000000:s=320x240:r=15,format=rgba,trim=end_frame=%1[g%2]").arg(frames).arg(k);
        layer += QStringLiteral("[g%1]").arg(k);
    };
    gap(7, 0);
    for (int k = 1; k <= n; ++k) {
        c.direct << "-framerate" << "15" << "-i" << dir + QStringLiteral("/slides/slide%1.png").arg(k, 4, 10, QLatin1Char('0'));
        graph << QStringLiteral("[%1:v]scale=320:240:flags=bicubic,format=rgba,tpad=stop_mode=clone:stop=45,"
                                "fade=t=in:n=8,fade=t=in:n=8:alpha=1,fade=t=out:s=38:n=8,fade=t=out:s=38:n=8:alpha=1[s%1]")
                     .arg(k);
        layer += QStringLiteral("[s%1]").arg(k);
        gap(k < n ? 14 : 7, k);
    }
    graph << layer + QStringLiteral("concat=n=%1:v=1:a=0[layer]").arg(2 * n + 1);
    graph << QStringLiteral("[0:v][layer]overlay=eof_action=repeat,trim=end_frame=%1[v]").arg(60 * n);
    const QString graphFile = dir + QStringLiteral("/interleave%1.graph").arg(n);
    if (!writeFile(graphFile, graph.join(";\n")))
        return std::nullopt;
    // One filter thread, as the renderer runs its graph: faster here than slice threads.
    c.direct << "-filter_complex_threads" << "1" << "-filter_complex_script" << graphFile << "-map" << "[v]" << "-map"
             << "0:a";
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
// it. Encoded with x264 medium, as users render their presentations.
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
    Case c{"post", n, dir + QStringLiteral("/post%1.avs").arg(n), {}};
    c.encode = QStringList{"-c:v", "libx264", "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p",
                           "-c:a", "aac", "-b:a", "128k"};
    if (!writeFile(c.script, s))
        return std::nullopt;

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
    c.direct << "-i" << dir + "/intro.avi";
    segments.push_back({"[0:v]trim=end_frame=91,setpts=PTS-STARTPTS",
                        QStringLiteral("[0:a]atrim=end_sample=%1,asetpts=PTS-STARTPTS").arg(introFrames * perFrame),
                        introFrames, 0, {}});
    for (int i = 0; i < n; ++i) {
        c.direct << "-i" << dir + QStringLiteral("/post%1.avi").arg(i % 3);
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
    c.direct << "-framerate" << "30" << "-i" << dir + "/logo.png";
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
    c.direct << "-filter_complex_threads" << "1" << "-filter_complex_script" << graphFile << "-map" << "[v]" << "-map"
             << "[a]";
    return c;
}

QList<int> numbers(const QString& text)
{
    QList<int> list;
    for (const QString& part : text.split(',', Qt::SkipEmptyParts))
        list << part.toInt();
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList forms = {"main", "slides", "overlay", "interleave", "post"};
    QList<int> sizes = {3, 30, 300};
    bool defaultSizes = true;
    int rounds = 3;
    QString dir;
    QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--forms" && i + 1 < args.size())
            forms = args[++i].split(',', Qt::SkipEmptyParts);
        else if (args[i] == "--sizes" && i + 1 < args.size()) {
            sizes = numbers(args[++i]);
            defaultSizes = false;
        }
        else if (args[i] == "--rounds" && i + 1 < args.size())
            rounds = qMax(1, args[++i].toInt());
        else
            dir = args[i];
    }
    QTemporaryDir temp;
    if (dir.isEmpty())
        dir = temp.path();
    QDir().mkpath(dir);
    out << "media and scripts in " << dir << "; " << rounds << " rounds a case, alternating" << Qt::endl;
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
                continue;
            }
            compare(*c, dir, rounds);
        }
    }
    return 0;
}

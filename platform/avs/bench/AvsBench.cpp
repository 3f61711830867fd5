// Benchmark of the script renderer against hand-written ffmpeg commands (not a test;
// timings depend on the machine).
//
//   avsbench [--forms main,slides,overlay] [--sizes 3,30,300] [--rounds 3] [WORK_FOLDER]
//
// For each script form and size it writes the script as the authoring program does, renders
// it through the renderer (apps/avsrender render, which reads the script, probes its
// sources and runs ffmpeg) and renders the same frames and sound with one ffmpeg command
// written by hand for that result, both with the same encode (x264 veryfast, AAC 128k).
// Rounds alternate between the two. It prints each side's best and median wall time and
// peak memory (the processes of a run together) and the ratios renderer / hand-written, on
// lines that say what was compared.
//
// Forms:
//   main     the main script: takes dissolved into each other over 10 frames, sync, 15 fps
//            (sizes are takes; without --sizes also 1,000 takes, which by hand are encoded
//            in parts of 50 takes that the concat demuxer joins without encoding again)
//   slides   the slides-only layout: a picture a slide for 4 s over one recording
//   overlay  the same with the recording laid over the slides, scaled down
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
        const Measure r = measure(avsrenderProgram(), QStringList{"render", c.script, output} + kEncode);
        // The hand-written side's time is that of all its commands, its memory their largest.
        Measure d{true, 0, 0};
        QList<QStringList> commands = c.directParts;
        commands << c.direct + (c.directEncodes ? kEncode : QStringList()) + QStringList{output};
        for (const QStringList& command : std::as_const(commands)) {
            const Measure m = measure(avs::Renderer::ffmpegProgram(), QStringList{"-v", "error", "-nostdin", "-y"} + command);
            d.ok = d.ok && m.ok;
            d.seconds += m.seconds;
            d.megabytes = std::max(d.megabytes, m.megabytes);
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
    out << c.form << ' ' << c.size << ": renderer / hand-written ffmpeg, time best " << f(best(rt) / best(dt), 3)
        << " median " << f(median(rt) / median(dt), 3) << " (goal <= 1.2); peak memory "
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

// The slides-only layout (overlay false) or the overlay layout over n slides of 4 s each.
std::optional<Case> slidesCase(const QString& dir, int n, bool overlay)
{
    if (!makeSlideSources(dir, n))
        return std::nullopt;
    const QString recording = dir + QStringLiteral("/recording%1.avi").arg(n);
    const QString mainScript = dir + QStringLiteral("/recording%1.avs").arg(n);
    if (!writeFile(mainScript, QStringLiteral("c0 = BilinearResize(AVISource(\"%1\").ConvertToRGB32(),320,240)\r\n"
                                              "out = Trim2(c0, 0, Round(Framerate(c0)*%2))\r\n"
                                              "return ChangeFPS(out,15.0,true)\r\n")
                                   .arg(recording)
                                   .arg(4 * n)))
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
    QStringList forms = {"main", "slides", "overlay"};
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
            if (!c) {
                out << form << ' ' << n << ": the media or scripts could not be made" << Qt::endl;
                continue;
            }
            compare(*c, dir, rounds);
        }
    }
    return 0;
}

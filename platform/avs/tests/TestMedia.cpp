/*
 * Makes the media files the tests use and measures what programs do with them. A fixed list of
 * ffmpeg recipes backs one shared set, from which tests take a folder or a single file by name.
 * Other helpers run ffmpeg, ffprobe or a given program as a child process and turn its output into
 * counts, reports or an exit code. Facts about a file can come from ffprobe's JSON or from the
 * reader module loaded at run time; both paths produce a MediaReport, so they can be compared. A
 * scoped object gives a test its own cache folder.
 */
#include "TestMedia.h"

#include "Process.h"
#include "Renderer.h"
#include "Script.h"
#include "SharedMedia.h"
#include "ChildLimits.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The files, the first ones those the header lists.
std::vector<SharedMedia::Recipe> recipes()
{
    // ffmpeg's lavfi input generates the pictures and tones itself, so the recipes need no media
    // from outside. The one file that takes in another is attached.mkv, through its @long.avi
    // argument.
    const QString lavfi = QStringLiteral("lavfi");
    // Each entry is a file name and the ffmpeg arguments that make it. In vfr.mkv frame N is shown
    // at N * N * 0.0025 seconds: frames 1, 2 and 3 come at 0.0025, 0.01 and 0.0225, so no two gaps
    // are equal. In jpeg.png the name says PNG while the content is JPEG, so name and content
    // disagree on purpose of the recipe's own -c:v.
    return {
        {"a.avi", {"-f", lavfi, "-i", "testsrc=size=160x120:rate=25", "-f", lavfi, "-i", "sine=sample_rate=44100",
                   "-t", "2", "-ac", "2", "-c:v", "mpeg4", "-c:a", "pcm_s16le"}},
        {"silent.avi", {"-f", lavfi, "-i", "testsrc=size=160x120:rate=25", "-t", "1", "-c:v", "mpeg4"}},
        {"b.wmv", {"-f", lavfi, "-i", "testsrc=size=176x144:rate=30000/1001", "-f", lavfi, "-i",
                   "sine=sample_rate=22050", "-t", "1.5", "-c:v", "wmv2", "-c:a", "wmav2"}},
        {"w.wav", {"-f", lavfi, "-i", "sine=sample_rate=48000", "-t", "1", "-c:a", "pcm_s16le"}},
        {"p.png", {"-f", lavfi, "-i", "testsrc=size=100x80", "-frames:v", "1"}},
        {"long.avi", {"-f", lavfi, "-i", "testsrc=size=160x120:rate=25", "-f", lavfi, "-i",
                      "sine=sample_rate=44100", "-t", "13", "-ac", "2", "-c:v", "mpeg4", "-c:a", "pcm_s16le"}},
        {"long.wmv", {"-f", lavfi, "-i", "testsrc=size=160x120:rate=15", "-f", lavfi, "-i",
                      "sine=sample_rate=22050", "-t", "21", "-c:v", "wmv2", "-c:a", "wmav2"}},
        // Containers, codecs and rates of every kind, for the comparison of facts with ffprobe's.
        {"ntsc.mp4", {"-f", lavfi, "-i", "testsrc=size=96x64:rate=30000/1001", "-f", lavfi, "-i",
                      "sine=sample_rate=44100", "-t", "1", "-c:v", "mpeg4", "-c:a", "aac"}},
        {"film.avi", {"-f", lavfi, "-i", "testsrc=size=72x40:rate=24000/1001", "-f", lavfi, "-i",
                      "sine=sample_rate=8000", "-t", "1.3", "-c:v", "mpeg4", "-c:a", "pcm_u8"}},
        {"vfr.mkv", {"-f", lavfi, "-i", "testsrc=size=96x64:rate=20", "-frames:v", "40", "-vf", "setpts=N*N*0.0025/TB",
                     "-fps_mode", "vfr", "-c:v", "mpeg4"}},
        {"alpha.mov", {"-f", lavfi, "-i", "testsrc=size=64x48:rate=25/2", "-t", "2", "-pix_fmt", "argb", "-c:v",
                       "qtrle"}},
        {"ps.mpg", {"-f", lavfi, "-i", "testsrc=size=96x64:rate=25", "-f", lavfi, "-i", "sine=sample_rate=44100",
                    "-t", "1", "-c:v", "mpeg1video", "-c:a", "mp2"}},
        {"clip.ts", {"-f", lavfi, "-i", "testsrc=size=96x64:rate=25", "-f", lavfi, "-i", "sine=sample_rate=48000",
                     "-t", "1", "-c:v", "mpeg2video", "-c:a", "mp2"}},
        {"clip.flv", {"-f", lavfi, "-i", "testsrc=size=96x64:rate=15", "-f", lavfi, "-i", "sine=sample_rate=22050",
                      "-t", "1", "-c:v", "flv1", "-c:a", "libmp3lame"}},
        {"sound.mp3", {"-f", lavfi, "-i", "sine=sample_rate=22050", "-t", "1.3", "-c:a", "libmp3lame"}},
        {"sound.ogg", {"-f", lavfi, "-i", "sine=sample_rate=32000", "-t", "0.7", "-ac", "2", "-c:a", "libvorbis"}},
        {"sound.webm", {"-f", lavfi, "-i", "sine=sample_rate=48000", "-t", "1.1", "-c:a", "libopus"}},
        {"sound.flac", {"-f", lavfi, "-i", "sine=sample_rate=16000", "-t", "0.9", "-c:a", "flac"}},
        {"cover.m4a", {"-f", lavfi, "-i", "sine=sample_rate=44100", "-f", lavfi, "-i", "testsrc=size=32x32", "-t", "1",
                       "-map", "0:a", "-map", "1:v", "-frames:v", "1", "-c:a", "aac", "-c:v", "png",
                       "-disposition:v:0", "attached_pic"}},
        {"anim.gif", {"-f", lavfi, "-i", "testsrc=size=64x48:rate=10", "-t", "1"}},
        {"still.gif", {"-f", lavfi, "-i", "testsrc=size=64x48", "-frames:v", "1"}},
        // Kinds read only as their own file, beyond those the suite writes.
        {"adts.aac", {"-f", lavfi, "-i", "sine=sample_rate=44100", "-t", "1.2", "-c:a", "aac", "-f", "adts"}},
        {"sound.aiff", {"-f", lavfi, "-i", "sine=sample_rate=22050", "-t", "0.8", "-c:a", "pcm_s16be"}},
        {"pal.dv", {"-f", lavfi, "-i", "testsrc=size=720x576:rate=25", "-f", lavfi, "-i", "sine=sample_rate=48000",
                    "-t", "0.6", "-ac", "2", "-target", "pal-dv"}},
        {"camera.mts", {"-f", lavfi, "-i", "testsrc=size=192x108:rate=50", "-f", lavfi, "-i", "sine=sample_rate=48000",
                        "-t", "1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "ac3",
                        "-f", "mpegts", "-mpegts_m2ts_mode", "1"}},
        {"fragmented.mp4", {"-f", lavfi, "-i", "testsrc=size=96x64:rate=24", "-f", lavfi, "-i", "sine=sample_rate=44100",
                            "-t", "1.5", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                            "-movflags", "frag_keyframe+empty_moov"}},
        {"screen.webm", {"-f", lavfi, "-i", "testsrc=size=96x64:rate=30", "-f", lavfi, "-i", "sine=sample_rate=48000",
                         "-t", "1", "-c:v", "libvpx", "-c:a", "libvorbis"}},
        // 25 frames with another test file (long.avi, 2.5 MB) attached to them, as fonts are.
        {"attached.mkv", {"-f", lavfi, "-i", "testsrc=size=96x64:rate=25", "-t", "1", "-c:v", "mpeg4", "-attach",
                          "@long.avi", "-metadata:s:t", "mimetype=application/x-truetype-font"}},
        {"photo.jpg", {"-f", lavfi, "-i", "testsrc=size=64x48", "-frames:v", "1"}},
        {"pic.bmp", {"-f", lavfi, "-i", "testsrc=size=30x20", "-frames:v", "1"}},
        {"alpha.tif", {"-f", lavfi, "-i", "testsrc=size=30x20", "-frames:v", "1", "-pix_fmt", "rgba"}},
        {"jpeg.png", {"-f", lavfi, "-i", "testsrc=size=64x48", "-frames:v", "1", "-c:v", "mjpeg", "-f", "image2"}},
    };
}

// The set of files; its first use also points the application folder at the build's.
const SharedMedia& media()
{
    // Initialised once, by the first call, even if several threads arrive together. Nothing else
    // in this code sets the variable, so code that depends on it has to run after something has
    // reached media().
    static const SharedMedia set = [] {
        qputenv("ORBETTE_APP_DIR", ORBETTE_BUILD_APP_DIR);
        return SharedMedia(QStringLiteral("orbette-avs-test-media-%1"), recipes());
    }();
    return set;
}

} // namespace

QString TestMedia::folderFor(const QString& script)
{
    // path() is called for its effect, as its result is dropped. A name must stand in double
    // quotes by itself to match: "a.avi" is found, but not "extra.avi" or "sub/a.avi".
    for (const SharedMedia::Recipe& recipe : media().recipes())
        if (script.contains(QLatin1Char('"') + recipe.name + QLatin1Char('"')))
            media().path(recipe.name);
    return media().folder();
}

QString TestMedia::path(const QString& name)
{
    return media().path(name);
}

bool TestMedia::copyMadeOnce(const QString& path, const QStringList& arguments)
{
    const QString name = QFileInfo(path).fileName();
    // A second set, separate from the shared one, holding a single recipe named after the target
    // file. An empty error means success. The failure is recorded here, and the result lets the
    // caller stop early.
    const QString error = SharedMedia(QStringLiteral("orbette-avs-made-%1"), {{name, arguments}}).copy(name, path);
    EXPECT_EQ(error, QString()) << error.toStdString();
    return error.isEmpty();
}

bool TestMedia::runFfmpeg(const QStringList& arguments, QString* error)
{
    process::RunOptions options;
    options.program = SharedMedia::ffmpeg();
    // -nostdin keeps ffmpeg from reading the test's own input, and -y lets it replace an existing
    // file without asking. With -v error, standard error holds only error messages, which the
    // check below reads.
    options.arguments = QStringList{"-v", "error", "-nostdin", "-y"} + arguments;
    options.captureOutput = true;
    testsupport::boundByProgress(options);
    const process::RunResult r = process::runAndWait(options);
    // A successful exit is not enough: ffmpeg's messages are searched for a failed write as well,
    // and finding one turns the result into false. The error pointer may be null, in which case
    // only the result tells.
    const QString unwritten = r.succeeded() ? process::ffmpegWriteFailure(r.standardError) : QString();
    if (!unwritten.isEmpty() && error)
        *error = QStringLiteral("ffmpeg could not write all of its output: ") + unwritten;
    else if (!r.succeeded() && error)
        *error = r.errorText + QStringLiteral(": ") + QString::fromUtf8(r.standardError);
    return r.succeeded() && unwritten.isEmpty();
}

TestMedia::Counts TestMedia::count(const QString& file, int channels)
{
    // framecrc lists every decoded frame and sound packet: "stream, dts, pts, duration, size, crc".
    process::RunOptions options;
    options.program = SharedMedia::ffmpeg();
    // -map 0 takes in all streams, not just one of each kind. Decoding sound to pcm_s16le fixes a
    // sample at two bytes, which the division at the end relies on.
    options.arguments = {"-v", "error", "-nostdin", "-i", file, "-map", "0", "-c:v", "rawvideo", "-c:a",
                         "pcm_s16le", "-f", "framecrc", "-"};
    options.captureOutput = true;
    const process::RunResult r = process::runAndWait(options);
    // A failed run returns the default values of Counts; frames is set to 0 only once the run has
    // succeeded.
    Counts counts;
    if (!r.succeeded())
        return counts;
    counts.frames = 0;
    qint64 bytes = 0;
    QList<QByteArray> soundStreams;
    // The header's "#dimensions 0: 160x120" and "#channel_layout_name 1: stereo".
    QByteArray size = "0x0";
    int soundChannels = 0;
    for (const QByteArray& line : r.standardOutput.split('\n')) {
        // The text after the first colon. For "#media_type 1: audio" it is "audio", and the stream
        // number "1" lies between the 12 characters of "#media_type " and that colon.
        const QByteArray value = line.mid(line.indexOf(':') + 1).trimmed();
        if (line.startsWith("#media_type ") && value == "audio")
            soundStreams << line.mid(12, line.indexOf(':') - 12).trimmed();
        if (line.startsWith("#dimensions "))
            size = value;
        // No such line leaves 0, and a layout other than mono or stereo gives -1. With several
        // sound streams the last one counts.
        if (line.startsWith("#channel_layout_name "))
            soundChannels = value == "mono" ? 1 : value == "stereo" ? 2 : -1;
        if (line.startsWith('#') || line.trimmed().isEmpty())
            continue;
        // The size is the fifth field, so a shorter line cannot be used.
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() < 5)
            continue;
        // Works because the header lines naming the sound streams come before the packets. A
        // packet of a stream not listed as sound is counted as one frame.
        if (soundStreams.contains(fields[0].trimmed()))
            bytes += fields[4].trimmed().toLongLong();
        else
            ++counts.frames;
    }
    // Uses the channel count the caller passed, not the one read from the header: 352800 bytes
    // with 2 channels are 352800 / (2 * 2) = 88200 samples. Without a positive count the result is
    // 0, which also avoids a division by zero.
    counts.samples = channels > 0 ? bytes / (2 * channels) : 0;
    // For a stereo file of 160x120 this is "2 160x120"; with neither sound nor picture it is "0
    // 0x0".
    counts.streams = std::to_string(soundChannels) + " " + size.toStdString();
    return counts;
}

namespace {

// A number as ffprobe writes it (a number, or a string holding one); absent otherwise.
std::optional<double> number(const QJsonObject& o, const char* key)
{
    // A missing key yields an empty string, which does not convert, so it ends as absent just as
    // "N/A" does.
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isDouble())
        return v.toDouble();
    bool ok = false;
    const double d = v.toString().toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// "30000/1001" as its two terms; 0/0 when it is no such pair.
std::pair<int64_t, int64_t> ratio(const QJsonObject& o, const char* key)
{
    const QStringList terms = o.value(QLatin1String(key)).toString().split(QLatin1Char('/'));
    bool okNum = false, okDen = false;
    // value() gives an empty string for a term that is not there, so "25" without a slash is no
    // out-of-range access: it simply fails the check and becomes 0/0.
    const qint64 num = terms.value(0).toLongLong(&okNum);
    const qint64 den = terms.value(1).toLongLong(&okDen);
    return terms.size() == 2 && okNum && okDen ? std::pair<int64_t, int64_t>{num, den} : std::pair<int64_t, int64_t>{0, 0};
}

} // namespace

// Gives nothing only when the text is no JSON object. Missing entries are not errors: they become
// 0, an empty string or an absent optional, and judging them is left to MediaProbe::fromReport().
std::optional<avs::MediaReport> TestMedia::reportFromFfprobe(const QByteArray& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    avs::MediaReport report;
    const QJsonObject format = doc.object().value(QStringLiteral("format")).toObject();
    report.formatDuration = number(format, "duration").value_or(0.0);
    report.formatName = format.value(QStringLiteral("format_name")).toString().toStdString();
    for (const QJsonValue& value : doc.object().value(QStringLiteral("streams")).toArray()) {
        const QJsonObject o = value.toObject();
        avs::StreamReport s;
        const QString type = o.value(QStringLiteral("codec_type")).toString();
        // Subtitles, attachments and streams without a type all become Other, so they stay in the
        // report and keep their place in the order.
        s.kind = type == QLatin1String("video")   ? avs::StreamReport::Kind::Video
               : type == QLatin1String("audio") ? avs::StreamReport::Kind::Audio
                                                : avs::StreamReport::Kind::Other;
        s.attachedPicture = o.value(QStringLiteral("disposition")).toObject().value(QStringLiteral("attached_pic")).toInt() != 0;
        s.width = o.value(QStringLiteral("width")).toInt();
        s.height = o.value(QStringLiteral("height")).toInt();
        s.pixelFormat = o.value(QStringLiteral("pix_fmt")).toString().toStdString();
        std::tie(s.baseRateNum, s.baseRateDen) = ratio(o, "r_frame_rate");
        std::tie(s.averageRateNum, s.averageRateDen) = ratio(o, "avg_frame_rate");
        const auto timeBase = ratio(o, "time_base");
        s.timeBaseNum = timeBase.first;
        s.timeBaseDen = timeBase.second;
        // These four stay optional, so that a value ffprobe did not state differs from a stated
        // zero.
        s.frames = number(o, "nb_frames");
        s.readPackets = number(o, "nb_read_packets");
        s.durationTicks = number(o, "duration_ts");
        s.durationSeconds = number(o, "duration");
        s.sampleRate = number(o, "sample_rate").value_or(0.0);
        s.channels = o.value(QStringLiteral("channels")).toInt();
        report.streams.push_back(s);
    }
    return report;
}

std::optional<avs::MediaFacts> TestMedia::ffprobeFacts(const QString& file, bool countPackets, QString* error)
{
    process::RunOptions options;
    options.program = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffprobe");
    options.arguments = QStringList{"-v", "error"} + avs::MediaProbe::fileInputOptions(file);
    // Makes ffprobe read through the file to count packets, which costs time on long files.
    // Without it nb_read_packets is not in the output and readPackets stays absent.
    if (countPackets)
        options.arguments << "-count_packets";
    options.arguments << "-show_entries"
                      << "stream=index,codec_type,width,height,pix_fmt,r_frame_rate,avg_frame_rate,nb_frames,"
                         "nb_read_packets,duration,duration_ts,time_base,sample_rate,channels:"
                         "stream_disposition=attached_pic:format=duration,format_name"
                      << "-of" << "json" << avs::MediaProbe::fileUrl(file);
    options.captureOutput = true;
    testsupport::boundByProgress(options);
    const process::RunResult r = process::runAndWait(options);
    const std::optional<avs::MediaReport> report = r.succeeded() ? reportFromFfprobe(r.standardOutput) : std::nullopt;
    // Covers both a failed run and output that is no JSON object.
    if (!report) {
        if (error)
            *error = r.errorText + QString::fromUtf8(r.standardError);
        return std::nullopt;
    }
    // fromReport() may reject a report by throwing. That becomes the same kind of result as a
    // failed run, so callers need no handler of their own.
    try {
        return avs::MediaProbe::fromReport(file, *report);
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

// The recipes are long enough for these cuts. The first clip ends at Round(25 * 12.5) =
// Round(312.5) = 313, within the 325 frames of long.avi's 13 seconds, and the second ends at 20
// seconds of long.wmv's 21. Shortening a recipe would change what this script tests. Both paths go
// into a single arg() call, so a "%2" inside the first path would not be replaced.
QString TestMedia::mainScript()
{
    return QStringLiteral(
               "Import (\"C:\\Orbette\\scripts\\shared.avsi\")\r\n\r\n"
               "Import (\"C:\\Orbette\\scripts\\jdl-util.avsi\")\r\n\r\n\r\n"
               "c0 = BilinearResize(AVISource(\"%1\").ConvertToRGB32(),320,240)\r\n"
               "c1 = ConvertToFormat(DirectShowSource(\"%2\"),c0).ConvertToRGB32()\r\n"
               "\r\nc0 = Audiochannels(c0)==0?AudioDub(c0,BlankClip(stereo=true)):c0\r\n\r\n\r\n"
               "out = Dissolve(Trim2(c0, Round(Framerate(c0)*0), Round(Framerate(c0)*12.5)) , "
               "ConvertToFormat(Trim2(c1, Round(Framerate(c1)*3), Round(Framerate(c1)*20)),c0), 10)\r\n"
               "out = DelayAudio(out,-0.4)\r\n"
               "return ChangeFPS(out,15.0,true)\r\n")
        .arg(path(QStringLiteral("long.avi")), path(QStringLiteral("long.wmv")));
}

// The old value is saved in the initialiser, before the variable changes. The cache is cleared
// after the change, so facts gathered earlier do not answer for files probed under the new folder.
// The environment belongs to the whole process, so lifetimes of such objects must nest, not
// overlap.
PrivateMediaCache::PrivateMediaCache() : m_old(qgetenv("XDG_CACHE_HOME"))
{
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.path()));
    avs::MediaProbe::clearCache();
}

PrivateMediaCache::~PrivateMediaCache()
{
    // Cleared while the variable still names the private folder, so that facts learned during the
    // test do not outlive it.
    avs::MediaProbe::clearCache();
    qputenv("XDG_CACHE_HOME", m_old);
}

QString PrivateMediaCache::records() const
{
    return m_dir.path() + QStringLiteral("/orbette/media-facts");
}

// The record's name is the SHA-1 of the path's UTF-8 bytes as 40 hex digits. The path is hashed
// exactly as given, so a relative or differently spelled path to the same file leads to another
// name.
QString PrivateMediaCache::recordOf(const QString& absolutePath) const
{
    return records() + QLatin1Char('/')
        + QString::fromLatin1(QCryptographicHash::hash(absolutePath.toUtf8(), QCryptographicHash::Sha1).toHex())
        + QStringLiteral(".json");
}

// Puts the facts into one line, so that a failed comparison of two such strings shows which fact
// differs. Each arg() call fills the lowest marker still open, so the calls must keep the order of
// the numbers. Flags appear as 1 or 0.
std::string describeFacts(const avs::MediaFacts& f)
{
    return QStringLiteral("video %1 %2x%3 %4 fps %5 frames alpha %6 | audio %7 %8 Hz %9 ch %10 samples | %11 | %12")
        .arg(f.hasVideo)
        .arg(f.width)
        .arg(f.height)
        .arg(f.fps.toString())
        .arg(f.frameCount)
        .arg(f.videoHasAlpha)
        .arg(f.hasAudio)
        .arg(f.audioRate)
        .arg(f.audioChannels)
        .arg(f.audioSamples)
        .arg(f.pictureKind, f.inputOptions.join(QLatin1Char(' ')))
        .toStdString();
}

// Runs a program to its end or to the time limit and reports its exit code, peak memory and
// standard error. Both a failed fork and a timeout record a test failure and return the
// MeasuredRun as it was created.
TestMedia::MeasuredRun TestMedia::runMeasured(const QString& program, const QStringList& arguments,
                                              const QStringList& env, int seconds)
{
    MeasuredRun run;
    QTemporaryDir dir;
    const QByteArray errors = QFile::encodeName(dir.filePath(QStringLiteral("stderr")));
    // argv owns the bytes and args only points into them, so argv must be complete before the
    // first pointer is taken and must stay unchanged until the fork.
    std::vector<QByteArray> argv = {QFile::encodeName(program)};
    for (const QString& a : arguments)
        argv.push_back(a.toLocal8Bit());
    std::vector<char*> args;
    for (QByteArray& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    // The environment is made before the fork: the child only opens, duplicates and runs.
    std::vector<QByteArray> settings;
    for (const QString& e : env)
        settings.push_back(e.toLocal8Bit());
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        // The name keeps its "=", so a setting for PATH does not hide PATHEXT. Inherited entries
        // are added only where the caller gave none of that name, so the caller's value wins.
        const QByteArray name = entry.left(entry.indexOf('=') + 1);
        if (std::none_of(settings.begin(), settings.end(), [&](const QByteArray& s) { return s.startsWith(name); }))
            settings.push_back(entry);
    }
    std::vector<char*> envp;
    for (QByteArray& e : settings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // Standard error goes to a file rather than a pipe, so the child cannot stall on a full pipe
    // while the loop below only waits. The descriptor closes itself on exec, but the copy that
    // dup2() makes as descriptor 2 does not carry that flag and stays open.
    const int err = ::open(errors.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t child = ::fork();
    // If execve() returns, it has failed. _exit() then ends the child without running the exit
    // handlers or flushing the buffers it copied from the test process, and the caller sees exit
    // code 127.
    if (child == 0) {
        if (err >= 0)
            ::dup2(err, 2);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    if (err >= 0)
        ::close(err);
    if (child < 0) {
        ADD_FAILURE() << "cannot start " << program.toStdString();
        return run;
    }
    // The steady clock does not jump when the system time is set, so the limit holds.
    const auto due = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    struct rusage usage {};
    for (;;) {
        // WNOHANG returns at once while the child still runs, which lets the loop check the
        // deadline every 20 ms. wait4() also fills in the resource use of this child, where
        // getrusage() would mix in other children.
        const pid_t done = ::wait4(child, &status, WNOHANG, &usage);
        if (done == child)
            break;
        // After the kill a blocking wait collects the child, so no zombie is left behind.
        if (std::chrono::steady_clock::now() > due) {
            ::kill(child, SIGKILL);
            ::wait4(child, &status, 0, &usage);
            ADD_FAILURE() << program.toStdString() << " did not end within " << seconds << " s";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child ended by a signal has no exit code and is reported as -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Linux gives this figure in kilobytes.
    run.peakKilobytes = usage.ru_maxrss;
    QFile f(QFile::decodeName(errors));
    if (f.open(QIODevice::ReadOnly))
        run.standardError = f.readAll();
    return run;
}

// Follows the usual read contract: a negative error code, 0 at or past the end, otherwise the
// number of bytes copied, which may be fewer than asked. With 10 bytes, a read of 5 at offset 8
// copies 2. m_read adds up the bytes handed out, so a part read twice counts twice.
int64_t BytesInput::readAt(int64_t offset, uint8_t* buffer, int64_t size)
{
    if (offset < 0 || size < 0)
        return -EINVAL;
    if (offset >= m_bytes.size())
        return 0;
    const int64_t n = std::min<int64_t>(size, m_bytes.size() - offset);
    std::memcpy(buffer, m_bytes.constData() + offset, size_t(n));
    m_read += n;
    return n;
}

// Loads the reader module, has it read the bytes from memory and unloads it again. The path is
// passed along as a name, while the content comes from the bytes argument. The error pointer must
// not be null, as it is written without a check.
std::optional<avs::MediaReport> TestMedia::moduleReport(const QString& path, const QByteArray& bytes, QString* error)
{
    // RTLD_NOW makes an unresolved symbol fail here instead of during the read. RTLD_LOCAL keeps
    // the module's symbols from serving libraries loaded later.
    void* module = ::dlopen(ORBETTE_BUILD_APP_DIR "/OrbetteMediaReader.so", RTLD_NOW | RTLD_LOCAL);
    const auto read = module ? reinterpret_cast<OrbetteReadMediaFunction>(::dlsym(module, "orbetteReadMedia")) : nullptr;
    // Reached both when the library does not load and when it lacks the function. dlerror() is
    // read before dlclose(), which could replace the message.
    if (!read) {
        *error = QString::fromLocal8Bit(::dlerror());
        if (module)
            ::dlclose(module);
        return std::nullopt;
    }
    BytesInput input(bytes);
    const QByteArray name = QFile::encodeName(path);
    const QByteArray picture = avs::MediaProbe::pictureDemuxer(path).toLatin1();
    // The request holds bare pointers, so input, name and picture must live until the read has
    // returned.
    avs::MediaReadRequest request;
    request.input = &input;
    request.path = name.constData();
    // A path with no picture demuxer is passed as null, not as an empty string.
    request.pictureDemuxer = picture.isEmpty() ? nullptr : picture.constData();
    avs::MediaReport report;
    std::string why;
    const avs::MediaReadOutcome outcome = read(&request, &report, &why);
    ::dlclose(module);
    if (outcome != avs::MediaReadOutcome::Read) {
        *error = QString::fromStdString(why);
        return std::nullopt;
    }
    return report;
}

// /proc/self/maps lists the files mapped into this process, so this shows whether libavformat is
// loaded at the moment of the call. It is also false if the list cannot be opened.
bool readerLibrariesLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libavformat.so");
}

// Renders the script into an ffmpeg process that reads NUT from its standard input and writes bare
// RGB, three bytes a pixel without headers, so a 160x120 frame takes 57600 bytes. On failure the
// result is empty and the reason is in error, which must not be null.
QByteArray servedRgb(const avs::Script& script, QString* error)
{
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("frames.rgb"));
    const avs::RenderResult r = avs::Renderer::serveInto(
        script, SharedMedia::ffmpeg(),
        {"-v", "error", "-nostdin", "-f", "nut", "-i", "pipe:0", "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "rgb24",
         "-y", raw});
    if (!r.ok) {
        *error = r.errorText;
        return {};
    }
    // Read in full before returning, because the temporary folder and the file in it are removed
    // when dir goes out of scope.
    QFile f(raw);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return {};
    }
    return f.readAll();
}

#include "MediaProbe.h"

#include "AppPath.h"
#include "Process.h"
#include "ReadableFile.h"
#include "ScriptError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QCryptographicHash>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSet>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>
#include <limits>

#include <sys/stat.h>

namespace avs {

namespace {

constexpr int kProbeTimeoutMs = 120000;

struct CacheEntry {
    qint64 size = -1;
    QDateTime modified;
    MediaFacts facts;
};

QMutex cacheMutex;
QHash<QString, CacheEntry> cache;
std::atomic<int> probes{0};

QString appTool(const QString& name)
{
    const QString inApps = AppFile(QStringLiteral("apps/") + name);
    if (QFileInfo(inApps).isExecutable())
        return inApps;
    // Programs that live in apps/ themselves (avsrender) find the tools beside them.
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    return name;
}

bool isPictureFile(const QString& path)
{
    static const QStringList pictures = {
        QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("bmp"),
        QStringLiteral("gif"), QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("tga"),
        QStringLiteral("webp"), QStringLiteral("ppm"), QStringLiteral("pgm"), QStringLiteral("pbm"),
        QStringLiteral("dpx"), QStringLiteral("exr"), QStringLiteral("jp2"), QStringLiteral("pcx"),
        QStringLiteral("sgi"), QStringLiteral("ras"), QStringLiteral("xbm"), QStringLiteral("xwd")};
    return pictures.contains(QFileInfo(path).suffix().toLower());
}

// Containers that state their frame count in the header.
bool headerHasFrameCount(const QString& path)
{
    static const QStringList withCount = {QStringLiteral("avi"), QStringLiteral("mp4"), QStringLiteral("mov"),
                                          QStringLiteral("m4v"), QStringLiteral("3gp")};
    return withCount.contains(QFileInfo(path).suffix().toLower());
}

bool pixelFormatHasAlpha(const QString& f)
{
    return f.startsWith(QLatin1String("yuva")) || f.startsWith(QLatin1String("gbrap"))
        || f.startsWith(QLatin1String("ya")) || f.contains(QLatin1String("rgba"))
        || f.contains(QLatin1String("bgra")) || f.contains(QLatin1String("argb"))
        || f.contains(QLatin1String("abgr")) || f == QLatin1String("pal8");
}

double number(const QJsonObject& o, const char* key, bool* present = nullptr)
{
    const QJsonValue v = o.value(QLatin1String(key));
    bool ok = false;
    double d = v.isString() ? v.toString().toDouble(&ok) : v.toDouble();
    if (v.isDouble())
        ok = true;
    if (present)
        *present = ok;
    return ok ? d : 0.0;
}

QByteArray runProbe(const QStringList& arguments, const QString& path)
{
    ++probes;
    process::RunOptions options;
    options.program = MediaProbe::ffprobeProgram();
    options.arguments = arguments;
    options.captureOutput = true;
    options.timeoutMs = kProbeTimeoutMs;
    const process::RunResult result = process::runAndWait(options);
    if (!result.succeeded()) {
        QString reason = QString::fromUtf8(result.standardError).trimmed();
        if (reason.isEmpty())
            reason = result.errorText;
        throw ScriptError(QStringLiteral("cannot read \"%1\": %2").arg(path, reason));
    }
    return result.standardOutput;
}

// A count or rate that ffprobe states as a number of any size: what no clip can
// reach saturates (the clip's limits then refuse it), and what is not a number is 0.
qint64 wholeCount(double value)
{
    constexpr double kCeiling = 4.0e18;
    if (!(value > 0))
        return 0;
    return value >= kCeiling ? qint64(kCeiling) : qint64(std::llround(value));
}

int wholeRate(double value)
{
    return int(qMin<qint64>(wholeCount(value), std::numeric_limits<int>::max()));
}

// ffprobe's arguments for the file; also sets the facts' path and input options.
QStringList probeArguments(const QString& path, MediaFacts& facts)
{
    facts.path = path;
    facts.inputOptions = MediaProbe::fileInputOptions(path);

    // Containers without a frame count in their header (ASF/WMV, Matroska, MPEG): the
    // packets are counted in the same run, which reads the file but decodes nothing.
    const bool countPackets = !headerHasFrameCount(path) && !isPictureFile(path);
    QStringList args = {QStringLiteral("-v"), QStringLiteral("error")};
    args += facts.inputOptions;
    if (countPackets)
        args << QStringLiteral("-count_packets");
    args += {QStringLiteral("-show_entries"),
             QStringLiteral("stream=index,codec_type,width,height,pix_fmt,r_frame_rate,avg_frame_rate,"
                            "nb_frames,nb_read_packets,duration,duration_ts,time_base,sample_rate,channels:"
                            "stream_disposition=attached_pic:format=duration"),
             QStringLiteral("-of"), QStringLiteral("json"), MediaProbe::fileUrl(path)};
    return args;
}

// The facts from ffprobe's answer. Throws ScriptError when the file has no usable stream.
MediaFacts factsFrom(const QJsonObject& root, MediaFacts facts)
{
    const QString& path = facts.path;
    const double formatDuration =
        number(root.value(QStringLiteral("format")).toObject(), "duration");

    QJsonObject video, audio;
    for (const QJsonValue& s : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = s.toObject();
        const QString type = stream.value(QStringLiteral("codec_type")).toString();
        const bool cover = stream.value(QStringLiteral("disposition")).toObject()
                               .value(QStringLiteral("attached_pic")).toInt() != 0;
        if (type == QLatin1String("video") && video.isEmpty() && !cover)
            video = stream;
        else if (type == QLatin1String("audio") && audio.isEmpty())
            audio = stream;
    }

    if (!video.isEmpty()) {
        facts.hasVideo = true;
        facts.width = video.value(QStringLiteral("width")).toInt();
        facts.height = video.value(QStringLiteral("height")).toInt();
        facts.fps = Rational::parse(video.value(QStringLiteral("avg_frame_rate")).toString());
        if (!facts.fps.isValid() || facts.fps.toDouble() > 1000)
            facts.fps = Rational::parse(video.value(QStringLiteral("r_frame_rate")).toString());
        if (!facts.fps.isValid())
            facts.fps = {25, 1};
        const QString pixFmt = video.value(QStringLiteral("pix_fmt")).toString();
        facts.videoHasAlpha = pixelFormatHasAlpha(pixFmt);
        bool present = false;
        const double frames = number(video, "nb_frames", &present);
        bool counted = false;
        const double packets = number(video, "nb_read_packets", &counted);
        if (present && frames > 0) {
            facts.frameCount = wholeCount(frames);
        } else if (counted && packets > 0) {
            facts.frameCount = wholeCount(packets);
        } else {
            double seconds = number(video, "duration");
            if (seconds <= 0)
                seconds = formatDuration;
            facts.frameCount = wholeCount(seconds * facts.fps.toDouble());
        }
        if (facts.width <= 0 || facts.height <= 0)
            throw ScriptError(QStringLiteral("\"%1\" has a picture of no size").arg(path));
    }

    if (!audio.isEmpty()) {
        facts.hasAudio = true;
        facts.audioRate = wholeRate(number(audio, "sample_rate"));
        facts.audioChannels = audio.value(QStringLiteral("channels")).toInt();
        const Rational timeBase = [&] {
            const QStringList tb = audio.value(QStringLiteral("time_base")).toString().split(QLatin1Char('/'));
            return tb.size() == 2 ? Rational{tb[0].toLongLong(), qMax<qint64>(1, tb[1].toLongLong())}
                                  : Rational{0, 1};
        }();
        bool hasTs = false, hasDuration = false, hasFrames = false;
        const double ts = number(audio, "duration_ts", &hasTs);
        const double seconds = number(audio, "duration", &hasDuration);
        const double packets = number(audio, "nb_frames", &hasFrames);
        double samples = 0;
        if (hasTs && timeBase.num > 0)
            samples = ts * double(timeBase.num) * facts.audioRate / double(timeBase.den);
        else if (hasDuration)
            samples = seconds * facts.audioRate;
        else if (hasFrames && timeBase.num > 0)
            samples = packets * double(timeBase.num) * facts.audioRate / double(timeBase.den);
        else
            samples = formatDuration * facts.audioRate;
        facts.audioSamples = wholeCount(samples);
        if (facts.audioRate <= 0 || facts.audioChannels <= 0)
            facts.hasAudio = false;
    }

    if (!facts.hasVideo && !facts.hasAudio)
        throw ScriptError(QStringLiteral("\"%1\" holds neither pictures nor sound").arg(path));
    return facts;
}

// The facts of a PNG picture read from its header, as ffprobe gives them (one frame at
// 25 fps; alpha for grey or colour with alpha, a palette, or a transparency chunk), without
// starting a program: a slide show names hundreds of pictures, and every ffprobe costs a
// program start. False when the file is no PNG this reading understands; ffprobe decides.
bool readPngHeader(const QString& path, MediaFacts& facts)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) != 0)
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8))
        return false;
    const QByteArray header = f.read(8 + 13);
    if (header.size() != 21 || header.mid(4, 4) != "IHDR" || qFromBigEndian<quint32>(header.constData()) != 13)
        return false;
    const quint32 width = qFromBigEndian<quint32>(header.constData() + 8);
    const quint32 height = qFromBigEndian<quint32>(header.constData() + 12);
    const int depth = quint8(header[16]);
    const int colour = quint8(header[17]);
    if (width == 0 || height == 0 || width > 65535 || height > 65535 || (colour != 0 && colour != 2 && colour != 3
                                                                          && colour != 4 && colour != 6))
        return false;
    bool alpha = colour == 3 || colour == 4 || colour == 6;
    // The chunks before the picture data: a transparency chunk gives grey or colour alpha.
    qint64 at = 8 + 8 + 13 + 4;
    for (int chunk = 0; chunk < 4096; ++chunk) {
        if (!f.seek(at))
            return false;
        const QByteArray head = f.read(8);
        if (head.size() != 8)
            return false;
        const quint32 length = qFromBigEndian<quint32>(head.constData());
        const QByteArray type = head.mid(4, 4);
        if (type == "IDAT" || type == "IEND")
            break;
        if (type == "tRNS" && (depth == 8 || depth == 16))
            alpha = true;
        if (length > 0x7FFFFFFFu)
            return false;
        at += 8 + qint64(length) + 4;
    }
    facts.path = path;
    facts.inputOptions = MediaProbe::fileInputOptions(path);
    facts.hasVideo = true;
    facts.width = int(width);
    facts.height = int(height);
    facts.fps = {25, 1};
    facts.frameCount = 1;
    facts.videoHasAlpha = alpha;
    facts.pictureKind = QStringLiteral("png %1 %2 %3").arg(depth).arg(colour).arg(alpha ? 1 : 0);
    return true;
}

// Facts that ffprobe gave are also kept on disk, in the user's cache folder, one small file
// a source named by a hash of its path, so that the next program opening the same sources
// (avsrender length and then render, the encoder after the editor) starts no ffprobe for
// them: each start of a program linked to ffmpeg's two hundred libraries costs far more
// than reading its answer again. A record holds only numbers and is used only while the
// file's size, inode, modification and change times (to the nanosecond) are those it was
// probed at; anything else in it is ignored and the file probed anew.
QString diskStamp(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1:%2:%3.%4:%5.%6")
        .arg(qint64(st.st_size))
        .arg(quint64(st.st_ino))
        .arg(qint64(st.st_mtim.tv_sec))
        .arg(qint64(st.st_mtim.tv_nsec))
        .arg(qint64(st.st_ctim.tv_sec))
        .arg(qint64(st.st_ctim.tv_nsec));
}

QString diskRecord(const QString& path)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (folder.isEmpty())
        return {};
    const QByteArray key = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex();
    return folder + QStringLiteral("/orbette/media-facts/") + QString::fromLatin1(key) + QStringLiteral(".json");
}

bool readDiskRecord(const QString& path, MediaFacts& facts)
{
    const QString record = diskRecord(path);
    const QString stamp = diskStamp(path);
    if (record.isEmpty() || stamp.isEmpty())
        return false;
    QFile f(record);
    if (!f.open(QIODevice::ReadOnly) || f.size() > 4096)
        return false;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    if (o.value(QStringLiteral("path")).toString() != path || o.value(QStringLiteral("stamp")).toString() != stamp)
        return false;
    // Whole numbers within the limits of a clip's facts; anything else reads as -1.
    const auto whole = [&o](const char* key, double limit = 4.0e18) {
        const double v = o.value(QLatin1String(key)).toDouble(-1);
        return v >= 0 && v <= limit && v == std::floor(v) ? qint64(v) : qint64(-1);
    };
    constexpr double kInt = std::numeric_limits<int>::max();
    MediaFacts read;
    read.path = path;
    read.inputOptions = MediaProbe::fileInputOptions(path);
    read.hasVideo = o.value(QStringLiteral("video")).toBool();
    read.width = int(whole("width", kInt));
    read.height = int(whole("height", kInt));
    read.fps = Rational{whole("fpsNum", kInt), whole("fpsDen", kInt)};
    read.frameCount = whole("frames");
    read.videoHasAlpha = o.value(QStringLiteral("alpha")).toBool();
    read.hasAudio = o.value(QStringLiteral("audio")).toBool();
    read.audioRate = int(whole("rate", kInt));
    read.audioChannels = int(whole("channels", kInt));
    read.audioSamples = whole("samples");
    if (!read.hasVideo && !read.hasAudio)
        return false;
    if (read.hasVideo
        && (read.width <= 0 || read.height <= 0 || read.width > 65535 || read.height > 65535 || !read.fps.isValid()
            || read.fps.num <= 0 || read.fps.den <= 0 || read.fps.num > std::numeric_limits<int>::max()
            || read.fps.den > std::numeric_limits<int>::max() || read.frameCount < 0))
        return false;
    if (read.hasAudio && (read.audioRate <= 0 || read.audioChannels <= 0 || read.audioSamples < 0))
        return false;
    facts = read;
    return true;
}

void writeDiskRecord(const QString& path, const MediaFacts& facts)
{
    const QString record = diskRecord(path);
    const QString stamp = diskStamp(path);
    if (record.isEmpty() || stamp.isEmpty() || !QDir().mkpath(QFileInfo(record).absolutePath()))
        return;
    QJsonObject o;
    o.insert(QStringLiteral("path"), path);
    o.insert(QStringLiteral("stamp"), stamp);
    o.insert(QStringLiteral("video"), facts.hasVideo);
    o.insert(QStringLiteral("width"), facts.width);
    o.insert(QStringLiteral("height"), facts.height);
    o.insert(QStringLiteral("fpsNum"), double(facts.fps.num));
    o.insert(QStringLiteral("fpsDen"), double(facts.fps.den));
    o.insert(QStringLiteral("frames"), double(facts.frameCount));
    o.insert(QStringLiteral("alpha"), facts.videoHasAlpha);
    o.insert(QStringLiteral("audio"), facts.hasAudio);
    o.insert(QStringLiteral("rate"), facts.audioRate);
    o.insert(QStringLiteral("channels"), facts.audioChannels);
    o.insert(QStringLiteral("samples"), double(facts.audioSamples));
    QSaveFile f(record);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
        f.commit();
    }
}

MediaFacts probe(const QString& path)
{
    MediaFacts facts;
    if (readPngHeader(path, facts) || readDiskRecord(path, facts))
        return facts;
    const QStringList args = probeArguments(path, facts);
    facts = MediaProbe::fromProbeOutput(path, runProbe(args, path));
    writeDiskRecord(path, facts);
    return facts;
}

struct FileStamp {
    qint64 size = -1;
    QDateTime modified;
};

FileStamp stampOf(const QFileInfo& file)
{
    return {file.size(), file.lastModified()};
}

bool cached(const QString& path, const FileStamp& stamp, MediaFacts* facts = nullptr)
{
    QMutexLocker lock(&cacheMutex);
    const auto it = cache.constFind(path);
    if (it == cache.constEnd() || it->size != stamp.size || it->modified != stamp.modified)
        return false;
    if (facts)
        *facts = it->facts;
    return true;
}

void store(const QString& path, const FileStamp& stamp, const MediaFacts& facts)
{
    QMutexLocker lock(&cacheMutex);
    cache.insert(path, CacheEntry{stamp.size, stamp.modified, facts});
}

// One probe on a worker thread: a plain blocking run, no event loop. Any failure leaves
// the file to the ordinary probe, which reports the reason.
void probeQuietly(const QString& path, const FileStamp& stamp)
{
    MediaFacts facts;
    if (readPngHeader(path, facts) || readDiskRecord(path, facts)) {
        store(path, stamp, facts);
        return;
    }
    ++probes;
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(MediaProbe::ffprobeProgram(), probeArguments(path, facts));
    if (!p.waitForStarted() || !p.waitForFinished(kProbeTimeoutMs)) {
        p.kill();
        p.waitForFinished();
        return;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
    if (!doc.isObject())
        return;
    try {
        facts = factsFrom(doc.object(), facts);
        store(path, stamp, facts);
        writeDiskRecord(path, facts);
    } catch (const ScriptError&) {
    }
}

} // namespace

MediaFacts MediaProbe::fromProbeOutput(const QString& path, const QByteArray& output)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(output, &error);
    if (!doc.isObject())
        throw ScriptError(QStringLiteral("cannot read \"%1\": ffprobe answered %2")
                              .arg(path, error.errorString()));
    MediaFacts facts;
    facts.path = path;
    facts.inputOptions = MediaProbe::fileInputOptions(path);
    return factsFrom(doc.object(), facts);
}

QStringList MediaProbe::fileInputOptions(const QString& absolutePath, bool forcePicture)
{
    QStringList options = {QStringLiteral("-protocol_whitelist"), QStringLiteral("file")};
    if (forcePicture || isPictureFile(absolutePath))
        options += {QStringLiteral("-f"), QStringLiteral("image2"), QStringLiteral("-pattern_type"),
                    QStringLiteral("none")};
    return options;
}

QString MediaProbe::fileUrl(const QString& absolutePath)
{
    return QStringLiteral("file:") + absolutePath;
}

QString MediaProbe::ffprobeProgram()
{
    return appTool(QStringLiteral("ffprobe"));
}

QString MediaProbe::ffmpegProgram()
{
    return appTool(QStringLiteral("ffmpeg"));
}

QString MediaProbe::unusableFile(const QString& path)
{
    QFile file;
    Unreadable why;
    openReadable(file, path, &why);
    switch (why.kind) {
    case Unreadable::Kind::None: break;
    case Unreadable::Kind::Missing: return QStringLiteral("\"%1\" does not exist").arg(shownPath(path));
    case Unreadable::Kind::NotRegular: return QStringLiteral("\"%1\" is not a regular file").arg(shownPath(path));
    case Unreadable::Kind::Failed:
        return QStringLiteral("\"%1\" cannot be read: %2").arg(shownPath(path), why.reason);
    }
    return {};
}

MediaFacts MediaProbe::facts(const QString& absolutePath)
{
    const QString unusable = unusableFile(absolutePath);
    if (!unusable.isEmpty())
        throw ScriptError(unusable);
    const QFileInfo file(absolutePath);
    const FileStamp stamp = stampOf(file);
    MediaFacts facts;
    if (cached(absolutePath, stamp, &facts))
        return facts;
    facts = probe(absolutePath);
    store(absolutePath, stamp, facts);
    return facts;
}

void MediaProbe::prefetch(const QStringList& absolutePaths)
{
    std::vector<std::pair<QString, FileStamp>> work;
    QSet<QString> seen;
    for (const QString& path : absolutePaths) {
        const QFileInfo file(path);
        if (seen.contains(path) || !file.isFile())
            continue;
        seen.insert(path);
        const FileStamp stamp = stampOf(file);
        if (!cached(path, stamp))
            work.emplace_back(path, stamp);
    }
    if (work.size() < 2)
        return; // one file is probed when the script opens it
    const int workers = int(std::min<size_t>(work.size(), size_t(qBound(2, QThread::idealThreadCount(), 8))));
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < workers; ++k) {
        threads.emplace_back([&] {
            for (size_t i = next++; i < work.size(); i = next++)
                probeQuietly(work[i].first, work[i].second);
        });
    }
    for (std::thread& t : threads)
        t.join();
}

void MediaProbe::clearCache()
{
    QMutexLocker lock(&cacheMutex);
    cache.clear();
}

int MediaProbe::probeCount()
{
    return probes.load();
}

} // namespace avs

#include "MediaProbe.h"

#include "AppPath.h"
#include "MediaReport.h"
#include "ReadableFile.h"
#include "ScriptError.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>

namespace avs {

namespace {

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

// A count or rate that a file states as a number of any size: what no clip can reach
// saturates (the clip's limits then refuse it), and what is not a number is 0.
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

// The reader module beside this library (see MediaReport.h), loaded on first use and
// kept for the life of the process. Null, with the reason, when it cannot be loaded.
OrbetteReadMediaFunction mediaReader(QString* why)
{
    static QString failure;
    static const OrbetteReadMediaFunction reader = []() -> OrbetteReadMediaFunction {
        Dl_info self {};
        if (!dladdr(reinterpret_cast<void*>(&MediaProbe::facts), &self) || !self.dli_fname) {
            failure = QStringLiteral("the media reader's folder is unknown");
            return nullptr;
        }
        const QByteArray module = QFile::encodeName(QFileInfo(QFile::decodeName(self.dli_fname)).absolutePath()
                                                    + QStringLiteral("/OrbetteMediaReader.so"));
        void* handle = dlopen(module.constData(), RTLD_LAZY | RTLD_LOCAL);
        void* entry = handle ? dlsym(handle, "orbetteReadMedia") : nullptr;
        if (!entry) {
            failure = QStringLiteral("ffmpeg's libraries cannot be loaded: %1").arg(QString::fromLocal8Bit(dlerror()));
            return nullptr;
        }
        return reinterpret_cast<OrbetteReadMediaFunction>(entry);
    }();
    if (!reader && why)
        *why = failure;
    return reader;
}

// The facts of a file read through ffmpeg's libraries. Containers without a frame count in
// their header (ASF/WMV, Matroska, MPEG) have their packets counted in the same reading,
// which reads the whole file but decodes nothing.
MediaFacts readMedia(const QString& path)
{
    QString why;
    const OrbetteReadMediaFunction reader = mediaReader(&why);
    if (!reader)
        throw ScriptError(QStringLiteral("cannot read \"%1\": %2").arg(path, why));
    ++probes;
    const bool picture = isPictureFile(path);
    MediaReport report;
    std::string error;
    if (!reader(QFile::encodeName(path).constData(), picture, !picture && !headerHasFrameCount(path), &report, &error))
        throw ScriptError(QStringLiteral("cannot read \"%1\": %2").arg(path, QString::fromStdString(error)));
    return MediaProbe::fromReport(path, report);
}

// The facts of a PNG picture read from its header, as ffmpeg gives them (one frame at
// 25 fps; alpha for grey or colour with alpha, a palette, or a transparency chunk), without
// ffmpeg's libraries: a slide show names hundreds of pictures, and a program that reads
// nothing else never loads them. False when the file is no PNG this reading understands;
// ffmpeg decides.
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

// Facts read from a file are also kept on disk, in the user's cache folder, one small file a
// source named by a hash of its path, so that the next program opening the same sources
// (avsrender length and then render, the encoder after the editor) reads none of them
// again, and need not load ffmpeg's libraries at all, which costs more than reading all of
// a long script's records. A record holds only numbers and is used only while the file's
// size, inode, modification and change times (to the nanosecond) are those it was read
// at; anything else in it is ignored and the file read anew.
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

constexpr qint64 kMaxRecordSize = 4096;

bool readDiskRecord(const QString& path, MediaFacts& facts)
{
    const QString record = diskRecord(path);
    const QString stamp = diskStamp(path);
    if (record.isEmpty() || stamp.isEmpty())
        return false;
    QFile f(record);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxRecordSize)
        return false;
    const std::optional<MediaFacts> read = MediaProbe::fromRecord(path, stamp, f.read(kMaxRecordSize));
    if (read)
        facts = *read;
    return read.has_value();
}

void writeDiskRecord(const QString& path, const MediaFacts& facts)
{
    const QString record = diskRecord(path);
    const QString stamp = diskStamp(path);
    if (record.isEmpty() || stamp.isEmpty() || !QDir().mkpath(QFileInfo(record).absolutePath()))
        return;
    // A new record replaces the old one whole, without waiting for the disk (a long script's
    // hundreds of records would wait for it in turn): one lost in a crash is only read anew.
    QTemporaryFile f(record + QStringLiteral(".XXXXXX"));
    const QByteArray bytes = MediaProbe::toRecord(path, stamp, facts);
    if (f.open() && f.write(bytes) == bytes.size() && f.flush()
        && ::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(record).constData()) == 0)
        f.setAutoRemove(false);
}

MediaFacts probe(const QString& path)
{
    MediaFacts facts;
    if (readPngHeader(path, facts) || readDiskRecord(path, facts))
        return facts;
    facts = readMedia(path);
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

} // namespace

double MediaFacts::seconds() const
{
    double seconds = 0;
    if (hasVideo && fps.isValid())
        seconds = double(frameCount) / fps.toDouble();
    if (hasAudio && audioRate > 0)
        seconds = std::max(seconds, double(audioSamples) / audioRate);
    return seconds;
}

namespace {

// Whether a decode may start at any keyframe and give every frame and sample the time stamp
// a decode from the start gives it, counted from 0 there (MediaFacts::seekExact).
// - AVI: time stamps count the file's chunks, so they are the same wherever reading starts,
//   and a seek finds the keyframe at or before the time asked for, and the sound's chunk at
//   or before that keyframe.
// - Streams and file starting at 0, the pictures' first packet a keyframe: the first frame
//   decoded is shown at 0 (some decoders drop frames before the first keyframe; with
//   B-frames a frame's time is guessed from the chunks that follow it).
// - PCM sound whose time base is one sample: each sample's time stamp is its place.
bool seekIsExact(const MediaReport& report, const StreamReport* video, const StreamReport* audio)
{
    const QStringList names = QString::fromStdString(report.formatName).split(QLatin1Char(','));
    if (!names.contains(QLatin1String("avi")) || report.formatStartMicroseconds.value_or(-1) != 0)
        return false;
    if (video && (video->startTicks.value_or(-1) != 0 || video->reorderDelay != 0 || !video->firstPacketKey))
        return false;
    if (audio
        && (audio->startTicks.value_or(-1) != 0 || !QString::fromStdString(audio->codecName).startsWith(QLatin1String("pcm_"))
            || audio->timeBaseNum != 1 || double(audio->timeBaseDen) != audio->sampleRate))
        return false;
    return true;
}

} // namespace

MediaFacts MediaProbe::fromReport(const QString& path, const MediaReport& report)
{
    MediaFacts facts;
    facts.path = path;
    facts.inputOptions = fileInputOptions(path);

    const StreamReport* video = nullptr;
    const StreamReport* audio = nullptr;
    for (const StreamReport& stream : report.streams) {
        if (stream.kind == StreamReport::Kind::Video && !video && !stream.attachedPicture)
            video = &stream;
        else if (stream.kind == StreamReport::Kind::Audio && !audio)
            audio = &stream;
    }

    if (video) {
        facts.hasVideo = true;
        facts.width = video->width;
        facts.height = video->height;
        facts.fps = Rational::reduced(video->averageRateNum, video->averageRateDen);
        if (!facts.fps.isValid() || facts.fps.toDouble() > 1000)
            facts.fps = Rational::reduced(video->baseRateNum, video->baseRateDen);
        if (!facts.fps.isValid())
            facts.fps = {25, 1};
        facts.videoHasAlpha = pixelFormatHasAlpha(QString::fromStdString(video->pixelFormat));
        if (video->frames && *video->frames > 0) {
            facts.frameCount = wholeCount(*video->frames);
        } else if (video->readPackets && *video->readPackets > 0) {
            facts.frameCount = wholeCount(*video->readPackets);
        } else {
            double seconds = video->durationSeconds.value_or(0.0);
            if (seconds <= 0)
                seconds = report.formatDuration;
            facts.frameCount = wholeCount(seconds * facts.fps.toDouble());
        }
        if (facts.width <= 0 || facts.height <= 0)
            throw ScriptError(QStringLiteral("\"%1\" has a picture of no size").arg(path));
    }

    if (audio) {
        facts.hasAudio = true;
        facts.audioRate = wholeRate(audio->sampleRate);
        facts.audioChannels = audio->channels;
        const Rational timeBase{audio->timeBaseNum, std::max<int64_t>(1, audio->timeBaseDen)};
        double samples = 0;
        if (audio->durationTicks && timeBase.num > 0)
            samples = *audio->durationTicks * double(timeBase.num) * facts.audioRate / double(timeBase.den);
        else if (audio->durationSeconds)
            samples = *audio->durationSeconds * facts.audioRate;
        else if (audio->frames && timeBase.num > 0)
            samples = *audio->frames * double(timeBase.num) * facts.audioRate / double(timeBase.den);
        else
            samples = report.formatDuration * facts.audioRate;
        facts.audioSamples = wholeCount(samples);
        if (facts.audioRate <= 0 || facts.audioChannels <= 0)
            facts.hasAudio = false;
    }

    if (!facts.hasVideo && !facts.hasAudio)
        throw ScriptError(QStringLiteral("\"%1\" holds neither pictures nor sound").arg(path));
    facts.seekExact = seekIsExact(report, video, audio);
    return facts;
}

std::optional<MediaFacts> MediaProbe::fromRecord(const QString& path, const QString& stamp, const QByteArray& record)
{
    const QJsonObject o = QJsonDocument::fromJson(record).object();
    if (o.value(QStringLiteral("path")).toString() != path || o.value(QStringLiteral("stamp")).toString() != stamp)
        return std::nullopt;
    // Whole numbers within the limits of a clip's facts; anything else reads as -1. A rate is
    // in lowest terms, as every reading gives it: rates are compared term by term.
    const auto whole = [&o](const char* key, double limit = 4.0e18) {
        const double v = o.value(QLatin1String(key)).toDouble(-1);
        return v >= 0 && v <= limit && v == std::floor(v) ? qint64(v) : qint64(-1);
    };
    constexpr double kInt = std::numeric_limits<int>::max();
    MediaFacts read;
    read.path = path;
    read.inputOptions = fileInputOptions(path);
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
    // A record from before the seek fact was kept is read anew, so that the fact is learnt.
    if (!o.value(QStringLiteral("seekExact")).isBool())
        return std::nullopt;
    read.seekExact = o.value(QStringLiteral("seekExact")).toBool();
    if (!read.hasVideo && !read.hasAudio)
        return std::nullopt;
    if (read.hasVideo
        && (read.width <= 0 || read.height <= 0 || read.width > 65535 || read.height > 65535 || !read.fps.isValid()
            || read.fps.num <= 0 || read.fps.den <= 0 || read.fps.num > std::numeric_limits<int>::max()
            || read.fps.den > std::numeric_limits<int>::max() || read.fps != Rational::reduced(read.fps.num, read.fps.den)
            || read.frameCount < 0))
        return std::nullopt;
    if (read.hasAudio && (read.audioRate <= 0 || read.audioChannels <= 0 || read.audioSamples < 0))
        return std::nullopt;
    return read;
}

QByteArray MediaProbe::toRecord(const QString& path, const QString& stamp, const MediaFacts& facts)
{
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
    o.insert(QStringLiteral("seekExact"), facts.seekExact);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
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
        return; // one file is read when the script opens it
    const int workers = int(std::min<size_t>(work.size(), size_t(qBound(2, QThread::idealThreadCount(), 8))));
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < workers; ++k) {
        threads.emplace_back([&] {
            for (size_t i = next++; i < work.size(); i = next++) {
                // A failure leaves the file to facts(), which gives the reason.
                try {
                    store(work[i].first, work[i].second, probe(work[i].first));
                } catch (const ScriptError&) {
                }
            }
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

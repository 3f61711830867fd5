#include "MediaProbe.h"

#include "AppPath.h"
#include "Process.h"
#include "ScriptError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cmath>
#include <limits>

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

MediaFacts probe(const QString& path)
{
    const QStringList inputOptions = MediaProbe::fileInputOptions(path);

    // Containers without a frame count in their header (ASF/WMV, Matroska, MPEG): the
    // packets are counted in the same run, which reads the file but decodes nothing.
    const bool countPackets = !headerHasFrameCount(path) && !isPictureFile(path);
    QStringList args = {QStringLiteral("-v"), QStringLiteral("error")};
    args += inputOptions;
    if (countPackets)
        args << QStringLiteral("-count_packets");
    args += {QStringLiteral("-show_entries"),
             QStringLiteral("stream=index,codec_type,width,height,pix_fmt,r_frame_rate,avg_frame_rate,"
                            "nb_frames,nb_read_packets,duration,duration_ts,time_base,sample_rate,channels:"
                            "stream_disposition=attached_pic:format=duration"),
             QStringLiteral("-of"), QStringLiteral("json"), MediaProbe::fileUrl(path)};
    return MediaProbe::fromProbeOutput(path, runProbe(args, path));
}

} // namespace

MediaFacts MediaProbe::fromProbeOutput(const QString& path, const QByteArray& output)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(output, &error);
    if (!doc.isObject())
        throw ScriptError(QStringLiteral("cannot read \"%1\": ffprobe answered %2")
                              .arg(path, error.errorString()));
    const QJsonObject root = doc.object();
    MediaFacts facts;
    facts.path = path;
    facts.inputOptions = MediaProbe::fileInputOptions(path);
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

MediaFacts MediaProbe::facts(const QString& absolutePath)
{
    const QFileInfo file(absolutePath);
    if (!file.isFile())
        throw ScriptError(QStringLiteral("\"%1\" does not exist or is not a file").arg(absolutePath));
    const qint64 size = file.size();
    const QDateTime modified = file.lastModified();
    {
        QMutexLocker lock(&cacheMutex);
        const auto it = cache.constFind(absolutePath);
        if (it != cache.constEnd() && it->size == size && it->modified == modified)
            return it->facts;
    }
    MediaFacts facts = probe(absolutePath);
    QMutexLocker lock(&cacheMutex);
    cache.insert(absolutePath, CacheEntry{size, modified, facts});
    return facts;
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

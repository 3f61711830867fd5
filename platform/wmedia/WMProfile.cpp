#include "WMProfile.h"

#include "ReadableFile.h"

#include <QFile>

#include <pugixml.hpp>

#include <cmath>

namespace wmedia {

namespace {

const char* const kAudioType = "{73647561-0000-0010-8000-00AA00389B71}";
const char* const kVideoType = "{73646976-0000-0010-8000-00AA00389B71}";

// The wmav2 encoder refuses anything below this.
constexpr int kLowestSoundBitrate = 24000;
constexpr int kLargestPicture = 4096;

QString text(const pugi::xml_attribute& attribute)
{
    return QString::fromUtf8(attribute.value()).trimmed();
}

// A whole number from an attribute; nullopt when it is missing or not a number.
std::optional<qint64> number(const pugi::xml_node& node, const char* name)
{
    bool ok = false;
    const qint64 value = text(node.attribute(name)).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString describe(const pugi::xml_node& node, const char* name)
{
    return QStringLiteral("\"%1\" of <%2>").arg(QLatin1String(name), QString::fromUtf8(node.name()));
}

} // namespace

QString VideoStream::frameRate() const
{
    if (frameTime <= 0)
        return {};
    const double fps = 10'000'000.0 / double(frameTime);
    // Profiles give the time of a frame in 100 ns units, so 15 frames a second is 666667.
    if (std::abs(fps - std::round(fps)) < 0.001)
        return QString::number(qint64(std::round(fps)));
    return QString::number(fps, 'f', 3);
}

bool Profile::fail(const QString& reason)
{
    m_loaded = false;
    m_error = reason;
    m_audio.reset();
    m_video.reset();
    return false;
}

bool Profile::load(const QString& path)
{
    QFile file;
    Unreadable why;
    if (!openReadable(file, path, &why).isEmpty())
        return fail(QStringLiteral("the profile \"%1\" cannot be read: %2").arg(path, why.reason));
    return loadBytes(file.readAll(), QStringLiteral("the profile \"%1\"").arg(path));
}

bool Profile::loadFromText(const QString& xml, const QString& fileName)
{
    return loadBytes(xml.toUtf8(), fileName.isEmpty() ? QStringLiteral("the profile")
                                                      : QStringLiteral("the profile \"%1\"").arg(fileName));
}

bool Profile::loadBytes(const QByteArray& bytes, const QString& where)
{
    // Profiles saved by other tools are often UTF-16; pugixml finds the encoding itself.
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(bytes.constData(), size_t(bytes.size()));
    if (!parsed)
        return fail(QStringLiteral("%1 is not valid XML: %2").arg(where, QString::fromUtf8(parsed.description())));
    const pugi::xml_node root = document.child("profile");
    if (!root)
        return fail(QStringLiteral("%1 has no <profile> element").arg(where));

    m_audio.reset();
    m_video.reset();
    m_name = text(root.attribute("name"));
    int streamIndex = 0;
    for (const pugi::xml_node stream : root.children("streamconfig")) {
        ++streamIndex;
        const QString streamWhere = QStringLiteral("%1, stream %2").arg(where).arg(streamIndex);
        const QString type = text(stream.attribute("majortype")).toUpper();
        const std::optional<qint64> bitrate = number(stream, "bitrate");
        if (!bitrate || *bitrate <= 0 || *bitrate > 100'000'000)
            return fail(QStringLiteral("%1: %2 must be a bit rate").arg(streamWhere, describe(stream, "bitrate")));
        const pugi::xml_node mediaType = stream.child("wmmediatype");

        if (type == QLatin1String(kAudioType)) {
            if (m_audio)
                return fail(QStringLiteral("%1: only one sound stream can be written").arg(streamWhere));
            const pugi::xml_node wave = mediaType.child("waveformatex");
            if (!wave)
                return fail(QStringLiteral("%1: the sound stream has no <waveformatex>").arg(streamWhere));
            AudioStream audio;
            const std::optional<qint64> tag = number(wave, "wFormatTag");
            if (tag == 0x161)
                audio.encoder = QStringLiteral("wmav2");
            else if (tag == 0x160)
                audio.encoder = QStringLiteral("wmav1");
            else
                return fail(QStringLiteral("%1: the sound format %2 cannot be written (Windows Media Audio 1 "
                                           "or 2 only)")
                                .arg(streamWhere, text(wave.attribute("wFormatTag"))));
            const std::optional<qint64> rate = number(wave, "nSamplesPerSec");
            const std::optional<qint64> channels = number(wave, "nChannels");
            if (!rate || *rate < 8000 || *rate > 48000)
                return fail(QStringLiteral("%1: %2 must be 8000 to 48000").arg(streamWhere,
                                                                            describe(wave, "nSamplesPerSec")));
            if (!channels || *channels < 1 || *channels > 2)
                return fail(QStringLiteral("%1: %2 must be 1 or 2").arg(streamWhere, describe(wave, "nChannels")));
            if (*bitrate < kLowestSoundBitrate)
                return fail(QStringLiteral("%1: the sound bit rate %2 is below the %3 bit/s that Windows Media "
                                           "Audio needs")
                                .arg(streamWhere)
                                .arg(*bitrate)
                                .arg(kLowestSoundBitrate));
            audio.bitrate = int(*bitrate);
            audio.sampleRate = int(*rate);
            audio.channels = int(*channels);
            m_audio = audio;
        } else if (type == QLatin1String(kVideoType)) {
            if (m_video)
                return fail(QStringLiteral("%1: only one picture stream can be written").arg(streamWhere));
            const pugi::xml_node info = mediaType.child("videoinfoheader");
            const pugi::xml_node bitmap = info.child("bitmapinfoheader");
            if (!bitmap)
                return fail(QStringLiteral("%1: the picture stream has no <bitmapinfoheader>").arg(streamWhere));
            VideoStream video;
            const QString compression = text(bitmap.attribute("bicompression")).toUpper();
            if (compression == QLatin1String("WMV2"))
                video.encoder = QStringLiteral("wmv2");
            else if (compression == QLatin1String("WMV1"))
                video.encoder = QStringLiteral("wmv1");
            else
                return fail(QStringLiteral("%1: the picture format \"%2\" cannot be written (WMV1 or WMV2 only)")
                                .arg(streamWhere, compression));
            const std::optional<qint64> width = number(bitmap, "biwidth");
            const std::optional<qint64> height = number(bitmap, "biheight");
            // A negative height marks a top-down bitmap; the size is its magnitude.
            if (!width || *width < 2 || *width > kLargestPicture || !height || std::abs(*height) < 2
                || std::abs(*height) > kLargestPicture)
                return fail(QStringLiteral("%1: the picture size must be 2 to %2 pixels each way")
                                .arg(streamWhere)
                                .arg(kLargestPicture));
            const std::optional<qint64> frameTime = number(info, "avgtimeperframe");
            if (!frameTime || *frameTime < 10'000 || *frameTime > 100'000'000)
                return fail(QStringLiteral("%1: %2 must be the length of a frame in 100 ns units (0.1 to 1000 "
                                           "frames a second)")
                                .arg(streamWhere, describe(info, "avgtimeperframe")));
            video.bitrate = int(*bitrate);
            video.width = int(*width);
            video.height = int(std::abs(*height));
            video.frameTime = *frameTime;
            video.keyframeSpacing = qMax<qint64>(0, number(stream.child("videomediaprops"), "maxkeyframespacing")
                                                        .value_or(0));
            m_video = video;
        } else {
            return fail(QStringLiteral("%1: streams of the type %2 cannot be written (sound and pictures only)")
                            .arg(streamWhere, type));
        }
    }
    if (!m_audio && !m_video)
        return fail(QStringLiteral("%1 has neither a sound nor a picture stream").arg(where));
    m_error.clear();
    m_loaded = true;
    return true;
}

ContentType Profile::contentType() const
{
    return ContentType((m_audio ? AudioOnly : NoContent) | (m_video ? VideoOnly : NoContent));
}

void Profile::setVideoSize(int width, int height)
{
    if (!m_video || width <= 0 || height <= 0)
        return;
    m_video->width = width;
    m_video->height = height;
}

QStringList Profile::encodingArguments() const
{
    QStringList args;
    if (m_video) {
        const VideoStream& v = *m_video;
        const QString fps = v.frameRate();
        args << QStringLiteral("-c:v") << v.encoder << QStringLiteral("-b:v") << QString::number(v.bitrate)
             // Square pixels at the profile's size, whatever the source's shape.
             << QStringLiteral("-filter:v")
             << QStringLiteral("fps=%1,scale=%2:%3,setsar=1").arg(fps).arg(v.width).arg(v.height)
             << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
        if (v.keyframeSpacing > 0) {
            const double frames = double(v.keyframeSpacing) / double(v.frameTime);
            args << QStringLiteral("-g") << QString::number(qMax<qint64>(1, qint64(std::floor(frames))));
        }
    } else {
        args << QStringLiteral("-vn");
    }
    if (m_audio) {
        const AudioStream& a = *m_audio;
        args << QStringLiteral("-c:a") << a.encoder << QStringLiteral("-b:a") << QString::number(a.bitrate)
             << QStringLiteral("-ar") << QString::number(a.sampleRate) << QStringLiteral("-ac")
             << QString::number(a.channels);
    } else {
        args << QStringLiteral("-an");
    }
    return args;
}

} // namespace wmedia

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace wmedia {

// What a profile carries: sound only, pictures only, or both.
enum ContentType { NoContent = 0, AudioOnly = 1, VideoOnly = 16, AudioAndVideo = 17 };

struct AudioStream {
    QString encoder; // the ffmpeg encoder: "wmav2" or "wmav1"
    int bitrate = 0; // bit/s
    int sampleRate = 0;
    int channels = 0;
};

struct VideoStream {
    QString encoder; // "wmv2" or "wmv1"
    int bitrate = 0; // bit/s
    int width = 0;
    int height = 0;
    qint64 frameTime = 0;     // 100 ns units per frame
    qint64 keyframeSpacing = 0; // 100 ns units; 0: the encoder's choice
    // "15", "12", or a decimal for rates that are not whole.
    QString frameRate() const;
};

// An encoding profile (".prx"): the XML form that describes each stream of a Windows Media
// file ("profile", one "streamconfig" per stream with its media type, wave format or
// bitmap header). One audience: at most one sound and one picture stream.
class Profile {
public:
    // False, with errorText() saying why, when the file cannot be read or describes
    // streams that cannot be written.
    bool load(const QString& path);
    bool loadFromText(const QString& text, const QString& fileName = {});

    bool isLoaded() const { return m_loaded; }
    const QString& errorText() const { return m_error; }
    const QString& name() const { return m_name; }
    ContentType contentType() const;
    const std::optional<AudioStream>& audio() const { return m_audio; }
    const std::optional<VideoStream>& video() const { return m_video; }

    // The picture size of the profile's video stream; 0 for either keeps the profile's own.
    void setVideoSize(int width, int height);

    // ffmpeg's output options for the profile's streams (codecs, rates, size); every value
    // is one argument.
    QStringList encodingArguments() const;

private:
    bool loadBytes(const QByteArray& bytes, const QString& where);
    bool fail(const QString& reason);

    bool m_loaded = false;
    QString m_error;
    QString m_name;
    std::optional<AudioStream> m_audio;
    std::optional<VideoStream> m_video;
};

} // namespace wmedia

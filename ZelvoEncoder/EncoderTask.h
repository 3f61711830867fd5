#pragma once

#include <QObject>
#include <QString>

// One output file of an encoding run: its format, codecs, size, bit rates, metadata and
// name. A plain record; the Encoder fills in defaults, names and the outcome.
class EncoderTask : public QObject {
    Q_OBJECT
    Q_PROPERTY(short video_width MEMBER video_width)
    Q_PROPERTY(short video_height MEMBER video_height)
    Q_PROPERTY(double framerate MEMBER framerate)
    Q_PROPERTY(short bandwidth MEMBER bandwidth)
    Q_PROPERTY(int video_bandwidth MEMBER video_bandwidth)
    Q_PROPERTY(int audio_bandwidth MEMBER audio_bandwidth)
    Q_PROPERTY(int audio_rate MEMBER audio_rate)
    Q_PROPERTY(short audio_channels MEMBER audio_channels)
    Q_PROPERTY(QString format MEMBER format)
    Q_PROPERTY(QString codec MEMBER codec)
    Q_PROPERTY(QString acodec MEMBER acodec)
    Q_PROPERTY(QString aspect MEMBER aspect)
    Q_PROPERTY(QString author MEMBER author)
    Q_PROPERTY(QString Title MEMBER Title)
    Q_PROPERTY(QString description MEMBER description)
    Q_PROPERTY(QString ext MEMBER ext)
    Q_PROPERTY(QString filename MEMBER filename)
    Q_PROPERTY(QString extraParams MEMBER extraParams)
    Q_PROPERTY(bool isScreenCap MEMBER isScreenCap)
    Q_PROPERTY(bool failed MEMBER failed)
    Q_PROPERTY(bool skipped MEMBER skipped)
    Q_PROPERTY(QString encType MEMBER encType)
    Q_PROPERTY(QString errorText MEMBER errorText)

public:
    explicit EncoderTask(QObject* parent = nullptr);

    short video_width = 0;  // 0: the size is left to ffmpeg
    short video_height = 0;
    double framerate = 0.0;
    short bandwidth = 0;    // nominal kbit/s: names the output and selects the preset
    int video_bandwidth = 0; // kbit/s
    int audio_bandwidth = 0; // kbit/s
    int audio_rate = 0;      // Hz; 0 leaves it to ffmpeg
    short audio_channels = 0;
    QString format;          // ffmpeg output format, or "wm"
    QString codec;           // video codec; empty: audio-only or the format's default
    QString acodec;
    QString aspect;
    QString author;
    QString Title;
    QString description;
    QString ext;             // with its dot
    QString filename;        // full path; generated when empty
    QString extraParams;     // further ffmpeg options, split like a command line
    bool isScreenCap = false;
    // Outcome of the last run: failed with errorText saying why, or skipped because the
    // output existed and was kept. A hinting problem leaves the output usable and only
    // sets errorText.
    bool failed = false;
    bool skipped = false;
    QString encType;
    QString errorText;
};

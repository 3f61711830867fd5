#pragma once

#include <QList>
#include <QString>

#include <utility>

// What a capture device offers and how ffmpeg reaches it.

struct VideoSize {
    int width = 0;
    int height = 0;
    bool operator==(const VideoSize&) const = default;
};

// A picture format of a video device ("YUY2", "MJPG"), with the frame sizes
// the device offers in it.
struct VideoSubType {
    QString name;
    // ffmpeg's name for it: an input format of the device or a pixel format.
    QString ffmpegFormat;
    QList<VideoSize> sizes;
    // Index into sizes of the device's own choice.
    int defaultSize = 0;
    // The frame rates the device offers at each size (same order as sizes);
    // empty where it does not say.
    QList<QList<double>> frameRates = {};
};

struct AudioFormat {
    int sampleRate = 0;
    int bitsPerSample = 0;
    int channels = 0;
    bool operator==(const AudioFormat&) const = default;
};

struct CaptureDevice {
    // PulseSink and AlsaSink are sound outputs (what the preview plays on).
    enum class Kind { Camera, Screen, PulseSource, AlsaSource, TestPicture, TestTone, PulseSink, AlsaSink };
    Kind kind = Kind::Camera;
    QString name;
    // Stays the same from run to run: the saved settings and the menus find
    // the device by it.
    QString uniqueName;
    // What ffmpeg opens: a device path, an X display, a source name.
    QString input;
    QList<VideoSubType> subTypes;
    QList<AudioFormat> formats;
    int defaultFormat = 0;
    double defaultFrameRate = 30.0;
    // Delivers an already multiplexed MPEG stream (written as it comes).
    bool stream = false;

    bool isVideo() const
    {
        return kind == Kind::Camera || kind == Kind::Screen || kind == Kind::TestPicture;
    }
};

// A setting that a device offers and changes while it runs: a camera's
// brightness, exposure or white balance; a sound source's or output's volume
// and mute.
struct DeviceControl {
    enum class Type { Integer, Boolean, Menu, Button };
    quint32 id = 0;
    QString name;
    Type type = Type::Integer;
    int minimum = 0;
    int maximum = 0;
    int step = 1;
    int defaultValue = 0;
    int value = 0;
    // Shown after the number ("%" for a volume); empty for a plain number.
    QString unit;
    // The entries of a menu: value and caption.
    QList<std::pair<int, QString>> menu;
    // Shown but not changeable now (exposure while the exposure is automatic).
    bool inactive = false;
    bool readOnly = false;
};

// A compressor of the capture file: its name in the menus and the ffmpeg
// encoder behind it.
struct Compressor {
    QString name;
    QString encoder;
    // Pixel format the encoder is given (video only); empty: the source's.
    QString pixelFormat;
};

// What a compressor lets the presenter set: a constant quality, a data rate,
// or both to choose from. Neither: it has nothing to set (lossless and PCM
// compressors).
struct CompressorOptions {
    bool hasQuality = false;
    // The ffmpeg option that takes the quality ("-q:v", "-crf").
    QString qualityOption;
    int qualityMinimum = 0;
    int qualityMaximum = 0;
    int qualityDefault = 0;
    // Whether a lower number is a better picture (true for every encoder here).
    bool lowerIsBetter = true;
    bool hasBitRate = false;
    // Kilobits a second.
    int bitRateMinimum = 0;
    int bitRateMaximum = 0;
    int bitRateDefault = 0;
    bool empty() const { return !hasQuality && !hasBitRate; }
};

// The presenter's choice for one compressor.
struct CompressorSettings {
    // A data rate instead of a constant quality.
    bool useBitRate = false;
    int quality = 0;
    int bitRate = 0;
    bool operator==(const CompressorSettings&) const = default;
};

// The audio meter that can be put into the chain of audio processors.
inline constexpr const char* kAudioMeterMoniker =
    "@device:sw:{5FFE757A-509A-477E-A1F1-68812010A6DD}\\{E2B7DB5C-38C5-11D5-91F6-00104BDB8FF9}";

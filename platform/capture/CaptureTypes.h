#pragma once

#include <QList>
#include <QString>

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
};

struct AudioFormat {
    int sampleRate = 0;
    int bitsPerSample = 0;
    int channels = 0;
    bool operator==(const AudioFormat&) const = default;
};

struct CaptureDevice {
    enum class Kind { Camera, Screen, PulseSource, AlsaSource, TestPicture, TestTone };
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

// A compressor of the capture file: its name in the menus and the ffmpeg
// encoder behind it.
struct Compressor {
    QString name;
    QString encoder;
    // Pixel format the encoder is given (video only); empty: the source's.
    QString pixelFormat;
};

// The audio meter that can be put into the chain of audio processors.
inline constexpr const char* kAudioMeterMoniker =
    "@device:sw:{5FFE757A-509A-477E-A1F1-68812010A6DD}\\{E2B7DB5C-38C5-11D5-91F6-00104BDB8FF9}";

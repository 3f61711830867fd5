#pragma once

#include <QString>
#include <QtGlobal>

namespace avs {

// An exact frame rate. Always reduced, den > 0.
struct Rational {
    qint64 num = 0;
    qint64 den = 1;

    static Rational reduced(qint64 num, qint64 den);
    // Frame rates given as floats in scripts (15.0, 29.97): whole numbers stay whole,
    // the NTSC family becomes n*1000/1001, anything else is kept to 1/1000 frame.
    static Rational fromDouble(double value);
    // "30000/1001" or "25"; an invalid or zero rate gives {0, 1}.
    static Rational parse(const QString& text);
    double toDouble() const { return den ? double(num) / double(den) : 0.0; }
    bool isValid() const { return num > 0 && den > 0; }
    bool operator==(const Rational& o) const { return num == o.num && den == o.den; }
    bool operator!=(const Rational& o) const { return !(*this == o); }
    QString toString() const { return QStringLiteral("%1/%2").arg(num).arg(den); }
};

// The longest clips a script may make, far beyond any presentation: the counts and the
// products of counts and rates that the renderer works with stay well inside 64 bits.
constexpr qint64 kMaxFrameCount = qint64(1) << 31;
constexpr qint64 kMaxAudioSamples = qint64(1) << 42;
// The largest numerator and denominator of a frame rate.
constexpr qint64 kMaxRateTerm = qint64(1) << 31;
// The largest picture, in pixels, that a script may ask for or render: ffmpeg keeps a few
// dozen frames in flight between decoders, filters and encoder, so a picture of 8192 x 8192
// already takes gigabytes. Smaller still on a machine whose memory would not hold that.
// (Sources may be larger, as long as what is rendered of them is not.)
constexpr qint64 kMaxPicturePixels = qint64(4096) * 4096;
qint64 maxPicturePixels();
// Empty when a picture of that size can be rendered, else why not.
QString pictureSizeProblem(qint64 width, qint64 height);

// a × b × c / d rounded toward zero (d > 0; rounded up with roundUp), for counts that
// may be out of all proportion: a result beyond 64 bits saturates at the nearest end.
qint64 scaledCount(qint64 a, qint64 b, qint64 c, qint64 d, bool roundUp = false);
// a + b, saturating instead of overflowing.
qint64 countSum(qint64 a, qint64 b);

// The picture formats a clip can carry. RGB32 carries an alpha channel.
enum class PixelType { RGB32, RGB24, YUY2, YV12 };

QString pixelTypeName(PixelType type);
// The matching ffmpeg pixel format name (RGB32 is stored B, G, R, A as the frame server did).
QString ffmpegPixelFormat(PixelType type);

// What is known about a clip without rendering it.
struct ClipInfo {
    bool hasVideo = false;
    int width = 0;
    int height = 0;
    Rational fps;
    qint64 frameCount = 0;
    PixelType pixelType = PixelType::RGB32;

    bool hasAudio = false;
    int audioRate = 0;
    int audioChannels = 0;
    qint64 audioSamples = 0;

    bool hasAlpha() const { return hasVideo && pixelType == PixelType::RGB32; }
    // The play length: frames / rate for clips with a picture, samples / rate otherwise.
    double durationSeconds() const;
    // Sound samples that cover the given number of frames (rounded down), as audio is
    // cut and aligned to frame boundaries.
    qint64 samplesForFrames(qint64 frames) const;
    // Empty when the counts and rates lie within the limits above, else why not.
    QString limitProblem() const;
    bool sameVideoFormat(const ClipInfo& other) const;
    bool sameAudioFormat(const ClipInfo& other) const;
    QString describe() const;
};

} // namespace avs

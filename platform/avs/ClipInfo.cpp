/*
 * Holds the arithmetic and the limits behind a clip's facts: exact frame rates, counts that
 * saturate instead of overflowing, the largest picture the machine can take, and comparisons and
 * texts made from them. Rates pass through Rational::reduced, which makes equal rates equal field
 * by field and turns invalid ones into 0/1. Conversions from frames to samples go through
 * scaledCount, which works in 128 bits. The limit checks return an empty text when nothing is
 * wrong, else the reason.
 */
#include "ClipInfo.h"

#include <QStringList>

#include <unistd.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace avs {

qint64 maxPicturePixels()
{
    // Frames in flight at once, and bytes of the widest pixel type (RGB32).
    constexpr qint64 kFramesInFlight = 32;
    constexpr qint64 kBytesPerPixel = 4;
    // Worked out on the first call and kept. With 8 GiB of memory the quarter is 2 GiB, and
    // divided by 32 x 4 bytes that gives 16,777,216 pixels, exactly kMaxPicturePixels; 4 GiB give
    // half of it.
    static const qint64 limit = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGE_SIZE);
        if (pages <= 0 || pageSize <= 0)
            return kMaxPicturePixels;
        // A quarter of the machine's memory for the pictures of one render.
        const qint64 budget = qint64(pages) / 4 * qint64(pageSize);
        return qMin(kMaxPicturePixels, budget / (kFramesInFlight * kBytesPerPixel));
    }();
    return limit;
}

QString pictureSizeProblem(qint64 width, qint64 height)
{
    // The division comes first, so that width * height is only computed where it cannot overflow.
    if (width > 0 && height > 0 && width <= kMaxPicturePixels / height && width * height <= maxPicturePixels())
        return {};
    return QStringLiteral("a picture of %1 x %2 is too large to render (at most %3 pixels)")
        .arg(width)
        .arg(height)
        .arg(maxPicturePixels());
}

qint64 scaledCount(qint64 a, qint64 b, qint64 c, qint64 d, bool roundUp)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    if (d <= 0)
        return 0;
    __int128 product = 0;
    // Two 64-bit factors always fit 128 bits; only the third can overflow. The quotient would then
    // lie beyond 64 bits for any d, so the sign alone, negative for an odd number of negative
    // factors, picks the end.
    if (__builtin_mul_overflow(__int128(a), __int128(b), &product)
        || __builtin_mul_overflow(product, __int128(c), &product))
        return ((a < 0) != (b < 0)) != (c < 0) ? min : max;
    __int128 q = product / d;
    // Division truncates toward zero, which already rounds negative results up: 7 / 2 goes from 3
    // to 4, while -7 / 2 stays at -3.
    if (roundUp && q * d < product)
        ++q;
    return q > max ? max : (q < min ? min : qint64(q));
}

qint64 countSum(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // A sum overflows only when both terms have the same sign, so the sign of a tells which end
    // was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return a < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return sum;
}

Rational Rational::reduced(qint64 num, qint64 den)
{
    // A negative denominator makes a negative rate, which is as invalid as a zero one.
    if (den <= 0 || num <= 0)
        return {0, 1};
    const qint64 g = std::gcd(num, den);
    return {num / g, den / g};
}

Rational Rational::fromDouble(double value)
{
    // Written as a negation so that NaN is refused too. The upper bound keeps the conversions to
    // qint64 below in range.
    if (!(value > 0) || !std::isfinite(value) || value > 1e6)
        return {0, 1};
    const double whole = std::round(value);
    if (std::abs(value - whole) < 1e-9)
        return reduced(qint64(whole), 1);
    // 29.97, 23.976, 59.94: the rates whose float spelling stands for n*1000/1001.
    const double ntsc = std::round(value * 1.001);
    // 29.97 * 1.001 rounds to 30, and 30000/1001 is 29.97003, close enough to be taken as that
    // rate.
    if (std::abs(value - ntsc * 1000.0 / 1001.0) < 0.0015 && ntsc == std::round(ntsc))
        return reduced(qint64(ntsc) * 1000, 1001);
    // 12.5 becomes 12500/1000, reduced to 25/2.
    return reduced(qint64(std::llround(value * 1000.0)), 1000);
}

Rational Rational::parse(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('/'));
    bool okNum = false;
    // True from the start, since a text without a slash has no denominator to read and takes 1.
    bool okDen = true;
    const qint64 num = parts.value(0).toLongLong(&okNum);
    const qint64 den = parts.size() > 1 ? parts.value(1).toLongLong(&okDen) : 1;
    if (!okNum || !okDen || parts.size() > 2)
        return {0, 1};
    return reduced(num, den);
}

QString pixelTypeName(PixelType type)
{
    switch (type) {
    case PixelType::RGB32: return QStringLiteral("RGB32");
    case PixelType::RGB24: return QStringLiteral("RGB24");
    case PixelType::YUY2: return QStringLiteral("YUY2");
    case PixelType::YV12: return QStringLiteral("YV12");
    }
    return {};
}

QString ffmpegPixelFormat(PixelType type)
{
    switch (type) {
    case PixelType::RGB32: return QStringLiteral("bgra");
    case PixelType::RGB24: return QStringLiteral("bgr24");
    case PixelType::YUY2: return QStringLiteral("yuyv422");
    case PixelType::YV12: return QStringLiteral("yuv420p");
    }
    return {};
}

double ClipInfo::durationSeconds() const
{
    // Pictures decide even when there is sound: 300 frames at 30000/1001 last 10.01 seconds.
    if (hasVideo)
        return fps.isValid() ? double(frameCount) * double(fps.den) / double(fps.num) : 0.0;
    if (hasAudio && audioRate > 0)
        return double(audioSamples) / double(audioRate);
    return 0.0;
}

qint64 ClipInfo::samplesForFrames(qint64 frames) const
{
    if (!fps.isValid() || audioRate <= 0)
        return 0;
    // Rounded once, on the whole count: at 44100 Hz and 30000/1001, one frame gives 1471 samples
    // but three give 4414, not 4413. Adding up single frames would drift.
    return scaledCount(frames, audioRate, fps.den, fps.num);
}

QString ClipInfo::limitProblem() const
{
    // Checks apply only to the streams the clip has, and the first limit broken is the one
    // reported.
    if (hasVideo && (frameCount < 0 || frameCount > kMaxFrameCount))
        return QStringLiteral("a clip of %1 frames is not possible (at most %2)").arg(frameCount).arg(kMaxFrameCount);
    if (hasVideo && (fps.num > kMaxRateTerm || fps.den > kMaxRateTerm))
        return QStringLiteral("a frame rate of %1 is not possible").arg(fps.toString());
    if (hasAudio && (audioSamples < 0 || audioSamples > kMaxAudioSamples))
        return QStringLiteral("sound of %1 samples is not possible (at most %2)").arg(audioSamples).arg(kMaxAudioSamples);
    return {};
}

bool ClipInfo::sameVideoFormat(const ClipInfo& o) const
{
    // Lengths are not compared, and two clips without pictures match whatever their other picture
    // fields hold.
    return hasVideo == o.hasVideo
        && (!hasVideo
            || (width == o.width && height == o.height && fps == o.fps && pixelType == o.pixelType));
}

bool ClipInfo::sameAudioFormat(const ClipInfo& o) const
{
    return hasAudio == o.hasAudio
        && (!hasAudio || (audioRate == o.audioRate && audioChannels == o.audioChannels));
}

QString ClipInfo::describe() const
{
    QString video = hasVideo ? QStringLiteral("%1x%2 %3 %4 fps, %5 frames")
                                   .arg(width)
                                   .arg(height)
                                   .arg(pixelTypeName(pixelType), fps.toString())
                                   .arg(frameCount)
                             : QStringLiteral("no video");
    QString audio = hasAudio ? QStringLiteral("%1 Hz, %2 channels, %3 samples")
                                   .arg(audioRate)
                                   .arg(audioChannels)
                                   .arg(audioSamples)
                             : QStringLiteral("no audio");
    return video + QStringLiteral("; ") + audio;
}

} // namespace avs

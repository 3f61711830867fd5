// What a media file's streams state of themselves (any numbers at all, as a damaged or
// hostile file may make ffmpeg report them), turned into the facts a clip is made of. Facts
// that are accepted must lie within the ranges the clips and the records on disk rely on,
// and a record made of them must give them back, never arithmetic beyond 64 bits.
//
// Input: the container's length (8 bytes), then up to four streams, each a kind byte (bit 0
// video, bit 1 sound, bit 2 a cover picture) and its numbers in order (little-endian):
// width, height (4 bytes each), pixel format (1 byte, an index into kPixelFormats), base
// and average rate and time base (8 + 8 bytes each), then five numbers of 8 bytes (frames,
// counted packets, length in ticks, length in seconds, sample rate; NaN where a number is
// not stated) and channels (4 bytes). Missing bytes read as zero.
#include "FuzzSupport.h"
#include "MediaProbe.h"
#include "MediaReport.h"
#include "ScriptError.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <numeric>
#include <optional>

namespace {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) { }
    bool done() const { return m_at >= m_size; }
    template <typename T> T next()
    {
        unsigned char raw[sizeof(T)] = {};
        const size_t n = std::min(sizeof(T), m_size - std::min(m_at, m_size));
        std::memcpy(raw, m_data + m_at, n);
        m_at += sizeof(T);
        T value;
        std::memcpy(&value, raw, sizeof(T));
        return value;
    }
    std::optional<double> stated()
    {
        const double v = next<double>();
        return std::isnan(v) ? std::nullopt : std::optional<double>(v);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

const char* const kPixelFormats[] = {"", "yuv420p", "yuva420p", "rgb24", "rgba", "pal8", "gray", "bgra", "ya8"};

void fault(const char* what, const avs::MediaFacts& f)
{
    std::fprintf(stderr, "%s: video %d %dx%d %lld/%lld fps %lld frames; audio %d %d Hz %d ch %lld samples\n", what,
                 f.hasVideo, f.width, f.height, static_cast<long long>(f.fps.num), static_cast<long long>(f.fps.den),
                 static_cast<long long>(f.frameCount), f.hasAudio, f.audioRate, f.audioChannels,
                 static_cast<long long>(f.audioSamples));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in(data, size);
    avs::MediaReport report;
    // The reader always names the container it read.
    report.formatName = "avi";
    report.formatDuration = in.next<double>();
    while (!in.done() && report.streams.size() < 4) {
        avs::StreamReport s;
        const uint8_t kind = in.next<uint8_t>();
        s.kind = kind & 1 ? avs::StreamReport::Kind::Video
               : kind & 2 ? avs::StreamReport::Kind::Audio
                          : avs::StreamReport::Kind::Other;
        s.attachedPicture = (kind & 4) != 0;
        s.width = in.next<int32_t>();
        s.height = in.next<int32_t>();
        s.pixelFormat = kPixelFormats[in.next<uint8_t>() % std::size(kPixelFormats)];
        s.baseRateNum = in.next<int64_t>();
        s.baseRateDen = in.next<int64_t>();
        s.averageRateNum = in.next<int64_t>();
        s.averageRateDen = in.next<int64_t>();
        s.timeBaseNum = in.next<int64_t>();
        s.timeBaseDen = in.next<int64_t>();
        s.frames = in.stated();
        s.readPackets = in.stated();
        s.durationTicks = in.stated();
        s.durationSeconds = in.stated();
        s.sampleRate = in.next<double>();
        s.channels = in.next<int32_t>();
        report.streams.push_back(s);
    }
    const QString path = QStringLiteral("/fuzz/clip.avi");
    avs::MediaFacts facts;
    try {
        facts = avs::MediaProbe::fromReport(path, report);
    } catch (const avs::ScriptError&) {
        return 0;
    }
    constexpr qint64 kCeiling = 4000000000000000000;
    if (!facts.hasVideo && !facts.hasAudio)
        fault("facts of a file with neither pictures nor sound", facts);
    if (facts.hasVideo
        && (facts.width <= 0 || facts.height <= 0 || !facts.fps.isValid()
            || std::gcd(facts.fps.num, facts.fps.den) != 1 || facts.fps.toDouble() > 1000))
        fault("pictures of no size, or a rate not in lowest terms or beyond 1000 frames a second", facts);
    if (facts.frameCount < 0 || facts.frameCount > kCeiling || facts.audioSamples < 0 || facts.audioSamples > kCeiling)
        fault("a count beyond its range", facts);
    if (facts.hasAudio && (facts.audioRate <= 0 || facts.audioChannels <= 0))
        fault("sound without rate or channels", facts);

    // Kept on disk, facts come back exactly: a record is held to the ranges of the facts
    // that a reading gives.
    const QString stamp = QStringLiteral("1:2:3.4:5.6");
    const std::optional<avs::MediaFacts> kept
        = avs::MediaProbe::fromRecord(path, stamp, avs::MediaProbe::toRecord(path, stamp, facts));
    if (!kept)
        fault("facts that a record of them does not keep", facts);
    if (kept->hasVideo != facts.hasVideo || kept->hasAudio != facts.hasAudio
        || (facts.hasVideo
            && (kept->width != facts.width || kept->height != facts.height || kept->fps != facts.fps
                || kept->frameCount != facts.frameCount || kept->videoHasAlpha != facts.videoHasAlpha))
        || (facts.hasAudio
            && (kept->audioRate != facts.audioRate || kept->audioChannels != facts.audioChannels
                || kept->audioSamples != facts.audioSamples)))
        fault("a record that does not give back its facts", facts);
    return 0;
}

#pragma once

// What a media file's container and streams state of themselves, as read by ffmpeg's
// libraries: the raw numbers that a source's facts are made from (MediaProbe). The reader
// lives in a module of its own (OrbetteMediaReader, linked to libavformat), loaded the
// first time a file must be read: loading ffmpeg's libraries costs a quarter of a second,
// which a program that finds every source's facts in the cache never pays.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace avs {

struct StreamReport {
    enum class Kind { Other, Video, Audio };
    Kind kind = Kind::Other;
    bool attachedPicture = false; // a cover picture, not a video
    int width = 0;
    int height = 0;
    std::string pixelFormat; // ffmpeg's name ("yuv420p"); empty when unknown
    // Rates as stated (0/0 when unknown).
    int64_t baseRateNum = 0, baseRateDen = 0;
    int64_t averageRateNum = 0, averageRateDen = 0;
    int64_t timeBaseNum = 0, timeBaseDen = 1;
    // Counts and lengths as stated, absent when the file does not state them. Counts are
    // kept as numbers of any size: the facts made of them saturate instead of overflowing.
    std::optional<double> frames;        // the container's frame count (never 0)
    std::optional<double> readPackets;   // packets counted by reading the file (never 0)
    std::optional<double> durationTicks; // in the time base
    std::optional<double> durationSeconds;
    double sampleRate = 0;
    int channels = 0;
    // Where decoding may start (MediaFacts::seekExact): the codec's name ("pcm_s16le"), how
    // many frames it shows late (B-frames), the stream's first time stamp in its time base
    // (absent when unknown) and, for pictures, whether its first packet is a keyframe.
    std::string codecName;
    int reorderDelay = 0;
    std::optional<int64_t> startTicks;
    bool firstPacketKey = false;
};

struct MediaReport {
    std::vector<StreamReport> streams;
    double formatDuration = 0; // seconds; 0 when unknown
    std::string formatName;    // the demuxer's names ("avi", "mov,mp4,m4a,3gp,3g2,mj2")
    std::optional<int64_t> formatStartMicroseconds;
};

} // namespace avs

// The module's one entry: reads the file at `path` (UTF-8, an absolute path) as ffmpeg opens
// it for a render: the file protocol only, and for a picture (`picture`) the image2 demuxer
// without patterns. With `countPackets`, the packets of each stream are counted by reading
// the whole file (decoding nothing). Returns false with the reason in `error` when the file
// cannot be read.
extern "C" bool orbetteReadMedia(const char* path, bool picture, bool countPackets, avs::MediaReport* report,
                                 std::string* error);
using OrbetteReadMediaFunction = decltype(&orbetteReadMedia);

#pragma once

// What a media file's container and streams state of themselves, as read by ffmpeg's
// libraries: the raw numbers that a source's facts are made from (MediaProbe). The reader
// lives in a module of its own (OrbetteMediaReader, linked to libavformat), loaded when a
// file must be read and unloaded once the files at hand are read: loading ffmpeg's
// libraries costs a quarter of a second, which a program that finds every source's facts
// in the cache never pays, and they take about 30 MB, which a render need not carry.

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

// How long a reading may take. Opening a file and finding its streams must end within
// openSeconds. Reading its packets (all of them, where they are counted) must bring a packet
// at least every quietSeconds and within every quietBytes read, so that a long run of
// bytes that hold nothing (a file of zeros after its last packet, which some of ffmpeg's
// parsers would gather in memory) ends the reading soon, while a long honest file, whose
// packets keep coming, is read to its end, unless that takes more than totalSeconds.
struct MediaReadLimits {
    int openSeconds = 5;
    int quietSeconds = 5;
    int64_t quietBytes = int64_t(64) << 20;
    int totalSeconds = 300;
};

} // namespace avs

// The module's one entry: reads the regular file open on `fd` (which it neither moves nor
// closes; `path`, UTF-8 and absolute, is its name for ffmpeg's guesses by file type, never
// opened) as ffmpeg opens it for a render, through that descriptor alone: nothing else is
// ever opened, and only containers that hold their own streams are read (no playlists,
// lists of files, session descriptions or image sequences). For a picture (`picture`) the
// image2 demuxer reads it as one picture. With `countPackets`, the packets of each stream
// are counted by reading the whole file (decoding nothing). Returns false with the reason in
// `error` (without the file's name) when the file cannot be read, or not within `limits`.
extern "C" bool orbetteReadMedia(int fd, const char* path, bool picture, bool countPackets,
                                 const avs::MediaReadLimits* limits, avs::MediaReport* report, std::string* error);
using OrbetteReadMediaFunction = decltype(&orbetteReadMedia);

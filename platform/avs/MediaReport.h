#pragma once

// What a media file's container and streams state of themselves, as read by ffmpeg's
// libraries: the raw numbers that a source's facts are made from (MediaProbe). The reader
// lives in a module of its own (OrbetteMediaReader, linked to libavformat), loaded when a
// file must be read and kept for the readings that follow, until it has been idle a while
// or is released: loading ffmpeg's libraries costs about a fifth of a second, which a program
// that finds every source's facts in the cache never pays, and they take about 30 MB,
// which a render need not carry.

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
    // (absent when unknown; of an AVI file's pictures and sound, their first packet's, which
    // ffmpeg stamps from the start the stream header states while it states 0 as their start)
    // and, for pictures, whether its first packet is a keyframe.
    std::string codecName;
    int reorderDelay = 0;
    std::optional<int64_t> startTicks;
    bool firstPacketKey = false;
};

// The packets read for the keyframe flag of the pictures' first where none are counted, and
// for the stamps of an AVI file's first picture and sound: they come within its first few
// chunks. A file whose first picture comes later (more than about 0.9 s of PCM sound, in
// packets of 1024 samples, stored before it) has no first keyframe found
// (StreamReport::firstPacketKey false), and one whose first sound comes later (stored after
// 40 pictures) no start of its sound (StreamReport::startTicks absent).
constexpr int kFirstPacketsRead = 40;

struct MediaReport {
    std::vector<StreamReport> streams;
    double formatDuration = 0; // seconds; 0 when unknown
    std::string formatName;    // the demuxer's names ("avi", "mov,mp4,m4a,3gp,3g2,mj2")
    std::optional<int64_t> formatStartMicroseconds;
};

// How a reading is bounded: by its progress, never by its length in time. While a file is
// opened and its packets are read, at most quietBytes may be read without a packet coming
// of them (a run of zeros after a file's last packet, which some of ffmpeg's parsers would
// gather in memory, or a header that sends the reading through gigabytes, ends soon), and
// the storage must answer each request within stallSeconds (requests ask for no more than it
// hands over in a quarter of that). A long honest file, whose packets keep coming, is read to its end
// however slowly its bytes arrive. A picture file is one packet: it may be as large as a
// picture of the largest size a script renders (4096 x 4096) uncompressed at 16 bits a
// channel with alpha, with room for its header (pictureBytes); a picture file larger than
// that is refused unread.
struct MediaReadLimits {
    int64_t quietBytes = int64_t(64) << 20;
    int stallSeconds = 30;
    int64_t pictureBytes = int64_t(4096) * 4096 * 8 + (int64_t(1) << 20);
};

// The containers that read other files or addresses, by the names of libavformat 5.1's
// demuxers, checked one by one: a file of such a kind is refused (its facts would be those
// of files it names, and an ffmpeg that opens it later would follow them to pipes, devices
// or the network). Every other container reads only the bytes of its own file.
// - hls ("applehttp" of old), dash: playlists and manifests whose segments are other files
//   or addresses.
// - concat: a list of other files. imf: a composition that opens the MXF files its asset
//   map names. mlv: opens the numbered files beside it (.M00, .M01 ...). vobsub: an .idx
//   that opens the .sub beside it.
// - sdp, rtsp, rtp, sap: session descriptions and streams that open network addresses.
// - image2: a sequence of pictures by pattern, each another file (pictures are read by it
//   only as their one file, with patterns off).
// Besides these, every demuxer that opens its input itself (AVFMT_NOFILE) is refused. Not
// among them: mov (its references to other files are followed only when asked, which
// neither this reader nor the renderer does), matroska (linked segments are not followed),
// mxf, avi, asf, mpeg, mpegts, the raw and piped formats, the tracker and game-music
// formats (libopenmpt, libgme: the module file alone), and the text formats (tty, subtitle
// files), which read their own bytes only.
constexpr const char* kContainersReadingOtherFiles
    = "hls,applehttp,dash,concat,imf,mlv,vobsub,sdp,rtsp,rtp,sap,image2";

// The file a reading reads, as the reader module sees it: implemented beside MediaProbe
// (MediaInput.h), so that the module holds no thread and no state of its own between
// readings. Every member may be called from the reading's thread only.
class MediaInput {
public:
    virtual ~MediaInput() = default;
    // Reads up to `size` bytes from `offset` into `buffer`: how many were read, 0 at the
    // end of the file (as it was when it was opened), or minus an errno: -ETIMEDOUT when the
    // storage did not answer within the stall limit, -ECANCELED when the reading was
    // cancelled, another when the storage failed to read it.
    virtual int64_t readAt(int64_t offset, uint8_t* buffer, int64_t size) = 0;
    // The file's size in bytes when it was opened, or minus an errno.
    virtual int64_t size() = 0;
    virtual bool cancelled() const = 0;
};

enum class MediaReadOutcome { Read, Failed, Cancelled };

struct MediaReadRequest {
    MediaInput* input = nullptr;
    // UTF-8 and absolute: the file's name, for ffmpeg's guesses by file type; never opened.
    const char* path = nullptr;
    // The picture demuxer that reads the file as one picture ("image2", with patterns off,
    // or "gif_pipe"); null for any container that reads only its own file.
    const char* pictureDemuxer = nullptr;
    MediaReadLimits limits;
};

} // namespace avs

// The module's one entry: reads the file of `request` as ffmpeg opens it for a render,
// through its input alone: nothing else is ever opened, and no container that reads other
// files or addresses is read (kContainersReadingOtherFiles). Where the container does not
// state the frame count of the pictures, their packets are counted by reading the whole
// file (decoding nothing); a file of sound alone whose length is only estimated from its
// bit rate has its sound's packets read to the end. Returns Read, or Failed with the reason
// in `error` (without the file's name), or Cancelled.
extern "C" avs::MediaReadOutcome orbetteReadMedia(const avs::MediaReadRequest* request, avs::MediaReport* report,
                                                  std::string* error);
using OrbetteReadMediaFunction = decltype(&orbetteReadMedia);

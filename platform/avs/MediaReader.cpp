// The module that reads media files through ffmpeg's libraries (see MediaReport.h).
#include "AviHeader.h"
#include "MediaReport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/avstring.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// The containers that may be read, for libavformat's own check of what it opened: every
// demuxer but those that open other files or addresses (kContainersReadingOtherFiles) or
// their input themselves. The list is made of the demuxers the library holds, so that a
// container that reads only its own file is read whatever its kind (ADTS AAC, AIFF, DV and
// the like), and one that reads others is refused, whatever its name says it is.
const char* readContainers()
{
    static const std::string list = [] {
        std::string names;
        void* iterator = nullptr;
        while (const AVInputFormat* format = av_demuxer_iterate(&iterator)) {
            if (!format->name || (format->flags & AVFMT_NOFILE)
                || av_match_list(format->name, avs::kContainersReadingOtherFiles, ','))
                continue;
            if (!names.empty())
                names += ',';
            names += format->name;
        }
        return names;
    }();
    return list.c_str();
}

// Probing reads at most this many bytes of packets to find the streams' parameters
// (ffmpeg's default, stated: a bound on what a file whose streams are never found makes the
// reading hold). How much of the streams' time is read for them is left to ffmpeg's default
// for each container: 5 seconds, 7 for MPEG, 90 for FLV.
constexpr const char* kProbeSize = "5000000";

// The AVIO buffer of ffmpeg's own file protocol.
constexpr int kBufferSize = 32768;
// The most the input is asked for at once: a read that libavformat makes past its buffer (a
// large attachment or table) comes in pieces, and the limits are looked at between them.
constexpr int64_t kPieceSize = 1 << 20;

// Bytes of the file that the reading shows ffmpeg otherwise than they are on disk: the
// header of a part that it need not read (a Matroska element, a cover picture), turned into
// one that it passes over unread, covering the same bytes.
struct Patch {
    int64_t at = 0;
    std::array<uint8_t, 12> bytes {};
    int length = 0;
};

// The one file read, and the limits of the reading. Once a limit is reached (or the reading
// is cancelled, or the storage failed) every further read, seek and wait is refused, so that
// whatever ffmpeg is doing ends soon; the reading is then refused with the reason, whatever
// ffmpeg made of the refusals (a failed read is no end of the file).
class Reading {
public:
    Reading(avs::MediaInput& input, std::string url, const avs::MediaReadLimits& limits, int64_t quietBytes)
        : m_input(input), m_url(std::move(url)), m_limits(limits), m_quietLimit(quietBytes)
    {
    }

    avs::MediaInput& input() { return m_input; }
    const std::string& url() const { return m_url; }
    std::vector<Patch>& patches() { return m_patches; }

    void packetArrived() { m_quietBytes = 0; }
    void bytesArrived(int64_t bytes) { m_quietBytes += bytes; }
    // The input's refusal of a read: the storage stalled or failed, or the reading was
    // cancelled.
    void inputFailed(int64_t code)
    {
        if (code == -ECANCELED)
            stop(avs::MediaReadOutcome::Cancelled, "the reading was cancelled");
        else if (code == -ETIMEDOUT)
            stop(avs::MediaReadOutcome::Failed,
                 "no byte of it arrived for " + std::to_string(m_limits.stallSeconds) + " seconds");
        else
            stop(avs::MediaReadOutcome::Failed, std::string("its storage failed to read it: ") + std::strerror(int(-code)));
    }
    // Up to `size` bytes from `at` through the input, as many as it has: the count, or minus
    // an errno once the reading is refused.
    int64_t read(int64_t at, uint8_t* buffer, int64_t size)
    {
        int64_t got = 0;
        while (got < size) {
            if (overdue())
                return -1;
            const int64_t n = m_input.readAt(at + got, buffer + got, size - got);
            if (n < 0)
                inputFailed(n);
            if (n <= 0)
                break;
            bytesArrived(n);
            got += n;
        }
        return overdue() ? -1 : got;
    }
    bool overdue()
    {
        if (m_stopped)
            return true;
        if (m_input.cancelled())
            stop(avs::MediaReadOutcome::Cancelled, "the reading was cancelled");
        else if (m_quietBytes > m_quietLimit)
            stop(avs::MediaReadOutcome::Failed, "no picture or sound was found in " + amount(m_quietLimit) + " of it");
        return m_stopped;
    }
    avs::MediaReadOutcome outcome() const { return m_outcome; }
    const std::string& why() const { return m_why; }

    static int interrupted(void* opaque) { return static_cast<Reading*>(opaque)->overdue() ? 1 : 0; }

    static std::string amount(int64_t bytes)
    {
        return bytes % 1048576 == 0 ? std::to_string(bytes / 1048576) + " MB" : std::to_string(bytes) + " bytes";
    }

private:
    void stop(avs::MediaReadOutcome outcome, const std::string& why)
    {
        if (m_stopped)
            return;
        m_stopped = true;
        m_outcome = outcome;
        m_why = why;
    }

    avs::MediaInput& m_input;
    std::string m_url;
    avs::MediaReadLimits m_limits;
    int64_t m_quietLimit;
    std::vector<Patch> m_patches;
    int64_t m_quietBytes = 0;
    bool m_stopped = false;
    avs::MediaReadOutcome m_outcome = avs::MediaReadOutcome::Failed;
    std::string m_why;
};

// An AVIO context over the reading's input, at a position of its own: reads, seeks and the
// size (AVSEEK_SIZE) as ffmpeg's file protocol gives them, with its buffer size; a read
// past the buffer comes in pieces.
class Cursor {
public:
    static AVIOContext* open(Reading& reading)
    {
        auto* cursor = new Cursor(reading);
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
        AVIOContext* io = buffer ? avio_alloc_context(buffer, kBufferSize, 0, cursor, read, nullptr, seek) : nullptr;
        if (!io) {
            av_free(buffer);
            delete cursor;
        }
        return io;
    }
    static void close(AVIOContext** io)
    {
        if (!*io)
            return;
        delete static_cast<Cursor*>((*io)->opaque);
        av_freep(&(*io)->buffer);
        avio_context_free(io);
    }

private:
    explicit Cursor(Reading& reading) : m_reading(reading) { }

    static int read(void* opaque, uint8_t* buffer, int size)
    {
        auto* c = static_cast<Cursor*>(opaque);
        if (c->m_reading.overdue())
            return AVERROR_EXIT;
        const int64_t got = c->m_reading.input().readAt(c->m_position, buffer, std::min<int64_t>(size, kPieceSize));
        if (got < 0) {
            c->m_reading.inputFailed(got);
            return AVERROR_EXIT;
        }
        if (got == 0)
            return AVERROR_EOF;
        for (const Patch& p : c->m_reading.patches()) {
            const int64_t from = std::max(p.at, c->m_position);
            const int64_t to = std::min(p.at + p.length, c->m_position + got);
            for (int64_t k = from; k < to; ++k)
                buffer[k - c->m_position] = p.bytes[size_t(k - p.at)];
        }
        c->m_position += got;
        c->m_reading.bytesArrived(got);
        return int(got);
    }

    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* c = static_cast<Cursor*>(opaque);
        if (c->m_reading.overdue())
            return AVERROR_EXIT;
        if (whence & AVSEEK_SIZE)
            return c->m_reading.input().size();
        int64_t base = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = c->m_position; break;
        case SEEK_END:
            base = c->m_reading.input().size();
            if (base < 0)
                return base;
            break;
        default: return AVERROR(EINVAL);
        }
        if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
            return AVERROR(EINVAL);
        c->m_position = base + offset;
        return c->m_position;
    }

    Reading& m_reading;
    int64_t m_position = 0;
};

// What ffmpeg opens besides the context it was given: only the file itself, by the name it
// was given (a picture's image2 demuxer reads its one file so), through the input. Every
// other file (a playlist's entries, a list's files, a sequence's pictures) is refused.
int openOwnFile(AVFormatContext* context, AVIOContext** io, const char* url, int flags, AVDictionary**)
{
    auto* reading = static_cast<Reading*>(context->opaque);
    if (!reading || !url || reading->url() != url || (flags & AVIO_FLAG_WRITE))
        return AVERROR(EPERM);
    *io = Cursor::open(*reading);
    return *io ? 0 : AVERROR(ENOMEM);
}

int closeOwnFile(AVFormatContext*, AVIOContext* io)
{
    Cursor::close(&io);
    return 0;
}

// ---- Matroska attachments

// A Matroska file's attachments (fonts, cover pictures, any file at all, some of hundreds of
// megabytes) are read whole when it is opened and held in memory several times over, though
// no fact is made of them: their elements are shown to ffmpeg as padding, which it skips.
// They are found where the demuxer finds them: among the segment's elements before its
// first cluster, and where its seek heads say they are.
class MatroskaAttachments {
public:
    explicit MatroskaAttachments(Reading& reading) : m_reading(reading) { }

    void find()
    {
        Element ebml;
        if (!element(0, ebml) || ebml.id != kEbml || ebml.unknownSize)
            return;
        Element segment;
        if (!element(ebml.end(), segment) || segment.id != kSegment)
            return;
        m_segmentData = segment.data;
        const int64_t segmentEnd = segment.unknownSize ? INT64_MAX : segment.end();
        std::vector<int64_t> seekHeads;
        int64_t at = segment.data;
        for (int k = 0; k < kMostElements && at < segmentEnd; ++k) {
            Element e;
            if (!element(at, e))
                break;
            if (e.id == kAttachments)
                skip(e);
            else if (e.id == kSeekHead)
                seekHeads.push_back(e.start);
            if (e.id == kCluster || e.unknownSize)
                break;
            at = e.end();
        }
        // The seek heads, and those they name in turn.
        for (size_t k = 0; k < seekHeads.size() && k < size_t(kMostElements); ++k) {
            Element head;
            if (!element(seekHeads[k], head) || head.id != kSeekHead || head.unknownSize)
                continue;
            for (const auto& [id, position] : seekEntries(head)) {
                Element named;
                if (position < 0 || position > INT64_MAX / 2 || !element(m_segmentData + position, named))
                    continue;
                if (id == kAttachments && named.id == kAttachments)
                    skip(named);
                else if (id == kSeekHead && named.id == kSeekHead
                         && std::find(seekHeads.begin(), seekHeads.end(), named.start) == seekHeads.end())
                    seekHeads.push_back(named.start);
            }
        }
    }

private:
    static constexpr uint32_t kEbml = 0x1A45DFA3;
    static constexpr uint32_t kSegment = 0x18538067;
    static constexpr uint32_t kSeekHead = 0x114D9B74;
    static constexpr uint32_t kSeek = 0x4DBB;
    static constexpr uint32_t kSeekId = 0x53AB;
    static constexpr uint32_t kSeekPosition = 0x53AC;
    static constexpr uint32_t kAttachments = 0x1941A469;
    static constexpr uint32_t kCluster = 0x1F43B675;
    static constexpr uint8_t kVoid = 0xEC;
    static constexpr int kMostElements = 256;
    static constexpr int64_t kMostSeekHeadBytes = 1 << 16;

    struct Element {
        int64_t start = 0;
        int headerLength = 0;
        uint32_t id = 0;
        int64_t size = 0;
        bool unknownSize = false;
        int64_t data = 0;
        int64_t end() const { return size > INT64_MAX - data ? INT64_MAX : data + size; }
    };

    // An element ID (with its length marker, as Matroska writes IDs) or a size at
    // the start of `bytes`: its length in bytes, or 0 when it is none.
    static int vint(const uint8_t* bytes, int available, int most, uint64_t& value, bool keepMarker, bool& allOnes)
    {
        if (available < 1 || bytes[0] == 0)
            return 0;
        int length = 1;
        while (!(bytes[0] & (0x80 >> (length - 1))))
            ++length;
        if (length > most || length > available)
            return 0;
        value = keepMarker ? bytes[0] : bytes[0] & (0xFF >> length);
        allOnes = (bytes[0] & (0xFF >> length)) == (0xFF >> length);
        for (int k = 1; k < length; ++k) {
            value = (value << 8) | bytes[k];
            allOnes = allOnes && bytes[k] == 0xFF;
        }
        return length;
    }

    bool readFully(int64_t at, uint8_t* buffer, int64_t size) { return m_reading.read(at, buffer, size) == size; }

    bool element(int64_t at, Element& e)
    {
        uint8_t head[12] = {};
        const int64_t available = m_reading.read(at, head, int64_t(sizeof head));
        if (available < 0)
            return false;
        uint64_t id = 0, size = 0;
        bool allOnes = false;
        const int idLength = vint(head, int(available), 4, id, true, allOnes);
        if (idLength == 0)
            return false;
        const int sizeLength = vint(head + idLength, int(available) - idLength, 8, size, false, allOnes);
        if (sizeLength == 0)
            return false;
        e.start = at;
        e.headerLength = idLength + sizeLength;
        e.id = uint32_t(id);
        e.unknownSize = allOnes;
        e.size = allOnes ? 0 : int64_t(std::min<uint64_t>(size, uint64_t(INT64_MAX / 2)));
        e.data = at + e.headerLength;
        return true;
    }

    // The (element ID, position in the segment) pairs a seek head holds.
    std::vector<std::pair<uint32_t, int64_t>> seekEntries(const Element& head)
    {
        std::vector<std::pair<uint32_t, int64_t>> entries;
        if (head.size > kMostSeekHeadBytes)
            return entries;
        std::vector<uint8_t> bytes(size_t(head.size));
        if (!readFully(head.data, bytes.data(), head.size))
            return entries;
        const auto children = [](const uint8_t* p, int64_t n, auto&& each) {
            int64_t at = 0;
            while (at < n) {
                uint64_t id = 0, size = 0;
                bool allOnes = false;
                const int idLength = vint(p + at, int(std::min<int64_t>(n - at, 12)), 4, id, true, allOnes);
                if (idLength == 0)
                    return;
                const int sizeLength = vint(p + at + idLength, int(std::min<int64_t>(n - at - idLength, 12)), 8, size,
                                            false, allOnes);
                if (sizeLength == 0 || allOnes || size > uint64_t(n - at - idLength - sizeLength))
                    return;
                each(uint32_t(id), p + at + idLength + sizeLength, int64_t(size));
                at += idLength + sizeLength + int64_t(size);
            }
        };
        children(bytes.data(), head.size, [&](uint32_t id, const uint8_t* p, int64_t n) {
            if (id != kSeek)
                return;
            uint32_t seekId = 0;
            int64_t position = -1;
            children(p, n, [&](uint32_t childId, const uint8_t* q, int64_t m) {
                if (childId == kSeekId && m >= 1 && m <= 4) {
                    seekId = 0;
                    for (int64_t k = 0; k < m; ++k)
                        seekId = (seekId << 8) | q[k];
                } else if (childId == kSeekPosition && m >= 1 && m <= 8) {
                    uint64_t v = 0;
                    for (int64_t k = 0; k < m; ++k)
                        v = (v << 8) | q[k];
                    position = v > uint64_t(INT64_MAX / 2) ? -1 : int64_t(v);
                }
            });
            if (seekId != 0 && position >= 0)
                entries.emplace_back(seekId, position);
        });
        return entries;
    }

    // Shows the element as padding of the same length: the padding's ID, then its size in
    // as many bytes as the element's header has left (at most eight; the rest of the header
    // then counts to the padding).
    void skip(const Element& e)
    {
        for (const Patch& p : m_reading.patches())
            if (p.at == e.start)
                return;
        Patch p;
        p.at = e.start;
        const int sizeLength = std::min(e.headerLength - 1, 8);
        const uint64_t paddingSize = uint64_t(e.headerLength + e.size - 1 - sizeLength);
        if (paddingSize >= (uint64_t(1) << (7 * sizeLength)) - 1)
            return;
        p.bytes[0] = kVoid;
        for (int k = 0; k < sizeLength; ++k)
            p.bytes[size_t(1 + k)] = uint8_t(paddingSize >> (8 * (sizeLength - 1 - k)));
        p.bytes[1] |= uint8_t(0x80 >> (sizeLength - 1));
        p.length = 1 + sizeLength;
        m_reading.patches().push_back(p);
    }

    Reading& m_reading;
    int64_t m_segmentData = 0;
};

// The cover pictures of a file's tags, which the facts do not need: an ID3v2 tag's pictures
// (MP3, AAC and the other files that begin with such a tag) and a FLAC file's picture
// blocks, each shown to ffmpeg as a part it passes over unread (an unknown frame of the tag, a
// block of padding), so that a picture of any size is neither read nor held. The frames are
// walked as ffmpeg walks them (its guess between the two ways ID3v2.4 sizes are written
// included), and a picture frame's size is written the one way that ffmpeg takes without
// reading the frame to guess.
class CoverPictures {
public:
    explicit CoverPictures(Reading& reading) : m_reading(reading) { }

    void find()
    {
        int64_t at = 0;
        for (int tags = 0; tags < kMostTags; ++tags) {
            uint8_t head[10] = {};
            if (m_reading.read(at, head, 10) != 10 || head[0] != 'I' || head[1] != 'D' || head[2] != '3'
                || head[3] == 0xFF || head[4] == 0xFF || ((head[6] | head[7] | head[8] | head[9]) & 0x80))
                break;
            const int64_t length = syncsafe(head + 6);
            frames(at + 10, length, head[3], head[5]);
            at += 10 + length + (head[3] == 4 && (head[5] & 0x10) ? 10 : 0);
        }
        flacBlocks(at);
    }

private:
    static constexpr int kMostTags = 16;
    static constexpr int kMostFrames = 65536;
    // Pictures smaller than this cost little to read.
    static constexpr int64_t kLeastSkipped = 4096;
    static constexpr int kDataLengthFlag = 0x0001;

    static int64_t syncsafe(const uint8_t* b) { return (int64_t(b[0] & 0x7F) << 21) | ((b[1] & 0x7F) << 14) | ((b[2] & 0x7F) << 7) | (b[3] & 0x7F); }
    static uint32_t big(const uint8_t* b, int n)
    {
        uint32_t v = 0;
        for (int k = 0; k < n; ++k)
            v = (v << 8) | b[k];
        return v;
    }
    // Whether four bytes at `at` begin a frame (or padding), as ffmpeg checks them.
    bool frameAt(int64_t at)
    {
        uint8_t id[4] = {};
        if (m_reading.read(at, id, 4) != 4)
            return false;
        if (big(id, 4) == 0)
            return true;
        return std::all_of(id, id + 4, [](uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
    }

    void frames(int64_t at, int64_t length, int version, int flags)
    {
        if (version < 2 || version > 4 || (version == 2 && (flags & 0x40)))
            return;
        const bool v34 = version >= 3;
        const int headerLength = v34 ? 10 : 6;
        int64_t left = length;
        if (v34 && (flags & 0x40)) {
            uint8_t size[4] = {};
            if (m_reading.read(at, size, 4) != 4)
                return;
            int64_t extended = syncsafe(size);
            if (version == 4)
                extended -= 4;
            if (extended < 0)
                return;
            at += 4 + extended;
            left -= extended + 4;
        }
        for (int k = 0; k < kMostFrames && left >= headerLength; ++k) {
            uint8_t head[10] = {};
            if (m_reading.read(at, head, headerLength) != headerLength)
                return;
            int64_t size = 0;
            unsigned frameFlags = 0;
            bool rewrite = false; // an ID3v2.4 size that ffmpeg would check by reading the frame
            if (!v34) {
                size = big(head + 3, 3);
            } else {
                const uint32_t raw = big(head + 4, 4);
                size = raw;
                if (version == 4 && raw > 0x7F) {
                    if (int64_t(raw) < left) {
                        if (frameAt(at + 10 + syncsafe(head + 4)))
                            size = syncsafe(head + 4);
                        else if (!frameAt(at + 10 + raw))
                            return;
                        rewrite = true;
                    } else {
                        size = syncsafe(head + 4);
                    }
                }
                frameFlags = big(head + 8, 2);
            }
            if (size > (int64_t(1) << 28))
                return;
            left -= headerLength + size;
            if (left < 0)
                return;
            if (size == 0) {
                at += headerLength;
                continue;
            }
            if (v34 && (frameFlags & kDataLengthFlag) && size < 4)
                return;
            if (head[0] == 0)
                return; // padding: the rest of the tag
            const bool picture = v34 ? std::memcmp(head, "APIC", 4) == 0 : std::memcmp(head, "PIC", 3) == 0;
            if (picture && size >= kLeastSkipped) {
                Patch p;
                p.at = at;
                std::memcpy(p.bytes.data(), v34 ? "XPIC" : "XPC", v34 ? 4 : 3);
                p.length = v34 ? 4 : 3;
                if (version == 4 && size < (int64_t(1) << 28)) {
                    // Syncsafe, its top bit set: taken as it is, not checked.
                    p.bytes[4] = uint8_t(0x80 | ((size >> 21) & 0x7F));
                    p.bytes[5] = uint8_t((size >> 14) & 0x7F);
                    p.bytes[6] = uint8_t((size >> 7) & 0x7F);
                    p.bytes[7] = uint8_t(size & 0x7F);
                    p.length = 8;
                } else if (rewrite) {
                    return;
                }
                m_reading.patches().push_back(p);
            }
            at += headerLength + size;
        }
    }

    void flacBlocks(int64_t at)
    {
        uint8_t magic[4] = {};
        if (m_reading.read(at, magic, 4) != 4 || std::memcmp(magic, "fLaC", 4) != 0)
            return;
        at += 4;
        for (int k = 0; k < kMostFrames; ++k) {
            uint8_t head[4] = {};
            if (m_reading.read(at, head, 4) != 4)
                return;
            const int64_t size = big(head + 1, 3);
            if ((head[0] & 0x7F) == kFlacPicture && size >= kLeastSkipped) {
                Patch p;
                p.at = at;
                p.bytes[0] = uint8_t((head[0] & 0x80) | kFlacPadding);
                p.length = 1;
                m_reading.patches().push_back(p);
            }
            if (head[0] & 0x80)
                return;
            at += 4 + size;
        }
    }

    static constexpr int kFlacPadding = 1;
    static constexpr int kFlacPicture = 6;

    Reading& m_reading;
};

// ---- The reading

struct Input {
    AVFormatContext* context = nullptr;
    AVIOContext* io = nullptr; // the container's, when it reads one (all but image2)
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input() { reset(); }
    void reset()
    {
        avformat_close_input(&context);
        Cursor::close(&io);
    }
};

struct DictionaryFree {
    AVDictionary* dictionary = nullptr;
    ~DictionaryFree() { av_dict_free(&dictionary); }
};

struct PacketFree {
    AVPacket* packet = av_packet_alloc();
    ~PacketFree() { av_packet_free(&packet); }
};

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0)
        std::snprintf(text, sizeof text, "error %d", code);
    return text;
}

// A length in seconds to the microsecond: the facts have always been taken from lengths
// stated to six decimals, and they stay exactly what they were (and what is kept on disk).
double microseconds(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", seconds);
    return std::strtod(text, nullptr);
}

// The demuxer ffmpeg would choose for the file, for the message that refuses it: its
// first bytes probed as an opening does. Empty when none would be.
// The name given (`url`) lends its type to the guess; an empty one leaves the bytes alone to
// tell. GIF pictures are named by the demuxer that reads them as pictures.
std::string probedKind(Reading& reading, const std::string& url)
{
    AVIOContext* io = Cursor::open(reading);
    const AVInputFormat* format = nullptr;
    std::string kind;
    if (io && av_probe_input_buffer2(io, &format, url.c_str(), nullptr, 0, 0) >= 0 && format && format->name)
        kind = format->name;
    Cursor::close(&io);
    return kind == "gif" ? "gif_pipe" : kind;
}

// Whether the file's first pictures have a size: a picture read with the decoder its name
// chose gives none when it holds another kind.
bool pictureSized(const AVFormatContext* context)
{
    for (unsigned i = 0; context && i < context->nb_streams; ++i) {
        const AVCodecParameters* p = context->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO)
            return p->width > 0 && p->height > 0;
    }
    return false;
}

// Whether an MP4 or QuickTime file holds pictures or sound but no index of them (its
// "moov" box): a recording still being made, or cut off before its end was written.
bool unfinishedMovie(Reading& reading)
{
    bool media = false;
    int64_t at = 0;
    const int64_t size = reading.input().size();
    for (int k = 0; k < 4096 && at + 8 <= size; ++k) {
        uint8_t head[16] = {};
        const int64_t got = reading.read(at, head, std::min<int64_t>(16, size - at));
        if (got < 8)
            return false;
        uint64_t length = (uint64_t(head[0]) << 24) | (uint64_t(head[1]) << 16) | (uint64_t(head[2]) << 8) | head[3];
        const std::string type(reinterpret_cast<const char*>(head + 4), 4);
        if (type == "moov")
            return false;
        if (type == "mdat")
            media = true;
        if (length == 1 && got >= 16) {
            length = 0;
            for (int b = 8; b < 16; ++b)
                length = (length << 8) | head[b];
        }
        if (length == 0) // to the end of the file
            break;
        if (length < 8 || length > uint64_t(INT64_MAX - at))
            return false;
        at += int64_t(length);
    }
    return media;
}

bool aviFile(const AVFormatContext* context)
{
    return context->iformat && std::strcmp(context->iformat->name, "avi") == 0;
}

// How the samples of sound in an AVI file are counted as its decoder makes them, without
// decoding it where its framing tells them: PCM by the whole samples of its bytes; codecs of
// blocks of a size and a length (ADPCM) by their blocks; codecs whose frames a parser finds
// (MP3, MP2, AC3, ADTS AAC, FLAC ...) by the samples of each frame found; AAC stored without
// the headers its parser looks for (its setup in the stream's header), which ffmpeg reads a
// frame a chunk, by its frames; other sound (WMA, whose blocks hold frames of their own) by
// decoding it. Never by a header's length, nor by a guess from a bit rate.
enum class SoundFraming { None, Pcm, Blocks, Frames, Packets, Decoded };

bool parserExists(AVCodecID id)
{
    void* iterator = nullptr;
    while (const AVCodecParser* parser = av_parser_iterate(&iterator))
        for (const int known : parser->codec_ids)
            if (known == id && id != AV_CODEC_ID_NONE)
                return true;
    return false;
}

// The samples of one block of a codec of blocks, where its framing tells them without a bit
// rate.
int64_t blockSamples(const AVCodecParameters* p)
{
    AVCodecParameters unrated = *p; // shares p's tables, and frees nothing
    unrated.bit_rate = 0;
    return p->block_align > 0 ? av_get_audio_frame_duration2(&unrated, p->block_align) : 0;
}

SoundFraming soundFraming(const AVFormatContext* context, const AVStream* stream)
{
    const AVCodecParameters* p = stream->codecpar;
    if (!aviFile(context) || p->codec_type != AVMEDIA_TYPE_AUDIO)
        return SoundFraming::None;
    if (p->codec_id >= AV_CODEC_ID_FIRST_AUDIO && p->codec_id < AV_CODEC_ID_ADPCM_IMA_QT
        && av_get_exact_bits_per_sample(p->codec_id) > 0 && p->block_align > 0)
        return SoundFraming::Pcm;
    if (p->codec_id == AV_CODEC_ID_AAC && p->extradata_size > 0)
        return SoundFraming::Packets;
    // Vorbis's decoder makes nothing of its first frame, which its parser does not say.
    if (parserExists(p->codec_id) && p->codec_id != AV_CODEC_ID_VORBIS)
        return SoundFraming::Frames;
    if (blockSamples(p) > 0)
        return SoundFraming::Blocks;
    return avcodec_find_decoder(p->codec_id) ? SoundFraming::Decoded : SoundFraming::None;
}

// The length an AVI file's index lists of the stream, counted as its reading counts it and
// as its header states it: for pictures the places from the first chunk listed to the last
// (empty chunks are counted, not listed); for PCM sound the samples of the bytes listed (its
// entries' times are the bytes before them); for sound of blocks the samples of the whole
// blocks listed. 0 for other files and streams, and where the index lists none of it. Asked
// once the file is opened: a file without an index has entries added as its packets are read,
// which count only those.
int64_t indexedLength(const AVFormatContext* context, AVStream* stream)
{
    if (!aviFile(context))
        return 0;
    const int count = avformat_index_get_entries_count(stream);
    const AVIndexEntry* first = count > 0 ? avformat_index_get_entry(stream, 0) : nullptr;
    const AVIndexEntry* last = count > 0 ? avformat_index_get_entry(stream, count - 1) : nullptr;
    if (!first || !last || first->timestamp < 0 || last->timestamp < first->timestamp)
        return 0;
    const AVCodecParameters* p = stream->codecpar;
    if (p->codec_type == AVMEDIA_TYPE_VIDEO)
        return last->timestamp + 1 - first->timestamp;
    switch (soundFraming(context, stream)) {
    case SoundFraming::Pcm: return (last->timestamp + last->size - first->timestamp) / p->block_align;
    case SoundFraming::Blocks: {
        int64_t blocks = 0;
        for (int k = 0; k < count; ++k)
            blocks += avformat_index_get_entry(stream, k)->size / p->block_align;
        return blocks * blockSamples(p);
    }
    default: return 0;
    }
}

// The chunks the index of an AVI file lists, as ffmpeg lists them.
class IndexListing final : public avs::AviListing {
public:
    explicit IndexListing(AVFormatContext* context) : m_context(context) { }
    size_t streams() const override { return m_context->nb_streams; }
    size_t chunks(size_t stream) const override
    {
        return size_t(std::max(0, avformat_index_get_entries_count(m_context->streams[stream])));
    }
    avs::AviListedChunk chunk(size_t stream, size_t k) const override
    {
        const AVIndexEntry* e = avformat_index_get_entry(m_context->streams[stream], int(k));
        return e ? avs::AviListedChunk{e->pos, e->size} : avs::AviListedChunk{-1, 0};
    }

private:
    AVFormatContext* m_context;
};

// The reading's input as the header reader reads it: within the reading's limits.
class ReadingInput final : public avs::MediaInput {
public:
    explicit ReadingInput(Reading& reading) : m_reading(reading) { }
    int64_t readAt(int64_t offset, uint8_t* buffer, int64_t size) override { return m_reading.read(offset, buffer, size); }
    int64_t size() override { return m_reading.input().size(); }
    bool cancelled() const override { return false; }

private:
    Reading& m_reading;
};

// Whether the lengths an AVI file's index lists are those of what it holds, for the pictures
// and the first sound (-1: none): its index is borne out by the file (aviIndexBorneOut), the
// pictures' stated count is the count it lists, and so is the stated length of PCM sound; sound
// of blocks is as long as its blocks listed, whatever its header states. Other compressed
// sound is never known from the index. Where they are not, the file is read
// through: ffmpeg decodes what the file holds, whatever its headers and its index say (a file
// without an index, as a recording whose writer was killed leaves it; an index cut short,
// shorter than the data or listing chunks past the file's end; a later RIFF list that it does
// not list; a header stating other lengths).
bool aviLengthsListed(const AVFormatContext* context, const std::vector<int64_t>& listed, bool borneOut, int video,
                      int audio)
{
    if (!borneOut)
        return false;
    for (const int i : {video, audio}) {
        if (i < 0)
            continue;
        const AVStream* stream = context->streams[i];
        if (size_t(i) >= listed.size() || listed[size_t(i)] <= 0)
            return false;
        switch (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? SoundFraming::Pcm : soundFraming(context, stream)) {
        case SoundFraming::Pcm:
            if (listed[size_t(i)] != stream->nb_frames)
                return false;
            break;
        case SoundFraming::Blocks: break;
        default: return false;
        }
    }
    return true;
}

struct CodecContextFree {
    AVCodecContext* context = nullptr;
    ~CodecContextFree() { avcodec_free_context(&context); }
};

// The codec's decoder over packets handed to it one after the other, counting what it makes
// of them: pictures, or samples of sound. Only a packet cut off at the end of a file is
// decoded, to learn what the decoding of the whole file makes of it, and sound whose framing
// does not tell its samples.
class Decoding {
public:
    explicit Decoding(const AVCodecParameters* parameters) : m_parameters(parameters)
    {
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        m_decoder.context = codec ? avcodec_alloc_context3(codec) : nullptr;
        m_frame = av_frame_alloc();
        if (m_decoder.context && m_frame && avcodec_parameters_to_context(m_decoder.context, parameters) >= 0) {
            m_decoder.context->thread_count = 1;
            m_open = avcodec_open2(m_decoder.context, codec, nullptr) >= 0;
        }
    }
    ~Decoding() { av_frame_free(&m_frame); }
    Decoding(const Decoding&) = delete;
    Decoding& operator=(const Decoding&) = delete;

    // Hands on a packet (nothing: the end).
    void add(const AVPacket* packet)
    {
        if (!m_open)
            return;
        avcodec_send_packet(m_decoder.context, packet);
        while (avcodec_receive_frame(m_decoder.context, m_frame) >= 0)
            m_count += m_parameters->codec_type == AVMEDIA_TYPE_AUDIO ? m_frame->nb_samples : 1;
    }
    // What was made, once the end was handed on.
    int64_t count() const { return m_count; }

private:
    const AVCodecParameters* m_parameters;
    CodecContextFree m_decoder;
    AVFrame* m_frame = nullptr;
    bool m_open = false;
    int64_t m_count = 0;
};

// What the codec's decoder makes of `packets` on their own, one after the other.
int64_t decoded(const AVCodecParameters* parameters, const std::vector<const AVPacket*>& packets)
{
    Decoding decoding(parameters);
    for (const AVPacket* packet : packets)
        decoding.add(packet);
    decoding.add(nullptr);
    return decoding.count();
}

// Where a packet's data lies in the file (-1: nowhere yet).
struct PacketPlace {
    int64_t position = -1;
    int size = 0;
};

// Whether ffmpeg's decoding of a file shows a picture whose packet was cut off at the file's
// end: some decoders show what part of a picture holds (MPEG-4, H.264, Motion JPEG mostly),
// others refuse a packet shorter than a picture (raw pictures) or one that holds too little.
// The picture is decoded after the stream's first one (whose headers it may need) and the one
// before it, read again from the file, and is shown where it adds a picture to theirs.
bool cutPictureShown(Reading& reading, const AVCodecParameters* parameters, const std::vector<PacketPlace>& before,
                     const AVPacket* cut)
{
    std::vector<PacketFree> read(before.size());
    std::vector<const AVPacket*> packets;
    for (size_t k = 0; k < before.size(); ++k) {
        AVPacket* p = read[k].packet;
        if (before[k].position < 0)
            continue;
        if (!p || av_new_packet(p, before[k].size) < 0
            || reading.read(before[k].position, p->data, before[k].size) != before[k].size)
            return false;
        packets.push_back(p);
    }
    const int64_t shownBefore = decoded(parameters, packets);
    packets.push_back(cut);
    return decoded(parameters, packets) > shownBefore;
}

// The samples of the packets of sound of an AVI file, read through, as its decoder makes them
// (see SoundFraming).
class SoundCount {
public:
    SoundCount(const AVFormatContext* context, const AVStream* stream)
        : m_parameters(stream->codecpar), m_framing(soundFraming(context, stream))
    {
    }
    ~SoundCount()
    {
        if (m_parser)
            av_parser_close(m_parser);
    }
    SoundCount(const SoundCount&) = delete;
    SoundCount& operator=(const SoundCount&) = delete;

    void add(const AVPacket* packet)
    {
        const int64_t block = m_parameters->block_align;
        switch (m_framing) {
        case SoundFraming::Pcm: m_samples += packet->size / block; break;
        case SoundFraming::Blocks: {
            m_samples += packet->size / block * blockSamples(m_parameters);
            // A block cut short (at the end of a file cut off) is decoded to what it holds.
            const int64_t rest = packet->size % block;
            if (rest > 0)
                m_samples += decodedSamples(packet->data + packet->size - rest, int(rest));
            break;
        }
        case SoundFraming::Frames: parse(packet->data, packet->size); break;
        case SoundFraming::Packets: m_samples += frameSamples(packet->size); break;
        case SoundFraming::Decoded:
            if (!m_decoding)
                m_decoding.emplace(m_parameters);
            m_decoding->add(packet);
            break;
        case SoundFraming::None: break;
        }
    }
    // The samples counted, once every packet was added.
    int64_t samples()
    {
        if (m_framing == SoundFraming::Frames)
            parse(nullptr, 0);
        if (m_decoding) {
            m_decoding->add(nullptr);
            m_samples = m_decoding->count();
            m_decoding.reset();
        }
        return m_samples;
    }

private:
    // The samples of a frame of `bytes`, where the codec's framing tells them.
    int64_t frameSamples(int bytes)
    {
        const int samples = av_get_audio_frame_duration2(const_cast<AVCodecParameters*>(m_parameters), bytes);
        return samples > 0 ? samples : std::max(0, m_parameters->frame_size);
    }

    // Feeds the parser (nothing: the end), counting the samples of each frame it finds.
    void parse(const uint8_t* data, int size)
    {
        if (!m_parser && !m_failed) {
            m_parser = av_parser_init(m_parameters->codec_id);
            m_codec.context = avcodec_alloc_context3(nullptr);
            m_failed = !m_parser || !m_codec.context
                || avcodec_parameters_to_context(m_codec.context, m_parameters) < 0;
        }
        if (m_failed)
            return;
        const bool end = size == 0;
        for (int guard = 0; guard < (1 << 20); ++guard) {
            uint8_t* frame = nullptr;
            int frameSize = 0;
            const int used = av_parser_parse2(m_parser, m_codec.context, &frame, &frameSize, data, size, AV_NOPTS_VALUE,
                                              AV_NOPTS_VALUE, 0);
            if (used < 0)
                return;
            if (frameSize > 0)
                m_samples += m_parser->duration > 0 ? m_parser->duration : frameSamples(frameSize);
            data += used;
            size -= used;
            if (end ? frameSize == 0 : size <= 0)
                return;
        }
    }

    // The samples the codec's decoder makes of a block on its own.
    int64_t decodedSamples(const uint8_t* data, int size)
    {
        PacketFree packet;
        if (!packet.packet || av_new_packet(packet.packet, size) < 0)
            return 0;
        std::memcpy(packet.packet->data, data, size_t(size));
        return decoded(m_parameters, {packet.packet});
    }

    const AVCodecParameters* m_parameters;
    SoundFraming m_framing;
    AVCodecParserContext* m_parser = nullptr;
    CodecContextFree m_codec;
    bool m_failed = false;
    std::optional<Decoding> m_decoding;
    int64_t m_samples = 0;
};

} // namespace

extern "C" __attribute__((visibility("default"))) avs::MediaReadOutcome
orbetteReadMedia(const avs::MediaReadRequest* request, avs::MediaReport* report, std::string* error)
{
    // ffmpeg's own messages would only repeat the reason given back here.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    const bool picture = request->pictureDemuxer != nullptr;
    const bool image2 = picture && std::strcmp(request->pictureDemuxer, "image2") == 0;
    // A picture file is one packet (a picture of the largest size renders, uncompressed, takes
    // more than a reading of other files reads without a packet).
    const int64_t quietBytes
        = picture ? std::max(request->limits.quietBytes, request->limits.pictureBytes) : request->limits.quietBytes;
    // The name as a render gives it to ffmpeg, which guesses from its type.
    Reading reading(*request->input, std::string("file:") + request->path, request->limits, quietBytes);
    const auto fail = [&](const std::string& why) {
        *error = why;
        return avs::MediaReadOutcome::Failed;
    };
    // The reason for a failed step: a limit reached, the storage failed or the reading
    // cancelled (whatever ffmpeg made of the refused reads), tables that no memory holds, or
    // ffmpeg's reason.
    const auto failWith = [&](int code) {
        if (reading.overdue()) {
            *error = reading.why();
            return reading.outcome();
        }
        if (code == AVERROR(ENOMEM))
            return fail("the file claims more than can be read");
        return fail(errorText(code));
    };
    if (reading.overdue())
        return failWith(0);
    if (image2 && request->input->size() > request->limits.pictureBytes)
        return fail("the picture is larger than the largest picture read (" + Reading::amount(request->limits.pictureBytes)
                    + ")");

    if (!picture) {
        MatroskaAttachments(reading).find();
        CoverPictures(reading).find();
    }

    Input input;
    std::vector<int64_t> listed; // indexedLength of each stream
    bool borneOut = false;       // whether an AVI file bears its index out (aviIndexBorneOut)
    // Opens the file as `demuxer` (any that reads only its own file when null) and finds its
    // streams. A picture is opened as a render opens it: by image2, which reads its file
    // itself (openOwnFile), or by a picture demuxer over the context given to it, as are
    // other files.
    const auto open = [&](const char* demuxer) {
        input.reset();
        const bool ownFile = demuxer && std::strcmp(demuxer, "image2") == 0;
        input.context = avformat_alloc_context();
        if (input.context && !ownFile)
            input.context->pb = input.io = Cursor::open(reading);
        if (!input.context || (!ownFile && !input.io))
            return AVERROR(ENOMEM);
        input.context->opaque = &reading;
        input.context->io_open = openOwnFile;
        input.context->io_close2 = closeOwnFile;
        input.context->interrupt_callback = AVIOInterruptCB{Reading::interrupted, &reading};
        DictionaryFree options;
        // No protocol at all: what is read comes through the input.
        av_dict_set(&options.dictionary, "protocol_whitelist", "", 0);
        av_dict_set(&options.dictionary, "format_whitelist", demuxer ? demuxer : readContainers(), 0);
        av_dict_set(&options.dictionary, "probesize", kProbeSize, 0);
        av_dict_set(&options.dictionary, "scan_all_pmts", "1", 0);
        if (ownFile)
            av_dict_set(&options.dictionary, "pattern_type", "none", 0);
        const AVInputFormat* format = demuxer ? av_find_input_format(demuxer) : nullptr;
        int code = avformat_open_input(&input.context, reading.url().c_str(), format, &options.dictionary);
        // What the file's index lists, before reading packets adds to it (where it has none).
        listed.clear();
        for (unsigned i = 0; code >= 0 && i < input.context->nb_streams; ++i)
            listed.push_back(indexedLength(input.context, input.context->streams[i]));
        if (code >= 0 && aviFile(input.context)) {
            ReadingInput file(reading);
            borneOut = avs::aviIndexBorneOut(file, IndexListing(input.context));
        }
        if (code >= 0)
            code = avformat_find_stream_info(input.context, nullptr);
        return code;
    };
    int code = open(request->pictureDemuxer);
    // A picture whose name says another kind than its bytes (a PNG named .jpg) is read as
    // what it holds; one that holds no picture says what it holds.
    if (picture && !reading.overdue() && (code < 0 || !pictureSized(input.context))) {
        const std::string kind = probedKind(reading, "");
        const bool pictureKind = kind.size() > 5 && kind.compare(kind.size() - 5, 5, "_pipe") == 0;
        if (pictureKind && kind != request->pictureDemuxer)
            code = open(kind.c_str());
        else if (!kind.empty() && !pictureKind && !reading.overdue())
            return fail("it holds no picture but a file of the kind \"" + kind + "\"");
    }
    if (code < 0 || reading.overdue()) {
        if (!picture && !reading.overdue()) {
            const std::string kind
                = code == AVERROR(EINVAL) || code == AVERROR_INVALIDDATA ? probedKind(reading, reading.url()) : "";
            // A kind of file that reads other files is named as such.
            if (code == AVERROR(EINVAL) && !kind.empty() && !av_match_list(kind.c_str(), readContainers(), ','))
                return fail("its kind (\"" + kind + "\") reads other files or addresses, which is not done here");
            if (code == AVERROR_INVALIDDATA && av_match_name("mov", kind.c_str()) && unfinishedMovie(reading))
                return fail("the file is not finished: its index is missing (a recording still being made, "
                            "or one that was cut off)");
        }
        return failWith(code);
    }
    AVFormatContext* context = input.context;
    const unsigned streamCount = context->nb_streams;

    // The streams whose facts are read: the first pictures that are no cover, and the first
    // sound. Nothing else is read of the file.
    int video = -1;
    int audio = -1;
    for (unsigned i = 0; i < streamCount; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && video < 0
            && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            video = int(i);
        else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && audio < 0)
            audio = int(i);
    }
    // The length comes from what the container states where it states it. The pictures'
    // packets are counted where it states no frame count for them (Matroska, MPEG, ASF, FLV,
    // Ogg, piped pictures); a file without pictures whose length is only guessed from its bit
    // rate has its sound's packets read, so that it is read to its end (or refused at a limit)
    // as it will be rendered. Otherwise the first packets of the pictures are read for the
    // keyframe flag of their first. A picture read by image2 is its one frame. An AVI file
    // whose lengths are not those its index lists is read through, its pictures and sound
    // counted as ffmpeg decodes them (aviLengthsListed). Of an AVI file the first packets of
    // its pictures and sound are read (among the first kFirstPacketsRead) for their stamps:
    // ffmpeg states 0 as the start of every stream, but stamps its first picture with the
    // start its stream header states and the place of the first chunk that holds one (a
    // writer that dropped its first pictures leaves empty chunks), and its first sound with
    // the start its header states.
    const bool avi = aviFile(context) && (video >= 0 || audio >= 0);
    const bool readThrough = avi && !aviLengthsListed(context, listed, borneOut, video, audio);
    // What the packets of each stream hold where the file is read through: pictures (the
    // places from the first to the last; a picture cut off at the file's end where its decoder
    // shows it) or samples of the sound.
    std::vector<int64_t> held(streamCount, 0);
    std::optional<SoundCount> sound;
    if (readThrough && audio >= 0)
        sound.emplace(context, context->streams[audio]);
    // Where the pictures' first packet and the last before the one read are, where the file is
    // read through, for a picture cut off at its end (cutPictureShown).
    std::vector<PacketPlace> picturesBefore(2);
    int64_t firstPlace = INT64_MAX;
    int64_t endPlace = INT64_MIN;
    int counted = -1;
    if (video >= 0 && (context->streams[video]->nb_frames <= 0 || readThrough))
        counted = video;
    else if (video < 0 && audio >= 0
             && (context->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE || readThrough))
        counted = audio;
    const int looked = counted >= 0 ? counted : video;
    uint64_t packets = 0;
    int firstFlags = -1;
    // The first packet's stamp of each stream whose stamps the report gives (an AVI file's
    // pictures and sound), in its time base, once it is read (AV_NOPTS_VALUE: it has none).
    std::vector<std::optional<int64_t>> firstStamp(streamCount);
    std::vector<int> stamped;
    for (const int i : {video, audio})
        if (avi && i >= 0)
            stamped.push_back(i);
    const auto stampsKnown = [&] {
        return std::all_of(stamped.begin(), stamped.end(),
                           [&](int i) { return firstStamp[size_t(i)].has_value(); });
    };
    const bool oneFrame = context->iformat && std::strcmp(context->iformat->name, "image2") == 0;
    if (!oneFrame && (looked >= 0 || !stamped.empty())) {
        // Streams of neither pictures nor sound (subtitles, data, covers) are passed over;
        // a packet of any picture or sound shows that the reading gets on.
        for (unsigned i = 0; i < streamCount; ++i) {
            const AVStream* stream = context->streams[i];
            const AVMediaType type = stream->codecpar->codec_type;
            const bool media = (type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
                || type == AVMEDIA_TYPE_AUDIO;
            context->streams[i]->discard = media ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        }
        PacketFree packet;
        if (!packet.packet)
            return failWith(AVERROR(ENOMEM));
        reading.packetArrived();
        for (int read = 0; counted >= 0 || read < avs::kFirstPacketsRead; ++read) {
            code = av_read_frame(context, packet.packet);
            if (code < 0)
                break;
            reading.packetArrived();
            const AVPacket* p = packet.packet;
            const int64_t at = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
            if (p->stream_index >= 0 && unsigned(p->stream_index) < streamCount
                && !firstStamp[size_t(p->stream_index)])
                firstStamp[size_t(p->stream_index)] = at;
            if (readThrough) {
                if (p->stream_index == video && at != AV_NOPTS_VALUE) {
                    if (!(p->flags & AV_PKT_FLAG_CORRUPT)
                        || cutPictureShown(reading, context->streams[video]->codecpar, picturesBefore, p)) {
                        firstPlace = std::min(firstPlace, at);
                        const int64_t length = std::max<int64_t>(p->duration, 1);
                        endPlace = std::max(endPlace, at > INT64_MAX - length ? INT64_MAX : at + length);
                    }
                    picturesBefore[picturesBefore[0].position < 0 ? 0 : 1] = {p->pos, p->size};
                } else if (p->stream_index == audio) {
                    sound->add(p);
                }
            }
            if (packet.packet->stream_index == looked) {
                ++packets;
                if (firstFlags < 0)
                    firstFlags = packet.packet->flags;
            }
            av_packet_unref(packet.packet);
            // Where nothing is counted, the first picture's flags and the first stamps are all
            // that is read.
            if (counted < 0 && (looked < 0 || firstFlags >= 0) && stampsKnown())
                break;
        }
        // The end of the file, or a damaged part that ends the reading, as ever; but not a
        // limit reached, nor tables that no memory holds.
        if (reading.overdue() || code == AVERROR(ENOMEM))
            return failWith(code);
        if (readThrough && video >= 0 && endPlace > firstPlace
            && __builtin_sub_overflow(endPlace, firstPlace, &held[size_t(video)]))
            held[size_t(video)] = INT64_MAX;
        if (sound)
            held[size_t(audio)] = sound->samples();
    }
    // A read that failed on the way (found stream information, say) fails the reading too.
    if (reading.overdue())
        return failWith(0);

    report->streams.clear();
    report->streams.reserve(streamCount);
    for (unsigned i = 0; i < streamCount; ++i) {
        const AVStream* stream = context->streams[i];
        const AVCodecParameters* parameters = stream->codecpar;
        avs::StreamReport s;
        switch (parameters->codec_type) {
        case AVMEDIA_TYPE_VIDEO: s.kind = avs::StreamReport::Kind::Video; break;
        case AVMEDIA_TYPE_AUDIO: s.kind = avs::StreamReport::Kind::Audio; break;
        default: break;
        }
        s.attachedPicture = (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
        if (s.kind == avs::StreamReport::Kind::Video) {
            s.width = parameters->width;
            s.height = parameters->height;
            if (const char* name = av_get_pix_fmt_name(AVPixelFormat(parameters->format)))
                s.pixelFormat = name;
        }
        if (s.kind == avs::StreamReport::Kind::Audio) {
            s.sampleRate = parameters->sample_rate;
            s.channels = parameters->ch_layout.nb_channels;
        }
        s.baseRateNum = stream->r_frame_rate.num;
        s.baseRateDen = stream->r_frame_rate.den;
        s.averageRateNum = stream->avg_frame_rate.num;
        s.averageRateDen = stream->avg_frame_rate.den;
        s.timeBaseNum = stream->time_base.num;
        s.timeBaseDen = stream->time_base.den;
        if (stream->nb_frames != 0)
            s.frames = double(stream->nb_frames);
        if (int(i) == counted && packets != 0)
            s.readPackets = double(packets);
        if (stream->duration != AV_NOPTS_VALUE) {
            s.durationTicks = double(stream->duration);
            s.durationSeconds = microseconds(double(stream->duration) * av_q2d(stream->time_base));
        }
        // The sound of an AVI file is as long as its index lists where that is borne out (ffmpeg
        // guesses a file of sound alone longer, from its bit rate), else as what its packets
        // hold: samples, put in its time base, whatever its stream header's scale and rate say
        // of samples; its pictures, read through, as the places their packets hold (one tick a
        // frame).
        if (avi && (int(i) == audio || (readThrough && int(i) == video))) {
            const double count = double(readThrough ? held[i] : listed[i]);
            double ticks = count;
            if (int(i) == audio)
                ticks = parameters->sample_rate > 0 && stream->time_base.num > 0
                    ? count * double(stream->time_base.den) / (double(stream->time_base.num) * parameters->sample_rate)
                    : 0.0;
            s.frames = count;
            s.durationTicks = ticks;
            s.durationSeconds = microseconds(ticks * av_q2d(stream->time_base));
        }
        s.codecName = avcodec_get_name(parameters->codec_id);
        s.reorderDelay = parameters->video_delay;
        if (std::find(stamped.begin(), stamped.end(), int(i)) != stamped.end()) {
            if (firstStamp[i].value_or(AV_NOPTS_VALUE) != AV_NOPTS_VALUE)
                s.startTicks = *firstStamp[i];
        } else if (stream->start_time != AV_NOPTS_VALUE) {
            s.startTicks = stream->start_time;
        }
        s.firstPacketKey = int(i) == looked && firstFlags >= 0 && (firstFlags & AV_PKT_FLAG_KEY) != 0;
        report->streams.push_back(std::move(s));
    }
    report->formatDuration = context->duration != AV_NOPTS_VALUE
        ? microseconds(double(context->duration) * av_q2d(AVRational{1, AV_TIME_BASE}))
        : 0.0;
    report->formatName = context->iformat && context->iformat->name ? context->iformat->name : "";
    if (context->start_time != AV_NOPTS_VALUE)
        report->formatStartMicroseconds = context->start_time;
    return avs::MediaReadOutcome::Read;
}

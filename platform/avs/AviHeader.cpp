#include "AviHeader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace avs {

namespace {

constexpr uint32_t tag(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) | uint32_t(uint8_t(name[1])) << 8 | uint32_t(uint8_t(name[2])) << 16
        | uint32_t(uint8_t(name[3])) << 24;
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The file's bytes: its head is read at once (the headers of a recording take some kilobytes),
// the rest where it is asked for.
class Bytes {
public:
    explicit Bytes(MediaInput& input) : m_input(input) { }

    // False, its head unread, for a file of another kind than AVI.
    bool open()
    {
        m_size = m_input.size();
        uint8_t signature[12];
        if (m_size < 12 || !readFromInput(0, signature, 12) || le32(signature) != tag("RIFF")
            || le32(signature + 8) != tag("AVI "))
            return false;
        m_head.resize(size_t(std::min<int64_t>(m_size, kHead)));
        return readFromInput(0, m_head.data(), int64_t(m_head.size()));
    }
    // False for a file whose size is not known; nothing is read.
    bool openUnread()
    {
        m_size = m_input.size();
        return m_size >= 0;
    }
    int64_t size() const { return m_size; }

    // Exactly `count` bytes from `offset`, or false (past the end, or a read the storage failed).
    bool read(int64_t offset, uint8_t* out, int64_t count)
    {
        if (offset < 0 || count < 0 || offset > m_size || count > m_size - offset)
            return false;
        if (offset + count <= int64_t(m_head.size())) {
            std::memcpy(out, m_head.data() + offset, size_t(count));
            return true;
        }
        return readFromInput(offset, out, count);
    }

private:
    static constexpr int64_t kHead = 64 * 1024;

    bool readFromInput(int64_t offset, uint8_t* out, int64_t count)
    {
        for (int64_t got = 0; got < count;) {
            const int64_t n = m_input.readAt(offset + got, out + got, count - got);
            if (n <= 0)
                return false;
            got += n;
        }
        return true;
    }

    MediaInput& m_input;
    int64_t m_size = 0;
    std::vector<uint8_t> m_head;
};

// Bits of an MPEG-4 header, first bit first; reading past the end leaves ok() false.
class Bits {
public:
    Bits(const uint8_t* data, size_t size) : m_data(data), m_bits(size * 8) { }
    uint32_t get(int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (m_at >= m_bits) {
                m_ok = false;
                return 0;
            }
            value = value << 1 | ((m_data[m_at / 8] >> (7 - m_at % 8)) & 1);
            ++m_at;
        }
        return value;
    }
    bool ok() const { return m_ok; }
    // The bits read so far.
    size_t position() const { return m_at; }

private:
    const uint8_t* m_data;
    size_t m_bits;
    size_t m_at = 0;
    bool m_ok = true;
};

// What a video object layer header states, where ffmpeg's decoder gives exactly this of it:
// 4:2:0 pictures of a rectangle, and a stated low delay (no picture shown late).
struct Layer {
    int width = 0;
    int height = 0;
    // Its clock: ticks a second, and the ticks of each picture where it states them (else 0).
    uint32_t resolution = 0;
    uint32_t increment = 0;
};

// The layer's header, read through to its end as ffmpeg's decoder reads it (`bits`: how many
// bits that takes). Nothing for a layer of another kind than those described above, or of
// features this reading does not follow (sprites, its own quantiser matrices, complexity
// estimation, scalability).
std::optional<Layer> parseLayer(const uint8_t* data, size_t size, size_t& bits)
{
    Bits b(data, size);
    b.get(1); // random access
    const uint32_t objectType = b.get(8);
    if (objectType == 14 || objectType == 15) // studio profiles, read otherwise
        return std::nullopt;
    uint32_t version = 1;
    if (b.get(1)) {
        version = b.get(4);
        b.get(3); // priority
    }
    if (b.get(4) == 15) { // extended pixel aspect
        b.get(8);
        b.get(8);
    }
    // Without control parameters the decoder guesses the delay.
    if (!b.get(1))
        return std::nullopt;
    const uint32_t chroma = b.get(2);
    const uint32_t lowDelay = b.get(1);
    if (b.get(1)) { // buffer parameters
        for (const int count : {15, 1, 15, 1, 15, 1, 3, 11, 1, 15, 1})
            b.get(count);
    }
    if (chroma != 1 || lowDelay != 1 || b.get(2) != 0) // 4:2:0, low delay, rectangular
        return std::nullopt;
    b.get(1);
    const uint32_t resolution = b.get(16);
    if (resolution == 0)
        return std::nullopt;
    int incrementBits = 1;
    while ((uint32_t(1) << incrementBits) < resolution)
        ++incrementBits;
    b.get(1);
    Layer layer;
    layer.resolution = resolution;
    if (b.get(1)) // fixed rate
        layer.increment = b.get(incrementBits);
    b.get(1);
    layer.width = int(b.get(13));
    b.get(1);
    layer.height = int(b.get(13));
    b.get(1);
    b.get(1); // interlaced
    b.get(1); // no overlapped motion compensation
    if (b.get(version == 1 ? 1 : 2) != 0) // sprites
        return std::nullopt;
    if (b.get(1)) { // not 8 bits
        b.get(4);
        b.get(4);
    }
    if (b.get(1)) // quantiser matrices
        return std::nullopt;
    if (version != 1)
        b.get(1); // quarter samples
    if (!b.get(1)) // complexity estimation
        return std::nullopt;
    b.get(1); // no resynchronisation markers
    if (b.get(1)) // data partitioned
        b.get(1);
    if (version != 1) {
        if (b.get(1)) // new prediction
            return std::nullopt;
        b.get(1); // reduced resolution
    }
    if (b.get(1)) // scalability
        return std::nullopt;
    if (!b.ok() || layer.width == 0 || layer.height == 0)
        return std::nullopt;
    bits = b.position();
    return layer;
}

// The bits ffmpeg's decoder reads of the header after a start code: a visual object's, a
// group's, user data, or none.
size_t headerBits(uint8_t code, const uint8_t* data, size_t size)
{
    // Whether the next 23 bits are zero (bits past the end read as zero).
    const auto zeros = [&](size_t at) {
        return (at >= size || data[at] == 0) && (at + 1 >= size || data[at + 1] == 0)
            && (at + 2 >= size || data[at + 2] < 2);
    };
    switch (code) {
    case 0xB0: // visual object sequence: its profile and level
        return 8;
    case 0xB2: { // user data: up to 255 bytes, ending before a start code
        size_t bytes = 0;
        while (bytes < 255 && bytes < size && !zeros(bytes))
            ++bytes;
        return bytes * 8;
    }
    case 0xB3: // a group of pictures: its time code
        return zeros(0) ? 0 : 20;
    case 0xB5: { // visual object
        Bits b(data, size);
        if (b.get(1))
            b.get(7);
        const uint32_t type = b.get(4);
        if ((type == 1 || type == 2) && b.get(1)) { // video: its signal type
            b.get(4);
            if (b.get(1))
                b.get(24);
        }
        return b.position();
    }
    default:
        return 0;
    }
}

// The MPEG-4 start codes of `data`: each code's last byte with what follows it.
struct StartCode {
    uint8_t code;
    const uint8_t* after;
};

std::vector<StartCode> startCodes(const uint8_t* data, size_t size)
{
    std::vector<StartCode> codes;
    for (size_t i = 0; i + 3 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            codes.push_back({data[i + 3], data + i + 4});
            i += 3;
        }
    return codes;
}

// Reads the layers of `data` into `layer`: every one must be of the kind read here and all
// alike. `codingType` is set when data holds a picture: the coding type of its first (0 intra,
// 1 predicted, 2 bidirectional, 3 sprite). False when a header is of another kind (a studio
// profile, a layer ffmpeg guesses of), and where ffmpeg would see other headers than these:
// it looks for each start code after the bits of the header before, so one within them
// (which no encoder writes) is none to it, and it reads one layer's header of each.
bool readLayers(const uint8_t* data, size_t size, std::optional<Layer>& layer, std::optional<int>* codingType)
{
    const uint8_t* end = data + size;
    const std::vector<StartCode> codes = startCodes(data, size);
    bool layerRead = false;
    for (size_t k = 0; k < codes.size(); ++k) {
        const StartCode& c = codes[k];
        const size_t left = size_t(end - c.after);
        size_t bits = headerBits(c.code, c.after, left);
        if (c.code == 0xB0) { // visual object sequence: its profile
            if (c.after >= end || (*c.after >> 4) == 0xE)
                return false;
        } else if (c.code >= 0x20 && c.code <= 0x2F) {
            const std::optional<Layer> read = layerRead ? std::nullopt : parseLayer(c.after, left, bits);
            if (!read || (layer && (layer->width != read->width || layer->height != read->height)))
                return false;
            layer = read;
            layerRead = true;
        } else if (c.code == 0xB6) { // a picture: its coding type first
            if (!codingType)
                return false;
            if (c.after >= end)
                return false;
            *codingType = *c.after >> 6;
            return true;
        }
        // The next start code begins after the header's bits.
        if (k + 1 < codes.size() && codes[k + 1].after - 4 < c.after + (bits + 7) / 8)
            return false;
    }
    return true;
}

// How many of a file's first pictures ffmpeg's probe may read, at most: some tens (41 where
// it counts their rate), and then it stops.
constexpr size_t kProbedPictures = 64;

// Two-digit stream numbers of chunk names ("01wb"): 100 for others.
unsigned streamOf(uint32_t name)
{
    const unsigned a = name & 0xFF;
    const unsigned b = name >> 8 & 0xFF;
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return 100;
    return (a - '0') * 10 + (b - '0');
}

struct Stream {
    uint32_t type = 0; // "vids", "auds"
    uint32_t scale = 0, rate = 0, start = 0, length = 0;
    uint32_t sampleSize = 0; // the stream header's: bytes a sample of sound
    bool formatRead = false;
    // pictures
    uint32_t compression = 0;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> extra;
    // sound
    uint16_t formatTag = 0, channels = 0, bitsPerSample = 0, blockAlign = 0;
    uint32_t sampleRate = 0;
};

const char* pcmName(int bits)
{
    switch (bits) {
    case 8: return "pcm_u8";
    case 16: return "pcm_s16le";
    case 24: return "pcm_s24le";
    case 32: return "pcm_s32le";
    default: return nullptr;
    }
}

// The codes AVI files name MPEG-4 pictures by, which ffmpeg's decoder reads without quirks.
bool mpeg4Code(uint32_t code)
{
    return code == tag("FMP4") || code == tag("XVID") || code == tag("DIVX") || code == tag("DX50");
}

// Whether the entries of a list of text (INFO) fill it exactly, from `at` to `end`: ffmpeg
// reads them one by one and goes on where the last one ends, which is the list's end only then.
bool entriesFill(Bytes& file, int64_t at, int64_t end)
{
    for (int entry = 0; entry < 4096 && at < end; ++entry) {
        uint8_t h[8];
        if (end - at < 8 || !file.read(at, h, 8))
            return false;
        const uint32_t size = le32(h + 4);
        if (int64_t(size) + (size & 1) > end - at - 8)
            return false;
        at += 8 + int64_t(size) + (size & 1);
    }
    return at == end;
}

// The headers of an AVI file, up to its list of pictures and sound.
struct Headers {
    std::vector<Stream> streams; // as ffmpeg numbers them (padding is none)
    int64_t movi = -1;           // where the list's name ("movi") is
    uint32_t moviSize = 0;       // the list's size from there
};

// Walks the file's headers chunk by chunk into their lists, up to the list of pictures and
// sound. False for a file that is no complete AVI file of one RIFF list, and for headers of
// kinds left to ffmpeg.
bool readHeaders(Bytes& file, Headers& headers)
{
    uint8_t head[12];
    if (!file.read(0, head, 12))
        return false;
    // A file cut short of what its header says (a recording still being made) is read as
    // ffmpeg reads it.
    const int64_t riffEnd = 8 + int64_t(le32(head + 4));
    if (riffEnd > file.size())
        return false;
    // ffmpeg reads what follows the file's RIFF list as more of its pictures and sound (a
    // later RIFF list of a long file, or data of no file): nothing may follow it.
    if (file.size() > riffEnd + (riffEnd & 1))
        return false;

    int64_t at = 12;
    int64_t listEnd = 0;
    for (int chunk = 0; chunk < 4096 && headers.movi < 0; ++chunk) {
        uint8_t h[12];
        if (!file.read(at, h, 8))
            return false;
        const uint32_t name = le32(h);
        const uint32_t size = le32(h + 4);
        const int64_t data = at + 8;
        if (int64_t(size) > file.size() - data)
            return false;
        switch (name) {
        case tag("LIST"): {
            if (size < 4 || !file.read(data, h + 8, 4))
                return false;
            const uint32_t kind = le32(h + 8);
            listEnd = data + size;
            if (kind == tag("movi")) {
                headers.movi = data;
                headers.moviSize = size;
            } else if (kind == tag("INFO")) {
                if ((size & 1) || !entriesFill(file, data + 4, data + size))
                    return false;
                at = data + size;
            } else if (kind == tag("hdrl") || kind == tag("strl") || kind == tag("odml")) {
                at = data + 4;
            } else {
                return false;
            }
            break;
        }
        case tag("avih"):
            if (size < 40 || (size & 1))
                return false;
            at = data + size;
            break;
        case tag("strh"): {
            uint8_t s[48];
            if (size < 48 || (size & 1) || !file.read(data, s, 48))
                return false;
            Stream stream;
            stream.type = le32(s);
            if (stream.type == tag("pads")) {
                at = data + size;
                break;
            }
            if (stream.type != tag("vids") && stream.type != tag("auds"))
                return false;
            stream.scale = le32(s + 20);
            stream.rate = le32(s + 24);
            stream.start = le32(s + 28);
            stream.length = le32(s + 32);
            stream.sampleSize = le32(s + 44);
            headers.streams.push_back(stream);
            at = data + size;
            break;
        }
        case tag("strf"): {
            if (headers.streams.empty() || headers.streams.back().formatRead || (size & 1)
                || (listEnd > data && data + size > listEnd))
                return false;
            Stream& s = headers.streams.back();
            s.formatRead = true;
            if (s.type == tag("vids")) {
                uint8_t b[40];
                if (size < 40 || size >= (1u << 20) || !file.read(data, b, 40))
                    return false;
                s.width = int32_t(le32(b + 4));
                s.height = int32_t(le32(b + 8));
                s.compression = le32(b + 16);
                s.extra.resize(size - 40);
                if (!s.extra.empty() && !file.read(data + 40, s.extra.data(), int64_t(s.extra.size())))
                    return false;
            } else {
                uint8_t b[16];
                if (size < 16 || !file.read(data, b, 16))
                    return false;
                s.formatTag = le16(b);
                s.channels = le16(b + 2);
                s.sampleRate = le32(b + 4);
                s.blockAlign = le16(b + 12);
                s.bitsPerSample = le16(b + 14);
            }
            at = data + size;
            break;
        }
        case tag("vprp"):
            if (size & 1)
                return false;
            at = data + size;
            break;
        // Another index than idx1 (OpenDML, files past 1 GB), data that sets picture
        // parameters, and the headers of other kinds of AVI are left to ffmpeg.
        case tag("indx"):
        case tag("dmlh"):
        case tag("strd"):
        case tag("amvh"):
            return false;
        default:
            if (size > 1000000)
                return false;
            at = data + size + (size & 1);
            break;
        }
    }
    return headers.movi >= 0;
}

// The bytes of each packet ffmpeg's reading cuts a chunk of PCM sound into (libavformat's AVI
// reading): 1024 samples of the stream header's sample size (the format's block where the
// two differ), a sample where that is 32 bytes or more, the whole chunk where it is a byte
// or none.
uint64_t soundPacketBytes(const Stream& s)
{
    uint64_t sample = s.sampleSize;
    if (sample != 0 && s.blockAlign != 0 && sample != s.blockAlign)
        sample = s.blockAlign;
    if (sample <= 1)
        return INT32_MAX;
    return sample < 32 ? 1024 * sample : sample;
}

// The index after the list of pictures and sound (idx1), among the chunks that follow the
// list: where its entries start and their bytes. False without one.
bool findIndex(Bytes& file, int64_t moviEnd, int64_t& index, uint32_t& indexSize)
{
    int64_t at = moviEnd;
    for (int chunk = 0; chunk < 16; ++chunk) {
        uint8_t h[8];
        if (at + 8 > file.size() || !file.read(at, h, 8))
            return false;
        const uint32_t size = le32(h + 4);
        if (le32(h) == tag("idx1")) {
            index = at + 8;
            indexSize = size;
            return int64_t(size) <= file.size() - index;
        }
        at += 8 + int64_t(size) + (size & 1);
    }
    return false;
}

// An entry of the index as ffmpeg's reading lists it for a stream: a chunk with data, at its
// place among the stream's chunks (its time stamp: empty chunks are counted, not listed).
struct IndexEntry {
    uint32_t name = 0;
    int64_t place = 0;
    int64_t position = 0; // of the chunk's header in the file
    uint32_t size = 0;
    bool key = false;
    // The bytes of the stream's entries before it, listed or not (ffmpeg's time of an entry of
    // sound, whose samples have a size).
    uint64_t bytesBefore = 0;
};

// The index's entries of stream `stream` (one of pictures: each chunk takes one place),
// walked as ffmpeg's reading lists them (libavformat's idx1 reading): entries of no stream
// and palette changes passed over, an entry at the place
// of the one listed before it (of any stream) and an empty one not listed, the offsets taken
// from the file's first chunk (`firstChunk`, found after the list's name at `movi`). `visit`
// gets each entry listed; `anyKey` whether any entry is flagged a keyframe (where none is,
// ffmpeg takes each stream's first for one). False when the index cannot be read.
template <typename Visit>
bool walkIndex(Bytes& file, int64_t movi, int64_t firstChunk, int64_t index, uint32_t indexSize, size_t streamCount,
               unsigned stream, bool& anyKey, Visit visit)
{
    constexpr uint64_t kBlock = 4096; // entries read at once
    const uint64_t entries = indexSize / 16;
    std::vector<uint8_t> block;
    bool first = true;
    int64_t offset = 0;
    uint32_t lastListed = UINT32_MAX; // as ffmpeg keeps it: 32 bits of the position
    int64_t place = 0;
    uint64_t bytes = 0;
    anyKey = false;
    for (uint64_t e = 0; e < entries; e += kBlock) {
        const uint64_t count = std::min(kBlock, entries - e);
        block.resize(size_t(count * 16));
        if (!file.read(index + int64_t(e * 16), block.data(), int64_t(block.size())))
            return false;
        for (uint64_t k = 0; k < count; ++k) {
            const uint8_t* entry = block.data() + k * 16;
            const uint32_t name = le32(entry);
            const unsigned number = ((name & 0xFF) - '0') * 10u + ((name >> 8 & 0xFF) - '0');
            if (number >= streamCount || ((name >> 16 & 0xFF) == 'p' && (name >> 24) == 'c'))
                continue;
            const uint32_t flags = le32(entry + 4);
            int64_t position = le32(entry + 8);
            const uint32_t size = le32(entry + 12);
            if (first) {
                if (movi + 4 != position || position + 500 > firstChunk)
                    offset = firstChunk - position;
                first = false;
            }
            position += offset;
            if (int64_t(lastListed) != position && size > 0) {
                // ffmpeg lists no entry larger than 1 GB.
                if (number == stream && size <= 0x3FFFFFFF)
                    visit(IndexEntry{name, place, position, size, (flags & 0x10) != 0, bytes});
                lastListed = uint32_t(position);
            }
            if (number == stream) {
                ++place;
                bytes += size;
            }
            anyKey = anyKey || (flags & 0x10) != 0;
        }
    }
    return true;
}

// Whether a chunk's name is that of an index chunk ("ix00", "00ix"), which ffmpeg's reading
// passes over.
bool indexChunk(uint32_t name)
{
    const uint8_t a = name & 0xFF, b = name >> 8 & 0xFF, c = name >> 16 & 0xFF, d = name >> 24;
    return (a == 'i' && b == 'x') || (c == 'i' && d == 'x');
}

// Index chunks, padding and the indexes of a whole list: what may follow the last chunk an
// index lists without holding pictures or sound.
bool holdsNoMedia(uint32_t name)
{
    return name == tag("JUNK") || name == tag("idx1") || name == tag("indx") || indexChunk(name);
}

// The file's RIFF lists and their lists of pictures and sound ("movi"): where each starts
// (its header; a list of pictures and sound: its first chunk) and ends (as stated, at most the
// file's end).
struct Lists {
    std::vector<std::pair<int64_t, int64_t>> riffs;
    std::vector<std::pair<int64_t, int64_t>> media;
};

constexpr int kMostChunksWalked = 4096;

int64_t chunkEnd(int64_t at, uint32_t size) { return at + 8 + int64_t(size) + (size & 1); }

bool findLists(Bytes& file, Lists& lists)
{
    int walked = 0;
    for (int64_t at = 0; at + 12 <= file.size();) {
        uint8_t h[12];
        if (++walked > kMostChunksWalked || !file.read(at, h, 12))
            return false;
        if (le32(h) != tag("RIFF"))
            break; // what follows the RIFF lists is none of them
        const int64_t stated = chunkEnd(at, le32(h + 4));
        const int64_t end = std::min(file.size(), stated);
        lists.riffs.emplace_back(at, end);
        for (int64_t child = at + 12; child + 12 <= end;) {
            if (++walked > kMostChunksWalked || !file.read(child, h, 12))
                return false;
            const uint32_t size = le32(h + 4);
            if (le32(h) == tag("LIST") && le32(h + 8) == tag("movi"))
                // A list of no size (never written) reaches the end of the file, as ffmpeg reads it.
                lists.media.emplace_back(child + 12, size == 0 ? file.size() : std::min(file.size(), chunkEnd(child, size)));
            child = chunkEnd(child, size);
        }
        at = stated;
    }
    return !lists.media.empty();
}

// Whether nothing of a stream (of `streams`) is stored from `at` to `end`: the chunks there
// are walked, into the lists of pictures and sound, past padding, indexes and lists of other
// things; an empty chunk of a stream holds nothing. Anything else (a chunk of another kind,
// which ffmpeg reads as whatever chunks it finds in it, or one that runs past the end) may.
bool holdsNothing(Bytes& file, int64_t at, int64_t end, size_t streams)
{
    for (int chunk = 0; at + 8 <= end; ++chunk) {
        uint8_t h[12];
        if (chunk >= kMostChunksWalked || !file.read(at, h, 8))
            return false;
        const uint32_t name = le32(h);
        const uint32_t size = le32(h + 4);
        if (name == tag("LIST")) {
            if (at + 12 > end || !file.read(at + 8, h + 8, 4))
                return false;
            if (le32(h + 8) == tag("movi") || le32(h + 8) == tag("rec ")) {
                at += 12;
                continue;
            }
        } else if (!holdsNoMedia(name) && (streamOf(name) >= streams || size != 0)) {
            return false;
        }
        if (chunkEnd(at, size) - (size & 1) > end)
            return false;
        at = chunkEnd(at, size);
    }
    return true;
}

// The chunks an index lists, checked as they are listed, stream by stream in each stream's
// order (walkIndex, or an index ffmpeg read), against the file (aviIndexBorneOut).
class ListedChunks {
public:
    ListedChunks(Bytes& file, size_t streams) : m_file(file), m_previous(streams, -1), m_list(streams, 0)
    {
        m_ok = findLists(file, m_lists);
        std::sort(m_lists.media.begin(), m_lists.media.end());
    }

    // Every chunk inside a list of pictures and sound, each stream's in the order stored.
    void add(size_t stream, int64_t position, int64_t size)
    {
        if (!m_ok || stream >= m_previous.size() || position <= m_previous[stream] || size < 0 || size > m_file.size()) {
            m_ok = false;
            return;
        }
        m_previous[stream] = position;
        const int64_t end = position + 8 + size;
        size_t& list = m_list[stream];
        while (list < m_lists.media.size() && m_lists.media[list].second < end)
            ++list;
        m_ok = list < m_lists.media.size() && position >= m_lists.media[list].first && end <= m_lists.media[list].second;
        m_lastEnd = std::max(m_lastEnd, end + (size & 1));
    }

    // Whether every chunk added was borne out, some were, and nothing of a stream is stored
    // after the last of them, in its RIFF list and in those after it.
    bool borneOut()
    {
        if (!m_ok || m_lastEnd < 0)
            return false;
        for (const auto& [start, end] : m_lists.riffs)
            if (end > m_lastEnd && !holdsNothing(m_file, std::max(m_lastEnd, start + 12), end, m_previous.size()))
                return false;
        return true;
    }

private:
    Bytes& m_file;
    Lists m_lists;
    std::vector<int64_t> m_previous; // each stream's last chunk
    std::vector<size_t> m_list;      // the list of pictures and sound each stream's last chunk is in
    int64_t m_lastEnd = -1;
    bool m_ok = false;
};

} // namespace

bool aviIndexBorneOut(MediaInput& input, const AviListing& listing)
{
    Bytes file(input);
    if (!file.openUnread())
        return false;
    ListedChunks chunks(file, listing.streams());
    for (size_t s = 0; s < listing.streams(); ++s)
        for (size_t k = 0, n = listing.chunks(s); k < n; ++k) {
            const AviListedChunk c = listing.chunk(s, k);
            chunks.add(s, c.position, c.size);
        }
    return chunks.borneOut();
}

bool readAviReport(MediaInput& input, MediaReport& report)
{
    Bytes file(input);
    if (!file.open())
        return false;
    Headers headers;
    if (!readHeaders(file, headers))
        return false;
    const std::vector<Stream>& streams = headers.streams;
    const int64_t movi = headers.movi;
    const uint32_t moviSize = headers.moviSize;

    // One stream of MPEG-4 pictures of a size and a length, and at most one of PCM sound.
    int video = -1;
    int audio = -1;
    for (size_t i = 0; i < streams.size(); ++i) {
        const Stream& s = streams[i];
        if (!s.formatRead || s.scale == 0 || s.rate == 0 || s.scale > INT32_MAX || s.rate > INT32_MAX || s.start != 0
            || s.length == 0 || s.sampleSize > INT32_MAX)
            return false;
        if (s.type == tag("vids")) {
            if (video >= 0 || !mpeg4Code(s.compression) || s.width <= 0 || s.height == 0 || s.height == INT32_MIN)
                return false;
            // At most 1000 pictures a second, a rate the facts take as stated.
            if (uint64_t(s.rate) > uint64_t(s.scale) * 1000)
                return false;
            video = int(i);
        } else {
            if (audio >= 0 || s.formatTag != 1 || !pcmName(s.bitsPerSample) || s.channels == 0 || s.sampleRate == 0
                || s.sampleRate > INT32_MAX)
                return false;
            audio = int(i);
        }
    }
    if (video < 0)
        return false;

    // The list of pictures and sound ("movi").
    const int64_t moviEnd = movi + int64_t(moviSize) + (moviSize & 1);
    if (moviSize < 4 || moviEnd > file.size())
        return false;
    // The list's chunks of pictures, from the first, as far as ffmpeg's probe reads them: it
    // takes a picture it finds coded bidirectionally among them for pictures shown late,
    // whatever the layer's header states. Where the layer's clock gives a time base ffmpeg
    // relies on (5 to 100 pictures a second), the probe ends with the first picture and the
    // first sound; otherwise it reads some tens of pictures (40) to learn their rate.
    const Stream& v = streams[size_t(video)];
    std::optional<Layer> layer;
    if (!v.extra.empty() && !readLayers(v.extra.data(), v.extra.size(), layer, nullptr))
        return false;
    // The chunks of pictures and sound walked, where the list starts ("movi" on), which the
    // index must state as they are.
    struct Chunk {
        uint32_t name;
        uint32_t offset;
        uint32_t size;
    };
    std::vector<Chunk> walked;
    // ffmpeg's reading looks for the first picture's keyframe flag among the first packets
    // (kFirstPacketsRead), and finds none where more packets of sound come before it: the
    // packets of sound counted as it cuts them (soundPacketBytes). It looks for the first
    // sound's stamp among them too, and knows no start of a sound stored after as many chunks
    // of pictures (each counted, empty or not).
    const uint64_t packetBytes = audio < 0 ? 0 : soundPacketBytes(streams[size_t(audio)]);
    uint64_t soundPackets = 0;
    size_t pictureChunks = 0;
    size_t firstPicture = 0;
    size_t pictures = 0;
    std::optional<size_t> picturesBeforeSound;
    if (audio < 0)
        picturesBeforeSound = 0;
    bool reliableClock = false;
    size_t probed = kProbedPictures;
    int64_t at = movi + 4;
    for (int chunk = 0; chunk < 4096 && pictures < probed && at < moviEnd; ++chunk) {
        uint8_t h[8];
        if (at + 8 > moviEnd || !file.read(at, h, 8))
            return false;
        const uint32_t name = le32(h);
        const uint32_t size = le32(h + 4);
        if (int64_t(size) > moviEnd - at - 8)
            return false;
        const unsigned stream = streamOf(name);
        if (name == tag("LIST")) {
            at += 12;
            continue;
        }
        if (name == tag("JUNK")) {
        } else if (stream == unsigned(audio)) {
            if (!picturesBeforeSound && (size == 0 || pictureChunks >= size_t(kFirstPacketsRead)))
                return false;
            if (!picturesBeforeSound)
                picturesBeforeSound = pictures;
            if (pictures == 0)
                soundPackets += (uint64_t(size) + packetBytes - 1) / packetBytes;
            walked.push_back({name, uint32_t(at - movi), size});
        } else if (stream == unsigned(video) && ((name >> 16) == ('d' | 'c' << 8) || (name >> 16) == ('d' | 'b' << 8))) {
            // The first among the list's first chunks, stored whole, an intra picture.
            if (pictures == 0 && (size == 0 || chunk >= 64 || soundPackets >= uint64_t(kFirstPacketsRead)))
                return false;
            if (size > 0) {
                std::vector<uint8_t> picture(std::min<uint32_t>(size, pictures == 0 ? 4096 : 256));
                std::optional<int> codingType;
                if (!file.read(at + 8, picture.data(), int64_t(picture.size()))
                    || !readLayers(picture.data(), picture.size(), layer, &codingType) || !layer || !codingType
                    || (pictures == 0 ? *codingType != 0 : *codingType == 2))
                    return false;
                if (pictures == 0) {
                    firstPicture = walked.size();
                    const uint64_t ticks = layer->increment ? layer->increment : 1;
                    reliableClock = layer->resolution >= 5 * ticks && layer->resolution < 101 * ticks;
                }
                ++pictures;
            }
            ++pictureChunks;
            walked.push_back({name, uint32_t(at - movi), size});
        } else {
            return false;
        }
        at += 8 + int64_t(size) + (size & 1);
        if (reliableClock && picturesBeforeSound)
            probed = std::max<size_t>(*picturesBeforeSound, 1) + 2;
    }
    if (pictures == 0 || (pictures < probed && at < moviEnd) || !picturesBeforeSound)
        return false;
    if (layer->width != v.width || layer->height != std::abs(v.height))
        return false;

    // The index after the list: it states the chunks walked as they are, from the first (where
    // ffmpeg takes its offsets from), and the first picture as a keyframe. ffmpeg reads an
    // index of other chunks, or in another order, as a file whose pictures and sound are stored
    // apart, and then reads their chunks where the index says.
    int64_t index = -1;
    uint32_t indexSize = 0;
    if (!findIndex(file, moviEnd, index, indexSize) || indexSize / 16 < walked.size())
        return false;
    std::vector<uint8_t> table(walked.size() * 16);
    if (!file.read(index, table.data(), int64_t(table.size())))
        return false;
    for (size_t e = 0; e < walked.size(); ++e) {
        const uint8_t* entry = table.data() + e * 16;
        if (le32(entry) != walked[e].name || le32(entry + 8) != walked[e].offset || le32(entry + 12) != walked[e].size)
            return false;
    }
    if (!(le32(table.data() + firstPicture * 16 + 4) & 0x10))
        return false;
    // Lengths the index bears out: the pictures and the samples of sound it lists are those
    // the header states, and the file holds what it lists and no more (aviIndexBorneOut).
    // ffmpeg decodes what the file holds, whatever its header and its index say, and its
    // reading reads through a file whose header states other lengths (MediaReader.cpp).
    ListedChunks chunks(file, streams.size());
    bool anyKey = false;
    int64_t listed = 0;
    if (!walkIndex(file, movi, movi + walked.front().offset, index, indexSize, streams.size(), unsigned(video), anyKey,
                   [&](const IndexEntry& e) {
                       listed = e.place + 1;
                       chunks.add(size_t(video), e.position, e.size);
                   })
        || listed != int64_t(v.length))
        return false;
    if (audio >= 0) {
        // The samples listed as ffmpeg's reading counts them (the bytes from the first entry
        // listed to the end of the last, over the bytes of a sample: the format's block), each
        // entry of whole samples, against those stated: the length in the stream's own ticks,
        // which must be samples (scale / rate seconds, one sample).
        const Stream& a = streams[size_t(audio)];
        std::optional<uint64_t> from;
        uint64_t to = 0;
        bool whole = a.blockAlign != 0 && a.sampleSize != 0;
        if (!whole
            || !walkIndex(file, movi, movi + walked.front().offset, index, indexSize, streams.size(), unsigned(audio),
                          anyKey,
                          [&](const IndexEntry& e) {
                              chunks.add(size_t(audio), e.position, e.size);
                              if (!from)
                                  from = e.bytesBefore;
                              to = e.bytesBefore + e.size;
                              whole = whole && e.size % a.blockAlign == 0;
                          })
            || !whole || !from || (to - *from) % a.blockAlign != 0 || (to - *from) / a.blockAlign != a.length
            || uint64_t(a.scale) * a.sampleRate != a.rate)
            return false;
    }

    if (!chunks.borneOut())
        return false;

    report = MediaReport{};
    report.formatName = "avi";
    report.formatStartMicroseconds = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        const Stream& s = streams[i];
        StreamReport r;
        const uint32_t common = std::gcd(s.scale, s.rate);
        r.timeBaseNum = s.scale / common;
        r.timeBaseDen = s.rate / common;
        r.frames = double(s.length);
        r.startTicks = 0;
        if (int(i) == video) {
            r.kind = StreamReport::Kind::Video;
            r.width = layer->width;
            r.height = layer->height;
            r.pixelFormat = "yuv420p";
            r.averageRateNum = r.baseRateNum = r.timeBaseDen;
            r.averageRateDen = r.baseRateDen = r.timeBaseNum;
            r.durationTicks = double(s.length);
            r.codecName = "mpeg4";
            r.firstPacketKey = true;
            report.formatDuration = double(s.length) * double(r.timeBaseNum) / double(r.timeBaseDen);
        } else {
            r.kind = StreamReport::Kind::Audio;
            r.sampleRate = s.sampleRate;
            r.channels = s.channels;
            r.codecName = pcmName(s.bitsPerSample);
        }
        report.streams.push_back(std::move(r));
    }
    return true;
}

bool aviSeekStartsOnItsOwn(MediaInput& input, int64_t microseconds)
{
    Bytes file(input);
    Headers headers;
    if (microseconds < 0 || !file.open() || !readHeaders(file, headers))
        return false;
    const std::vector<Stream>& streams = headers.streams;
    // The stream ffmpeg seeks by: the first of pictures, of a size.
    const auto video = std::find_if(streams.begin(), streams.end(), [](const Stream& s) { return s.type == tag("vids"); });
    if (video == streams.end() || video->width == 0 || video->height == 0 || video->scale == 0 || video->rate == 0
        || video->scale > INT32_MAX || video->rate > INT32_MAX)
        return false;
    const auto upper = [](uint32_t code) {
        uint32_t out = 0;
        for (int b = 0; b < 32; b += 8) {
            const uint32_t c = code >> b & 0xFF;
            out |= (c >= 'a' && c <= 'z' ? c - 32 : c) << b;
        }
        return out;
    };
    const bool mpeg4 = mpeg4Code(upper(video->compression));
    if (!mpeg4 && video->compression != tag("MJPG"))
        return false;
    std::optional<Layer> layer;
    if (mpeg4 && !video->extra.empty() && !readLayers(video->extra.data(), video->extra.size(), layer, nullptr))
        return false;

    // The place ffmpeg seeks to, in the stream's time base (scale / rate), rounded to the nearest.
    const uint32_t common = std::gcd(video->scale, video->rate);
    const __int128 ticks = __int128(1000000) * (video->scale / common);
    const __int128 place = (__int128(microseconds) * (video->rate / common) + ticks / 2) / ticks;
    const int64_t wanted = place > INT64_MAX ? INT64_MAX : int64_t(place);

    // The first chunk of the list, which the index's offsets are taken from.
    const int64_t moviEnd = headers.movi + int64_t(headers.moviSize) + (headers.moviSize & 1);
    if (headers.moviSize < 4 || moviEnd > file.size())
        return false;
    int64_t firstChunk = headers.movi + 4;
    for (int chunk = 0;; ++chunk) {
        uint8_t h[8];
        if (chunk >= 64 || firstChunk + 8 > moviEnd || !file.read(firstChunk, h, 8))
            return false;
        if (le32(h) == tag("LIST")) {
            firstChunk += 12;
        } else if (le32(h) == tag("JUNK")) {
            firstChunk += 8 + int64_t(le32(h + 4)) + (le32(h + 4) & 1);
        } else if (streamOf(le32(h)) < streams.size()) {
            break;
        } else {
            return false;
        }
    }
    int64_t index = -1;
    uint32_t indexSize = 0;
    if (!findIndex(file, moviEnd, index, indexSize))
        return false;
    // The keyframe at or before the place; where the index flags none, ffmpeg takes the
    // stream's first entry for one.
    std::optional<IndexEntry> first;
    std::optional<IndexEntry> landing;
    bool anyKey = false;
    if (!walkIndex(file, headers.movi, firstChunk, index, indexSize, streams.size(),
                   unsigned(video - streams.begin()), anyKey, [&](const IndexEntry& e) {
                       if (!first)
                           first = e;
                       if (e.key && e.place <= wanted)
                           landing = e;
                   }))
        return false;
    if (!anyKey && first && first->place <= wanted)
        landing = first;
    if (!landing)
        return false;

    // The chunk stored there, as the index states it, and its picture.
    uint8_t h[8];
    if (!file.read(landing->position, h, 8) || le32(h) != landing->name || le32(h + 4) != landing->size)
        return false;
    if (!mpeg4)
        return true; // every Motion JPEG picture decodes on its own
    std::vector<uint8_t> picture(std::min<uint32_t>(landing->size, 4096));
    std::optional<int> codingType;
    return file.read(landing->position + 8, picture.data(), int64_t(picture.size()))
        && readLayers(picture.data(), picture.size(), layer, &codingType) && layer && codingType && *codingType == 0;
}

} // namespace avs

/*
 * Walks the chunk headers of an AVI file from byte 12 and answers true on reaching the "movi" list
 * without having met a stream header that states a start other than 0. The walk reads from a copy
 * of the file's first 64 KB and goes back to the file only past them. For a source path, a
 * descriptor is found first, either one already held or one opened here, and the same walk runs on
 * it. Whatever cannot be read or settled on the way ends in false.
 */
#include "AviStarts.h"

#include "MediaInput.h"
#include "MediaProbe.h"
#include "ScriptError.h"

#include <QFile>
#include <QLatin1Char>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace avs {

namespace {

// The first letter lands in the lowest byte, as read32 assembles it, so names compare as plain
// numbers. The array type admits only four letters and their terminator.
constexpr uint32_t fourCc(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) | uint32_t(uint8_t(name[1])) << 8 | uint32_t(uint8_t(name[2])) << 16
        | uint32_t(uint8_t(name[3])) << 24;
}

uint32_t read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The headers of a recording take some kilobytes: they are read at once, anything past them
// where it is asked for.
constexpr int64_t kHead = 64 * 1024;

bool readExactly(MediaInput& input, int64_t offset, uint8_t* out, int64_t count)
{
    // A read may hand over less than was asked for, so the rest is asked for again; 0 or a
    // negative result ends the attempt.
    for (int64_t got = 0; got < count;) {
        const int64_t n = input.readAt(offset + got, out + got, count - got);
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

} // namespace

bool aviStreamsStartAtZero(MediaInput& input)
{
    const int64_t size = input.size();
    if (size < 12)
        return false;
    std::vector<uint8_t> head(size_t(std::min(size, kHead)));
    if (!readExactly(input, 0, head.data(), int64_t(head.size())))
        return false;
    const auto bytes = [&](int64_t at, uint8_t* out, int64_t count) {
        // Compared by subtraction, so that a large offset cannot overflow the sum.
        if (at < 0 || count > size - at)
            return false;
        if (at + count <= int64_t(head.size())) {
            std::memcpy(out, head.data() + at, size_t(count));
            return true;
        }
        return readExactly(input, at, out, count);
    };
    if (read32(head.data()) != fourCc("RIFF") || read32(head.data() + 8) != fourCc("AVI "))
        return false;
    // Every list before the pictures and sound is looked into, as ffmpeg reads its headers
    // wherever they are.
    int64_t at = 12;
    for (int chunk = 0; chunk < 4096; ++chunk) {
        uint8_t h[12];
        if (!bytes(at, h, 8))
            return false;
        const uint32_t name = read32(h);
        const uint32_t chunkSize = read32(h + 4);
        if (name == fourCc("LIST")) {
            if (chunkSize < 4 || !bytes(at + 8, h + 8, 4))
                return false;
            if (read32(h + 8) == fourCc("movi"))
                return true;
            // Only the list's 12 byte header is skipped, so the next chunk looked at is the first
            // one inside it.
            at += 12;
            continue;
        }
        if (name == fourCc("strh")) {
            uint8_t start[4];
            // The start is the 4 bytes at offset 28 of the header's data, hence at least 32 bytes.
            if (chunkSize < 32 || !bytes(at + 8 + 28, start, 4))
                return false;
            if (read32(start) != 0)
                return false;
        }
        // Chunks are padded to even lengths: 5 bytes of data move the walk on by 8 + 5 + 1 = 14.
        at += 8 + int64_t(chunkSize) + (chunkSize & 1);
    }
    return false;
}

bool sourceStreamsStartAtZero(const QString& absolutePath)
{
    // The file the child reads: the one kept for it, else the one the name leads to now.
    QString url;
    try {
        url = MediaProbe::sourceUrl(absolutePath);
    } catch (const ScriptError&) {
        return false;
    }
    int fd = -1;
    OpenedFile opened;
    if (url != MediaProbe::fileUrl(absolutePath)) {
        bool named = false;
        // The last part of this URL is a descriptor's number. It is only borrowed: the close below
        // concerns the one in opened.
        fd = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1).toInt(&named);
        if (!named)
            return false;
    } else {
        opened = openSourceFile(QFile::encodeName(absolutePath).toStdString(), MediaProbe::stallSeconds());
        if (opened.outcome != OpenedFile::Outcome::Opened)
            return false;
        fd = opened.fd;
    }
    bool atZero = false;
    {
        // The block ends the reader's life before the descriptor is handed over for closing.
        FileInput input(fd, MediaProbe::stallSeconds(), nullptr);
        atZero = aviStreamsStartAtZero(input);
    }
    // A close asks the storage too.
    if (opened.fd >= 0)
        closeInTheBackground({opened.fd});
    return atZero;
}

} // namespace avs

#pragma once

// What an AVI file of MPEG-4 pictures (with PCM sound or none) states of itself, read from
// its headers without ffmpeg's libraries: the recorders' own files, which every script names,
// are read at the cost of a few small reads instead of a load of ffmpeg's libraries (some
// tenths of a second) before a render can start.

#include "MediaReport.h"

#include <cstddef>
#include <cstdint>

namespace avs {

// Fills `report` as ffmpeg's reading of the same file fills it (MediaReader.cpp), and only
// when that is certain: the file is a complete AVI file (no OpenDML index) of one stream of
// MPEG-4 pictures, whose headers state its size, that it shows no picture late (low delay,
// 4:2:0, rectangular) and whose first picture is stored first, as an intra picture the index
// marks as a keyframe, and at most one stream of PCM sound, stored among the first chunks, each
// stream with its length and starting at 0 (the start its header states). False
// for every other file, and for one that reads short or fails: ffmpeg then reads it, and says
// what it makes of it.
bool readAviReport(MediaInput& input, MediaReport& report);

// Whether ffmpeg's decoding of the AVI file `input` from a seek to `microseconds` (`-ss` with
// `-noaccurate_seek`: the keyframe its index lists at or before that time) starts with a
// picture that decodes on its own: an MPEG-4 intra picture (whose layer's header is known) or
// a Motion JPEG picture, stored where the index says. An index that flags a predicted picture
// as a keyframe would start the decoding on a picture without the one it is predicted from,
// and every frame up to the next intra picture would be wrong. False for anything else
// (other codecs, OpenDML indexes, a file read short): decoding then starts at the file's start.
bool aviSeekStartsOnItsOwn(MediaInput& input, int64_t microseconds);

// A chunk that an AVI file's index lists: where its header is, and the size of its data.
struct AviListedChunk {
    int64_t position = 0;
    int64_t size = 0;
};

// The chunks an AVI file's index lists, stream by stream, in the order ffmpeg lists them.
class AviListing {
public:
    virtual ~AviListing() = default;
    virtual size_t streams() const = 0;
    virtual size_t chunks(size_t stream) const = 0;
    virtual AviListedChunk chunk(size_t stream, size_t k) const = 0;
};

// Whether the file bears its index out, so that the lengths the index lists are those ffmpeg
// decodes of the file, which it reads chunk after chunk whatever its index says: every chunk
// listed lies whole inside the file and inside a list of pictures and sound ("movi") of one of
// its RIFF lists, each stream's chunks are listed in the order they are stored, and nothing of
// any stream is stored after the last chunk listed (a later RIFF list that an OpenDML index
// does not list, as a writer killed past its first gigabyte leaves it, or chunks an idx1 does
// not list). A walk of the file's RIFF lists and of what follows the last chunk listed: a few
// small reads, none of the pictures and sound. False for a file whose reads fail.
bool aviIndexBorneOut(MediaInput& input, const AviListing& listing);

} // namespace avs

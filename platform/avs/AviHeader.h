#pragma once

// What an AVI file of MPEG-4 pictures (with PCM sound or none) states of itself, read from
// its headers without ffmpeg's libraries: the recorders' own files, which every script names,
// are read at the cost of a few small reads instead of a load of ffmpeg's libraries (some
// tenths of a second) before a render can start.

#include "MediaReport.h"

namespace avs {

// Fills `report` as ffmpeg's reading of the same file fills it (MediaReader.cpp), and only
// when that is certain: the file is a complete AVI file (no OpenDML index) of one stream of
// MPEG-4 pictures, whose headers state its size, that it shows no picture late (low delay,
// 4:2:0, rectangular) and whose first picture is stored first, as an intra picture the index
// marks as a keyframe, and at most one stream of PCM sound, each stream with its length. False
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

} // namespace avs

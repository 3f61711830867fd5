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

} // namespace avs

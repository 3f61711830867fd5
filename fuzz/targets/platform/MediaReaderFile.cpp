// A media file of any bytes read by the media reader module as a source is read: the parts
// it walks itself before ffmpeg reads the file (a Matroska file's elements and seek heads for
// its attachments, the ID3v2 tags and FLAC blocks for cover pictures) and what it shows
// ffmpeg of them. Every reading ends, with facts or a reason, reading nothing but the input.
//
// Input: one byte that chooses how the file is named (bit 0: a picture file, image2's
// ".png"; bit 1 too: a GIF, ".gif"; otherwise a movie), then the file's bytes.
#include "MediaReport.h"
#include "MemoryInput.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t kind = data[0];
    fuzz::MemoryInput input(data + 1, size - 1);
    avs::MediaReadRequest request;
    request.input = &input;
    const bool gif = (kind & 3) == 3;
    const bool picture = (kind & 1) != 0;
    request.path = gif ? "/fuzz/input.gif" : picture ? "/fuzz/input.png" : "/fuzz/input.mkv";
    request.pictureDemuxer = gif ? "gif_pipe" : picture ? "image2" : nullptr;
    // Small bounds: an input of a few kB never needs more.
    request.limits.quietBytes = 1 << 20;
    request.limits.pictureBytes = 4 << 20;
    avs::MediaReport report;
    std::string error;
    const avs::MediaReadOutcome outcome = orbetteReadMedia(&request, &report, &error);
    if (outcome == avs::MediaReadOutcome::Cancelled) {
        std::fprintf(stderr, "a reading that nothing cancelled was cancelled\n");
        std::abort();
    }
    if (outcome == avs::MediaReadOutcome::Failed && error.empty()) {
        std::fprintf(stderr, "a refusal without its reason\n");
        std::abort();
    }
    return 0;
}

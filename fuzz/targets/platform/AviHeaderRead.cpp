// An AVI file of any bytes read from its headers alone (AviHeader.h): the reading ends,
// reading nothing but the input, and where it gives a report, ffmpeg's reading of the same
// bytes (the reader module, built into the target) reads the file too and gives the same
// facts, field by field; or both refuse them for the same reason. Any difference is a file
// the headers' reading must leave to ffmpeg. The check of where a seek starts decoding
// (aviSeekStartsOnItsOwn) reads the same bytes, and ends, reading nothing but the input.
//
// Input: the file's bytes.
#include "AviHeader.h"
#include "MediaProbe.h"
#include "MediaReport.h"
#include "MemoryInput.h"
#include "ScriptError.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const kPath = "/fuzz/input.avi";

// The facts made of a report as one line, or the reason they are refused.
std::string factsOf(const avs::MediaReport& report)
{
    try {
        const avs::MediaFacts f = avs::MediaProbe::fromReport(QString::fromUtf8(kPath), report);
        return QStringLiteral("path %1 | video %2 %3x%4 %5 fps %6 frames alpha %7 | audio %8 %9 Hz %10 ch %11 samples "
                              "| kind \"%12\" demuxer %13 options \"%14\" | seek exact %15")
            .arg(f.path)
            .arg(f.hasVideo)
            .arg(f.width)
            .arg(f.height)
            .arg(f.fps.toString())
            .arg(f.frameCount)
            .arg(f.videoHasAlpha)
            .arg(f.hasAudio)
            .arg(f.audioRate)
            .arg(f.audioChannels)
            .arg(f.audioSamples)
            .arg(f.pictureKind, f.demuxer, f.inputOptions.join(QLatin1Char(' ')))
            .arg(f.seekExact)
            .toStdString();
    } catch (const avs::ScriptError& e) {
        return "refused: " + e.message().toStdString();
    }
}

[[noreturn]] void fault(const char* what, const std::string& headers, const std::string& ffmpeg)
{
    std::fprintf(stderr, "%s\n  from the headers: %s\n  through ffmpeg:   %s\n", what, headers.c_str(), ffmpeg.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const int64_t microseconds : {int64_t(0), int64_t(1000000), INT64_MAX}) {
        fuzz::MemoryInput seeked(data, size);
        avs::aviSeekStartsOnItsOwn(seeked, microseconds);
    }

    fuzz::MemoryInput input(data, size);
    avs::MediaReport fromHeaders;
    if (!avs::readAviReport(input, fromHeaders))
        return 0;
    const std::string headers = factsOf(fromHeaders);

    fuzz::MemoryInput again(data, size);
    avs::MediaReadRequest request;
    request.input = &again;
    request.path = kPath;
    // Small bounds: an input of a few kB never needs more.
    request.limits.quietBytes = 1 << 20;
    avs::MediaReport fromFfmpeg;
    std::string error;
    if (orbetteReadMedia(&request, &fromFfmpeg, &error) != avs::MediaReadOutcome::Read)
        fault("read from the headers, refused by ffmpeg", headers, "refused: " + error);
    const std::string ffmpeg = factsOf(fromFfmpeg);
    if (headers != ffmpeg)
        fault("other facts from the headers than through ffmpeg", headers, ffmpeg);
    return 0;
}

// ffprobe's JSON answer about a media file, turned into the facts a clip is made of. A
// file whose facts are accepted must give a clip within the renderer's limits or a clear
// refusal, never arithmetic beyond 64 bits.
#include "FuzzSupport.h"
#include "MediaProbe.h"
#include "ScriptError.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const avs::MediaFacts facts
            = avs::MediaProbe::fromProbeOutput(QStringLiteral("/fuzz/clip.avi"), fuzz::bytes(data, size));
        const char* fault = nullptr;
        if (!facts.hasVideo && !facts.hasAudio)
            fault = "facts of a file with neither pictures nor sound";
        else if (facts.hasVideo && (facts.width <= 0 || facts.height <= 0 || !facts.fps.isValid()))
            fault = "pictures of no size or rate";
        else if (facts.frameCount < 0 || facts.audioSamples < 0)
            fault = "a negative count";
        else if (facts.hasAudio && (facts.audioRate <= 0 || facts.audioChannels <= 0))
            fault = "sound without rate or channels";
        if (fault) {
            std::fprintf(stderr, "%s\n", fault);
            std::abort();
        }
    } catch (const avs::ScriptError&) {
    }
    return 0;
}

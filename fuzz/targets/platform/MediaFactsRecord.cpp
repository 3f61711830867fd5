// A record of a media file's facts as kept on disk (the user's cache folder, where anything
// may have been written), read for the file it names. A record that is used must give
// facts that make a clip as a reading of the file could, must hold each entry in the kind
// it is written in, and must be written back the same.
#include "FuzzSupport.h"
#include "MediaProbe.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The seeds are records of this path and stamp.
    const QString path = QStringLiteral("/fuzz/clip.avi");
    const QString stamp = QStringLiteral("1:2:3.4:5.6");
    const std::optional<avs::MediaFacts> read = avs::MediaProbe::fromRecord(path, stamp, fuzz::bytes(data, size));
    if (!read)
        return 0;
    const avs::MediaFacts& f = *read;
    const char* fault = nullptr;
    if (!f.hasVideo && !f.hasAudio)
        fault = "facts of a file with neither pictures nor sound";
    else if (f.hasVideo
             && (f.width <= 0 || f.height <= 0 || f.width > 65535 || f.height > 65535 || !f.fps.isValid()
                 || f.fps.num > std::numeric_limits<int>::max() || f.fps.den > std::numeric_limits<int>::max()
                 || std::gcd(f.fps.num, f.fps.den) != 1 || f.fps.toDouble() > 1000))
        fault = "pictures of no size, beyond the largest picture, or a rate no reading gives";
    else if (f.hasVideo && (f.frameCount < 0 || f.frameCount > 4000000000000000000))
        fault = "a frame count beyond its range";
    else if (f.hasAudio && (f.audioRate <= 0 || f.audioChannels <= 0 || f.audioSamples < 0))
        fault = "sound without rate or channels, or a negative length";
    else if (f.path != path || f.inputOptions != avs::MediaProbe::inputOptions(f.demuxer) || f.demuxer.isEmpty())
        fault = "facts of another file, or of no kind";
    else if (f.inputOptions.size() != 4 && !(f.demuxer == "image2" && f.inputOptions.size() == 6))
        fault = "options besides the file protocol and the kind";
    if (!fault) {
        const QJsonObject o = QJsonDocument::fromJson(fuzz::bytes(data, size)).object();
        for (const char* key : {"video", "audio", "seekExact"})
            if (!o.value(QLatin1String(key)).isBool())
                fault = "an entry that is not true or false read as one";
        for (const char* key : {"width", "height", "fpsNum", "fpsDen", "frames"})
            if (f.hasVideo && !o.value(QLatin1String(key)).isDouble())
                fault = "an entry that is not a number read as one";
    }
    if (!fault) {
        const std::optional<avs::MediaFacts> again
            = avs::MediaProbe::fromRecord(path, stamp, avs::MediaProbe::toRecord(path, stamp, f));
        if (!again || again->hasVideo != f.hasVideo || again->width != f.width || again->height != f.height
            || again->fps != f.fps || again->frameCount != f.frameCount || again->videoHasAlpha != f.videoHasAlpha
            || again->hasAudio != f.hasAudio || again->audioRate != f.audioRate
            || again->audioChannels != f.audioChannels || again->audioSamples != f.audioSamples
            || again->demuxer != f.demuxer)
            fault = "a record that does not give back its facts";
    }
    if (fault) {
        std::fprintf(stderr, "%s\n", fault);
        std::abort();
    }
    return 0;
}

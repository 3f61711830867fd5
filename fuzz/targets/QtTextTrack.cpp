// The data file of the text track tool (times and texts of links or chapters), read and
// planned against movies of the time scales and lengths a movie header can state.
#include "FuzzSupport.h"
#include "TextTrackData.h"

#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TextTrackData track = TextTrackData::parse(fuzz::bytes(data, size));
    // Time scales are 32-bit in the movie header, lengths up to 63 bits.
    struct Movie {
        qint64 timeScale;
        qint64 duration;
    };
    static const Movie movies[] = {{600, 600 * 90}, {1000, 0}, {90000, 90000LL * 3600},
                                   {1, std::numeric_limits<qint64>::max()},
                                   {0xFFFFFFFFLL, std::numeric_limits<qint64>::max()}};
    for (const Movie& m : movies)
        for (const TextTrackKind kind : {TextTrackKind::Href, TextTrackKind::Chapter})
            TextTrackPlan::make(track, kind, m.timeScale, m.duration);
    return 0;
}

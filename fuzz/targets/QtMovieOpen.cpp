// The movie that the text track tool changes: its atoms are read, a chapter track is
// added and the movie is saved, as the tool does, in a temporary folder of the target's own.
#include "FuzzSupport.h"
#include "QuickTimeMovie.h"
#include "TextTrackData.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::writeScratchFile(QStringLiteral("movie.mov"), data, size);
    QuickTimeMovie movie;
    if (!movie.open(path))
        return 0;
    (void)movie.hasEnabledSoundTrack();
    const TextTrackData chapters = TextTrackData::parse(QByteArrayLiteral("0\nOne\n1\nTwo\n"));
    const TextTrackPlan plan = TextTrackPlan::make(chapters, TextTrackKind::Chapter, movie.timeScale(), movie.duration());
    if (!plan.failure.isEmpty())
        return 0;
    QuickTimeMovie::TextTrack track;
    track.samples = plan.samples;
    track.visibleDuration = plan.endTime;
    track.referenceFromSound = movie.hasEnabledSoundTrack();
    if (movie.addTextTrack(track))
        movie.save();
    return 0;
}

// The movie that the text track tool changes: its atoms are read, a chapter track is
// added and the movie is saved, as the tool does, in a temporary folder of the target's own.
#include "FuzzSupport.h"
#include "QuickTimeMovie.h"
#include "TextTrackData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

QTemporaryDir& folder()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qt-movie-open-XXXXXX"));
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!folder().isValid())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = folder().filePath(QStringLiteral("movie.mov"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(fuzz::bytes(data, size));
    }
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

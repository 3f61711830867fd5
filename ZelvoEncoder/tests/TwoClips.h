#pragma once

#include "SharedMedia.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// The encoder tests' two clips, a.avi and b.avi, of `seconds` each (different pictures, the
// same tone), made once for all the test processes of a run and copied into `folder`, with
// the script "two.avs" that joins them. Empty when all is in place, else what failed.
inline QString placeTwoClips(const QString& folder, const QString& seconds)
{
    std::vector<SharedMedia::Recipe> recipes;
    for (const auto& [name, pattern] : {std::pair{"a.avi", "testsrc"}, std::pair{"b.avi", "testsrc2"}})
        recipes.push_back({name, {"-f", "lavfi", "-i", QStringLiteral("%1=size=320x240:rate=25").arg(pattern), "-f",
                                  "lavfi", "-i", "sine=sample_rate=44100", "-t", seconds, "-ac", "2", "-c:v", "mpeg4",
                                  "-q:v", "5", "-c:a", "pcm_s16le"}});
    const SharedMedia clips(QStringLiteral("orbette-encoder-test-media-%1"), recipes);
    for (const SharedMedia::Recipe& recipe : clips.recipes()) {
        const QString error = clips.copy(recipe.name, folder + QLatin1Char('/') + recipe.name);
        if (!error.isEmpty())
            return error;
    }
    QFile script(folder + QStringLiteral("/two.avs"));
    if (!script.open(QIODevice::WriteOnly) || script.write("AVISource(\"a.avi\") ++ AVISource(\"b.avi\")\r\n") < 0)
        return QStringLiteral("cannot write %1: %2").arg(script.fileName(), script.errorString());
    return QString();
}

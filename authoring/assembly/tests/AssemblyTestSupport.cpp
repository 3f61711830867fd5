#include "AssemblyTestSupport.h"

#include "SharedMedia.h"

#include <vector>

namespace {

std::vector<SharedMedia::Recipe> recipes()
{
    const QString lavfi = QStringLiteral("lavfi");
    return {
        { "clip one.avi",
            { "-f", lavfi, "-i", "testsrc=size=160x120:rate=25", "-f", lavfi, "-i",
                "sine=sample_rate=44100", "-t", "13", "-ac", "2", "-c:v", "mpeg4", "-c:a",
                "pcm_s16le" } },
        { "talk.wmv",
            { "-f", lavfi, "-i", "testsrc=size=176x144:rate=15", "-f", lavfi, "-i",
                "sine=sample_rate=22050", "-t", "21", "-c:v", "wmv2", "-c:a", "wmav2" } },
        { "short.avi",
            { "-f", lavfi, "-i", "testsrc=size=160x120:rate=25", "-f", lavfi, "-i",
                "sine=sample_rate=44100", "-t", "1", "-ac", "2", "-c:v", "mpeg4", "-c:a",
                "pcm_s16le" } },
        { "voice.wav",
            { "-f", lavfi, "-i", "sine=sample_rate=44100", "-t", "4", "-c:a", "pcm_s16le" } },
    };
}

// The set of files; its first use also points the application folder at the build's.
const SharedMedia& media()
{
    static const SharedMedia set = [] {
        qputenv("ORBETTE_APP_DIR", ORBETTE_BUILD_APP_DIR);
        return SharedMedia(QStringLiteral("orbette-assembly-test-media-%1/media files"), recipes());
    }();
    return set;
}

} // namespace

QString AssemblyMedia::dir()
{
    return media().folder();
}

QString AssemblyMedia::path(const QString& name)
{
    return media().path(name);
}

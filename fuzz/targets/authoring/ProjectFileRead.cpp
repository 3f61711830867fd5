// The project file: written by this program, but opened from wherever the user
// keeps it (mail, archives, other machines), so it is outside input.
#include "FuzzSupport.h"
#include "Project.h"

#include <QDir>

namespace {
QString mediaRoot;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApplication();
    // The seeds name a media folder that does not exist; the reader then finds
    // the project's folder ("demo") under the media root, as after a move.
    mediaRoot = fuzz::scratchFolder() + QStringLiteral("/media");
    QDir().mkpath(mediaRoot + QStringLiteral("/demo"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::writeScratchFile(QStringLiteral("fuzz.hvo"), data, size);
    Project project;
    // Failure leaves the project as it was and says why; either answer is fine.
    if (project.ReadProjectFile(path, mediaRoot).isEmpty()) {
        // What was read must be writable again.
        QString why;
        project.GetProjectXML(&why);
    }
    return 0;
}

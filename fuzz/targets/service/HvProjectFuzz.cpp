// The publish record "hv.xml" of a project's media folder, loaded as the publishing
// plug-in loads it, and written back.
#include "FuzzSupport.h"
#include "hvProject.h"


extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApplication();
    fuzz::SilentPrompter::installOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::writeScratchFile(QStringLiteral("hv.xml"), data, size);
    // The windows that load the record catch nothing: Load itself must give the answer.
    hvProject record;
    if (record.Load(path)) {
        record.getPresentationTemplate();
        record.getLobbyTemplate();
        record.Save(fuzz::scratchFolder() + QStringLiteral("/saved-hv.xml"));
    }
    return 0;
}

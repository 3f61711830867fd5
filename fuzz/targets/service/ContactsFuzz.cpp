// The presenter's contact list "contacts.xml", as the e-mail window loads it.
#include "FuzzSupport.h"
#include "HVEmailLink.h"

// Writes each input as the contact file into the scratch folder before the window is given that
// folder, then loads the form and reads its rows; a crash is the only failure looked for.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureGuiApplication();
    fuzz::SilentPrompter::installOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::writeScratchFile(QStringLiteral("contacts.xml"), data, size);
    HVEmailLink window;
    window.Init(nullptr, QStringLiteral("https://example.com/p/1"), fuzz::scratchFolder(),
                QStringLiteral("Title"), QStringLiteral("Presenter"));
    window.Form_Load();
    window.rows();
    return 0;
}

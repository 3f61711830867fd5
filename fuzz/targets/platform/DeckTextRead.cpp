// The slide texts and notes read from a PowerPoint XML deck (.pptx), a zip of XML parts.
// The input is the deck file. Its XML is held to a small total here, so that each input
// stays quick; the limit itself is the reader's own.
#include "FuzzSupport.h"
#include "PresentationText.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString deck = fuzz::writeScratchFile(QStringLiteral("fuzz.pptx"), data, size);
    const office::PresentationText text = office::readPresentationText(deck, 4 * 1024 * 1024);
    // A deck that cannot be read has no slides; one that can gives no reason.
    if (!text.ok() && !text.slides.isEmpty()) {
        std::fprintf(stderr, "a deck that failed (%s) still gave %lld slides\n", qPrintable(text.errorText),
                     static_cast<long long>(text.slides.size()));
        std::abort();
    }
    return 0;
}

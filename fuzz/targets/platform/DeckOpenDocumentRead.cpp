// The slide texts and notes read from an OpenDocument presentation: a package (.odp, a zip
// holding content.xml) or a flat XML document (.fodp). The input is the deck file. Its XML
// is held to a small total here, so that each input stays quick; the limit itself is the
// reader's own.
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
    const QString deck = fuzz::writeScratchFile(QStringLiteral("fuzz.odp"), data, size);
    const office::PresentationText text = office::readOpenDocumentText(deck, 4 * 1024 * 1024);
    // A deck that cannot be read has no slides; one that can gives no reason.
    if (!text.ok() && !text.slides.isEmpty()) {
        std::fprintf(stderr, "a deck that failed (%s) still gave %lld slides\n", qPrintable(text.errorText),
                     static_cast<long long>(text.slides.size()));
        std::abort();
    }
    // The spaces a deck asks for stay within the size of its XML.
    qsizetype characters = 0;
    for (const office::SlideText& slide : text.slides)
        characters += slide.title.size() + slide.text.size() + slide.notes.size();
    if (characters > qsizetype(4 * 1024 * 1024) * 2) {
        std::fprintf(stderr, "%lld characters of text from a deck of at most 4 MB of XML\n",
                     static_cast<long long>(characters));
        std::abort();
    }
    return 0;
}

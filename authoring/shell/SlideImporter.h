#pragma once

#include "DeckExport.h"

#include <QString>

// Turns a deck into slide pictures in a folder and reads each slide's texts: LibreOffice
// and pdftoppm in the program, a fake in tests of the windows. `pdfFolder` (the project's
// media folder) keeps the deck's PDF for later exports of the same deck version.
class SlideImporter {
public:
    virtual ~SlideImporter() = default;
    virtual office::DeckExport exportDeck(const QString& deck, const QString& pictureFolder, int width,
                                          int height, office::PictureFormat format,
                                          const office::RunLimits& limits, const QString& pdfFolder)
        = 0;
};

// The real one: LibreOffice headless and pdftoppm.
class OfficeSlideImporter : public SlideImporter {
public:
    office::DeckExport exportDeck(const QString& deck, const QString& pictureFolder, int width, int height,
                                  office::PictureFormat format, const office::RunLimits& limits,
                                  const QString& pdfFolder) override
    {
        return office::exportDeck(deck, pictureFolder, width, height, format, limits, pdfFolder);
    }
};

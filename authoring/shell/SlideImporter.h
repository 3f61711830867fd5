#pragma once

#include "DeckExport.h"

#include <QString>

// Turns a deck into slide pictures in a folder and reads each slide's texts: LibreOffice
// and pdftoppm in the program, a fake in tests of the windows.
class SlideImporter {
public:
    virtual ~SlideImporter() = default;
    virtual office::DeckExport exportDeck(const QString& deck, const QString& pictureFolder, int width,
                                          int height, office::PictureFormat format,
                                          const office::RunLimits& limits)
        = 0;
};

// The real one: LibreOffice headless and pdftoppm.
class OfficeSlideImporter : public SlideImporter {
public:
    office::DeckExport exportDeck(const QString& deck, const QString& pictureFolder, int width, int height,
                                  office::PictureFormat format, const office::RunLimits& limits) override
    {
        return office::exportDeck(deck, pictureFolder, width, height, format, limits);
    }
};

#pragma once

#include "OfficeConversion.h"
#include "PresentationText.h"
#include "SlidePictures.h"

#include <QString>

namespace office {

struct DeckExport {
    QList<SlideText> slides; // in slide order
    int pictureCount = 0;
    QString errorText; // the reason, when it failed
    bool ok() const { return errorText.isEmpty(); }
};

// Turns a deck (.pptx, .ppt, .odp, .fodp or anything LibreOffice Impress opens) into one
// picture per slide in `pictureFolder` ("Slide1.jpg" and on, width x height) and reads each
// slide's title, text and notes. The pictures come from the deck's PDF, which LibreOffice
// makes of the deck in one run. The texts of a .pptx, .odp or .fodp deck are read from its
// XML; any other deck is first converted to .pptx for them, a second run. The intermediate
// files go to a temporary folder that is removed. With `pdfFolder` the deck's PDF is kept
// there (DeckPdf.h), and a PDF kept there for the same deck version is used instead of
// converting again.
DeckExport exportDeck(const QString& deck, const QString& pictureFolder, int width, int height,
                      PictureFormat format, const RunLimits& limits = {}, const QString& pdfFolder = {});

} // namespace office

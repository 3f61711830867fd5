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

// Turns a deck (.pptx, .ppt, .odp or anything LibreOffice Impress opens) into one picture
// per slide in `pictureFolder` ("Slide1.jpg" and on, width x height) and reads each slide's
// title, text and notes. A deck that is not .pptx is first converted to .pptx, whose XML
// gives the texts. The intermediate files go to a temporary folder that is removed.
// With `pdfFolder` the deck's PDF is kept there (DeckPdf.h), and a PDF kept there for the
// same deck version is used instead of converting again.
DeckExport exportDeck(const QString& deck, const QString& pictureFolder, int width, int height,
                      PictureFormat format, const RunLimits& limits = {}, const QString& pdfFolder = {});

} // namespace office

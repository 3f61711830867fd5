#include "DeckExport.h"

#include "DeckPdf.h"
#include "PartialFile.h"

#include <QDir>
#include <QFileInfo>

namespace office {

DeckExport exportDeck(const QString& deck, const QString& pictureFolder, int width, int height,
                      PictureFormat format, const RunLimits& limits, const QString& pdfFolder)
{
    DeckExport result;
    result.errorText = whyNoDeck(deck);
    if (!result.errorText.isEmpty())
        return result;
    const WorkFolder work(QDir::tempPath(), QStringLiteral("orbette-deck"));
    if (!work.isValid()) {
        result.errorText = QStringLiteral("No working folder could be made: %1").arg(work.errorString());
        return result;
    }

    // The texts come from the deck's own XML where there is one to read; any other deck
    // is first saved as .pptx for them.
    PresentationText text;
    const QString suffix = QFileInfo(deck).suffix().toLower();
    if (suffix == QLatin1String("pptx")) {
        text = readPresentationText(deck);
    } else if (suffix == QLatin1String("odp") || suffix == QLatin1String("fodp")) {
        text = readOpenDocumentText(deck);
    } else {
        const Conversion converted = convertWithOffice(deck, QStringLiteral("pptx"), work.path(), limits);
        if (!converted.ok()) {
            result.errorText = converted.errorText;
            return result;
        }
        text = readPresentationText(converted.outputPath);
    }
    if (!text.ok()) {
        result.errorText = text.errorText;
        return result;
    }

    // The pictures come from the deck itself, through the PDF kept for this version of it
    // or made now and kept for later.
    QString pdf;
    if (!pdfFolder.isEmpty()) {
        const DeckPdf kept = deckPdf(deck, pdfFolder, limits);
        if (!kept.ok()) {
            result.errorText = kept.errorText;
            return result;
        }
        pdf = kept.path;
    } else {
        const Conversion converted = convertWithOffice(deck, QStringLiteral("pdf"), work.path(), limits);
        if (!converted.ok()) {
            result.errorText = converted.errorText;
            return result;
        }
        pdf = converted.outputPath;
    }
    const Pictures pictures = renderPdfPages(pdf, pictureFolder, width, height, format,
                                             QStringLiteral("Slide"), limits);
    if (!pictures.ok()) {
        result.errorText = pictures.errorText;
        return result;
    }
    result.slides = text.slides;
    result.pictureCount = pictures.count;
    return result;
}

} // namespace office

#include "DeckExport.h"

#include "DeckPdf.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace office {

DeckExport exportDeck(const QString& deck, const QString& pictureFolder, int width, int height,
                      PictureFormat format, const RunLimits& limits, const QString& pdfFolder)
{
    DeckExport result;
    result.errorText = whyNoDeck(deck);
    if (!result.errorText.isEmpty())
        return result;
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/orbette-deck-XXXXXX"));
    if (!work.isValid()) {
        result.errorText = QStringLiteral("No working folder could be made: %1").arg(work.errorString());
        return result;
    }

    const QString version = pdfFolder.isEmpty() ? QString() : deckVersion(deck);
    QString pdf = findKeptPdf(pdfFolder, version);

    QString pptx = QFileInfo(deck).absoluteFilePath();
    if (QFileInfo(deck).suffix().compare(QLatin1String("pptx"), Qt::CaseInsensitive) != 0) {
        const Conversion converted = convertWithOffice(deck, QStringLiteral("pptx"), work.path(), limits);
        if (!converted.ok()) {
            result.errorText = converted.errorText;
            return result;
        }
        pptx = converted.outputPath;
    }
    const PresentationText text = readPresentationText(pptx);
    if (!text.ok()) {
        result.errorText = text.errorText;
        return result;
    }

    if (pdf.isEmpty()) {
        const Conversion converted = convertWithOffice(pptx, QStringLiteral("pdf"), work.path(), limits);
        if (!converted.ok()) {
            result.errorText = converted.errorText;
            return result;
        }
        pdf = converted.outputPath;
        // Keeping it only saves later work: the import does not depend on it. A deck saved
        // again meanwhile is another version, whose PDF this may not be.
        QString notKept;
        if (!version.isEmpty() && deckVersion(deck) == version)
            keepPdf(pdf, pdfFolder, version, &notKept);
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

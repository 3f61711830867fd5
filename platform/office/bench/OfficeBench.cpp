// Times a deck import against the commands a user would type for the same pictures, for
// decks of three kinds made from one flat ODP of `slides` slides written here: the .pptx
// (read directly), the .odp and the .fodp (both first converted to .pptx for their texts,
// a second LibreOffice run). Usage: officebench [slides=20] [runs=3]
//
// "By hand" is `soffice --headless --convert-to pdf DECK` (with a profile folder of its
// own, as the import's runs have, and as any second LibreOffice on a desktop needs)
// followed by `pdftoppm -jpeg -scale-to-x 640 -scale-to-y 480`; the import is
// office::exportDeck into JPEG pictures of 640 x 480 with texts and notes, with no PDF kept
// from before. The two alternate, `runs` times each; best and median of each are printed
// with their ratios (import time / by-hand time: 1.00 is as fast as by hand). Last, the
// publish's export of the same deck version at another size (from the PDF the import kept)
// against pdftoppm alone at that size.

#include "DeckExport.h"
#include "DeckPdf.h"
#include "OfficeConversion.h"
#include "Process.h"
#include "SlidePictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace {

QByteArray deckText(int slides)
{
    QByteArray pages;
    for (int n = 1; n <= slides; ++n) {
        pages += QStringLiteral(
                     "<draw:page draw:name='p%1' draw:master-page-name='Default'>"
                     "<draw:frame presentation:style-name='prT' draw:layer='layout' presentation:class='title' "
                     "svg:x='1cm' svg:y='1cm' svg:width='26cm' svg:height='3cm'><draw:text-box><text:p>Slide title %1"
                     "</text:p></draw:text-box></draw:frame>"
                     "<draw:frame presentation:style-name='prO' draw:layer='layout' presentation:class='outline' "
                     "svg:x='1cm' svg:y='5cm' svg:width='26cm' svg:height='12cm'><draw:text-box>"
                     "<text:p>First point of slide %1</text:p><text:p>Second point</text:p><text:p>Third point</text:p>"
                     "</draw:text-box></draw:frame>"
                     "<presentation:notes><draw:frame presentation:style-name='prN' draw:layer='layout' "
                     "presentation:class='notes' svg:x='2cm' svg:y='13cm' svg:width='17cm' svg:height='12cm'>"
                     "<draw:text-box><text:p>Notes of slide %1.</text:p><text:p>More notes.</text:p></draw:text-box>"
                     "</draw:frame></presentation:notes></draw:page>")
                     .arg(n)
                     .toUtf8();
    }
    QByteArray text = QByteArray(
               "<?xml version='1.0' encoding='UTF-8'?>"
               "<office:document xmlns:office='urn:oasis:names:tc:opendocument:xmlns:office:1.0' "
               "xmlns:style='urn:oasis:names:tc:opendocument:xmlns:style:1.0' "
               "xmlns:text='urn:oasis:names:tc:opendocument:xmlns:text:1.0' "
               "xmlns:draw='urn:oasis:names:tc:opendocument:xmlns:drawing:1.0' "
               "xmlns:fo='urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0' "
               "xmlns:svg='urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0' "
               "xmlns:presentation='urn:oasis:names:tc:opendocument:xmlns:presentation:1.0' office:version='1.2' "
               "office:mimetype='application/vnd.oasis.opendocument.presentation'>"
               "<office:styles><style:style style:name='Default-title' style:family='presentation'/>"
               "<style:style style:name='Default-outline1' style:family='presentation'/>"
               "<style:style style:name='Default-notes' style:family='presentation'/></office:styles>"
               "<office:automatic-styles><style:page-layout style:name='PM1'><style:page-layout-properties "
               "fo:page-width='28cm' fo:page-height='21cm'/></style:page-layout>"
               "<style:style style:name='prT' style:family='presentation' style:parent-style-name='Default-title'/>"
               "<style:style style:name='prO' style:family='presentation' style:parent-style-name='Default-outline1'/>"
               "<style:style style:name='prN' style:family='presentation' style:parent-style-name='Default-notes'/>"
               "</office:automatic-styles><office:master-styles><draw:layer-set><draw:layer draw:name='layout'/>"
               "</draw:layer-set><style:master-page style:name='Default' style:page-layout-name='PM1'/>"
               "</office:master-styles><office:body><office:presentation>")
        + pages + QByteArray("</office:presentation></office:body></office:document>");
    // LibreOffice recognises a flat document by its header written with double quotes.
    return text.replace('\'', '"');
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

double best(const QList<double>& values)
{
    return values.isEmpty() ? 0 : *std::min_element(values.begin(), values.end());
}

bool pdftoppm(const QString& pdf, int width, int height, const QString& prefix)
{
    const process::RunResult r = process::runAndWait(QStringLiteral("pdftoppm"),
        {QStringLiteral("-jpeg"), QStringLiteral("-scale-to-x"), QString::number(width), QStringLiteral("-scale-to-y"),
         QString::number(height), pdf, prefix},
        600000);
    if (!r.succeeded())
        std::fprintf(stderr, "pdftoppm failed: %s\n", qPrintable(r.errorText));
    return r.succeeded();
}

// soffice --convert-to pdf, then pdftoppm: what a user types for the same pictures.
double byHand(const QString& deck, const QString& work)
{
    QTemporaryDir profile;
    QElapsedTimer clock;
    clock.start();
    const process::RunResult r = process::runAndWait(office::officeProgram(),
        {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
         QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
         work, deck},
        600000);
    if (!r.succeeded()) {
        std::fprintf(stderr, "soffice failed: %s\n", qPrintable(r.errorText));
        return -1;
    }
    const QString pdf = work + QStringLiteral("/") + QFileInfo(deck).completeBaseName() + QStringLiteral(".pdf");
    if (!pdftoppm(pdf, 640, 480, work + QStringLiteral("/page")))
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

double imported(const QString& deck, const QString& work, int slides, const QString& pdfFolder = {})
{
    QElapsedTimer clock;
    clock.start();
    const office::DeckExport result
        = office::exportDeck(deck, work, 640, 480, office::PictureFormat::Jpeg, {}, pdfFolder);
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (!result.ok() || result.pictureCount != slides || result.slides.size() != slides) {
        std::fprintf(stderr, "import of %s failed: %s (%d pictures)\n", qPrintable(deck), qPrintable(result.errorText),
                     result.pictureCount);
        return -1;
    }
    return seconds;
}

void printRow(const char* what, const QList<double>& import, const QList<double>& hand)
{
    std::printf("%s: import best %.2f s median %.2f s; soffice --convert-to pdf + pdftoppm by hand best %.2f s "
                "median %.2f s; ratio import/by hand: best %.2f, median %.2f\n",
                what, best(import), median(import), best(hand), median(hand), best(import) / best(hand),
                median(import) / median(hand));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int slides = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    if (!office::slideImportAvailable()) {
        std::fprintf(stderr, "LibreOffice and pdftoppm are needed (tools/install-deps.sh)\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString fodp = dir.filePath(QStringLiteral("bench.fodp"));
    QFile file(fodp);
    if (!file.open(QIODevice::WriteOnly) || file.write(deckText(slides)) < 0)
        return 1;
    file.close();
    const QString decksFolder = dir.filePath(QStringLiteral("decks"));
    QDir().mkpath(decksFolder);
    struct Deck {
        const char* what;
        QString path;
        QList<double> import, hand;
    };
    QList<Deck> decks;
    for (const char* format : {"pptx", "odp"}) {
        const office::Conversion made = office::convertWithOffice(fodp, QString::fromLatin1(format), decksFolder);
        if (!made.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(made.errorText));
            return 1;
        }
        decks.append({format == QLatin1String("pptx") ? ".pptx deck (one conversion: to PDF)"
                                                      : ".odp deck (two conversions: to .pptx for the texts, to PDF)",
                      made.outputPath, {}, {}});
    }
    decks.append({".fodp deck (two conversions: to .pptx for the texts, to PDF)", fodp, {}, {}});

    int n = 0;
    for (int i = 0; i < runs; ++i) {
        for (Deck& deck : decks) {
            // Alternating, and each side first every other run.
            for (int turn = 0; turn < 2; ++turn) {
                const QString work = dir.filePath(QStringLiteral("run%1").arg(++n));
                QDir().mkpath(work);
                const bool hand = (i + turn) % 2 == 0;
                const double seconds = hand ? byHand(deck.path, work) : imported(deck.path, work, slides);
                if (seconds < 0)
                    return 1;
                (hand ? deck.hand : deck.import) << seconds;
                QDir(work).removeRecursively();
            }
            std::printf("run %d, %s: import %.2f s, by hand %.2f s\n", i + 1, deck.what, deck.import.last(),
                        deck.hand.last());
            std::fflush(stdout);
        }
    }
    std::printf("\n%d slides, %d runs each, JPEG pictures of 640 x 480\n", slides, runs);
    for (const Deck& deck : decks)
        printRow(deck.what, deck.import, deck.hand);

    // The publish's export at 1024 x 768 of the deck version the import kept a PDF of:
    // pdftoppm only, against pdftoppm by hand on a PDF already made.
    const QString media = dir.filePath(QStringLiteral("media"));
    if (imported(fodp, dir.filePath(QStringLiteral("kept")), slides, media) < 0)
        return 1;
    QList<double> again, pagesByHand;
    for (int i = 0; i < runs; ++i) {
        const QString work = dir.filePath(QStringLiteral("again%1").arg(i));
        QElapsedTimer clock;
        clock.start();
        const int before = office::officeRunCount();
        const office::DeckPdf pdf = office::deckPdf(fodp, media);
        const office::Pictures pictures
            = pdf.ok() ? office::renderPdfPages(pdf.path, work, 1024, 768, office::PictureFormat::Jpeg) : office::Pictures{};
        again << clock.nsecsElapsed() / 1e9;
        if (!pdf.ok() || !pdf.reused || office::officeRunCount() != before || pictures.count != slides) {
            std::fprintf(stderr, "the export of the kept deck version failed: %s %s\n", qPrintable(pdf.errorText),
                         qPrintable(pictures.errorText));
            return 1;
        }
        QDir().mkpath(work + QStringLiteral("h"));
        clock.restart();
        if (!pdftoppm(pdf.path, 1024, 768, work + QStringLiteral("h/page")))
            return 1;
        pagesByHand << clock.nsecsElapsed() / 1e9;
    }
    std::printf("publish export of the imported deck version at 1024 x 768 (no LibreOffice run): best %.2f s "
                "median %.2f s; pdftoppm by hand best %.2f s median %.2f s; ratio export/by hand: best %.2f, "
                "median %.2f\n",
                best(again), median(again), best(pagesByHand), median(pagesByHand), best(again) / best(pagesByHand),
                median(again) / median(pagesByHand));
    return 0;
}

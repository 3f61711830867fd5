// Times a deck import against LibreOffice's own conversion plus pdftoppm run by hand on
// the same deck. Usage: officebench [slides=20] [runs=3]
//
// The deck is a .pptx of `slides` slides made from a flat ODP written here. "By hand" is
// `soffice --headless --convert-to pdf` (with a profile folder of its own, as any second
// LibreOffice on a desktop needs) followed by `pdftoppm -jpeg -scale-to-x 640 -scale-to-y
// 480`; the import is office::exportDeck into JPEG pictures of 640 x 480 with texts and
// notes. Each is run `runs` times; the best time of each is compared.

#include "DeckExport.h"
#include "OfficeConversion.h"
#include "Process.h"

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

double byHand(const QString& pptx, const QString& work)
{
    QTemporaryDir profile;
    QElapsedTimer clock;
    clock.start();
    process::RunResult r = process::runAndWait(office::officeProgram(),
        {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
         QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
         work, pptx},
        600000);
    if (!r.succeeded()) {
        std::fprintf(stderr, "soffice failed: %s\n", qPrintable(r.errorText));
        return -1;
    }
    const QString pdf = work + QStringLiteral("/") + QFileInfo(pptx).completeBaseName() + QStringLiteral(".pdf");
    r = process::runAndWait(QStringLiteral("pdftoppm"),
        {QStringLiteral("-jpeg"), QStringLiteral("-scale-to-x"), QStringLiteral("640"), QStringLiteral("-scale-to-y"),
         QStringLiteral("480"), pdf, work + QStringLiteral("/page")},
        600000);
    if (!r.succeeded()) {
        std::fprintf(stderr, "pdftoppm failed: %s\n", qPrintable(r.errorText));
        return -1;
    }
    return clock.elapsed() / 1000.0;
}

double imported(const QString& pptx, const QString& work, int slides)
{
    QElapsedTimer clock;
    clock.start();
    const office::DeckExport deck
        = office::exportDeck(pptx, work, 640, 480, office::PictureFormat::Jpeg);
    const double seconds = clock.elapsed() / 1000.0;
    if (!deck.ok() || deck.pictureCount != slides || deck.slides.size() != slides) {
        std::fprintf(stderr, "import failed: %s (%d pictures)\n", qPrintable(deck.errorText), deck.pictureCount);
        return -1;
    }
    return seconds;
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
    const office::Conversion pptx = office::convertWithOffice(fodp, QStringLiteral("pptx"), dir.path());
    if (!pptx.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(pptx.errorText));
        return 1;
    }

    double bestHand = 1e9;
    double bestImport = 1e9;
    for (int i = 0; i < runs; ++i) {
        const QString handDir = dir.filePath(QStringLiteral("hand%1").arg(i));
        const QString importDir = dir.filePath(QStringLiteral("import%1").arg(i));
        QDir().mkpath(handDir);
        const double h = byHand(pptx.outputPath, handDir);
        const double m = imported(pptx.outputPath, importDir, slides);
        if (h < 0 || m < 0)
            return 1;
        std::printf("run %d: by hand %.2f s, import %.2f s\n", i + 1, h, m);
        bestHand = std::min(bestHand, h);
        bestImport = std::min(bestImport, m);
    }
    std::printf("deck of %d slides: LibreOffice + pdftoppm by hand %.2f s, import %.2f s, ratio %.2f\n", slides,
                bestHand, bestImport, bestImport / bestHand);
    return 0;
}

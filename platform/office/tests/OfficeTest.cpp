#include "DeckExport.h"
#include "DeckPdf.h"
#include "OfficeConversion.h"
#include "PresentationText.h"
#include "SlidePictures.h"

#include "ScopedAppDir.h"
#include "SpecialFiles.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <memory>

using namespace office;

namespace {

// The deck fixture: a flat ODP with three slides (the first one red), a footer and
// slide numbers on every slide, and notes of two paragraphs on the first two.
const QString kFixture = QStringLiteral(ORBETTE_SOURCE_DIR "/tests/decks/three-slides.fodp");

bool isRed(const QColor& c) { return c.red() > 150 && c.green() < 60 && c.blue() < 60; }
bool isWhite(const QColor& c) { return c.red() > 220 && c.green() > 220 && c.blue() > 220; }

// A zip package with the given parts, for decks made by hand.
bool writeZip(const QString& path, const QList<QPair<QString, QByteArray>>& parts)
{
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(a.get());
    if (archive_write_open_filename(a.get(), QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return false;
    for (const auto& [name, bytes] : parts) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.toUtf8().constData());
        archive_entry_set_size(e, bytes.size());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_write_header(a.get(), e);
        archive_write_data(a.get(), bytes.constData(), size_t(bytes.size()));
        archive_entry_free(e);
    }
    return archive_write_close(a.get()) == ARCHIVE_OK;
}

// LibreOffice is slow to start: the fixture is converted once to .pptx and that deck
// imported once, and every test of the group reads the results.
class DeckImport : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<QTemporaryDir>();
        s_appDir = std::make_unique<ScopedAppDir>(QStringLiteral(ORBETTE_BUILD_APP_DIR));
        const Conversion pptx = convertWithOffice(kFixture, QStringLiteral("pptx"), s_dir->path());
        if (!pptx.ok()) {
            s_setupError = QStringLiteral("converting the fixture: ") + pptx.errorText;
            return;
        }
        s_pptx = pptx.outputPath;
        s_runsBefore = officeRunCount();
        s_export = exportDeck(s_pptx, s_dir->filePath(QStringLiteral("pictures")), 640, 480, PictureFormat::Jpeg, {},
                              s_dir->filePath(QStringLiteral("media")));
        s_runsAfter = officeRunCount();
        if (!s_export.ok())
            s_setupError = QStringLiteral("importing the deck: ") + s_export.errorText;
    }
    static void TearDownTestSuite()
    {
        s_appDir.reset();
        s_dir.reset();
    }
    void SetUp() override { ASSERT_TRUE(s_setupError.isEmpty()) << s_setupError.toStdString(); }

    static QString picture(int n) { return s_dir->filePath(QStringLiteral("pictures/Slide%1.jpg").arg(n)); }

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline std::unique_ptr<ScopedAppDir> s_appDir;
    static inline QString s_setupError;
    static inline QString s_pptx;
    static inline DeckExport s_export;
    static inline int s_runsBefore = 0;
    static inline int s_runsAfter = 0;
};

// One test over the shared import: each test of the group runs in a process of its own,
// and the import is the slow part.
TEST_F(DeckImport, SlidesBecomePicturesOfTheSizeAndNamesAskedForWithTheirTexts)
{
    EXPECT_EQ(s_export.pictureCount, 3);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const QImage image(picture(n));
        ASSERT_FALSE(image.isNull()) << picture(n).toStdString();
        EXPECT_EQ(image.size(), QSize(640, 480));
    }
    EXPECT_FALSE(QFile::exists(picture(4)));
    // The pictures are in slide order: only the first slide has a red background.
    EXPECT_TRUE(isRed(QImage(picture(1)).pixelColor(4, 300)));
    EXPECT_TRUE(isWhite(QImage(picture(2)).pixelColor(4, 300)));
    EXPECT_TRUE(isWhite(QImage(picture(3)).pixelColor(4, 300)));
    // Nothing but the pictures is left in the folder.
    EXPECT_EQ(QDir(s_dir->filePath(QStringLiteral("pictures"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 3);

    struct Expected {
        const char* title;
        const char* text;
        const char* notes;
    } const expected[] = {
        // Footers and slide numbers are neither titles nor text; paragraphs of a text
        // are joined with a space.
        {"Welcome Aboard", "First point Second point", "Greet the audience. Mention the agenda."},
        // A line break in the title becomes a space; %-sequences stay as written.
        {"Sales Results", "Up 20%A9 this year", "Numbers are final. Ask for questions."},
        // No placeholder with text: no title; the text box is the text.
        {"", "Just a text box", ""},
    };
    ASSERT_EQ(s_export.slides.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(s_export.slides[i].title.toStdString(), expected[i].title);
        EXPECT_EQ(s_export.slides[i].text.toStdString(), expected[i].text);
        EXPECT_EQ(s_export.slides[i].notes.toStdString(), expected[i].notes);
    }

    // A .pptx needs one conversion, to PDF, which stays in the media folder under the
    // deck's version; an export of the same deck at another size starts from it.
    EXPECT_EQ(s_runsAfter - s_runsBefore, 1);
    const QString media = s_dir->filePath(QStringLiteral("media"));
    const QString kept = findKeptPdf(media, deckVersion(s_pptx));
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(QDir(media).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QFileInfo(kept).fileName()});
    const int before = officeRunCount();
    const QString again = s_dir->filePath(QStringLiteral("again"));
    const DeckExport second = exportDeck(s_pptx, again, 320, 240, PictureFormat::Png, {}, media);
    ASSERT_TRUE(second.ok()) << second.errorText.toStdString();
    EXPECT_EQ(officeRunCount(), before);
    EXPECT_EQ(second.pictureCount, 3);
    EXPECT_EQ(second.slides.size(), 3);
    EXPECT_EQ(QImage(again + QStringLiteral("/Slide1.png")).size(), QSize(320, 240));
    EXPECT_TRUE(isRed(QImage(again + QStringLiteral("/Slide1.png")).pixelColor(2, 150)));
}

TEST(DeckExport, AnImportThatFailsLeavesThePictureFolderAlone)
{
    QTemporaryDir folder;
    QFile old(folder.filePath(QStringLiteral("Slide1.jpg")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old picture");
    old.close();
    const QString notADeck = folder.filePath(QStringLiteral("broken.pptx"));
    QFile broken(notADeck);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("this is no deck");
    broken.close();

    const DeckExport result = exportDeck(notADeck, folder.path(), 640, 480, PictureFormat::Jpeg);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.errorText.contains(QStringLiteral("broken.pptx"))) << result.errorText.toStdString();
    QFile kept(folder.filePath(QStringLiteral("Slide1.jpg")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old picture"));

    const DeckExport missing = exportDeck(folder.filePath(QStringLiteral("gone.pptx")), folder.path(), 640, 480,
                                          PictureFormat::Jpeg);
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.errorText.contains(QStringLiteral("does not exist"))) << missing.errorText.toStdString();
}

// ---- Without LibreOffice ---------------------------------------------------------

TEST(OfficeConversion, ARunThatTakesTooLongIsStoppedAndLeavesNoFile)
{
    QTemporaryDir out;
    RunLimits limits;
    limits.timeoutMs = 1;
    const Conversion result = convertWithOffice(kFixture, QStringLiteral("pdf"), out.path(), limits);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.errorText.contains(QStringLiteral("did not finish"))) << result.errorText.toStdString();
    EXPECT_TRUE(QDir(out.path()).isEmpty());
}

// A deck that is a pipe, a socket or a device is refused at once with that reason: it is
// never opened (its digest would wait for a writer, or read without end), nor handed to
// LibreOffice.
TEST(DeckExport, ADeckThatIsNoRegularFileIsRefusedWithTheReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pipe = dir.filePath(QStringLiteral("pipe.pptx"));
    ASSERT_TRUE(testsupport::makePipe(pipe));
    const QString socket = dir.filePath(QStringLiteral("socket.odp"));
    testsupport::SocketFile listening(socket);
    ASSERT_TRUE(listening.isValid());
    const int runs = officeRunCount();
    testsupport::PipeWatchdog watchdog(pipe, 5000);
    for (const QString& deck : {pipe, socket, QStringLiteral("/dev/zero")}) {
        const std::string reason = (deck + QStringLiteral(" is not a regular file.")).toStdString();
        EXPECT_EQ(exportDeck(deck, dir.filePath(QStringLiteral("pictures")), 640, 480, PictureFormat::Jpeg, {},
                             dir.path())
                      .errorText.toStdString(),
                  "The deck " + reason);
        EXPECT_EQ(deckPdf(deck, dir.path()).errorText.toStdString(), "The deck " + reason);
        EXPECT_EQ(convertWithOffice(deck, QStringLiteral("pdf"), dir.path()).errorText.toStdString(), reason);
        EXPECT_EQ(deckVersion(deck).toStdString(), "");
    }
    EXPECT_FALSE(watchdog.fired()) << "the deck import waited in open() for a writer of the pipe";
    EXPECT_EQ(officeRunCount(), runs);
}

// A three-page PDF whose pages are red, green and blue.
QString makePdf(const QString& path)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(280, 210), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            writer.newPage();
        painter.fillRect(QRect(QPoint(0, 0), QSize(writer.width(), writer.height())), colours[i]);
    }
    painter.end();
    return path;
}

// A deck's PDF is converted once per deck version: a PDF kept for the version is used as
// it is (the pages of the hand-made PDF prove it), a changed deck is converted once more
// and replaces the older PDF.
TEST(DeckPdf, OneConversionPerDeckVersion)
{
    const ScopedAppDir appDir(QStringLiteral(ORBETTE_BUILD_APP_DIR));
    QTemporaryDir dir;
    const QString deck = dir.filePath(QStringLiteral("deck.fodp"));
    ASSERT_TRUE(QFile::copy(kFixture, deck));
    QFile::setPermissions(deck, QFile::ReadOwner | QFile::WriteOwner);
    const QString media = dir.filePath(QStringLiteral("media"));
    ASSERT_TRUE(QDir().mkpath(media));
    const QString version = deckVersion(deck);
    ASSERT_EQ(version.size(), 64);
    const QString handMade = makePdf(dir.filePath(QStringLiteral("hand.pdf")));
    QString error;
    ASSERT_TRUE(keepPdf(handMade, media, version, &error)) << error.toStdString();

    const int before = officeRunCount();
    const DeckPdf reused = deckPdf(deck, media);
    ASSERT_TRUE(reused.ok()) << reused.errorText.toStdString();
    EXPECT_TRUE(reused.reused);
    EXPECT_EQ(officeRunCount(), before);
    const Pictures fromKept = renderPdfPages(reused.path, dir.filePath(QStringLiteral("kept")), 800, 600,
                                             PictureFormat::Jpeg);
    ASSERT_EQ(fromKept.count, 3);
    const QImage green(dir.filePath(QStringLiteral("kept/Slide2.jpg")));
    EXPECT_EQ(green.size(), QSize(800, 600));
    EXPECT_GT(green.pixelColor(400, 300).green(), 200);

    // The deck saved again: another version.
    QFile file(deck);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("\n");
    file.close();
    const DeckPdf converted = deckPdf(deck, media);
    ASSERT_TRUE(converted.ok()) << converted.errorText.toStdString();
    EXPECT_FALSE(converted.reused);
    EXPECT_EQ(officeRunCount(), before + 1);
    EXPECT_EQ(QDir(media).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{keptPdfName(deckVersion(deck))});
    const Pictures fresh = renderPdfPages(converted.path, dir.filePath(QStringLiteral("fresh")), 800, 600,
                                          PictureFormat::Jpeg);
    ASSERT_EQ(fresh.count, 3);
    EXPECT_TRUE(isRed(QImage(dir.filePath(QStringLiteral("fresh/Slide1.jpg"))).pixelColor(4, 300)));
    EXPECT_TRUE(isWhite(QImage(dir.filePath(QStringLiteral("fresh/Slide2.jpg"))).pixelColor(4, 300)));

    const DeckPdf third = deckPdf(deck, media);
    EXPECT_TRUE(third.reused);
    EXPECT_EQ(third.path, converted.path);
    EXPECT_EQ(officeRunCount(), before + 1);

    const DeckPdf gone = deckPdf(dir.filePath(QStringLiteral("gone.pptx")), media);
    EXPECT_FALSE(gone.ok());
    EXPECT_TRUE(gone.errorText.contains(QStringLiteral("does not exist"))) << gone.errorText.toStdString();
    EXPECT_EQ(officeRunCount(), before + 1);
}

TEST(SlidePictures, EachFormatGivesNumberedPicturesOfTheExactSize)
{
    const ScopedAppDir appDir(QStringLiteral(ORBETTE_BUILD_APP_DIR));
    QTemporaryDir dir;
    const QString pdf = makePdf(dir.filePath(QStringLiteral("deck.pdf")));
    struct Case {
        PictureFormat format;
        const char* extension;
        const char* magic;
    } const cases[] = {
        {PictureFormat::Jpeg, ".jpg", "\xFF\xD8\xFF"},
        {PictureFormat::Gif, ".gif", "GIF8"},
        {PictureFormat::Png, ".png", "\x89PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        const QString folder = dir.filePath(QString::fromLatin1(c.extension).mid(1));
        const Pictures made = renderPdfPages(pdf, folder, 640, 480, c.format);
        ASSERT_TRUE(made.ok()) << made.errorText.toStdString();
        EXPECT_EQ(made.count, 3);
        const QColor expected[] = {Qt::red, Qt::green, Qt::blue};
        for (int n = 1; n <= 3; ++n) {
            QFile file(folder + QStringLiteral("/Slide%1%2").arg(n).arg(QLatin1String(c.extension)));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            EXPECT_TRUE(file.read(4).startsWith(c.magic));
            file.close();
            const QImage image(file.fileName());
            EXPECT_EQ(image.size(), QSize(640, 480));
            const QColor centre = image.pixelColor(320, 240);
            EXPECT_LT(std::abs(centre.red() - expected[n - 1].red()) + std::abs(centre.green() - expected[n - 1].green())
                          + std::abs(centre.blue() - expected[n - 1].blue()),
                      60)
                << "slide " << n << " " << centre.name().toStdString();
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 3);
    }

    // Only the first page: a thumbnail.
    const QString small = dir.filePath(QStringLiteral("small"));
    const Pictures first = renderPdfPages(pdf, small, 120, 90, PictureFormat::Gif, QStringLiteral("thumbnail"), {}, 1);
    ASSERT_TRUE(first.ok()) << first.errorText.toStdString();
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(QDir(small).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("thumbnail1.gif")});
    EXPECT_EQ(QImage(small + QStringLiteral("/thumbnail1.gif")).size(), QSize(120, 90));
}

// ---- Reading decks made by hand --------------------------------------------------

QByteArray slideXml(const QString& shapes)
{
    return (QStringLiteral("<p:sld xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' "
                           "xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main'>"
                           "<p:cSld><p:spTree>")
            + shapes + QStringLiteral("</p:spTree></p:cSld></p:sld>"))
        .toUtf8();
}

QString shape(const QString& placeholder, const QStringList& paragraphs)
{
    QString body;
    for (const QString& p : paragraphs)
        body += QStringLiteral("<a:p>") + p + QStringLiteral("</a:p>");
    return QStringLiteral("<p:sp><p:nvSpPr><p:cNvPr id='2' name=''/><p:cNvSpPr/><p:nvPr>%1</p:nvPr></p:nvSpPr>"
                          "<p:txBody>%2</p:txBody></p:sp>")
        .arg(placeholder, body);
}

QString run(const QString& text) { return QStringLiteral("<a:r><a:t>") + text + QStringLiteral("</a:t></a:r>"); }

// The parts every deck package has: its root relationships, the presentation listing the
// slides by relationship id in the order shown, and the presentation's relationships, each
// id leading to a slide part under ppt/slides/.
QList<QPair<QString, QByteArray>> packageParts(const QStringList& shown,
                                               const QList<QPair<QString, QString>>& slideTargets)
{
    const QString rels = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
    QString ids;
    for (int k = 0; k < shown.size(); ++k)
        ids += QStringLiteral("<p:sldId id='%1' r:id='%2'/>").arg(256 + k).arg(shown[k]);
    QString targets;
    for (const auto& [id, target] : slideTargets)
        targets += QStringLiteral("<Relationship Id='%1' Type='%2/slide' Target='slides/%3'/>").arg(id, rels, target);
    return {{QStringLiteral("_rels/.rels"),
             QStringLiteral("<Relationships><Relationship Id='r1' Type='%1/officeDocument' "
                            "Target='ppt/presentation.xml'/></Relationships>")
                 .arg(rels)
                 .toUtf8()},
            {QStringLiteral("ppt/presentation.xml"),
             QStringLiteral("<p:presentation xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main' "
                            "xmlns:r='%1'><p:sldIdLst>%2</p:sldIdLst></p:presentation>")
                 .arg(rels, ids)
                 .toUtf8()},
            {QStringLiteral("ppt/_rels/presentation.xml.rels"),
             QStringLiteral("<Relationships>%1</Relationships>").arg(targets).toUtf8()}};
}

TEST(PresentationText, SlideOrderIsTheDecksListAndNotesAreTheNotesBody)
{
    QTemporaryDir dir;
    const QString rels = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
    // Slide 2 is shown first: an empty placeholder does not end the search for the title,
    // which has a line break; a footer is not text.
    const QByteArray second = slideXml(shape(QStringLiteral("<p:ph type='title'/>"), {QString()})
        + shape(QStringLiteral("<p:ph idx='1'/>"), {run(QStringLiteral("Line one")) + QStringLiteral("<a:br/>")
                                                        + run(QStringLiteral("line two"))})
        + shape(QString(), {run(QStringLiteral("Box A")), run(QStringLiteral("Box B"))})
        + shape(QStringLiteral("<p:ph type='ftr' idx='2'/>"), {run(QStringLiteral("Footer"))}));
    const QByteArray first = slideXml(shape(QString(), {run(QStringLiteral("Only a box"))}));
    const QByteArray secondRels
        = QStringLiteral("<Relationships><Relationship Id='n1' Type='%1/notesSlide' "
                         "Target='../notesSlides/notesSlide7.xml'/></Relationships>")
              .arg(rels)
              .toUtf8();
    // The notes page's footer comes after its body: it is not the note.
    const QByteArray notes = slideXml(shape(QStringLiteral("<p:ph type='body' idx='1'/>"),
                                            {run(QStringLiteral("Say hello.")), run(QStringLiteral("Then go on."))})
                                      + shape(QStringLiteral("<p:ph type='ftr' idx='4'/>"), {run(QStringLiteral("Footer"))})
                                      + shape(QStringLiteral("<p:ph type='sldNum' idx='5'/>"), {run(QStringLiteral("2"))}));
    const QString pptx = dir.filePath(QStringLiteral("hand.pptx"));
    ASSERT_TRUE(writeZip(pptx, packageParts({QStringLiteral("rB"), QStringLiteral("rA")},
                                            {{QStringLiteral("rA"), QStringLiteral("slide1.xml")},
                                             {QStringLiteral("rB"), QStringLiteral("slide2.xml")}})
                                   + QList<QPair<QString, QByteArray>>{
                                {QStringLiteral("ppt/slides/slide1.xml"), first},
                                {QStringLiteral("ppt/slides/slide2.xml"), second},
                                {QStringLiteral("ppt/slides/_rels/slide2.xml.rels"), secondRels},
                                {QStringLiteral("ppt/notesSlides/notesSlide7.xml"), notes}}));

    const PresentationText text = readPresentationText(pptx);
    ASSERT_TRUE(text.ok()) << text.errorText.toStdString();
    ASSERT_EQ(text.slides.size(), 2);
    EXPECT_EQ(text.slides[0].title, QStringLiteral("Line one line two"));
    EXPECT_EQ(text.slides[0].text, QStringLiteral("Box A Box B"));
    EXPECT_EQ(text.slides[0].notes, QStringLiteral("Say hello. Then go on."));
    EXPECT_EQ(text.slides[1].title, QString());
    EXPECT_EQ(text.slides[1].text, QStringLiteral("Only a box"));
    EXPECT_EQ(text.slides[1].notes, QString());
}

// Notes come from the notes page's body placeholder first; a page without a body that
// says something gives its last text, but never its header, footer, date or number.
TEST(PresentationText, NotesFallBackToTheNotesPagesLastText)
{
    const auto box = [](const char* text) { return shape(QString(), {run(QString::fromUtf8(text))}); };
    const auto placeholder = [](const char* ph, const char* text) {
        return shape(QString::fromUtf8(ph), {run(QString::fromUtf8(text))});
    };
    const QString decorations = placeholder("<p:ph type='hdr' idx='3'/>", "Header")
        + placeholder("<p:ph type='dt' idx='4'/>", "14.12.2026") + placeholder("<p:ph type='ftr' idx='5'/>", "Footer")
        + placeholder("<p:ph type='sldNum' idx='6'/>", "1");
    const struct {
        const char* what;
        QString shapes;
        const char* notes;
    } cases[] = {
        {"body before a later box", placeholder("<p:ph type='body' idx='1'/>", "From the body") + box("A box"),
         "From the body"},
        {"body after a box", box("A box") + placeholder("<p:ph type='body' idx='1'/>", "From the body"),
         "From the body"},
        {"boxes only", box("First box") + box("Second box") + shape(QString(), {QString()}) + decorations,
         "Second box"},
        {"empty body, then a box", shape(QStringLiteral("<p:ph type='body' idx='1'/>"), {QString()})
                                       + box("Boxed") + decorations,
         "Boxed"},
        {"box in a group", QStringLiteral("<p:grpSp>") + box("Grouped") + QStringLiteral("</p:grpSp>"), "Grouped"},
        {"page furniture only", decorations, ""},
    };

    const QString rels = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
    QString ids, slideRels;
    QList<std::pair<QString, QByteArray>> files;
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        ids += QStringLiteral("<p:sldId id='%1' r:id='s%2'/>").arg(255 + n).arg(n);
        slideRels += QStringLiteral("<Relationship Id='s%2' Type='%1/slide' Target='slides/slide%2.xml'/>").arg(rels).arg(n);
        files.append({QStringLiteral("ppt/slides/slide%1.xml").arg(n), slideXml(box("Slide"))});
        files.append({QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(n),
                      QStringLiteral("<Relationships><Relationship Id='n1' Type='%1/notesSlide' "
                                     "Target='../notesSlides/notesSlide%2.xml'/></Relationships>")
                          .arg(rels)
                          .arg(n)
                          .toUtf8()});
        files.append({QStringLiteral("ppt/notesSlides/notesSlide%1.xml").arg(n), slideXml(c.shapes)});
    }
    files.append({QStringLiteral("_rels/.rels"),
                  QStringLiteral("<Relationships><Relationship Id='r1' Type='%1/officeDocument' "
                                 "Target='ppt/presentation.xml'/></Relationships>")
                      .arg(rels)
                      .toUtf8()});
    files.append({QStringLiteral("ppt/presentation.xml"),
                  QStringLiteral("<p:presentation xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main' "
                                 "xmlns:r='%1'><p:sldIdLst>%2</p:sldIdLst></p:presentation>")
                      .arg(rels, ids)
                      .toUtf8()});
    files.append({QStringLiteral("ppt/_rels/presentation.xml.rels"),
                  (QStringLiteral("<Relationships>") + slideRels + QStringLiteral("</Relationships>")).toUtf8()});

    QTemporaryDir dir;
    const QString pptx = dir.filePath(QStringLiteral("notes.pptx"));
    ASSERT_TRUE(writeZip(pptx, files));
    const PresentationText text = readPresentationText(pptx);
    ASSERT_TRUE(text.ok()) << text.errorText.toStdString();
    ASSERT_EQ(text.slides.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < text.slides.size(); ++i)
        EXPECT_EQ(text.slides[i].notes, QString::fromUtf8(cases[i].notes)) << cases[i].what;
}

TEST(PresentationText, AFileThatIsNoDeckSaysSo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plain.pptx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a zip");
    file.close();
    EXPECT_FALSE(readPresentationText(path).ok());
    const QString empty = dir.filePath(QStringLiteral("empty.pptx"));
    ASSERT_TRUE(writeZip(empty, {{QStringLiteral("readme.xml"), "<a/>"}}));
    const PresentationText none = readPresentationText(empty);
    EXPECT_FALSE(none.ok());
    EXPECT_TRUE(none.errorText.contains(QStringLiteral("empty.pptx")));
}

// Parts that each stay small may still add up to more than a deck may unpack to.
TEST(PresentationText, ADeckWhoseXmlAddsUpPastTheLimitIsRefused)
{
    QTemporaryDir dir;
    QList<QPair<QString, QByteArray>> parts
        = packageParts({QStringLiteral("rA")}, {{QStringLiteral("rA"), QStringLiteral("slide1.xml")}});
    parts.append({QStringLiteral("ppt/slides/slide1.xml"), slideXml(shape(QString(), {run(QStringLiteral("Hello"))}))});
    // Three layouts of 40,000 bytes each: 120,000 bytes and a little more in all.
    const QByteArray layout = "<l>" + QByteArray(40000 - 7, 'x') + "</l>";
    for (int k = 1; k <= 3; ++k)
        parts.append({QStringLiteral("ppt/slideLayouts/slideLayout%1.xml").arg(k), layout});
    const QString pptx = dir.filePath(QStringLiteral("bulky.pptx"));
    ASSERT_TRUE(writeZip(pptx, parts));

    const PresentationText refused = readPresentationText(pptx, 100000);
    EXPECT_EQ(refused.errorText, QStringLiteral("bulky.pptx cannot be read as a PowerPoint deck: its XML parts "
                                                "unpack to more than 100000 bytes in all"));
    const PresentationText read = readPresentationText(pptx, 130000);
    ASSERT_TRUE(read.ok()) << read.errorText.toStdString();
    ASSERT_EQ(read.slides.size(), 1);
    EXPECT_EQ(read.slides[0].text, QStringLiteral("Hello"));
    EXPECT_TRUE(readPresentationText(pptx).ok());
}

} // namespace

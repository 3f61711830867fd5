#include "DeckExport.h"
#include "DeckPdf.h"
#include "OfficeConversion.h"
#include "PresentationText.h"
#include "SlidePictures.h"

#include "ChildProcesses.h"
#include "Deadline.h"
#include "FullDisk.h"
#include "ScopedAppDir.h"
#include "SpecialFiles.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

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

// One import of a deck: its pictures' folder, the result, and how many LibreOffice runs
// it took.
struct Import {
    QString pictures;
    DeckExport result;
    int officeRuns = 0;
    QString picture(int n) const { return pictures + QStringLiteral("/Slide%1.jpg").arg(n); }
};

// LibreOffice is slow to start: the fixture is converted once to .pptx, and that deck and
// the fixture itself are imported once each; every test of the group reads the results.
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
        for (Import* import : {&s_fromPptx, &s_fromFodp}) {
            const QString deck = import == &s_fromPptx ? s_pptx : kFixture;
            const QString name = QFileInfo(deck).suffix();
            import->pictures = s_dir->filePath(name + QStringLiteral("-pictures"));
            const int before = officeRunCount();
            import->result = exportDeck(deck, import->pictures, 640, 480, PictureFormat::Jpeg, {},
                                        s_dir->filePath(name + QStringLiteral("-media")));
            import->officeRuns = officeRunCount() - before;
            if (!import->result.ok()) {
                s_setupError = QStringLiteral("importing the %1 deck: %2").arg(name, import->result.errorText);
                return;
            }
        }
    }
    static void TearDownTestSuite()
    {
        s_appDir.reset();
        s_dir.reset();
    }
    void SetUp() override { ASSERT_TRUE(s_setupError.isEmpty()) << s_setupError.toStdString(); }

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline std::unique_ptr<ScopedAppDir> s_appDir;
    static inline QString s_setupError;
    static inline QString s_pptx;
    static inline Import s_fromPptx, s_fromFodp;
};

// One test over the shared imports: each test of the group runs in a process of its own,
// and the imports are the slow part. The fixture gives the same pictures and texts
// whether it is imported as it is or saved as .pptx first, and either takes one
// LibreOffice run, to PDF.
TEST_F(DeckImport, SlidesBecomePicturesOfTheSizeAndNamesAskedForWithTheirTexts)
{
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
    for (const Import* import : {&s_fromPptx, &s_fromFodp}) {
        SCOPED_TRACE(import == &s_fromPptx ? ".pptx" : ".fodp");
        const DeckExport& result = import->result;
        EXPECT_EQ(result.pictureCount, 3);
        for (int n = 1; n <= 3; ++n) {
            SCOPED_TRACE(n);
            const QImage image(import->picture(n));
            ASSERT_FALSE(image.isNull()) << import->picture(n).toStdString();
            EXPECT_EQ(image.size(), QSize(640, 480));
        }
        EXPECT_FALSE(QFile::exists(import->picture(4)));
        // The pictures are in slide order: only the first slide has a red background.
        EXPECT_TRUE(isRed(QImage(import->picture(1)).pixelColor(4, 300)));
        EXPECT_TRUE(isWhite(QImage(import->picture(2)).pixelColor(4, 300)));
        EXPECT_TRUE(isWhite(QImage(import->picture(3)).pixelColor(4, 300)));
        // Nothing but the pictures is left in the folder.
        EXPECT_EQ(QDir(import->pictures).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 3);

        ASSERT_EQ(result.slides.size(), 3);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(result.slides[i].title.toStdString(), expected[i].title);
            EXPECT_EQ(result.slides[i].text.toStdString(), expected[i].text);
            EXPECT_EQ(result.slides[i].notes.toStdString(), expected[i].notes);
        }
        EXPECT_EQ(import->officeRuns, 1);
    }

    // The PDF stays in the media folder under the deck's version; an export of the same
    // deck at another size starts from it.
    const QString media = s_dir->filePath(QStringLiteral("pptx-media"));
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
        // A run of nothing but a space (a word break between runs formatted apart).
        + shape(QString(), {run(QStringLiteral("Hello")) + run(QStringLiteral(" ")) + run(QStringLiteral("world"))})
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
    EXPECT_EQ(text.slides[0].text, QStringLiteral("Box A Box B Hello world"));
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



// ---- OpenDocument decks ----------------------------------------------------------

// A flat OpenDocument presentation with one slide for each entry: the slide's shapes,
// the shapes of its notes page, and whether it is hidden.
struct OdfSlide {
    OdfSlide(const QString& shapes, const QString& notes = {}, bool hidden = false)
        : shapes(shapes)
        , notes(notes)
        , hidden(hidden)
    {
    }
    QString shapes;
    QString notes;
    bool hidden;
};

QByteArray flatDeck(const QList<OdfSlide>& slides)
{
    QString pages;
    for (const OdfSlide& slide : slides)
        pages += QStringLiteral("<draw:page draw:style-name='%1' draw:master-page-name='Default'>%2"
                                "<presentation:notes>%3</presentation:notes></draw:page>\n")
                     .arg(slide.hidden ? QStringLiteral("hidden") : QStringLiteral("shown"), slide.shapes, slide.notes);
    // LibreOffice knows a flat document by its header, written with double quotes.
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:styles>
  <style:style style:name="Default-title" style:family="presentation"/>
  <style:style style:name="Default-outline1" style:family="presentation"/>
  <style:style style:name="Default-notes" style:family="presentation"/>
 </office:styles>
 <office:automatic-styles>
  <style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="28cm" fo:page-height="21cm"/></style:page-layout>
  <style:style style:name="pr" style:family="presentation" style:parent-style-name="Default-outline1"/>
  <style:style style:name="gr" style:family="graphic"/>
  <style:style style:name="bold" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
  <style:style style:name="shown" style:family="drawing-page"><style:drawing-page-properties presentation:display-footer="true"/></style:style>
  <style:style style:name="hidden" style:family="drawing-page"><style:drawing-page-properties presentation:visibility="hidden"/></style:style>
 </office:automatic-styles>
 <office:master-styles>
  <draw:layer-set><draw:layer draw:name="layout"/></draw:layer-set>
  <style:master-page style:name="Default" style:page-layout-name="PM1"/>
 </office:master-styles>
 <office:body><office:presentation>
)") + pages.toUtf8()
        + QByteArray("</office:presentation></office:body></office:document>\n");
}

QString paragraphs(const QStringList& texts)
{
    QString body;
    for (const QString& text : texts)
        body += QStringLiteral("<text:p>") + text + QStringLiteral("</text:p>");
    return body;
}

// A frame with the given attributes holding a text box.
QString frame(const QString& attributes, const QString& body)
{
    return QStringLiteral("<draw:frame %1 svg:x='1cm' svg:y='1cm' svg:width='20cm' svg:height='3cm'>"
                          "<draw:text-box>%2</draw:text-box></draw:frame>")
        .arg(attributes, body);
}

// A presentation object of the class, with a presentation style.
QString object(const char* kind, const QStringList& texts)
{
    return frame(QStringLiteral("presentation:class='%1' presentation:style-name='pr'").arg(QLatin1String(kind)),
                 paragraphs(texts));
}

QString box(const QString& text) { return frame(QString(), paragraphs({text})); }

// A shape of the kind with its text.
QString drawn(const char* kind, const QString& geometry, const QString& text)
{
    return QStringLiteral("<draw:%1 %2>%3</draw:%1>").arg(QLatin1String(kind), geometry, paragraphs({text}));
}

const QString kBox = QStringLiteral("svg:x='1cm' svg:y='1cm' svg:width='5cm' svg:height='3cm'");
const QString kPicture = QStringLiteral(
    "<draw:image><office:binary-data>iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAAB"
    "JRU5ErkJggg==</office:binary-data>%1</draw:image>");

// Every slide of an OpenDocument deck read from its own XML gives what the same deck saved
// as .pptx by LibreOffice gives (the way decks were read before), and the same again from
// the package LibreOffice saves of it. Fields are the one difference: the text the deck
// holds for a field is read, where LibreOffice writes a stand-in or the value at the time
// it saves.
TEST(OpenDocumentText, SlidesReadAsTheDeckSavedAsPptxGivesThem)
{
    const ScopedAppDir appDir(QStringLiteral(ORBETTE_BUILD_APP_DIR));
    const struct {
        const char* what;
        OdfSlide slide;
        const char* title;
        const char* text;
        const char* notes;
        // False where LibreOffice, saving the deck again, writes a field's value anew.
        bool savedAgainAlike = true;
    } cases[] = {
        {"title, outline and notes",
         {object("title", {"Agenda"}) + object("outline", {"First", "Second"}),
          object("notes", {"Say hello.", "Then go on."})},
         "Agenda", "First Second", "Say hello. Then go on."},
        {"a subtitle is text", {object("title", {"Welcome"}) + object("subtitle", {"Subtitle"})}, "Welcome", "Subtitle", ""},
        {"an empty title object leaves the title to the next object",
         {frame(QStringLiteral("presentation:class='title' presentation:style-name='pr' presentation:placeholder='true'"), {})
          + object("outline", {"Outline first"}) + box(QStringLiteral("A box"))},
         "Outline first", "A box", ""},
        {"a box before the title", {box(QStringLiteral("Box before")) + object("title", {"Late title"})},
         "Late title", "Box before", ""},
        {"a class without a presentation style is a plain box",
         {frame(QStringLiteral("presentation:class='title'"), paragraphs({"Plain"}))
          + frame(QStringLiteral("presentation:class='outline' draw:style-name='gr'"), paragraphs({"Also plain"}))},
         "", "Plain Also plain", ""},
        {"a class on a shape that is not a frame",
         {QStringLiteral("<draw:rect presentation:class='title' presentation:style-name='pr' %1>%2</draw:rect>")
              .arg(kBox, paragraphs({"Shape title"}))
          + object("title", {"Frame title"})},
         "Frame title", "Shape title", ""},
        {"page decorations are neither title nor text",
         {object("footer", {"Footer"}) + frame(QStringLiteral("presentation:class='page-number'"), paragraphs({"9"}))
          + object("date-time", {"Today"}) + object("header", {"Header"}) + object("title", {"Decorated"})},
         "Decorated", "", ""},
        {"shapes with text",
         {QStringLiteral("<draw:custom-shape %1><text:p>Custom</text:p><draw:enhanced-geometry "
                         "svg:viewBox='0 0 21600 21600' draw:type='rectangle'/></draw:custom-shape>")
              .arg(kBox)
          + drawn("rect", kBox, QStringLiteral("Rect")) + drawn("ellipse", kBox, QStringLiteral("Ellipse"))
          + drawn("circle", kBox, QStringLiteral("Circle"))
          + drawn("line", QStringLiteral("svg:x1='1cm' svg:y1='1cm' svg:x2='9cm' svg:y2='2cm'"), QStringLiteral("Line"))
          + drawn("polyline", kBox + QStringLiteral(" svg:viewBox='0 0 50 30' draw:points='0,0 50,30 0,30'"),
                  QStringLiteral("Polyline"))
          + drawn("polygon", kBox + QStringLiteral(" svg:viewBox='0 0 50 30' draw:points='0,0 50,0 25,30'"),
                  QStringLiteral("Polygon"))
          + drawn("path", kBox + QStringLiteral(" svg:viewBox='0 0 50 30' svg:d='M 0 0 L 50 30'"), QStringLiteral("Path"))},
         "", "Custom Rect Ellipse Circle Line Polyline Polygon Path", ""},
        {"shapes whose text is not read",
         {drawn("connector", QStringLiteral("svg:x1='1cm' svg:y1='3cm' svg:x2='9cm' svg:y2='4cm'"), QStringLiteral("Joint"))
          + drawn("caption", kBox + QStringLiteral(" draw:caption-point-x='-1cm' draw:caption-point-y='1cm'"),
                  QStringLiteral("Callout"))
          + drawn("measure", QStringLiteral("svg:x1='1cm' svg:y1='1cm' svg:x2='5cm' svg:y2='1cm'"), QStringLiteral("5 cm"))
          + box(QStringLiteral("Only this"))},
         "", "Only this", ""},
        {"groups and linked shapes",
         {object("title", {"Grouped"}) + QStringLiteral("<draw:g>") + box(QStringLiteral("G1"))
          + QStringLiteral("<draw:g>") + box(QStringLiteral("G2")) + QStringLiteral("</draw:g></draw:g>")
          + QStringLiteral("<draw:a xlink:href='https://example.org/' xmlns:xlink='http://www.w3.org/1999/xlink'>")
          + box(QStringLiteral("Linked")) + QStringLiteral("</draw:a>") + box(QStringLiteral("After"))},
         "Grouped", "G1 G2 Linked After", ""},
        {"a frame shows the first thing it holds",
         {QStringLiteral("<draw:frame %1><table:table xmlns:table='urn:oasis:names:tc:opendocument:xmlns:table:1.0'>"
                         "<table:table-column/><table:table-row><table:table-cell><text:p>Cell</text:p>"
                         "</table:table-cell></table:table-row></table:table></draw:frame>")
              .arg(kBox)
          + QStringLiteral("<draw:frame %1>%2</draw:frame>").arg(kBox, kPicture.arg(paragraphs({"Picture text"})))
          + QStringLiteral("<draw:frame %1>%2<draw:text-box>%3</draw:text-box></draw:frame>")
                .arg(kBox, kPicture.arg(paragraphs({"Picture first"})), paragraphs({"Box second"}))
          + QStringLiteral("<draw:frame %1><draw:text-box>%2</draw:text-box>%3</draw:frame>")
                .arg(kBox, paragraphs({"Box first"}), kPicture.arg(paragraphs({"Picture second"})))
          + QStringLiteral("<draw:frame %1><svg:title>Alternative text</svg:title><draw:text-box>%2</draw:text-box>"
                           "</draw:frame>")
                .arg(kBox, paragraphs({"Described box"}))
          + frame(QString(), paragraphs({"Outer"}) + QStringLiteral("<draw:frame svg:width='2cm' svg:height='1cm'>"
                                                                      "<draw:text-box><text:p>Inner</text:p>"
                                                                      "</draw:text-box></draw:frame>"))},
         "", "Picture text Picture first Box first Described box Outer", ""},
        {"white space as OpenDocument lays it out",
         {box(QStringLiteral("  Lead   and\n   trail  ")) + box(QStringLiteral("a<text:s text:c='3'/>b"))
          + box(QStringLiteral("x<text:tab/> y")) + box(QStringLiteral("c<text:line-break/> d"))
          + box(QStringLiteral("Hello<text:span text:style-name='bold'> </text:span>world"))
          + box(QStringLiteral("d <text:span>e </text:span> f")) + box(QStringLiteral("no\u00a0 break"))},
         "", "Lead and trail a   b x\t y c  d Hello world d e f no\u00a0 break", ""},
        {"lists, headings and empty paragraphs",
         {frame(QString(), QStringLiteral("<text:p/><text:list><text:list-item><text:p>L1</text:p><text:list>"
                                          "<text:list-item><text:p>L1a</text:p></text:list-item></text:list>"
                                          "</text:list-item><text:list-item><text:p>L2</text:p></text:list-item>"
                                          "</text:list><text:p><text:s text:c='2'/></text:p><text:h>Heading</text:h>"))},
         "", "L1 L1a L2 Heading", ""},
        {"a hidden slide is read like the others", {object("title", {"Hidden"}), object("notes", {"Hidden notes"}), true},
         "Hidden", "", "Hidden notes"},
        {"the notes object before a later box", {object("title", {"N1"}), object("notes", {"Body"}) + box(QStringLiteral("Later box"))},
         "N1", "", "Body"},
        {"notes in boxes only: the last one", {object("title", {"N2"}), box(QStringLiteral("First box")) + box(QStringLiteral("Last box"))},
         "N2", "", "Last box"},
        {"an empty notes object, then a box",
         {object("title", {"N3"}),
          frame(QStringLiteral("presentation:class='notes' presentation:style-name='pr' presentation:placeholder='true'"), {})
              + box(QStringLiteral("Boxed note"))},
         "N3", "", "Boxed note"},
        {"an outline object on the notes page is its body",
         {object("title", {"N4"}), object("outline", {"Outline note"}) + box(QStringLiteral("After"))}, "N4", "", "Outline note"},
        {"a notes class without a presentation style is a plain box",
         {object("title", {"N5"}), frame(QStringLiteral("presentation:class='notes'"), paragraphs({"Plain note"}))
                                       + box(QStringLiteral("Last"))},
         "N5", "", "Last"},
        {"a notes page with its decorations only",
         {object("title", {"N6"}), QStringLiteral("<draw:page-thumbnail presentation:class='page' %1/>").arg(kBox)
                                       + object("page-number", {"6"}) + object("footer", {"Footer"})},
         "N6", "", ""},
        {"a placeholder keeps the text it has",
         {frame(QStringLiteral("presentation:class='title' presentation:style-name='pr' presentation:placeholder='true'"),
                paragraphs({"Prompt"}))},
         "Prompt", "", ""},
        {"letters beyond ASCII", {object("title", {"Ünïcødé ★ 日本語"})}, "Ünïcødé ★ 日本語", "", ""},
        {"fields give the deck's own text",
         {box(QStringLiteral("Page <text:page-number>7</text:page-number> of <text:file-name>talk</text:file-name>,"
                             " footer <presentation:footer/>"))},
         "", "Page 7 of talk, footer", "", false},
    };
    QList<OdfSlide> slides;
    for (const auto& c : cases)
        slides << c.slide;

    QTemporaryDir dir;
    const QString fodp = dir.filePath(QStringLiteral("cases.fodp"));
    QFile file(fodp);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(flatDeck(slides));
    file.close();
    const Conversion odp = convertWithOffice(fodp, QStringLiteral("odp"), dir.path());
    ASSERT_TRUE(odp.ok()) << odp.errorText.toStdString();
    const Conversion pptx = convertWithOffice(fodp, QStringLiteral("pptx"), dir.path());
    ASSERT_TRUE(pptx.ok()) << pptx.errorText.toStdString();

    const struct {
        const char* what;
        PresentationText read;
        bool savedAgain;
    } decks[] = {
        {"the flat deck", readOpenDocumentText(fodp), false},
        {"the package LibreOffice saved", readOpenDocumentText(odp.outputPath), true},
        {"the .pptx LibreOffice saved", readPresentationText(pptx.outputPath), true},
    };
    for (const auto& deck : decks) {
        SCOPED_TRACE(deck.what);
        ASSERT_TRUE(deck.read.ok()) << deck.read.errorText.toStdString();
        ASSERT_EQ(deck.read.slides.size(), qsizetype(std::size(cases)));
        for (size_t i = 0; i < std::size(cases); ++i) {
            if (deck.savedAgain && !cases[i].savedAgainAlike)
                continue;
            SCOPED_TRACE(cases[i].what);
            EXPECT_EQ(deck.read.slides[i].title.toStdString(), cases[i].title);
            EXPECT_EQ(deck.read.slides[i].text.toStdString(), cases[i].text);
            EXPECT_EQ(deck.read.slides[i].notes.toStdString(), cases[i].notes);
        }
    }
}

TEST(OpenDocumentText, WhatIsNoPresentationSaysSo)
{
    QTemporaryDir dir;
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString spreadsheet = QStringLiteral(
        "<office:document xmlns:office='urn:oasis:names:tc:opendocument:xmlns:office:1.0'>"
        "<office:body><office:spreadsheet/></office:body></office:document>");
    const QString emptyZip = dir.filePath(QStringLiteral("no-content.odp"));
    ASSERT_TRUE(writeZip(emptyZip, {{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.presentation"}}));
    const struct {
        const char* what;
        QString path;
        const char* reason;
    } cases[] = {
        {"not XML", write("garbage.fodp", "this is no deck"), "garbage.fodp cannot be read as an OpenDocument presentation"},
        {"a spreadsheet", write("sheet.fodp", spreadsheet.toUtf8()), "sheet.fodp is not an OpenDocument presentation"},
        {"a package without content", emptyZip, "no-content.odp cannot be read as an OpenDocument presentation: it has no content part"},
        {"a broken package", write("broken.odp", QByteArray("PK\x03\x04", 4) + "broken"), "broken.odp cannot be read"},
        {"no file", dir.filePath(QStringLiteral("gone.fodp")), "gone.fodp cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PresentationText read = readOpenDocumentText(c.path);
        EXPECT_FALSE(read.ok());
        EXPECT_TRUE(read.slides.isEmpty());
        EXPECT_TRUE(read.errorText.startsWith(QLatin1String(c.reason))) << read.errorText.toStdString();
    }
}

// A package cut short anywhere (a copy broken off, a download that ended early) is refused
// with a reason, whatever part the cut falls in; libarchive gives none for some cuts.
TEST(OpenDocumentText, ACutPackageSaysWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString whole = dir.filePath(QStringLiteral("whole.odp"));
    QByteArray styles;
    for (int i = 0; i < 2000; ++i)
        styles += QByteArray::number(i * 7919 % 1000003) + ' ';
    ASSERT_TRUE(writeZip(whole, {{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.presentation"},
                                 {QStringLiteral("styles.xml"), "<styles>" + styles + "</styles>"},
                                 {QStringLiteral("content.xml"), flatDeck({{box(QStringLiteral("Intro"))}})},
                                 {QStringLiteral("meta.xml"), "<meta>" + styles.left(3000) + "</meta>"}}));
    ASSERT_TRUE(readOpenDocumentText(whole).ok()) << readOpenDocumentText(whole).errorText.toStdString();
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const QString cut = dir.filePath(QStringLiteral("broken.odp"));
    const QString head = QStringLiteral("broken.odp cannot be read as an OpenDocument presentation: ");
    int refused = 0;
    for (qsizetype size = 1; size < bytes.size(); size += 37) {
        QFile out(cut);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes.left(size));
        out.close();
        const PresentationText read = readOpenDocumentText(cut);
        if (read.ok())
            continue; // cut in the package's table of contents, after every part
        ++refused;
        EXPECT_TRUE(read.errorText.startsWith(head)) << size << ": " << read.errorText.toStdString();
        EXPECT_GT(read.errorText.size(), head.size() + 3) << "no reason for a package cut after " << size << " bytes";
    }
    EXPECT_GT(refused, 0);
}

// A count of spaces is held to the size of the deck's XML, so that a few bytes cannot ask
// for gigabytes; the text that is there is still read.
TEST(OpenDocumentText, SpacesAskedForBeyondTheDecksSizeAreNotMade)
{
    QTemporaryDir dir;
    const QString fodp = dir.filePath(QStringLiteral("spaces.fodp"));
    QFile file(fodp);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(flatDeck({{box(QStringLiteral("a<text:s text:c='2000000000'/>b<text:s text:c='2000000000'/>c"))},
                         {box(QStringLiteral("next<text:s text:c='2'/>slide"))}}));
    file.close();
    const PresentationText read = readOpenDocumentText(fodp);
    ASSERT_TRUE(read.ok()) << read.errorText.toStdString();
    ASSERT_EQ(read.slides.size(), 2);
    EXPECT_LE(read.slides[0].text.size(), file.size() + 3);
    EXPECT_TRUE(read.slides[0].text.startsWith(QLatin1String("a   ")));
    EXPECT_TRUE(read.slides[0].text.endsWith(QLatin1String("bc")));
    EXPECT_EQ(read.slides[1].text, QStringLiteral("nextslide"));
}

// Groups, lists and spans nested far deeper than any real deck does are read as far as a
// real deck nests them, without exhausting the stack.
TEST(DeckText, NestingBeyondAnyRealDeckIsNotFollowed)
{
    constexpr int kDepth = 200000;
    const auto nested = [](const char* open, const char* close, const QString& inside) {
        return QString::fromLatin1(open).repeated(kDepth) + inside + QString::fromLatin1(close).repeated(kDepth);
    };
    QTemporaryDir dir;
    const QString fodp = dir.filePath(QStringLiteral("deep.fodp"));
    QFile file(fodp);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(flatDeck({{nested("<draw:g>", "</draw:g>", box(QStringLiteral("Deep box"))) + box(QStringLiteral("Shallow box"))},
                         {box(nested("<text:span>", "</text:span>", QStringLiteral("deep")) + QStringLiteral(" words"))},
                         {frame(QString(), nested("<text:list><text:list-item>", "</text:list-item></text:list>",
                                                  paragraphs({"Deep item"}))
                                               + paragraphs({"Shallow paragraph"}))}}));
    file.close();
    const PresentationText odf = readOpenDocumentText(fodp);
    ASSERT_TRUE(odf.ok()) << odf.errorText.toStdString();
    ASSERT_EQ(odf.slides.size(), 3);
    EXPECT_EQ(odf.slides[0].text, QStringLiteral("Shallow box"));
    EXPECT_EQ(odf.slides[1].text, QStringLiteral("words"));
    EXPECT_EQ(odf.slides[2].text, QStringLiteral("Shallow paragraph"));

    QList<QPair<QString, QByteArray>> parts
        = packageParts({QStringLiteral("rA")}, {{QStringLiteral("rA"), QStringLiteral("slide1.xml")}});
    parts.append({QStringLiteral("ppt/slides/slide1.xml"),
                  slideXml(nested("<p:grpSp>", "</p:grpSp>", shape(QString(), {run(QStringLiteral("Deep"))}))
                           + shape(QString(), {run(QStringLiteral("Shallow"))}))});
    const QString pptx = dir.filePath(QStringLiteral("deep.pptx"));
    ASSERT_TRUE(writeZip(pptx, parts));
    const PresentationText ooxml = readPresentationText(pptx);
    ASSERT_TRUE(ooxml.ok()) << ooxml.errorText.toStdString();
    ASSERT_EQ(ooxml.slides.size(), 1);
    EXPECT_EQ(ooxml.slides[0].text, QStringLiteral("Shallow"));
}

// ---- Kept LibreOffice profiles ----------------------------------------------------

class KeptProfiles : public testing::Test {
protected:
    QTemporaryDir cache;
    ScopedEnvironment cacheHome{"XDG_CACHE_HOME", cache.path()};
    ScopedAppDir appDir{QStringLiteral(ORBETTE_BUILD_APP_DIR)};
    QTemporaryDir out;

    QString profile(int n) const { return officeProfileRoot() + QStringLiteral("/profile-%1").arg(n); }

    // Waits until no LibreOffice process holds the profile any longer.
    bool released(int n) const
    {
        const QByteArray lock = QFile::encodeName(profile(n) + QStringLiteral(".lock"));
        for (int tries = 0; tries < 600; ++tries) {
            const int fd = ::open(lock.constData(), O_RDWR | O_CLOEXEC);
            const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (fd >= 0)
                ::close(fd);
            if (free)
                return true;
            QThread::msleep(50);
        }
        return false;
    }
};

// Two conversions at once cannot share a profile (LibreOffice refuses the second): each
// takes one of its own, and both are kept for later runs.
TEST_F(KeptProfiles, RunsAtOnceEachTakeAProfileOfTheirOwn)
{
    ASSERT_TRUE(officeProfileRoot().startsWith(cache.path())) << officeProfileRoot().toStdString();
    Conversion first, second;
    std::unique_ptr<QThread> other(QThread::create([&] {
        first = convertWithOffice(kFixture, QStringLiteral("pdf"), out.filePath(QStringLiteral("a")));
    }));
    other->start();
    second = convertWithOffice(kFixture, QStringLiteral("pdf"), out.filePath(QStringLiteral("b")));
    ASSERT_TRUE(other->wait(300000));
    EXPECT_TRUE(first.ok()) << first.errorText.toStdString();
    EXPECT_TRUE(second.ok()) << second.errorText.toStdString();
    for (int n : {0, 1}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(QFileInfo(profile(n) + QStringLiteral("/user/registrymodifications.xcu")).isFile());
        // A new profile knows the installed version as the one it was last opened with, so
        // that LibreOffice skips the graphics checks of a first start.
        EXPECT_FALSE(QFile::exists(profile(n) + QStringLiteral("/user/GraphicsRenderTests.log")));
    }

    // The next run finds a profile as the last one left it.
    QFile kept(profile(0) + QStringLiteral("/user/kept"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    const Conversion third = convertWithOffice(kFixture, QStringLiteral("pdf"), out.filePath(QStringLiteral("c")));
    EXPECT_TRUE(third.ok()) << third.errorText.toStdString();
    EXPECT_TRUE(kept.exists());
}

// A run stopped midway may leave its profile broken (here as an interrupted start leaves
// it: a registry of LibreOffice's extensions written empty, which makes every later start
// fail). The next run makes that profile anew, once, and needs no second try.
TEST_F(KeptProfiles, AProfileWhoseRunWasStoppedIsMadeAnew)
{
    ASSERT_TRUE(convertWithOffice(kFixture, QStringLiteral("pdf"), out.path()).ok());
    RunLimits stopSoon;
    int polls = 0;
    stopSoon.cancelRequested = [&] { return ++polls > 2; };
    const Conversion stopped = convertWithOffice(kFixture, QStringLiteral("pdf"), out.filePath(QStringLiteral("s")), stopSoon);
    ASSERT_FALSE(stopped.ok());
    ASSERT_TRUE(stopped.errorText.contains(QStringLiteral("cancelled"))) << stopped.errorText.toStdString();
    // The stopped run's LibreOffice may take a moment to end, and keeps its profile till then.
    ASSERT_TRUE(released(0));

    QFile registry(profile(0) + QStringLiteral("/user/extensions/bundled/registry/"
                                              "com.sun.star.comp.deployment.configuration.PackageRegistryBackend/backenddb.xml"));
    ASSERT_TRUE(registry.exists());
    ASSERT_TRUE(registry.open(QIODevice::WriteOnly | QIODevice::Truncate));
    registry.close();
    const int before = officeRunCount();
    const Conversion next = convertWithOffice(kFixture, QStringLiteral("pdf"), out.filePath(QStringLiteral("n")));
    EXPECT_TRUE(next.ok()) << next.errorText.toStdString();
    EXPECT_EQ(officeRunCount(), before + 1);
    EXPECT_FALSE(QFileInfo::exists(profile(1)));

    // The profile made anew is kept as it is by the run after.
    QFile kept(profile(0) + QStringLiteral("/user/kept"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    const Conversion after = convertWithOffice(kFixture, QStringLiteral("pdf"), out.filePath(QStringLiteral("a")));
    EXPECT_TRUE(after.ok()) << after.errorText.toStdString();
    EXPECT_TRUE(kept.exists()) << "the profile was made anew once more";
}

// After LibreOffice is upgraded, a kept profile still records the version before: every
// start on it would check LibreOffice's graphics output first, as after an upgrade. A
// profile made for another installation is made anew instead.
TEST_F(KeptProfiles, AProfileOfAnotherInstallationIsMadeAnew)
{
    ASSERT_TRUE(convertWithOffice(kFixture, QStringLiteral("pdf"), out.path()).ok());
    QFile registry(profile(0) + QStringLiteral("/user/registrymodifications.xcu"));
    ASSERT_TRUE(registry.open(QIODevice::ReadWrite));
    QByteArray older = registry.readAll();
    const QRegularExpression recorded(QStringLiteral("ooSetupLastVersion.*?<value>(\\d+\\.\\d+)</value>"));
    const QString version = recorded.match(QString::fromUtf8(older)).captured(1);
    ASSERT_FALSE(version.isEmpty());
    older.replace(QStringLiteral("<value>%1</value>").arg(version).toUtf8(), "<value>1.0</value>");
    registry.resize(0);
    registry.write(older);
    registry.close();
    // The version file of the installation as it was before.
    QFile installation(profile(0) + QStringLiteral("/installation"));
    ASSERT_TRUE(installation.exists());
    ASSERT_TRUE(installation.open(QIODevice::WriteOnly));
    installation.write("buildid=older\n");
    installation.close();

    const Conversion next = convertWithOffice(kFixture, QStringLiteral("pdf"), out.filePath(QStringLiteral("n")));
    EXPECT_TRUE(next.ok()) << next.errorText.toStdString();
    EXPECT_FALSE(QFile::exists(profile(0) + QStringLiteral("/user/GraphicsRenderTests.log")));
    ASSERT_TRUE(registry.open(QIODevice::ReadOnly));
    EXPECT_EQ(recorded.match(QString::fromUtf8(registry.readAll())).captured(1), version);
}

// Without a cache folder to keep profiles in, a run still converts, on a profile of its own.
TEST_F(KeptProfiles, WithoutACacheFolderARunHasAProfileOfItsOwn)
{
    QFile notAFolder(cache.filePath(QStringLiteral("file")));
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    const ScopedEnvironment unusable("XDG_CACHE_HOME", notAFolder.fileName());
    const Conversion converted = convertWithOffice(kFixture, QStringLiteral("pdf"), out.path());
    EXPECT_TRUE(converted.ok()) << converted.errorText.toStdString();
}

// With the cache folder's disk full, a profile cannot be made there: the import runs on a
// profile of its own, whether no byte of the kept profile can be written or LibreOffice
// finds no room for the rest of it when it starts.
TEST_F(KeptProfiles, OnAFullCacheDiskAnImportRunsOnAProfileOfItsOwn)
{
    const struct {
        const char* name;
        qint64 leaveFree;
        int officeRuns; // a start that fails for want of room, then the run on a profile of its own
    } cases[] = {
        {"full to the last byte", 0, 1},
        {"room for a few small files", 16 * 1024, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FullDisk disk("size=1m");
        ASSERT_TRUE(disk.isValid()) << disk.error().toStdString();
        const ScopedEnvironment fullCache("XDG_CACHE_HOME", disk.path());
        ASSERT_TRUE(disk.fill(c.leaveFree));
        const QString pictures = out.filePath(QString::fromLatin1(c.name));
        const int before = officeRunCount();
        const DeckExport imported = exportDeck(kFixture, pictures, 320, 240, PictureFormat::Png);
        ASSERT_TRUE(imported.ok()) << imported.errorText.toStdString();
        EXPECT_EQ(officeRunCount() - before, c.officeRuns);
        EXPECT_EQ(imported.pictureCount, 3);
        EXPECT_TRUE(QFileInfo(pictures + QStringLiteral("/Slide3.png")).isFile());
    }
}

class OfficeFailures : public KeptProfiles {
protected:
    QTemporaryDir programs;

    // A LibreOffice that says `said` on its standard error and `out` on its standard output,
    // writes nothing, and ends with `end` (a shell command).
    void fakeOffice(const QByteArray& said, const QByteArray& out, const QByteArray& end)
    {
        QFile script(programs.filePath(QStringLiteral("soffice")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s' '" + out + "'\nprintf '%s' '" + said + "' >&2\n" + end + "\n");
        script.close();
        ASSERT_TRUE(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    }
};

// LibreOffice writes warnings (Java cannot be found) and the log lines of the libraries it
// loads before every failure alike; the message shows LibreOffice's own reason.
TEST_F(OfficeFailures, TheMessageShowsLibreOfficesOwnReason)
{
    const QByteArray javaldx = "Warning: failed to launch javaldx - java may not function correctly\n";
    const struct {
        const char* name;
        QByteArray said, out, end;
        const char* reason; // after "LibreOffice could not convert three-slides.fodp: "
    } cases[] = {
        {"an error after a warning", javaldx + "Error: source file could not be loaded\n", "", "exit 0",
         "source file could not be loaded"},
        {"an error of the export, with what it was asked on standard output",
         javaldx + "Error: Please verify input parameters... (SfxBaseModel::impl_store <file:///x.pdf> failed: 0xc10)\n",
         "convert /x.fodp -> /x.pdf using filter : impress_pdf_Export\n", "exit 0",
         "Please verify input parameters... (SfxBaseModel::impl_store <file:///x.pdf> failed: 0xc10)"},
        {"a crash after a warning", javaldx, "", "kill -SEGV $$", "soffice was ended by signal 11 (Segmentation fault)"},
        {"LibreOffice's own program killed, as its launcher reports it", javaldx, "",
         "sh -c 'kill -KILL $$' 2>/dev/null; exit $?", "soffice was ended by signal 9 (Killed)"},
        {"a failed start after a warning and a library's log",
         javaldx + "\n(process:28680): dconf-CRITICAL **: 10:58:24.370: unable to create file: No space left on "
                   "device.\nLibreOffice 7.4 - Fatal Error: The application cannot be started. \n",
         "", "exit 77", "soffice exited with code 77 (LibreOffice 7.4 - Fatal Error: The application cannot be started.)"},
    };
    const ScopedEnvironment path("PATH", programs.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakeOffice(c.said, c.out, c.end);
        ASSERT_EQ(officeProgram().toStdString(), programs.filePath(QStringLiteral("soffice")).toStdString());
        const Conversion failed = convertWithOffice(kFixture, QStringLiteral("pdf"), out.path());
        EXPECT_EQ(failed.errorText.toStdString(),
                  std::string("LibreOffice could not convert three-slides.fodp: ") + c.reason);
    }
}

// The real LibreOffice whose own program is killed while it converts (as the system ends
// a program that takes too much memory): its launcher reports that by exit code 137, and
// the message says that a signal ended LibreOffice.
TEST_F(OfficeFailures, ALibreOfficeKilledWhileConvertingSaysSo)
{
    Deadline deadline;
    deadline.step("a conversion whose LibreOffice is killed", 240);
    std::atomic<bool> converting{true};
    std::atomic<pid_t> killed{0};
    std::thread killer([&] {
        while (converting && killed == 0) {
            for (const pid_t launcher : childrenOf(::getpid(), "oosplash")) {
                for (const pid_t office : childrenOf(launcher, "soffice.bin")) {
                    if (::kill(office, SIGKILL) == 0)
                        killed = office;
                }
            }
            QThread::msleep(10);
        }
    });
    const Conversion failed = convertWithOffice(kFixture, QStringLiteral("pdf"), out.path());
    converting = false;
    killer.join();
    deadline.done();
    ASSERT_NE(killed, 0) << "LibreOffice ended before it could be killed: " << failed.errorText.toStdString();
    EXPECT_TRUE(failed.errorText.startsWith(
        QStringLiteral("LibreOffice could not convert three-slides.fodp: soffice was ended by signal 9 (Killed)")))
        << failed.errorText.toStdString();
}

// The real LibreOffice on a deck that breaks off in the middle.
TEST_F(OfficeFailures, ABrokenDeckShowsLibreOfficesReason)
{
    const QString broken = out.filePath(QStringLiteral("broken.fodp"));
    QFile deck(broken);
    QFile fixture(kFixture);
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    ASSERT_TRUE(deck.open(QIODevice::WriteOnly));
    deck.write(fixture.read(fixture.size() / 2));
    deck.close();
    const Conversion failed = convertWithOffice(broken, QStringLiteral("pdf"), out.path());
    EXPECT_EQ(failed.errorText.toStdString(), "LibreOffice could not convert broken.fodp: source file could not be loaded");
}

} // namespace

namespace {

// The entries under `folder` whose names match `pattern`, at any depth.
QStringList entriesUnder(const QString& folder, const QString& pattern = QStringLiteral("*"))
{
    QStringList found;
    QDirIterator it(folder, {pattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

} // namespace

// A deck import ended from outside (SIGTERM) while LibreOffice converts leaves nothing: its
// folders in the media folder and the temporary folder go, LibreOffice is stopped and its own
// temporary files and the lock it keeps in its profile go too, and the program ends by the
// signal. Both with a LibreOffice that does what it does when asked to end (its launcher
// ends the office process and leaves its files) and with the real one.
TEST(DeckImportEnded, AnImportEndedFromOutsideLeavesNothing)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); // what outlives the program comes to us
    const struct {
        const char* name;
        bool real;
    } cases[] = {
        {"a LibreOffice whose office process is a child of its launcher", false},
        {"the real LibreOffice", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Deadline deadline;
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QDir dir(root.path());
        for (const char* folder : {"media", "tmp", "cache", "home", "programs"})
            ASSERT_TRUE(dir.mkpath(QLatin1String(folder)));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), dir.filePath("tmp"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath("cache"));
        environment.insert(QStringLiteral("HOME"), dir.filePath("home"));
        if (!c.real) {
            QFile office(dir.filePath("programs/soffice"));
            ASSERT_TRUE(office.open(QIODevice::WriteOnly));
            office.write("#!/bin/sh\n"
                         "trap 'kill $office 2>/dev/null; exit 143' TERM\n"
                         "for a; do case \"$a\" in -env:UserInstallation=file://*) "
                         "profile=\"${a#-env:UserInstallation=file://}\";; esac; done\n"
                         "sleep 60 & office=$!\n"
                         "mkdir \"$TMPDIR/lu$$.tmp\" && : > \"$profile/.lock\" && wait\n");
            office.close();
            ASSERT_TRUE(office.setPermissions(office.permissions() | QFileDevice::ExeOwner));
            environment.insert(QStringLiteral("PATH"), dir.filePath("programs") + QLatin1Char(':')
                                                           + environment.value(QStringLiteral("PATH")));
        }
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(DECK_IMPORT_PROBE, {kFixture, dir.filePath("media")});
        ASSERT_TRUE(probe.waitForStarted(10000));
        // LibreOffice runs once it has made its temporary folder.
        deadline.step("LibreOffice starting", 120);
        while (entriesUnder(dir.filePath("tmp"), QStringLiteral("lu*.tmp")).isEmpty()) {
            ASSERT_EQ(probe.state(), QProcess::Running) << probe.readAllStandardOutput().constData();
            probe.waitForFinished(10);
        }
        deadline.done();
        ASSERT_FALSE(entriesUnder(dir.filePath("media")).isEmpty()) << "the import made nothing in the media folder";

        ASSERT_EQ(::kill(pid_t(probe.processId()), SIGTERM), 0);
        ASSERT_TRUE(probe.waitForFinished(20000));
        EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit) << probe.readAllStandardOutput().constData();
        EXPECT_EQ(probe.exitCode(), SIGTERM) << "the program did not end by the signal";
        EXPECT_EQ(entriesUnder(dir.filePath("media")), QStringList());
        EXPECT_EQ(entriesUnder(dir.filePath("tmp")), QStringList());
        EXPECT_EQ(entriesUnder(dir.filePath("cache"), QStringLiteral(".lock")), QStringList());
        for (const char* office : {"soffice.bin", "sleep"})
            for (const pid_t left : childrenOf(::getpid(), office))
                EXPECT_TRUE(endsWithin(left, 1000)) << office << " outlived the program";
    }
}

// A deck import whose program is killed (SIGKILL) while the real LibreOffice converts: no
// LibreOffice process, neither its launcher nor the office process it started, outlives the
// program by more than a few seconds.
TEST(DeckImportEnded, NoLibreOfficeOutlivesAKilledProgram)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); // what outlives the program comes to us
    Deadline deadline;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    for (const char* folder : {"media", "tmp", "cache", "home"})
        ASSERT_TRUE(dir.mkpath(QLatin1String(folder)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), dir.filePath("tmp"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath("cache"));
    environment.insert(QStringLiteral("HOME"), dir.filePath("home"));
    // A deck of three hundred slides, which keeps LibreOffice converting for seconds.
    QFile fixture(kFixture);
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    QByteArray text = fixture.readAll();
    const qsizetype first = text.indexOf("<draw:page "), end = text.lastIndexOf("</draw:page>") + 12;
    ASSERT_TRUE(first > 0 && end > first);
    text.replace(first, end - first, text.mid(first, end - first).repeated(100));
    QFile deck(dir.filePath("long.fodp"));
    ASSERT_TRUE(deck.open(QIODevice::WriteOnly) && deck.write(text) == text.size());
    deck.close();
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(DECK_IMPORT_PROBE, {deck.fileName(), dir.filePath("media")});
    ASSERT_TRUE(probe.waitForStarted(10000));
    deadline.step("LibreOffice starting", 120);
    QList<pid_t> office; // its office process, then its launcher
    // LibreOffice runs once it has made its temporary folder.
    while (office.size() < 2 || entriesUnder(dir.filePath("tmp"), QStringLiteral("lu*.tmp")).isEmpty()) {
        ASSERT_EQ(probe.state(), QProcess::Running) << probe.readAllStandardOutput().constData();
        for (const pid_t launcher : childrenOf(pid_t(probe.processId()), "oosplash"))
            office = childrenOf(launcher, "soffice.bin") << launcher;
        probe.waitForFinished(10);
    }
    deadline.done();
    // Busy converting: an office process then takes no notice of its launcher's end.
    QThread::msleep(1000);

    ASSERT_EQ(::kill(pid_t(probe.processId()), SIGKILL), 0);
    ASSERT_TRUE(probe.waitForFinished(10000));
    for (const pid_t left : office)
        EXPECT_TRUE(endsWithin(left, 5000)) << "LibreOffice (" << left << ") outlived the program by 5 s";
    for (const pid_t left : office)
        ::kill(left, SIGKILL);
}

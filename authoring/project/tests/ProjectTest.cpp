/*
 * Checks Project's saving and reading against real files in a temporary directory. Tests that need
 * files share a fixture that makes the media folder, builds a well-filled project and compares two
 * projects field by field. The usual path is to save one project, read the file into another and
 * compare, or to read hand-written XML and look at the result. The failure tests also check what
 * must not change: the open project after a refused read, the old file and the modified flag after
 * a failed save. The last group brings in pipes, sockets, a full disk and a killed helper process.
 */
#include "FullDisk.h"
#include "Leftover.h"
#include "Project.h"
#include "SlideShow.h"
#include "SpecialFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include <csignal>

namespace {

// Mixes quotes, an ampersand, a tag and non-ASCII text with "]]>", the sequence that ends a CDATA
// section, so text copied unchanged into CDATA would break the document. The final "]]]>" puts one
// more bracket before the terminator. Later tests also use this title to recognise an untouched
// project.
const QString awkward = QStringLiteral("Bob's \"Q&A\" <b>]]> Тест 日本語 ]]]>");

// Every test gets its own fixture object, and so its own directory. Code outside the tests relies
// on nothing left there, because the directory goes away with the object.
class ProjectTest : public testing::Test {
protected:
    // The media folder has to exist on disk because the reader refuses a project whose folder is
    // missing. Its name, Talk, equals the projectName set in fullProject(), which is what lets the
    // lookup under mediaRoot find it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        mediaRoot = dir.filePath(QStringLiteral("media"));
        mediaFolder = mediaRoot + QStringLiteral("/Talk");
        ASSERT_TRUE(QDir().mkpath(mediaFolder));
    }

    // The default locale belongs to the whole process, so one left at French would reach the tests
    // that follow. GoogleTest runs this even when a failed ASSERT ended the test body early.
    void TearDown() override { QLocale::setDefault(previousLocale); }

    QString path(const QString& name) const { return dir.filePath(name); }

    // Replaces any earlier content, since WriteOnly alone truncates. The data is flushed and the
    // file closed when the QFile goes out of scope. A failed ASSERT here returns from this helper
    // only, and the calling test carries on.
    void writeFile(const QString& name, const QByteArray& content) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // A file that cannot be opened and an empty one both give an empty array, so a comparison
    // means something only when the expected content is not empty.
    QByteArray readFile(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Most fields get a value other than their default, so one that the writer or reader drops
    // shows up in the comparison. projectFilePath stays empty and must be set by the caller before
    // saving.
    Project fullProject() const
    {
        Project p;
        p.projectName = QStringLiteral("Talk");
        p.title = awkward;
        p.presenter = QStringLiteral("Zoë O'Brien & Co");
        p.description = QStringLiteral("<p>An HTML tag</p> and ]]> twice ]]>");
        p.mediaType = 3;
        p.importFile = QStringLiteral("/in/it's & <that>.mp4");
        p.mediaPath = mediaFolder;
        p.skew = 0.1;
        // Fifteen significant digits: a writer that stops at the usual six would lose most of
        // them.
        p.sync = -0.123456789012345;
        p.videoDirty = false;
        p.slidesDirty = true;
        p.syncType = 1;
        // The terminator "]]>" sits inside a path here, so the sync file name needs the same care
        // as the title.
        p.syncFile = QStringLiteral("/decks/Δ deck]]>.pptx");
        p.syncFormat = QStringLiteral("png");
        p.capIndex = 7;
        // Already in the form in which the reader hands such elements back, with single quotes and
        // no blanks between tags. Double quotes or line breaks would return changed and fail the
        // plain text comparison.
        p.post = QStringLiteral("<POST version='1'><INTRO file='a&amp;b.avi'>Тест</INTRO></POST>");
        p.multimedia
            = QStringLiteral("<MULTIMEDIA type='interleave'><INTERLEAVE start='5'/></MULTIMEDIA>");
        p.notesFontSize = 14;
        p.slides = std::make_shared<SlideShow>();
        // Relative file names are resolved against this folder, and expectSameProject() compares
        // the resolved video names too.
        p.slides->SetMediaPath(mediaFolder);
        // Blanks, a line break, a tab and a bare percent sign all test the escaping. Since "%20"
        // stands for a blank in the file, a "%" written as it is could be taken for the start of
        // an escape on reading.
        p.slides->AddSlide(QStringLiteral("Slide1.jpg"), true,
            QStringLiteral("A label with blanks"), awkward,
            QStringLiteral("Notes\nwith lines\tand 100%"), 0, 12.345, QStringLiteral("1.avi"), true,
            0, 0.5, 0);
        // 1e-7 and the 1e21 of the next slide stretch number formatting at both ends. Six fixed
        // decimals, for example, would turn 1e-7 into 0.
        p.slides->AddSlide({}, false, QStringLiteral("Clip 2"), {}, {}, 12.345, 1e-7,
            QStringLiteral("/elsewhere/x.mp4"), false, 2, 0, 3.25);
        p.slides->AddSlide(QStringLiteral("/abs/Slide3.gif"), false, QStringLiteral("Ω"), {}, {},
            -1.5, 1e21, {}, true, 1, 0, 0);
        // The middle one of three slides, so a reader that falls back to no slide, the first or
        // the last is noticed.
        p.slides->ShowSlide(2);
        return p;
    }

    // Leaves out projectFilePath and modified, which describe the open document and not the file's
    // content; tests check those two themselves. Both projects need a slide list, and a failed
    // ASSERT ends this function but not the test that called it.
    static void expectSameProject(const Project& a, const Project& b)
    {
        EXPECT_EQ(a.projectName, b.projectName);
        EXPECT_EQ(a.title, b.title);
        EXPECT_EQ(a.presenter, b.presenter);
        EXPECT_EQ(a.description, b.description);
        EXPECT_EQ(a.mediaType, b.mediaType);
        EXPECT_EQ(a.importFile, b.importFile);
        EXPECT_EQ(a.mediaPath, b.mediaPath);
        EXPECT_EQ(a.skew, b.skew);
        // Allows a difference of a few units in the last place, while skew and the slide times
        // must match exactly.
        EXPECT_DOUBLE_EQ(a.sync, b.sync);
        EXPECT_EQ(a.videoDirty, b.videoDirty);
        EXPECT_EQ(a.slidesDirty, b.slidesDirty);
        EXPECT_EQ(a.syncType, b.syncType);
        EXPECT_EQ(a.syncFile, b.syncFile);
        EXPECT_EQ(a.syncFormat, b.syncFormat);
        EXPECT_EQ(a.capIndex, b.capIndex);
        EXPECT_EQ(a.post, b.post);
        EXPECT_EQ(a.multimedia, b.multimedia);
        EXPECT_EQ(a.notesFontSize, b.notesFontSize);
        ASSERT_TRUE(a.slides && b.slides);
        const SlideShow& x = *a.slides;
        const SlideShow& y = *b.slides;
        // Must hold before the loop, which takes its range from x and uses the same numbers on y.
        ASSERT_EQ(x.count(), y.count());
        EXPECT_EQ(x.GetCurrentIndex(), y.GetCurrentIndex());
        // Slides are numbered from 1, so the last valid number is count() itself.
        for (int n = 1; n <= x.count(); ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(x.GetLabel(n), y.GetLabel(n));
            EXPECT_EQ(x.GetText(n), y.GetText(n));
            EXPECT_EQ(x.GetSpeakerNotes(n), y.GetSpeakerNotes(n));
            EXPECT_EQ(x.GetRawFilename(n), y.GetRawFilename(n));
            EXPECT_EQ(x.IsFileNameRelative(n), y.IsFileNameRelative(n));
            EXPECT_EQ(x.GetRawVideoFilename(n), y.GetRawVideoFilename(n));
            EXPECT_EQ(x.IsVideoFileNameRelative(n), y.IsVideoFileNameRelative(n));
            EXPECT_EQ(x.GetVideoType(n), y.GetVideoType(n));
            EXPECT_EQ(x.GetStartTime(n), y.GetStartTime(n));
            EXPECT_EQ(x.GetEndTime(n), y.GetEndTime(n));
            EXPECT_EQ(x.GetStartOffset(n), y.GetStartOffset(n));
            EXPECT_EQ(x.GetEndOffset(n), y.GetEndOffset(n));
            // The resolved name depends on the media path held by the slide list. It differs when
            // the reader restores the raw names but does not give the list its folder.
            EXPECT_EQ(x.GetVideoFilename(n), y.GetVideoFilename(n));
        }
    }

    // A default-constructed QLocale takes the default in force at that moment. As a member it is
    // set before the test body can change anything.
    const QLocale previousLocale;
    // Deletes the directory and what is in it on destruction.
    QTemporaryDir dir;
    // Parent of the project's media folder, passed to the reader as the place to search when a
    // saved folder is gone.
    QString mediaRoot;
    QString mediaFolder;
};

// Runs all nine pairs of writing and reading locale, since a file may be saved under one system
// setting and opened under another.
TEST_F(ProjectTest, RoundTripsEveryFieldUnderEitherDecimalSeparator)
{
    // German and French write 0.1 as "0,1", so number conversion that follows the default locale
    // would show up in the file or in the values read.
    const QLocale locales[] = {QLocale::c(), QLocale(QLocale::German, QLocale::Germany),
        QLocale(QLocale::French, QLocale::France)};
    for (const QLocale& writeLocale : locales) {
        for (const QLocale& readLocale : locales) {
            SCOPED_TRACE(
                (writeLocale.name() + QStringLiteral(" -> ") + readLocale.name()).toStdString());
            QLocale::setDefault(writeLocale);
            Project saved = fullProject();
            saved.projectFilePath = path(QStringLiteral("Talk.hvo"));
            saved.modified = true;
            ASSERT_EQ(saved.WriteProjectFile(), QString());
            EXPECT_FALSE(saved.modified);

            QLocale::setDefault(readLocale);
            // A new object for each read, so the compared values can come only from the file or
            // from the defaults.
            Project opened;
            ASSERT_EQ(opened.ReadProjectFile(saved.projectFilePath), QString());
            expectSameProject(saved, opened);
            EXPECT_EQ(opened.projectFilePath, saved.projectFilePath);
            EXPECT_FALSE(opened.modified);
        }
    }
    // What is left is the file of the last pair, written while French was the default. The points
    // in its numbers therefore show that the writer does not follow the locale.
    const QByteArray text = readFile(QStringLiteral("Talk.hvo"));
    EXPECT_TRUE(text.contains("skew='0.1' sync='-0.123456789012345'")) << text.toStdString();
    EXPECT_TRUE(text.contains("<START_TIME>12.345</START_TIME>"));
    EXPECT_TRUE(text.contains("<LABEL><![CDATA[A%20label%20with%20blanks]]></LABEL>"));
    // Stops before the first "]]>" of the description, because from there on the stored text
    // cannot equal the original.
    EXPECT_TRUE(text.contains("<DESCRIPTION><![CDATA[<p>An HTML tag</p>"));
    // The first slide's notes contain a line break, so it has to be stored in escaped form.
    EXPECT_FALSE(text.contains('\n'));
}

// Same content under another extension: the reader must not depend on how the name ends.
TEST_F(ProjectTest, AnOhvFileIsReadTheSameWay)
{
    Project saved = fullProject();
    saved.projectFilePath = path(QStringLiteral("Talk.ohv"));
    ASSERT_EQ(saved.WriteProjectFile(), QString());
    Project opened;
    ASSERT_EQ(opened.ReadProjectFile(saved.projectFilePath), QString());
    expectSameProject(saved, opened);
}

// Pins the exact text, including element order and quoting. Fields left at their defaults are
// written as well, such as skew='0', importFile='', type='2' and format='jpg'.
TEST_F(ProjectTest, SettingsElementLayout)
{
    Project p;
    p.projectName = QStringLiteral("Talk");
    p.title = QStringLiteral("T");
    p.presenter = QStringLiteral("P");
    p.description = QStringLiteral("D");
    p.mediaPath = QStringLiteral("/m/Talk");
    p.sync = 0.25;
    p.slidesDirty = false;
    p.syncType = 1;
    p.syncFile = QStringLiteral("deck.ppt");
    EXPECT_EQ(p.GetSettingsXML().toStdString(),
        "<SETTINGS><NAME><![CDATA[Talk]]></NAME><TITLE><![CDATA[T]]></TITLE>"
        "<PRESENTER><![CDATA[P]]></PRESENTER><DESCRIPTION><![CDATA[D]]></DESCRIPTION>"
        "<MEDIA skew='0' sync='0.25' importFile='' type='2' dirty='true' slidesDirty='false'>"
        "/m/Talk</MEDIA><SYNC type='1' format='jpg'><![CDATA[deck.ppt]]></SYNC></SETTINGS>");
    EXPECT_EQ(p.GetSlideXML(), QString());
    p.slides = std::make_shared<SlideShow>();
    p.slides->AddSlide(QStringLiteral("s.jpg"), true, QStringLiteral("L 1"), {}, {}, 0, 2.5,
        QStringLiteral("1.avi"), true, 0, 0, 0);
    p.slides->ShowSlide(1);
    // Empty texts still produce their elements, each with an empty CDATA section. The label "L 1"
    // is stored as "L%201", and curIndex comes from the ShowSlide(1) above.
    EXPECT_EQ(p.GetSlideXML().toStdString(),
        "<SLIDES curIndex='1'><SLIDE><LABEL><![CDATA[L%201]]></LABEL><TEXT><![CDATA[]]></TEXT>"
        "<SPEAKER_NOTES><![CDATA[]]></SPEAKER_NOTES>"
        "<FILENAME relativePath='true'><![CDATA[s.jpg]]></FILENAME>"
        "<START_TIME>0</START_TIME><END_TIME>2.5</END_TIME><START_OFFSET>0</START_OFFSET>"
        "<END_OFFSET>0</END_OFFSET><VIDEO relativePath='true'><![CDATA[1.avi]]></VIDEO>"
        "<VIDEO_TYPE><![CDATA[0]]></VIDEO_TYPE></SLIDE></SLIDES>");
}

// The file is written by hand because the writer does not produce this form: double quotes,
// decimal commas, capitals in the flags, and many items left out. The expectations below therefore
// also fix the value that each missing item gets.
TEST_F(ProjectTest, ReadsFilesWrittenWithADecimalCommaAndOmittedItems)
{
    // The first label uses both escape forms, "%20" for a blank and "%u03A9" with four hex digits
    // for Ω. The second label is plain text without CDATA, which has to be accepted too.
    writeFile(QStringLiteral("old.hvo"),
        "<PROJECT capIndex=\"3\"><SETTINGS><NAME><![CDATA[Talk]]></NAME>"
        "<MEDIA skew=\"0,25\" sync=\"-0,5\" type=\"1\" dirty=\"FALSE\">"
            + mediaFolder.toUtf8()
            + "</MEDIA><SYNC type=\"0\"><![CDATA[]]></SYNC></SETTINGS>"
              "<SLIDES "
              "curIndex=\"2\"><SLIDE><LABEL><![CDATA[One%20%u03A9]]></LABEL><TEXT/><SPEAKER_NOTES/>"
              "<FILENAME relativePath=\"TRUE\"><![CDATA[s1.jpg]]></FILENAME>"
              "<START_TIME>1,5</START_TIME><END_TIME>10,75</END_TIME></SLIDE>"
              "<SLIDE><LABEL>Two</LABEL><TEXT/><SPEAKER_NOTES/><START_TIME>10,75</START_TIME>"
              "<END_TIME>0</END_TIME><END_OFFSET>2,5</END_OFFSET><VIDEO_TYPE>2</VIDEO_TYPE></SLIDE>"
              "</SLIDES></PROJECT>");
    // With the C locale as default, "0,25" can be read as 0.25 only if the reader accepts the
    // comma by itself.
    QLocale::setDefault(QLocale::c());
    Project p;
    ASSERT_EQ(p.ReadProjectFile(path(QStringLiteral("old.hvo"))), QString());
    EXPECT_EQ(p.skew, 0.25);
    EXPECT_EQ(p.sync, -0.5);
    EXPECT_EQ(p.mediaType, 1);
    EXPECT_FALSE(p.videoDirty); // FALSE in capitals
    EXPECT_TRUE(p.slidesDirty); // absent
    EXPECT_EQ(p.syncFormat, QStringLiteral("jpg"));
    EXPECT_EQ(p.capIndex, 3);
    EXPECT_EQ(p.title, QString());
    EXPECT_EQ(p.post, QString());
    // A missing size must stay distinguishable from a stored one, so the optional is empty and
    // holds no default number.
    EXPECT_FALSE(p.notesFontSize.has_value());
    ASSERT_TRUE(p.slides);
    ASSERT_EQ(p.slides->count(), 2);
    EXPECT_EQ(p.slides->GetCurrentIndex(), 2);
    EXPECT_EQ(p.slides->GetLabel(1), QStringLiteral("One Ω"));
    // Capitals are not recognised as true: "TRUE" reads as false here, just as "FALSE" did for the
    // dirty flag above.
    EXPECT_FALSE(p.slides->IsFileNameRelative(1)); // TRUE in capitals
    EXPECT_EQ(p.slides->GetStartTime(1), 1.5);
    EXPECT_EQ(p.slides->GetEndTime(1), 10.75);
    EXPECT_EQ(p.slides->GetEndOffset(2), 2.5);
    EXPECT_EQ(p.slides->GetVideoType(2), 2);

    // Saved again, the numbers come out with points and the missing POST stays missing.
    p.projectFilePath = path(QStringLiteral("new.hvo"));
    ASSERT_EQ(p.WriteProjectFile(), QString());
    const QByteArray text = readFile(QStringLiteral("new.hvo"));
    EXPECT_TRUE(text.contains("skew='0.25' sync='-0.5'")) << text.toStdString();
    EXPECT_FALSE(text.contains("<POST"));
}

// A null list leaves the SLIDES element out, yet reading gives an empty list and not a null one.
// The two projects are therefore not alike, and expectSameProject() would fail on them.
TEST_F(ProjectTest, AProjectWithoutSlidesReadsBackWithAnEmptyList)
{
    Project p = fullProject();
    p.slides.reset();
    p.projectFilePath = path(QStringLiteral("empty.hvo"));
    ASSERT_EQ(p.WriteProjectFile(), QString());
    EXPECT_FALSE(readFile(QStringLiteral("empty.hvo")).contains("<SLIDES"));
    Project opened;
    ASSERT_EQ(opened.ReadProjectFile(p.projectFilePath), QString());
    ASSERT_TRUE(opened.slides);
    EXPECT_EQ(opened.slides->count(), 0);
    EXPECT_EQ(opened.slides->GetCurrentIndex(), 0);
}

// Covers both limits, the file size and the number of slides, and the highest count that still
// opens. Each refusal must name its own limit.
TEST_F(ProjectTest, HugeSlideCountsEndWithAClearErrorOrAProject)
{
    const QByteArray head = "<PROJECT><SETTINGS><NAME><![CDATA[X]]></NAME><MEDIA type='2'>"
        + mediaFolder.toUtf8() + "</MEDIA><SYNC type='0'/></SETTINGS><SLIDES>";
    const QByteArray tail = "</SLIDES></PROJECT>";
    // The smallest slide used here that still reads without error. 32767 of them take about 3.3
    // MB, so the largest allowed project is far from the size limit.
    const QByteArray slide
        = "<SLIDE><LABEL>a</LABEL><TEXT/><SPEAKER_NOTES/><START_TIME>0</START_TIME>"
          "<END_TIME>1</END_TIME></SLIDE>";
    // A million empty elements are only about 8 MB and pass the size check. They also lack
    // required items such as LABEL, so the slides must be counted before their content is examined
    // for the right reason to appear.
    const struct {
        const char* what;
        QByteArray slide;
        int count;
        const char* reason; // empty: the project opens with every slide
    } cases[] = {
        // About 90 MB: refused by its size before it is read.
        {"a million slides", slide, 1000000, "is too large to be a project"},
        // Too many slides is the reason given, not a damaged file.
        {"a million empty slide elements", "<SLIDE/>", 1000000,
            "big.hvo holds 1000000 slides, more than a project can: a project holds at most 32767 slides."},
        {"one slide too many", slide, SlideShow::MaxSlides + 1,
            "big.hvo holds 32768 slides, more than a project can: a project holds at most 32767 slides."},
        {"as many slides as a project holds", slide, SlideShow::MaxSlides, ""},
    };
    const QString name = path(QStringLiteral("big.hvo"));
    for (const auto& c : cases) {
        {
            // The inner scope closes the file, and so flushes it, before the project reads it.
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(head);
            // Slides go out in blocks of 1000 with the remainder after them: 32768 becomes 32
            // blocks and 768 single slides, a million becomes 1000 blocks and none.
            const QByteArray block = c.slide.repeated(1000);
            for (int n = 0; n < c.count / 1000; ++n)
                file.write(block);
            file.write(c.slide.repeated(c.count % 1000));
            ASSERT_EQ(file.write(tail), tail.size());
        }
        // Starts without a slide list, so finding none after a refusal shows that the failed read
        // put nothing in.
        Project p;
        const QString error = p.ReadProjectFile(name);
        // Looks at the first character: an empty reason marks the case that must open.
        if (*c.reason) {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << c.what << ": " << error.toStdString();
            EXPECT_FALSE(p.slides) << c.what;
        } else {
            EXPECT_EQ(error, QString()) << c.what;
            ASSERT_TRUE(p.slides) << c.what;
            EXPECT_EQ(p.slides->count(), SlideShow::MaxSlides) << c.what;
        }
    }
    QFile::remove(name);
}

// One open project goes through all the bad files in turn, so a change left by one failure would
// also show in the cases after it.
TEST_F(ProjectTest, AFileThatCannotBeOpenedLeavesTheOpenProjectAsItWas)
{
    const QByteArray media = mediaFolder.toUtf8();
    // Valid on its own, so the cases that include it can fail only because of their slides.
    const QByteArray settings = "<SETTINGS><NAME><![CDATA[X]]></NAME><MEDIA type='2'>" + media
        + "</MEDIA><SYNC type='0'/></SETTINGS>";
    // A valid first slide ahead of the bad one; the expected "Slide 2" then shows that messages
    // count slides from 1.
    const QByteArray slide
        = "<SLIDE><LABEL>a</LABEL><TEXT/><SPEAKER_NOTES/><START_TIME>0</START_TIME>"
          "<END_TIME>1</END_TIME></SLIDE>";
    // Except for the first three, each case spoils a single item, and the reason must name it. The
    // media type 70000 does not fit a 16-bit short and would wrap to 4464, so the range has to be
    // checked before the value is narrowed. The label "a%2" ends in the middle of an escape.
    const struct {
        const char* what;
        QByteArray content; // empty: no file at all
        const char* reason;
    } cases[] = {
        {"no file", {}, "is corrupt"},
        {"not XML", "<PROJECT><SETTINGS>", "is corrupt"},
        {"another document", "<CONCAT/>", "PROJECT"},
        {"no name",
            "<PROJECT><SETTINGS><MEDIA type='2'>" + media
                + "</MEDIA><SYNC type='0'/></SETTINGS></PROJECT>",
            "NAME"},
        {"no media type",
            "<PROJECT><SETTINGS><NAME>X</NAME><MEDIA>" + media
                + "</MEDIA><SYNC type='0'/></SETTINGS></PROJECT>",
            "type"},
        {"no sync",
            "<PROJECT><SETTINGS><NAME>X</NAME><MEDIA type='2'>" + media
                + "</MEDIA></SETTINGS></PROJECT>",
            "SYNC"},
        {"skew not a number",
            "<PROJECT><SETTINGS><NAME>X</NAME><MEDIA type='2' skew='abc'>" + media
                + "</MEDIA><SYNC type='0'/></SETTINGS></PROJECT>",
            "abc"},
        {"media type out of range",
            "<PROJECT><SETTINGS><NAME>X</NAME><MEDIA type='70000'>" + media
                + "</MEDIA><SYNC type='0'/></SETTINGS></PROJECT>",
            "70000"},
        {"slide without end time",
            "<PROJECT>" + settings
                + "<SLIDES><SLIDE><LABEL>a</LABEL><TEXT/>"
                  "<SPEAKER_NOTES/><START_TIME>0</START_TIME></SLIDE></SLIDES></PROJECT>",
            "END_TIME"},
        {"malformed escape in a label",
            "<PROJECT>" + settings + "<SLIDES>" + slide
                + "<SLIDE><LABEL>a%2</LABEL><TEXT/><SPEAKER_NOTES/><START_TIME>0</"
                  "START_TIME><END_TIME>1</END_TIME>"
                  "</SLIDE></SLIDES></PROJECT>",
            "Slide 2"},
        {"media folder missing",
            "<PROJECT><SETTINGS><NAME>Gone</NAME><MEDIA type='2'>/no/such/Gone"
            "</MEDIA><SYNC type='0'/></SETTINGS></PROJECT>",
            "references a media path that does not exist:\n/no/such/Gone The project can not be "
            "opened."},
        {"media folder empty",
            "<PROJECT><SETTINGS><NAME>Gone</NAME><MEDIA type='2'></MEDIA><SYNC type='0'/>"
            "</SETTINGS></PROJECT>",
            "references a media path that does not exist"},
    };

    Project open = fullProject();
    open.projectFilePath = path(QStringLiteral("Talk.hvo"));
    // A successful read clears this flag, so it is set here to show that a failed one does not.
    open.modified = true;
    const Project before = open;
    // Copies of a Project share the slide list, so this pointer is what tells whether a failed
    // read put another list in place.
    const SlideShow* slides = open.slides.get();
    for (const auto& c : cases) {
        const QString name = QStringLiteral("bad.hvo");
        // Takes away the previous case's file, since a case with empty content needs the name to
        // be absent.
        QFile::remove(path(name));
        if (!c.content.isEmpty())
            writeFile(name, c.content);
        // The media root is passed on purpose: it holds Talk but no folder called Gone, so the
        // search runs and still has to end in a refusal.
        const QString error = open.ReadProjectFile(path(name), mediaRoot);
        EXPECT_TRUE(error.startsWith(QStringLiteral("Project file ") + path(name)))
            << c.what << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason)))
            << c.what << ": " << error.toStdString();
        EXPECT_EQ(open.slides.get(), slides) << c.what;
        EXPECT_EQ(open.projectFilePath, before.projectFilePath) << c.what;
        EXPECT_TRUE(open.modified) << c.what;
        expectSameProject(open, before);
    }
}

// Saving does not ask whether the media folder exists, which is how the test gets a file with an
// outdated path. The reader then finds Talk under mediaRoot by the project's name.
TEST_F(ProjectTest, AMovedMediaFolderIsFoundUnderTheMediaRootByName)
{
    Project saved = fullProject();
    saved.mediaPath = QStringLiteral("/old/root/Talk"); // where it was when saved
    saved.projectFilePath = path(QStringLiteral("Talk.hvo"));
    ASSERT_EQ(saved.WriteProjectFile(), QString());

    Project opened;
    ASSERT_EQ(opened.ReadProjectFile(saved.projectFilePath, mediaRoot), QString());
    EXPECT_EQ(opened.mediaPath, mediaFolder);
    // The slide list must follow to the new folder as well, or relative names would still point to
    // the old place.
    EXPECT_EQ(opened.slides->GetVideoFilename(1), mediaFolder + QStringLiteral("/1.avi"));
    EXPECT_TRUE(opened.modified) << "the new place must be saved";

    // Without a folder of the project's name under the media root it stays refused.
    Project other;
    const QString error
        = other.ReadProjectFile(saved.projectFilePath, dir.filePath(QStringLiteral("nowhere")));
    EXPECT_TRUE(error.contains(QStringLiteral("/old/root/Talk The project can not be opened.")))
        << error.toStdString();
    EXPECT_FALSE(other.slides);
}

// The first save provides a good file, and its bytes are compared after each failure, also when
// the failed save was aimed at another path.
TEST_F(ProjectTest, ASaveThatCannotBeDoneKeepsTheOldFileAndSaysWhy)
{
    Project p = fullProject();
    p.projectFilePath = path(QStringLiteral("Talk.hvo"));
    ASSERT_EQ(p.WriteProjectFile(), QString());
    const QByteArray good = readFile(QStringLiteral("Talk.hvo"));

    // "<POST/><POST/>" consists of two sound elements, so looking for broken tags is not enough:
    // there must be exactly one root. The last case leaves the file name empty.
    const struct {
        const char* what;
        QString post, multimedia, file;
        const char* reason;
    } cases[] = {
        {"post not well-formed", QStringLiteral("<POST><A></POST>"), {},
            path(QStringLiteral("Talk.hvo")), "Project file is corrupt"},
        {"post not a POST element", QStringLiteral("<POST/><POST/>"), {},
            path(QStringLiteral("Talk.hvo")), "not one POST element"},
        {"multimedia of another name", {}, QStringLiteral("<LAYOUT/>"),
            path(QStringLiteral("Talk.hvo")), "MULTIMEDIA"},
        {"folder missing", {}, {}, path(QStringLiteral("no/such/folder/Talk.hvo")),
            "could not be saved"},
        {"no file name", {}, {}, {}, "file name"},
    };
    // Sets both documents and the path anew each time, so a bad text from one case cannot cause
    // the failure of the next.
    for (const auto& c : cases) {
        p.post = c.post;
        p.multimedia = c.multimedia;
        p.projectFilePath = c.file;
        p.modified = true;
        const QString error = p.WriteProjectFile();
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.reason)))
            << c.what << ": " << error.toStdString();
        EXPECT_TRUE(p.modified) << c.what;
        EXPECT_EQ(readFile(QStringLiteral("Talk.hvo")), good) << c.what;
    }
}

// Opening a pipe for reading normally blocks until someone opens it for writing, so the kind of
// file has to be found out without such a wait.
TEST_F(ProjectTest, APathThatIsNoRegularFileIsRefusedAtOnceWithTheReason)
{
    const QString pipe = path(QStringLiteral("pipe.hvo"));
    ASSERT_TRUE(testsupport::makePipe(pipe));
    const QString socket = path(QStringLiteral("socket.hvo"));
    testsupport::SocketFile listening(socket);
    ASSERT_TRUE(listening.isValid());
    const QString folder = path(QStringLiteral("folder.hvo"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The two parts have 150 and 154 characters, each below the usual limit of 255 for one name,
    // so the system reports a missing file and not a name that is too long. The message keeps 78
    // characters from the front and 79 from the end, 160 with the dots.
    const QString longName = path(QString(150, QLatin1Char('x')) + QLatin1Char('/') + QString(150, QLatin1Char('y'))
        + QStringLiteral(".hvo"));
    // /dev/zero opens without trouble but never ends, so reading it to the end would not finish.
    const struct {
        QString path;
        QString error;
    } cases[] = {
        {pipe, "The project cannot be opened: " + pipe + " is not a regular file."},
        {socket, "The project cannot be opened: " + socket + " is not a regular file."},
        {"/dev/zero", "The project cannot be opened: /dev/zero is not a regular file."},
        {folder, "The project cannot be opened: " + folder + " is not a regular file."},
        // A file that is not there keeps its old message; its long name is shortened.
        {longName, "Project file " + longName.left(78) + "..." + longName.right(79)
                + " is corrupt: No such file or directory"},
    };
    Project open = fullProject();
    open.projectFilePath = path(QStringLiteral("Talk.hvo"));
    // Has to be running before the loop, because a reader stuck in open() would not get to any
    // later line.
    testsupport::PipeWatchdog watchdog(pipe, 5000);
    for (const auto& c : cases) {
        EXPECT_EQ(open.ReadProjectFile(c.path), c.error) << c.path.toStdString();
        EXPECT_EQ(open.projectFilePath, path(QStringLiteral("Talk.hvo")));
        EXPECT_EQ(open.title, awkward);
    }
    EXPECT_FALSE(watchdog.fired()) << "the reader waited in open() for a writer of the pipe";
}

// A project file swapped for a pipe between the check of its name and its opening is refused
// like any pipe, never read as an empty project or waited on.
TEST_F(ProjectTest, AProjectFileSwappedForAPipeAfterItsCheckIsRefused)
{
    // Saved under a name of its own, so that its bytes can serve as the genuine content for the
    // name being swapped.
    Project saved = fullProject();
    saved.projectFilePath = path(QStringLiteral("Saved.hvo"));
    ASSERT_EQ(saved.WriteProjectFile(), QString());
    const QString name = path(QStringLiteral("Talk.hvo"));
    testsupport::NameSwapper swapper(name, readFile(QStringLiteral("Saved.hvo")));
    ASSERT_TRUE(swapper.isValid());
    // A few thousand reads, and on until three hundred of them overlapped a swap.
    testsupport::expectWholeReadsOrRefusals(swapper, 3000, 300, awkward.toUtf8(),
        "The project cannot be opened: " + name + " is not a regular file.", [&](QString* why) {
            // Calls load() directly, which returns a project without replacing an open one. The
            // title stands for the whole content: a project made from an empty read would not
            // carry it.
            const std::optional<Project> loaded = Project::load(name, mediaRoot, why);
            return loaded ? std::optional<QByteArray>(loaded->title.toUtf8()) : std::nullopt;
        });
}

TEST_F(ProjectTest, ASaveOnAFullDiskKeepsTheOldFileAndSaysWhy)
{
    FullDisk disk;
    ASSERT_TRUE(disk.isValid()) << disk.error().toStdString();
    Project p = fullProject();
    p.projectFilePath = disk.filePath(QStringLiteral("demo.hvo"));
    ASSERT_EQ(p.WriteProjectFile(), QString());
    QFile saved(p.projectFilePath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray good = saved.readAll();
    saved.close();
    // An empty file would make the later comparison with the old content worthless.
    ASSERT_FALSE(good.isEmpty());

    // Filled only now, since the first save needs room to succeed.
    ASSERT_TRUE(disk.fill());
    p.title = QStringLiteral("A new title");
    p.modified = true;
    EXPECT_EQ(p.WriteProjectFile(),
              QStringLiteral("Project file %1 could not be saved: No space left on device")
                  .arg(p.projectFilePath));
    EXPECT_TRUE(p.modified);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), good);
    // The failed save must also remove whatever temporary file it had begun, so only the project
    // is left.
    EXPECT_EQ(disk.names(), QStringList{ QStringLiteral("demo.hvo") });
}

// Saves killed at random moments (SIGKILL, as a crash of the program) leave
// the old or the new file, whole; the temporary file that a save killed while
// it writes leaves beside the project goes with the next save there.
TEST_F(ProjectTest, SavesKilledAtRandomLeaveAWholeFileAndTheNextSaveTakesTheirLitter)
{
    // Few slides with long notes: much of a save's time goes into writing the file.
    const int slides = 40;
    Project p = fullProject();
    // The loop adds slides 4 to 40, 37 in all, which makes about 1.85 million characters of notes.
    const QString notes(50000, QLatin1Char('n'));
    for (int n = p.slides->count(); n < slides; ++n)
        p.slides->AddSlide(QStringLiteral("Slide%1.jpg").arg(n), true, QStringLiteral("Label"), {}, notes, n, n + 1,
                           {}, true, 0, 0, 0);
    p.projectFilePath = path(QStringLiteral("Talk.hvo"));
    ASSERT_EQ(p.WriteProjectFile(), QString());
    // The helper program is expected in the same directory as the test program.
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/ProjectSaverTool");

    // Every other kill comes while a save writes its temporary file.
    int littered = 0;
    for (int kill = 0; kill < 10; ++kill) {
        SCOPED_TRACE(kill);
        QProcess saver;
        saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Far more saves than are meant to finish, so the helper is still busy when it is killed.
        saver.start(tool, {p.projectFilePath, QStringLiteral("1000")});
        // The odd rounds, five of the ten, aim at a save that is being written.
        const bool midWrite = kill % 2 == 1;
        ASSERT_TRUE(killWriter(saver, dir.path(), midWrite, 500));
        // Now and then the save completes between the sight of its file and the kill.
        if (midWrite && !hiddenNames(dir.path()).isEmpty())
            ++littered;

        Project read;
        ASSERT_EQ(read.ReadProjectFile(p.projectFilePath), QString());
        ASSERT_TRUE(read.slides);
        EXPECT_EQ(read.slides->count(), slides);
        // The helper uses the save's number, from 1 up, as the title. The original title is right
        // when the kill came before the first save was complete; toInt() gives 0 for other text,
        // so a damaged title fails.
        EXPECT_TRUE(read.title == awkward || read.title.toInt() > 0) << read.title.toStdString();

        // Puts the start state back for the next round. The save that follows is the one that must
        // clear away what the killed helper left.
        read.title = awkward;
        ASSERT_EQ(read.WriteProjectFile(), QString());
        ASSERT_EQ(hiddenNames(dir.path()), QStringList());
    }
    // Without at least one leftover file the cleaning was not put to the test, so the run fails
    // instead of passing for nothing.
    EXPECT_GT(littered, 0) << "no kill came while a save wrote its temporary file";
}

// The element keeps its meaning but not its exact text: attributes come back in single quotes and
// the blanks between tags are gone. A second round trip must then change nothing, or a project
// would alter with each save.
TEST_F(ProjectTest, DocumentsOfOtherPartsComeBackAsTheSameElement)
{
    Project p = fullProject();
    p.post = QStringLiteral("<POST version=\"1\">\n  <INTRO file=\"a.avi\"/>\n</POST>");
    p.projectFilePath = path(QStringLiteral("Talk.hvo"));
    ASSERT_EQ(p.WriteProjectFile(), QString());
    Project opened;
    ASSERT_EQ(opened.ReadProjectFile(p.projectFilePath), QString());
    EXPECT_EQ(opened.post, QStringLiteral("<POST version='1'><INTRO file='a.avi'/></POST>"));
    // Read and saved again, it no longer changes.
    ASSERT_EQ(opened.WriteProjectFile(), QString());
    Project again;
    ASSERT_EQ(again.ReadProjectFile(p.projectFilePath), QString());
    EXPECT_EQ(again.post, opened.post);
}

// Needs no files and so no fixture. The flag is true by default and has to be cleared before each
// call, or the second check would pass on the result of the first.
TEST(ProjectAccessorsTest, SettingThePostOrMultimediaMarksTheVideoDirty)
{
    Project p;
    p.videoDirty = false;
    p.SetPost(QStringLiteral("<POST/>"));
    EXPECT_TRUE(p.videoDirty);
    p.videoDirty = false;
    p.SetMultimedia(QStringLiteral("<MULTIMEDIA/>"));
    EXPECT_TRUE(p.videoDirty);
    EXPECT_EQ(p.multimedia, QStringLiteral("<MULTIMEDIA/>"));
}

} // namespace

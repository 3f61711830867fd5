/*
 * Checks the exact text of the two documents built from a slide list: one with a duration for
 * every timed slide, the other with the stretches of recording to join. Small helpers spell out
 * the expected fragments, makeShow turns a list of Slide values into a SlideShow, and the
 * parameterised test runs both builders on it and compares whole strings. Single tests then cover
 * another locale, a null slide list, slides too short for the break pad, and media paths that hold
 * characters XML reserves.
 */
#include "BuildDocuments.h"
#include "SlideShow.h"
#include "CaseName.h"

#include <QLocale>

#include <pugixml.hpp>


#include <gtest/gtest.h>

namespace {

// The documents as their format lays them out, fragment by fragment.
QString sequence(const QString& name, int type, int number, const QString& duration)
{
    return QStringLiteral("<SEQUENCE name=\"") + name + QStringLiteral("\" assetid=\"0\" type=\"")
        + QString::number(type) + QStringLiteral("\"><ACTION type=\"slidenumber\"><PARAM><![CDATA[")
        + QString::number(number)
        + QStringLiteral("]]></PARAM></ACTION><ACTION type=\"slideduration\"><PARAM><![CDATA[")
        + duration + QStringLiteral("]]></PARAM></ACTION></SEQUENCE>");
}

QString sequences(const QStringList& entries)
{
    return QStringLiteral("<SEQUENCES>") + entries.join(QString()) + QStringLiteral("</SEQUENCES>");
}

QString file(const QString& start, const QString& end, int type, const QString& path)
{
    // Start and end are positions in the recording, without the pad that shortens durations: a
    // lone slide from 0 to 10 gives '0' and '10' here but a duration of 9.5.
    return QStringLiteral("<FILE start='") + start + QStringLiteral("' end='") + end
        + QStringLiteral("' type='") + QString::number(type) + QStringLiteral("'>") + path
        + QStringLiteral("</FILE>");
}

QString concat(const QString& mediaFolder, bool audioOnly, const QStringList& files)
{
    return QStringLiteral("<CONCAT target='") + mediaFolder
        + QStringLiteral("/out.avi' width='320' height='240' resize='Normal' audioOnly='")
        + (audioOnly ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral("'>")
        + files.join(QString()) + QStringLiteral("</CONCAT>");
}

const QString media = QStringLiteral("/media/Talk");
// Built from media, so it must stay below it: objects at namespace scope are initialised in the
// order of their definitions within a file.
const QString rec = media + QStringLiteral("/1.avi");

// The cases fill this by position, so the order of the fields matters: {0, 10, 2, 8} is a slide
// from 0 to 10 trimmed to the part from 2 to 8.
struct Slide {
    double start, end, startOffset = 0, endOffset = 0;
    QString video = QStringLiteral("1.avi");
    short type = 0;
    // A null label asks makeShow for a numbered one; an empty but non-null string would be used as
    // it is.
    QString label = {};
};

struct DocumentCase {
    const char* what;
    QList<Slide> slides;
    double skew;
    double intro;
    short mediaType;
    QString expectedSequences;
    QString expectedConcat;
};
// GoogleTest finds this by argument-dependent lookup and prints the description in place of the
// raw bytes, so it has to stay in the namespace of DocumentCase.
void PrintTo(const DocumentCase& c, std::ostream* out) { *out << c.what; }

std::unique_ptr<SlideShow> makeShow(const QList<Slide>& slides)
{
    auto show = std::make_unique<SlideShow>();
    show->SetMediaPath(media);
    for (const Slide& s : slides) {
        const QString label
            = s.label.isNull() ? QStringLiteral("S%1").arg(show->count() + 1) : s.label;
        // The video name is marked relative, which is why 1.avi turns up as /media/Talk/1.avi in
        // the expected files.
        show->AddSlide({}, false, label, {}, {}, s.start, s.end, s.video, true, s.type,
            s.startOffset, s.endOffset);
    }
    return show;
}

class BuildDocumentsTest : public testing::TestWithParam<DocumentCase> { };

TEST_P(BuildDocumentsTest, WritesTheDocumentsOfTheSlides)
{
    const DocumentCase& c = GetParam();
    const auto show = makeShow(c.slides);
    const BuildDocuments::Sequences result
        = BuildDocuments::sequenceXML(show.get(), c.skew, c.intro);
    EXPECT_EQ(result.xml.toStdString(), c.expectedSequences.toStdString());
    // The durations here stay above the lower limit; clamping has a test of its own.
    EXPECT_TRUE(result.clamped.isEmpty());
    EXPECT_EQ(BuildDocuments::concatXML(show.get(), media, c.mediaType).toStdString(),
        c.expectedConcat.toStdString());
}

// Each slide starts where the one before ends, so together they form one clip.
const Slide s3[] = {{0, 10}, {10, 25}, {25, 40}};

// A slide that ends a clip loses 0.5 seconds plus the skew: with skew 0.25 the slide from 10 to 25
// gives 15 - 0.5 - 0.25 = 14.25. A slide that runs on into the next keeps its full length. The
// intro is added to the first timed slide, so 3 seconds make slide 2 last 15 + 3 = 18, and it
// keeps its number 2 although it comes first. In labels Ü becomes %DC, while Ω, which does not fit
// in one byte, becomes %u03A9.
INSTANTIATE_TEST_SUITE_P(Layouts, BuildDocumentsTest,
    testing::Values(DocumentCase {"one file, no gaps: only the last slide ends a clip",
                        {s3[0], s3[1], s3[2]}, 0, 0, 2,
                        sequences({sequence("S1", 0, 1, "10"), sequence("S2", 0, 2, "15"),
                            sequence("S3", 0, 3, "14.5")}),
                        concat(media, false, {file("0", "40", 0, rec)})},
        DocumentCase {"a gap before slide 2 ends a clip after slide 1", {s3[0], {10.5, 25}, s3[2]},
            0, 0, 2,
            sequences({sequence("S1", 0, 1, "9.5"), sequence("S2", 0, 2, "14.5"),
                sequence("S3", 0, 3, "14.5")}),
            concat(media, false, {file("0", "10", 0, rec), file("10.5", "40", 0, rec)})},
        DocumentCase {"an untimed first slide: the intro goes to the first slide emitted",
            {{0, 0}, s3[1], s3[2]}, 0, 3, 2,
            sequences({sequence("S2", 0, 2, "18"), sequence("S3", 0, 3, "14.5")}),
            concat(media, false, {file("10", "40", 0, rec)})},
        DocumentCase {"a trimmed slide uses only its trimmed part", {{0, 10, 2, 8}}, 0, 0, 2,
            sequences({sequence("S1", 0, 1, "5.5")}),
            concat(media, false, {file("2", "8", 0, rec)})},
        DocumentCase {"an audio-only project", {s3[0]}, 0, 0, 1,
            sequences({sequence("S1", 0, 1, "9.5")}),
            concat(media, true, {file("0", "10", 0, rec)})},
        DocumentCase {"a skew of -0.5 cancels the break pad", {s3[0], {10.5, 25}}, -0.5, 0, 2,
            sequences({sequence("S1", 0, 1, "10"), sequence("S2", 0, 2, "14.5")}),
            concat(media, false, {file("0", "10", 0, rec), file("10.5", "25", 0, rec)})},
        DocumentCase {"a positive skew is taken off with the pad", {s3[0], s3[1]}, 0.25, 0, 2,
            sequences({sequence("S1", 0, 1, "10"), sequence("S2", 0, 2, "14.25")}),
            concat(media, false, {file("0", "25", 0, rec)})},
        DocumentCase {"labels are escaped; each file and type starts its own clip",
            {{0, 10, 0, 0, QStringLiteral("1.avi"), 0, QStringLiteral("Q&A 2")},
                {10, 20, 0, 0, QStringLiteral("2.avi"), 1, QStringLiteral("Ünïcode Ω")}},
            0, 0, 3,
            sequences({sequence("Q%26A%202", 0, 1, "9.5"),
                sequence("%DCn%EFcode%20%u03A9", 1, 2, "9.5")}),
            concat(media, false,
                {file("0", "10", 0, rec), file("10", "20", 1, media + QStringLiteral("/2.avi"))})},
        DocumentCase {"fractions keep 15 significant digits", {{0.1, 0.7 + 1.0 / 15}}, -0.5, 0, 2,
            sequences({sequence("S1", 0, 1, "0.666666666666667")}),
            concat(media, false, {file("0.1", "0.766666666666667", 0, rec)})},
        DocumentCase {"nothing timed", {{0, 0}, {0, 0}}, 0, 5, 2,
            QStringLiteral("<SEQUENCES></SEQUENCES>"), concat(media, false, {})}),
    [](const testing::TestParamInfo<DocumentCase>& info) { return caseName(info.index, info.param.what); });

TEST(BuildDocumentsLocaleTest, NumbersUseAPointUnderADecimalCommaLocale)
{
    // Holds the default locale from before the change, so that it can be put back before the
    // checks and later tests don't inherit the German one.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto show = makeShow({{0, 10}, {10.25, 20.75}});
    const QString seq = BuildDocuments::sequenceXML(show.get(), 0.1, 0).xml;
    const QString cat = BuildDocuments::concatXML(show.get(), media, 2);
    QLocale::setDefault(previous);
    // Slide 1 ends a clip because of the gap up to 10.25, so it gives 10 - 0.5 - 0.1 = 9.4; slide
    // 2 gives 10.5 - 0.6 = 9.9.
    EXPECT_EQ(seq, sequences({sequence("S1", 0, 1, "9.4"), sequence("S2", 0, 2, "9.9")}));
    EXPECT_EQ(cat, concat(media, false, {file("0", "10", 0, rec), file("10.25", "20.75", 0, rec)}));
}

TEST(BuildDocumentsTest, NoSlideListGivesEmptyDocuments)
{
    EXPECT_EQ(
        BuildDocuments::sequenceXML(nullptr, 0, 0).xml, QStringLiteral("<SEQUENCES></SEQUENCES>"));
    EXPECT_EQ(BuildDocuments::concatXML(nullptr, media, 2), concat(media, false, {}));
    EXPECT_FALSE(BuildDocuments::hasScreenCapture(nullptr));
}

TEST(BuildDocumentsTest, SlidesTooShortForTheBreakAreClampedAndReported)
{
    // 0.4 s and 0.5 s slides each end a clip and would get -0.1 and 0.
    const auto show = makeShow({{0, 10}, {11, 11.4}, {12, 12.5}, {20, 30}});
    const BuildDocuments::Sequences result = BuildDocuments::sequenceXML(show.get(), 0, 0);
    EXPECT_EQ(result.xml,
        sequences({sequence("S1", 0, 1, "9.5"), sequence("S2", 0, 2, "0.1"),
            sequence("S3", 0, 3, "0.1"), sequence("S4", 0, 4, "9.5")}));
    ASSERT_EQ(result.clamped.size(), 2);
    EXPECT_EQ(result.clamped[0].slide, 2);
    // 11.4 - 11 has no exact binary result, so this one is compared with a tolerance; 12.5 - 12 is
    // exactly 0.5, so the zero below can be compared directly.
    EXPECT_NEAR(result.clamped[0].duration, -0.1, 1e-9);
    EXPECT_EQ(result.clamped[1].slide, 3);
    EXPECT_EQ(result.clamped[1].duration, 0);
    const QString report = BuildDocuments::clampReport(result.clamped);
    EXPECT_TRUE(report.contains(QStringLiteral("Slide 2 \"S2\""))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Slide 3 \"S3\": 0 seconds")))
        << report.toStdString();
    EXPECT_EQ(BuildDocuments::clampReport({}), QString());
}

// The apostrophe would end a single-quoted attribute and ]]> would end a CDATA section, so the
// text is parsed and the values are read back rather than compared as one string.
TEST(BuildDocumentsTest, PathsWithCharactersXmlReservesStayReadable)
{
    const QString folder = QStringLiteral("/media/Bob's <Q&A> ]]> Тест");
    auto show = makeShow({{0, 10}});
    show->SetMediaPath(folder);
    const QByteArray text = BuildDocuments::concatXML(show.get(), folder, 2).toUtf8();
    pugi::xml_document document;
    ASSERT_TRUE(document.load_buffer(text.constData(), text.size()));
    const pugi::xml_node root = document.child("CONCAT");
    EXPECT_EQ(
        QString::fromUtf8(root.attribute("target").value()), folder + QStringLiteral("/out.avi"));
    // text() reads the first text or CDATA node, so the path has to arrive in one piece.
    EXPECT_EQ(
        QString::fromUtf8(root.child("FILE").text().get()), folder + QStringLiteral("/1.avi"));
}

} // namespace

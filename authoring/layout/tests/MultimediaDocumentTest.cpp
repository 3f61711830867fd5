/*
 * Checks that multimedia documents are written in a fixed form and read back under the rules of
 * two readers, Dialog and Builder. Most tests go from XML text through read() to field
 * comparisons, or from a filled document through toXml() and back. The readers share the parsing
 * of numbers and names but differ in their defaults and in whether they keep values outside the
 * dialog's lists, so many cases run through both. Parsed looks at written XML directly with
 * pugixml, independent of the readers. The default locale is the one piece of global state
 * touched, and LocaleGuard puts it back.
 */
#include "MultimediaDocument.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <QLocale>
#include <QStringList>

namespace {

using Reader = MultimediaDocument::Reader;

// Owns the parsed tree, so nodes taken from root() are valid only while the Parsed object lives. A
// parse error is recorded as a test failure but does not stop the test; root() may then be an
// empty node, on which pugixml lookups simply find nothing.
struct Parsed {
    pugi::xml_document document;
    explicit Parsed(const QString& xml)
    {
        const QByteArray utf8 = xml.toUtf8();
        const auto result = document.load_buffer(utf8.constData(), size_t(utf8.size()));
        EXPECT_TRUE(result) << result.description() << ": " << qPrintable(xml);
    }
    pugi::xml_node root() const { return document.child("MULTIMEDIA"); }
};

// "name=value" for the element's attributes, in document order.
QStringList attributes(const pugi::xml_node& element)
{
    QStringList parts;
    for (const pugi::xml_attribute& attribute : element.attributes())
        parts << QStringLiteral("%1=%2").arg(QString::fromUtf8(attribute.name()),
                                             QString::fromUtf8(attribute.value()));
    return parts;
}

// Uses EXPECT because the ASSERT macros need a function that returns void. After a failure the
// caller gets a default document, so its own comparisons still run and may report further
// failures.
MultimediaDocument read(const QString& xml, Reader reader)
{
    QString error;
    const std::optional<MultimediaDocument> document = MultimediaDocument::fromXml(xml, reader, &error);
    EXPECT_TRUE(document.has_value()) << qPrintable(error);
    return document.value_or(MultimediaDocument());
}

// Restores the default locale after a test changes it.
struct LocaleGuard {
    // A default-constructed QLocale takes the default in force at that moment, so the guard has to
    // be declared before the test calls setDefault.
    QLocale saved;
    ~LocaleGuard() { QLocale::setDefault(saved); }
};

}  // namespace

// Pins the exact output of a document nobody has edited: element order, attribute order and each
// preset. Values without content, such as repetitions and transitionOut, are still written as
// empty attributes.
TEST(MultimediaDocumentTest, PresetsWriteTheUntouchedDialogsDocument)
{
    const QString xml = MultimediaDocument().toXml();
    // Compared as raw text because parsing would hide the single quotes and the empty CDATA
    // section.
    EXPECT_TRUE(xml.startsWith(
        QStringLiteral("<MULTIMEDIA type='interleave'><VIDEOIMAGE><![CDATA[]]></VIDEOIMAGE><INTERLEAVE ")))
        << qPrintable(xml);
    EXPECT_FALSE(xml.contains(QLatin1Char('\n')));

    Parsed parsed(xml);
    const pugi::xml_node root = parsed.root();
    QStringList children;
    for (const pugi::xml_node& child : root.children())
        children << QString::fromUtf8(child.name());
    EXPECT_EQ(children, (QStringList{"VIDEOIMAGE", "INTERLEAVE", "OVERLAY"}));

    const pugi::xml_node interleave = root.child("INTERLEAVE");
    EXPECT_EQ(attributes(interleave),
              (QStringList{"startOffset=5", "duration=10", "repeat=false", "repetitions=",
                           "gapDuration=10", "transitionLength=0.5", "transitionOut="}));
    QStringList transitions;
    for (const pugi::xml_node& t : interleave.children("TRANSITION")) {
        transitions << attributes(t).join(' ');
        EXPECT_FALSE(t.first_child()) << "a transition without options has no content";
    }
    // The names are written empty here, while a stored empty name reads back as Dissolve, as
    // TransitionNamesAsEachReaderTakesThem shows. That is why the round-trip documents all set
    // real names.
    EXPECT_EQ(transitions, (QStringList{"type=in name=", "type=out name="}));

    const pugi::xml_node overlay = root.child("OVERLAY");
    EXPECT_EQ(attributes(overlay),
              (QStringList{"width=160", "height=120", "left=0", "top=0", "opacity=100",
                           "trimLeft=0", "trimTop=0", "trimRight=0", "trimBottom=0",
                           "composite=none"}));
    const pugi::xml_node composite = overlay.child("COMPOSITE");
    EXPECT_EQ(attributes(composite.child("CHROMAKEY")),
              (QStringList{"low=100", "high=200", "gamma=1", "compositeMode=Multiply"}));
    // The count is needed because a loop over no elements at all would pass without checking
    // anything.
    int colors = 0;
    for (const pugi::xml_node& color : composite.child("STANDARD").children("COLOR")) {
        ++colors;
        EXPECT_EQ(attributes(color), QStringList{"tolerance=30"});
        EXPECT_STREQ(color.text().get(), "");
    }
    EXPECT_EQ(colors, 9);
}

// Writes three documents and reads them back. Two hold values that both readers can represent, so
// both must return the original; the third holds values outside the dialog's lists, where the
// readers part.
TEST(MultimediaDocumentTest, RoundTripsThroughEitherReader)
{
    LocaleGuard guard;
    MultimediaDocument interleaved;
    interleaved.startOffset = 2.25;
    interleaved.duration = 7.5;
    interleaved.repeat = true;
    interleaved.repetitions = 3;
    interleaved.gapDuration = 12;
    interleaved.transitionLength = 1.2;
    // The PARAM fields that Flip Turn does not write have to stay at their presets, because
    // TransitionParam's equality compares them as well and the reader can restore nothing else.
    interleaved.transitionIn = {QStringLiteral("Flip Turn"),
                                TransitionParam::fromXml(QStringLiteral("Flip Turn"),
                                                         QStringLiteral("<PARAM vflips='2' hflips='-4' nturns='1'/>"))};
    // Slide Out does take options, but none are stored here: a missing PARAM has to come back as
    // missing and not as a set of presets.
    interleaved.transitionOut = {QStringLiteral("Slide Out"), std::nullopt};
    interleaved.composite = QStringLiteral("standard");

    MultimediaDocument overlay;
    overlay.type = QStringLiteral("overlay");
    // Each part strains the writer: ]]> would end a CDATA section early, & and < are XML markup,
    // the apostrophe is the quote used for attributes, and the accented and Greek letters need
    // UTF-8.
    overlay.videoImage = QStringLiteral("/home/zoë/it's & <odd> ]]> Ω/photo.png");
    overlay.width = 160.7;
    overlay.left = 80.5;
    overlay.top = -3;
    // 150, like the negative top and trimBottom, lies outside what one would expect, and it has to
    // come back unchanged: reading does not clamp.
    overlay.opacity = 150;
    overlay.trimLeft = 1;
    overlay.trimBottom = -2;
    overlay.composite = QStringLiteral("greenscreen");
    overlay.low = 10;
    overlay.high = 250;
    overlay.gamma = 1.5;
    overlay.compositeMode = QStringLiteral("Softlight");
    overlay.transitionIn = {QStringLiteral("None"), std::nullopt};
    overlay.transitionOut = {QStringLiteral("Central"),
                             TransitionParam::defaults(QStringLiteral("Central"))};
    // First and last of the nine colours a default document holds. The second value is in lower
    // case to show that the digits are not normalised.
    overlay.colors[0] = {QStringLiteral("00FF00"), 12};
    overlay.colors[8] = {QStringLiteral("0000ff"), 0};

    // An empty type, the composite "bluescreen" and the name "Fade" are the values that the
    // Builder reader has to keep.
    MultimediaDocument unchosen;
    unchosen.type.clear();
    unchosen.composite = QStringLiteral("bluescreen");
    unchosen.transitionIn.name = QStringLiteral("Push");
    unchosen.transitionOut.name = QStringLiteral("Fade");

    for (const MultimediaDocument& original : {interleaved, overlay}) {
        // Written under a locale with a decimal comma, still read back exactly.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString xml = original.toXml();
        // None of the texts in these two documents contains a comma, so a comma in the output
        // could only come from a number formatted by the German locale.
        EXPECT_FALSE(xml.contains(QLatin1Char(','))) << qPrintable(xml);
        EXPECT_EQ(read(xml, Reader::Dialog), original) << qPrintable(xml);
        EXPECT_EQ(read(xml, Reader::Builder), original) << qPrintable(xml);
    }
    // The builder keeps what the dialog's lists cannot show.
    EXPECT_EQ(read(unchosen.toXml(), Reader::Builder), unchosen);
    // The Dialog reader replaces what it cannot show: the empty type becomes interleave and Fade
    // becomes Dissolve.
    const MultimediaDocument dialogView = read(unchosen.toXml(), Reader::Dialog);
    EXPECT_EQ(dialogView.type, QStringLiteral("interleave"));
    EXPECT_EQ(dialogView.transitionOut.name, QStringLiteral("Dissolve"));

    // The out-transition's name is written twice.
    Parsed parsed(overlay.toXml());
    EXPECT_STREQ(parsed.root().child("INTERLEAVE").attribute("transitionOut").value(), "Central");
}

// Empty text is not an error for either reader, unlike malformed text. Dialog returns the
// untouched document with its nine colours, while Builder returns named transitions and no
// colours.
TEST(MultimediaDocumentTest, EmptyTextGivesEachReadersStartingState)
{
    EXPECT_EQ(read(QString(), Reader::Dialog), MultimediaDocument());

    const MultimediaDocument builder = read(QString(), Reader::Builder);
    EXPECT_EQ(builder.type, QStringLiteral("interleave"));
    EXPECT_EQ(builder.startOffset, 5);
    EXPECT_EQ(builder.duration, 10);
    EXPECT_EQ(builder.transitionLength, 0.5);
    EXPECT_EQ(builder.transitionIn.name, QStringLiteral("Dissolve"));
    EXPECT_TRUE(builder.colors.isEmpty());
}

TEST(MultimediaDocumentTest, MissingValuesTakeEachReadersDefaults)
{
    // The expected values where the readers disagree; those they share are written out in the
    // loop. Dialog's 80, 200 and 2 are its fallbacks for missing attributes, not the 100, 200 and
    // 1 that an untouched document writes. An absent repetitions is nullopt for Dialog but 0 for
    // Builder.
    const struct {
        Reader reader;
        std::optional<int> repetitions;
        const char* composite;
        int low;
        int high;
        double gamma;
        qsizetype colors;
    } cases[] = {
        {Reader::Dialog, std::nullopt, "standard", 80, 200, 2, 9},
        {Reader::Builder, 0, "none", 96, 210, 1, 0},
    };
    // A bare root, and a document whose elements lack every attribute.
    const QString texts[] = {
        QStringLiteral("<MULTIMEDIA/>"),
        QStringLiteral("<MULTIMEDIA><VIDEOIMAGE/><INTERLEAVE><TRANSITION type='in'/></INTERLEAVE>"
                       "<OVERLAY><COMPOSITE><CHROMAKEY/><STANDARD/></COMPOSITE></OVERLAY></MULTIMEDIA>"),
    };
    for (const QString& text : texts)
        for (const auto& c : cases) {
            const MultimediaDocument d = read(text, c.reader);
            EXPECT_EQ(d.type, QStringLiteral("interleave"));
            EXPECT_EQ(d.startOffset, 5);
            EXPECT_EQ(d.duration, 10);
            EXPECT_FALSE(d.repeat);
            EXPECT_EQ(d.repetitions, c.repetitions);
            EXPECT_EQ(d.gapDuration, 10);
            EXPECT_EQ(d.transitionLength, 0.5);
            EXPECT_EQ(d.transitionIn.name, QStringLiteral("Dissolve"));
            EXPECT_EQ(d.transitionOut.name, QStringLiteral("Dissolve"));
            EXPECT_EQ(d.width, 160);
            EXPECT_EQ(d.height, 120);
            EXPECT_EQ(d.left, 0);
            EXPECT_EQ(d.opacity, 100);
            EXPECT_EQ(d.trimRight, 0);
            EXPECT_EQ(d.composite, QString::fromUtf8(c.composite));
            EXPECT_EQ(d.low, c.low);
            EXPECT_EQ(d.high, c.high);
            EXPECT_EQ(d.gamma, c.gamma);
            EXPECT_EQ(d.compositeMode, QStringLiteral("Multiply"));
            EXPECT_EQ(d.transparentColor, QStringLiteral("FFFFFF"));
            EXPECT_EQ(d.transparentTolerance, 30);
            // Neither text holds a COLOR element. Dialog still fills its list to nine entries,
            // while Builder returns just what is stored.
            EXPECT_EQ(d.colors.size(), c.colors);
        }
}

TEST(MultimediaDocumentTest, ReadsOtherWellFormedFormsAndDecimalCommas)
{
    // The out transition stands before the in transition, so they must be told apart by type and
    // not by position. Ten COLOR elements are stored, one more than the dialog holds.
    const QString stored = QStringLiteral(
        R"(<?xml version="1.0"?>
<MULTIMEDIA type="overlay">
  <VIDEOIMAGE>C:\pics\a.jpg</VIDEOIMAGE>
  <INTERLEAVE startOffset="2,5" duration=" 10.25 " repeat="TRUE" repetitions="4,9"
              gapDuration="x" transitionLength="0,75">
    <TRANSITION type="out" name="Disco"><PARAM emerge="false" radius="12" nturns="1"/></TRANSITION>
    <TRANSITION type="in" name="Wipe"/>
  </INTERLEAVE>
  <OVERLAY width="160" height="120" left="80,5" top="1e1" composite="weird">
    <COMPOSITE>
      <CHROMAKEY low="70.9" high="big" gamma="2,5" compositeMode="multiply"/>
      <STANDARD>
        <COLOR>FF0000</COLOR><COLOR tolerance="5">00FF00</COLOR>
        <COLOR/><COLOR/><COLOR/><COLOR/><COLOR/><COLOR/><COLOR/>
        <COLOR tolerance="1">surplus</COLOR>
      </STANDARD>
    </COMPOSITE>
  </OVERLAY>
</MULTIMEDIA>)");
    const MultimediaDocument d = read(stored, Reader::Dialog);
    EXPECT_EQ(d.type, QStringLiteral("overlay"));
    EXPECT_EQ(d.videoImage, QStringLiteral("C:\\pics\\a.jpg"));
    EXPECT_EQ(d.startOffset, 2.5);
    EXPECT_EQ(d.duration, 10.25);
    // The opposite of the booleans in PARAM, where "TRUE" would read as false.
    EXPECT_TRUE(d.repeat);  // anything but exactly "false"
    // "4,9" is read as 4.9 and cut to 4, not rounded to 5; low goes from 70.9 to 70 in the same
    // way.
    EXPECT_EQ(d.repetitions, 4);
    EXPECT_EQ(d.gapDuration, 10);  // not a number: the default
    EXPECT_EQ(d.transitionLength, 0.75);
    EXPECT_EQ(d.transitionIn.name, QStringLiteral("Wipe"));
    // Wipe takes options, yet without a stored PARAM the field stays unset instead of being filled
    // with presets.
    EXPECT_FALSE(d.transitionIn.param.has_value());
    // ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(d.transitionOut.param.has_value());
    EXPECT_FALSE(d.transitionOut.param->emerge);
    EXPECT_EQ(d.transitionOut.param->radius, 12);
    EXPECT_EQ(d.left, 80.5);
    EXPECT_EQ(d.top, 10);
    EXPECT_EQ(d.composite, QStringLiteral("standard"));   // the dialog cannot show "weird"
    EXPECT_EQ(d.low, 70);
    EXPECT_EQ(d.high, 200);
    EXPECT_EQ(d.gamma, 2.5);
    EXPECT_EQ(d.compositeMode, QStringLiteral("Multiply"));  // compared exactly
    // ASSERT again, since the indexing below needs the entries to exist. The tenth colour has been
    // dropped.
    ASSERT_EQ(d.colors.size(), 9);
    // A COLOR without a tolerance reads as 20, which is not the 30 that an untouched document
    // writes.
    EXPECT_EQ(d.colors[0], (transColor{QStringLiteral("FF0000"), 20}));
    EXPECT_EQ(d.colors[1], (transColor{QStringLiteral("00FF00"), 5}));
    EXPECT_EQ(d.colors[2], (transColor{QString(), 20}));

    const MultimediaDocument b = read(stored, Reader::Builder);
    EXPECT_EQ(b.composite, QStringLiteral("weird"));
    EXPECT_EQ(b.compositeMode, QStringLiteral("multiply"));
    // The text "big" is not a number, so each reader falls back to its own value: 210 here, 200
    // for Dialog.
    EXPECT_EQ(b.high, 210);
    EXPECT_EQ(b.colors.size(), 10);

    // Written back, numbers use ".".
    Parsed parsed(d.toXml());
    EXPECT_STREQ(parsed.root().child("OVERLAY").attribute("left").value(), "80.5");
    EXPECT_STREQ(parsed.root().child("INTERLEAVE").attribute("startOffset").value(), "2.5");
}

TEST(MultimediaDocumentTest, TransitionNamesAsEachReaderTakesThem)
{
    // Each row gives the stored element, the name expected from each reader, and whether the
    // options survive. "central" in lower case shows the difference: Dialog does not find it in
    // its list and takes Dissolve, Builder keeps it.
    const struct {
        const char* stored;
        const char* dialog;
        const char* builder;
        bool paramKept;
    } cases[] = {
        {"<TRANSITION type='in' name='Central'><PARAM nturns='2'/></TRANSITION>", "Central",
         "Central", true},
        {"<TRANSITION type='in' name=''/>", "Dissolve", "Dissolve", false},
        {"<TRANSITION type='in' name='central'/>", "Dissolve", "central", false},
        // Options on a name without options are not carried on.
        {"<TRANSITION type='in' name='Swirl'><PARAM dir='up'/></TRANSITION>", "Swirl", "Swirl",
         false},
    };
    for (const auto& c : cases) {
        const QString xml = QStringLiteral("<MULTIMEDIA><INTERLEAVE>%1</INTERLEAVE></MULTIMEDIA>")
                                .arg(QString::fromUtf8(c.stored));
        const MultimediaDocument dialog = read(xml, Reader::Dialog);
        EXPECT_EQ(dialog.transitionIn.name, QString::fromUtf8(c.dialog)) << c.stored;
        // Whether the options survive is checked for the Dialog reader; for Builder the test
        // compares the name alone.
        EXPECT_EQ(dialog.transitionIn.param.has_value(), c.paramKept) << c.stored;
        EXPECT_EQ(read(xml, Reader::Builder).transitionIn.name, QString::fromUtf8(c.builder));
    }
}

TEST(MultimediaDocumentTest, MalformedTextGivesNothingWithAReason)
{
    for (const QString& text : {QStringLiteral("<MULTIMEDIA"), QStringLiteral("not xml at all <"),
                                QStringLiteral("<MULTIMEDIA type='a'></OVERLAY>")}) {
        for (Reader reader : {Reader::Dialog, Reader::Builder}) {
            // Declared inside the loop so that each call starts with an empty text and a message
            // left by an earlier call cannot satisfy the check.
            QString error;
            EXPECT_FALSE(MultimediaDocument::fromXml(text, reader, &error).has_value());
            EXPECT_FALSE(error.isEmpty());
        }
    }
    // A well-formed document of another kind is read as one without any values.
    EXPECT_EQ(read(QStringLiteral("<OTHER type='overlay'/>"), Reader::Dialog).type,
              QStringLiteral("interleave"));
}

TEST(MultimediaDocumentTest, TextThatXmlCannotCarryIsLeftOut)
{
    MultimediaDocument d;
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the b would become part of the escape. XML 1.0 does not allow these control characters even
    // as character references, so they are dropped and the rest closes up.
    d.videoImage = QStringLiteral("a\x01" "b]]>c\x1f");
    // Removing the backspace joins FF and FF00 to FFFF00.
    d.colors[0].clr = QStringLiteral("FF\bFF00");
    const MultimediaDocument back = read(d.toXml(), Reader::Dialog);
    EXPECT_EQ(back.videoImage, QStringLiteral("ab]]>c"));
    EXPECT_EQ(back.colors[0].clr, QStringLiteral("FFFF00"));
}

/*
 * Checks TransitionParam from stored PARAM text to written PARAM text: presets, reading rules,
 * limits and round trips. Most tests are tables whose rows go through fromXml, in one test also
 * clamped, and then toXml. describe() turns the result into a list of names and values, so the
 * quotes and blanks of the text play no part in these comparisons. The name list of
 * MultimediaDocument supplies the transitions that the tables do not spell out.
 */
#include "MultimediaDocument.h"
#include "TransitionParam.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <QStringList>

namespace {

// "name=value" for every attribute of the PARAM text, in document order; the
// element's name first. Fails the test when the text is not well-formed.
QStringList describe(const QString& paramXml)
{
    pugi::xml_document document;
    const QByteArray utf8 = paramXml.toUtf8();
    const auto result = document.load_buffer(utf8.constData(), size_t(utf8.size()));
    EXPECT_TRUE(result) << qPrintable(paramXml);
    // If parsing fails the root can be an empty node; the list then starts with an empty name and
    // does not match an expected list that starts with PARAM.
    const pugi::xml_node root = document.document_element();
    EXPECT_FALSE(root.first_child()) << "PARAM carries only attributes";
    QStringList parts{QString::fromUtf8(root.name())};
    for (const pugi::xml_attribute& attribute : root.attributes())
        parts << QStringLiteral("%1=%2").arg(QString::fromUtf8(attribute.name()),
                                             QString::fromUtf8(attribute.value()));
    return parts;
}

}  // namespace

// Each of the 17 names is read from three texts that hold no usable PARAM. The expected attributes
// are written out by hand, so a changed preset fails here even though defaults and fromXml would
// still agree with each other.
TEST(TransitionParamTest, PresetsOfEveryTransitionWithOptions)
{
    const struct {
        const char* name;
        QStringList written;
    } cases[] = {
        {"Central", {"PARAM", "emerge=true", "resize=true", "nturns=0"}},
        {"Twin Doors", {"PARAM", "vert=true", "open=true"}},
        {"Slant Roll In", {"PARAM", "dir=se", "Rolldia=60", "shade=127"}},
        {"Slant Roll Out", {"PARAM", "dir=se", "Rolldia=60", "shade=127"}},
        {"Peel", {"PARAM", "dir=up", "Rolldia=60", "shade=127"}},
        {"Disco", {"PARAM", "emerge=true", "radius=40", "nturns=0"}},
        {"Slant Wipe", {"PARAM", "dir=se"}},
        {"Push", {"PARAM", "dir=left"}},
        {"Sprite", {"PARAM", "dir=left"}},
        {"Wipe", {"PARAM", "dir=left"}},
        {"Flip Page", {"PARAM", "dir=left"}},
        {"Funnel", {"PARAM", "dir=right"}},
        {"Shuffle", {"PARAM", "dir=up"}},
        {"Slide In", {"PARAM", "dir=center"}},
        {"Slide Out", {"PARAM", "dir=nw"}},
        {"Scratch", {"PARAM", "style=rain"}},
        {"Flip Turn", {"PARAM", "vflips=0", "hflips=0", "nturns=4"}},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_TRUE(TransitionParam::HasTransitionOptions(name)) << c.name;
        // No element, an empty text and a foreign root all mean the presets.
        for (const QString& stored : {QString(), QStringLiteral("<PARAM"),
                                      QStringLiteral("<OTHER dir='sw' emerge='false'/>")}) {
            const TransitionParam param = TransitionParam::fromXml(name, stored);
            // Compares every field, including those that the layout does not write. The foreign
            // root carries dir='sw' and emerge='false', so reading its attributes by mistake would
            // show for the names that use them.
            EXPECT_EQ(param, TransitionParam::defaults(name)) << c.name;
            EXPECT_EQ(describe(param.toXml()), c.written) << c.name << " from " << qPrintable(stored);
        }
    }
    // Fails when a row is added or removed, as a reminder to adjust the count in the next test
    // too.
    EXPECT_EQ(int(std::size(cases)), 17);
}

// Goes through the full name list, so a name spelled differently there than in layoutOf would
// lower the count of 17.
TEST(TransitionParamTest, NamesWithoutOptionsHaveNoElement)
{
    int withOptions = 0;
    for (const QString& name : MultimediaDocument::TransitionNames()) {
        if (TransitionParam::HasTransitionOptions(name)) {
            ++withOptions;
            continue;
        }
        EXPECT_EQ(TransitionParam::defaults(name).toXml(), QString()) << qPrintable(name);
    }
    EXPECT_EQ(withOptions, 17);
    // Names are compared exactly.
    EXPECT_FALSE(TransitionParam::HasTransitionOptions(QStringLiteral("central")));
    EXPECT_FALSE(TransitionParam::HasTransitionOptions(QString()));
}

TEST(TransitionParamTest, ReadsStoredValuesAsTheOptionsDialogDoes)
{
    // Values pass through both fromXml and toXml, so the expected lists also show the attributes
    // that the stored text left out. The rows sit on the edges: -32768 and 32767 are kept, 40000
    // gives the preset 60, and an empty vflips counts as not a number. "se" is refused for Wipe
    // although Slant Wipe offers it, because each name has its own list.
    const struct {
        const char* name;
        const char* stored;
        QStringList written;
    } cases[] = {
        // A reloaded project gives the element back with double quotes.
        {"Central", R"(<PARAM emerge="false" resize="false" nturns="3"/>)",
         {"PARAM", "emerge=false", "resize=false", "nturns=3"}},
        // Only the exact lower-case word is true.
        {"Twin Doors", "<PARAM vert='TRUE' open='True'/>", {"PARAM", "vert=false", "open=false"}},
        // Missing attributes take their defaults.
        {"Disco", "<PARAM nturns='2'/>", {"PARAM", "emerge=true", "radius=40", "nturns=2"}},
        // Numbers: truncated downwards, "," accepted, outside 16 bits or not a number: preset.
        {"Disco", "<PARAM radius='2,7' nturns='-2.5'/>",
         {"PARAM", "emerge=true", "radius=2", "nturns=-3"}},
        {"Peel", "<PARAM dir='left' Rolldia='40000' shade='abc'/>",
         {"PARAM", "dir=left", "Rolldia=60", "shade=127"}},
        {"Flip Turn", "<PARAM vflips='' hflips='-32768' nturns='32767'/>",
         {"PARAM", "vflips=0", "hflips=-32768", "nturns=32767"}},
        // Reading does not clamp: that happens when the options are confirmed.
        {"Slant Roll In", "<PARAM dir='nw' Rolldia='100' shade='-300'/>",
         {"PARAM", "dir=nw", "Rolldia=100", "shade=-300"}},
        // A value the list does not offer keeps the preset entry.
        {"Slide Out", "<PARAM dir='upward'/>", {"PARAM", "dir=nw"}},
        {"Wipe", "<PARAM dir='se'/>", {"PARAM", "dir=left"}},
        {"Scratch", "<PARAM style='Laser'/>", {"PARAM", "style=rain"}},
        {"Scratch", "<PARAM style='laser'/>", {"PARAM", "style=laser"}},
        {"Slide In", "<PARAM dir='sw'/>", {"PARAM", "dir=sw"}},
    };
    for (const auto& c : cases) {
        const TransitionParam param =
            TransitionParam::fromXml(QString::fromUtf8(c.name), QString::fromUtf8(c.stored));
        EXPECT_EQ(describe(param.toXml()), c.written) << c.name << " " << c.stored;
    }
}

TEST(TransitionParamTest, ConfirmingClampsToTheLimits)
{
    // The length matters to the Flip Turn rows alone. 0.5 gives a limit of 2, so 3 becomes 4 and
    // is cut to 2; 2.0 gives 6, so 4 and -4 both stay; 0.3 gives 0, which removes all positive
    // flips. nturns has no limit, so 99 is kept.
    const struct {
        const char* name;
        const char* stored;
        double length;
        QStringList written;
    } cases[] = {
        {"Disco", "<PARAM radius='500'/>", 0.5, {"PARAM", "emerge=true", "radius=120", "nturns=0"}},
        {"Disco", "<PARAM radius='2'/>", 0.5, {"PARAM", "emerge=true", "radius=8", "nturns=0"}},
        {"Slant Roll Out", "<PARAM Rolldia='100' shade='-300'/>", 0.5,
         {"PARAM", "dir=se", "Rolldia=60", "shade=-255"}},
        {"Peel", "<PARAM Rolldia='7' shade='256'/>", 0.5,
         {"PARAM", "dir=up", "Rolldia=8", "shade=255"}},
        // Odd counts become even away from zero, then the limit applies; no lower bound.
        {"Flip Turn", "<PARAM vflips='3' hflips='1'/>", 0.5,
         {"PARAM", "vflips=2", "hflips=2", "nturns=4"}},
        {"Flip Turn", "<PARAM vflips='3' hflips='-3' nturns='99'/>", 2.0,
         {"PARAM", "vflips=4", "hflips=-4", "nturns=99"}},
        {"Flip Turn", "<PARAM vflips='8' hflips='2'/>", 0.3,
         {"PARAM", "vflips=0", "hflips=0", "nturns=4"}},
        // Numbers of other transitions have no bounds.
        {"Central", "<PARAM nturns='-999'/>", 0.5,
         {"PARAM", "emerge=true", "resize=true", "nturns=-999"}},
    };
    for (const auto& c : cases) {
        const TransitionParam param =
            TransitionParam::fromXml(QString::fromUtf8(c.name), QString::fromUtf8(c.stored));
        // clamped returns a changed copy, so the limits show in the text only because its result
        // is the one written.
        EXPECT_EQ(describe(param.clamped(c.length).toXml()), c.written) << c.name << " " << c.stored;
    }
}

TEST(TransitionParamTest, FlipLimitAndNumberBoxes)
{
    // Traced for three rows: 2.0 gives 5 and then 6; 1.2 gives 3 and then 4; -0.5 gives -1.25,
    // rounded down to -2, which is already even.
    const struct {
        double length;
        int limit;
    } limits[] = {{0.5, 2}, {1.0, 2}, {2.0, 6}, {0.3, 0}, {0.0, 0}, {1.2, 4}, {-0.5, -2}};
    for (const auto& c : limits)
        EXPECT_EQ(TransitionParam::flipLimit(c.length), c.limit) << c.length;

    // In each row that expects the fallback, the preset differs from what the text would give if
    // it were accepted, so returning the wrong one shows. -32768.5 fails because it is rounded
    // down to -32769 before the range is tested.
    const struct {
        const char* text;
        int preset;
        int value;
    } numbers[] = {{"2.7", 0, 2},         {"-2.5", 0, -3},    {"2,7", 0, 2},  {" 12 ", 0, 12},
                   {"", 40, 40},          {"abc", 40, 40},    {"1.5.2", 7, 7}, {"32767", 0, 32767},
                   {"32768", 60, 60},     {"-32769", 127, 127}, {"-32768.5", 1, 1}};
    for (const auto& c : numbers)
        EXPECT_EQ(TransitionParam::parseNumber(QString::fromUtf8(c.text), c.preset), c.value)
            << c.text;
}

TEST(TransitionParamTest, EveryLayoutRoundTrips)
{
    for (const QString& name : MultimediaDocument::TransitionNames()) {
        // Names without options write an empty text for any values, so the inequality at the end
        // of the loop could not hold for them.
        if (!TransitionParam::HasTransitionOptions(name))
            continue;
        TransitionParam param = TransitionParam::defaults(name);
        // Values away from every preset, so a dropped attribute shows.
        param.emerge = false;
        param.resize = false;
        param.vert = false;
        param.open = false;
        // The numbers must fit 16 bits and the style must be in its list, or reading would put the
        // presets back.
        param.nturns = -7;
        param.Rolldia = 9;
        param.shade = -12;
        param.radius = 99;
        param.style = QStringLiteral("merge");
        param.vflips = 6;
        param.hflips = -2;
        // The second entry differs from the preset for every name with directions. The first would
        // not do: "up" is already the preset of Peel and Shuffle.
        const QStringList choices = TransitionParam::dirChoices(name);
        if (!choices.isEmpty())
            param.dir = choices.at(1);
        const TransitionParam back = TransitionParam::fromXml(name, param.toXml());
        // Compares the texts and not the objects, because fields outside the layout are not
        // written: for Central, Rolldia goes in as 9 and comes back as 60.
        EXPECT_EQ(back.toXml(), param.toXml()) << qPrintable(name);
        // The check above would also pass if toXml ignored the fields and wrote fixed presets;
        // this one fails then.
        EXPECT_NE(back.toXml(), TransitionParam::defaults(name).toXml()) << qPrintable(name);
    }
}

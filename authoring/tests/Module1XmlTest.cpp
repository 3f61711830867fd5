/*
 * Checks the XML helpers built on pugixml: reading attributes and text with a default, selecting
 * one node by XPath with variables, and finding or creating an element by its path. Each test
 * parses a small document, calls a helper and compares the node, its text or its serialized form.
 * The fixtures parse anew for each test, so a change made in one does not reach another.
 */
#include "Module1.h"

#include "Automation.h"

#include <QDate>

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failed
// parse the test goes on with whatever was read. pugixml's default options drop comments and text
// that is only white space, so the indentation in the documents below makes no nodes.
pugi::xml_document parse(const char* xml)
{
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_string(xml);
    EXPECT_TRUE(result) << result.description();
    return document;
}

std::string serialize(const pugi::xml_node& node)
{
    std::ostringstream out;
    // Raw format adds no indentation or line breaks, so the results can be compared as exact
    // strings.
    node.print(out, "", pugi::format_raw);
    return out.str();
}

TEST(GetXmlAttribute, GivesTheDefaultOnlyForAbsentElementsOrAttributes)
{
    const pugi::xml_document document =
        parse("<A empty=\"\" name=\"caf&#xE9; &#x20AC;\"/>");
    const pugi::xml_node a = document.child("A");

    EXPECT_EQ(GetXmlAttribute(pugi::xml_node(), "name", "dflt"), "dflt");
    EXPECT_EQ(GetXmlAttribute(a, "missing", "dflt"), "dflt");
    // An attribute that is present but empty counts as present, so the default is not used.
    EXPECT_EQ(GetXmlAttribute(a, "empty", "dflt"), "");
    EXPECT_EQ(GetXmlAttribute(a, "name", "dflt"), QStringLiteral("caf\u00E9 \u20AC"));
}

TEST(GetNodeText, ConcatenatesAllTextBelowTheNode)
{
    const pugi::xml_document document =
        parse("<A>x<B>y<![CDATA[<z>]]></B><!--not text-->w<C/></A>");
    const pugi::xml_node a = document.child("A");

    EXPECT_EQ(GetNodeText(pugi::xml_node(), "dflt"), "dflt");
    // The pieces join in document order: "x", then B's "y" and its CDATA "<z>", then "w".
    EXPECT_EQ(GetNodeText(a, "dflt"), "xy<z>w");
    EXPECT_EQ(GetNodeText(a.child("B")), "y<z>");
    // C exists but holds no text, so the result is empty and not the default.
    EXPECT_EQ(GetNodeText(a.child("C"), "dflt"), "");
    EXPECT_EQ(GetNodeText(a.first_child()), "x");
    EXPECT_EQ(GetNodeText(document), "xy<z>w");
}

class SelectSingleNodeTest : public ::testing::Test {
protected:
    // The second id reads a'b"c once parsed. With both kinds of quote in it, no single XPath 1.0
    // string literal can hold it, so only a variable can match it directly.
    pugi::xml_document document = parse(R"(<ROOT>
        <ITEM id="a" n="1"/>
        <ITEM id="a'b&quot;c" n="2"/>
        <ITEM id="x" n="3" on="1"/>
        <LAST/>
    </ROOT>)");

    // The default tells a missing node apart from one whose id is empty.
    QString idOf(const pugi::xml_node& node) { return GetXmlAttribute(node, "id", "<none>"); }
};

TEST_F(SelectSingleNodeTest, MatchesVariablesExactlyWithoutInjection)
{
    EXPECT_EQ(GetXmlAttribute(SelectSingleNode(document, "ROOT/ITEM[@id=$id]",
                                               {{"id", QStringLiteral("a'b\"c")}}),
                              "n", ""),
              "2");
    // Pasted into a quoted literal, the first value would make the predicate true for every ITEM;
    // as a variable it is compared whole and equals no id. The fourth differs from a real id only
    // by its trailing space.
    const QString injections[] = {"x' or '1'='1", "x\" or \"1\"=\"1", "a'b", "a'b\"c ", ""};
    for (const QString& value : injections)
        EXPECT_FALSE(SelectSingleNode(document, "ROOT/ITEM[@id=$id]", {{"id", value}}))
            << value.toStdString();
}

TEST_F(SelectSingleNodeTest, TakesNumbersAndTruthValues)
{
    EXPECT_EQ(idOf(SelectSingleNode(document, "ROOT/ITEM[@n=$n]", {{"n", 3}})), "x");
    EXPECT_EQ(idOf(SelectSingleNode(document, "ROOT/ITEM[@n=$n]", {{"n", 1.0}})), "a");
    // boolean(@on) is true when the attribute exists, which holds for the third ITEM alone.
    EXPECT_EQ(idOf(SelectSingleNode(document, "ROOT/ITEM[boolean(@on)=$b]", {{"b", true}})), "x");
}

TEST_F(SelectSingleNodeTest, ReturnsTheFirstElementInDocumentOrder)
{
    // LAST comes first in the query but ITEM[2] comes first in the document, and the document's
    // order decides.
    EXPECT_EQ(serialize(SelectSingleNode(document, "ROOT/LAST | ROOT/ITEM[2]")).substr(0, 5),
              "<ITEM");
    EXPECT_EQ(idOf(SelectSingleNode(document, "ROOT/LAST | ROOT/ITEM[2]")), "a'b\"c");
    // The query matches attributes, which are not elements, so the result is a null node.
    EXPECT_FALSE(SelectSingleNode(document, "ROOT/ITEM/@id"));
    EXPECT_FALSE(SelectSingleNode(document, "ROOT/NOTHING"));
    EXPECT_EQ(idOf(SelectSingleNode(document.child("ROOT"), "ITEM[last()]")), "x");
}

TEST_F(SelectSingleNodeTest, RefusesBadQueriesAndVariables)
{
    EXPECT_THROW(SelectSingleNode(document, "ROOT/ITEM["), automation::Error);
    EXPECT_THROW(SelectSingleNode(document, "ROOT/"), automation::Error);
    EXPECT_THROW(SelectSingleNode(document, "ROOT/ITEM[@id=$undefined]"), automation::Error);
    // Valid XPath, but it yields a number and not a set of nodes.
    EXPECT_THROW(SelectSingleNode(document, "1 + 1"), automation::Error);
    EXPECT_THROW(SelectSingleNode(document, "ROOT/ITEM[@id=$d]", {{"d", QDate(2020, 1, 1)}}),
                 automation::Error);
    // The same query is shown to throw above; here the message must also quote it, so that the
    // faulty path can be recognised.
    try {
        SelectSingleNode(document, "ROOT/ITEM[");
    } catch (const automation::Error& e) {
        EXPECT_TRUE(e.description().contains("ROOT/ITEM[")) << e.description().toStdString();
    }
}

class EnsureXmlPathTest : public ::testing::Test {
protected:
    pugi::xml_document document = parse(
        "<SETTINGS><PLUGIN id=\"one\"/><PLUGIN id=\"t/w'o\"/></SETTINGS>");
    // A handle into document, not a copy, so it sees what the helpers change. It must be declared
    // after document, which it is initialised from.
    pugi::xml_node settings = document.child("SETTINGS");
};

TEST_F(EnsureXmlPathTest, CreatesTheMissingChainOnceAndThenReplacesText)
{
    SetXmlPathText(document, "SETTINGS/LOCAL/NEW/DEEP", "first");
    EXPECT_EQ(GetNodeText(SelectSingleNode(document, "SETTINGS/LOCAL/NEW/DEEP")), "first");

    pugi::xml_node deep = EnsureXmlPath(document, "SETTINGS/LOCAL/NEW/DEEP");
    // Gives the element a child element, to show that setting the text replaces all content and
    // not just earlier text.
    deep.append_child("CHILD").text().set("old");
    SetXmlPathText(document, "SETTINGS/LOCAL/NEW/DEEP", 2.5);

    EXPECT_EQ(serialize(settings.child("LOCAL")), "<LOCAL><NEW><DEEP>2.5</DEEP></NEW></LOCAL>");
    EXPECT_EQ(settings.select_nodes("LOCAL").size(), 1u);
    // Node equality means the very same element: it was kept, not deleted and made again.
    EXPECT_EQ(EnsureXmlPath(document, "SETTINGS/LOCAL/NEW/DEEP"), deep);

    // A null string leaves the element in place without even an empty text node.
    SetXmlPathText(document, "SETTINGS/LOCAL/NEW/DEEP", QString());
    EXPECT_FALSE(deep.first_child());
}

TEST_F(EnsureXmlPathTest, FindsExistingElementsWithAnyXPath)
{
    const pugi::xml_node second = settings.last_child();
    EXPECT_EQ(EnsureXmlPath(document, "SETTINGS/PLUGIN[2]"), second);
    EXPECT_EQ(EnsureXmlPath(document, "//PLUGIN[@id=$id]", {{"id", "t/w'o"}}), second);
    EXPECT_EQ(EnsureXmlPath(document, "SETTINGS"), settings);
}

TEST_F(EnsureXmlPathTest, CreatesBelowAnElementFoundThroughAVariable)
{
    // The PLUGIN part matches an existing element through $id; only OPTIONS and COLOR are missing
    // and get created, under the second PLUGIN.
    SetXmlPathText(document, "SETTINGS/PLUGIN[@id=$id]/OPTIONS/COLOR", "red",
                   {{"id", "t/w'o"}});
    EXPECT_EQ(serialize(settings),
              "<SETTINGS><PLUGIN id=\"one\"/><PLUGIN id=\"t/w'o\"><OPTIONS><COLOR>red</COLOR>"
              "</OPTIONS></PLUGIN></SETTINGS>");
}

TEST_F(EnsureXmlPathTest, RefusesWhatItCannotCreateAndLeavesTheDocumentAlone)
{
    const std::string before = serialize(document);
    const QString paths[] = {
        "NOPE",                       // the document element is never created
        "/NOPE",
        "SETTINGS/A[@x='1']",         // predicates, wildcards and axes are not names
        "SETTINGS/NEW/A[@x='1']/B",
        "SETTINGS/PLUGIN[1]/*",
        "SETTINGS/child::X",
        "SETTINGS/1ABC",
        "SETTINGS//X",                // the parent part "SETTINGS/" is no XPath
        "SETTINGS/NEW/X[",
    };
    for (const QString& path : paths) {
        EXPECT_THROW(EnsureXmlPath(document, path), automation::Error) << path.toStdString();
        EXPECT_THROW(SetXmlPathText(document, path, "v"), automation::Error) << path.toStdString();
        // Catches half-made chains: in "SETTINGS/NEW/A[@x='1']/B" the name NEW could be created,
        // but it must not be left behind when the next step is refused.
        EXPECT_EQ(serialize(document), before) << path.toStdString();
    }

    pugi::xml_document empty;
    EXPECT_THROW(EnsureXmlPath(empty, "SETTINGS"), automation::Error);
}

}  // namespace

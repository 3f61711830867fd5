/*
 * Checks the feed writer by parsing its output again and comparing the tree with the fields that
 * went in. Awkward texts must survive the round trip, empty fields must still give their elements,
 * and the order of elements is fixed. Further tests cover the image content, the enclosure's size
 * and type, and the sharing of items between caller and channel. Only a few checks look at the raw
 * string, for things a parser would hide, such as line breaks or a missing declaration.
 */
#include "RSSChannel.h"
#include "RSSItem.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <QStringList>

namespace {

// Parses a feed or item text; fails the test when it is not well-formed.
struct Parsed {
    // The document must live as long as the nodes taken from it, so tests keep the Parsed object
    // in a named variable while they read nodes; a bare handle would dangle.
    pugi::xml_document document;
    explicit Parsed(const QString& xml)
    {
        const QByteArray utf8 = xml.toUtf8();
        const auto result = document.load_buffer(utf8.constData(), size_t(utf8.size()));
        // EXPECT rather than ASSERT, because a constructor cannot use the fatal form, which
        // returns from the function. After a parse error the test goes on and its later checks may
        // fail as well.
        EXPECT_TRUE(result) << result.description() << ": " << qPrintable(xml);
    }
};

QString text(const pugi::xml_node& node)
{
    // A node without text, or a null node from a failed lookup, gives "", so an expected empty
    // text does not prove that the element exists. Tests of empty fields therefore compare
    // childNames too.
    return QString::fromUtf8(node.text().get());
}

QStringList childNames(const pugi::xml_node& node)
{
    QStringList names;
    // Keeps document order and repeats, so comparing the list checks presence, order and count at
    // once.
    for (const pugi::xml_node& child : node.children())
        names << QString::fromUtf8(child.name());
    return names;
}

// The order here must match the order of the append calls in RSSItem::appendTo, including the
// enclosure between comments and guid.
const QStringList kItemElements = {"title", "link", "description", "author", "category",
                                   "comments", "enclosure", "guid", "pubDate", "source"};

// Each value strains the escaping in another way: markup characters, both kinds of quotes, the
// CDATA end mark, letters outside ASCII, and text that already looks escaped. The last must be
// written as "&amp;amp; stays literal" to come back unchanged.
const QString kAwkward[] = {
    QStringLiteral("Fish & chips"),
    QStringLiteral("a < b > c"),
    QStringLiteral("it's \"quoted\""),
    QStringLiteral("end ]]> of CDATA"),
    QStringLiteral("Привет, 世界, ελληνικά"),
    QStringLiteral("&amp; stays literal"),
};

}  // namespace

TEST(RSSChannelTest, EmptyChannelWritesEveryElementOnOneLine)
{
    RSSChannel channel;
    const QString xml = channel.getXML();
    // Fixes the single quotes around attribute values as well as the start of the feed. The check
    // stops at "<title" and so leaves open how an empty element is closed.
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<rss version='2.0'><channel><title")));
    EXPECT_FALSE(xml.contains(QLatin1Char('\n')));
    EXPECT_FALSE(xml.contains(QStringLiteral("<?xml")));

    Parsed parsed(xml);
    const pugi::xml_node rss = parsed.document.document_element();
    EXPECT_STREQ(rss.name(), "rss");
    EXPECT_STREQ(rss.attribute("version").value(), "2.0");
    const pugi::xml_node channelElement = rss.child("channel");
    EXPECT_EQ(childNames(channelElement),
              (QStringList{"title", "link", "description", "language", "copyright",
                           "managingEditor", "webMaster", "pubDate", "lastBuildDate", "ttl",
                           "image"}));
    for (const pugi::xml_node& child : channelElement.children()) {
        const QString name = QString::fromUtf8(child.name());
        if (name == QLatin1String("copyright"))
            EXPECT_EQ(text(child), QStringLiteral("\u00A9 "));
        else if (name == QLatin1String("ttl"))
            EXPECT_EQ(text(child), QStringLiteral("0"));
        else
            EXPECT_EQ(text(child), QString()) << qPrintable(name);
    }
}

TEST(RSSChannelTest, ChannelFieldsRoundTripAwkwardText)
{
    for (const QString& value : kAwkward) {
        RSSChannel channel;
        channel.title = value;
        channel.link = value + "/link";
        channel.description = value;
        channel.language = QStringLiteral("en_us");
        channel.copyright = value;
        channel.managingEditor = value;
        channel.webMaster = value;
        channel.pubDate = QStringLiteral("Sun, 13 Dec 2026 18:58:39 +0000");
        channel.lastBuildDate = QStringLiteral("Mon, 14 Dec 2026 07:00:00 GMT");
        // A negative ttl shows that the number is written as it stands, without clamping, unlike
        // the enclosure length of an item.
        channel.ttl = -5;

        Parsed parsed(channel.getXML());
        const pugi::xml_node c = parsed.document.child("rss").child("channel");
        EXPECT_EQ(text(c.child("title")), value);
        EXPECT_EQ(text(c.child("link")), value + "/link");
        EXPECT_EQ(text(c.child("description")), value);
        EXPECT_EQ(text(c.child("language")), QStringLiteral("en_us"));
        EXPECT_EQ(text(c.child("copyright")), QStringLiteral("\u00A9 ") + value);
        EXPECT_EQ(text(c.child("managingEditor")), value);
        EXPECT_EQ(text(c.child("webMaster")), value);
        // Dates are the caller's texts and come back character for character.
        EXPECT_EQ(text(c.child("pubDate")), QStringLiteral("Sun, 13 Dec 2026 18:58:39 +0000"));
        EXPECT_EQ(text(c.child("lastBuildDate")), QStringLiteral("Mon, 14 Dec 2026 07:00:00 GMT"));
        EXPECT_EQ(text(c.child("ttl")), QStringLiteral("-5"));
    }
}

TEST(RSSChannelTest, ImageKeepsChildElementsAndEscapesPlainText)
{
    RSSChannel channel;
    // The ampersands are escaped here because this image text is itself XML. They are decoded once
    // when the fragment is parsed and escaped again on output, so the feed's reader sees
    // "a=1&b=2".
    channel.image = QStringLiteral("<url>http://x/a.jpg?a=1&amp;b=2</url><title>T &amp; U</title>");
    {
        Parsed parsed(channel.getXML());
        const pugi::xml_node image = parsed.document.child("rss").child("channel").child("image");
        EXPECT_EQ(childNames(image), (QStringList{"url", "title"}));
        EXPECT_EQ(text(image.child("url")), QStringLiteral("http://x/a.jpg?a=1&b=2"));
        EXPECT_EQ(text(image.child("title")), QStringLiteral("T & U"));
    }
    // None of these yields child elements: the unclosed tag and the bare "<" make the fragment
    // parse fail, and "a & b" has no tags at all. Each must come back as the element's plain text.
    for (const QString& value : {QStringLiteral("a & b"), QStringLiteral("<url>unclosed"),
                                 QStringLiteral("x < y")}) {
        channel.image = value;
        Parsed parsed(channel.getXML());
        EXPECT_EQ(text(parsed.document.child("rss").child("channel").child("image")), value);
    }
}

TEST(RSSItemTest, FieldsRoundTripAwkwardText)
{
    for (const QString& value : kAwkward) {
        RSSItem item;
        // A different suffix for each field makes a mix-up between two fields show, which equal
        // values would hide.
        item.title = value + "1";
        item.link = value + "2";
        item.description = value + "3";
        item.author = value + "4";
        item.category = value + "5";
        item.comments = value + "6";
        // The address must end in ".mp3" for the type check below, since no enclosureType is set
        // and the type is taken from the ending.
        item.enclosure = value + ".mp3";
        item.guid = value + "8";
        item.pubDate = value + "9";
        item.source = value + "10";

        const QString xml = item.getXML();
        EXPECT_FALSE(xml.contains(QLatin1Char('\n')));
        Parsed parsed(xml);
        const pugi::xml_node element = parsed.document.document_element();
        EXPECT_STREQ(element.name(), "item");
        EXPECT_EQ(childNames(element), kItemElements);
        EXPECT_EQ(text(element.child("title")), value + "1");
        EXPECT_EQ(text(element.child("link")), value + "2");
        EXPECT_EQ(text(element.child("description")), value + "3");
        EXPECT_EQ(text(element.child("author")), value + "4");
        EXPECT_EQ(text(element.child("category")), value + "5");
        EXPECT_EQ(text(element.child("comments")), value + "6");
        // The address is stored in an attribute, where quotes need escaping too, so the quoted
        // sample tests more here than it does in element text.
        EXPECT_EQ(QString::fromUtf8(element.child("enclosure").attribute("url").value()),
                  value + ".mp3");
        EXPECT_STREQ(element.child("enclosure").attribute("type").value(), "audio/mpeg");
        EXPECT_EQ(text(element.child("guid")), value + "8");
        EXPECT_EQ(text(element.child("pubDate")), value + "9");
        EXPECT_EQ(text(element.child("source")), value + "10");
    }
}

TEST(RSSItemTest, EmptyItemStillWritesEveryElementAndAnEmptyEnclosure)
{
    Parsed parsed(RSSItem().getXML());
    const pugi::xml_node element = parsed.document.child("item");
    EXPECT_EQ(childNames(element), kItemElements);
    const pugi::xml_node enclosure = element.child("enclosure");
    // Checked separately and fatally, because value() gives "" for a missing attribute as well,
    // and the comparisons with "" below could not tell the two apart.
    ASSERT_TRUE(enclosure.attribute("url"));
    ASSERT_TRUE(enclosure.attribute("length"));
    ASSERT_TRUE(enclosure.attribute("type"));
    EXPECT_STREQ(enclosure.attribute("url").value(), "");
    EXPECT_STREQ(enclosure.attribute("length").value(), "0");
    EXPECT_STREQ(enclosure.attribute("type").value(), "");
}

TEST(RSSItemTest, TheEnclosureCarriesTheFilesSizeAndType)
{
    // An address that names no file (a service page with a query) takes the
    // type of the file it serves; a size that is not known is written as 0.
    const struct {
        const char* url;
        // The size is 64-bit: the 5000000000 bytes of the second case do not fit into 32 bits and
        // would be cut short by a narrower type.
        qint64 length;
        const char* type;
        const char* writtenLength;
        const char* writtenType;
    } cases[] = {
        {"http://h/AssetManager/am_Preview.jsp?asset=A-1", 48213, "audio/mpeg", "48213", "audio/mpeg"},
        {"http://h/AssetManager/am_Preview.jsp?asset=A-2", 5000000000, "video/mp4", "5000000000", "video/mp4"},
        {"http://h/talk.m4v", 0, "video/mp4", "0", "video/mp4"},
        {"http://h/talk.mp3", 1024, "", "1024", "audio/mpeg"},
        {"http://h/talk.mp3", -1, "", "0", "audio/mpeg"},
    };
    // The talk.m4v case sets "video/mp4" although the ending alone would give "video/x-m4v", so it
    // shows that the given type wins. With an empty type talk.mp3 falls back to "audio/mpeg", and
    // its length of -1 is written as 0.
    for (const auto& c : cases) {
        RSSItem item;
        item.enclosure = QString::fromUtf8(c.url);
        item.enclosureLength = c.length;
        item.enclosureType = QString::fromUtf8(c.type);
        Parsed parsed(item.getXML());
        const pugi::xml_node enclosure = parsed.document.child("item").child("enclosure");
        EXPECT_STREQ(enclosure.attribute("url").value(), c.url);
        EXPECT_STREQ(enclosure.attribute("length").value(), c.writtenLength) << c.url << " " << c.length;
        EXPECT_STREQ(enclosure.attribute("type").value(), c.writtenType) << c.url;
    }
}

TEST(RSSItemTest, EnclosureTypeFromTheLastFourCharacters)
{
    const struct {
        const char* enclosure;
        const char* type;
    } cases[] = {
        {"http://h/podcast.mp3", "audio/mpeg"},
        {"http://h/PODCAST.MP3", "audio/mpeg"},
        {"a.m4a", "audio/x-m4a"},
        {"a.Mp4", "video/mp4"},
        {"a.m4v", "video/x-m4v"},
        {"a.mov", "video/quicktime"},
        {"slides.pdf", "application/pdf"},
        {"a.mpeg", ""},
        {"a.mp3?x=1", ""},
        {"mp3", ""},
        {"", ""},
    };
    // Each name is checked twice, directly and through a written item, so the fallback in appendTo
    // is covered too. "a.mpeg" gets no type because its last four characters are "mpeg", without
    // the dot.
    for (const auto& c : cases) {
        EXPECT_EQ(RSSItem::mediaTypeFor(QString::fromUtf8(c.enclosure)), QString::fromUtf8(c.type))
            << c.enclosure;
        RSSItem item;
        item.enclosure = QString::fromUtf8(c.enclosure);
        Parsed parsed(item.getXML());
        EXPECT_STREQ(parsed.document.child("item").child("enclosure").attribute("type").value(),
                     c.type);
    }
}

TEST(RSSChannelTest, ItemsAreSharedAndWrittenInOrderOfAddition)
{
    RSSChannel channel;
    auto first = std::make_shared<RSSItem>();
    auto second = std::make_shared<RSSItem>();
    first->title = QStringLiteral("first");
    second->title = QStringLiteral("second");
    channel.addItem(first);
    channel.addItem(second);
    // The first item is added a second time on purpose: the channel must neither merge repeats nor
    // move the earlier entry.
    channel.addItem(first);
    // A change after adding shows in the feed: the channel holds the item itself.
    first->title = QStringLiteral("first, changed");

    const QString xml = channel.getXML();
    EXPECT_TRUE(xml.endsWith(QStringLiteral("</item></channel></rss>")));
    Parsed parsed(xml);
    QStringList titles;
    // children("item") passes over the channel's own elements, whose title would otherwise be easy
    // to confuse with those of the items.
    for (const pugi::xml_node& item : parsed.document.child("rss").child("channel").children("item"))
        titles << text(item.child("title"));
    EXPECT_EQ(titles, (QStringList{"first, changed", "second", "first, changed"}));
    // Items follow every channel element.
    EXPECT_EQ(childNames(parsed.document.child("rss").child("channel")).indexOf("item"), 11);
}

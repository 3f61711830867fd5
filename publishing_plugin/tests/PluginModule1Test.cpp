// The plug-in's helper module and its debug log.

#include "Automation.h"
#include "PluginModule1.h"
#include "PluginTestSupport.h"
#include "XmlTextHelpers.h"

#include <QRegularExpression>

using namespace Module1;

TEST(PluginModule1Test, URLEncodeKeepsLettersAndDigitsAndEncodesTheRestAsUtf8)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("a b/c"), QStringLiteral("a%20b%2Fc")},
        {QStringLiteral("\t"), QStringLiteral("%09")},
        {QString(), QString()},
        {QStringLiteral("~-._"), QStringLiteral("%7E%2D%2E%5F")},
        {QStringLiteral("AZaz09"), QStringLiteral("AZaz09")},
        {QString(QChar(0xE9)), QStringLiteral("%C3%A9")},
        {QString(QChar(0x20AC)), QStringLiteral("%E2%82%AC")},
        {QString(QChar(0xFFFD)), QStringLiteral("%EF%BF%BD")},
        {QStringLiteral("a&b=c?d"), QStringLiteral("a%26b%3Dc%3Fd")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(URLEncode(c.in), c.out) << qPrintable(c.in);
}

TEST(PluginModule1Test, XMLEncodeEscapesEveryMarkupCharacterOnce)
{
    EXPECT_EQ(XMLEncode(QStringLiteral("a&lt;")), QStringLiteral("a&amp;lt;"));
    EXPECT_EQ(XMLEncode(QStringLiteral("<a href=\"x\">'&'</a>")),
              QStringLiteral("&lt;a href=&quot;x&quot;&gt;&apos;&amp;&apos;&lt;/a&gt;"));
    EXPECT_EQ(XMLEncode(12), QStringLiteral("12"));
}

TEST(PluginModule1Test, ReadersGiveTheirDefaultsOnlyForWhatIsAbsent)
{
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string("<E a='x' empty=''>one<![CDATA[<two>]]><C>three</C></E>"));
    const pugi::xml_node e = document.child("E");

    EXPECT_EQ(GetAttributeOr(e, QStringLiteral("a"), QStringLiteral("d")), QStringLiteral("x"));
    EXPECT_EQ(GetAttributeOr(e, QStringLiteral("empty"), QStringLiteral("d")), QString());
    EXPECT_EQ(GetAttributeOr(e, QStringLiteral("missing"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(GetAttributeOr(pugi::xml_node(), QStringLiteral("a"), QStringLiteral("d")),
              QStringLiteral("d"));

    EXPECT_EQ(NodeTextOr(e, QStringLiteral("d")), QVariant(QStringLiteral("one<two>three")));
    // The default comes back with its own type.
    const QVariant missing = NodeTextOr(e.child("NONE"), -1);
    EXPECT_EQ(missing.typeId(), QMetaType::Int);
    EXPECT_EQ(missing.toInt(), -1);
}

TEST(PluginModule1Test, EnsureNodeCreatesMissingElementsLastUnderTheirParents)
{
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string("<SETTINGS><LOCAL/><HALVORA/></SETTINGS>"));

    const pugi::xml_node theme = EnsureNode(document, QStringLiteral("SETTINGS/MRU/THEME"));
    EXPECT_STREQ(theme.name(), "THEME");
    EXPECT_EQ(XmlText(document), QStringLiteral("<SETTINGS><LOCAL/><HALVORA/><MRU><THEME/></MRU></SETTINGS>"));
    // Found, not created again.
    EXPECT_EQ(EnsureNode(document, QStringLiteral("SETTINGS/MRU/THEME")), theme);

    SetNodeText(document, QStringLiteral("SETTINGS/MRU/DEPLOYMENTENVIRONMENTID"), 7);
    SetNodeText(document.child("SETTINGS"), QStringLiteral("MRU/THEME"), QStringLiteral("a<&"));
    EXPECT_EQ(XmlText(document),
              QStringLiteral("<SETTINGS><LOCAL/><HALVORA/><MRU><THEME>a&lt;&amp;</THEME>"
                             "<DEPLOYMENTENVIRONMENTID>7</DEPLOYMENTENVIRONMENTID></MRU></SETTINGS>"));

    // Neither the document element nor anything that is not an element name is made.
    EXPECT_THROW(EnsureNode(document, QStringLiteral("OTHER/X")), automation::Error);
    EXPECT_THROW(EnsureNode(document, QStringLiteral("SETTINGS/A[@b='c']")), automation::Error);
    EXPECT_THROW(EnsureNode(document, QStringLiteral("SETTINGS/a b")), automation::Error);
    EXPECT_EQ(XmlText(document),
              QStringLiteral("<SETTINGS><LOCAL/><HALVORA/><MRU><THEME>a&lt;&amp;</THEME>"
                             "<DEPLOYMENTENVIRONMENTID>7</DEPLOYMENTENVIRONMENTID></MRU></SETTINGS>"));
}

TEST(PluginModule1Test, DurationsAndUnits)
{
    const struct {
        double seconds;
        const char* text;
    } durations[] = {
        {0, "00:00:00"},        {3725, "01:02:05"},    {360000, "100:00:00"},
        {59.6, "00:01:00"},     {118.5, "00:01:58"},   {119.5, "00:02:00"},
        {3599.4, "00:59:59"},
    };
    for (const auto& d : durations)
        EXPECT_EQ(FormatDuration(d.seconds), QString::fromLatin1(d.text)) << d.seconds;
    EXPECT_THROW(FormatDuration(32768.0 * 3600), automation::Error);

    const struct {
        const char* unit;
        double seconds;
    } units[] = {
        {"SECONDS", 2},       {"MINUTES", 120},        {"HOURS", 7200},   {"DAYS", 172800},
        {"MONTHS", 5184000},  {"YEARS", 63072000},     {"minutes", 0},    {"MB", 0},
    };
    for (const auto& u : units)
        EXPECT_DOUBLE_EQ(ToSeconds(2, QString::fromLatin1(u.unit)), u.seconds) << u.unit;

    EXPECT_EQ(Pad2(7), QStringLiteral("07"));
    EXPECT_EQ(Pad2(12), QStringLiteral("12"));
    EXPECT_EQ(Pad2(-5), QStringLiteral("0-5"));
}

TEST(PluginModule1Test, StripControlCharsEmptiesTheCallersText)
{
    QString lines = QStringLiteral("\r\n\r\n");
    EXPECT_EQ(StripControlChars(lines), QString());
    EXPECT_EQ(lines, QString());
    QString mixed = QStringLiteral("a\tb\fc\vd") + QChar(0) + QStringLiteral("e");
    EXPECT_EQ(StripControlChars(mixed), QStringLiteral("a\tbcde"));
}

class PluginFilesTest : public AppFolderTest {};

TEST_F(PluginFilesTest, FileExistsOnlyForFiles)
{
    const QString file = dir.filePath(QStringLiteral("hv.xml"));
    writeFile(file, "<HVPROJECT/>");
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FileExists(dir.path()));
    EXPECT_FALSE(FileExists(dir.filePath(QStringLiteral("missing.xml"))));
    EXPECT_FALSE(FileExists(QString()));
}

TEST_F(PluginFilesTest, OpenDialogGoesThroughThePrompter)
{
    prompter->files.push_back(QStringLiteral("/decks/a.pptx"));
    EXPECT_EQ(ShowOpenDialog(nullptr, QStringLiteral("Choose a deck"), QStringLiteral("pptx"),
                             QStringLiteral("Decks|*.pptx"), QStringLiteral("/decks")),
              QStringLiteral("/decks/a.pptx"));
    EXPECT_EQ(ShowOpenDialog(nullptr, QStringLiteral("Choose a deck"), QString(), QString(),
                             QString()),
              QString());
    ASSERT_EQ(prompter->prompts.size(), 2);
    EXPECT_EQ(prompter->prompts.at(0).text, QStringLiteral("Choose a deck"));
    EXPECT_EQ(prompter->prompts.at(0).title, QStringLiteral("/decks"));
}

TEST_F(PluginFilesTest, DebugLogLinesCarryTimeDepthAndMessage)
{
    const QString log = dir.filePath(QStringLiteral("debug.txt"));
    WriteDebugLog(log, QString(), 1);
    WriteDebugLog(QString(), QStringLiteral("nowhere"), 1);
    EXPECT_FALSE(QFile::exists(log));

    WriteDebugLog(log, QStringLiteral("Encoding"), 2);
    WriteDebugLog(log, QStringLiteral("Done"), -1);
    const QString text = QString::fromUtf8(readFile(log));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3) << qPrintable(text);
    EXPECT_EQ(lines.at(2), QString());
    const QRegularExpression form(QStringLiteral("^\\[[^\\]]*\\d[^\\]]*\\] (\\t*)(.*)$"));
    const QRegularExpressionMatch first = form.match(lines.at(0));
    ASSERT_TRUE(first.hasMatch()) << qPrintable(lines.at(0));
    EXPECT_EQ(first.captured(1), QStringLiteral("\t\t"));
    EXPECT_EQ(first.captured(2), QStringLiteral("Encoding"));
    const QRegularExpressionMatch second = form.match(lines.at(1));
    ASSERT_TRUE(second.hasMatch());
    EXPECT_EQ(second.captured(1), QString());

    // A log under a regular file cannot be written, even as root.
    EXPECT_THROW(WriteDebugLog(log + QStringLiteral("/debug.txt"), QStringLiteral("x"), 0),
                 automation::Error);
}

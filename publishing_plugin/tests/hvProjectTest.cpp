// The local publish record "hv.xml", with small records standing in for the
// service client's template, theme and data record (each writes and reads
// its own element, as the client's records do).

#include "FullDisk.h"
#include "PluginTestSupport.h"
#include "hvProject.h"

#include <QFileInfo>

namespace {

QString attribute(const pugi::xml_node& e, const char* name)
{
    return QString::fromUtf8(e.attribute(name).value());
}

// Builds one element through pugixml, so any value is well-formed.
QString element(const char* name, const QList<std::pair<const char*, QString>>& attributes)
{
    pugi::xml_document document;
    pugi::xml_node e = document.append_child(name);
    // The list order becomes the attribute order in the text, which the tests that compare whole
    // files or getXML results byte for byte depend on.
    for (const auto& [key, value] : attributes)
        e.append_attribute(key).set_value(value.toUtf8().constData());
    return XmlText(document);
}

struct FakeTemplate {
    QString guid;
    QString flagText;
    QString flags() const { return flagText; }
    QString getXML() const
    {
        return element("TEMPLATE", {{"GUID", guid}, {"FLAGS", flagText}});
    }
    void readXML(const pugi::xml_node& e)
    {
        guid = attribute(e, "GUID");
        flagText = attribute(e, "FLAGS");
    }
};

struct FakeTheme {
    QString guid;
    QString getXML() const { return element("THEME", {{"GUID", guid}}); }
    void readXML(const pugi::xml_node& e) { guid = attribute(e, "GUID"); }
};

struct FakeDataRecord {
    QString guid;
    // Lets a test make the record's text malformed, which element() cannot produce. An empty
    // string switches it off, and readXML leaves it alone, so it does not take part in a round
    // trip.
    QString broken;  // when set, getXML writes this text as it is
    QString getXML() const
    {
        return broken.isEmpty() ? element("DATARECORD", {{"guid", guid}}) : broken;
    }
    void readXML(const pugi::xml_node& e) { guid = attribute(e, "guid"); }
};

using Project = BasicHvProject<FakeTemplate, FakeTheme, FakeDataRecord>;

// Each call makes a separate object, so a test can compare pointers to tell which template was
// picked.
std::shared_ptr<FakeTemplate> makeTemplate(const QString& guid, const QString& flags)
{
    return std::make_shared<FakeTemplate>(FakeTemplate{guid, flags});
}

}  // namespace

class HvProjectTest : public AppFolderTest {
protected:
    // Only the path: the file does not exist until a test saves or writes it.
    QString hvXml() const { return dir.filePath(QStringLiteral("hv.xml")); }
};

TEST_F(HvProjectTest, ANewRecordSavesAnEmptyProject)
{
    Project project;
    EXPECT_EQ(project.deploymentEnvironmentID(), -1);
    ASSERT_TRUE(project.Save(hvXml()));
    // Compared byte for byte, so this fixes the attribute order, the single quotes and the absence
    // of a declaration and line breaks. It also shows that a new project already owns a theme and
    // a data record, and writes TEMPLATES even when the list is empty.
    EXPECT_EQ(readFile(hvXml()),
              QByteArray("<HVPROJECT guid='' deploymentEnvironmentID='-1' link=''><TEMPLATES/>"
                         "<THEME GUID=''/><DATARECORD guid=''/></HVPROJECT>"));
    EXPECT_TRUE(prompter->prompts.isEmpty());
}

TEST_F(HvProjectTest, ALinkWithAmpersandAndApostropheRoundTrips)
{
    // Pasted unescaped into link='...', the apostrophe after b= would end the attribute, and the
    // rest could bring in an EVIL element. The value holds both kinds of quote, so changing the
    // quote character would not be enough without escaping.
    const QString link =
        QStringLiteral("http://hv.example.com/p?a=1&b='2'\"><EVIL/><x y='");
    Project project;
    project.setGuid(QStringLiteral("PROJ-1"));
    project.setDeploymentEnvironmentID(3);
    project.setLinkUrl(link);
    project.templateList()->append(makeTemplate(QStringLiteral("T&1"), QStringLiteral("P")));
    project.templateList()->append(makeTemplate(QStringLiteral("T'2"), QStringLiteral("B")));
    project.theme()->guid = QStringLiteral("TH<1>");
    project.dr()->guid = QStringLiteral("DR-1");
    ASSERT_TRUE(project.Save(hvXml()));
    EXPECT_TRUE(prompter->prompts.isEmpty());

    // The values stay values: no element was added by them.
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(hvXml().toUtf8().constData()));
    const pugi::xml_node root = document.child("HVPROJECT");
    int children = 0;
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling())
        ++children;
    // TEMPLATES, THEME and DATARECORD. The two templates sit inside TEMPLATES and are not counted
    // here.
    EXPECT_EQ(children, 3);
    EXPECT_FALSE(document.select_node("//EVIL"));

    Project read;
    ASSERT_TRUE(read.Load(hvXml()));
    EXPECT_EQ(read.linkUrl(), link);
    EXPECT_EQ(read.guid(), QStringLiteral("PROJ-1"));
    EXPECT_EQ(read.deploymentEnvironmentID(), 3);
    ASSERT_EQ(read.templateList()->size(), 2);
    EXPECT_EQ(read.templateList()->at(0)->guid, QStringLiteral("T&1"));
    EXPECT_EQ(read.templateList()->at(1)->guid, QStringLiteral("T'2"));
    EXPECT_EQ(read.theme()->guid, QStringLiteral("TH<1>"));
    EXPECT_EQ(read.dr()->guid, QStringLiteral("DR-1"));
    // Covers what the single checks above leave out, such as the templates' flags P and B.
    EXPECT_EQ(read.getXML(), project.getXML());

    // Reading it again does not double the templates.
    ASSERT_TRUE(read.Load(hvXml()));
    // The same object is loaded twice, so a reader that appended to the list it already has would
    // give 4 here.
    EXPECT_EQ(read.templateList()->size(), 2);
}

TEST_F(HvProjectTest, ReadingFillsWhatTheElementHolds)
{
    pugi::xml_document document;
    // Leaves out deploymentEnvironmentID, THEME and DATARECORD, to show that a missing attribute
    // and a missing record are treated differently.
    ASSERT_TRUE(document.load_string("<HVPROJECT guid='G' link='L'><TEMPLATES/></HVPROJECT>"));
    Project project;
    auto theme = std::make_shared<FakeTheme>(FakeTheme{QStringLiteral("KEPT")});
    project.setTheme(theme);
    project.setDeploymentEnvironmentID(9);
    project.readXML(document.child("HVPROJECT"));
    // The 9 set before is not kept: a missing attribute puts the number back to its default of -1.
    EXPECT_EQ(project.deploymentEnvironmentID(), -1);
    EXPECT_EQ(project.guid(), QStringLiteral("G"));
    EXPECT_EQ(project.linkUrl(), QStringLiteral("L"));
    // No THEME or DATARECORD element: the records stay as they were.
    EXPECT_EQ(project.theme(), theme);
    EXPECT_EQ(project.theme()->guid, QStringLiteral("KEPT"));
}

TEST_F(HvProjectTest, PresentationAndLobbyTemplatesByTheirCapitalFlags)
{
    Project project;
    EXPECT_EQ(project.getPresentationTemplate(), nullptr);
    // The flags match by case and anywhere in the text. "pb" matches neither role, "XP" is the
    // first with a P, and "PB" is the first with a B. "PB" would do as a presentation template
    // too, but comes later in the list.
    auto lower = makeTemplate(QStringLiteral("lower"), QStringLiteral("pb"));
    auto first = makeTemplate(QStringLiteral("first"), QStringLiteral("XP"));
    auto second = makeTemplate(QStringLiteral("second"), QStringLiteral("PB"));
    auto list = std::make_shared<Project::TemplateList>(Project::TemplateList{lower, first, second});
    project.setTemplateList(list);
    // The project shares the list it is given instead of copying it, so later changes through
    // either pointer are seen by both.
    EXPECT_EQ(project.templateList(), list);
    EXPECT_EQ(project.getPresentationTemplate(), first);
    EXPECT_EQ(project.getLobbyTemplate(), second);
}

TEST_F(HvProjectTest, LoadTellsWhetherTheFileParsed)
{
    Project project;
    project.setGuid(QStringLiteral("UNCHANGED"));
    EXPECT_FALSE(project.Load(hvXml()));  // missing
    // The start tag is never closed, so parsing fails.
    writeFile(hvXml(), "<HVPROJECT guid='X'");
    EXPECT_FALSE(project.Load(hvXml()));
    writeFile(hvXml(), "<OTHER guid='X'/>");
    // Load answers for the parsing alone: a well-formed file with another root element counts as
    // loaded, yet nothing is read from it.
    EXPECT_TRUE(project.Load(hvXml()));
    EXPECT_EQ(project.guid(), QStringLiteral("UNCHANGED"));
}

TEST_F(HvProjectTest, ARecordThatCannotBeWrittenLeavesTheOldFile)
{
    writeFile(hvXml(), "<HVPROJECT guid='OLD'/>");
    Project project;
    // The apostrophe after a ends the value early, and the stray b' makes the element malformed.
    // Save has to notice this before it touches the file on disk.
    project.dr()->broken = QStringLiteral("<DATARECORD guid='a'b'/>");
    EXPECT_FALSE(project.Save(hvXml()));
    EXPECT_EQ(prompter->messages(), QStringList{QStringLiteral("HV Project file is corrupt ")});
    EXPECT_EQ(readFile(hvXml()), QByteArray("<HVPROJECT guid='OLD'/>"));

    // A file that cannot be written is named with the reason; the old one stays.
    struct Case {
        const char* what;
        QString path;
        QString reason;
        // Bytes to leave free before saving; -1 means the case does not fill the disk.
        qint64 leaveFree;  // on a full disk
    };
    FullDisk disk;
    ASSERT_TRUE(disk.isValid()) << disk.error().toStdString();
    const QString onDisk = disk.filePath(QStringLiteral("hv.xml"));
    // Has to be written before the loop fills the disk, as there would be no room for it
    // afterwards.
    writeFile(onDisk, "<HVPROJECT guid='OLD'/>");
    const Case cases[] = {
        {"folder is a file", hvXml() + QStringLiteral("/hv.xml"), QStringLiteral("Not a directory"), -1},
        {"full disk", onDisk, QStringLiteral("No space left on device"), 0},
    };
    // With well-formed text again, Save gets past the check of the record and fails at the writing
    // itself.
    project.dr()->broken.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case expects exactly one message, so those of the step before must go first.
        prompter->prompts.clear();
        if (c.leaveFree >= 0)
            ASSERT_TRUE(disk.fill(c.leaveFree));
        EXPECT_FALSE(project.Save(c.path));
        EXPECT_EQ(prompter->messages(),
                  QStringList{QStringLiteral("Cannot write %1: %2").arg(c.path, c.reason)});
        EXPECT_EQ(prompter->prompts.value(0).title, QStringLiteral("ZelvoHV"));
    }
    EXPECT_EQ(readFile(hvXml()), QByteArray("<HVPROJECT guid='OLD'/>"));
    EXPECT_EQ(readFile(onDisk), QByteArray("<HVPROJECT guid='OLD'/>"));
    // The failed save leaves no partial or temporary file beside the old one.
    EXPECT_EQ(disk.names(), QStringList{QStringLiteral("hv.xml")});
}

// The record over the service client's own records: a new one saves, and a
// record with a template, theme and data record reads back equal.
TEST_F(HvProjectTest, TheClientsRecordsRoundTrip)
{
    // Nothing has been set on the client's records here, so their default state must also give
    // text that Save accepts.
    hvProject fresh;
    ASSERT_TRUE(fresh.Save(hvXml()));

    hvProject project;
    project.setGuid(QStringLiteral("PROJ-7"));
    project.setLinkUrl(QStringLiteral("http://hv.example.com/p?a=1&b='2'"));
    auto presentation = std::make_shared<TemplateInfo>();
    presentation->setGuid(QStringLiteral("T-1"));
    presentation->setFlags(QStringLiteral("P"));
    project.templateList()->append(presentation);
    project.theme()->setGuid(QStringLiteral("TH-1"));
    project.dr()->setGuid(QStringLiteral("DR-1"));
    project.dr()->setName(QStringLiteral("Talk & notes"));
    ASSERT_TRUE(project.Save(hvXml()));
    EXPECT_TRUE(prompter->prompts.isEmpty());

    hvProject read;
    ASSERT_TRUE(read.Load(hvXml()));
    EXPECT_EQ(read.guid(), QStringLiteral("PROJ-7"));
    EXPECT_EQ(read.linkUrl(), QStringLiteral("http://hv.example.com/p?a=1&b='2'"));
    // Stops the test here when no template with flag P came back, since the next line dereferences
    // it.
    ASSERT_TRUE(read.getPresentationTemplate());
    EXPECT_EQ(read.getPresentationTemplate()->guid(), QStringLiteral("T-1"));
    EXPECT_EQ(read.theme()->guid(), QStringLiteral("TH-1"));
    EXPECT_EQ(read.dr()->guid(), QStringLiteral("DR-1"));
    EXPECT_EQ(read.dr()->name(), QStringLiteral("Talk & notes"));
    EXPECT_EQ(read.getXML(), project.getXML());
}

// A record whose template, theme or data record holds a value its reader cannot
// take (a hand-edited or damaged file) is a file that does not load: no exception
// reaches the windows that load it, and the record stays as it was.
TEST_F(HvProjectTest, ARecordThatDoesNotReadLeavesTheRecordAsItWas)
{
    // One fault for each kind of record, nested below a root whose guid is valid. A reader that
    // applied the guid before reaching the bad value would leave NEW in the project.
    const char* files[] = {
        "<HVPROJECT guid='NEW'><TEMPLATES><TEMPLATE><WIDTH>wide</WIDTH></TEMPLATE></TEMPLATES></HVPROJECT>",
        "<HVPROJECT guid='NEW'><THEME><HEIGHT>3e10</HEIGHT></THEME></HVPROJECT>",
        "<HVPROJECT guid='NEW'><DATARECORD><ENTRIES><ENTRY hidden='maybe'/></ENTRIES></DATARECORD></HVPROJECT>",
    };
    for (const char* file : files) {
        hvProject project;
        project.setGuid(QStringLiteral("OLD"));
        project.dr()->setName(QStringLiteral("Kept"));
        writeFile(hvXml(), file);
        // Starts as true so that a Load that throws, and so never assigns, fails the check for
        // false as well.
        bool loaded = true;
        EXPECT_NO_THROW(loaded = project.Load(hvXml())) << file;
        EXPECT_FALSE(loaded) << file;
        EXPECT_EQ(project.guid(), QStringLiteral("OLD")) << file;
        EXPECT_EQ(project.dr()->name(), QStringLiteral("Kept")) << file;
        // Matters most for the first file, where a template that was only partly read must not
        // stay in the list.
        EXPECT_TRUE(project.templateList()->isEmpty()) << file;
    }
}

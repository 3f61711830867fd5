// The content records: companion flags, lookups, and the DATARECORD, TEMPLATE
// and THEME documents written and read back.

#include "Automation.h"
#include "DataRecord.h"
#include "ProjectRecords.h"
#include "TemplateInfo.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// An entry as a caller builds one: bound guids, fields, and a value object.
DataRecordEntry* makeEntry(const QString& label, const QStringList& guids, const QString& value,
                           const QString& assetGuid = {}, const QString& dependencies = {})
{
    // The entry comes back as a raw pointer with no owner of its own; makeRecord hands it on to a
    // Collection.
    auto* entry = new DataRecordEntry;
    // A new entry already holds an empty guid list, so guids can be added without setting a list
    // first. The value object has no such default and is built below.
    for (const QString& guid : guids)
        entry->guidList()->Add(guid);
    entry->setLabel(label);
    auto* v = new DataRecordEntryValue;
    v->setValue(value);
    v->setAssetGuid(assetGuid);
    v->setAssetDependencies(dependencies);
    entry->setValue(v);
    return entry;
}

std::unique_ptr<DataRecord> makeRecord(const QList<DataRecordEntry*>& entries,
                                       const QStringList& templates)
{
    auto record = std::make_unique<DataRecord>();
    // A bare DataRecord throws from GetEntry and getXML, so both lists are assigned even when a
    // test leaves them empty.
    record->setEntries(new Collection);
    record->setTemplateGuidList(new Collection);
    for (DataRecordEntry* entry : entries)
        record->entries()->Add(QVariant::fromValue<QObject*>(entry));
    for (const QString& guid : templates)
        record->templateGuidList()->Add(guid);
    return record;
}

// Index counts from 1, as Collection does, so the first entry is entryAt(record, 1).
DataRecordEntry* entryAt(const DataRecord& record, int index)
{
    return record.entries()->itemAs<DataRecordEntry>(index);
}

// Flattens a list so that its order, size and content can be compared in one step. The list must
// not be null.
QStringList texts(const Collection* list)
{
    QStringList items;
    for (const QVariant& item : list->items())
        items << item.toString();
    return items;
}

}  // namespace

// Comparing the whole string fixes the order of the attributes, the single quotes, the capitalised
// True and False and the CDATA around each value. Fields that were never set still appear as empty
// attributes.
TEST(DataRecordDocument, isWrittenInItsOwnForm)
{
    // Two guids show the comma join, guid='G1,G2'. With both asset fields empty, the VALUE element
    // carries no attributes at all.
    DataRecordEntry* title = makeEntry(QStringLiteral("Title"), {QStringLiteral("G1"), QStringLiteral("G2")},
                                       QStringLiteral("Welcome"));
    title->setDescription(QStringLiteral("Top line"));
    title->setTypeName(QStringLiteral("text"));
    title->setHidden(true);
    // The opposite case: no guids and no value text, but both asset fields set. The VALUE element
    // then gains its two attributes and keeps an empty CDATA section.
    DataRecordEntry* video = makeEntry(QStringLiteral("Video"), {}, QString(), QStringLiteral("A1"),
                                       QStringLiteral("D1"));
    std::unique_ptr<DataRecord> record = makeRecord({title, video}, {QStringLiteral("T1")});
    record->setGuid(QStringLiteral("R1"));
    record->setName(QStringLiteral("Project"));

    EXPECT_EQ(record->getXML(),
              QStringLiteral(
                  "<DATARECORD guid='R1' name='Project'><ENTRIES>"
                  "<ENTRY guid='G1,G2' label='Title' description='Top line' type='text' ext='' "
                  "format='' escaped='False' hidden='True'><VALUE><![CDATA[Welcome]]></VALUE></ENTRY>"
                  "<ENTRY guid='' label='Video' description='' type='' ext='' format='' "
                  "escaped='False' hidden='False'><VALUE assetGuid='A1' assetDependencies='D1'>"
                  "<![CDATA[]]></VALUE></ENTRY>"
                  "</ENTRIES><TEMPLATES><TEMPLATE>T1</TEMPLATE></TEMPLATES></DATARECORD>"));
}

TEST(DataRecordDocument, roundTripsValuesThatCouldBreakIt)
{
    // Tab and line feed are kept; controls that XML cannot hold are dropped.
    const QString value = QStringLiteral("a]]>b & <c> ]]]]> \t\nend") + QChar(0x01) + QChar(0x1F);
    // The input without its last two characters, U+0001 and U+001F. The sequence "]]>" would end a
    // CDATA section early, so it must come back whole, also where more brackets run into it as in
    // "]]]]>".
    const QString kept = QStringLiteral("a]]>b & <c> ]]]]> \t\nend");
    // Attributes are written in single quotes, so the apostrophe in the label would end the
    // attribute if it were not escaped.
    DataRecordEntry* entry = makeEntry(QStringLiteral("It's <&> \"x\""), {QStringLiteral("G,1")},
                                       value, QStringLiteral("A&'1"));
    // XML parsers turn a raw tab inside an attribute into a space, so this tab checks that
    // attribute whitespace survives the trip.
    entry->setDescription(QStringLiteral("tab\there"));
    entry->setEscaped(true);
    DataRecordEntry* second = makeEntry(QStringLiteral("Empty"), {}, QString());
    // Template guids are written as element text, not attributes, so their markup characters take
    // another route than those of the label.
    std::unique_ptr<DataRecord> record =
        makeRecord({entry, second}, {QStringLiteral("T'1"), QStringLiteral("T<2>")});
    record->setGuid(QStringLiteral("R&1"));
    record->setName(QStringLiteral("Name ]]> 'quoted'"));

    DataRecord back;
    back.readXML(record->getXML());
    EXPECT_EQ(back.guid(), QStringLiteral("R&1"));
    EXPECT_EQ(back.name(), QStringLiteral("Name ]]> 'quoted'"));
    // This has to be an ASSERT, because the lines below dereference entries 1 and 2.
    ASSERT_EQ(back.entries()->Count(), 2);
    const DataRecordEntry* read = entryAt(back, 1);
    EXPECT_EQ(read->label(), QStringLiteral("It's <&> \"x\""));
    EXPECT_EQ(read->description(), QStringLiteral("tab\there"));
    EXPECT_TRUE(read->escaped());
    EXPECT_FALSE(read->hidden());
    // A guid holding a comma splits on the way back: the document joins with ",".
    EXPECT_EQ(texts(read->guidList()), (QStringList{QStringLiteral("G"), QStringLiteral("1")}));
    EXPECT_EQ(read->value()->value(), kept);
    EXPECT_EQ(read->value()->assetGuid(), QStringLiteral("A&'1"));
    // An empty guid attribute gives an empty list, not a list holding one empty string.
    EXPECT_TRUE(texts(entryAt(back, 2)->guidList()).isEmpty());
    EXPECT_EQ(entryAt(back, 2)->value()->value(), QString());
    EXPECT_EQ(texts(back.templateGuidList()), (QStringList{QStringLiteral("T'1"), QStringLiteral("T<2>")}));
    // What a read sets and what it leaves.
    EXPECT_TRUE(read->labelOccurs() && read->typeNameOccurs() && read->extOccurs()
                && read->formatOccurs() && read->valueOccurs() && read->guidListOccurs());
    // These three fields have no attribute in the document, so reading it leaves their companions
    // false.
    EXPECT_FALSE(read->srcOccurs() || read->buttonTextOccurs() || read->widthOccurs());
}

// The input leaves out the record's guid and name, the TEMPLATES element, the first entry's VALUE
// and the second entry's guid. A missing part must read as an empty one instead of failing.
TEST(DataRecordDocument, readsMarksAndMissingPartsByItsRules)
{
    DataRecord record;
    // This list is in place before the read, so the test can tell whether readXML replaces a list
    // or empties the one it finds.
    auto* kept = new Collection;
    kept->Add(QStringLiteral("old"));
    record.setTemplateGuidList(kept);
    record.readXML(QStringLiteral(
        "<DATARECORD><ENTRIES><ENTRY guid='a,,b' escaped='1' hidden='TRUE'/>"
        "<ENTRY escaped='0' hidden='false'><VALUE>plain</VALUE></ENTRY></ENTRIES></DATARECORD>"));
    EXPECT_EQ(record.guid(), QString());
    ASSERT_EQ(record.entries()->Count(), 2);
    // Splitting keeps empty pieces: 'a,,b' gives three guids with an empty one in the middle.
    EXPECT_EQ(texts(entryAt(record, 1)->guidList()),
              (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
    // Marks are accepted as 1 or 0 and as true or false in differing letter case.
    EXPECT_TRUE(entryAt(record, 1)->escaped());
    EXPECT_TRUE(entryAt(record, 1)->hidden());
    // The value object is there even though the entry has no VALUE element, so callers can reach
    // through value() after a read.
    EXPECT_EQ(entryAt(record, 1)->value()->value(), QString());
    EXPECT_EQ(entryAt(record, 2)->value()->value(), QStringLiteral("plain"));
    // With no TEMPLATES element the record still gets a list, a new and empty one.
    EXPECT_EQ(record.templateGuidList()->Count(), 0);
    EXPECT_EQ(texts(kept), QStringList{QStringLiteral("old")});  // let go, not emptied

    // One record takes three failing reads in a row: a mark that is neither true nor false, text
    // that is not well formed, and a null node.
    DataRecord bad;
    EXPECT_THROW(bad.readXML(QStringLiteral("<DATARECORD><ENTRIES><ENTRY hidden='maybe'/>"
                                            "</ENTRIES></DATARECORD>")),
                 automation::Error);
    EXPECT_THROW(bad.readXML(QStringLiteral("<DATARECORD>")), automation::Error);
    EXPECT_THROW(bad.readXML(pugi::xml_node()), automation::Error);
    // The list can still be reached after the failures, and the entry with the bad mark is not
    // left in it.
    EXPECT_EQ(bad.entries()->Count(), 0);
}

// Two entries share the label "Title" and a third differs only in case. Reading by label takes the
// last match, while writing by label changes each match.
TEST(DataRecordLookups, matchLabelsExactly)
{
    std::unique_ptr<DataRecord> record =
        makeRecord({makeEntry(QStringLiteral("Title"), {}, QStringLiteral("first"), QStringLiteral("A")),
                    makeEntry(QStringLiteral("title"), {}, QStringLiteral("lower")),
                    makeEntry(QStringLiteral("Title"), {QStringLiteral("G")}, QStringLiteral("second"))},
                   {});
    EXPECT_EQ(record->GetEntryValue(QStringLiteral("Title")), QStringLiteral("second"));
    EXPECT_EQ(record->GetEntry(QStringLiteral("Title")), entryAt(*record, 3));
    // A trailing space is enough to miss. A missing label gives a null entry here and an empty
    // string from GetEntryValue, with no exception.
    EXPECT_EQ(record->GetEntry(QStringLiteral("Title ")), nullptr);
    EXPECT_EQ(record->GetEntryValue(QStringLiteral("Nothing")), QString());

    record->SetEntryValue(QStringLiteral("Title"), QStringLiteral("new"));
    EXPECT_EQ(entryAt(*record, 1)->value()->value(), QStringLiteral("new"));
    // The first entry started with asset guid "A". Setting a value by label clears it, so the
    // entry no longer points to the earlier asset.
    EXPECT_EQ(entryAt(*record, 1)->value()->assetGuid(), QString());
    EXPECT_EQ(entryAt(*record, 3)->value()->value(), QStringLiteral("new"));
    EXPECT_EQ(entryAt(*record, 2)->value()->value(), QStringLiteral("lower"));

    // Guids are compared with regard to case too, and an entry without guids matches none.
    EXPECT_TRUE(entryAt(*record, 3)->hasGuid(QStringLiteral("G")));
    EXPECT_FALSE(entryAt(*record, 3)->hasGuid(QStringLiteral("g")));
    EXPECT_FALSE(entryAt(*record, 1)->hasGuid(QStringLiteral("G")));

    // No lists were assigned to this record, which is an error, unlike a label that is not found
    // in an existing list.
    DataRecord empty;
    EXPECT_THROW(empty.GetEntry(QStringLiteral("Title")), automation::Error);
    EXPECT_THROW(empty.getXML(), automation::Error);
}

TEST(RecordCompanions, followTheirFieldsOnly)
{
    DataRecordEntry entry;
    // The guid list exists from construction, so its companion starts out true, whereas label and
    // value start unassigned.
    EXPECT_TRUE(entry.guidListOccurs());
    EXPECT_EQ(entry.guidList()->Count(), 0);
    EXPECT_FALSE(entry.labelOccurs() || entry.valueOccurs());
    // The companion records the assignment and not the content: an empty label still counts as
    // set.
    entry.setLabel(QString());
    EXPECT_TRUE(entry.labelOccurs());
    // A companion can also be written by itself through the property system, which is how a caller
    // marks a field as absent.
    entry.setProperty("labelOccurs", false);
    EXPECT_FALSE(entry.labelOccurs());

    ProjectInfo project;
    EXPECT_FALSE(project.typeIDOccurs());
    // An unassigned date reads as 30 December 1899, which is day zero of OLE Automation dates.
    EXPECT_EQ(project.created(), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    // Assigning by property name raises the companion just as a direct setter call does.
    project.setProperty("typeID", QString());
    EXPECT_TRUE(project.typeIDOccurs());

    DeploymentInfo deployment;
    deployment.setProperty("duration", 40000);  // not cut to 16 bits
    // Cut to a signed 16-bit number, 40000 would come back as -25536.
    EXPECT_EQ(deployment.duration(), 40000);
    EXPECT_FALSE(deployment.linkOccurs());
}

TEST(DeploymentStatusInfo, holdsStateAndProgressAsSixteenBitNumbers)
{
    DeploymentStatusInfo status;
    EXPECT_EQ(status.state(), QStringLiteral("0"));
    EXPECT_EQ(status.progress(), QStringLiteral("0"));
    // The text is parsed to a number and formatted again, so leading zeros are lost: "002" becomes
    // "2".
    status.setState(QStringLiteral("002"));
    EXPECT_EQ(status.state(), QStringLiteral("2"));
    status.setProgress(QStringLiteral("-7"));
    EXPECT_EQ(status.progress(), QStringLiteral("-7"));
    // The accepted range is -32768 to 32767. The last two inputs lie one step outside either end,
    // and empty text does not count as zero.
    for (const char* bad : {"", "running", "32768", "-32769"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(status.setState(QString::fromLatin1(bad)), automation::Error);
        // A refused value leaves the earlier one in place, so the state stays "2" through the
        // whole loop.
        EXPECT_EQ(status.state(), QStringLiteral("2"));
    }
}

TEST(Component, findsThePropertyValueWithoutRegardToCase)
{
    Component component;
    // Asking before a property list is assigned throws; asking an existing list for an unknown
    // name gives an empty string, as the last check shows.
    EXPECT_THROW(component.getPropertyValue(QStringLiteral("Width")), automation::Error);
    auto* properties = new Collection;
    // "WIDTH" and "width" are the same name to the lookup, and the first in the list wins, so the
    // answer is 1024 and not 1. Entry lookup in DataRecord takes the last match instead.
    for (const auto& [name, value] : {std::pair{"WIDTH", "1024"}, {"width", "1"}, {"Height", "768"}}) {
        auto* property = new Property;
        property->setName(QString::fromLatin1(name));
        property->setValue(QString::fromLatin1(value));
        properties->Add(QVariant::fromValue<QObject*>(property));
    }
    component.setProperties(properties);
    EXPECT_TRUE(component.propertiesOccurs());
    EXPECT_EQ(component.getPropertyValue(QStringLiteral("width")), QStringLiteral("1024"));
    EXPECT_EQ(component.getPropertyValue(QStringLiteral("HEIGHT")), QStringLiteral("768"));
    EXPECT_EQ(component.getPropertyValue(QStringLiteral("Depth")), QString());
}

TEST(TemplateDocument, roundTripsAndReadsDefaults)
{
    TemplateInfo info;
    info.setGuid(QStringLiteral("T1"));
    info.setName(QStringLiteral("Wide & <tall>"));
    info.setWidth(1280);
    info.setHeight(-1);
    info.setFlags(QStringLiteral("PB"));
    info.setDescription(QStringLiteral("d"));
    info.setIconUrl(QStringLiteral("http://x/i.png?a=1&b=2"));
    info.setTemplateType(QStringLiteral("Orbette"));
    // The metadata is itself XML with its own CDATA section, which would clash with a plain CDATA
    // wrapper. It must return character for character and still be searchable.
    info.setMetadataXML(QStringLiteral("<METADATA><NOTE><![CDATA[x]]></NOTE></METADATA>"));
    // This field is not part of the document, so its companion stays false in the copy that is
    // read back.
    info.setFolderName(QStringLiteral("not written"));
    const QString xml = info.getXML();
    // Only the start is compared, which fixes the order of the first four elements and the
    // escaping of the name.
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<TEMPLATE><GUID>T1</GUID><NAME>Wide &amp; &lt;tall&gt;"
                                              "</NAME><WIDTH>1280</WIDTH><HEIGHT>-1</HEIGHT>")))
        << xml.toStdString();

    TemplateInfo back;
    back.readXML(xml);
    EXPECT_EQ(back.guid(), QStringLiteral("T1"));
    EXPECT_EQ(back.name(), QStringLiteral("Wide & <tall>"));
    EXPECT_EQ(back.width(), 1280);
    EXPECT_EQ(back.height(), -1);
    EXPECT_EQ(back.flags(), QStringLiteral("PB"));
    EXPECT_EQ(back.iconUrl(), QStringLiteral("http://x/i.png?a=1&b=2"));
    EXPECT_EQ(back.templateType(), QStringLiteral("Orbette"));
    EXPECT_EQ(back.metadataXML(), info.metadataXML());
    EXPECT_EQ(back.GetMetadata(QStringLiteral("NOTE")), QStringLiteral("x"));
    EXPECT_FALSE(back.folderNameOccurs());

    TemplateInfo bare;
    bare.readXML(QStringLiteral("<TEMPLATE><WIDTH>2.5</WIDTH></TEMPLATE>"));
    // A missing FLAGS element reads as "0" and not as empty text, and fields missing from the
    // document still count as assigned after a read.
    EXPECT_EQ(bare.flags(), QStringLiteral("0"));
    EXPECT_TRUE(bare.flagsOccurs() && bare.guidOccurs());
    EXPECT_EQ(bare.width(), 2);  // rounded half to even
    // An empty WIDTH element is an error although a missing HEIGHT, as just above, is not. 3e10 is
    // a valid number but exceeds the 2147483647 that a 32-bit integer can hold.
    for (const char* bad : {"<TEMPLATE><WIDTH/></TEMPLATE>", "<TEMPLATE><HEIGHT>3e10</HEIGHT></TEMPLATE>"}) {
        SCOPED_TRACE(bad);
        TemplateInfo t;
        EXPECT_THROW(t.readXML(QString::fromLatin1(bad)), automation::Error);
    }
}

TEST(TemplateMetadata, looksNamesUpAsElementsOnly)
{
    TemplateInfo info;
    EXPECT_EQ(info.GetMetadata(QStringLiteral("AUTHOR")), QString());
    // SECRET is there as bait: if a name were evaluated as a path, the expressions below would
    // find it or its neighbour.
    info.setMetadataXML(QStringLiteral("<METADATA><AUTHOR>Ann</AUTHOR><SECRET>s</SECRET></METADATA>"));
    EXPECT_EQ(info.GetMetadata(QStringLiteral("AUTHOR")), QStringLiteral("Ann"));
    // Names that would be path expressions select nothing.
    for (const char* name : {"*", "AUTHOR | //SECRET", "../METADATA/SECRET", "author", "["})
        EXPECT_EQ(info.GetMetadata(QString::fromLatin1(name)), QString()) << name;
    // The lookup needs METADATA as the root element; the same child under another root is not
    // found.
    info.setMetadataXML(QStringLiteral("<OTHER><AUTHOR>Ann</AUTHOR></OTHER>"));
    EXPECT_EQ(info.GetMetadata(QStringLiteral("AUTHOR")), QString());
    // Metadata that does not parse gives an empty string, whereas readXML throws on such text.
    info.setMetadataXML(QStringLiteral("<METADATA>"));
    EXPECT_EQ(info.GetMetadata(QStringLiteral("AUTHOR")), QString());
}

TEST(ThemeDocument, roundTripsItsTemplatesInOrder)
{
    ThemeInfo theme;
    // What is missing here is the template list: the object named empty further down sets nothing
    // else and can be written.
    EXPECT_THROW(theme.getXML(), automation::Error);
    theme.setGuid(QStringLiteral("TH1"));
    theme.setName(QStringLiteral("Blue <&> ]]> done"));
    theme.setDescription(QStringLiteral("line\nline"));
    theme.setWidth(800);
    theme.setHeight(600);
    theme.setSmIconUrl(QStringLiteral("s?a&b"));
    theme.setLgIconUrl(QStringLiteral("l"));
    // This field is left out of the document, so the copy has it empty.
    theme.setXml(QStringLiteral("<not written/>"));
    auto* list = new Collection;
    // The two templates differ in guid and in mark, so a swapped order or a lost mark would both
    // show.
    for (const auto& [guid, required] : {std::pair{"T1", true}, {"T2", false}}) {
        auto* t = new ThemeTemplate;
        t->setTemplateGuid(QString::fromLatin1(guid));
        t->setRequired(required);
        list->Add(QVariant::fromValue<QObject*>(t));
    }
    theme.setThemeTemplateList(list);

    ThemeInfo back;
    back.readXML(theme.getXML());
    EXPECT_EQ(back.guid(), QStringLiteral("TH1"));
    EXPECT_EQ(back.name(), theme.name());
    EXPECT_EQ(back.description(), theme.description());
    EXPECT_EQ(back.width(), 800);
    EXPECT_EQ(back.height(), 600);
    EXPECT_EQ(back.smIconUrl(), QStringLiteral("s?a&b"));
    EXPECT_EQ(back.xml(), QString());
    ASSERT_EQ(back.themeTemplateList()->Count(), 2);
    EXPECT_EQ(back.themeTemplateList()->itemAs<ThemeTemplate>(1)->templateGuid(), QStringLiteral("T1"));
    EXPECT_TRUE(back.themeTemplateList()->itemAs<ThemeTemplate>(1)->required());
    EXPECT_FALSE(back.themeTemplateList()->itemAs<ThemeTemplate>(2)->required());

    ThemeInfo defaults;
    defaults.readXML(QStringLiteral("<THEME><TEMPLATES><TEMPLATE>T9</TEMPLATE></TEMPLATES></THEME>"));
    // A template without the required attribute counts as required.
    EXPECT_TRUE(defaults.themeTemplateList()->itemAs<ThemeTemplate>(1)->required());
    ThemeInfo empty;
    empty.setThemeTemplateList(new Collection);
    // An empty list is written as a pair of tags, not as one self-closing element.
    EXPECT_TRUE(empty.getXML().contains(QStringLiteral("<TEMPLATES></TEMPLATES>")));
    ThemeInfo bad;
    EXPECT_THROW(bad.readXML(QStringLiteral("<THEME><TEMPLATES><TEMPLATE required='perhaps'/>"
                                            "</TEMPLATES></THEME>")),
                 automation::Error);
}

TEST(ContentRecords, areCreatableByProgId)
{
    for (const char* progId : {"HVSC.DataRecord", "HVSC.DataRecordEntry", "HVSC.DataRecordEntryValue",
                               "HVSC.TemplateInfo", "HVSC.ThemeInfo", "HVSC.ThemeTemplate",
                               "HVSC.ProjectInfo", "HVSC.DeploymentInfo", "HVSC.DeploymentStatusInfo",
                               "HVSC.DeploymentEnvironmentInfo", "HVSC.Component", "HVSC.Property",
                               "HVSC.Metadata"}) {
        // The caller owns the object that createObject returns, so each one is released at the end
        // of its round. The check does not stop the test, so one failing id does not hide the
        // others.
        std::unique_ptr<QObject> object(automation::createObject(QString::fromLatin1(progId)));
        EXPECT_NE(object, nullptr) << progId;
    }
}

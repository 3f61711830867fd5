#include "DataRecord.h"

#include "Automation.h"
#include "ProjectRecords.h"
#include "RecordXml.h"
#include "XmlTextHelpers.h"

#include <memory>

using namespace hvsc;

namespace {

DataRecordEntry* entryAt(const QVariant& item)
{
    return qobject_cast<DataRecordEntry*>(item.value<QObject*>());
}

DataRecordEntryValue& requireValue(const DataRecordEntry& entry)
{
    if (!entry.value())
        throw automation::Error(
            QStringLiteral("The entry \"%1\" has no value object.").arg(entry.label()));
    return *entry.value();
}

QString flagText(bool flag)
{
    return flag ? QStringLiteral("True") : QStringLiteral("False");
}

}  // namespace

// ---- DataRecordEntry -----------------------------------------------------------------

DataRecordEntry::DataRecordEntry(QObject* parent) : QObject(parent)
{
    setGuidList(new Collection(this));
}

void DataRecordEntry::setGuidList(Collection* list)
{
    adoptList(this, guidList_, list);
    guidListOccurs_ = true;
}

void DataRecordEntry::setValue(DataRecordEntryValue* v)
{
    if (v && !v->parent())
        v->setParent(this);
    value_ = v;
    valueOccurs_ = true;
}

bool DataRecordEntry::hasGuid(const QString& guid) const
{
    for (const QVariant& item : requireList(guidList_, "guidList").items())
        if (item.toString() == guid)
            return true;
    return false;
}

// ---- DataRecord ------------------------------------------------------------------------

void DataRecord::setEntries(Collection* list)
{
    adoptList(this, entries_, list);
}

void DataRecord::setTemplateGuidList(Collection* list)
{
    adoptList(this, templateGuidList_, list);
}

void DataRecord::SetEntryValue(const QString& label, const QString& value, const QString& guid)
{
    for (const QVariant& item : requireList(entries_, "entries").items()) {
        DataRecordEntry* entry = entryAt(item);
        if (!entry || entry->label() != label)
            continue;
        DataRecordEntryValue& target = requireValue(*entry);
        target.setValue(value);
        target.setAssetGuid(guid);
    }
}

DataRecordEntry* DataRecord::GetEntry(const QString& label) const
{
    DataRecordEntry* found = nullptr;
    for (const QVariant& item : requireList(entries_, "entries").items())
        if (DataRecordEntry* entry = entryAt(item); entry && entry->label() == label)
            found = entry;
    return found;
}

QString DataRecord::GetEntryValue(const QString& label) const
{
    const DataRecordEntry* entry = GetEntry(label);
    return entry ? requireValue(*entry).value() : QString();
}

QString DataRecord::getXML() const
{
    const Collection& entries = requireList(entries_, "entries");
    const Collection& templates = requireList(templateGuidList_, "templateGuidList");

    pugi::xml_document document;
    pugi::xml_node record = document.append_child("DATARECORD");
    RecordXml::setAttribute(record, "guid", guid_);
    RecordXml::setAttribute(record, "name", name_);
    pugi::xml_node entriesElement = record.append_child("ENTRIES");
    for (const QVariant& item : entries.items()) {
        const DataRecordEntry* entry = entryAt(item);
        if (!entry)
            throw automation::Error(QStringLiteral("An item of the record's entries is not an entry."));
        QStringList guids;
        for (const QVariant& guid : requireList(entry->guidList(), "guidList").items())
            guids << guid.toString();
        const DataRecordEntryValue& value = requireValue(*entry);

        pugi::xml_node element = entriesElement.append_child("ENTRY");
        RecordXml::setAttribute(element, "guid", guids.join(QLatin1Char(',')));
        RecordXml::setAttribute(element, "label", entry->label());
        RecordXml::setAttribute(element, "description", entry->description());
        RecordXml::setAttribute(element, "type", entry->typeName());
        RecordXml::setAttribute(element, "ext", entry->ext());
        RecordXml::setAttribute(element, "format", entry->format());
        RecordXml::setAttribute(element, "escaped", flagText(entry->escaped()));
        RecordXml::setAttribute(element, "hidden", flagText(entry->hidden()));
        pugi::xml_node valueElement = RecordXml::appendCDataElement(element, "VALUE", value.value());
        if (!value.assetGuid().isEmpty())
            RecordXml::setAttribute(valueElement, "assetGuid", value.assetGuid());
        if (!value.assetDependencies().isEmpty())
            RecordXml::setAttribute(valueElement, "assetDependencies", value.assetDependencies());
    }
    pugi::xml_node templatesElement = record.append_child("TEMPLATES");
    for (const QVariant& guid : templates.items())
        RecordXml::appendElement(templatesElement, "TEMPLATE", guid.toString());
    return RecordXml::documentText(document);
}

void DataRecord::readXML(const pugi::xml_node& e)
{
    setEntries(new Collection);
    setTemplateGuidList(new Collection);
    guid_ = GetXmlAttribute(e, QStringLiteral("guid"), {});
    name_ = GetXmlAttribute(e, QStringLiteral("name"), {});
    if (!e)
        throw automation::Error(QStringLiteral("No DATARECORD element to read."));

    for (pugi::xml_node element : e.child("ENTRIES").children("ENTRY")) {
        auto entry = std::make_unique<DataRecordEntry>();
        const QString guids = GetXmlAttribute(element, QStringLiteral("guid"), {});
        if (!guids.isEmpty())
            for (const QString& guid : guids.split(QLatin1Char(',')))
                entry->guidList()->Add(guid);
        entry->setLabel(GetXmlAttribute(element, QStringLiteral("label"), {}));
        entry->setDescription(GetXmlAttribute(element, QStringLiteral("description"), {}));
        entry->setTypeName(GetXmlAttribute(element, QStringLiteral("type"), {}));
        entry->setExt(GetXmlAttribute(element, QStringLiteral("ext"), {}));
        entry->setFormat(GetXmlAttribute(element, QStringLiteral("format"), {}));
        entry->setEscaped(RecordXml::toFlag(
            GetXmlAttribute(element, QStringLiteral("escaped"), QStringLiteral("False")),
            QStringLiteral("escaped")));
        entry->setHidden(RecordXml::toFlag(
            GetXmlAttribute(element, QStringLiteral("hidden"), QStringLiteral("False")),
            QStringLiteral("hidden")));
        auto value = std::make_unique<DataRecordEntryValue>();
        const pugi::xml_node valueElement = element.child("VALUE");
        value->setAssetGuid(GetXmlAttribute(valueElement, QStringLiteral("assetGuid"), {}));
        value->setAssetDependencies(
            GetXmlAttribute(valueElement, QStringLiteral("assetDependencies"), {}));
        value->setValue(GetNodeText(valueElement, {}));
        entry->setValue(value.release());
        entries_->Add(QVariant::fromValue<QObject*>(entry.release()));
    }
    for (pugi::xml_node element : e.child("TEMPLATES").children("TEMPLATE"))
        templateGuidList_->Add(GetNodeText(element, {}));
}

void DataRecord::readXML(const QString& xml)
{
    const std::unique_ptr<pugi::xml_document> document = RecordXml::parse(xml);
    readXML(document->document_element());
}

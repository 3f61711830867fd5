#include "TemplateInfo.h"

#include "Automation.h"
#include "RecordXml.h"
#include "XmlTextHelpers.h"

#include <memory>

using namespace hvsc;

namespace {

QString whole(int number)
{
    return QString::number(number);
}

void requireElement(const pugi::xml_node& e, const char* name)
{
    if (!e)
        throw automation::Error(QStringLiteral("No %1 element to read.").arg(QLatin1String(name)));
}

}  // namespace

// ---- TemplateInfo ----------------------------------------------------------------------

void TemplateInfo::setDeploymentInfo(::DeploymentInfo* v)
{
    if (v && !v->parent())
        v->setParent(this);
    deploymentInfo_ = v;
    deploymentInfoOccurs_ = true;
}

QString TemplateInfo::GetMetadata(const QString& name) const
{
    if (metadataXML_.isEmpty())
        return {};
    pugi::xml_document document;
    const QByteArray bytes = metadataXML_.toUtf8();
    if (!document.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()),
                              pugi::parse_default, pugi::encoding_utf8))
        return {};
    const pugi::xml_node root = document.document_element();
    if (QString::fromUtf8(root.name()) != QLatin1String("METADATA"))
        return {};
    // Compared as names, so no character of `name` can turn into a path step.
    for (pugi::xml_node item : root.children())
        if (item.type() == pugi::node_element && QString::fromUtf8(item.name()) == name)
            return GetNodeText(item, {});
    return {};
}

QString TemplateInfo::getXML() const
{
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("TEMPLATE");
    RecordXml::appendElement(root, "GUID", guid_);
    RecordXml::appendElement(root, "NAME", name_);
    RecordXml::appendElement(root, "WIDTH", whole(width_));
    RecordXml::appendElement(root, "HEIGHT", whole(height_));
    RecordXml::appendElement(root, "FLAGS", flags_);
    RecordXml::appendElement(root, "DESCRIPTION", description_);
    RecordXml::appendElement(root, "ICONURL", iconUrl_);
    RecordXml::appendElement(root, "TYPE", templateType_);
    RecordXml::appendCDataElement(root, "METADATA", metadataXML_);
    return RecordXml::documentText(document);
}

void TemplateInfo::readXML(const pugi::xml_node& e)
{
    requireElement(e, "TEMPLATE");
    setGuid(RecordXml::childText(e, "GUID"));
    setName(RecordXml::childText(e, "NAME"));
    setWidth(RecordXml::toWholeNumber(RecordXml::childText(e, "WIDTH", QStringLiteral("0")),
                                      QStringLiteral("template width")));
    setHeight(RecordXml::toWholeNumber(RecordXml::childText(e, "HEIGHT", QStringLiteral("0")),
                                       QStringLiteral("template height")));
    setFlags(RecordXml::childText(e, "FLAGS", QStringLiteral("0")));
    setDescription(RecordXml::childText(e, "DESCRIPTION"));
    setIconUrl(RecordXml::childText(e, "ICONURL"));
    setTemplateType(RecordXml::childText(e, "TYPE"));
    setMetadataXML(RecordXml::childText(e, "METADATA"));
}

void TemplateInfo::readXML(const QString& xml)
{
    const std::unique_ptr<pugi::xml_document> document = RecordXml::parse(xml);
    readXML(document->document_element());
}

// ---- ThemeInfo -------------------------------------------------------------------------

void ThemeInfo::setThemeTemplateList(Collection* list)
{
    adoptList(this, themeTemplateList_, list);
    themeTemplateListOccurs_ = true;
}

QString ThemeInfo::getXML() const
{
    const Collection& templates = requireList(themeTemplateList_, "themeTemplateList");
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("THEME");
    RecordXml::appendElement(root, "GUID", guid_);
    RecordXml::appendCDataElement(root, "NAME", name_);
    RecordXml::appendCDataElement(root, "DESCRIPTION", description_);
    RecordXml::appendElement(root, "WIDTH", whole(width_));
    RecordXml::appendElement(root, "HEIGHT", whole(height_));
    RecordXml::appendElement(root, "SMICONURL", smIconUrl_);
    RecordXml::appendElement(root, "LGICONURL", lgIconUrl_);
    pugi::xml_node list = root.append_child("TEMPLATES");
    for (const QVariant& item : templates.items()) {
        const auto* entry = qobject_cast<const ThemeTemplate*>(item.value<QObject*>());
        if (!entry)
            throw automation::Error(
                QStringLiteral("An item of the theme's template list is not a theme template."));
        pugi::xml_node element = RecordXml::appendElement(list, "TEMPLATE", entry->templateGuid());
        RecordXml::setAttribute(element, "required",
                                entry->required() ? QStringLiteral("True") : QStringLiteral("False"));
    }
    return RecordXml::documentText(document);
}

void ThemeInfo::readXML(const pugi::xml_node& e)
{
    requireElement(e, "THEME");
    setGuid(RecordXml::childText(e, "GUID"));
    setName(RecordXml::childText(e, "NAME"));
    setWidth(RecordXml::toWholeNumber(RecordXml::childText(e, "WIDTH", QStringLiteral("0")),
                                      QStringLiteral("theme width")));
    setHeight(RecordXml::toWholeNumber(RecordXml::childText(e, "HEIGHT", QStringLiteral("0")),
                                       QStringLiteral("theme height")));
    setDescription(RecordXml::childText(e, "DESCRIPTION"));
    setSmIconUrl(RecordXml::childText(e, "SMICONURL"));
    setLgIconUrl(RecordXml::childText(e, "LGICONURL"));
    setThemeTemplateList(new Collection);
    for (pugi::xml_node element : e.child("TEMPLATES").children("TEMPLATE")) {
        auto entry = std::make_unique<ThemeTemplate>();
        entry->setTemplateGuid(GetNodeText(element, {}));
        entry->setRequired(RecordXml::toFlag(
            GetXmlAttribute(element, QStringLiteral("required"), QStringLiteral("True")),
            QStringLiteral("required")));
        themeTemplateList_->Add(QVariant::fromValue<QObject*>(entry.release()));
    }
}

void ThemeInfo::readXML(const QString& xml)
{
    const std::unique_ptr<pugi::xml_document> document = RecordXml::parse(xml);
    readXML(document->document_element());
}

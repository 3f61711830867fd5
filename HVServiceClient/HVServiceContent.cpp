// The content operations of HVService: projects, templates, deployments, data
// records and components, and the readers that turn their replies into records.

#include "HVService.h"

#include "ReplyFields.h"
#include "DataRecord.h"
#include "ProjectRecords.h"
#include "TemplateInfo.h"

#include <memory>

using hvsc::ServiceFailure;
using hvsc::SoapParam;
using hvsc::SoapReply;
using Kind = hvsc::ServiceFailure::Kind;

namespace {

// Carries out the project, template, deployment, data record and component operations. Each
// describes its remote method in a Call and hands it to perform() or performList(), directly or
// through a helper, with a reader that turns the reply into a value or record. Readers build a
// record in a unique_ptr and release it when complete, so ownership leaves with the raw pointer.
// Nested records have readers of their own: a template reads its deployment, a data record its
// entries. In the other direction, dataRecordParam turns a DataRecord into parameters before
// createDataRecord makes its call.
[[noreturn]] void fail(const QString& description)
{
    throw ServiceFailure(Kind::Other, description);
}

using hvsc::ReplyFields::dateUnlessNil;
using hvsc::ReplyFields::flag;
using hvsc::ReplyFields::number;
using hvsc::ReplyFields::shortNumber;
using hvsc::ReplyFields::text;

// Returns the element children in document order. Text and comment nodes are skipped, because
// white space between two items could otherwise be taken for an item. A parent without children,
// or a null node, gives an empty list.
QList<pugi::xml_node> childElements(const pugi::xml_node& parent)
{
    QList<pugi::xml_node> elements;
    for (pugi::xml_node child : parent.children())
        if (child.type() == pugi::node_element)
            elements << child;
    return elements;
}

bool readBoolean(const SoapReply& reply)
{
    return SoapReply::toBoolean(reply.returnElement());
}

// A nil element becomes an invalid QVariant, while an element that is present gives a valid one
// even if its text is empty. The operations using this reader also have an invalid QVariant as
// their fallback, so isValid() alone does not separate a nil reply from a failed call.
QVariant readValue(const SoapReply& reply)
{
    const pugi::xml_node element = reply.returnElement();
    return SoapReply::isNil(element) ? QVariant() : QVariant(SoapReply::toText(element));
}

// ---- readers ---------------------------------------------------------------------------

std::unique_ptr<ProjectInfo> readProjectInfo(const pugi::xml_node& e)
{
    auto project = std::make_unique<ProjectInfo>();
    // Looks an element up by name and calls the setter only when it is not nil, so a nil field
    // keeps the value ProjectInfo was constructed with. The setter is a generic parameter, so each
    // field can pass its own small lambda.
    auto textUnlessNil = [&e](const char* name, auto set) {
        const pugi::xml_node element = SoapReply::child(e, name);
        if (!SoapReply::isNil(element))
            set(SoapReply::toText(element));
    };
    ProjectInfo* p = project.get();
    dateUnlessNil(e, "created", [p](const QDateTime& v) { p->setCreated(v); });
    textUnlessNil("creator", [p](const QString& v) { p->setCreator(v); });
    {
        // Written out by hand because textUnlessNil delivers text and this field is an integer;
        // the rule for nil is the same.
        const pugi::xml_node element = SoapReply::child(e, "deploymentDefID");
        if (!SoapReply::isNil(element))
            p->setDeploymentDefID(SoapReply::toInt(element));
    }
    textUnlessNil("deploymentPath", [p](const QString& v) { p->setDeploymentPath(v); });
    textUnlessNil("description", [p](const QString& v) { p->setDescription(v); });
    dateUnlessNil(e, "eventEnd", [p](const QDateTime& v) { p->setEventEnd(v); });
    dateUnlessNil(e, "eventStart", [p](const QDateTime& v) { p->setEventStart(v); });
    textUnlessNil("guid", [p](const QString& v) { p->setGuid(v); });
    textUnlessNil("linkedProjectGuid", [p](const QString& v) { p->setLinkedProjectGuid(v); });
    textUnlessNil("linkedProjectName", [p](const QString& v) { p->setLinkedProjectName(v); });
    dateUnlessNil(e, "modified", [p](const QDateTime& v) { p->setModified(v); });
    textUnlessNil("name", [p](const QString& v) { p->setName(v); });
    textUnlessNil("notes", [p](const QString& v) { p->setNotes(v); });
    {
        // The same nil rule again, this time for a boolean. A nil element leaves the flag
        // untouched and does not set it to false.
        const pugi::xml_node element = SoapReply::child(e, "hasDeployedTemplate");
        if (!SoapReply::isNil(element))
            p->setHasDeployedTemplate(SoapReply::toBoolean(element));
    }
    return project;
}

// Reads a deployment, but stops after the flag when nothing is deployed. The remaining fields are
// then not looked up and keep their initial values, so code using the record should test
// deployed() before it relies on a size, link or date.
std::unique_ptr<DeploymentInfo> readDeploymentInfo(const pugi::xml_node& e)
{
    auto info = std::make_unique<DeploymentInfo>();
    info->setDeployed(flag(e, "deployed"));
    if (!info->deployed())
        return info;
    DeploymentInfo* d = info.get();
    dateUnlessNil(e, "deploymentDate", [d](const QDateTime& v) { d->setDeploymentDate(v); });
    d->setHeight(number(e, "height"));
    d->setWidth(number(e, "width"));
    d->setLiveEnabled(flag(e, "liveEnabled"));
    d->setLoginFlag(text(e, "loginFlag"));
    d->setLoginUrl(text(e, "loginUrl"));
    d->setName(text(e, "name"));
    d->setVersionGuid(text(e, "versionGuid"));
    d->setDeploymentGuid(text(e, "deploymentGuid"));
    d->setLink(text(e, "link"));
    d->setDuration(number(e, "duration"));
    d->setSize(number(e, "size"));
    return info;
}

// Reads a template and, if there is one, its nested deployment. The lists and both single-template
// operations go through this function, so a field added here appears in all of them.
std::unique_ptr<TemplateInfo> readTemplateInfo(const pugi::xml_node& e)
{
    auto info = std::make_unique<TemplateInfo>();
    TemplateInfo* t = info.get();
    dateUnlessNil(e, "created", [t](const QDateTime& v) { t->setCreated(v); });
    dateUnlessNil(e, "modified", [t](const QDateTime& v) { t->setModified(v); });
    t->setDescription(text(e, "description"));
    t->setFlags(text(e, "flags"));
    t->setFolderName(text(e, "folderName"));
    t->setGuid(text(e, "guid"));
    t->setHeight(number(e, "height"));
    t->setIconUrl(text(e, "iconUrl"));
    t->setLiveType(number(e, "liveType"));
    t->setName(text(e, "name"));
    // The element is called "type" while the property is templateType, so a search for one name
    // does not find the other.
    t->setTemplateType(text(e, "type"));
    t->setWidth(number(e, "width"));
    t->setMetadataXML(text(e, "metadataXML"));
    // A nil element attaches no DeploymentInfo at all. That differs from a deployment that is
    // present with its deployed flag false, which is attached with only that flag read.
    const pugi::xml_node deployment = SoapReply::child(e, "deploymentInfo");
    if (!SoapReply::isNil(deployment))
        t->setDeploymentInfo(readDeploymentInfo(deployment).release());
    return info;
}

// The item reader shared by getTemplateList and getProjectTemplateList. The record is stored as a
// QObject*, so readers of the list must ask the QVariant for that type.
QVariant templateItem(const pugi::xml_node& item)
{
    return QVariant::fromValue<QObject*>(readTemplateInfo(item).release());
}

// Makes one text item of each child element, in order and whatever the child is called. A parent
// without children gives an empty Collection and not null, so a template list read from a reply
// passes the null check in dataRecordParam.
Collection* textList(const pugi::xml_node& parent)
{
    auto list = std::make_unique<Collection>();
    for (const pugi::xml_node& item : childElements(parent))
        list->Add(SoapReply::toText(item));
    return list.release();
}

// One entry of a data record reply; `theme` reads the fields that only a
// theme's record carries (and its sizes only when `sizes`).
std::unique_ptr<DataRecordEntry> readEntry(const pugi::xml_node& e, bool theme,
                                           const std::function<bool()>& sizes)
{
    auto entry = std::make_unique<DataRecordEntry>();
    entry->setGuidList(textList(SoapReply::child(e, "guidList")));
    entry->setLabel(text(e, "label"));
    entry->setDescription(text(e, "description"));
    entry->setTypeName(text(e, "type"));
    entry->setExt(text(e, "ext"));
    entry->setFormat(text(e, "format"));
    entry->setEscaped(flag(e, "escaped"));
    if (theme)
        entry->setSrc(text(e, "src"));
    entry->setHidden(flag(e, "hidden"));
    if (theme) {
        entry->setButtonText(text(e, "buttonText"));
        // sizes() is reached only for the entries of a theme, once for each entry. Passing it as a
        // function keeps the question behind it from being asked at all when a plain record is
        // read.
        if (sizes()) {
            entry->setWidth(shortNumber(e, "width"));
            entry->setHeight(shortNumber(e, "height"));
        }
    }
    // An entry gets a value object even when the element is nil; the object then keeps its initial
    // state. dataRecordParam refuses an entry without a value, so this lets an entry that was read
    // be sent again.
    auto value = std::make_unique<DataRecordEntryValue>();
    const pugi::xml_node valueElement = SoapReply::child(e, "value");
    if (!SoapReply::isNil(valueElement)) {
        value->setValue(text(valueElement, "value"));
        value->setAssetGuid(text(valueElement, "assetGuid"));
        value->setAssetDependencies(text(valueElement, "assetDependencies"));
    }
    entry->setValue(value.release());
    return entry;
}

// Reads a whole data record and passes theme and sizes on to each entry unchanged. The list of
// entries is handed to the record only after the loop has filled it, so the record never holds a
// partial list.
std::unique_ptr<DataRecord> readDataRecord(const pugi::xml_node& r, bool theme,
                                           const std::function<bool()>& sizes)
{
    auto record = std::make_unique<DataRecord>();
    auto entries = std::make_unique<Collection>();
    for (const pugi::xml_node& item : childElements(SoapReply::child(r, "entries")))
        entries->Add(QVariant::fromValue<QObject*>(readEntry(item, theme, sizes).release()));
    record->setEntries(entries.release());
    record->setTemplateGuidList(textList(SoapReply::child(r, "templateGuidList")));
    SoapReply::child(r, "assets");  // must be there; nothing of it is kept
    record->setGuid(text(r, "guid"));
    record->setName(text(r, "name"));
    return record;
}

// Reads a component together with its properties. As with the entries of a data record, the list
// is completed first and attached afterwards, and an element without properties gives an empty
// list, not null.
std::unique_ptr<Component> readComponent(const pugi::xml_node& e)
{
    auto component = std::make_unique<Component>();
    component->setGuid(text(e, "guid"));
    component->setLabel(text(e, "label"));
    component->setClassName(text(e, "className"));
    auto properties = std::make_unique<Collection>();
    for (const pugi::xml_node& item : childElements(SoapReply::child(e, "properties"))) {
        auto property = std::make_unique<Property>();
        property->setAssetDependencies(text(item, "assetDependencies"));
        property->setAssetID(text(item, "assetID"));
        property->setManageable(flag(item, "manageable"));
        property->setName(text(item, "name"));
        property->setValue(text(item, "value"));
        property->setManageid(text(item, "manageid"));
        properties->Add(QVariant::fromValue<QObject*>(property.release()));
    }
    component->setProperties(properties.release());
    return component;
}

// The "dr" parameter of createDataRecord. An entry bound to no guid is sent
// with an empty binding; of several guids the first goes, as the service
// takes one.
SoapParam dataRecordParam(const DataRecord* dr)
{
    // The checks come before any parameter is built, so the code below can use the record and its
    // two lists without testing them again. A failure is thrown from here and caught in
    // createDataRecord.
    if (!dr)
        fail(QStringLiteral("createDataRecord was given no data record."));
    // Only null lists are refused. A record whose lists exist but are empty is accepted and sent
    // with empty structures.
    if (!dr->entries() || !dr->templateGuidList())
        fail(QStringLiteral("The data record to create has no entries or template list."));
    QList<SoapParam> entries;
    for (const QVariant& item : dr->entries()->items()) {
        // qobject_cast gives null both for a null pointer and for an object of another class, so
        // the one test below covers an empty item as well as a wrong one.
        const auto* entry = qobject_cast<const DataRecordEntry*>(item.value<QObject*>());
        if (!entry)
            fail(QStringLiteral("An item of the data record's entries is not an entry."));
        const DataRecordEntryValue* value = entry->value();
        if (!value)
            fail(QStringLiteral("The data record entry \"%1\" has no value.").arg(entry->label()));
        // A null guid list is treated like an empty one. The count has to be tested before first()
        // is called, since first() may not be used on an empty list.
        const Collection* guids = entry->guidList();
        const QString binding =
            guids && guids->Count() > 0 ? guids->items().first().toString() : QString();
        // The outer "entries" structure holds one inner structure, also called "entries", for each
        // entry of the record: two entries give two siblings of that name, in list order. The
        // theme fields that readEntry can fill, which are src, buttonText, width and height, are
        // not part of what is sent.
        entries << SoapParam::structure(
            QStringLiteral("entries"),
            {SoapParam::string(QStringLiteral("guidList"), binding),
             SoapParam::string(QStringLiteral("label"), entry->label()),
             SoapParam::string(QStringLiteral("description"), entry->description()),
             SoapParam::string(QStringLiteral("type"), entry->typeName()),
             SoapParam::string(QStringLiteral("ext"), entry->ext()),
             SoapParam::string(QStringLiteral("format"), entry->format()),
             SoapParam::boolean(QStringLiteral("escaped"), entry->escaped()),
             SoapParam::boolean(QStringLiteral("hidden"), entry->hidden()),
             SoapParam::structure(
                 QStringLiteral("value"),
                 {SoapParam::string(QStringLiteral("value"), value->value()),
                  SoapParam::string(QStringLiteral("assetGuid"), value->assetGuid()),
                  SoapParam::string(QStringLiteral("assetDependencies"),
                                    value->assetDependencies()),
                  SoapParam::stringArray(QStringLiteral("valueArray"), value->valueArray())})});
    }
    QList<SoapParam> templates;
    // The same nesting as for the entries: guids T1 and T2 become two "templateGuidList" strings
    // inside one structure of that name.
    for (const QVariant& guid : dr->templateGuidList()->items())
        templates << SoapParam::string(QStringLiteral("templateGuidList"), guid.toString());
    // The name sent is the fixed word "Project"; the name held by the record is not used. The guid
    // and the assets are taken from the record.
    return SoapParam::structure(
        QStringLiteral("dr"),
        {SoapParam::string(QStringLiteral("guid"), dr->guid()),
         SoapParam::string(QStringLiteral("name"), QStringLiteral("Project")),
         SoapParam::stringArray(QStringLiteral("assets"), dr->assets()),
         SoapParam::structure(QStringLiteral("entries"), entries),
         SoapParam::structure(QStringLiteral("templateGuidList"), templates)});
}

SoapParam str(const char* name, const QString& value)
{
    return SoapParam::string(QString::fromLatin1(name), value);
}

}  // namespace

// Reads the answer of operations whose reply may carry no value. It takes the first child element
// whatever its name and does not use returnElement(). No child at all, or a nil one, counts as
// success; a child that is present is converted, so one that reads false still gives false.
bool HVService::readBooleanOrTrue(const SoapReply& reply)
{
    const QList<pugi::xml_node> children = childElements(reply.responseElement());
    if (children.isEmpty() || SoapReply::isNil(children.first()))
        return true;
    return SoapReply::toBoolean(children.first());
}

// Keeps three answers apart: true, false and nullopt, which is the fallback given to perform().
// The plain variants of the questions turn nullopt into false, so code that must not take an
// unanswered question for a "no" has to call the ask variant.
std::optional<bool> HVService::askBoolean(const Call& call)
{
    return perform<std::optional<bool>>(call, std::nullopt, [](const SoapReply& reply) {
        return std::optional<bool>(readBoolean(reply));
    });
}

// ---- projects ----------------------------------------------------------------------------

QVariant HVService::createProject(const QString& projectName, const QString& projectDesc)
{
    Call call{QStringLiteral("createProject"), Service::Halvora, true,
              {str("name", projectName), str("description", projectDesc)}};
    // Supplies a message of its own for one fault, the project name that is already taken, and
    // returns nullopt for the rest. Elements are compared by local name, so a namespace prefix
    // makes no difference. projectName is captured by value because the closure is stored in the
    // Call.
    call.faultMessage = [projectName](const SoapReply& reply) -> std::optional<QString> {
        const pugi::xml_node detail =
            reply.responseElement().find_child([](const pugi::xml_node& n) {
                return SoapReply::localName(n) == QLatin1String("detail");
            });
        const pugi::xml_node id = detail.find_child([](const pugi::xml_node& n) {
            return SoapReply::localName(n) == QLatin1String("id");
        });
        // If "detail" is missing, its node is null; find_child on a null node gives null again, so
        // id tests as false and no separate check is needed. The text is trimmed and compared
        // whole: " 1 " matches, "10" does not.
        if (id && SoapReply::toText(id).trimmed() == QLatin1String("1"))
            return QStringLiteral("A project named ") + projectName
                   + QStringLiteral(" already exists. Please select another name for the project");
        return std::nullopt;
    };
    return perform<QVariant>(call, QVariant(), readValue);
}

bool HVService::deleteProject(const QString& projectGuid)
{
    // doUndeploy is sent as true in every case here, while deleteTemplate leaves that decision to
    // its caller. A reply without a value counts as a successful deletion.
    return perform<bool>({QStringLiteral("deleteProject"), Service::Halvora, true,
                          {str("projectGuid", projectGuid),
                           SoapParam::boolean(QStringLiteral("doUndeploy"), true)},
                          FaultForm::ThreePart},
                         false, readBooleanOrTrue);
}

std::optional<bool> HVService::askProjectExists(const QString& projectGuid)
{
    return askBoolean({QStringLiteral("projectExists"), Service::Halvora, true,
                       {str("projectGuid", projectGuid)}});
}

bool HVService::projectExists(const QString& projectGuid)
{
    // False can mean that the project does not exist or that the question got no answer;
    // askProjectExists tells the two apart.
    return askProjectExists(projectGuid).value_or(false);
}

std::optional<bool> HVService::askHasDeployedTemplate(const QString& projectGuid,
                                                      const QString& templateType)
{
    return askBoolean({QStringLiteral("hasDeployedTemplate"), Service::Halvora, true,
                       {str("projectGuid", projectGuid), str("templateType", templateType)}});
}

bool HVService::hasDeployedTemplate(const QString& projectGuid, const QString& templateType)
{
    // Here too an unanswered question becomes false, so a caller must not read false as proof that
    // nothing is deployed.
    return askHasDeployedTemplate(projectGuid, templateType).value_or(false);
}

Collection* HVService::getProjectList(const QString& typeID)
{
    // An empty typeID selects another remote operation that takes no type, and is not sent as an
    // empty filter. Both branches then share the fault form and the item reader below.
    Call call = typeID.isEmpty()
                    ? Call{QStringLiteral("getProjectList_Array"), Service::Halvora}
                    : Call{QStringLiteral("getProjectListByType_Array"), Service::Halvora, true,
                           {str("type", typeID)}};
    call.faultForm = FaultForm::Long;
    return performList(call, [](const pugi::xml_node& item) {
        return QVariant::fromValue<QObject*>(readProjectInfo(item).release());
    });
}

ProjectInfo* HVService::getProjectInfo(const QString& projectGuid)
{
    // The caller receives a record of its own. Since nullptr is the fallback, the result has to be
    // tested before use.
    return perform<ProjectInfo*>({QStringLiteral("getProjectProperties"), Service::Halvora, true,
                                  {str("projectGuid", projectGuid)}, FaultForm::Long},
                                 nullptr, [](const SoapReply& reply) {
                                     return readProjectInfo(reply.returnElement()).release();
                                 });
}

bool HVService::setProjectDeploymentDefinition(const QString& projectGuid, int deploymentDefID,
                                               const QString& deploymentPath)
{
    // Definition and path are set in one request, so a caller changing one of them has to supply
    // the other as well. An empty reply counts as success through readBooleanOrTrue.
    return perform<bool>({QStringLiteral("setProjectDeploymentDefinition"), Service::Halvora, true,
                          {str("projectGuid", projectGuid),
                           SoapParam::integer(QStringLiteral("deploymentDefID"), deploymentDefID),
                           str("deploymentPath", deploymentPath)},
                          FaultForm::ThreePart},
                         false, readBooleanOrTrue);
}

bool HVService::setProjectType(const QString& projectGuid, const QString& typeID)
{
    return perform<bool>({QStringLiteral("setProjectType"), Service::Halvora, true,
                          {str("projectGuid", projectGuid), str("type", typeID)},
                          FaultForm::ThreePart},
                         false, readBooleanOrTrue);
}

// ---- templates ---------------------------------------------------------------------------

const QStringList& HVService::templateListOperations()
{
    // These strings are the permitted values of methodStr in getTemplateList and are also sent as
    // operation names, so changing a spelling here changes the request itself.
    static const QStringList names{
        QStringLiteral("getFullTemplateList_Array"), QStringLiteral("getAccountTemplateList_Array"),
        QStringLiteral("getUserTemplateList_Array"), QStringLiteral("getGlobalTemplateList_Array")};
    return names;
}

std::optional<bool> HVService::askHasTemplateAccess(const QString& templateGuid,
                                                    const QString& rights)
{
    return askBoolean({QStringLiteral("hasTemplateAccess"), Service::Halvora, true,
                       {str("templateGuid", templateGuid), str("rights", rights)},
                       FaultForm::ThreePart});
}

bool HVService::hasTemplateAccess(const QString& templateGuid, const QString& rights)
{
    // An unanswered question counts as no access, so a caller that goes by this result does not go
    // ahead after a failed call.
    return askHasTemplateAccess(templateGuid, rights).value_or(false);
}

Collection* HVService::getTemplateList(const QString& tType, const QString& methodStr)
{
    // methodStr becomes the name of the remote operation, so it is checked against the known list
    // before it gets into a Call. The match is exact: "getUserTemplateList_Array" passes,
    // "getUserTemplateList" is refused with an error and nullptr.
    if (!templateListOperations().contains(methodStr)) {
        handleServiceError(ServiceFailure(
            Kind::Other, QStringLiteral("\"%1\" is not a template list of the Halvora service.")
                             .arg(methodStr)));
        return nullptr;
    }
    return performList({methodStr, Service::Halvora, true, {str("type", tType)}, FaultForm::Long},
                       templateItem);
}

Collection* HVService::getProjectTemplateList(const QString& projectGuid,
                                              bool includeDeploymentInfo)
{
    // The flag only tells the service what to include. Whether a template ends up with a
    // DeploymentInfo is decided item by item in readTemplateInfo, by whether the element is nil.
    return performList(
        {QStringLiteral("getProjectTemplateList_Array"), Service::Halvora, true,
         {str("projectGuid", projectGuid),
          SoapParam::boolean(QStringLiteral("includeDeploymentInfo"), includeDeploymentInfo)},
         FaultForm::Long},
        templateItem);
}

bool HVService::setDeploymentVersionDuration(const QString& versionGuid, int duration)
{
    // Reads the return element with readBoolean, so the rule of readBooleanOrTrue that an empty
    // reply means success does not apply to this operation.
    return perform<bool>({QStringLiteral("setDeploymentVersionDuration"), Service::Halvora, true,
                          {str("versionGuid", versionGuid),
                           SoapParam::integer(QStringLiteral("duration"), duration)}},
                         false, readBoolean);
}

bool HVService::setTemplateMetadata(const QString& templateGuid, const QString& metadataXML)
{
    // The guid parameter is called "tGuid" here and in askTemplateExists, but "templateGuid" in
    // the other template calls. These names are part of the request and cannot be unified on this
    // side alone.
    return perform<bool>({QStringLiteral("setTemplateMetadata"), Service::Halvora, true,
                          {str("tGuid", templateGuid), str("metadataXML", metadataXML)}},
                         false, readBooleanOrTrue);
}

std::optional<bool> HVService::askTemplateExists(const QString& templateGuid)
{
    return askBoolean({QStringLiteral("templateExists"), Service::Halvora, true,
                       {str("tGuid", templateGuid)}});
}

bool HVService::templateExists(const QString& templateGuid)
{
    // As with projectExists, false covers both a template that is absent and a question that got
    // no answer.
    return askTemplateExists(templateGuid).value_or(false);
}

TemplateInfo* HVService::getTemplateInfo(const QString& templateGuid)
{
    return perform<TemplateInfo*>({QStringLiteral("getTemplateInfo"), Service::Halvora, true,
                                   {str("templateGuid", templateGuid)}, FaultForm::Quiet},
                                  nullptr, [](const SoapReply& reply) {
                                      return readTemplateInfo(reply.returnElement()).release();
                                  });
}

TemplateInfo* HVService::getThemeTemplateInfo(const QString& themeGuid, const QString& templateGuid)
{
    // Gives the same kind of record as getTemplateInfo and uses the same reader; only the
    // operation and the additional theme guid differ. The caller owns the result, which is nullptr
    // if the call falls back.
    return perform<TemplateInfo*>({QStringLiteral("getThemeTemplateInfo"), Service::Halvora, true,
                                   {str("themeGuid", themeGuid), str("templateGuid", templateGuid)},
                                   FaultForm::Quiet},
                                  nullptr, [](const SoapReply& reply) {
                                      return readTemplateInfo(reply.returnElement()).release();
                                  });
}

QString HVService::copyTemplate(const QString& templateGuid, const QString& projectGuid,
                                const QString& templateName, bool overwriteExisting)
{
    // The Call is named so that its timeout can be raised to kLongTimeoutMs before scalarText
    // sends it.
    Call call{QStringLiteral("copyTemplate"), Service::Halvora, true,
              {str("templateGuid", templateGuid), str("targetProjectGuid", projectGuid),
               str("templateName", templateName),
               SoapParam::boolean(QStringLiteral("overwriteExisting"), overwriteExisting)}};
    call.timeoutMs = kLongTimeoutMs;
    return scalarText(call);
}

QVariant HVService::deleteTemplate(const QString& templateGuid, bool undeploy)
{
    // The result is the reply's text in a QVariant and not a bool, so an answer of "false" is
    // still a valid QVariant; callers have to look at the text.
    return perform<QVariant>({QStringLiteral("deleteTemplate"), Service::Halvora, true,
                              {str("templateGuid", templateGuid),
                               SoapParam::boolean(QStringLiteral("doUndeploy"), undeploy)}},
                             QVariant(), readValue);
}

// ---- deployments ---------------------------------------------------------------------------

QStringList HVService::Deploy(const QStringList& datarecordGuid, const QStringList& templateGuid)
{
    // An empty list is the result both of the fallback and of a reply without items, so the list
    // alone does not show whether the call failed.
    return perform<QStringList>(
        {QStringLiteral("deploy"), Service::Halvora, true,
         {SoapParam::stringArray(QStringLiteral("datarecordGuidList"), datarecordGuid),
          SoapParam::stringArray(QStringLiteral("templateGuidList"), templateGuid)},
         FaultForm::CodeOnly},
        QStringList(), [](const SoapReply& reply) {
            QStringList guids;
            // Takes one guid from each child element, in reply order, without looking at the names
            // of the children.
            for (const pugi::xml_node& item : childElements(reply.returnElement()))
                guids << SoapReply::toText(item);
            return guids;
        });
}

Collection* HVService::getDeploymentStatusList(const QStringList& deploymentGuidList)
{
    return performList(
        {QStringLiteral("getDeploymentStatusList_Array"), Service::Halvora, true,
         {SoapParam::stringArray(QStringLiteral("deploymentGuidList"), deploymentGuidList)},
         FaultForm::Long},
        [](const pugi::xml_node& item) {
            auto status = std::make_unique<DeploymentStatusInfo>();
            // Both texts are checked before the setters receive them. A progress of "75" passes,
            // while "40000" is above 32767 and throws. The exception leaves the reader at once,
            // and the unique_ptr frees the status that was begun.
            for (const char* name : {"progress", "state"}) {
                const QString value = text(item, name);
                if (!DeploymentStatusInfo::toNumber(value))
                    fail(QStringLiteral("The deployment %1 \"%2\" is not a number from -32768 "
                                        "to 32767.")
                             .arg(QLatin1String(name), value));
            }
            status->setProgress(text(item, "progress"));
            status->setState(text(item, "state"));
            status->setVersionGuid(text(item, "versionGuid"));
            return QVariant::fromValue<QObject*>(status.release());
        });
}

DeploymentInfo* HVService::getDeploymentInfo(const QString& templateGuid)
{
    return perform<DeploymentInfo*>({QStringLiteral("getDeploymentInfo"), Service::Halvora, true,
                                     {str("templateGuid", templateGuid)}},
                                    nullptr, [](const SoapReply& reply) {
                                        const pugi::xml_node r = reply.returnElement();
                                        // A nil reply is a valid answer and gives a freshly
                                        // constructed DeploymentInfo. That leaves nullptr to stand
                                        // for the fallback, so callers can tell a template without
                                        // deployment data from a failed call.
                                        if (SoapReply::isNil(r))
                                            return new DeploymentInfo;
                                        return readDeploymentInfo(r).release();
                                    });
}

Collection* HVService::getDeploymentEnvironmentList()
{
    // The operation takes no parameters; the empty list is written out only because the fault form
    // comes after it in the Call.
    return performList({QStringLiteral("getDeploymentEnvironmentList_Array"), Service::Halvora,
                        true, {}, FaultForm::Long},
                       [](const pugi::xml_node& item) {
                           auto environment = std::make_unique<DeploymentEnvironmentInfo>();
                           environment->setName(text(item, "name"));
                           environment->setId(shortNumber(item, "id"));
                           environment->setMustUsePath(flag(item, "mustUsePath"));
                           return QVariant::fromValue<QObject*>(environment.release());
                       });
}

// ---- data records --------------------------------------------------------------------------

DataRecord* HVService::getDataRecord(const QStringList& templateGuid)
{
    // The guid parameter is sent empty, so the template guids are the only selection a caller can
    // make. With theme false the sizes function is never called and only fills the parameter.
    return perform<DataRecord*>(
        {QStringLiteral("getDataRecord"), Service::Halvora, true,
         {str("guid", QString()),
          SoapParam::stringArray(QStringLiteral("templateGuidList"), templateGuid)},
         FaultForm::Quiet},
        nullptr, [](const SoapReply& reply) {
            return readDataRecord(reply.returnElement(), false, [] { return false; }).release();
        });
}

DataRecord* HVService::getThemeDataRecord(const QString& themeGuid)
{
    return perform<DataRecord*>(
        {QStringLiteral("getThemeDataRecord"), Service::Halvora, true, {str("themeGuid", themeGuid)},
         FaultForm::Quiet},
        nullptr, [this](const SoapReply& reply) {
            // The version question is wrapped in a closure so that validVersion is asked only when
            // an entry of the theme needs it. A theme without entries never asks, and the closure
            // may use this because it runs while the reply is being read.
            return readDataRecord(reply.returnElement(), true, [this] {
                       return validVersion(QStringLiteral("3.2.4.59")).toBool();
                   }).release();
        });
}

DataRecordEntry* HVService::getDataRecordEntry(const QString& templateGuid, const QString& dreGuid,
                                               const QString& dreLabel)
{
    // Guid and label are both sent, also when one of them is empty. The entry is read as a plain
    // one, so src, buttonText and the sizes stay at their initial values.
    return perform<DataRecordEntry*>(
        {QStringLiteral("getDataRecordEntry"), Service::Halvora, true,
         {str("templateGuid", templateGuid), str("dreGuid", dreGuid), str("dreLabel", dreLabel)},
         FaultForm::Quiet},
        nullptr, [](const SoapReply& reply) {
            return readEntry(reply.returnElement(), false, [] { return false; }).release();
        });
}

QVariant HVService::createDataRecord(DataRecord* dr, const QString& projectGuid,
                                     bool overwriteExisting)
{
    // The record is converted before perform() is entered, so a failure thrown by dataRecordParam
    // has to be caught and reported here. In that case no request is made. The record is only
    // read, and it stays with the caller in either case.
    SoapParam record;
    try {
        record = dataRecordParam(dr);
    } catch (const ServiceFailure& failure) {
        handleServiceError(failure);
        return QVariant();
    }
    return perform<QVariant>(
        {QStringLiteral("createDataRecord"), Service::Halvora, true,
         {record, str("projectGuid", projectGuid),
          SoapParam::boolean(QStringLiteral("overwriteExisting"), overwriteExisting)},
         FaultForm::ThreePart},
        QVariant(), readValue);
}

QVariant HVService::setDataRecordSyncData(const QString& drGuid, const QString& templateGuid,
                                          const QString& syncXML)
{
    // syncXML travels as an ordinary string parameter and is not parsed here. The result follows
    // readValue: text for an answer, an invalid QVariant for nil or for a failed call.
    return perform<QVariant>({QStringLiteral("setDataRecordSyncData"), Service::Halvora, true,
                              {str("drGuid", drGuid), str("templateGuid", templateGuid),
                               str("syncXML", syncXML)},
                              FaultForm::ThreePart},
                             QVariant(), readValue);
}

// ---- components ----------------------------------------------------------------------------

Collection* HVService::getComponents(const QString& templateGuid, const QString& componentGuid,
                                     const QString& componentLabel, const QString& componentClass)
{
    // The three component filters are sent even when empty; nothing here picks one of them or
    // requires that one is set. How they combine is left to the service.
    return performList({QStringLiteral("getComponents"), Service::Halvora, true,
                        {str("templateGuid", templateGuid), str("cGuid", componentGuid),
                         str("cLabel", componentLabel), str("cClass", componentClass)},
                        FaultForm::Bare},
                       [](const pugi::xml_node& item) {
                           // Each item becomes a complete Component with its property list, stored
                           // as a QObject* like the records of the other lists.
                           return QVariant::fromValue<QObject*>(readComponent(item).release());
                       });
}

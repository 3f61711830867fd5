// The theme operations of HVService: the theme lists by scope, one theme, and applying
// a theme to a project, with the readers that turn a theme element into a ThemeInfo.

#include "HVService.h"

#include "TemplateInfo.h"

#include <memory>

using hvsc::ServiceFailure;
using hvsc::SoapParam;
using hvsc::SoapReply;
using Kind = hvsc::ServiceFailure::Kind;

namespace {

// Reads the text of a named child; readThemeTemplate and readThemeInfo use it for all their text
// fields.
QString text(const pugi::xml_node& parent, const char* name)
{
    return SoapReply::toText(SoapReply::child(parent, name));
}

// One ThemeTemplate per child of the list element, whatever the child's name.
Collection* readThemeTemplate(const pugi::xml_node& list)
{
    // Owned here while the entries are read, so an exception from one of them frees the partly
    // filled collection.
    auto templates = std::make_unique<Collection>();
    for (pugi::xml_node item : list.children()) {
        // Skips nodes that aren't elements, such as comments, which have no fields to read.
        if (item.type() != pugi::node_element)
            continue;
        auto entry = std::make_unique<ThemeTemplate>();
        entry->setTemplateGuid(text(item, "templateGuid"));
        entry->setRequired(SoapReply::toBoolean(SoapReply::child(item, "required")));
        // Stored as QObject*, the type by which the entries have to be taken out again.
        templates->Add(QVariant::fromValue<QObject*>(entry.release()));
    }
    // An element without children gives an empty collection, not null. The caller takes over the
    // pointer.
    return templates.release();
}

// Every element must be there; the dates and the template list may be nil, which
// leaves the field and its companion unset.
std::unique_ptr<ThemeInfo> readThemeInfo(const pugi::xml_node& e)
{
    auto theme = std::make_unique<ThemeInfo>();
    // The element is fetched once and then tested, because a nil date has no text to convert.
    const pugi::xml_node created = SoapReply::child(e, "created");
    if (!SoapReply::isNil(created))
        theme->setCreated(SoapReply::toLocalDateTime(created));
    const pugi::xml_node modified = SoapReply::child(e, "modified");
    if (!SoapReply::isNil(modified))
        theme->setModified(SoapReply::toLocalDateTime(modified));
    theme->setName(text(e, "name"));
    theme->setDescription(text(e, "description"));
    theme->setXml(text(e, "xml"));
    theme->setGuid(text(e, "guid"));
    theme->setWidth(SoapReply::toInt(SoapReply::child(e, "width")));
    theme->setHeight(SoapReply::toInt(SoapReply::child(e, "height")));
    theme->setSmIconUrl(text(e, "smIconUrl"));
    theme->setLgIconUrl(text(e, "lgIconUrl"));
    const pugi::xml_node templates = SoapReply::child(e, "themeTemplateList");
    // Tells a nil list from an empty one: nil leaves the template list unset, an empty element
    // sets an empty collection. The setter receives the raw pointer that readThemeTemplate
    // released.
    if (!SoapReply::isNil(templates))
        theme->setThemeTemplateList(readThemeTemplate(templates));
    return theme;
}

}  // namespace

// Serves both as the list of permitted names and as the names sent, so an entry added here can be
// called through getThemeList at once.
const QStringList& HVService::themeListOperations()
{
    static const QStringList names{
        QStringLiteral("getFullThemeList_Array"), QStringLiteral("getAccountThemeList_Array"),
        QStringLiteral("getGlobalThemeList_Array"), QStringLiteral("getUserThemeList_Array")};
    return names;
}

// The method name picks the scope and becomes the operation; typeStr goes along unchecked as the
// "type" parameter.
Collection* HVService::getThemeList(const QString& typeStr, const QString& methodStr)
{
    // An exact, case-sensitive match: "getUserThemeList" without "_Array" is refused, and no
    // request is sent.
    if (!themeListOperations().contains(methodStr)) {
        handleServiceError(ServiceFailure(
            Kind::Other,
            QStringLiteral("\"%1\" is not a theme list of the Halvora service.").arg(methodStr)));
        return nullptr;
    }
    return performList({methodStr, Service::Halvora, true,
                        {SoapParam::string(QStringLiteral("type"), typeStr)}, FaultForm::Long},
                       [](const pugi::xml_node& item) {
                           // The explicit QObject* matters: fromValue would otherwise store a
                           // ThemeInfo*, a different type in the QVariant.
                           return QVariant::fromValue<QObject*>(readThemeInfo(item).release());
                       });
}

// Uses the same reader as the lists, applied to the return element itself. The caller gets a raw
// pointer, or the nullptr default when perform has no theme to give.
ThemeInfo* HVService::getThemeInfo(const QString& guid)
{
    return perform<ThemeInfo*>({QStringLiteral("getThemeInfo"), Service::Halvora, true,
                                {SoapParam::string(QStringLiteral("guid"), guid)}, FaultForm::Long},
                               nullptr, [](const SoapReply& reply) {
                                   return readThemeInfo(reply.returnElement()).release();
                               });
}

bool HVService::applyTheme(const QString& themeGuid, const QString& projectGuid)
{
    // Built as a named Call because the timeout has to be changed before sending; the other theme
    // operations pass theirs inline.
    Call call{QStringLiteral("applyTheme"), Service::Halvora, true,
              {SoapParam::string(QStringLiteral("themeGuid"), themeGuid),
               SoapParam::string(QStringLiteral("projectGuid"), projectGuid)},
              FaultForm::CodeOnly};
    call.timeoutMs = kLongTimeoutMs;
    // Here the reply's content counts: the service answers with a boolean, so a reply without a
    // fault can still mean false.
    return perform<bool>(call, false, [](const SoapReply& reply) {
        return SoapReply::toBoolean(reply.returnElement());
    });
}

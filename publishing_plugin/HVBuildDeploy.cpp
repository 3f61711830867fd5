// Deploying the project, announcing the published presentation to the
// portals of the settings file, and deleting assets by name.
#include "HVBuild.h"

#include "AssetRecords.h"
#include "Collection.h"

#include "PluginModule1.h"
#include "PluginSettingsFile.h"
#include "Prompter.h"
#include "PublishDocuments.h"
#include "Settings.h"
#include "plugin.h"

#include <pugixml.hpp>

// Ends a publish on the service and announces it: deploys the data records with their templates,
// opens the portals' web pages for the new link, and removes assets by name on request. The
// deployment counts as made only when the service returns at least one GUID; the caller's list is
// replaced at each call, so it is empty after a failure. Announcing has two halves: a static one
// that only builds addresses from the settings file, and one that opens them.
bool HVBuild::TryDeploy(const QStringList& drGuidList, const QStringList& templateGuidList,
                        QStringList& deploymentGuids)
{
    deploymentGuids = hvs_->Deploy(drGuidList, templateGuidList);
    return !deploymentGuids.isEmpty();
}

void HVBuild::DeleteAssetsByName(const QString& name, int folderId)
{
    if (!hvs_)
        return;
    // The service has reported a failed query already; nothing is deleted then.
    const std::unique_ptr<Collection> assets(hvs_->getAssetsByName(name, folderId));
    if (!assets)
        return;
    // Collections count from 1; an item that is no HVAsset is passed over.
    for (int i = 1; i <= assets->Count(); ++i) {
        if (const HVAsset* asset = assets->itemAs<HVAsset>(i))
            hvs_->deleteAsset(asset->guid());
    }
}

QStringList HVBuild::portalAddresses(const QString& settingsPath, const QString& title,
                                     const QString& link, bool* loaded)
{
    pugi::xml_document document;
    const bool ok = PluginSettingsFile::parse(settingsPath, document);
    // An unreadable file and a file without portals both give an empty list; only this flag tells
    // them apart.
    if (loaded)
        *loaded = ok;
    QStringList addresses;
    if (!ok)
        return addresses;
    for (const pugi::xpath_node& found : document.select_nodes("SETTINGS/PORTALS/PORTAL")) {
        const pugi::xml_node portal = found.node();
        const QString action = Module1::NodeTextOr(portal.child("ACTION"), QString()).toString();
        QStringList query;
        for (const pugi::xpath_node& param : portal.select_nodes("PARAMS/PARAM")) {
            const QString mapping =
                Module1::GetAttributeOr(param.node(), QStringLiteral("mapping"), QString());
            // A parameter mapped to neither "title" nor "url" is still sent, with an empty value,
            // as in "name=".
            const QString value = mapping == QLatin1String("title") ? title
                                  : mapping == QLatin1String("url") ? link
                                                                    : QString();
            query << Module1::NodeTextOr(param.node(), QString()).toString() +
                         QLatin1Char('=') + Module1::URLEncode(value);
        }
        // With parameters t (title) and u (url) and the title Intro, the query begins "t=Intro&u="
        // and ends in the encoded link.
        const QString address = action + QLatin1Char('?') + query.join(QLatin1Char('&'));
        // A portal is a web page; any other kind of address is not opened.
        if (PublishDocuments::IsWebAddress(address))
            addresses << address;
    }
    return addresses;
}

void HVBuild::NotifyPortals(const QString& link)
{
    if (!settings_)
        return;
    bool loaded = false;
    const QStringList addresses =
        portalAddresses(settings_->settingsFilePath(), plugin_->GetProjectTitle(), link, &loaded);
    // Only the announcement is dropped here; the method returns normally to its caller.
    if (!loaded) {
        Prompter::instance().message(this, QStringLiteral("Project settings file is corrupt"),
                                     QStringLiteral("ZelvoHV"));
        return;
    }
    for (const QString& address : addresses)
        PublishDocuments::OpenWebAddress(address);
}

#pragma once

#include "PluginSetting.h"

#include <QList>

// What the Settings dialog needs of the plug-in host. The dialog calls
// LoadPluginSettings when it opens, SavePluginSettings on OK and
// UnloadPluginSettings when it closes, in that order. A plug-in's failure in
// any of them arrives as automation::Error.
class PluginSettingsHost {
public:
    virtual ~PluginSettingsHost() = default;

    // Every plug-in adds its pages; returns the host's page collection, which
    // stays valid (and writable: the dialog records each page's owner in it)
    // until UnloadPluginSettings.
    virtual QList<PluginSetting>& LoadPluginSettings() = 0;
    // Every plug-in saves its pages.
    virtual void SavePluginSettings() = 0;
    // Every plug-in releases its pages; the host drops the collection.
    virtual void UnloadPluginSettings() = 0;
};

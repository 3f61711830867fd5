#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

// One settings page that a plug-in offers through the host's AddSettingsTab.
// The Settings dialog shows `childHwnd` under a tab captioned `tabLabel` while
// it is open and hands the page back to `originalOwner` when it closes.
struct PluginSetting {
    QString tabLabel;
    QPointer<QWidget> childHwnd;  // the plug-in's page; guarded, a plug-in may delete it
    short priority = 0;           // the dialog opens on the first page of highest priority above 0
    short pluginIndex = 0;
    short tabIndex = 0;
    // The page's parent before the dialog first took it; kept across openings,
    // so the first owner survives repeated openings.
    QPointer<QWidget> originalOwner;
};

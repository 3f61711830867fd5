#pragma once

#include "PluginSettingsHost.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class MainFrm;
class QWidget;

// The plug-in host: the one object every plug-in receives. It finds and loads
// the plug-ins of the application folder's "plugins" folder, keeps their
// table (a plug-in's position is its plug-in index), gives them the main
// window's plug-in menus, the Build button and settings pages, tells them
// about the project, and forwards their project requests to the main window.
//
// Plug-ins call these members by name, so names, argument orders and the
// defaults of optional arguments are the plug-in contract.
class PluginInterface : public QObject, public PluginSettingsHost {
    Q_OBJECT
public:
    explicit PluginInterface(QObject* parent = nullptr);
    ~PluginInterface() override;

    // Keeps the main window as the host window.
    Q_INVOKABLE void Init(QObject* formref);
    // Loads every "<name>.so" of GetAppPath() + "/plugins" as "<name>.plugin",
    // in name order, and calls its Initialize(host, index). A plug-in that
    // cannot be loaded, created or initialised is reported ("Failed to load
    // <ProgID>: <reason>") and skipped; the next one takes its index.
    Q_INVOKABLE void LoadPlugins();
    // "<plug-in index>.<action word>": calls Execute(action word) on that
    // plug-in. An empty tag says "Action not available".
    Q_INVOKABLE void pluginMenuClick(const QString& tag);
    // Optional plug-in members: their errors are ignored plug-in by plug-in.
    Q_INVOKABLE void OnProjectLoad();
    Q_INVOKABLE void OnProjectUpdate(const QString& updateType, bool curVal);
    Q_INVOKABLE void ReleasePlugins();

    // Shows and labels plug-in menu number pluginIndex ("menuPlugin<n>").
    Q_INVOKABLE void CreateMenu(const QString& caption, short pluginIndex, bool Enabled = true);
    // Adds an item to plug-in menu pluginIndex; the settings file's
    // MENUS/MENU entry whose id is funcName may relabel (caption receives the
    // new label) or hide it. Returns the item (a QAction), or null when the
    // menu does not exist. A caption "-" makes a separator.
    Q_INVOKABLE QObject* CreateMenuItem(
        QString& caption, short pluginIndex, const QString& funcName, bool Enabled = true);
    Q_INVOKABLE QObject* GetMenuItem(short pluginIndex, short itemIndex);
    Q_INVOKABLE void MakeMenuHidden(const QString& menuName, bool opt = true);
    Q_INVOKABLE void MakeMenuDisabled(const QString& menuName, bool opt = true);
    Q_INVOKABLE void SetBuildButtonAction(short pluginIndex, short subItemIndex);
    Q_INVOKABLE void SaveGlobalSetting(const QString& settingPath, const QString& settingValue);
    // The page is the plug-in's widget (a QWidget passed as an object).
    Q_INVOKABLE void AddSettingsTab(const QString& tabLabel, QObject* childHwnd, short priority = 0,
        short pluginIndex = 0, short tabIndex = 0);
    // For the Settings dialog: opening (every plug-in's LoadSettings adds its
    // pages, which are returned in the order they were added), OK, closing.
    // A plug-in's failure arrives as automation::Error.
    QList<PluginSetting>& LoadPluginSettings() override;
    Q_INVOKABLE void UnloadPluginSettings() override;
    Q_INVOKABLE void SavePluginSettings() override;
    Q_INVOKABLE QString GetAppPath();
    Q_INVOKABLE QString GetAppVersion();

    // Forwarders to the main window.
    Q_INVOKABLE QString GetMediaPath();
    Q_INVOKABLE QString GetSyncFile();
    Q_INVOKABLE QObject* GetSlideShow();
    // A new snapshot, owned by the host.
    Q_INVOKABLE QObject* GetProjectSettings();
    Q_INVOKABLE QString CreateVideo(double& duration, double& intro_duration);
    Q_INVOKABLE QString CreateMultimedia(double& duration, double& intro_duration);
    Q_INVOKABLE QString GetSequenceXML(double introDuration = 0);
    Q_INVOKABLE bool IsVideoDirty();
    Q_INVOKABLE bool IsSlidesDirty();
    Q_INVOKABLE void SetVideoDirty(bool val);
    Q_INVOKABLE void SetSlidesDirty(bool val);
    Q_INVOKABLE QString GetProjectTitle();
    Q_INVOKABLE QString GetPresenter();
    Q_INVOKABLE QString GetDescription();
    Q_INVOKABLE void SetProjectTitle(const QString& title);
    Q_INVOKABLE void SetPresenter(const QString& presenter);
    Q_INVOKABLE void SetDescription(const QString& desc);
    Q_INVOKABLE short GetMediaType();
    Q_INVOKABLE short GetSyncType();
    Q_INVOKABLE QString GetSyncFormat();
    Q_INVOKABLE bool hasContent();
    // The main window's result is dropped, as the contract has it.
    Q_INVOKABLE void DoSave();
    Q_INVOKABLE bool HasWME();
    Q_INVOKABLE void ShowSettingsDialog();
    Q_INVOKABLE void ShowUpgradeScreen();
    Q_INVOKABLE void ShowFAQ(const QString& faqID);
    Q_INVOKABLE void SetBuildState(bool val);

    // The loaded plug-ins, by plug-in index.
    int pluginCount() const { return int(plugins_.size()); }
    QObject* plugin(int index) const;

private:
    MainFrm& window() const;
    void reportLoadFailure(const QString& progId, const QString& reason);

    QPointer<MainFrm> window_;
    std::vector<std::unique_ptr<QObject>> plugins_;
    // Filled from LoadPluginSettings to UnloadPluginSettings.
    QList<PluginSetting> settingPages_;
};

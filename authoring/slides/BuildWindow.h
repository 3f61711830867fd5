#pragma once

#include <QString>

// What the build requests need of the main window: its Build and Play
// controls, its menus, the recording flag, its settings and its plug-ins.
class BuildWindow {
public:
    virtual ~BuildWindow() = default;

    virtual bool isBuildButtonEnabled() const = 0;
    virtual void setBuildButtonEnabled(bool enabled) = 0;
    // The plug-in and item that the Build button runs, as stored by
    // SetBuildButtonAction; false when none was stored.
    virtual bool buildButtonAction(short& pluginIndex, short& itemIndex) const = 0;
    // The item of plug-in menu pluginIndex (its item array "menuPlugin<n>All").
    virtual void setPluginMenuItemEnabled(short pluginIndex, short itemIndex, bool enabled) = 0;
    virtual void setPlayButtonEnabled(bool enabled) = 0;
    // A menu item by its control name.
    virtual void SetMenuEnabled(const QString& menuName, bool enabled) = 0;
    // Hides the window's media player and moves it off the window.
    virtual void hideMediaPlayer() = 0;

    // True while a recording runs.
    virtual bool isRecording() const = 0;

    // PluginInterface.OnProjectUpdate: tells every plug-in, ignoring their errors.
    virtual void OnProjectUpdate(const QString& updateType, bool curVal) = 0;

    // A value of the application settings file, or defaultValue.
    virtual QString LoadGlobalSetting(
        const QString& settingPath, const QString& defaultValue) const = 0;
};

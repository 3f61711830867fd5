#pragma once

#include <QString>

// The main window's side of the settings: the Settings dialog, the window's
// copies of the values and the capture menus. The main window implements
// the abstract members; the start-up load and the File > Settings command
// are built on them here.
class SettingsWindow {
public:
    // What the Settings dialog reports after it closed.
    struct DialogOutcome {
        short DialogResult = 2;  // 1 after OK, 2 after Cancel
        bool Restart = false;    // the settings were reset to the installation defaults
    };

    virtual ~SettingsWindow() = default;

    // The start-up load: shows the Settings dialog first when the file does
    // not load or asks for it; false when that dialog was cancelled (nothing
    // is read then). Otherwise reads the settings and returns true.
    bool LoadSettings();

    // File > Settings (and a plug-in's request for the dialog). After a reset
    // the window marks it, drops the media folder's capture settings and
    // unloads without saving them; after OK the settings are read again; in
    // every other case the capture menus follow the settings.
    void GlobalSettings();

protected:
    // Creates the Settings dialog, initialises it with the plug-in host and
    // the project's modified flag, shows it modally and releases it.
    virtual DialogOutcome ShowSettingsDialog() = 0;
    // Reads the settings file into the window (SettingsFile::ReadSettings).
    virtual void ReadSettings() = 0;
    // Sets the window's settings-reset flag.
    virtual void SetSettingsReset() = 0;
    // The open project's media folder; "" without one.
    virtual QString MediaFolder() const = 0;
    // Closes the main window, which ends the program.
    virtual void UnloadWindow() = 0;
    virtual void ShowCaptureOptionMenus() = 0;
};

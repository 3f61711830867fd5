#pragma once

#include <QString>

class QAction;
class QStatusBar;
class QWidget;

// What the capture code needs of the main window.
class CaptureHost {
public:
    virtual ~CaptureHost() = default;
    virtual QString GetMediaPath() const = 0;
    virtual short GetMediaType() const = 0;
    // The project's number of the next capture file.
    virtual short captureIndex() const = 0;
    virtual void setCaptureIndex(short index) = 0;
    virtual QString LoadGlobalSetting(const QString& key, const QString& defaultValue) const = 0;
    virtual void SaveGlobalSetting(const QString& key, const QString& value) = 0;
    // True when the settings ask for the advanced capture menus.
    virtual bool advancedCaptureOptions() const = 0;
    virtual void SetMenuVisible(const QString& name, bool visible) = 0;
    virtual QAction* menuByName(const QString& name) const = 0;
    virtual QWidget* captureWindow() = 0;
    virtual QStatusBar* captureStatusBar() = 0;
    // Closes the main window, which runs its shut-down.
    virtual void UnloadWindow() = 0;
    // A recording about to start cannot be noted as being written, so that one cut short by
    // the program's end is not found again; `reason` says why. The recording goes on.
    virtual void recordingNotClaimed(const QString& reason) = 0;
};

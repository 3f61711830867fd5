#pragma once

#include <QString>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// What the shell needs of the capture control of the main window: saving its
// settings before a project is left and at shut-down, the set-up for a newly
// opened project, and the capture option menus.
class CaptureControl {
public:
    virtual ~CaptureControl() = default;

    // Writes all settings groups to `file` (a "CaptureSettings.xml").
    virtual void SaveSettings(const QString& file) = 0;
    // The capture set-up of the open project; reports its own failures.
    virtual void InitCaptureSettings() = 0;
    // Shows or hides the advanced capture option menus per the settings.
    virtual void ShowCaptureOptionMenus() = 0;
    virtual void setVisible(bool visible) = 0;
    // Whether an audio capture device, and the screen grabber, are present.
    virtual bool HasAudioDevice() = 0;
    virtual bool HasScreenDevice() = 0;
    // The window's parts that belong to the capture code: its menus (placed
    // before `before`), the preview and the status bar panels.
    virtual void createMenus(QMenuBar*, QAction*) { }
    virtual QWidget* createPreview(QWidget*) { return nullptr; }
    virtual void createStatusPanels() { }
    // The capture code's items of the window's File and Tools menus.
    virtual void addMenuItems(QMenu* /*file*/, QMenu* /*tools*/) { }

    // Recording into the capture target. StartCapture returns false with the reason when
    // nothing records.
    virtual bool StartCapture(QString* error)
    {
        *error = QStringLiteral("Recording is not available in this installation.");
        return false;
    }
    virtual void StopCapture() { }
    // Seconds since the running capture started.
    virtual double ElapsedCaptureTime() const { return 0; }
    // The capture target's file name without its folder.
    virtual QString GetCurrentCaptureFileName() const { return {}; }
    // The live preview of the capture control: off while the window's own work has its place
    // (playback, Trim, a screen recording); on again, it is as the presenter chose it.
    virtual void setPreview(bool) { }

    // Why a take cannot start with the devices chosen now; empty when it can.
    virtual QString RecordingRefusal() { return {}; }
    // Told when a running capture ended by itself: `aborted` when it failed
    // (the reason has been shown), else it reached its time limit.
    virtual void setCaptureEndHandler(std::function<void(bool aborted)>) { }
    // The sound device a screen recording takes: the selected device's unique
    // name; with none selected, "DV_DEVICE" when `dvWhenNone` and the
    // video device's sound is chosen, else empty.
    virtual QString ScreenCaptureAudioDevice(bool) { return {}; }
    // Closes the capture code's own windows that must not stay open while the
    // screen is recorded (the level meter); true when one was open.
    virtual bool closeMeter() { return false; }
    // Opens the level meter again, where it was, after a screen recording closed it.
    virtual void openMeter() { }
};

// A capture control with nothing to save or set up.
class NoCaptureControl : public CaptureControl {
public:
    void SaveSettings(const QString&) override { }
    void InitCaptureSettings() override { }
    void ShowCaptureOptionMenus() override { }
    void setVisible(bool) override { }
    bool HasAudioDevice() override { return false; }
    bool HasScreenDevice() override { return false; }
};

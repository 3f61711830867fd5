#pragma once

// What the three capture windows share: the target file and sound device
// they are given, the recorder they drive, the Ctrl+Shift+Q hot key, the stop
// sequence when the minimised window is restored, and the unload that
// reports an abandoned capture.

#include "Prompter.h"
#include "ScreenRecorder.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QTimer;
namespace x11 {
class HotKey;
}

class CaptureFormBase : public QWidget {
    Q_OBJECT
public:
    explicit CaptureFormBase(QWidget* parent = nullptr);
    ~CaptureFormBase() override;

    void SetMediaFile(const QString& mediaFile) { m_mediaFile = mediaFile; }
    void SetAudioDevice(const QString& audioDeviceStr) { m_audioDeviceStr = audioDeviceStr; }
    // Readies the recorder (and the window's list); false after the window
    // has unloaded itself.
    virtual bool Init() = 0;
    // Selects the screen grabber, the sound device and the codec.
    bool BuildDeviceMenu();
    void SetHotkey();
    // The window the chooser was opened from. While the chooser is open the window manager
    // keeps it above that window, as it does a dialog; minimised for a recording it belongs
    // to no window, so that minimising it leaves the owner as it is.
    void setOwner(QWidget* owner);

    ScreenRecorder* recorder() const { return ltmmCapture; }
    bool hasHotkey() const;
    bool isUnloaded() const { return m_unloaded; }
    bool wasInitialised() const { return m_initialised; }

signals:
    void ScreenCaptureComplete(double duration);
    void ScreenCaptureStart();
    void FullScreenCaptureStart();
    void ScreenCaptureAbort();
    // The recording about to start cannot be noted as being written (ScreenRecorder::notClaimed).
    void RecordingNotClaimed(const QString& reason);

protected:
    // The confirmation asked before a capture starts.
    bool confirmCapture();
    // Init's common part: device selection and target; false once unloaded.
    bool initRecorder();
    // Video with sound when a sound device is selected, else video only.
    ScreenRecorder::Mode captureMode() const;
    // Runs the steps of a start; an error from any of them is shown, and the
    // window is restored (when `restoreOnError`) and stays open. The stop key
    // pressed meanwhile ends the start: the recording does not begin, and the
    // window unloads as abandoned.
    void runStart(const std::function<QString()>& steps, bool restoreOnError = true);
    // The last step of a start: the recording, unless the start has ended.
    QString startRecording(ScreenRecorder::Mode mode);
    // Minimises the window as a recording starts (restoring it stops the recording).
    void minimiseForRecording();
    // Shows `text` as the library's message box.
    void say(const QString& text);
    void unload();

    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    ScreenRecorder* ltmmCapture;
    QString m_mediaFile;
    QString m_audioDeviceStr;
    double captureEndTime = 0;
    bool abortOnUnload = false;

private:
    // A message box of the window. An unload while it is up closes it, and deletes the
    // window only once the box's code has returned.
    QMessageBox::StandardButton ask(const QString& text, const QString& title, QMessageBox::StandardButtons buttons,
                                    Prompter::Icon icon = Prompter::Icon::None);
    bool SetupAudioDevice();
    bool SelectFirstAudioDevice();
    bool SetTargetFormat();
    void stopSequence();
    void hotkeyPressed();
    // Tells the window manager whom the window belongs to now.
    void showOwner();

    x11::HotKey* m_hotKey;
    QPointer<QWidget> m_owner;
    QTimer* CloseTimer;
    bool m_stopping = false;
    bool m_unloaded = false;
    bool m_initialised = false;
    // From the confirmed choice until the recording runs or the start failed.
    bool m_starting = false;
    // The stop key was pressed during the start.
    bool m_stopAsked = false;
    // Message boxes of the window that are up.
    int m_asking = 0;
};

// Lets pending window messages be handled, as the capture windows do around
// their events.
void processPendingMessages();

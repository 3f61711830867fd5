#pragma once

#include "CaptureControl.h"
#include "CaptureEngine.h"
#include "CaptureStatsDialog.h"
#include "RecordingStats.h"
#include "VUMeterForm.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class CaptureHost;
class CaptureList;
class CapturePreview;

class QAction;
class QLabel;
class QMenu;
class QMenuBar;

// The main window's capture code: the capture engine set up for the open
// project, the capture file naming, the Capture menu with its device,
// compressor, renderer and format lists and their commands, the state of
// every capture menu, the status bar panels and the statistics record.
class MainFrmCapture : public QObject, public CaptureControl {
    Q_OBJECT
public:
    // Without an engine, one over the machine's devices is made.
    explicit MainFrmCapture(CaptureHost& host, std::unique_ptr<CaptureEngine> engine = {},
        QObject* parent = nullptr);
    ~MainFrmCapture() override;

    CaptureEngine& engine() { return *engine_; }

    // ---- CaptureControl
    void SaveSettings(const QString& file) override;
    void InitCaptureSettings() override;
    void ShowCaptureOptionMenus() override;
    void setVisible(bool visible) override;
    bool HasAudioDevice() override;
    bool HasScreenDevice() override;
    void createMenus(QMenuBar* bar, QAction* before) override;
    QWidget* createPreview(QWidget* parent) override;
    void createStatusPanels() override;
    void addMenuItems(QMenu* file, QMenu* tools) override;

    bool HasVideoDevice();

    // ---- Recording a take (the record toggle of the main window)
    // Names a fresh target after the capture index, readies the mode of the
    // video-and-audio dialog and starts it; false with the reason when
    // nothing records (the devices are deselected when one has gone).
    bool StartCapture(QString* error) override;
    void StopCapture() override;
    double ElapsedCaptureTime() const override { return engine_->CaptureTime(); }
    QString GetCurrentCaptureFileName() const override;
    void setPreview(bool on) override;
    QString RecordingRefusal() override;
    void setCaptureEndHandler(std::function<void(bool)> handler) override { endHandler_ = std::move(handler); }
    QString ScreenCaptureAudioDevice(bool dvWhenNone) override;
    bool closeMeter() override;
    void openMeter() override;
    // The mode of the video-and-audio dialog's last choice (0 until it was confirmed).
    int captureMode() const { return captureMode_; }
    void setCaptureMode(int mode) { captureMode_ = mode; }

    // ---- Target file and settings
    QString GetCurrentCaptureFilePath() const;
    // Gives the engine a fresh target file after the capture index. When none can be
    // set, the reason goes to `refusal`, or without one into a message.
    bool SetCaptureTarget(QString* refusal = nullptr);
    bool TrySetCaptureTarget(const QString& path);
    void LoadCaptureSettings();
    void ApplyMasterStream();
    void ApplyInterleaveMode();
    void SetCaptureTargetFormat();
    bool IsScreenCaptureDevice(int index);
    bool captureSettingsLoaded() const { return captureSettingsLoaded_; }
    const QStringList& audioCompressorWarnings() const { return audioWarnings_; }
    const QStringList& videoCompressorWarnings() const { return videoWarnings_; }

    // ---- Device menus
    void BuildDeviceMenu();
    void WriteDeviceStatus();
    int FindVideoDeviceIndex(const QString& uniqueName) const;
    int FindAudioDeviceIndex(const QString& uniqueName) const;
    void menuOptionsVideoDeviceRefresh_Click();
    void menuOptionsAudioDeviceRefresh_Click();

    // ---- Compressor, renderer and format menus
    void BuildCompressorMenu();
    void BuildRendererMenu();
    void BuildVideoSizeMenu();
    void BuildVideoSubTypeMenu();
    void BuildAudioFormatMenu();

    // ---- Status and menu state
    void UpdateMenuStatus();
    void WriteCaptureStatus(bool final);
    RecordingStats& GetCaptureStats() { return stats_; }
    void DoCapture(short mode);

    // ---- Capture mode commands (the menu "&Capture", not offered) and windows
    void menuCapture_Click();
    void menuCaptureVideoandAudio_Click();
    void menuCaptureManualFrameSequence_Click();
    void menuCaptureManualFrameAudioSequence_Click();
    void menuCaptureAutomaticFrameSequence_Click(int mode);
    void menuCaptureStillPictureClipboard_Click();
    void menuCaptureStillFile_Click();
    void menuCaptureStopCapture_Click();
    void menuFileSaveCapturedVideoAs_Click();
    void menuFileAllocCaptureFile_Click();
    void menuOptionsAudioCaptureVolume_Click();
    void menuToolsCaptureStats_Click();
    void menuToolsVUMeter_Click();
    VUMeterForm* vuMeter() const { return vuMeter_; }
    CaptureStatsDialog* statsDialog() const { return statsDialog_; }

    // ---- Commands of the list entries and options
    void menuOptionsVideoDeviceAll_Click(int index);
    void menuOptionsAudioDeviceAll_Click(int index);
    void menuOptionsVideoCompressorAll_Click(int index);
    void menuOptionsAudioCompressorAll_Click(int index);
    void listEntry_Click(CaptureList& list, const QList<QAction*>& array, int index);
    // Asks before a compressor of the warning list is used; index 0 is "No Recompression".
    bool VerifyCompressor(CaptureList& compressors, int index, const QStringList& warnings, int count);

    // The elements of a menu control array, element 0 first.
    const QList<QAction*>& videoDeviceItems() const { return videoDeviceAll_; }
    const QList<QAction*>& audioDeviceItems() const { return audioDeviceAll_; }
    const QList<QAction*>& videoCompressorItems() const { return videoCompressorAll_; }
    const QList<QAction*>& audioCompressorItems() const { return audioCompressorAll_; }
    const QList<QAction*>& audioRendererItems() const { return audioRendererAll_; }
    const QList<QAction*>& videoSizeItems() const { return videoSizeAll_; }
    const QList<QAction*>& videoSubTypeItems() const { return videoSubTypeAll_; }
    const QList<QAction*>& audioFormatItems() const { return audioFormatAll_; }
    // Text of status bar panel 1 to 4.
    QString panelText(int panel) const;

private:
    void showPreviewWidget();
    // The statistics record and the status line follow a new target file.
    void targetChanged();
    void SelectVideoDevice();
    bool TrySelectVideoDevice(int index);
    void applyTestDeviceSetting();
    // The size menu of the chosen picture format; with `chooseDefault`, 320x240 becomes the size.
    void loadVideoSizeMenu(bool chooseDefault);
    // The selected video device and picture format, as sizeSettledFor_ names them.
    QString videoFormatKey();
    void compressorClick(CaptureList& compressors, const QList<QAction*>& array, const QStringList& warnings, int index);
    // A number of the settings file, read with "." or ","; false when it is none.
    bool settingNumber(const QString& key, const QString& defaultValue, double& value) const;
    void setPanel(int panel, const QString& text);
    QAction* item(const char* name) const;
    void setChecked(const char* name, bool checked);
    void setEnabled(const char* name, bool enabled);
    QAction* loadElement(QList<QAction*>& array, int index, const QString& caption, const QString& tag);
    void unloadElements(QList<QAction*>& array);
    void showError(const QString& text);
    void onErrorAbort(qint32 number, const QString& reason);
    void singleValue(QMenu* menu, const char* name, const QString& caption, std::function<void()> command);

    CaptureHost& host_;
    std::unique_ptr<CaptureEngine> engine_;
    RecordingStats stats_;
    bool captureSettingsLoaded_ = false;
    // Whether a device of each kind was chosen, by the loaded settings or by
    // hand; until then the menus choose the first devices.
    bool videoChosen_ = false;
    bool audioChosen_ = false;
    // The video device and picture format whose frame size was settled (loaded,
    // chosen or given the default); a size list for any other gets the default.
    QString sizeSettledFor_;
    // Whether the capture was set up for a project in this run: before that the
    // settings hold nothing anyone chose, and nothing of them is saved.
    bool setUp_ = false;
    QStringList audioWarnings_;
    QStringList videoWarnings_;
    CapturePreview* preview_ = nullptr;
    // Whether the window shows the capture part, and whether playback has the preview off.
    bool visible_ = false;
    bool previewSuspended_ = false;
    QList<QLabel*> panels_;

    void createCaptureModeMenu(QMenuBar* bar, QAction* before);

    std::function<void(bool)> endHandler_;
    QPointer<VUMeterForm> vuMeter_;
    // Where the meter's frame was when closeMeter() closed it.
    QPoint meterClosedAt_;
    QPointer<CaptureStatsDialog> statsDialog_;
    int captureMode_ = 0;

    QList<QAction*> videoDeviceAll_, audioDeviceAll_, videoCompressorAll_, audioCompressorAll_,
        audioRendererAll_, videoSizeAll_, videoSubTypeAll_, audioFormatAll_;
};

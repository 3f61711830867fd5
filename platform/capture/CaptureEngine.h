#pragma once

#include "CaptureCatalogue.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class CaptureEngine;
class RecordingClaim;
class CaptureSession;

// The windows the capture engine shows: the settings windows of its devices
// and compressors, and the view of a capture's pipeline. The program that
// shows the engine's preview provides them; the engine has no windows of its own.
class CaptureWindows {
public:
    virtual ~CaptureWindows() = default;
    // Shows the settings window `id` (see CaptureEngine::HasDialog) for the
    // engine's present choices until it is closed; false with the reason in *error.
    virtual bool showDialog(CaptureEngine& engine, int id, QString* error) = 0;
    // Shows `text`, the capture's pipeline, read only, until it is closed.
    virtual bool showGraph(CaptureEngine& engine, const QString& text, QString* error) = 0;
};

// The options a compressor offers; empty for one that has none to set.
CompressorOptions compressorOptionsOf(const QString& encoder);

// One entry of a capture list. Devices have Name and UniqueName; frame sizes
// Width and Height; sound formats SampleRate, BitsPerSample and Channels;
// compressors and picture formats a Name.
struct CaptureListEntry {
    QString Name;
    QString UniqueName;
    int Width = 0;
    int Height = 0;
    int SampleRate = 0;
    int BitsPerSample = 0;
    int Channels = 0;
};

// A list of the capture engine with its selection (-1: none).
class CaptureList {
public:
    int Count() const { return int(entries_.size()); }
    // Index from 0; an empty entry outside the list.
    CaptureListEntry Item(int index) const { return entries_.value(index); }
    int Selection() const { return selection_; }
    // Selects index (-1: nothing). An index outside the list, or a device
    // that cannot be opened, is refused: false with the reason in *error,
    // and the selection stays.
    bool setSelection(int index, QString* error = nullptr);
    // The first entry with this unique name (case-sensitive); -1 when none
    // has it, also for an empty name.
    int find(const QString& uniqueName) const;
    // Asks the machine again (devices) and rebuilds the list.
    void Refresh();

private:
    friend class CaptureEngine;
    QList<CaptureListEntry> entries_;
    int selection_ = -1;
    std::function<bool(int, QString*)> select_;
    std::function<void()> refresh_;
};

// The level meter that the audio processor chain offers; read by member name.
class CaptureMeter : public QObject {
    Q_OBJECT
    // Peak levels of the sound being captured, in hundredths of a dB below
    // full scale (0 is full scale, -4000 is 40 dB below); -10000 when no
    // sound has arrived for half a second.
    Q_PROPERTY(int LeftLevel READ LeftLevel)
    Q_PROPERTY(int RightLevel READ RightLevel)
public:
    using QObject::QObject;
    int LeftLevel() const;
    int RightLevel() const;
    // dBFS values as last measured.
    double leftPeak() const { return peak_[0]; }
    double rightPeak() const { return peak_[1]; }
    double leftRms() const { return rms_[0]; }
    double rightRms() const { return rms_[1]; }
    bool current() const;
    void update(double leftPeak, double rightPeak, double leftRms, double rightRms);
    void clear();

private:
    double peak_[2] = { -100.0, -100.0 };
    double rms_[2] = { -100.0, -100.0 };
    QElapsedTimer age_;
};

// The capture control: devices, compressors and formats of the machine,
// their selection, a preview of what the devices deliver, and captures into
// a target file, each run by one ffmpeg process (a preview session while
// idle, a capture session while capturing). Operations that can fail return
// false and leave the reason in lastError() and lastErrorNumber().
class CaptureEngine : public QObject {
    Q_OBJECT
public:
    // State: 0 nothing runs; 1 previewing; 3 ready to capture; 4 capturing;
    // 5 busy (starting or stopping).
    enum StateValue { NotReady = 0, Previewing = 1, Ready = 3, Capturing = 4, Busy = 5 };
    // TargetFormat values.
    enum { FormatAvi = 0, FormatMpegStream = 11 };
    // Error numbers.
    static constexpr qint32 kErrorDeviceGone = qint32(0x80070001u);
    static constexpr qint32 kErrorFailed = qint32(0x80004005u);
    static constexpr qint32 kErrorInvalid = qint32(0x80070057u);
    // The multiplexed stream type of devices that deliver MPEG streams.
    static constexpr const char* kStreamType = "{E436EB83-524F-11CE-9F53-0020AF0BA770}";
    static constexpr const char* kVideoType = "{73646976-0000-0010-8000-00AA00389B71}";

    // Without a catalogue the machine's own is used, with ffmpeg from apps/.
    explicit CaptureEngine(std::shared_ptr<CaptureCatalogue> catalogue = {},
        QString ffmpegPath = {}, QObject* parent = nullptr);
    ~CaptureEngine() override;

    CaptureCatalogue* catalogue() const { return catalogue_.get(); }
    QString lastError() const { return lastError_; }
    qint32 lastErrorNumber() const { return lastErrorNumber_; }

    // ---- Capture
    // Settings windows (HasDialog, ShowDialog).
    enum DialogId {
        DialogVideoFormat = 0,
        DialogVideoSource = 1,
        DialogVideoDisplay = 2,
        DialogAudioFormat = 3,
        DialogVideoCompressor = 14,
        DialogAudioCompressor = 15,
        DialogCapture = 16,
        DialogPreview = 18,
    };

    // Modes: 0 the selected devices; 1 video and audio; 2 video only; 3 audio
    // only; 4 manual frame sequence; 5 automatic frame sequence; 6 still
    // picture; 7 manual frame sequence with audio; 8 automatic frame sequence
    // with audio.
    bool IsModeAvailable(int mode) const;
    bool ReadyCapture(int mode);
    bool BeginCapture(int mode);
    // Ends a capture (or abandons a prepared one) and waits for the file to
    // be finished; the statistics then hold the capture's final figures. A
    // manual frame sequence is written into the target file here; when that
    // fails, ErrorAbort says why.
    void StopCapture();
    // In a manual frame sequence (modes 4 and 7): the newest picture becomes
    // the next frame of the file, in mode 7 together with the sound recorded
    // since the previous frame. Fails before the first picture has arrived.
    bool CaptureFrame();
    int State() const { return state_; }

    // ---- Statistics of the current or last capture
    double CaptureTime() const;
    int CapturedFrames() const;
    int DroppedFrames() const;
    int AverageFrameSize() const;

    // ---- Target
    QString TargetFile() const { return targetFile_; }
    bool setTargetFile(const QString& path);
    int TargetFormat() const { return targetFormat_; }
    bool setTargetFormat(int format);
    // Checks that the target can take a capture of `megabytes`: the folder
    // exists and is writable, has room, and the file does not already hold
    // a recording (a capture never overwrites one).
    bool AllocateTargetFile(int megabytes);
    bool CopyTargetFile(const QString& path, bool flag);
    QString VideoStreamType() const;

    // ---- Settings
    // Our own XML; flags are accepted for compatibility and all groups are
    // written. The target file is not part of them.
    bool SaveSettingsFile(const QString& path, int flags);
    // Applies a settings file: a device is taken only when it is present and
    // can be opened, a format only when the device offers it, every value
    // only when it is in range; the rest keeps its present value. A file that
    // names no device, or one that is gone or cannot be opened, leaves no
    // device of that kind selected, so that the caller can choose one.
    bool LoadSettingsFile(const QString& path, int flags);
    void BeginSettingsEdit();
    void EndSettingsEdit();
    // Shows the pipeline of the prepared capture (ReadyCapture) until its
    // window is closed; the capture then goes on.
    bool ShowGraphEdit();
    // What the pipeline view shows for a capture in `mode`: the ffmpeg command
    // line, its filter graph one chain a line, the devices and formats.
    QString graphText(int mode) const;

    // ---- Options
    int MasterStream() const { return masterStream_; }
    bool setMasterStream(int value);
    int InterleaveMode() const { return interleaveMode_; }
    bool setInterleaveMode(int value);
    bool UseDVAudio() const { return useDVAudio_; }
    void setUseDVAudio(bool value) { useDVAudio_ = value; }
    bool UseFrameRate() const { return useFrameRate_; }
    void setUseFrameRate(bool value);
    double FrameRate() const { return frameRate_; }
    bool setFrameRate(double value);
    bool UseTimeLimit() const { return useTimeLimit_; }
    void setUseTimeLimit(bool value) { useTimeLimit_ = value; }
    double TimeLimit() const { return timeLimit_; }
    bool setTimeLimit(double value);
    double FrameDelay() const { return frameDelay_; }
    bool setFrameDelay(double value);
    bool CloseCaptioning() const { return false; }
    bool setCloseCaptioning(bool value);
    bool CloseCaptionAvailable() const { return false; }

    // ---- Preview
    bool Preview() const { return preview_; }
    void setPreview(bool value);
    int PreviewSource() const { return previewSource_; }
    bool setPreviewSource(int value);
    int PreviewTap() const { return previewTap_; }
    bool setPreviewTap(int value);
    bool PreviewWhileEditing() const { return previewWhileEditing_; }
    void setPreviewWhileEditing(bool value) { previewWhileEditing_ = value; }
    int VideoWindowSizeMode() const { return sizeMode_; }
    bool setVideoWindowSizeMode(int value);
    bool FullScreenMode() const { return fullScreen_; }
    void setFullScreenMode(bool value);
    void ToggleFullScreenMode() { setFullScreenMode(!fullScreen_); }
    // Pictures shown by the preview so far (0: no preview picture yet).
    int PreviewMetric() const { return previewFrames_; }
    // Whether the window that shows the preview is on screen: the preview
    // runs only then.
    void setPreviewShown(bool shown);
    bool previewShown() const { return shown_; }

    // ---- Lists
    CaptureList& VideoDevices() { return videoDevices_; }
    CaptureList& AudioDevices() { return audioDevices_; }
    CaptureList& VideoCompressors() { return videoCompressors_; }
    CaptureList& AudioCompressors() { return audioCompressors_; }
    CaptureList& AudioRenderers() { return audioRenderers_; }
    CaptureList& VideoCaptureSizes() { return videoSizes_; }
    CaptureList& VideoCaptureSubTypes() { return videoSubTypes_; }
    CaptureList& AudioCaptureFormats() { return audioFormats_; }
    // Frame rates that suit the selected video device at the selected size.
    QList<double> videoFrameRates() const;
    // The frame rate a capture runs at: the fixed one, else the device's own.
    double captureRate() const;

    // ---- Processors
    // The processors on offer (the audio meter), by moniker.
    QStringList AudioProcessors() const { return { QString::fromLatin1(kAudioMeterMoniker) }; }
    int FindAudioProcessor(const QString& moniker) const { return int(AudioProcessors().indexOf(moniker)); }
    QStringList SelectedAudioProcessors() const { return selectedAudioProcessors_; }
    int FindSelectedAudioProcessor(const QString& moniker) const
    {
        return int(selectedAudioProcessors_.indexOf(moniker));
    }
    bool AddSelectedAudioProcessor(int processorIndex, int position);
    void RemoveAllSelectedAudioProcessors() { selectedAudioProcessors_.clear(); }
    QStringList SelectedVideoProcessors() const { return {}; }
    void RemoveAllSelectedVideoProcessors() { }
    // 256 + the position of the meter among the selected audio processors.
    QObject* GetProcessorObject(int id);
    CaptureMeter* meter() { return meter_; }
    // Recording level 0 to 1 (1: as the device delivers it), or -1 for
    // automatic gain: a level control that brings quiet and loud sound to an
    // even level. Switching automatic gain on or off is refused while a
    // capture runs; a preview restarts with it.
    double AudioInputLevel() const { return inputLevel_; }
    bool setAudioInputLevel(double level);
    bool automaticGain() const { return inputLevel_ < 0; }

    // ---- Dialogs and stills
    // Whether settings window `id` has something to show for the present
    // choices: 0 the video device's formats, sizes and frame rates (more than
    // one to choose from); 1 the video device's controls; 3 the sound device's
    // formats; 14 and 15 the selected compressor's options; 16 the capture
    // devices (any of 0, 1, 3 or the sound device's volume); 18 the preview's
    // sound output (its volume). 2 (a display of the device's own) never.
    bool HasDialog(int id) const;
    bool ShowDialog(int id);
    void setWindows(std::shared_ptr<CaptureWindows> windows) { windows_ = std::move(windows); }

    // ---- Device settings, asked of the device each time
    QList<DeviceControl> videoControls();
    QList<DeviceControl> audioControls();
    // The preview's sound output: the chosen renderer, else the default one.
    QList<DeviceControl> outputControls();
    bool setVideoControl(quint32 id, int value);
    bool setAudioControl(quint32 id, int value);
    bool setOutputControl(quint32 id, int value);
    // The output the preview plays its sound on; none when there is no output.
    std::optional<CaptureDevice> previewOutput() const;

    // ---- Compressor options
    CompressorOptions compressorOptions(bool video) const;
    CompressorSettings compressorSettings(bool video) const;
    bool setCompressorSettings(bool video, const CompressorSettings& settings);
    QImage GetStillDib() const { return lastPicture_; }
    // format 0: BMP, 1: PNG, 2: JPEG (quality 1 to 100).
    bool SaveStill(const QString& file, int format, int quality);

    // The devices and compressors behind the lists, for the caller's checks.
    const CaptureDevice* selectedVideoDevice() const;
    const CaptureDevice* selectedAudioDevice() const;
    // The ffmpeg arguments of a capture in `mode` as it would start now.
    QStringList captureArguments(int mode) const;
    // The ffmpeg arguments of the preview as it would start now.
    QStringList previewArguments() const;
    // The ffmpeg arguments of the player that plays the preview's sound during
    // a capture in `mode` (the capture writes it as raw sound to "pipe:3");
    // empty when the preview is silent.
    QStringList soundPlayerArguments(int mode) const;
    // The ffmpeg arguments that write the frames and sound of a manual frame
    // sequence, kept in `framesFile` and `soundFile` (empty: no sound), into
    // the target file.
    QStringList manualSequenceArguments(const QString& framesFile, const QString& soundFile) const;

signals:
    // The capture's figures changed.
    void Progress();
    // A capture ended without being asked to: the device went away or ffmpeg
    // failed. The part already written stays in the target file.
    void ErrorAbort(qint32 errorNumber, const QString& reason);
    // A capture ended on its own (its time limit).
    void CaptureEnded();
    // The capture about to start cannot be noted as being written (see RecordingClaim), so
    // that if this program ends while it records, it is not named at the next start; `reason`
    // says why. Raised as the capture starts, before ffmpeg runs; the capture goes on.
    void RecordingNotClaimed(const QString& reason);
    void previewFrame(const QImage& frame);
    void stateChanged(int state);
    void fullScreenChanged(bool fullScreen);
    void sizeModeChanged(int mode);

private:
    struct SessionPlan {
        QStringList arguments;
        QSize previewSize;
        bool hasVideo = false;
        bool hasAudio = false;
        double outputRate = 0.0;
        // A capture's preview sound: the player's arguments (empty: none) and
        // how much sound may wait for it.
        QStringList soundPlayer;
        qint64 soundCapacity = 0;
    };

    bool fail(qint32 number, const QString& text);
    void loadDevices(bool video, bool audio);
    void fillVideoFormats();
    void fillAudioFormats();
    bool selectDevice(CaptureList& list, const QList<CaptureDevice>& devices, const QString& what,
        void (CaptureEngine::*fillFormats)(), int index, QString* error);
    struct ManualSequence;

    bool modeUses(int mode, bool& video, bool& audio) const;
    const Compressor* selectedCompressor(bool video) const;
    CompressorSettings settingsOf(const QString& encoder) const;
    QStringList compressorArguments(const QString& encoder, bool video) const;
    bool hasControls(const CaptureDevice* device, QString& key, bool& cached) const;
    // `soundFile`: where a manual frame sequence with sound keeps its sound.
    SessionPlan plan(bool capture, int mode, const QString& soundFile = {}) const;
    QStringList videoCodecArguments(const QString& sourceFormat) const;
    QStringList audioCodecArguments() const;
    QSize manualFrameSize() const;
    QString writeManualSequence();
    void updatePreview();
    void stopSession(int graceMs);
    void setState(int state);
    void onSessionEnded(bool clean, const QString& reason);
    void checkStall();
    // Takes the final figures and, for a manual frame sequence, writes its
    // file; returns why that failed, or an empty text.
    QString finishCapture(CaptureSession* session);
    // The take is done with: its claim goes when its file is `whole`, and otherwise stays, so
    // that the next start names the file.
    void endClaim(bool whole);

    std::shared_ptr<CaptureCatalogue> catalogue_;
    QString ffmpeg_;
    QString lastError_;
    qint32 lastErrorNumber_ = 0;

    QList<CaptureDevice> videoDeviceList_, audioDeviceList_, outputList_;
    QList<Compressor> videoCompressorList_, audioCompressorList_;
    CaptureList videoDevices_, audioDevices_, videoCompressors_, audioCompressors_, audioRenderers_,
        videoSizes_, videoSubTypes_, audioFormats_;

    QString targetFile_;
    int targetFormat_ = FormatAvi;
    int masterStream_ = 1;
    int interleaveMode_ = 2;
    bool useDVAudio_ = false;
    bool useFrameRate_ = false;
    double frameRate_ = 30.0;
    bool useTimeLimit_ = false;
    double timeLimit_ = 60.0;
    double frameDelay_ = 1.0;
    bool preview_ = true;
    int previewSource_ = 0;
    int previewTap_ = 0;
    bool previewWhileEditing_ = true;
    int sizeMode_ = 2;
    bool fullScreen_ = false;
    bool shown_ = false;
    double inputLevel_ = 1.0;
    QStringList selectedAudioProcessors_;
    CaptureMeter* meter_ = nullptr;
    std::shared_ptr<CaptureWindows> windows_;
    // The presenter's choices per encoder.
    QHash<QString, CompressorSettings> compressorSettings_;
    // Whether the device last asked (by unique name) offers controls.
    mutable QString videoControlsKey_, audioControlsKey_, outputControlsKey_;
    mutable bool videoHasControls_ = false, audioHasControls_ = false, outputHasControls_ = false;

    int editDepth_ = 0;
    int state_ = NotReady;
    int readyMode_ = -1;
    CaptureSession* session_ = nullptr;
    QStringList sessionArguments_;
    SessionPlan capturePlan_;
    bool capturing_ = false;
    int previewFrames_ = 0;
    QImage lastPicture_;
    QTimer stallTimer_;
    qint64 stallFrames_ = -1;
    QElapsedTimer stallClock_;
    // The frames and sound of a manual frame sequence while it is taken.
    std::unique_ptr<ManualSequence> manual_;
    // Claims the take's file while ffmpeg writes it: a take whose program ends meanwhile is
    // named at the next start.
    std::unique_ptr<RecordingClaim> claim_;
    // Figures of the current or last capture.
    qint64 frames_ = 0, dropped_ = 0, totalSize_ = 0;
    double seconds_ = 0.0;
};

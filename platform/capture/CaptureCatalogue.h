#pragma once

#include "CaptureTypes.h"
#include "PulseAudioControls.h"

#include <QString>

// Where the capture engine learns which devices and compressors exist.
class CaptureCatalogue {
public:
    virtual ~CaptureCatalogue() = default;
    virtual QList<CaptureDevice> videoDevices() = 0;
    virtual QList<CaptureDevice> audioDevices() = 0;
    virtual QList<Compressor> videoCompressors() = 0;
    virtual QList<Compressor> audioCompressors() = 0;
    // True when the device can be opened now; otherwise *error says why.
    virtual bool canOpen(const CaptureDevice& device, QString* error) = 0;
    // The sound outputs that the preview can play on.
    virtual QList<CaptureDevice> audioOutputs() { return {}; }
    // The settings the device offers, with their present values; empty when it
    // offers none.
    virtual QList<DeviceControl> controls(const CaptureDevice&) { return {}; }
    // Changes one setting at once; false with the device's reason in *error.
    virtual bool setControl(const CaptureDevice& device, quint32, int, QString* error)
    {
        if (error)
            *error = QStringLiteral("%1 has no settings").arg(device.name);
        return false;
    }
};

// The machine's devices: cameras through Video4Linux, sound sources through
// PulseAudio (or ALSA where no PulseAudio server runs), the X display as the
// screen grabber, and, when asked for, ffmpeg's test picture and test tone.
// Compressors are the ones the installed ffmpeg can write into a capture file.
class SystemCaptureCatalogue : public CaptureCatalogue {
public:
    // The test devices are offered when `testDevices` is true or the
    // environment variable ORBETTE_CAPTURE_TEST_DEVICES is "1".
    explicit SystemCaptureCatalogue(QString ffmpegPath, bool testDevices = false);

    QList<CaptureDevice> videoDevices() override;
    QList<CaptureDevice> audioDevices() override;
    QList<Compressor> videoCompressors() override;
    QList<Compressor> audioCompressors() override;
    bool canOpen(const CaptureDevice& device, QString* error) override;
    // PulseAudio sinks, or ALSA's playback devices where no PulseAudio server runs.
    QList<CaptureDevice> audioOutputs() override;
    // A camera's Video4Linux controls; a PulseAudio source's or sink's volume and mute.
    QList<DeviceControl> controls(const CaptureDevice& device) override;
    bool setControl(const CaptureDevice& device, quint32 id, int value, QString* error) override;

    bool testDevicesOffered() const { return testDevices_; }
    void setTestDevicesOffered(bool offered) { testDevices_ = offered; }

    // The test devices alone (also used by tests).
    static CaptureDevice testPicture();
    static CaptureDevice testTone();
    // The screen grabber's name holds these words, which the menus look for.
    static constexpr const char* kScreenDeviceWords = "LEAD Screen Capture";

private:
    QList<Compressor> availableOf(const QList<Compressor>& known);
    QString encoderList();
    QList<CaptureDevice> cameras();
    QList<CaptureDevice> screens();
    QList<CaptureDevice> pulseSources();
    QList<CaptureDevice> alsaSources();
    QList<CaptureDevice> pulseSinks();
    QList<CaptureDevice> alsaDevices(bool playback);

    QString ffmpeg_;
    QString ffprobe_;
    bool testDevices_ = false;
    QString encoders_;
    bool encodersRead_ = false;
    PulseAudioControls pulse_;
};

// The sound formats offered by sound sources that convert on their own.
QList<AudioFormat> standardAudioFormats();

#pragma once

// The capture control of the capture windows: the screen as the video
// device, the sound devices, the target file, and one ffmpeg process per
// recording (x11grab of the whole screen or of one window), stopped with "q"
// on its standard input.

#include "X11Connection.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class RecordingClaim;

class QProcess;
namespace waiting {
class Loop;
}

struct AudioDevice {
    QString name;        // what callers pass to choose it ("alsa:PCH:0,0", "pulse:<source>")
    QString displayName; // what a menu shows
    QStringList input;   // ffmpeg's input options for it, ending with "-i", source
};

class ScreenRecorder : public QObject {
    Q_OBJECT
public:
    enum State { Stopped = 0, Capturing = 4 };
    enum TargetFormat { Avi = 0, Mpeg = 11 };
    enum Mode { VideoAndAudio = 1, VideoOnly = 2 };

    explicit ScreenRecorder(QObject* parent = nullptr);
    ~ScreenRecorder() override;

    // One screen grabber for the X display we run on, named so that it is
    // found as "LEAD Screen Capture"; empty without a display.
    QStringList videoDevices() const { return m_videoDevices; }
    int videoDeviceSelection = -1;
    QStringList videoCompressors() const;
    int videoCompressorSelection = -1;

    // Sound capture devices: PulseAudio sources when a PulseAudio server
    // runs, ALSA capture devices, and a test tone when
    // ORBETTE_CAPTURE_TEST_DEVICES is "1".
    QList<AudioDevice> audioDevices() const { return m_audioDevices; }
    int audioDeviceSelection() const { return m_audioSelection; }
    // -1 deselects; false for an index that names no device.
    bool selectAudioDevice(int index);

    // The container follows the file's extension (.avi: AVI, .mpg/.mpeg:
    // MPEG program stream), so the name always says what the file holds.
    QString targetFile() const { return m_targetFile; }
    // "" when accepted, else why not.
    QString setTargetFile(const QString& path);
    TargetFormat targetFormat() const { return m_targetFormat; }

    // The window to record; 0 records the whole screen.
    void setSourceWindow(x11::WindowId window) { m_sourceWindow = window; }
    x11::WindowId sourceWindow() const { return m_sourceWindow; }

    // Each returns "" on success or the reason of the failure. A recording is made only where
    // neither the target file nor its working file is there yet: what is there is another
    // recording's, and is never replaced nor removed.
    QString prepare(Mode mode);
    QString start(Mode mode);
    // Stops the recording; captureTime() is then the length every stream of
    // the recording covers. "" or why nothing was recorded.
    QString stop();
    // Writes the stopped recording to the target file, keeping its first
    // `keepSeconds` (all of it when `keepSeconds` <= 0 or it is shorter).
    // "" or why the file could not be written (the recording then stays under its working
    // name).
    QString complete(double keepSeconds);
    // Ends a recording that is starting or running and keeps nothing of it: a start()
    // waiting for the first picture returns its failure at once.
    void cancel();

    // Capturing once start() has succeeded, until stop().
    State state() const { return m_process && m_running ? Capturing : Stopped; }
    // An ffmpeg process runs (also while start() waits for its first picture).
    bool busy() const { return m_process != nullptr; }
    // Seconds recorded so far, as ffmpeg reports them; after stop(), the
    // length of the recording.
    double captureTime() const { return m_captureTime; }

signals:
    // The recording ended by itself (the recorded window closed, a device
    // went away); the part recorded so far is in a temporary file until
    // stop() and complete().
    void endedEarly(const QString& reason);
    // The recording being prepared cannot be noted as being written (see RecordingClaim), so
    // that if the program ends while it records, it is not kept at the next start; `reason`
    // says why. Raised by prepare(), before anything records; the recording goes on.
    void notClaimed(const QString& reason);

private:
    void readProgress();
    void processFinished();
    QString rawFile() const;
    QStringList recordArguments(Mode mode) const;
    double recordedLength(const QString& file) const;

    QStringList m_videoDevices;
    QString m_display;
    QList<AudioDevice> m_audioDevices;
    int m_audioSelection = -1;
    QString m_targetFile;
    TargetFormat m_targetFormat = Avi;
    x11::WindowId m_sourceWindow = 0;
    QStringList m_prepared;
    QProcess* m_process = nullptr;
    // Claims the working file while it is written and until it has its final name.
    std::unique_ptr<RecordingClaim> m_claim;
    // ffmpeg ended with exit code 0, as it does once it has written the end of its file.
    bool m_finishedWhole = false;
    QByteArray m_progressBuffer;
    double m_captureTime = 0;
    qint64 m_frames = 0;
    bool m_stopping = false;
    bool m_running = false;
    QString m_stopReason;
    // The wait of a start() for ffmpeg's first picture, while it runs.
    waiting::Loop* m_startWait = nullptr;
};

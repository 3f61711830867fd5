#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QSize>
#include <QStringList>

class SoundRelay;

// What ffmpeg's -progress reports, as last read.
struct CaptureProgress {
    qint64 frame = 0;
    qint64 droppedFrames = 0;
    qint64 totalSize = 0;
    qint64 outTimeUs = 0;
    bool ended = false;
};

// One ffmpeg child process: a preview, or a capture to a file together with
// its preview. Its standard input stays open so that it can be told to
// finish ("q") and be sent filter commands; standard output carries the
// preview pictures as raw RGB; standard error carries -progress, the audio
// levels of the sound being captured and ffmpeg's own error lines.
class CaptureSession : public QObject {
    Q_OBJECT
public:
    // previewSize: the size of the raw pictures on standard output; empty
    // when the session has no picture output.
    CaptureSession(QString ffmpeg, QStringList arguments, QSize previewSize,
        QObject* parent = nullptr);
    ~CaptureSession() override;

    // For arguments that write raw sound to "pipe:3": that sound is played by
    // `player` with `playerArguments` (reading it on standard input), keeping
    // at most `capacity` bytes for it; see SoundRelay. Call before start.
    void relaySound(const QString& player, const QStringList& playerArguments, qint64 capacity);
    const SoundRelay* soundRelay() const { return relay_; }
    // Starts ffmpeg and waits until it runs. False with *error when it cannot start.
    bool start(QString* error);
    // Keeps `fd` (a lock of the file ffmpeg writes) open in ffmpeg, so that it is held as
    // long as ffmpeg writes, even when we end first. Before start().
    void keepOpenInWriter(int fd) { keptOpen_ = fd; }
    // Asks ffmpeg to finish ("q"), waiting up to graceMs while events keep
    // being processed; then terminates it, then kills it, after short waits.
    // Returns once the process has been reaped.
    void stop(int graceMs);
    bool running() const;
    // Sends a command to a named filter of the running graph.
    bool sendFilterCommand(const QString& target, const QString& command, const QString& argument);

    const CaptureProgress& progress() const { return progress_; }
    // Milliseconds since the last progress report; -1 before the first.
    qint64 sinceProgressMs() const;
    // ffmpeg's last error lines, joined.
    QString errorText() const;
    const QStringList& arguments() const { return arguments_; }
    bool stopRequested() const { return stopRequested_; }
    // ffmpeg has ended with exit code 0, as it does once it has written the end of its file
    // (asked with "q", or at its time limit). Killed, crashed, terminated or failed, its file
    // may lack its end.
    bool finishedWhole() const { return finishedWhole_; }

signals:
    void progressed();
    void previewFrame(const QImage& frame);
    // Peak and RMS levels of the left and right channel, in dBFS.
    void levels(double leftPeak, double rightPeak, double leftRms, double rightRms);
    // The process ended: on request or by itself. `clean` when it was asked
    // to stop or ended with exit code 0.
    void ended(bool clean, const QString& reason);

private:
    void readPictures();
    void readMessages();
    void handleLine(const QByteArray& line);
    void flushLevels();
    void onFinished(int exitCode, QProcess::ExitStatus status);

    QString ffmpeg_;
    QStringList arguments_;
    QSize previewSize_;
    QProcess* process_ = nullptr;
    int keptOpen_ = -1;
    SoundRelay* relay_ = nullptr;
    QByteArray pictures_;
    QByteArray messages_;
    QStringList errorLines_;
    CaptureProgress progress_;
    CaptureProgress pending_;
    QElapsedTimer progressClock_;
    bool stopRequested_ = false;
    bool endedSignalled_ = false;
    bool finishedWhole_ = false;
    // Level record being read: peak and RMS per channel (1 and 2).
    double peak_[2] = { -100.0, -100.0 };
    double rms_[2] = { -100.0, -100.0 };
    bool haveLevels_ = false;
};

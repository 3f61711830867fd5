#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;
class QSocketNotifier;

// Carries the sound of a running capture from the capture's ffmpeg to a
// player process, so that the preview can be heard during a take without the
// take depending on the player. The capture writes raw sound into a pipe that
// this side always empties at once; what the player cannot take is dropped
// once `capacity` bytes wait for it, and a player that fails or never starts
// only silences the preview.
class SoundRelay : public QObject {
    Q_OBJECT
public:
    // The descriptor under which the capture process finds the pipe's writing end.
    static constexpr int kChildDescriptor = 3;

    SoundRelay(QString player, QStringList playerArguments, qint64 capacity, QObject* parent = nullptr);
    ~SoundRelay() override;

    // Makes the pipe; false with the reason in *error.
    bool open(QString* error);
    // The pipe's writing end in this process, to be handed to the capture
    // process as kChildDescriptor; -1 before open or after writerStarted.
    int writeDescriptor() const { return writeFd_; }
    // The capture process has started (or failed to): the writing end is
    // closed here, and the player is started.
    void writerStarted();
    // Reads what is left, then ends the player.
    void finish();

    qint64 relayedBytes() const { return relayed_; }
    qint64 discardedBytes() const { return discarded_; }
    bool playerRunning() const;
    // Why the player stopped or could not start; empty while it plays.
    QString playerError() const { return playerError_; }

private:
    void readAvailable();
    void closeReader();

    QString player_;
    QStringList playerArguments_;
    qint64 capacity_;
    int readFd_ = -1;
    int writeFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QProcess* process_ = nullptr;
    qint64 relayed_ = 0;
    qint64 discarded_ = 0;
    QString playerError_;
};

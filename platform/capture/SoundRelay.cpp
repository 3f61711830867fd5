/*
 * Moves sound from a pipe to a player process without ever making the pipe's writer wait for the
 * player. open() makes the pipe, the caller hands the writing end to the capture, and
 * writerStarted() then drops this side's copy and starts the player. From there the notifier calls
 * readAvailable() whenever sound arrives, until the pipe ends or finish() is called. The event
 * loop must run in between, as both the notifier and the player's signals depend on it.
 */
#include "SoundRelay.h"

#include "Process.h"

#include <QProcess>
#include <QSocketNotifier>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Room in the pipe for a few seconds of sound, should this program be busy
// for a moment; the capture never waits on a full pipe while we keep reading.
constexpr int kPipeBytes = 1 << 20;
// finish() may wait this long twice, once for a normal end and once after the kill.
constexpr int kPlayerEndMs = 500;

} // namespace

SoundRelay::SoundRelay(QString player, QStringList playerArguments, qint64 capacity, QObject* parent)
    : QObject(parent)
    , player_(std::move(player))
    , playerArguments_(std::move(playerArguments))
    , capacity_(capacity)
{
}

// finish() comes first because it needs the members still intact; the writing end is still open
// here if writerStarted() was never called.
SoundRelay::~SoundRelay()
{
    finish();
    if (writeFd_ >= 0)
        ::close(writeFd_);
}

bool SoundRelay::open(QString* error)
{
    int fds[2];
    // Close-on-exec keeps both ends out of other child processes. A stray copy of the writing end
    // would keep the pipe from ever reporting its end.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        if (error)
            *error = QStringLiteral("No pipe for the preview's sound: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
    // Only our end must never wait; the capture writes as usual.
    ::fcntl(readFd_, F_SETFL, ::fcntl(readFd_, F_GETFL) | O_NONBLOCK);
    ::fcntl(readFd_, F_SETPIPE_SZ, kPipeBytes); // a smaller pipe still works
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SoundRelay::readAvailable);
    return true;
}

void SoundRelay::writerStarted()
{
    // As long as this process holds a writing end, read() cannot report the end of the sound, even
    // after the capture has exited.
    if (writeFd_ >= 0) {
        ::close(writeFd_);
        writeFd_ = -1;
    }
    // The player is started once at most: process_ stays set after a failure, and without a
    // reading end there is nothing to play.
    if (process_ || readFd_ < 0)
        return;
    process_ = new QProcess(this);
    process::dieWithParent(*process_);
    process_->setProgram(player_);
    process_->setArguments(playerArguments_);
    process_->setStandardOutputFile(QProcess::nullDevice());
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart && playerError_.isEmpty()) {
            playerError_ = process_->errorString();
            qWarning("The preview's sound cannot be played: %s", qPrintable(playerError_));
        }
    });
    connect(process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // Ending once its sound has ended is no failure.
        if (!playerError_.isEmpty() || (readFd_ < 0 && status == QProcess::NormalExit && code == 0))
            return;
        playerError_ = QString::fromLocal8Bit(process_->readAllStandardError()).trimmed();
        const int signal = process::endingSignal(status == QProcess::CrashExit, code);
        if (playerError_.isEmpty())
            playerError_ = signal != 0 ? QStringLiteral("the player was ended by %1").arg(process::signalText(signal))
                : status == QProcess::CrashExit ? QStringLiteral("the player stopped unexpectedly")
                                                : QStringLiteral("the player ended with exit code %1").arg(code);
        qWarning("The preview's sound stopped: %s", qPrintable(playerError_));
    });
    process_->start(QIODevice::ReadWrite);
}

bool SoundRelay::playerRunning() const { return process_ && process_->state() != QProcess::NotRunning; }

void SoundRelay::readAvailable()
{
    char buffer[65536];
    while (readFd_ >= 0) {
        const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
        if (n > 0) {
            // A player that falls behind loses sound rather than holding memory.
            if (playerRunning() && playerError_.isEmpty() && process_->bytesToWrite() + n <= capacity_) {
                process_->write(buffer, n);
                relayed_ += n;
            } else {
                discarded_ += n;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // The capture closed its end (or the pipe failed): nothing more comes.
        closeReader();
        if (playerRunning())
            process_->closeWriteChannel();
    }
}

void SoundRelay::closeReader()
{
    // Disabled before the descriptor is closed, so that it never watches a closed or reused
    // number. Deletion is deferred because this can run inside the notifier's own signal.
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    if (readFd_ >= 0) {
        ::close(readFd_);
        readFd_ = -1;
    }
}

// Can be called again without effect, as the descriptor and process_ are cleared on the way.
void SoundRelay::finish()
{
    // Takes what is still in the pipe; it does not wait for more, because the reading end is
    // non-blocking.
    if (readFd_ >= 0 && writeFd_ < 0)
        readAvailable();
    closeReader();
    if (!process_)
        return;
    QProcess* process = process_;
    // Ending the player on purpose must not reach the handlers above, which would record it as a
    // playing error.
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        // Closing its input tells the player that no more sound comes, so it can end by itself
        // before it is killed.
        process->closeWriteChannel();
        if (!process->waitForFinished(kPlayerEndMs)) {
            process->kill();
            process->waitForFinished(kPlayerEndMs);
        }
    }
    process_ = nullptr;
    delete process;
}

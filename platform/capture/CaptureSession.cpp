/*
 * Runs one ffmpeg child process and turns its output streams into signals. Starting it wires up
 * the sound descriptor and the output handlers; from then on raw bytes on standard output become
 * preview pictures, and each line on standard error is sorted into level records, progress blocks
 * or error text. Commands and the request to quit travel the other way, through standard input.
 * Every end of a started process passes through onFinished, which drains what is still buffered
 * before it reports the end, at most once. A sound relay and a descriptor to keep open have to be
 * set before the start, because they shape the child's launch.
 */
#include "CaptureSession.h"

#include "Process.h"
#include "SoundRelay.h"
#include "Wait.h"

#include <QDeadlineTimer>
#include <QtDebug>

#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kTerminateWaitMs = 2000;
constexpr int kKillWaitMs = 2000;
constexpr int kMaxErrorLines = 20;

double levelValue(const QByteArray& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // ffmpeg writes "-inf" for silence.
    return ok ? value : -100.0;
}

} // namespace

CaptureSession::CaptureSession(QString ffmpeg, QStringList arguments, QSize previewSize, QObject* parent)
    : QObject(parent)
    , ffmpeg_(std::move(ffmpeg))
    , arguments_(std::move(arguments))
    , previewSize_(previewSize)
{
}

// With a grace of 1000 ms and the two later waits of 2000 ms each, destroying a session whose
// ffmpeg does not react can block for about five seconds.
CaptureSession::~CaptureSession()
{
    if (running())
        stop(1000);
}

void CaptureSession::relaySound(const QString& player, const QStringList& playerArguments, qint64 capacity)
{
    delete relay_;
    relay_ = new SoundRelay(player, playerArguments, capacity, this);
}

bool CaptureSession::start(QString* error)
{
    process_ = new QProcess(this);
    // A negative keptOpen_ means that no descriptor was given, so the list handed over is empty.
    const std::function<void()> keep = process::keepInChild(keptOpen_ >= 0 ? std::vector<int>{keptOpen_} : std::vector<int>{});
    int sink = -1;
    if (relay_) {
        // The arguments write to descriptor 3 whatever happens: without a
        // pipe it leads nowhere, so that the capture goes on in silence.
        QString why;
        int fd = relay_->open(&why) ? relay_->writeDescriptor() : -1;
        if (fd < 0) {
            qWarning("The preview's sound is not played: %s", qPrintable(why));
            sink = fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        }
        process::dieWithParent(*process_, [fd, keep] {
            // dup2 leaves the copy open across exec; the same number needs its flag cleared.
            if (fd == SoundRelay::kChildDescriptor)
                ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) & ~FD_CLOEXEC);
            else
                ::dup2(fd, SoundRelay::kChildDescriptor);
            // Calling an empty std::function throws, hence the test.
            if (keep)
                keep();
        });
    } else {
        process::dieWithParent(*process_, keep);
    }
    process_->setProgram(ffmpeg_);
    process_->setArguments(arguments_);
    // Merged channels would mix text into the raw pictures, which are told apart by byte count
    // alone.
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    connect(process_, &QProcess::readyReadStandardOutput, this, &CaptureSession::readPictures);
    connect(process_, &QProcess::readyReadStandardError, this, &CaptureSession::readMessages);
    connect(process_, &QProcess::finished, this, &CaptureSession::onFinished);
    process_->start(QIODevice::ReadWrite);
    const bool started = process_->waitForStarted(10000);
    if (relay_)
        relay_->writerStarted();
    // The child has its own duplicate by now. sink is set just for /dev/null opened above, so a
    // descriptor of the relay is not closed here.
    if (sink >= 0)
        ::close(sink);
    if (!started) {
        if (error)
            *error = QStringLiteral("ffmpeg could not be started (%1): %2")
                         .arg(ffmpeg_, process_->errorString());
        // The false result is the report of this failure; with the flag set, onFinished emits no
        // ended for it as well.
        endedSignalled_ = true;
        return false;
    }
    return true;
}

bool CaptureSession::running() const
{
    return process_ && process_->state() != QProcess::NotRunning;
}

qint64 CaptureSession::sinceProgressMs() const
{
    return progressClock_.isValid() ? progressClock_.elapsed() : -1;
}

QString CaptureSession::errorText() const { return errorLines_.join(QLatin1Char('\n')); }

bool CaptureSession::sendFilterCommand(
    const QString& target, const QString& command, const QString& argument)
{
    if (!running() || stopRequested_)
        return false;
    // ffmpeg reads "c", then "<target> <time> <command> <argument>" up to the line end.
    const QByteArray line = "c" + target.toUtf8() + " -1 " + command.toUtf8() + ' ' + argument.toUtf8() + '\n';
    // True means that the whole line was accepted for writing, not that ffmpeg has carried it out.
    return process_->write(line) == line.size();
}

void CaptureSession::stop(int graceMs)
{
    if (!running())
        return;
    // Set before waiting, since onFinished can run inside the waits below and reads it to count
    // this end as clean.
    stopRequested_ = true;
    process_->write("q");
    // Waits in slices of at most 50 ms with event handling in between, and returns true as soon as
    // the process is gone.
    const auto waitFor = [this](int ms) {
        const QDeadlineTimer deadline(ms);
        while (running() && !deadline.hasExpired()) {
            process_->waitForFinished(50);
            waiting::pump();
        }
        return !running();
    };
    if (waitFor(graceMs))
        return;
    process_->terminate();
    if (waitFor(kTerminateWaitMs))
        return;
    process_->kill();
    process_->waitForFinished(kKillWaitMs);
}

void CaptureSession::readPictures()
{
    pictures_.append(process_->readAllStandardOutput());
    if (previewSize_.isEmpty()) {
        pictures_.clear();
        return;
    }
    const qsizetype frameBytes = qsizetype(previewSize_.width()) * previewSize_.height() * 3;
    if (pictures_.size() < frameBytes)
        return;
    // Only the newest whole picture is shown; older ones are dropped.
    const qsizetype frames = pictures_.size() / frameBytes;
    // Example: at 320x240 a picture takes 230400 bytes. With 500000 bytes buffered there are 2
    // whole ones, the second starts at 230400, and the 39200 bytes left over stay as the beginning
    // of the next.
    const qsizetype offset = (frames - 1) * frameBytes;
    // The row length is passed because the rows are packed, while QImage would otherwise expect
    // each to be padded to a multiple of 4 bytes.
    QImage image(reinterpret_cast<const uchar*>(pictures_.constData() + offset), previewSize_.width(),
        previewSize_.height(), previewSize_.width() * 3, QImage::Format_RGB888);
    // The image above merely points into pictures_, which the removal below changes, so receivers
    // get a deep copy.
    const QImage copy = image.copy();
    pictures_.remove(0, frames * frameBytes);
    emit previewFrame(copy);
}

void CaptureSession::readMessages()
{
    messages_.append(process_->readAllStandardError());
    qsizetype end;
    // A line whose end has not arrived yet stays in messages_ for the next read.
    while ((end = messages_.indexOf('\n')) >= 0) {
        const QByteArray line = messages_.left(end).trimmed();
        messages_.remove(0, end + 1);
        if (!line.isEmpty())
            handleLine(line);
    }
}

// Hands out the record collected so far. It runs when the next record opens or the process ends,
// so levels arrive one record late; a record without values emits nothing.
void CaptureSession::flushLevels()
{
    if (!haveLevels_)
        return;
    haveLevels_ = false;
    emit levels(peak_[0], peak_[1], rms_[0], rms_[1]);
}

void CaptureSession::handleLine(const QByteArray& line)
{
    // Audio levels: "frame:N pts:..." opens a record of "lavfi.astats.<channel>.<key>=value".
    if (line.startsWith("frame:")) {
        flushLevels();
        return;
    }
    if (line.startsWith("lavfi.astats.")) {
        // 13 is the length of the prefix. "lavfi.astats.1.Peak_level=-12.5" gives the key parts
        // "1" and "Peak_level" and the value -12.5. A channel that is not a number, such as
        // "Overall", converts to 0 and is dropped by the range check.
        const QList<QByteArray> parts = line.mid(13).split('=');
        if (parts.size() != 2)
            return;
        const QList<QByteArray> key = parts.at(0).split('.');
        if (key.size() != 2)
            return;
        const int channel = key.at(0).toInt();
        if (channel < 1 || channel > 2)
            return;
        const double value = levelValue(parts.at(1));
        if (key.at(1) == "Peak_level") {
            peak_[channel - 1] = value;
            // A single channel is both left and right.
            if (channel == 1)
                peak_[1] = value;
        } else if (key.at(1) == "RMS_level") {
            rms_[channel - 1] = value;
            if (channel == 1)
                rms_[1] = value;
        }
        haveLevels_ = true;
        return;
    }
    // -progress: key=value lines, a block ending in "progress=continue|end".
    const qsizetype eq = line.indexOf('=');
    // Keys are lower-case letters, digits and underscores. An error line that happens to contain
    // "=" after a space or bracket fails this test and is kept as error text.
    const auto isKey = [](const QByteArray& key) {
        for (char c : key)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
                return false;
        return !key.isEmpty();
    };
    if (eq > 0 && isKey(line.left(eq))) {
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        if (key == "frame")
            pending_.frame = value.toLongLong();
        else if (key == "drop_frames")
            pending_.droppedFrames = value.toLongLong();
        else if (key == "total_size")
            pending_.totalSize = value.toLongLong();
        else if (key == "out_time_us") {
            bool ok = false;
            const qint64 us = value.toLongLong(&ok);
            // A time that is no number, or is negative, leaves the previous one standing.
            if (ok && us >= 0)
                pending_.outTimeUs = us;
        } else if (key == "progress") {
            pending_.ended = value == "end";
            // The block is published as a whole, so readers of progress() never see figures from
            // two blocks mixed. The clock restarts before the signal, so that receivers find it
            // fresh.
            progress_ = pending_;
            progressClock_.start();
            emit progressed();
        }
        return;
    }
    if (line.startsWith("Enter command:") || line.startsWith("Command reply"))
        return;
    errorLines_.append(QString::fromUtf8(line));
    while (errorLines_.size() > kMaxErrorLines)
        errorLines_.removeFirst();
}

void CaptureSession::onFinished(int exitCode, QProcess::ExitStatus status)
{
    if (relay_)
        relay_->finish();
    readPictures();
    readMessages();
    // The last line may lack its line end, in which case readMessages has left it in the buffer.
    if (!messages_.trimmed().isEmpty())
        handleLine(messages_.trimmed());
    messages_.clear();
    flushLevels();
    // Stricter than clean below: an ffmpeg that had to be killed after a stop request ends clean,
    // but not whole.
    finishedWhole_ = status == QProcess::NormalExit && exitCode == 0;
    if (endedSignalled_)
        return;
    endedSignalled_ = true;
    const bool clean = stopRequested_ || (status == QProcess::NormalExit && exitCode == 0);
    QString reason;
    if (!clean) {
        // ffmpeg's own words come first; the signal or exit code is named when it left none.
        reason = errorText();
        const int signal = process::endingSignal(status == QProcess::CrashExit, exitCode);
        if (reason.isEmpty())
            reason = signal != 0                   ? QStringLiteral("ffmpeg was ended by %1").arg(process::signalText(signal))
                : status == QProcess::CrashExit ? QStringLiteral("ffmpeg stopped unexpectedly")
                                                : QStringLiteral("ffmpeg ended with exit code %1").arg(exitCode);
    }
    emit ended(clean, reason);
}

#include "ScreenRecorder.h"

#include "AppPath.h"
#include "Process.h"
#include "RecordingClaim.h"
#include "Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kFrameRate = 15;

// The waits on ffmpeg end by what it does, not by the clock: however busy the machine, a
// process that can run gets some processor time within a fraction of a second, and its work
// is counted in processor time, which a busy machine stretches no more than a little.
struct WorkBounds {
    // Processor time used since the wait began (all of ffmpeg's threads) without the
    // wait's end coming: it is working on something else, or going round in circles.
    int workMs;
    // Time with no sign of work at all (no processor time, no output to us, its file
    // unchanged): it waits for something that does not come, such as a display or a sound
    // device that does not answer.
    int stillMs;
};
// ffmpeg spends about a second of processor time up to its first picture, most of it
// loading its libraries.
constexpr WorkBounds kStartBounds{8000, 15000};
// After "q" it only finishes the pictures it holds and writes the file's index: a fraction
// of a second of processor time, longer only on slow storage, where its file grows meanwhile.
constexpr WorkBounds kFinishBounds{8000, 10000};
// On SIGTERM it finishes its file as on "q"; once it has shown it cannot, it is given less.
constexpr WorkBounds kTerminateBounds{2000, 2000};
// How often a wait looks at ffmpeg's processor time and file.
constexpr int kLookEveryMs = 100;

// The processor time that process `pid` has used so far, all its threads together, in
// milliseconds; -1 when it cannot be read.
qint64 processorMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    // "pid (name) state ppid ...": the name may hold blanks and brackets, so the fields are
    // counted from its last bracket; user and system time are the 14th and 15th, in ticks.
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (fields.size() < 13 || ticksPerSecond <= 0)
        return -1;
    bool userOk = false, systemOk = false;
    const qint64 ticks = fields[11].toLongLong(&userOk) + fields[12].toLongLong(&systemOk);
    return userOk && systemOk ? ticks * 1000 / ticksPerSecond : -1;
}

enum class WaitEnd {
    Over,      // the process ended, `done()` held, or the wait was ended from outside
    Worked,    // it used the bounds' processor time without that
    Still,     // it showed no sign of work for the bounds' time
};

// Waits on ffmpeg (`process`, writing `file`) until it ends, `done()` holds or `loop` is
// quit from outside, for as long as it works within `bounds`. The windows stay alive and
// the user's input is held meanwhile, as in every wait; the wait sleeps until ffmpeg writes
// to us or ends, or the next look at its work is due.
WaitEnd waitOnWork(QProcess& process, const QString& file, const WorkBounds& bounds,
                   const std::function<bool()>& done, waiting::Loop& loop)
{
    const QPointer<QProcess> watched(&process);
    const qint64 pid = process.processId();
    const auto fileSize = [&file] {
        const QFileInfo info(file);
        return info.exists() ? info.size() : qint64(-1);
    };
    const qint64 firstMs = processorMs(pid);
    qint64 lastMs = firstMs, lastSize = fileSize();
    QElapsedTimer still;
    still.start();
    WaitEnd end = WaitEnd::Over;
    const auto over = [&] { return !watched || watched->state() != QProcess::Running || done(); };
    // Looks at its work; true when the wait is to end.
    const auto look = [&] {
        if (over())
            return true;
        const qint64 ms = processorMs(pid), size = fileSize();
        if (ms > lastMs || size != lastSize)
            still.restart();
        lastMs = std::max(lastMs, ms);
        lastSize = size;
        if (firstMs >= 0 && lastMs - firstMs >= bounds.workMs)
            end = WaitEnd::Worked;
        else if (still.hasExpired(bounds.stillMs))
            end = WaitEnd::Still;
        return end != WaitEnd::Over;
    };
    if (look())
        return end;

    QObject connections; // ends them with the wait
    const auto wrote = [&] {
        still.restart();
        if (over())
            loop.quit();
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &connections, wrote);
    QObject::connect(&process, &QProcess::readyReadStandardError, &connections, wrote);
    QObject::connect(&process, &QProcess::finished, &connections, [&] { loop.quit(); });
    QTimer looks;
    QObject::connect(&looks, &QTimer::timeout, &connections, [&] {
        if (look())
            loop.quit();
    });
    looks.start(kLookEveryMs);
    if (!loop.exec()) {
        // The application is quitting and serves no more events: ffmpeg is waited for in
        // slices, by the same bounds.
        looks.stop();
        while (!look() && !loop.quitRequested())
            watched->waitForFinished(kLookEveryMs);
    }
    return end;
}

// Anything by that name, a link that leads nowhere too.
bool there(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A recording is made only under names of its own: a file there already is another
// recording's (one that a run ended from outside left), never replaced.
QString notReplaced(const QString& there)
{
    return QStringLiteral("The screen recording does not start: \"%1\" is there already, and a recording never "
                          "replaces a file")
        .arg(there);
}

QString ffmpegProgram()
{
    const QString bundled = AppFile(QStringLiteral("apps/ffmpeg"));
    return QFileInfo::exists(bundled) ? bundled : QStringLiteral("ffmpeg");
}

// Sound devices carry the unique names the authoring program's capture
// engine gives them, so that the name it passes selects the same device.

// ALSA capture devices as /proc/asound/pcm lists them:
// "00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1".
QList<AudioDevice> alsaDevices()
{
    QList<AudioDevice> devices;
    QFile pcm(QStringLiteral("/proc/asound/pcm"));
    if (!pcm.open(QIODevice::ReadOnly))
        return devices;
    static const QRegularExpression line(QStringLiteral(R"(^(\d+)-(\d+):\s*([^:]*):\s*([^:]*):(.*)$)"));
    for (const QByteArray& raw : pcm.readAll().split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(raw));
        if (!m.hasMatch() || !m.captured(5).contains(QLatin1String("capture")))
            continue;
        const QString hw = QStringLiteral("%1,%2").arg(m.captured(1).toInt()).arg(m.captured(2).toInt());
        AudioDevice d;
        d.name = QStringLiteral("alsa:") + m.captured(3).trimmed() + QLatin1Char(':') + hw;
        d.displayName = QStringLiteral("%1 (hw:%2)").arg(m.captured(4).trimmed(), hw);
        d.input = {QStringLiteral("-f"), QStringLiteral("alsa"), QStringLiteral("-i"),
                   QStringLiteral("plughw:") + hw};
        devices.append(d);
    }
    return devices;
}

bool pulseServerRuns()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !qEnvironmentVariableIsEmpty("PULSE_SERVER") ||
           (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/pulse/native")));
}

// PulseAudio sources as ffmpeg lists them: "* name [description]".
QList<AudioDevice> pulseDevices()
{
    QList<AudioDevice> devices;
    if (!pulseServerRuns())
        return devices;
    process::RunOptions options;
    options.program = ffmpegProgram();
    options.arguments = {QStringLiteral("-hide_banner"), QStringLiteral("-sources"), QStringLiteral("pulse")};
    options.captureOutput = true;
    options.mergeOutput = true;
    options.timeoutMs = 5000;
    const process::RunResult result = process::runAndWait(options);
    static const QRegularExpression line(QStringLiteral(R"(^[ *] (\S+) \[(.*)\]\s*$)"));
    for (const QByteArray& raw : result.standardOutput.split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(raw));
        if (!m.hasMatch())
            continue;
        devices.append({QStringLiteral("pulse:") + m.captured(1), m.captured(2),
                        {QStringLiteral("-f"), QStringLiteral("pulse"), QStringLiteral("-i"), m.captured(1)}});
    }
    return devices;
}

} // namespace

ScreenRecorder::ScreenRecorder(QObject* parent)
    : QObject(parent)
{
    x11::Connection display;
    if (display.isOpen()) {
        m_display = display.displayName();
        m_videoDevices << QStringLiteral("LEAD Screen Capture (X display %1)").arg(m_display);
    }
    m_audioDevices = pulseDevices() + alsaDevices();
    if (qEnvironmentVariable("ORBETTE_CAPTURE_TEST_DEVICES") == QLatin1String("1"))
        m_audioDevices.append(
            {QStringLiteral("lavfi:sine"), QStringLiteral("Test Tone"),
             {QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
              QStringLiteral("sine=frequency=440:sample_rate=44100")}});
}

ScreenRecorder::~ScreenRecorder()
{
    if (m_process && stop().isEmpty())
        complete(0);
    // Prepared, and nothing recorded: there is nothing to claim.
    else if (m_claim && !QFileInfo::exists(rawFile()))
        m_claim->release();
}

QStringList ScreenRecorder::videoCompressors() const
{
    return {QStringLiteral("LEAD Screen Capture Codec (VFW)")};
}

bool ScreenRecorder::selectAudioDevice(int index)
{
    if (index < -1 || index >= m_audioDevices.size())
        return false;
    m_audioSelection = index;
    return true;
}

QString ScreenRecorder::setTargetFile(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("avi"))
        m_targetFormat = Avi;
    else if (suffix == QLatin1String("mpg") || suffix == QLatin1String("mpeg"))
        m_targetFormat = Mpeg;
    else
        return QStringLiteral("Screen recordings are written as AVI (.avi) or MPEG (.mpg) files, "
                              "not as \"%1\"")
            .arg(QFileInfo(path).fileName());
    m_targetFile = path;
    return {};
}

QString ScreenRecorder::rawFile() const
{
    return RecordingClaim::workingName(m_targetFile);
}

QStringList ScreenRecorder::recordArguments(Mode mode) const
{
    QStringList args = {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                        QStringLiteral("error"), QStringLiteral("-nostats"),
                        QStringLiteral("-progress"), QStringLiteral("pipe:1"),
                        QStringLiteral("-stats_period"), QStringLiteral("0.1"),
                        QStringLiteral("-thread_queue_size"), QStringLiteral("512"),
                        QStringLiteral("-f"), QStringLiteral("x11grab"),
                        QStringLiteral("-framerate"), QString::number(kFrameRate)};
    if (m_sourceWindow != 0)
        args << QStringLiteral("-window_id") << QString::number(m_sourceWindow);
    args << QStringLiteral("-i") << m_display;
    const bool withAudio = mode == VideoAndAudio && m_audioSelection >= 0 && m_targetFormat == Avi;
    if (withAudio)
        args << QStringLiteral("-thread_queue_size") << QStringLiteral("512")
             << m_audioDevices[m_audioSelection].input;
    args << QStringLiteral("-map") << QStringLiteral("0:v");
    if (withAudio)
        args << QStringLiteral("-map") << QStringLiteral("1:a");
    // 4:2:0 pictures need even sides; a window may have odd ones.
    args << QStringLiteral("-vf") << QStringLiteral("crop=trunc(iw/2)*2:trunc(ih/2)*2")
         << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    if (m_targetFormat == Avi)
        args << QStringLiteral("-c:v") << QStringLiteral("mpeg4") << QStringLiteral("-q:v")
             << QStringLiteral("3");
    else
        args << QStringLiteral("-c:v") << QStringLiteral("mpeg2video") << QStringLiteral("-q:v")
             << QStringLiteral("3");
    if (withAudio)
        args << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le");
    args << QStringLiteral("-f") << (m_targetFormat == Avi ? QStringLiteral("avi") : QStringLiteral("mpeg"))
         << QStringLiteral("-y") << rawFile();
    return args;
}

QString ScreenRecorder::prepare(Mode mode)
{
    if (m_process)
        return QStringLiteral("A screen recording is already running");
    if (videoDeviceSelection < 0 || videoDeviceSelection >= m_videoDevices.size())
        return QStringLiteral("No screen capture device is selected");
    if (m_targetFile.isEmpty())
        return QStringLiteral("No target file is set for the screen recording");
    const QFileInfo folder(QFileInfo(m_targetFile).absolutePath());
    if (!folder.isDir())
        return QStringLiteral("The folder \"%1\" does not exist").arg(folder.filePath());
    if (m_sourceWindow != 0) {
        x11::Connection display(m_display);
        if (!display.exists(m_sourceWindow))
            return QStringLiteral("The window to record has closed");
    }
    if (const QString there = RecordingClaim::nameThere(m_targetFile); !there.isEmpty())
        return notReplaced(there);
    m_prepared = recordArguments(mode);
    // The working file is claimed before anything records, so that the presenter hears of a
    // claim that cannot be made before the recording starts.
    if (!m_claim || !m_claim->isValid()) {
        m_claim = std::make_unique<RecordingClaim>(GetRecordingClaimsPath(), rawFile());
        if (!m_claim->isValid()) {
            qWarning("The screen recording is not claimed, and is not kept if the program ends: %s",
                     qPrintable(m_claim->errorString()));
            emit notClaimed(m_claim->errorString());
        }
    }
    return {};
}

QString ScreenRecorder::start(Mode mode)
{
    if (m_process)
        return QStringLiteral("A screen recording is already running");
    if (m_prepared.isEmpty()) {
        const QString error = prepare(mode);
        if (!error.isEmpty())
            return error;
    }
    // The working file is made here, new, so that what the recording later removes or renames is
    // its own: one that came since prepare() looked is another recording's, and is refused.
    QFile raw(rawFile());
    if (!raw.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        m_prepared.clear();
        // The claim names that file, which is not this recording's to keep.
        if (m_claim)
            m_claim->release();
        return !there(rawFile())
            ? QStringLiteral("The screen recording could not start: \"%1\" cannot be written: %2")
                  .arg(rawFile(), raw.errorString())
            : notReplaced(rawFile());
    }
    raw.close();
    m_captureTime = 0;
    m_frames = 0;
    m_progressBuffer.clear();
    m_stopping = false;
    m_finishedWhole = false;
    m_stopReason.clear();

    m_process = new QProcess(this);
    m_process->setProgram(ffmpegProgram());
    m_process->setArguments(m_prepared);
    m_prepared.clear();
    // A recording must not outlive the program that would stop it: however the
    // program ends, ffmpeg is told to finish its file (SIGTERM), and the file,
    // claimed (prepare()) for as long as ffmpeg writes it, is given a visible name at the
    // next start.
    process::dieWithParent(*m_process, process::keepInChild(m_claim && m_claim->isValid()
                                                                ? std::vector<int>{m_claim->lockDescriptor()}
                                                                : std::vector<int>{}));
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ScreenRecorder::readProgress);
    m_process->start();
    if (!m_process->waitForStarted(5000)) {
        const QString reason = QStringLiteral("ffmpeg could not be started: %1").arg(m_process->errorString());
        delete m_process;
        m_process = nullptr;
        QFile::remove(rawFile());
        if (m_claim)
            m_claim->release();
        return reason;
    }
    // The recording runs once the first picture is written; until then a
    // device that cannot be opened ends ffmpeg with its reason.
    QProcess* starting = m_process;
    waiting::Loop wait;
    m_startWait = &wait;
    const WaitEnd end = waitOnWork(*m_process, rawFile(), kStartBounds,
                                   [&] { return m_frames > 0 || m_process != starting; }, wait);
    m_startWait = nullptr;
    if (m_process != starting)
        return QStringLiteral("The screen recording was stopped while it started");
    if (m_frames == 0) {
        m_process->kill();
        m_process->waitForFinished(2000);
        const QString said = QString::fromLocal8Bit(m_process->readAllStandardError()).trimmed();
        QString reason;
        if (end == WaitEnd::Worked)
            reason = QStringLiteral("ffmpeg used %1 seconds of processor time without recording a picture")
                         .arg(kStartBounds.workMs / 1000);
        else if (end == WaitEnd::Still)
            reason = QStringLiteral("ffmpeg recorded nothing and showed no sign of work for %1 seconds")
                         .arg(kStartBounds.stillMs / 1000);
        else if (said.isEmpty())
            reason = QStringLiteral("ffmpeg failed: ") + process::failureReason(*m_process, said);
        if (!said.isEmpty())
            reason += (reason.isEmpty() ? QString() : QStringLiteral("\n")) + said;
        delete m_process;
        m_process = nullptr;
        QFile::remove(rawFile());
        if (m_claim)
            m_claim->release();
        return QStringLiteral("The screen recording could not start: %1").arg(reason);
    }
    connect(m_process, &QProcess::finished, this, &ScreenRecorder::processFinished);
    m_running = true;
    return {};
}

void ScreenRecorder::readProgress()
{
    if (!m_process)
        return;
    m_progressBuffer += m_process->readAllStandardOutput();
    int end;
    while ((end = m_progressBuffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_progressBuffer.left(end).trimmed();
        m_progressBuffer.remove(0, end + 1);
        if (line.startsWith("frame="))
            m_frames = line.mid(6).toLongLong();
        else if (line.startsWith("out_time_us=")) {
            bool ok = false;
            const qint64 us = line.mid(12).toLongLong(&ok);
            if (ok && us >= 0)
                m_captureTime = us / 1e6;
        }
    }
}

void ScreenRecorder::processFinished()
{
    if (m_stopping || !m_process || !m_running)
        return;
    readProgress();
    const QString detail = QString::fromLocal8Bit(m_process->readAllStandardError()).trimmed();
    m_stopReason = detail.isEmpty() ? QStringLiteral("the recording ended by itself") : detail;
    emit endedEarly(m_stopReason);
}

QString ScreenRecorder::stop()
{
    if (!m_process)
        return {};
    m_stopping = true;
    // ffmpeg finishes its file on "q", and on SIGTERM too; each is given as long as it works
    // on, and a process that can finish nothing is killed.
    const QString raw = rawFile();
    const auto waitToEnd = [&](const WorkBounds& bounds) {
        waiting::Loop wait;
        waitOnWork(*m_process, raw, bounds, [] { return false; }, wait);
        return m_process->state() != QProcess::Running;
    };
    if (m_process->state() == QProcess::Running) {
        m_process->write("q\n");
        if (!waitToEnd(kFinishBounds)) {
            m_process->terminate();
            if (!waitToEnd(kTerminateBounds)) {
                m_process->kill();
                m_process->waitForFinished(2000);
            }
        }
    }
    readProgress();
    m_finishedWhole = m_process->state() == QProcess::NotRunning && m_process->exitStatus() == QProcess::NormalExit
        && m_process->exitCode() == 0;
    // A start() waiting in its loop may still hold it.
    m_process->deleteLater();
    m_process = nullptr;
    m_running = false;
    if (m_startWait)
        m_startWait->quit();

    if (!QFileInfo(raw).isFile() || QFileInfo(raw).size() == 0)
        return QStringLiteral("ffmpeg wrote nothing to \"%1\"").arg(m_targetFile);
    // ffmpeg's last report counts the stream that got furthest; pictures still
    // queued for the encoder when it was stopped are not in the file, so the
    // file itself is measured.
    const double length = recordedLength(raw);
    if (length >= 0)
        m_captureTime = length;
    return {};
}

void ScreenRecorder::cancel()
{
    m_prepared.clear();
    if (!m_process)
        return;
    m_stopping = true;
    m_process->kill();
    m_process->waitForFinished(2000);
    // A start() waiting in its loop may still hold it.
    m_process->deleteLater();
    m_process = nullptr;
    m_running = false;
    if (m_startWait)
        m_startWait->quit();
    QFile::remove(rawFile());
    if (m_claim)
        m_claim->release();
}

double ScreenRecorder::recordedLength(const QString& file) const
{
    const QString bundled = AppFile(QStringLiteral("apps/ffprobe"));
    process::RunOptions options;
    options.program = QFileInfo::exists(bundled) ? bundled : QStringLiteral("ffprobe");
    options.arguments = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                         QStringLiteral("stream=duration"), QStringLiteral("-of"),
                         QStringLiteral("csv=p=0"), file};
    options.captureOutput = true;
    options.timeoutMs = 30000;
    const process::RunResult probe = process::runAndWait(options);
    if (!probe.succeeded())
        return -1;
    double shortest = -1;
    for (const QByteArray& line : probe.standardOutput.split('\n')) {
        bool ok = false;
        const double seconds = line.trimmed().toDouble(&ok);
        if (ok && (shortest < 0 || seconds < shortest))
            shortest = seconds;
    }
    return shortest;
}

QString ScreenRecorder::complete(double keepSeconds)
{
    const QString raw = rawFile();
    if (!QFileInfo(raw).isFile())
        return QStringLiteral("ffmpeg wrote nothing to \"%1\"").arg(m_targetFile);
    // What is not saved stays under its working name, noted where a note could be kept, so that
    // the next start names it.
    const auto notSaved = [&](const QString& why) {
        return QStringLiteral("The recording could not be saved as \"%1\": %2. It is kept as \"%3\".")
            .arg(m_targetFile, why, raw);
    };
    // The final name is made here, new: a file that bears it already came meanwhile from another
    // recording, and is not replaced.
    QFile target(m_targetFile);
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return notSaved(there(m_targetFile)
                            ? QStringLiteral("a file of that name is there already, and a recording never replaces a file")
                            : target.errorString());
    target.close();
    if (keepSeconds > 0 && keepSeconds < m_captureTime) {
        const process::RunResult cut = process::runAndWait(
            ffmpegProgram(),
            {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
             QStringLiteral("-nostdin"), QStringLiteral("-i"), raw, QStringLiteral("-map"),
             QStringLiteral("0"), QStringLiteral("-t"), QString::number(keepSeconds, 'f', 3),
             QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"),
             m_targetFormat == Avi ? QStringLiteral("avi") : QStringLiteral("mpeg"),
             QStringLiteral("-y"), m_targetFile},
            60000);
        if (cut.succeeded() && QFileInfo(m_targetFile).size() > 0) {
            QFile::remove(raw);
            if (m_claim)
                m_claim->release();
            return {};
        }
    }
    // Uncut, or the cut failed: the whole recording is better than none. It takes the place of
    // the file made for it above at once, so that the name is never free meanwhile.
    if (::rename(QFile::encodeName(raw).constData(), QFile::encodeName(m_targetFile).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(m_targetFile);
        return notSaved(why);
    }
    // One whose ffmpeg did not end as asked may lack its end: it is noted under its own name,
    // so that the next start names it.
    if (!m_finishedWhole)
        [[maybe_unused]] const RecordingClaim cutShort(GetRecordingClaimsPath(), m_targetFile);
    if (m_claim)
        m_claim->release();
    return {};
}

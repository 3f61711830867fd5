#include "Encoder.h"

#include "AppPath.h"
#include "Automation.h"
#include "DebugLog.h"
#include "EncoderCommandLine.h"
#include "MediaInput.h"
#include "MediaProbe.h"
#include "MediaReport.h"
#include "MovieHinter.h"
#include "PartialFile.h"
#include "Process.h"
#include "Prompter.h"
#include "Renderer.h"
#include "Script.h"
#include "ScriptError.h"
#include "StorageCall.h"
#include "WMCapability.h"
#include "WMMarkers.h"
#include "WMProfile.h"
#include "WMSession.h"

#include "Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

ORBETTE_REGISTER_CLASS("ZelvoEncoder.Encoder", Encoder);

namespace {

const QString kAborted = QStringLiteral("the encoding was aborted");

// The pause between two looks at the running Windows Media sessions.
constexpr int kSessionPollMs = 10;

// How long the outputs' storage has to say their sizes (GetPercentComplete).
constexpr int kSizeAnswerSeconds = 1;

// Waits about ms milliseconds as every wait does (platform/wait), or just sleeps without an
// application. False when the application is quitting: its events are no longer served, and
// the work should stop.
bool pause(int ms)
{
    if (!QCoreApplication::instance()) {
        QThread::msleep(ms);
        return true;
    }
    if (waiting::pause(ms))
        return true;
    QThread::msleep(ms);
    return false;
}

QList<EncoderTask*> tasksFrom(const QVariant& list)
{
    QVariantList items;
    if (list.metaType().flags() & QMetaType::PointerToQObject)
        items << list;
    else if (list.canConvert<QVariantList>())
        items = list.value<QVariantList>();
    else
        throw automation::Error(QStringLiteral("the task list must be a list of EncoderTask objects, not %1")
                                    .arg(QString::fromLatin1(list.typeName())));
    QList<EncoderTask*> tasks;
    for (int i = 0; i < items.size(); ++i) {
        auto* task = qobject_cast<EncoderTask*>(items.at(i).value<QObject*>());
        if (!task)
            throw automation::Error(QStringLiteral("item %1 of the task list is not an EncoderTask").arg(i + 1));
        tasks << task;
    }
    return tasks;
}

// A bound for a tool that works through a file once, faster than playing it.
int toolTimeoutMs(const QString& file)
{
    return int(qMin<qint64>(60'000 + storage::look(file).size / 1000, 3'600'000));
}

// Why a program run failed, with what it wrote on its error output.
QString failureReason(const process::RunResult& result)
{
    QString reason = result.errorText;
    const QString detail = QString::fromLocal8Bit(result.standardError).trimmed();
    if (!detail.isEmpty())
        reason += QStringLiteral(": ") + detail;
    return reason;
}

} // namespace

Encoder::Encoder(QObject* parent)
    : QObject(parent)
{
}

Encoder::~Encoder() = default;

void Encoder::Abort()
{
    m_abortRequested = true;
}

void Encoder::SetScreenCap(short width, short height, short bandwidth, short videoBandwidth,
                           short audioBandwidth)
{
    m_screenCapWidth = width;
    m_screenCapHeight = height;
    m_screenCapBandwidth = bandwidth;
    m_screenCapVideoBandwidth = videoBandwidth;
    m_screenCapAudioBandwidth = audioBandwidth;
}

void Encoder::Init(const QString& appPath, const QString& debugLogPath)
{
    m_appPath = appPath.isEmpty() ? GetAppPath() : appPath;
    m_debugLogPath = debugLogPath;
    m_logLevel = 1;
    m_logBroken = false;
}

void Encoder::SetAutoHint(bool val)
{
    m_autoHint = val;
}

short Encoder::GetPercentComplete()
{
    if (m_taskList.isEmpty())
        return 1;
    // A run in which an output failed is never reported as wholly done.
    const bool anyFailed = std::any_of(m_taskList.cbegin(), m_taskList.cend(),
                                       [](const QPointer<EncoderTask>& task) { return task && task->failed; });
    const double most = anyFailed ? 99.0 : 100.0;
    if (m_finished && !anyFailed)
        return 100;
    if (m_expectedSize <= 0)
        return 1;
    // The sizes are asked of the outputs' storage by a call that ends after a moment without
    // an answer, and not again in this run once it kept silent: the caller's window would
    // freeze on a folder whose share stopped answering, and the run ends with that reason.
    if (m_sizesUnanswered)
        return m_shownPercent;
    std::vector<std::string> names;
    for (const QPointer<EncoderTask>& task : std::as_const(m_taskList)) {
        if (!task || task->filename.isEmpty())
            continue;
        // An output being written counts with what is written so far, not with the file
        // of an earlier run that it is to replace.
        const QString writing = writingPath(task);
        names.push_back(QFile::encodeName(writing.isEmpty() ? task->filename : writing).toStdString());
    }
    std::vector<avs::StatResult> sizes;
    if (!avs::statSourceFiles(names, sizes, kSizeAnswerSeconds)) {
        m_sizesUnanswered = true;
        return m_shownPercent;
    }
    qint64 bytes = 0;
    for (const avs::StatResult& size : sizes) {
        if (size.result == 0)
            bytes += qint64(size.info.st_size);
    }
    // The expected size is in kilobits and the files in bytes: outputs at their nominal
    // rates read 94; 100 needs about 7 % of container overhead on top.
    const double percent = std::nearbyint(double(bytes) * 0.75 / m_expectedSize);
    m_shownPercent = short(qBound(1.0, percent, most));
    return m_shownPercent;
}

void Encoder::PrepareEncode(const QString& encFile, const QString& outName, const QVariant& encTaskList,
                            double dur, bool overWriteExisting, bool noDirectShowSource)
{
    Q_UNUSED(noDirectShowSource); // no input is ever wrapped into a script
    PrepareEncode(encFile, outName, tasksFrom(encTaskList), dur, overWriteExisting);
}

void Encoder::startPreparing(const QString& encFile)
{
    if (m_encoding)
        throw automation::Error(QStringLiteral("PrepareEncode cannot be called while Encode runs"));
    if (m_appPath.isEmpty())
        Init(QString());
    log(QStringLiteral("Preparing to Encode ") + encFile);
    if (encFile.isEmpty())
        throw automation::Error(QStringLiteral("PrepareEncode needs a file to encode"));
}

void Encoder::PrepareEncode(const QString& encFile, const QString& outName, const QList<EncoderTask*>& tasks,
                            double dur, bool overWriteExisting)
{
    startPreparing(encFile);

    std::unique_ptr<avs::Script> script;
    double inputSeconds = 0;
    if (QFileInfo(encFile).suffix().compare(QLatin1String("avs"), Qt::CaseInsensitive) == 0) {
        const std::optional<avs::Script> read = storage::script(encFile);
        if (!read)
            throw automation::Error(QStringLiteral("the script \"%1\" cannot be encoded: %2")
                                        .arg(encFile, avs::MediaProbe::stalledReason()));
        script = std::make_unique<avs::Script>(*read);
        if (!script->isValid())
            throw automation::Error(
                QStringLiteral("the script \"%1\" cannot be encoded: %2").arg(encFile, script->errorText()));
        inputSeconds = script->duration();
    }

    m_input = QFileInfo(encFile).absoluteFilePath();
    m_inputOptions.clear();
    m_inputUnreadable.clear();
    m_sources = std::make_shared<avs::SourceFiles>();
    if (!script) {
        // The input's play length from its streams, so that run time-outs do not depend on
        // the duration a caller passes (the import passes 1 second); and the kind it is read
        // as, which ffmpeg is told. ffmpeg reads the file as it was opened here.
        const avs::SourceFiles::Keeping keeping(*m_sources);
        try {
            const avs::MediaFacts facts = avs::MediaProbe::facts(m_input);
            inputSeconds = facts.seconds();
            m_inputOptions = facts.inputOptions;
        } catch (const avs::ScriptError& e) {
            m_inputUnreadable = e.message();
        }
    }
    m_script = std::move(script);
    prepareTasks(tasks, outName, inputSeconds, dur, overWriteExisting);
}

void Encoder::PrepareEncode(const avs::MediaFacts& facts, std::shared_ptr<avs::SourceFiles> opened,
                            const QString& outName, const QList<EncoderTask*>& tasks, double dur,
                            bool overWriteExisting)
{
    startPreparing(facts.path);
    m_script.reset();
    m_input = facts.path;
    m_inputOptions = facts.inputOptions;
    m_inputUnreadable.clear();
    m_sources = opened ? std::move(opened) : std::make_shared<avs::SourceFiles>();
    prepareTasks(tasks, outName, facts.seconds(), dur, overWriteExisting);
}

void Encoder::prepareTasks(const QList<EncoderTask*>& tasks, const QString& outName, double inputSeconds,
                           double dur, bool overWriteExisting)
{
    m_inputSeconds = qMax(inputSeconds, dur);
    m_video = Run();
    m_video.name = QStringLiteral("video");
    m_audio = Run();
    m_audio.name = QStringLiteral("audio");
    m_audio.audioOnly = true;
    m_windowsMedia = Run();
    m_windowsMedia.name = QStringLiteral("Windows Media");
    m_hasVideoOutputs = false;
    m_hasAudioOutputs = false;
    m_wmSessions.clear();
    m_hasWindowsMediaWork = false;
    m_expectedSize = 0;
    m_finished = false;
    m_produced.clear();
    m_finishedOutputs.clear();
    m_heldOutputs.clear();
    m_placed.clear();
    m_outputNames.clear();
    m_partials.clear();

    for (EncoderTask* task : tasks)
        prepareTask(task, outName, dur, overWriteExisting);

    m_taskList.clear();
    for (EncoderTask* task : tasks)
        m_taskList << task;
}

void Encoder::prepareTask(EncoderTask* task, const QString& outName, double dur, bool overWriteExisting)
{
    task->failed = false;
    task->skipped = false;
    task->errorText.clear();

    // A screen recording is encoded with the screen-capture size and rates, but the task
    // keeps its own values for the caller.
    struct Saved {
        short width, height, bandwidth;
        int videoBandwidth, audioBandwidth;
    } saved{task->video_width, task->video_height, task->bandwidth, task->video_bandwidth,
            task->audio_bandwidth};
    if (task->isScreenCap) {
        task->video_width = m_screenCapWidth;
        task->video_height = m_screenCapHeight;
        task->bandwidth = m_screenCapBandwidth;
        task->video_bandwidth = m_screenCapVideoBandwidth;
        task->audio_bandwidth = m_screenCapAudioBandwidth;
    }
    const auto restore = qScopeGuard([&] {
        if (!task->isScreenCap)
            return;
        task->video_width = saved.width;
        task->video_height = saved.height;
        task->bandwidth = saved.bandwidth;
        task->video_bandwidth = saved.videoBandwidth;
        task->audio_bandwidth = saved.audioBandwidth;
    });

    QString error;
    if (task->format == QLatin1String("wm")) {
        prepareWindowsMediaTask(task, outName, dur, overWriteExisting);
        return;
    }

    ApplyTaskDefaults(task);
    if (task->format.isEmpty()) {
        failTask(task, QStringLiteral("the task names no output format"));
        return;
    }
    const bool audioOnly = EncoderCommandLine::isAudioOnly(*task);
    if (task->filename.isEmpty())
        task->filename = EncoderCommandLine::outputFileName(outName, task->bandwidth, task->ext, &error);
    if (!placeOutput(task, error, overWriteExisting))
        return;
    if (!task->skipped) {
        Run& run = audioOnly ? m_audio : m_video;
        run.tasks << task;
        run.outputs << EncoderCommandLine::outputArguments(
            *task, audioOnly, writingPath(task));
        (audioOnly ? m_hasAudioOutputs : m_hasVideoOutputs) = true;
    }

    const double rate = task->bandwidth != 0 ? double(task->bandwidth)
                                             : double(task->video_bandwidth) + double(task->audio_bandwidth);
    m_expectedSize += rate * dur;
}

bool Encoder::placeOutput(EncoderTask* task, const QString& namingError, bool overWriteExisting)
{
    if (task->filename.isEmpty()) {
        failTask(task, namingError);
        return false;
    }
    const QString key = QFileInfo(task->filename).absoluteFilePath();
    if (m_outputNames.contains(key)) {
        failTask(task, QStringLiteral("another output of this run is already named \"%1\"").arg(task->filename));
        return false;
    }
    m_outputNames.insert(key);

    if (!overWriteExisting && FileExists(task->filename)) {
        task->skipped = true;
        return true;
    }
    // An output of an earlier run stays until this run's replaces it (Encode). What dead
    // writers left beside it goes with the claim of its partial file, which ends in the
    // output's own suffix, so that a tool that goes by the name (the hinter) takes it for
    // what it is.
    // Claimed by a call of its own: the output's folder may be a share that stopped answering.
    const QString target = task->filename;
    std::optional<std::unique_ptr<PartialFile>> claimed = storage::ask<std::unique_ptr<PartialFile>>(
        [target] { return std::make_unique<PartialFile>(target, QFileInfo(target).suffix()); });
    if (!claimed || !(*claimed)->isValid()) {
        failTask(task, QStringLiteral("the output \"%1\" cannot be written: %2")
                           .arg(task->filename, claimed ? (*claimed)->errorString() : avs::MediaProbe::stalledReason()));
        return false;
    }
    std::unique_ptr<PartialFile> partial = std::move(*claimed);
    m_partials[task] = std::move(partial);
    m_placed << task;
    return true;
}

QString Encoder::writingPath(const EncoderTask* task) const
{
    const auto found = m_partials.find(task);
    return found == m_partials.end() ? QString() : found->second->path();
}

void Encoder::prepareWindowsMediaTask(EncoderTask* task, const QString& outName, double dur,
                                      bool overWriteExisting)
{
    QString error;
    if (task->filename.isEmpty())
        task->filename = EncoderCommandLine::windowsMediaFileName(outName, task->bandwidth, task->codec, &error);
    if (!placeOutput(task, error, overWriteExisting))
        return;
    if (!task->skipped) {
        m_hasWindowsMediaWork = true;
        auto session = std::make_unique<wmedia::Session>(ffmpegProgram());
        error = setupWindowsMediaSession(*session, task);
        if (!error.isEmpty()) {
            failTask(task, error);
            return;
        }
        m_windowsMedia.tasks << task;
        m_windowsMedia.outputs << session->outputArguments();
        m_wmSessions.push_back({task, std::move(session)});
    }
    m_expectedSize += double(task->bandwidth) * dur;
}

QString Encoder::setupWindowsMediaSession(wmedia::Session& session, EncoderTask* task)
{
    if (!wmedia::CanWriteWindowsMedia(ffmpegProgram()))
        return QStringLiteral("Windows Media Encoder is not properly installed: \"%1\" has no wmv2 and wmav2 "
                              "encoders")
            .arg(ffmpegProgram());

    wmedia::Profile profile;
    const QString profiles = m_appPath + QStringLiteral("/profiles/");
    bool loaded = false;
    if (task->isScreenCap) {
        loaded = profile.load(profiles + QStringLiteral("sc.prx"));
        if (!loaded)
            log(profile.errorText() + QStringLiteral("; the profile of the bandwidth is used"));
    }
    if (!loaded) {
        const QString path = profiles + QString::number(task->bandwidth) + QStringLiteral(".prx");
        if (!QFileInfo::exists(path))
            return QStringLiteral("there is no Windows Media profile for %1 kbit/s (\"%2\" does not exist)")
                .arg(task->bandwidth)
                .arg(path);
        if (!profile.load(path))
            return profile.errorText();
    }
    // The outputs take the caller's picture size (the screen's for screen recordings).
    profile.setVideoSize(task->video_width, task->video_height);

    session.setInput(m_input);
    session.setProfile(profile);
    session.setDisplayInfo({task->author, QStringLiteral("All rights reserved"), task->description, QString(),
                            task->Title});
    session.setOutputFile(writingPath(task));
    session.setOutputLock(m_partials.at(task)->lockDescriptor());
    if (!session.prepareToEncode())
        return QStringLiteral("the Windows Media output cannot be prepared: ") + session.errorText();
    return {};
}

void Encoder::ApplyTaskDefaults(EncoderTask* task)
{
    if (!task)
        throw automation::Error(QStringLiteral("ApplyTaskDefaults needs a task"));
    if (task->format.isEmpty())
        return;
    if (task->ext.isEmpty())
        task->ext = EncoderCommandLine::defaultExtension(task->format);
    if (task->format == QLatin1String("mp3"))
        task->audio_bandwidth -= task->audio_bandwidth % 8;

    if (task->video_bandwidth == 0 && task->audio_bandwidth == 0) {
        if (task->bandwidth == 0)
            return;
        struct Preset {
            short bandwidth;
            int video, audio, rate;
        };
        static const Preset presets[] = {
            {28, 0, 32, 0}, {56, 34, 14, 11025}, {100, 70, 20, 22050}, {300, 236, 64, 44100}};
        for (const Preset& preset : presets) {
            if (preset.bandwidth != task->bandwidth)
                continue;
            task->video_bandwidth = preset.video;
            task->audio_bandwidth = preset.audio;
            if (task->audio_channels == 0)
                task->audio_channels = 1;
            if (task->audio_rate == 0)
                task->audio_rate = preset.rate;
        }
    }
    if (task->framerate == 0)
        task->framerate = 15.0;
    if (task->aspect.isEmpty())
        task->aspect = QStringLiteral("4:3");
}

Encoder::Command Encoder::command(const QList<const Run*>& runs, avs::SourceFiles* sources) const
{
    Command command;
    command.arguments = EncoderCommandLine::leadingArguments();
    if (m_script) {
        QList<avs::EncodeOutput> outputs;
        for (const Run* run : runs) {
            for (const QStringList& output : run->outputs) {
                outputs.append({output, !run->audioOnly && !output.contains(QStringLiteral("-vn")),
                                !output.contains(QStringLiteral("-an"))});
            }
        }
        try {
            command.arguments << avs::Renderer::encodeArguments(*m_script, outputs, sources);
            return command;
        } catch (const avs::ScriptError& e) {
            // Served, the script goes through a second ffmpeg, whatever the outputs ask.
            command.served = true;
            command.scriptError = e.text();
        }
    }
    if (m_script) {
        command.arguments << EncoderCommandLine::servedInputArguments();
    } else {
        std::optional<avs::SourceFiles::Naming> naming;
        if (sources)
            naming.emplace(*sources);
        command.arguments << avs::MediaProbe::sourceArguments(m_input, m_inputOptions);
    }
    for (const Run* run : runs) {
        for (const QStringList& output : run->outputs)
            command.arguments << output;
    }
    return command;
}

QStringList Encoder::videoArguments() const
{
    return m_hasVideoOutputs ? command({&m_video}).arguments : QStringList();
}

QStringList Encoder::audioArguments() const
{
    return m_hasAudioOutputs ? command({&m_audio}).arguments : QStringList();
}

QStringList Encoder::encodeArguments() const
{
    QList<const Run*> runs;
    if (m_hasVideoOutputs)
        runs << &m_video;
    if (m_hasAudioOutputs)
        runs << &m_audio;
    return runs.isEmpty() ? QStringList() : command(runs).arguments;
}

QStringList Encoder::windowsMediaArguments() const
{
    return m_windowsMedia.empty() ? QStringList() : command({&m_windowsMedia}).arguments;
}

void Encoder::Encode()
{
    // The caller's events run during the encoding; a second Encode from one of them would
    // run the same outputs twice.
    if (m_encoding)
        throw automation::Error(QStringLiteral("Encode is already running"));
    m_encoding = true;
    const auto done = qScopeGuard([this] { m_encoding = false; });
    m_finished = false;
    m_sizesUnanswered = false;
    m_shownPercent = 1;
    encodeRuns();
    if (m_autoHint && !m_abortRequested)
        hintOutputs(m_finishedOutputs, true);
    if (m_hasWindowsMediaWork) {
        if (m_abortRequested) {
            for (const WindowsMediaSession& prepared : m_wmSessions)
                finishOutput(prepared.task, false, kAborted);
            m_wmSessions.clear();
        } else {
            runWindowsMediaSessions();
        }
    }
    placeFinishedOutputs();
    m_finished = !m_abortRequested;
}

void Encoder::SetHoldOutputs(bool hold)
{
    m_holdOutputs = hold;
}

bool Encoder::PlaceOutputs()
{
    if (m_encoding)
        throw automation::Error(QStringLiteral("PlaceOutputs cannot be called while Encode runs"));
    return placeOutputs(std::exchange(m_heldOutputs, {}));
}

void Encoder::placeFinishedOutputs()
{
    // Nothing waits between here and the end of Encode, so an Abort either came before and
    // every output is left as it was, or it comes after the outputs took their names.
    const QList<QPointer<EncoderTask>> finished = std::exchange(m_finishedOutputs, {});
    // What the outputs whose storage stopped answering left goes once it answers, and then,
    // as for any failed output, the file an earlier run left under the name.
    QSet<QString> unanswered;
    for (auto& [target, partial] : std::exchange(m_unanswered, {})) {
        unanswered.insert(target);
        std::function<void()> then;
        if (!m_holdOutputs && !m_abortRequested)
            then = [name = target] { QFile::remove(name); };
        PartialFile::discardWhenAnswered(std::move(*partial), then);
    }
    if (m_holdOutputs && !m_abortRequested) {
        m_heldOutputs = finished;
        return;
    }
    placeOutputs(finished);
    if (m_abortRequested)
        return;
    // An output that this run failed to make does not stand as the earlier run left it:
    // that a task's file exists is the sign that it was made.
    for (const QPointer<EncoderTask>& task : std::as_const(m_placed)) {
        if (task && task->failed && !unanswered.contains(task->filename))
            storage::remove(task->filename);
    }
}

bool Encoder::placeOutputs(const QList<QPointer<EncoderTask>>& finished)
{
    bool placed = true;
    for (const QPointer<EncoderTask>& task : finished) {
        if (!task)
            continue;
        if (m_abortRequested) {
            failTask(task, kAborted);
            placed = false;
            continue;
        }
        const auto found = m_partials.find(task.data());
        if (found == m_partials.end())
            continue;
        const std::unique_ptr<PartialFile> partial = std::move(found->second);
        m_partials.erase(found);
        if (!partial->commit()) {
            failTask(task, QStringLiteral("\"%1\" cannot be renamed to \"%2\": %3")
                               .arg(partial->path(), task->filename, partial->errorString()));
            placed = false;
            continue;
        }
        m_produced << task;
    }
    return placed;
}

void Encoder::encodeRuns()
{
    const Outcome aborted{false, true, kAborted};
    if (m_hasVideoOutputs && m_hasAudioOutputs) {
        if (m_abortRequested) {
            finishRun(m_video, aborted);
            finishRun(m_audio, aborted);
            return;
        }
        // One run for every output reads the input once.
        log(QStringLiteral("Encoding Video and Audio ")
            + process::describeCommand(ffmpegProgram(), command({&m_video, &m_audio}).arguments));
        const Outcome outcome = execute({&m_video, &m_audio});
        if (outcome.ok || outcome.stopped) {
            finishRun(m_video, outcome);
            finishRun(m_audio, outcome);
            log(QStringLiteral("Finished Encoding Video and Audio"));
            return;
        }
        log(QStringLiteral("The run for every output failed (%1); the outputs with pictures and the sound-only "
                           "outputs are encoded apart")
                .arg(outcome.reason));
    }
    struct Step {
        Run& run;
        bool wanted;
        QString start, end;
    } steps[] = {
        {m_video, m_hasVideoOutputs, QStringLiteral("Encoding Video "), QStringLiteral("Finished Encoding Video")},
        {m_audio, m_hasAudioOutputs, QStringLiteral("Encoding Audio "), QStringLiteral("Finished Encoding Audio")},
    };
    for (Step& step : steps) {
        if (!step.wanted)
            continue;
        if (m_abortRequested) {
            finishRun(step.run, aborted);
            continue;
        }
        log(step.start + process::describeCommand(ffmpegProgram(), command({&step.run}).arguments));
        finishRun(step.run, execute({&step.run}));
        log(step.end);
    }
}

void Encoder::runWindowsMediaSessions()
{
    if (m_wmSessions.empty())
        return;
    // The prepared sessions' outputs are written by one ffmpeg that reads the input once.
    for (const QPointer<EncoderTask>& task : std::as_const(m_windowsMedia.tasks)) {
        if (task)
            log(QStringLiteral("Encoding Windows Media ") + task->filename);
    }
    log(QStringLiteral("One run for the Windows Media outputs: ")
        + process::describeCommand(ffmpegProgram(), command({&m_windowsMedia}).arguments));
    const Outcome outcome = execute({&m_windowsMedia});
    if (outcome.ok || outcome.stopped) {
        finishRun(m_windowsMedia, outcome);
        m_wmSessions.clear();
        log(QStringLiteral("Finished Encoding Windows Media"));
        return;
    }
    // Each session on its own, so that one output that cannot be written fails alone.
    log(QStringLiteral("The run for the Windows Media outputs failed (%1); each output is encoded by its own session")
            .arg(outcome.reason));
    for (const QPointer<EncoderTask>& task : std::as_const(m_windowsMedia.tasks)) {
        if (task)
            storage::remove(writingPath(task));
    }
    runSessionsApart();
}

void Encoder::runSessionsApart()
{
    for (WindowsMediaSession& prepared : m_wmSessions) {
        if (!prepared.task)
            continue;
        log(QStringLiteral("Encoding Windows Media ")
            + process::describeCommand(ffmpegProgram(), prepared.session->arguments()));
        if (!prepared.session->start()) {
            finishOutput(prepared.task, false, prepared.session->errorText());
            prepared.task.clear();
        }
    }

    // Far beyond a healthy encoding, yet it ends a hung one.
    const qint64 boundMs = runTimeoutMs(int(m_wmSessions.size()));
    // As the one run's ffmpeg: sessions that read nothing, write nothing and compute nothing
    // for this long (the storage of their source or outputs stopped answering) are stopped.
    process::StallWatch stallWatch(avs::MediaProbe::stallSeconds() * 1000);
    QElapsedTimer clock;
    clock.start();
    bool stopping = false;
    bool timedOut = false;
    bool stalled = false;
    for (;;) {
        if (!stopping) {
            std::vector<qint64> running;
            for (const WindowsMediaSession& prepared : m_wmSessions) {
                const std::vector<qint64> ids = prepared.session->processIds();
                running.insert(running.end(), ids.begin(), ids.end());
            }
            timedOut = !m_abortRequested && clock.elapsed() > boundMs;
            stalled = !m_abortRequested && !timedOut && stallWatch.stalled(running);
            stopping = m_abortRequested || timedOut || stalled;
            if (stopping) {
                for (WindowsMediaSession& prepared : m_wmSessions)
                    prepared.session->stop();
            }
        }
        bool allStopped = true;
        for (WindowsMediaSession& prepared : m_wmSessions)
            allStopped = prepared.session->runState() == wmedia::Session::Stopped && allStopped;
        if (allStopped)
            break;
        if (!pause(kSessionPollMs))
            m_abortRequested = true;
    }

    Outcome outcome;
    if (stalled)
        outcome = stalledOutcome({&m_windowsMedia});
    else if (stopping && std::any_of(m_wmSessions.cbegin(), m_wmSessions.cend(),
                                     [](const WindowsMediaSession& s) { return s.session->leftBehind(); }))
        outcome.outputStalled = !outputsAnswer({&m_windowsMedia});
    for (WindowsMediaSession& prepared : m_wmSessions) {
        if (!prepared.task)
            continue;
        QString reason = prepared.session->errorText();
        if (m_abortRequested)
            reason = kAborted;
        else if (timedOut)
            reason = QStringLiteral("the Windows Media encoding took longer than %1 s and was stopped")
                         .arg(boundMs / 1000);
        else if (stalled)
            reason = outcome.reason;
        if (outcome.outputStalled)
            leaveToItsStorage(prepared.task);
        finishOutput(prepared.task, prepared.session->succeeded() && !stopping, reason);
    }
    m_wmSessions.clear();
    log(QStringLiteral("Finished Encoding Windows Media"));
}

bool Encoder::outputsAnswer(const QList<const Run*>& runs) const
{
    for (const Run* run : runs) {
        for (const QPointer<EncoderTask>& task : run->tasks) {
            if (task && !avs::Renderer::outputAnswers(writingPath(task)))
                return false;
        }
    }
    return true;
}

Encoder::Outcome Encoder::stalledOutcome(const QList<const Run*>& runs) const
{
    // The storage that stopped answering: the outputs' when a folder of them does not answer
    // now, else the source's.
    Outcome outcome;
    outcome.stopped = true;
    outcome.outputStalled = !outputsAnswer(runs);
    outcome.reason = QStringLiteral("ffmpeg made no progress for %1 seconds (nothing was read, written or "
                                    "computed: the storage of its %2 stopped answering) and was stopped")
                         .arg(avs::MediaProbe::stallSeconds())
                         .arg(outcome.outputStalled ? QStringLiteral("output") : QStringLiteral("source"));
    return outcome;
}

void Encoder::leaveToItsStorage(const QPointer<EncoderTask>& task)
{
    // Taking the partial file away would wait for storage that does not answer.
    const auto found = task ? m_partials.find(task.data()) : m_partials.end();
    if (found != m_partials.end()) {
        m_unanswered.emplace_back(task->filename, std::move(found->second));
        m_partials.erase(found);
    }
}

Encoder::Outcome Encoder::execute(const QList<const Run*>& runs)
{
    // ffmpeg reads the very files whose facts were read (avs::SourceFiles).
    avs::SourceFiles* sources = m_script ? &m_script->sourceFiles() : m_sources.get();
    Command cmd;
    QString unopened;
    try {
        cmd = command(runs, sources);
    } catch (const avs::ScriptError& e) {
        unopened = e.message();
    }
    int outputs = 0;
    for (const Run* run : runs)
        outputs += int(run->tasks.size());
    const int timeoutMs = runTimeoutMs(outputs);
    auto cancel = [this] { return m_abortRequested; };
    // ffmpeg holds the locks of the partial files it writes with us.
    std::vector<int> locks;
    for (const Run* run : runs) {
        for (const QPointer<EncoderTask>& task : run->tasks) {
            const auto found = m_partials.find(task.data());
            if (found != m_partials.end())
                locks.push_back(found->second->lockDescriptor());
        }
    }
    const std::vector<int> opened = sources ? sources->descriptors() : std::vector<int>();
    locks.insert(locks.end(), opened.begin(), opened.end());
    Outcome outcome;
    if (!m_script && !m_inputUnreadable.isEmpty()) {
        outcome.reason = m_inputUnreadable;
    } else if (!unopened.isEmpty()) {
        outcome.reason = unopened;
    } else if (cmd.served) {
        log(QStringLiteral("Serving ") + m_input + QStringLiteral(" into the run: ") + cmd.scriptError);
        avs::RenderOptions options;
        options.timeoutMs = timeoutMs;
        // The same stall limit as the plain run's below.
        options.stallSeconds = avs::MediaProbe::stallSeconds();
        options.cancelRequested = cancel;
        options.inheritedDescriptors = locks;
        for (const Run* run : runs)
            for (const QPointer<EncoderTask>& task : run->tasks)
                if (task)
                    options.outputPaths << writingPath(task);
        const avs::RenderResult result =
            avs::Renderer::serveInto(*m_script, ffmpegProgram(), cmd.arguments, options);
        outcome.ok = result.ok;
        outcome.reason = result.errorText;
        outcome.stopped = result.stopped;
        // The outputs' storage that stopped answering keeps their partial files until it answers.
        outcome.outputStalled = result.stopped && !m_abortRequested && !outputsAnswer(runs);
    } else {
        process::RunOptions options;
        options.program = ffmpegProgram();
        options.arguments = cmd.arguments;
        options.captureOutput = true;
        options.timeoutMs = timeoutMs;
        // As a render's runs: none that reads nothing, writes nothing and computes nothing
        // for this long (its source's storage stopped answering) is waited on.
        options.stallMs = avs::MediaProbe::stallSeconds() * 1000;
        options.cancelRequested = cancel;
        options.inheritedDescriptors = locks;
        const process::RunResult result = process::runAndWait(options);
        outcome.ok = result.succeeded();
        outcome.stopped = result.outcome == process::Outcome::TimedOut
            || result.outcome == process::Outcome::Cancelled;
        outcome.reason = failureReason(result);
        if (result.stalled) {
            const Outcome stalled = stalledOutcome(runs);
            outcome.outputStalled = stalled.outputStalled;
            outcome.reason = stalled.reason;
        }
    }
    if (m_abortRequested) {
        // A run that the Abort stopped may have been held by the storage of its outputs, which
        // then does not answer: their partial files are not waited for either.
        const bool unanswered = outcome.stopped && !outputsAnswer(runs);
        outcome = {false, true, kAborted, unanswered};
    }
    return outcome;
}

void Encoder::finishRun(Run& run, const Outcome& outcome)
{
    QString reason = outcome.reason;
    if (!outcome.ok && reason != kAborted)
        reason = QStringLiteral("the %1 run failed: %2").arg(run.name, outcome.reason);
    for (const QPointer<EncoderTask>& task : std::as_const(run.tasks)) {
        if (outcome.outputStalled)
            leaveToItsStorage(task);
        finishOutput(task, outcome.ok, reason);
    }
}

void Encoder::finishOutput(EncoderTask* task, bool succeeded, const QString& reason)
{
    if (!task)
        return;
    const auto found = m_partials.find(task);
    if (found == m_partials.end()) {
        failTask(task, succeeded ? QStringLiteral("ffmpeg wrote nothing for \"%1\"").arg(task->filename) : reason);
        return;
    }
    // The partial file goes unless it takes the output's name at the end of the run.
    if (!succeeded) {
        failTask(task, reason);
        return;
    }
    const avs::MediaProbe::Look written = storage::look(found->second->path());
    if (written.answer == avs::MediaProbe::Look::Answer::Stalled) {
        leaveToItsStorage(task);
        failTask(task, QStringLiteral("\"%1\" cannot be written: %2").arg(task->filename, written.reason));
        return;
    }
    if (written.size <= 0) {
        failTask(task, QStringLiteral("ffmpeg wrote nothing for \"%1\"").arg(task->filename));
        return;
    }
    m_finishedOutputs << task;
}

int Encoder::runTimeoutMs(int outputs) const
{
    // Far beyond a healthy run (which is faster than real time), yet it ends a hung one.
    const double seconds = 120.0 + m_inputSeconds * (10.0 + 5.0 * outputs);
    return int(qMin(seconds * 1000.0, double(INT_MAX)));
}

void Encoder::DoHint()
{
    hintOutputs(m_produced, false);
}

void Encoder::hintOutputs(const QList<QPointer<EncoderTask>>& outputs, bool whereWritten)
{
    if (!m_hasVideoOutputs && !m_hasAudioOutputs)
        return;
    for (const QPointer<EncoderTask>& task : std::as_const(m_taskList)) {
        if (m_abortRequested)
            return;
        if (!task || task->skipped || task->failed || !outputs.contains(task))
            continue;
        const QString path = whereWritten ? writingPath(task) : task->filename;
        if (FileExists(path))
            hintTask(task, path);
    }
}

void Encoder::hintTask(EncoderTask* task, const QString& path)
{
    const QString format = task->format.toLower();
    QString error;
    if (format == QLatin1String("mp4")) {
        log(QStringLiteral("Begin Hinting MP4: ") + task->filename);
        MovieHinter::Options options;
        options.ffmpegProgram = ffmpegProgram();
        options.cancelRequested = [this] { return m_abortRequested; };
        const MovieHinter::Result result = MovieHinter::hint(path, options);
        error = result.errorText;
        log(QStringLiteral("End Hinting MP4: ") + task->filename);
    } else if (format == QLatin1String("mov")) {
        log(QStringLiteral("Begin Hinting QT with ZelvoQTHintMovie: ") + task->filename);
        process::RunOptions options;
        options.program = hintProgram();
        options.arguments = {path};
        options.environment.insert(QStringLiteral("ORBETTE_APP_DIR"), m_appPath);
        options.captureOutput = true;
        options.timeoutMs = toolTimeoutMs(path);
        options.cancelRequested = [this] { return m_abortRequested; };
        const process::RunResult result = process::runAndWait(options);
        if (!result.succeeded())
            error = failureReason(result);
        log(QStringLiteral("End Hinting QT with ZelvoQTHintMovie: ") + task->filename);
    } else {
        return;
    }
    if (!error.isEmpty() && !m_abortRequested) {
        // The output plays without hint tracks; it only cannot be streamed over RTP.
        task->errorText = QStringLiteral("not hinted for streaming: ") + error;
        log(task->errorText);
    }
}

void Encoder::CreateQTHREFTrack(const QString& filename, const QString& markerFileName)
{
    if (m_appPath.isEmpty())
        Init(QString());
    const QString tool = m_appPath + QStringLiteral("/apps/ZelvoAddQTTrack");
    if (!QFileInfo(tool).isExecutable())
        throw automation::Error(QStringLiteral("no HREF track can be added to \"%1\": the QuickTime track tool "
                                               "ZelvoAddQTTrack is missing (\"%2\" does not exist)")
                                    .arg(filename, tool));
    process::RunOptions options;
    options.program = tool;
    options.arguments = {filename, markerFileName, QStringLiteral("href")};
    options.environment.insert(QStringLiteral("ORBETTE_APP_DIR"), m_appPath);
    options.captureOutput = true;
    options.timeoutMs = toolTimeoutMs(filename);
    const process::RunResult result = process::runAndWait(options);
    if (!result.succeeded())
        throw automation::Error(
            QStringLiteral("no HREF track could be added to \"%1\": %2").arg(filename, failureReason(result)));
}

void Encoder::CreateWMHREFTrack(const QString& filename, const QString& markerFileName)
{
    const QString error = markWindowsMediaFile(filename, markerFileName);
    if (!error.isEmpty())
        throw automation::Error(error);
}

bool Encoder::CreateWMHREFTrack2(const QString& filename, const QString& markerFileName)
{
    const QString error = markWindowsMediaFile(filename, markerFileName);
    if (error.isEmpty())
        return true;
    log(QStringLiteral("Windows Media File could not be indexed: ") + error);
    Prompter::instance().message(nullptr, QStringLiteral("Windows Media File could not be indexed"),
                                 QStringLiteral("Windows Media Indexing Failure"), QMessageBox::Ok);
    return false;
}

QString Encoder::markWindowsMediaFile(const QString& filename, const QString& markerFileName)
{
    if (m_appPath.isEmpty())
        Init(QString());
    log(QStringLiteral("Creating WMHREF Track ") + filename + QStringLiteral(" from ") + markerFileName);
    wmedia::MarkOptions options;
    // Markers are written by copying the streams, which is far faster than playing them.
    options.timeoutMs = toolTimeoutMs(filename);
    const QString error = wmedia::addMarkers(ffmpegProgram(), filename, markerFileName, options);
    return error.isEmpty() ? QString()
                           : QStringLiteral("no markers could be added to \"%1\": %2").arg(filename, error);
}

bool Encoder::FileExists(const QString& filename)
{
    return !filename.isEmpty() && storage::look(filename).isFile;
}

void Encoder::failTask(EncoderTask* task, const QString& reason)
{
    // A failed output is not written: its partial file goes.
    m_partials.erase(task);
    task->failed = true;
    task->errorText = reason;
    log(QStringLiteral("Output failed: ") + (task->filename.isEmpty() ? task->format : task->filename)
        + QStringLiteral(": ") + reason);
}

void Encoder::log(const QString& message)
{
    if (DebugLog::write(m_debugLogPath, message, m_logLevel) || m_logBroken)
        return;
    // Encoding goes on without its log; say so once.
    m_logBroken = true;
    qWarning("ZelvoEncoder: cannot write the log \"%s\"; encoding goes on without it",
             qPrintable(m_debugLogPath));
}

QString Encoder::ffmpegProgram() const
{
    return m_appPath + QStringLiteral("/apps/ffmpeg");
}

QString Encoder::hintProgram() const
{
    return m_appPath + QStringLiteral("/apps/ZelvoQTHintMovie");
}

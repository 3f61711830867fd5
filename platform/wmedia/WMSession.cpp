#include "WMSession.h"

#include "Process.h"
#include "Renderer.h"
#include "Script.h"
#include "ScriptError.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <memory>
#include <utility>
#include <vector>

namespace wmedia {

namespace {

// How long an encoding may take to end after being asked to stop before it is killed.
constexpr int kStopGraceMs = 3000;

bool endedWell(const QProcess& p)
{
    return p.error() != QProcess::FailedToStart && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString failure(const QString& what, const QProcess& p, const QString& errorOutput)
{
    return QStringLiteral("%1 failed: %2").arg(what, process::failureReason(p, errorOutput));
}

} // namespace

Session::Session(const QString& ffmpegProgram)
    : m_ffmpeg(ffmpegProgram)
{
}

Session::~Session()
{
    // A process that does not end when killed (held by storage that stopped answering) is
    // not waited for: it is reaped when it ends.
    std::vector<QProcess*> running;
    for (QProcess* p : {m_server.get(), m_encoder.get()}) {
        if (p)
            running.push_back(p);
    }
    process::killAndWait(running);
    process::reapWhenEnded(std::move(m_server));
    process::reapWhenEnded(std::move(m_encoder));
}

void Session::setInput(const QString& path)
{
    m_input = path;
    m_prepared = false;
}

void Session::setProfile(const Profile& profile)
{
    m_profile = profile;
    m_prepared = false;
}

void Session::setDisplayInfo(const DisplayInfo& info)
{
    m_info = info;
    m_prepared = false;
}

void Session::setOutputFile(const QString& path)
{
    m_output = path;
    m_prepared = false;
}

void Session::setOutputLock(int descriptor)
{
    m_outputLock = descriptor;
}

bool Session::prepareToEncode()
{
    m_prepared = false;
    m_arguments.clear();
    m_outputArguments.clear();
    m_serveArguments.clear();
    m_script.reset();
    if (m_state != Stopped || m_started) {
        m_error = QStringLiteral("the session has already been started");
        return false;
    }
    if (!m_profile || !m_profile->isLoaded()) {
        m_error = QStringLiteral("no profile is loaded");
        return false;
    }
    if (m_output.isEmpty()) {
        m_error = QStringLiteral("no output file is named");
        return false;
    }
    const QFileInfo input(m_input);
    if (m_input.isEmpty() || !input.isFile()) {
        m_error = QStringLiteral("the input \"%1\" does not exist").arg(m_input);
        return false;
    }

    m_arguments << QStringLiteral("-hide_banner") << QStringLiteral("-nostdin") << QStringLiteral("-nostats")
                << QStringLiteral("-loglevel") << QStringLiteral("error") << QStringLiteral("-y");
    if (input.suffix().compare(QLatin1String("avs"), Qt::CaseInsensitive) == 0) {
        auto script = std::make_unique<avs::Script>(avs::Script::fromFile(input.absoluteFilePath()));
        try {
            m_serveArguments = avs::Renderer::serveArguments(*script);
        } catch (const avs::ScriptError& e) {
            m_error = QStringLiteral("the script \"%1\" cannot be encoded: %2").arg(m_input, e.text());
            return false;
        }
        // The renderer's own program renders long joins (a main script of many takes) in
        // parts; the one graph would cost time growing with the square of their length.
        const QString renderer = QFileInfo(m_ffmpeg).absolutePath() + QStringLiteral("/avsrender");
        m_serverProgram = m_ffmpeg;
        if (QFileInfo(renderer).isExecutable()) {
            m_serverProgram = renderer;
            m_serveArguments = {QStringLiteral("render"), input.absoluteFilePath(), QStringLiteral("-")};
        }
        m_script = std::move(script);
        m_arguments << QStringLiteral("-f") << QStringLiteral("nut") << QStringLiteral("-i") << QStringLiteral("pipe:0");
    } else {
        m_arguments << QStringLiteral("-protocol_whitelist") << QStringLiteral("file") << QStringLiteral("-i")
                    << QStringLiteral("file:") + input.absoluteFilePath();
    }

    // "key=value" is one argument, so nothing in a title can become an option.
    const struct {
        const char* key;
        const QString& value;
    } tags[] = {{"title", m_info.title},
                {"author", m_info.author},
                {"copyright", m_info.copyright},
                {"comment", m_info.description},
                {"rating", m_info.rating}};
    for (const auto& tag : tags) {
        if (!tag.value.isEmpty())
            m_outputArguments << QStringLiteral("-metadata") << QLatin1String(tag.key) + QLatin1Char('=') + tag.value;
    }
    m_outputArguments << m_profile->encodingArguments();
    m_outputArguments << QStringLiteral("-f") << QStringLiteral("asf")
                      << QStringLiteral("file:") + QFileInfo(m_output).absoluteFilePath();
    m_arguments << m_outputArguments;
    m_error.clear();
    m_prepared = true;
    return true;
}

bool Session::start()
{
    if (!m_prepared) {
        m_error = QStringLiteral("the session is not prepared");
        return false;
    }
    m_prepared = false;
    m_started = true;
    m_state = Starting;
    m_succeeded = false;
    m_encoder = std::make_unique<QProcess>();
    std::vector<int> lock;
    if (m_outputLock >= 0)
        lock.push_back(m_outputLock);
    process::dieWithParent(*m_encoder, process::keepInChild(lock));
    m_encoder->setStandardOutputFile(QProcess::nullDevice());
    if (m_script) {
        m_server = std::make_unique<QProcess>();
        process::dieWithParent(*m_server);
        m_server->setStandardOutputProcess(m_encoder.get());
    }
    m_encoder->start(m_ffmpeg, m_arguments);
    if (!m_encoder->waitForStarted()) {
        m_error = failure(QFileInfo(m_ffmpeg).fileName(), *m_encoder, {});
        m_state = Stopped;
        return false;
    }
    if (m_server) {
        m_server->start(m_serverProgram, m_serveArguments);
        if (!m_server->waitForStarted()) {
            m_error = failure(QStringLiteral("serving the script"), *m_server, {});
            process::killAndWait({m_encoder.get()});
            process::reapWhenEnded(std::move(m_encoder));
            m_state = Stopped;
            return false;
        }
    } else {
        m_encoder->closeWriteChannel();
    }
    m_state = Running;
    m_firstEnded = FirstEnded::None;
    return true;
}

void Session::stop()
{
    if (m_state != Starting && m_state != Running)
        return;
    m_stopRequested = true;
    m_state = Stopping;
    m_stopClock.start();
    for (QProcess* p : {m_server.get(), m_encoder.get()}) {
        if (p && p->state() != QProcess::NotRunning)
            p->terminate();
    }
}

Session::RunState Session::runState()
{
    if (m_state == Stopped)
        return m_state;
    if (m_state == Stopping && !m_killed && m_stopClock.elapsed() > kStopGraceMs) {
        m_killed = true;
        m_killClock.start();
        for (QProcess* p : {m_server.get(), m_encoder.get()}) {
            if (p && p->state() != QProcess::NotRunning)
                p->kill();
        }
    }
    // Without a running event loop the processes' ends are only noticed by asking.
    for (QProcess* p : {m_server.get(), m_encoder.get()}) {
        if (p && p->state() != QProcess::NotRunning)
            p->waitForFinished(0);
    }
    const bool serverDone = !m_server || m_server->state() == QProcess::NotRunning;
    const bool encoderDone = m_encoder->state() == QProcess::NotRunning;
    if (m_server && m_firstEnded == FirstEnded::None && (serverDone || encoderDone))
        m_firstEnded = serverDone && encoderDone ? FirstEnded::Both
                       : serverDone              ? FirstEnded::Server
                                                 : FirstEnded::Encoder;
    if (serverDone && encoderDone)
        finish();
    else if (m_killed && m_killClock.elapsed() >= process::kKilledWaitMs)
        leaveBehind();
    return m_state;
}

std::vector<qint64> Session::processIds() const
{
    std::vector<qint64> ids;
    for (QProcess* p : {m_server.get(), m_encoder.get()}) {
        if (p && p->state() != QProcess::NotRunning)
            ids.push_back(p->processId());
    }
    return ids;
}

void Session::leaveBehind()
{
    // Only a stop kills, so the stop is what ended the encoding; how the processes that did
    // end went (killed, or failing on the storage too) says nothing of its cause.
    m_state = Stopped;
    m_succeeded = false;
    m_leftBehind = true;
    m_error = QStringLiteral("the encoding was stopped");
    process::reapWhenEnded(std::move(m_server));
    process::reapWhenEnded(std::move(m_encoder));
}

void Session::finish()
{
    m_state = Stopped;
    m_succeeded = false;
    const QString encoderOutput = QString::fromUtf8(m_encoder->readAllStandardError()).trimmed();
    const QString serverOutput = m_server ? QString::fromUtf8(m_server->readAllStandardError()).trimmed() : QString();
    const bool serverFailed = m_server && !endedWell(*m_server);
    // Which side failed first explains the other: a server that could not read its
    // sources leaves the encoder an empty or broken input, and an encoder that fails
    // leaves the server writing into a closed pipe. Ended between the same two looks,
    // a server that only lost its reader has a broken pipe to say (ffmpeg writes that
    // in English) or was ended by the signal of one.
    const bool serverLostItsReader = serverFailed
                                     && (m_server->exitStatus() == QProcess::CrashExit
                                         || serverOutput.contains(QLatin1String("Broken pipe"), Qt::CaseInsensitive));
    const bool serverFirst = serverFailed
                             && (m_firstEnded == FirstEnded::Server
                                 || (m_firstEnded == FirstEnded::Both && !serverLostItsReader));
    if (m_stopRequested)
        m_error = QStringLiteral("the encoding was stopped");
    else if (serverFirst)
        m_error = failure(QStringLiteral("serving the script"), *m_server, serverOutput);
    else if (!endedWell(*m_encoder))
        m_error = failure(QFileInfo(m_ffmpeg).fileName(), *m_encoder, encoderOutput);
    else if (serverFailed)
        m_error = failure(QStringLiteral("serving the script"), *m_server, serverOutput);
    else if (QFileInfo(m_output).size() <= 0)
        m_error = QStringLiteral("ffmpeg wrote nothing to \"%1\"").arg(m_output);
    else
        m_succeeded = true;
    if (m_succeeded)
        m_error.clear();
}

} // namespace wmedia

#include "Renderer.h"

#include "FilterGraphBuilder.h"
#include "MediaProbe.h"
#include "Process.h"
#include "ScriptError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

namespace avs {

namespace {

QStringList commonArguments()
{
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
            QStringLiteral("error"), QStringLiteral("-y")};
}

QString failureText(const QString& what, QProcess& p)
{
    QString reason = QString::fromUtf8(p.readAllStandardError()).trimmed();
    if (p.error() == QProcess::FailedToStart)
        reason = QStringLiteral("could not be started: %1").arg(p.errorString());
    else if (p.exitStatus() == QProcess::CrashExit)
        reason = QStringLiteral("crashed. %1").arg(reason);
    else if (reason.isEmpty())
        reason = QStringLiteral("exit code %1").arg(p.exitCode());
    return QStringLiteral("%1 failed: %2").arg(what, reason);
}

bool succeeded(const QProcess& p)
{
    return p.error() != QProcess::FailedToStart && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Waits for the processes while the application's events keep running; a time-out or a
// cancel stops them all. Returns the reason when it stopped them.
QString waitForAll(const std::vector<QProcess*>& processes, const RenderOptions& options)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        bool running = false;
        for (QProcess* p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->waitForFinished(20);
                running = running || p->state() != QProcess::NotRunning;
            }
        }
        if (!running)
            return {};
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        QString stop;
        if (options.timeoutMs >= 0 && clock.elapsed() > options.timeoutMs)
            stop = QStringLiteral("rendering took longer than %1 ms and was stopped").arg(options.timeoutMs);
        else if (options.cancelRequested && options.cancelRequested())
            stop = QStringLiteral("rendering was cancelled");
        if (!stop.isEmpty()) {
            for (QProcess* p : processes)
                p->kill();
            for (QProcess* p : processes)
                p->waitForFinished(5000);
            return stop;
        }
    }
}

} // namespace

QString Renderer::ffmpegProgram()
{
    return MediaProbe::ffmpegProgram();
}

QStringList Renderer::ffmpegArguments(const Script& script, const QStringList& outputArguments)
{
    if (!script.isValid())
        throw ScriptError(script.errorText());
    const FilterGraph graph = FilterGraphBuilder::build(script.clip());
    QStringList args = commonArguments();
    args << graph.inputArguments << QStringLiteral("-filter_complex") << graph.filterComplex << graph.mapArguments()
         << outputArguments;
    return args;
}

QStringList Renderer::serveArguments(const Script& script)
{
    QStringList out;
    if (script.info().hasVideo)
        out << QStringLiteral("-c:v") << QStringLiteral("rawvideo");
    if (script.info().hasAudio)
        out << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le");
    out << QStringLiteral("-f") << QStringLiteral("nut") << QStringLiteral("pipe:1");
    return ffmpegArguments(script, out);
}

RenderResult Renderer::renderToFile(const Script& script, const QString& outputPath,
                                    const QStringList& codecArguments, const RenderOptions& options)
{
    RenderResult result;
    process::RunOptions run;
    try {
        run.arguments = ffmpegArguments(script, codecArguments + QStringList{QStringLiteral("file:") +
                                                                            QFileInfo(outputPath).absoluteFilePath()});
    } catch (const ScriptError& e) {
        result.errorText = e.text();
        return result;
    }
    run.program = ffmpegProgram();
    run.captureOutput = true;
    run.timeoutMs = options.timeoutMs;
    run.cancelRequested = options.cancelRequested;
    const process::RunResult r = process::runAndWait(run);
    result.ok = r.succeeded();
    if (!result.ok) {
        const QString detail = QString::fromUtf8(r.standardError).trimmed();
        result.errorText = QStringLiteral("rendering \"%1\" failed: %2")
                               .arg(outputPath, detail.isEmpty() ? r.errorText : r.errorText + QStringLiteral(": ") + detail);
    }
    return result;
}

RenderResult Renderer::serveInto(const Script& script, const QString& program, const QStringList& arguments,
                                 const RenderOptions& options)
{
    RenderResult result;
    QStringList serve;
    try {
        serve = serveArguments(script);
    } catch (const ScriptError& e) {
        result.errorText = e.text();
        return result;
    }
    QProcess producer;
    QProcess consumer;
    producer.setStandardOutputProcess(&consumer);
    consumer.setStandardOutputFile(QProcess::nullDevice());
    consumer.start(program, arguments);
    if (!consumer.waitForStarted()) {
        result.errorText = failureText(QFileInfo(program).fileName(), consumer);
        return result;
    }
    producer.start(ffmpegProgram(), serve);
    if (!producer.waitForStarted()) {
        consumer.kill();
        consumer.waitForFinished();
        result.errorText = failureText(QStringLiteral("serving the script"), producer);
        return result;
    }
    const QString stopped = waitForAll({&producer, &consumer}, options);
    if (!stopped.isEmpty()) {
        result.errorText = stopped;
        return result;
    }
    // The consumer's own failure explains a broken pipe on the serving side.
    if (!succeeded(consumer))
        result.errorText = failureText(QFileInfo(program).fileName(), consumer);
    else if (!succeeded(producer))
        result.errorText = failureText(QStringLiteral("serving the script"), producer);
    result.ok = result.errorText.isEmpty();
    return result;
}

RenderResult Renderer::serveToStandardOutput(const Script& script, const RenderOptions& options)
{
    RenderResult result;
    QStringList serve;
    try {
        serve = serveArguments(script);
    } catch (const ScriptError& e) {
        result.errorText = e.text();
        return result;
    }
    QProcess producer;
    // The child writes straight into our standard output; nothing is copied here.
    producer.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    producer.start(ffmpegProgram(), serve);
    const QString stopped = waitForAll({&producer}, options);
    if (!stopped.isEmpty())
        result.errorText = stopped;
    else if (!succeeded(producer))
        result.errorText = failureText(QStringLiteral("serving the script"), producer);
    result.ok = result.errorText.isEmpty();
    return result;
}

} // namespace avs

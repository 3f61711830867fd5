#include "Renderer.h"

#include "FilterGraphBuilder.h"
#include "MediaInput.h"
#include "MediaProbe.h"
#include "PartialFile.h"
#include "Process.h"
#include "ScriptError.h"
#include "SideFolder.h"

#include "BoundedCall.h"

#include "Wait.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace avs {

namespace {

// Clips a part of a long join holds. Measured on a main script of 300 takes (640x480
// MPEG-4 sources into a 320x240 encode): parts of 20, 30 and 50 takes render about as fast,
// and the runs then hold 330, 390 and 510 MB together (two parts at a time and the main
// run); a part's run holds this many sources open, and each run costs a program's start.
constexpr int kClipsPerPart = 30;
// How long the folder of an output may keep silent before its storage is taken for the one
// that stopped answering.
constexpr std::chrono::seconds kOutputLook{1};

QStringList commonArguments()
{
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
            QStringLiteral("error"), QStringLiteral("-y")};
}

QString failureText(const QString& what, QProcess& p)
{
    return QStringLiteral("%1 failed: %2")
        .arg(what, process::failureReason(p, QString::fromUtf8(p.readAllStandardError()).trimmed()));
}

// Why an ffmpeg that ended well did not write all of its output (a full disk), or "": ffmpeg
// says so and still exits with 0, and a file cut short must not be taken for a finished one
// (a preview put in place would be played as it is from then on).
QString unwritten(const QString& program, const QByteArray& errorOutput)
{
    const QString reason = process::ffmpegWriteFailure(errorOutput);
    return reason.isEmpty() ? QString() : QStringLiteral("%1 could not write all of its output: %2").arg(program, reason);
}

bool succeeded(const QProcess& p)
{
    return p.error() != QProcess::FailedToStart && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Kills the processes that still run and waits for them as process::killAndWait does, up to
// process::kKilledWaitMs in all, while the caller's windows keep answering (platform/wait): a
// program held by storage that stopped answering ends only once that storage answers.
void stopAll(const std::vector<QProcess*>& processes)
{
    const auto running = [&processes] {
        return std::any_of(processes.cbegin(), processes.cend(),
                           [](const QProcess* p) { return p->state() != QProcess::NotRunning; });
    };
    for (QProcess* p : processes)
        if (p->state() != QProcess::NotRunning)
            p->kill();
    if (!running())
        return;
    const QDeadlineTimer deadline(process::kKilledWaitMs);
    waiting::until([&] { return !running() || deadline.hasExpired(); }, 10);
}

// The runs that render the parts of long joins, in order, each into its named pipe, which
// the main run reads one after the other. At most two run at a time: the next one opens and
// probes its sources while the one before renders, then waits at its pipe.
class PartRuns {
public:
    // Each run keeps `descriptors` (the sources, SourceFiles) open.
    PartRuns(std::vector<QStringList> commands, std::vector<int> descriptors)
        : m_commands(std::move(commands)), m_descriptors(std::move(descriptors))
    {
    }
    ~PartRuns() { kill(); }

    PartRuns(const PartRuns&) = delete;
    PartRuns& operator=(const PartRuns&) = delete;

    // Starts what may start; the failure of a part that ended, or empty.
    QString poll()
    {
        while (!m_running.empty()) {
            QProcess* p = m_running.front().get();
            if (p->state() != QProcess::NotRunning)
                p->waitForFinished(5);
            if (p->state() != QProcess::NotRunning)
                break;
            const size_t index = m_first;
            if (!succeeded(*p))
                return failureText(QStringLiteral("rendering part %1 of %2").arg(index + 1).arg(m_commands.size()), *p);
            m_running.pop_front();
            ++m_first;
        }
        // A later part can also fail while it waits (a source gone): it is looked at too.
        for (size_t k = 1; k < m_running.size(); ++k) {
            QProcess* p = m_running[k].get();
            if (p->state() == QProcess::NotRunning && !succeeded(*p))
                return failureText(QStringLiteral("rendering part %1 of %2").arg(m_first + k + 1).arg(m_commands.size()), *p);
        }
        while (m_running.size() < 2 && m_next < m_commands.size()) {
            auto p = std::make_unique<QProcess>();
            process::dieWithParent(*p, process::keepInChild(m_descriptors));
            p->setStandardOutputFile(QProcess::nullDevice());
            p->setStandardInputFile(QProcess::nullDevice());
            p->start(MediaProbe::ffmpegProgram(), m_commands[m_next]);
            ++m_next;
            if (!p->waitForStarted())
                return failureText(QStringLiteral("rendering part %1 of %2").arg(m_next).arg(m_commands.size()), *p);
            m_running.push_back(std::move(p));
        }
        return {};
    }

    bool done() const { return m_next == m_commands.size() && m_running.empty(); }

    // The runs that run now.
    std::vector<qint64> processIds() const
    {
        std::vector<qint64> ids;
        for (const auto& p : m_running)
            ids.push_back(p->processId());
        return ids;
    }

    // A run that does not end when killed (held by storage that stopped answering) is not
    // waited for: it is reaped when it ends.
    void kill()
    {
        std::vector<QProcess*> running;
        for (const auto& p : m_running)
            running.push_back(p.get());
        stopAll(running);
        for (auto& p : m_running)
            process::reapWhenEnded(std::move(p));
        m_running.clear();
        m_next = m_commands.size();
    }

private:
    std::vector<QStringList> m_commands;
    std::vector<int> m_descriptors;
    size_t m_next = 0;  // the next part to start
    size_t m_first = 0; // the part that m_running's first process renders
    std::deque<std::unique_ptr<QProcess>> m_running;
};

struct Waited {
    QString reason; // why the processes were stopped, or a part's failure
    bool stopped = false; // by the time-out or a cancel
    bool outputSilent = false; // stopped by a stall of the output's storage
};

// A program of ours that, when it has not ended as this goes (held by storage that stopped
// answering, which no signal ends), is left to be reaped when it ends instead of waited for.
class Child {
public:
    QProcess* operator->() const { return m_process.get(); }
    QProcess& operator*() const { return *m_process; }
    QProcess* get() const { return m_process.get(); }
    ~Child() { process::reapWhenEnded(std::move(m_process)); }

private:
    std::unique_ptr<QProcess> m_process = std::make_unique<QProcess>();
};

// Whether a folder of `outputPaths` (none: served to a program that writes nothing of ours)
// does not answer now.
bool outputsSilent(const QStringList& outputPaths)
{
    return !std::all_of(outputPaths.cbegin(), outputPaths.cend(),
                        [](const QString& path) { return Renderer::outputAnswers(path); });
}

// Why rendering made no progress: the storage that stopped answering is the output's when a
// folder of its outputs does not answer now (outputsSilent), else the sources'.
QString stalledText(int seconds, bool outputSilent)
{
    return QStringLiteral("rendering made no progress for %1 seconds (nothing was read, written or computed: the "
                          "storage of its %2 stopped answering) and was stopped")
        .arg(seconds)
        .arg(outputSilent ? QStringLiteral("output") : QStringLiteral("sources"));
}

} // namespace

bool Renderer::outputAnswers(const QString& outputPath)
{
    if (outputPath.isEmpty())
        return true;
    const QByteArray folder = QFile::encodeName(QFileInfo(outputPath).absolutePath());
    return storage::callWithin(
        [folder] {
            struct stat info {};
            ::stat(folder.constData(), &info);
        },
        kOutputLook);
}

namespace {

// Waits for the processes (and the parts that feed them) while the application's events keep
// running, under the rule of every wait (platform/wait): the user's input waits for its end,
// but for a progress window that takes it. A time-out, a cancel, a stall of them all or a
// part's failure stops them all. An empty reason leaves the processes' own outcome to be
// reported.
Waited waitForAll(const std::vector<QProcess*>& processes, const RenderOptions& options, PartRuns* parts = nullptr,
                  const QStringList& outputPaths = {})
{
    QElapsedTimer clock;
    clock.start();
    process::StallWatch stall(options.stallSeconds < 0 ? -1 : options.stallSeconds * 1000);
    QElapsedTimer ended; // since the processes ended while parts were still running
    for (;;) {
        bool running = false;
        for (QProcess* p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->waitForFinished(20);
                running = running || p->state() != QProcess::NotRunning;
            }
        }
        if (parts) {
            const QString failed = parts->poll();
            if (!failed.isEmpty()) {
                // A part whose reader failed breaks its pipe: the reader's failure says why.
                for (QProcess* p : processes)
                    p->waitForFinished(200);
                bool readerFailed = false;
                for (QProcess* p : processes)
                    readerFailed = readerFailed || (p->state() == QProcess::NotRunning && !succeeded(*p));
                stopAll(processes);
                parts->kill();
                return {readerFailed ? QString() : failed, false};
            }
            if (!running) {
                bool ok = true;
                for (QProcess* p : processes)
                    ok = ok && succeeded(*p);
                if (!ok || parts->done()) {
                    parts->kill();
                    return {};
                }
                // The parts have written everything; they end in a moment.
                if (!ended.isValid()) {
                    ended.start();
                } else if (ended.elapsed() > 10000) {
                    parts->kill();
                    return {QStringLiteral("rendering ended before all of its parts had ended"), false};
                }
            }
        } else if (!running) {
            return {};
        }
        waiting::pump();
        QString stop;
        bool outputSilent = false;
        std::vector<qint64> working;
        for (QProcess* p : processes)
            if (p->state() != QProcess::NotRunning)
                working.push_back(p->processId());
        if (parts)
            for (const qint64 id : parts->processIds())
                working.push_back(id);
        if (options.timeoutMs >= 0 && clock.elapsed() > options.timeoutMs)
            stop = QStringLiteral("rendering took longer than %1 ms and was stopped").arg(options.timeoutMs);
        else if (options.cancelRequested && options.cancelRequested())
            stop = QStringLiteral("rendering was cancelled");
        else if (stall.stalled(working))
            stop = stalledText(options.stallSeconds, outputSilent = outputsSilent(outputPaths));
        if (!stop.isEmpty()) {
            // Work that has ended meanwhile is kept: a cancel comes too late for it.
            if (!parts && std::none_of(processes.begin(), processes.end(),
                                       [](QProcess* p) { return p->state() != QProcess::NotRunning; }))
                return {};
            stopAll(processes);
            if (parts)
                parts->kill();
            return {stop, true, outputSilent};
        }
    }
}

// Removes every one of the options named (with its value) from args; returns the value of
// the last, which is the one ffmpeg would have used.
QString takeOption(QStringList& args, const QStringList& names)
{
    QString value;
    for (qsizetype i = 0; i + 1 < args.size();) {
        if (names.contains(args.at(i))) {
            value = args.at(i + 1);
            args.remove(i, 2);
        } else {
            ++i;
        }
    }
    return value;
}

QString lastValue(const QStringList& args, const QString& name)
{
    const qsizetype at = args.lastIndexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

// Whether the output asks for a stream to be copied, which a stream from a graph cannot be.
bool copiesStreams(const QStringList& args)
{
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        const QString& option = args.at(i);
        const bool codecOption = option.startsWith(QLatin1String("-c:")) || option == QLatin1String("-c")
            || option.startsWith(QLatin1String("-codec")) || option == QLatin1String("-vcodec")
            || option == QLatin1String("-acodec");
        if (codecOption && args.at(i + 1) == QLatin1String("copy"))
            return true;
    }
    return false;
}

// A filter chain that can continue one branch of the graph: no labels, no second chain.
bool isPlainChain(const QString& filter)
{
    return !filter.contains(QLatin1Char(';')) && !filter.contains(QLatin1Char('['))
        && !filter.contains(QLatin1Char(']'));
}

bool isFormatName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_'))
            return false;
    }
    return true;
}

// The filter graph goes to ffmpeg through a file: as one argument it would be limited to
// 128 KiB, which a script of some hundreds of clips exceeds.
QStringList filterGraphArguments(const QString& filterComplex, SideFolder& folder)
{
    const QString file = folder.write(QStringLiteral("graph"), QStringLiteral("txt"), filterComplex.toUtf8());
    // The graph runs in one thread: its filters' slice threads cost far more in hand-overs
    // than they gain, at every size of picture and script.
    return {QStringLiteral("-filter_complex_threads"), QStringLiteral("1"), QStringLiteral("-filter_complex_script"),
            MediaProbe::fileUrl(file)};
}

// The parts' options for a script whose pictures leave the graph in the given format.
PartOptions partOptions(const QString& pixelFormat)
{
    PartOptions options;
    options.clipsPerPart = kClipsPerPart;
    options.pixelFormat = pixelFormat;
    return options;
}

// The arguments of the runs that render a graph's parts, their pipes made.
std::vector<QStringList> partCommands(const FilterGraph& graph, SideFolder& folder)
{
    std::vector<QStringList> commands;
    for (const FilterGraph& part : graph.parts) {
        if (::mkfifo(QFile::encodeName(part.pipe).constData(), 0600) != 0)
            throw ScriptError(QStringLiteral("cannot make the pipe \"%1\": %2")
                                  .arg(part.pipe, QString::fromLocal8Bit(std::strerror(errno))));
        QStringList args = commonArguments();
        args << part.inputArguments << filterGraphArguments(part.filterComplex, folder) << part.mapArguments();
        if (!part.videoOutput.isEmpty())
            args << QStringLiteral("-c:v") << QStringLiteral("rawvideo");
        if (!part.audioOutput.isEmpty())
            args << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le");
        args << QStringLiteral("-f") << QStringLiteral("nut") << MediaProbe::fileUrl(part.pipe);
        commands.push_back(args);
    }
    return commands;
}

struct Prepared {
    QStringList arguments;
    std::vector<QStringList> parts; // the runs that feed the main one, in order
    SourceFiles* sources = nullptr; // what they read: the script's, which they must keep open
};

// withParts: the runs are made here: long joins are rendered in parts by runs of their own
// (which the caller must run with the main one), and the runs read the script's sources as
// their facts were read (Prepared::sources), which they must keep open. A caller that runs
// ffmpeg releases ffmpeg's libraries in this process once it has started
// (releaseReaderOnceStarted).
Prepared prepare(const Script& script, const QStringList& outputArguments, SideFolder* keptFolder, bool withParts)
{
    SourceFiles* sources = withParts ? &script.sourceFiles() : nullptr;
    std::optional<SourceFiles::Naming> naming;
    if (sources)
        naming.emplace(*sources);
    if (!script.isValid())
        throw ScriptError(script.errorText());
    SideFolder& folder = keptFolder ? *keptFolder : script.sideFolder();
    // An output that asks for a pixel format gets the pictures in it straight from the
    // graph, not through the clip's own first; the parts of long joins hand them on in it too
    // (else in the clip's own).
    QString outputFormat = lastValue(outputArguments, QStringLiteral("-pix_fmt"));
    if (!isFormatName(outputFormat))
        outputFormat.clear();
    FilterGraph graph = FilterGraphBuilder::build(
        script.clip(), &folder, GraphForm::Lean, outputFormat,
        withParts ? partOptions(outputFormat.isEmpty() ? ffmpegPixelFormat(script.info().pixelType) : outputFormat)
                  : PartOptions{});
    const QString format = outputFormat.isEmpty() ? graph.videoFormat : outputFormat;
    if (!format.isEmpty() && !graph.videoOutput.isEmpty()) {
        const QString label = QStringLiteral("[out_v]");
        graph.filterComplex += QLatin1Char(';') + graph.videoOutput + QStringLiteral("format=") + format + label;
        graph.videoOutput = label;
    }
    Prepared prepared;
    prepared.sources = sources;
    prepared.arguments = commonArguments();
    prepared.arguments << graph.inputArguments << filterGraphArguments(graph.filterComplex, folder)
                       << graph.mapArguments() << outputArguments;
    prepared.parts = partCommands(graph, folder);
    return prepared;
}

// A render's own ffmpeg reads the sources once it has started: this process need not carry
// ffmpeg's libraries (some 20 MB) beside it. They are unloaded while ffmpeg starts up, not
// before, which took tens of milliseconds off every render's start.
void releaseReaderOnceStarted()
{
    MediaProbe::releaseReader();
}

QStringList argumentsFor(const Script& script, const QStringList& outputArguments, SideFolder* keptFolder)
{
    return prepare(script, outputArguments, keptFolder, false).arguments;
}

QStringList serveOutputArguments(const Script& script)
{
    QStringList out;
    if (script.info().hasVideo)
        out << QStringLiteral("-c:v") << QStringLiteral("rawvideo");
    if (script.info().hasAudio)
        out << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le");
    out << QStringLiteral("-f") << QStringLiteral("nut") << QStringLiteral("pipe:1");
    return out;
}

} // namespace

QString Renderer::ffmpegProgram()
{
    return MediaProbe::ffmpegProgram();
}

QStringList Renderer::ffmpegArguments(const Script& script, const QStringList& outputArguments)
{
    return argumentsFor(script, outputArguments, nullptr);
}

QStringList Renderer::encodeArguments(const Script& script, const QList<EncodeOutput>& outputs, SourceFiles* sources)
{
    if (!script.isValid())
        throw ScriptError(script.errorText());
    std::optional<SourceFiles::Naming> naming;
    if (sources)
        naming.emplace(*sources);
    // The pixel format that every output of pictures asks for, if they agree on one.
    QString commonFormat;
    bool firstVideo = true;
    for (const EncodeOutput& output : outputs) {
        if (!output.video || !script.info().hasVideo)
            continue;
        const QString format = lastValue(output.arguments, QStringLiteral("-pix_fmt"));
        if (firstVideo)
            commonFormat = format;
        else if (format != commonFormat)
            commonFormat.clear();
        firstVideo = false;
    }
    if (!isFormatName(commonFormat))
        commonFormat.clear();
    const FilterGraph graph = FilterGraphBuilder::build(
        script.clip(), &script.sideFolder(), GraphForm::Lean, commonFormat,
        partOptions(commonFormat.isEmpty() ? ffmpegPixelFormat(script.info().pixelType) : commonFormat));
    if (!graph.parts.empty())
        throw ScriptError(QStringLiteral("the script is long enough to be rendered in parts by runs of their own, "
                                         "which one command cannot hold"));

    struct Branch {
        QStringList arguments;
        QString videoFilter, audioFilter;
        bool video, audio;
    };
    QList<Branch> branches;
    int videoCount = 0;
    int audioCount = 0;
    QString pixelFormat;
    bool onePixelFormat = true;
    for (const EncodeOutput& output : outputs) {
        Branch b{output.arguments, {}, {}, output.video && !graph.videoOutput.isEmpty(),
                 output.audio && !graph.audioOutput.isEmpty()};
        b.videoFilter = takeOption(b.arguments, {QStringLiteral("-filter:v"), QStringLiteral("-vf")});
        b.audioFilter = takeOption(b.arguments, {QStringLiteral("-filter:a"), QStringLiteral("-af")});
        if (!isPlainChain(b.videoFilter) || !isPlainChain(b.audioFilter))
            throw ScriptError(QStringLiteral("an output's filter is not one chain and cannot continue the script's "
                                             "filter graph"));
        if (copiesStreams(b.arguments))
            throw ScriptError(QStringLiteral("an output copies its streams, which the script's filter graph cannot "
                                             "feed"));
        if (b.video) {
            const QString format = lastValue(b.arguments, QStringLiteral("-pix_fmt"));
            if (videoCount == 0)
                pixelFormat = format;
            else if (format != pixelFormat)
                onePixelFormat = false;
            ++videoCount;
        }
        audioCount += b.audio ? 1 : 0;
        branches << b;
    }

    QString filter = graph.filterComplex;
    // Labels for the outputs' shares of one stream of the clip; an unused stream ends in a sink.
    const auto share = [&filter](const QString& from, int count, bool video, const QString& convert) {
        const QLatin1Char kind(video ? 'v' : 'a');
        if (from.isEmpty())
            return QStringList();
        if (count == 0) {
            filter += QLatin1Char(';') + from + (video ? QStringLiteral("nullsink") : QStringLiteral("anullsink"));
            return QStringList();
        }
        QStringList steps;
        if (!convert.isEmpty())
            steps << convert;
        if (count > 1)
            steps << (video ? QStringLiteral("split=%1") : QStringLiteral("asplit=%1")).arg(count);
        if (steps.isEmpty())
            return QStringList{from};
        QStringList labels;
        for (int i = 0; i < count; ++i)
            labels << QStringLiteral("[out_%1%2]").arg(kind).arg(i);
        filter += QLatin1Char(';') + from + steps.join(QLatin1Char(',')) + labels.join(QString());
        return labels;
    };
    // The pictures leave the graph in the clip's pixel format unless every output asks for
    // the same other one.
    QString convert;
    if (onePixelFormat && isFormatName(pixelFormat))
        convert = QStringLiteral("format=") + pixelFormat;
    else if (!graph.videoFormat.isEmpty())
        convert = QStringLiteral("format=") + graph.videoFormat;
    const QStringList videoLabels = share(graph.videoOutput, videoCount, true, convert);
    const QStringList audioLabels = share(graph.audioOutput, audioCount, false, QString());

    QStringList outputArguments;
    int nextVideo = 0;
    int nextAudio = 0;
    for (int i = 0; i < branches.size(); ++i) {
        const Branch& b = branches.at(i);
        const auto map = [&](const QString& label, const QString& chain, QLatin1Char kind) {
            QString mapped = label;
            if (!chain.isEmpty()) {
                mapped = QStringLiteral("[out_%1f%2]").arg(kind).arg(i);
                filter += QLatin1Char(';') + label + chain + mapped;
            }
            outputArguments << QStringLiteral("-map") << mapped;
        };
        if (b.video)
            map(videoLabels.at(nextVideo++), b.videoFilter, QLatin1Char('v'));
        if (b.audio)
            map(audioLabels.at(nextAudio++), b.audioFilter, QLatin1Char('a'));
        outputArguments << b.arguments;
    }
    return graph.inputArguments + filterGraphArguments(filter, script.sideFolder()) + outputArguments;
}

QStringList Renderer::serveArguments(const Script& script)
{
    return argumentsFor(script, serveOutputArguments(script), nullptr);
}

QStringList Renderer::serveArguments(const Script& script, const QString& keptFolder)
{
    SideFolder folder(keptFolder);
    return argumentsFor(script, serveOutputArguments(script), &folder);
}

RenderResult Renderer::renderToFile(const Script& script, const QString& outputPath,
                                    const QStringList& codecArguments, const RenderOptions& options)
{
    RenderResult result;
    // A file is rendered under a partial name beside the output (keeping its
    // suffix, which may choose the format) and takes the output's name only when
    // complete; something that is not a plain file (a device, a pipe) is written
    // as it is. The output's storage is asked by calls of their own, which the window of the
    // caller's thread does not wait for (BoundedCall.h), within the stall limit of readings.
    const std::chrono::seconds limit(MediaProbe::stallSeconds());
    const QString finalPath = QFileInfo(outputPath).absoluteFilePath();
    struct Claim {
        bool inPlace = false;
        PartialFile partial;
    };
    std::optional<Claim> claimed = storage::askWithin<Claim>([finalPath] {
        Claim claim;
        const QFileInfo target(finalPath);
        claim.inPlace = target.exists() && !target.isFile();
        if (!claim.inPlace)
            claim.partial = PartialFile(finalPath, target.suffix());
        return claim;
    }, limit);
    if (!claimed) {
        result.errorText = QStringLiteral("rendering \"%1\" failed: %2").arg(outputPath, MediaProbe::stalledReason());
        return result;
    }
    const bool inPlace = claimed->inPlace;
    PartialFile partial = std::move(claimed->partial);
    claimed.reset();
    if (!inPlace && !partial.isValid()) {
        result.errorText = QStringLiteral("rendering \"%1\" failed: %2").arg(outputPath, partial.errorString());
        return result;
    }
    const QString writtenPath = inPlace ? finalPath : partial.path();
    // ffmpeg holds the partial file's lock with us while it writes.
    std::vector<int> lock;
    if (!inPlace)
        lock.push_back(partial.lockDescriptor());
    Prepared prepared;
    try {
        prepared = prepare(script, codecArguments + QStringList{QStringLiteral("file:") + writtenPath}, nullptr, true);
    } catch (const ScriptError& e) {
        result.errorText = e.text();
        return result;
    }
    QString failure;
    bool outputSilent = false; // stopped by a stall of the output's storage
    QByteArray errorOutput; // ffmpeg's, once it ended well
    const std::vector<int> sources = prepared.sources->descriptors();
    lock.insert(lock.end(), sources.begin(), sources.end());
    if (prepared.parts.empty()) {
        process::RunOptions run;
        run.arguments = prepared.arguments;
        run.program = ffmpegProgram();
        run.captureOutput = true;
        run.timeoutMs = options.timeoutMs;
        run.stallMs = options.stallSeconds < 0 ? -1 : options.stallSeconds * 1000;
        run.cancelRequested = options.cancelRequested;
        run.inheritedDescriptors = lock;
        run.onStarted = releaseReaderOnceStarted;
        const process::RunResult r = process::runAndWait(run);
        if (r.stalled) {
            outputSilent = outputsSilent({writtenPath});
            failure = stalledText(options.stallSeconds, outputSilent);
            result.stopped = true;
        } else if (!r.succeeded()) {
            const QString detail = QString::fromUtf8(r.standardError).trimmed();
            failure = detail.isEmpty() ? r.errorText : r.errorText + QStringLiteral(": ") + detail;
            result.stopped = r.outcome == process::Outcome::TimedOut || r.outcome == process::Outcome::Cancelled;
        } else {
            errorOutput = r.standardError;
        }
    } else {
        const Child child;
        QProcess& main = *child;
        process::dieWithParent(main, process::keepInChild(lock));
        main.setStandardOutputFile(QProcess::nullDevice());
        main.setStandardInputFile(QProcess::nullDevice());
        main.start(ffmpegProgram(), prepared.arguments);
        if (!main.waitForStarted()) {
            failure = failureText(QStringLiteral("ffmpeg"), main);
        } else {
            releaseReaderOnceStarted();
            PartRuns parts(std::move(prepared.parts), sources);
            const Waited waited = waitForAll({&main}, options, &parts, {writtenPath});
            result.stopped = waited.stopped;
            outputSilent = waited.outputSilent;
            if (!waited.reason.isEmpty())
                failure = waited.reason;
            else if (!succeeded(main))
                failure = failureText(QStringLiteral("ffmpeg"), main);
            else
                errorOutput = main.readAllStandardError();
        }
    }
    if (failure.isEmpty())
        failure = unwritten(QStringLiteral("ffmpeg"), errorOutput);
    result.ok = failure.isEmpty();
    if (!result.ok)
        result.errorText = QStringLiteral("rendering \"%1\" failed: %2").arg(outputPath, failure);
    if (inPlace)
        return result;
    if (!result.ok) {
        // Taking the partial file away would wait for storage that does not answer: it goes
        // once that storage answers, and its lock leaves this program's table of files now.
        if (outputSilent || (result.stopped && !Renderer::outputAnswers(writtenPath)))
            PartialFile::discardWhenAnswered(std::move(partial));
        else
            storage::discardWithin(std::move(partial), limit);
        return result;
    }
    const std::optional<QString> committed = storage::commitWithin(std::move(partial), limit);
    const QString reason = committed ? *committed : MediaProbe::stalledReason();
    if (!reason.isEmpty()) {
        result.ok = false;
        result.errorText = QStringLiteral("rendering \"%1\" failed: the finished file could not take its name: %2")
                               .arg(outputPath, reason);
    }
    return result;
}

RenderResult Renderer::serveInto(const Script& script, const QString& program, const QStringList& arguments,
                                 const RenderOptions& options)
{
    RenderResult result;
    Prepared serve;
    try {
        serve = prepare(script, serveOutputArguments(script), nullptr, true);
    } catch (const ScriptError& e) {
        result.errorText = e.text();
        return result;
    }
    const std::vector<int> sources = serve.sources->descriptors();
    const Child producerChild;
    const Child consumerChild;
    QProcess& producer = *producerChild;
    QProcess& consumer = *consumerChild;
    process::dieWithParent(producer, process::keepInChild(sources));
    process::dieWithParent(consumer, process::keepInChild(options.inheritedDescriptors));
    producer.setStandardOutputProcess(&consumer);
    consumer.setStandardOutputFile(QProcess::nullDevice());
    consumer.start(program, arguments);
    if (!consumer.waitForStarted()) {
        result.errorText = failureText(QFileInfo(program).fileName(), consumer);
        return result;
    }
    producer.start(ffmpegProgram(), serve.arguments);
    if (!producer.waitForStarted()) {
        stopAll({&consumer});
        result.errorText = failureText(QStringLiteral("serving the script"), producer);
        return result;
    }
    releaseReaderOnceStarted();
    PartRuns parts(std::move(serve.parts), sources);
    const Waited waited = waitForAll({&producer, &consumer}, options, &parts, options.outputPaths);
    if (!waited.reason.isEmpty()) {
        result.errorText = waited.reason;
        result.stopped = waited.stopped;
        return result;
    }
    // The consumer's own failure explains a broken pipe on the serving side.
    if (!succeeded(consumer))
        result.errorText = failureText(QFileInfo(program).fileName(), consumer);
    else if (!succeeded(producer))
        result.errorText = failureText(QStringLiteral("serving the script"), producer);
    else
        result.errorText = unwritten(QFileInfo(program).fileName(), consumer.readAllStandardError());
    result.ok = result.errorText.isEmpty();
    return result;
}

RenderResult Renderer::serveToStandardOutput(const Script& script, const RenderOptions& options)
{
    RenderResult result;
    Prepared serve;
    try {
        serve = prepare(script, serveOutputArguments(script), nullptr, true);
    } catch (const ScriptError& e) {
        result.errorText = e.text();
        return result;
    }
    const std::vector<int> sources = serve.sources->descriptors();
    const Child producerChild;
    QProcess& producer = *producerChild;
    process::dieWithParent(producer, process::keepInChild(sources));
    // The child writes straight into our standard output; nothing is copied here.
    producer.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    producer.start(ffmpegProgram(), serve.arguments);
    releaseReaderOnceStarted();
    PartRuns parts(std::move(serve.parts), sources);
    const Waited waited = waitForAll({&producer}, options, &parts);
    if (!waited.reason.isEmpty()) {
        result.errorText = waited.reason;
        result.stopped = waited.stopped;
    } else if (!succeeded(producer))
        result.errorText = failureText(QStringLiteral("serving the script"), producer);
    result.ok = result.errorText.isEmpty();
    return result;
}

} // namespace avs

// avsrender: the script renderer as a program.
//
//   avsrender length SCRIPT                 the script's length in seconds (frames / rate)
//   avsrender info SCRIPT                   the returned clip's facts, one "key=value" a line
//   avsrender render SCRIPT OUTPUT [ARG...] render into OUTPUT; ARGs are ffmpeg output options
//                                           (codecs) placed before the path. OUTPUT "-" serves
//                                           NUT (rawvideo + pcm_s16le) on standard output.
//   avsrender command SCRIPT                the ffmpeg command line that serves the script, quoted
//                                           for a POSIX shell; the files it refers to besides
//                                           the sources (filter graph, subtitles) are kept in a
//                                           new folder, named on standard error
//
// Exit codes: 0 done, 1 the script or the rendering failed, or what was printed could not
// be written whole (reason on standard error), 2 wrong command line. A command that prints
// ends with 0 only once all it printed was handed over (flushed, and standard output
// closed). Ended by SIGTERM, SIGINT or SIGHUP, a render stops its ffmpeg, leaves nothing
// under OUTPUT nor in the temporary folder, and then ends by that signal; ended harder,
// ffmpeg still ends with us.

#include "Renderer.h"
#include "Script.h"
#include "ScriptError.h"

#include <QCoreApplication>
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The signal that asked the render to stop; 0 while none did.
volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int signal)
{
    if (stopRequested == 0)
        stopRequested = signal;
}

// Ends the program by the signal that stopped it, as that signal would have at once, now that
// everything is cleaned up.
void endByStopSignal()
{
    const int signal = stopRequested;
    if (signal == 0)
        return;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void stopOnSignals()
{
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

int usage()
{
    QTextStream(stderr) << "usage: avsrender length SCRIPT\n"
                           "       avsrender info SCRIPT\n"
                           "       avsrender render SCRIPT OUTPUT|- [ffmpeg output options...]\n"
                           "       avsrender command SCRIPT\n";
    return 2;
}

// One word for a POSIX shell: plain words as they are, others in single quotes.
QString shellWord(const QString& word)
{
    const bool plain = !word.isEmpty() && std::all_of(word.begin(), word.end(), [](QChar c) {
        return c.unicode() < 128 && (c.isLetterOrNumber() || QStringLiteral("/._+-:=,@%").contains(c));
    });
    if (plain)
        return word;
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

int failed(const QString& reason)
{
    QTextStream(stderr) << "avsrender: " << reason << '\n';
    return 1;
}

// Whether the program was started with standard output closed.
bool outputClosed = false;

// Standard input, output and error that were closed at the start are held open on /dev/null,
// so that no file the program opens takes their place (and gets what is printed).
void holdStandardDescriptors()
{
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        if (fd == STDOUT_FILENO)
            outputClosed = true;
        const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

// Writes `text` to standard output and closes it: 0 once all of it was handed over, or 1 with
// the reason (a full disk, a closed output, a pipe whose reader is gone while SIGPIPE is
// ignored). Nothing may be written to standard output after.
int printed(const QString& text)
{
    if (outputClosed)
        return failed(QStringLiteral("cannot write to standard output: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(EBADF))));
    const QByteArray bytes = text.toUtf8();
    errno = 0;
    bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size())
        && std::fflush(stdout) == 0;
    int error = errno;
    // Closing reports what only shows once the file is closed (network file systems).
    if (std::fclose(stdout) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written)
        return 0;
    return failed(QStringLiteral("cannot write to standard output: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(error ? error : EIO))));
}

} // namespace

static int run(int argc, char** argv)
{
    holdStandardDescriptors();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage();
    const QString& command = args[0];
    const avs::Script script = avs::Script::fromFile(args[1]);

    QString text;
    QTextStream out(&text);
    if (command == QLatin1String("length") && args.size() == 2) {
        if (!script.isValid())
            return failed(script.errorText());
        out << QString::number(script.duration(), 'g', 15) << '\n';
        out.flush();
        return printed(text);
    }
    if (command == QLatin1String("info") && args.size() == 2) {
        if (!script.isValid())
            return failed(script.errorText());
        const avs::ClipInfo& i = script.info();
        out << "duration=" << QString::number(script.duration(), 'g', 15) << '\n';
        out << "video=" << (i.hasVideo ? 1 : 0) << '\n';
        if (i.hasVideo) {
            out << "width=" << i.width << '\n' << "height=" << i.height << '\n';
            out << "fps=" << i.fps.toString() << '\n' << "frames=" << i.frameCount << '\n';
            out << "pixel_type=" << avs::pixelTypeName(i.pixelType) << '\n';
            out << "alpha=" << (i.hasAlpha() ? 1 : 0) << '\n';
        }
        out << "audio=" << (i.hasAudio ? 1 : 0) << '\n';
        if (i.hasAudio) {
            out << "audio_rate=" << i.audioRate << '\n' << "audio_channels=" << i.audioChannels << '\n';
            out << "audio_samples=" << i.audioSamples << '\n';
        }
        out.flush();
        return printed(text);
    }
    if (command == QLatin1String("command") && args.size() == 2) {
        if (!script.isValid())
            return failed(script.errorText());
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/avsrender-XXXXXX"));
        if (!folder.isValid())
            return failed(QStringLiteral("cannot make a folder in %1: %2").arg(QDir::tempPath(), folder.errorString()));
        QStringList words{shellWord(avs::Renderer::ffmpegProgram())};
        try {
            for (const QString& argument : avs::Renderer::serveArguments(script, folder.path()))
                words << shellWord(argument);
        } catch (const avs::ScriptError& e) {
            return failed(e.text());
        }
        out << words.join(QLatin1Char(' ')) << '\n';
        out.flush();
        if (const int code = printed(text); code != 0)
            return code; // the folder goes with the command that could not be given
        folder.setAutoRemove(false);
        QTextStream(stderr) << "avsrender: the command's files are in " << folder.path() << '\n';
        return 0;
    }
    if (command == QLatin1String("render") && args.size() >= 3) {
        if (!script.isValid())
            return failed(script.errorText());
        stopOnSignals();
        avs::RenderOptions options;
        options.cancelRequested = [] { return stopRequested != 0; };
        const bool ok = [&] {
            const avs::RenderResult r = args[2] == QLatin1String("-")
                                            ? avs::Renderer::serveToStandardOutput(script, options)
                                            : avs::Renderer::renderToFile(script, args[2], args.mid(3), options);
            if (!r.ok && stopRequested == 0)
                failed(r.errorText);
            return r.ok;
        }();
        return ok ? 0 : 1;
    }
    return usage();
}

int main(int argc, char** argv)
{
    // The script, its work folder and the application are gone before the program ends.
    const int code = run(argc, argv);
    if (code != 0)
        endByStopSignal();
    return code;
}

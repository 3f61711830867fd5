// A camera take and a screen recording whose program ends without a say (killed, or a
// crash) while they record, with the real ffmpeg and the test devices: the file is finished
// (its length and its index written, its sound there) and, once the program starts again,
// visible in the media folder, which the presenter is told once.
#include "ShellTestSupport.h"

#include "ChildLimits.h"
#include "ChildProcesses.h"
#include "Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>

using namespace shelltest;

namespace {

const QString kApps = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/");

// What ffprobe tells of `file`: "key=value" lines of the entries asked for.
QString probed(const QString& file, const QStringList& asked)
{
    process::RunOptions run;
    run.program = kApps + QStringLiteral("ffprobe");
    run.arguments = QStringList{QStringLiteral("-v"), QStringLiteral("error")} + asked
        + QStringList{QStringLiteral("-of"), QStringLiteral("default=nw=1"), file};
    run.captureOutput = true;
    testsupport::boundByProgress(run);
    return QString::fromUtf8(process::runAndWait(run).standardOutput).trimmed();
}

class CutShortRecordingTest : public ShellTest {
protected:
    // Records in `mode` ("camera", "screen") with a probe, ends it by `signal` while it
    // records, and starts the program again with the same home: the file it finds and keeps
    // is `kept` in the media folder, which the start-up names once.
    void recordAndEnd(const char* mode, int signal, const QString& kept)
    {
        ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb")
            << "needs an X server: QT_QPA_PLATFORM=xcb and DISPLAY, as tools/test.sh gives the x11 tests";
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); // what outlives the probe comes to us
        clearEvents();
        QTemporaryDir data; // the user's data folder, the same for both runs
        ASSERT_TRUE(data.isValid());
        const QByteArray home = qgetenv("XDG_DATA_HOME");
        const bool hadHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        const auto restore = qScopeGuard([&] {
            if (hadHome)
                qputenv("XDG_DATA_HOME", home);
            else
                qunsetenv("XDG_DATA_HOME");
        });
        const QString talk = QDir(mediaRoot).filePath(QStringLiteral("Talk"));
        ASSERT_TRUE(QDir(talk).removeRecursively() && QDir().mkpath(talk));
        const QString target = QDir(talk).filePath(QStringLiteral("1.avi"));

        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORBETTE_CAPTURE_TEST_DEVICES"), QStringLiteral("1"));
        probe.setProcessEnvironment(environment);
        probe.setChildProcessModifier([] {
            const rlimit none{0, 0}; // a crash without a core file
            ::setrlimit(RLIMIT_CORE, &none);
        });
        probe.start(QStringLiteral(CUT_SHORT_RECORDING_PROBE), {QLatin1String(mode), target});
        ASSERT_TRUE(probe.waitForStarted(10000));
        QByteArray line;
        while (!line.contains('\n') && probe.state() == QProcess::Running && probe.waitForReadyRead(testsupport::kChildHangGuardMs))
            line += probe.readAllStandardOutput();
        ASSERT_EQ(line.trimmed().toStdString(), "recording");
        const QList<pid_t> writers = childrenOf(pid_t(probe.processId()), "ffmpeg");
        ASSERT_FALSE(writers.isEmpty());
        ASSERT_EQ(::kill(pid_t(probe.processId()), signal), 0);
        ASSERT_TRUE(probe.waitForFinished(10000));
        EXPECT_EQ(probe.exitCode(), signal);
        for (const pid_t writer : writers)
            EXPECT_TRUE(endsWithin(writer, 5000)) << "ffmpeg outlived the program";

        // The next start.
        writeSettings();
        start();
        ASSERT_TRUE(window->startUpDone());
        const QString file = QDir(talk).filePath(kept);
        const QStringList prompts = eventsStartingWith(QStringLiteral("prompt:"));
        ASSERT_EQ(prompts.size(), 1) << qPrintable(prompts.join('\n'));
        EXPECT_TRUE(prompts[0].startsWith(QStringLiteral("prompt:A recording cut short on "))) << qPrintable(prompts[0]);
        EXPECT_TRUE(prompts[0].endsWith(QStringLiteral(" was kept as \"%1\".").arg(file))) << qPrintable(prompts[0]);
        EXPECT_EQ(QDir(talk).entryList(QDir::Files | QDir::Hidden), QStringList{kept});
        window.reset();

        // Finished: a length, sound, and pictures and sound to its end, decoded without an error.
        const QString facts = probed(file, {QStringLiteral("-count_packets"), QStringLiteral("-show_entries"),
                                            QStringLiteral("format=duration:stream=codec_type,nb_read_packets")});
        EXPECT_TRUE(facts.contains(QStringLiteral("codec_type=audio\nnb_read_packets="))) << qPrintable(facts);
        bool measured = false;
        EXPECT_GT(facts.section(QStringLiteral("duration="), 1).section(QLatin1Char('\n'), 0, 0).toDouble(&measured), 0.3)
            << qPrintable(facts);
        EXPECT_TRUE(measured) << qPrintable(facts);
        process::RunOptions decode;
        decode.program = kApps + QStringLiteral("ffmpeg");
        decode.arguments = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-i"),
                            file, QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")};
        decode.captureOutput = true;
        testsupport::boundByProgress(decode);
        const process::RunResult decoded = process::runAndWait(decode);
        EXPECT_TRUE(decoded.succeeded()) << qPrintable(decoded.errorText);
        EXPECT_EQ(decoded.standardError.toStdString(), "");
    }
};

// A camera take is written under its own name: it is whole, keeps its name, and the next
// start names it.
TEST_F(CutShortRecordingTest, ACameraTakeOfAProgramKilledOrCrashedIsWholeAndNamedAtTheNextStart)
{
    for (const int signal : {SIGKILL, SIGSEGV}) {
        SCOPED_TRACE(signal);
        ASSERT_NO_FATAL_FAILURE(recordAndEnd("camera", signal, QStringLiteral("1.avi")));
    }
}

// A screen recording is written under a hidden working name: the next start gives it a
// visible one and says so.
TEST_F(CutShortRecordingTest, AScreenRecordingOfAProgramKilledOrCrashedIsWholeAndVisibleAtTheNextStart)
{
    for (const int signal : {SIGKILL, SIGSEGV}) {
        SCOPED_TRACE(signal);
        ASSERT_NO_FATAL_FAILURE(recordAndEnd("screen", signal, QStringLiteral("1 (recovered).avi")));
    }
}

} // namespace

/*
 * Runs real programs through RunCommandAndWait and checks what comes back: the exit code on
 * success, an automation::Error when a program cannot start, overruns its time or is cancelled.
 * failureOf turns either outcome into text, so that a test can compare messages. ShowArgs supplies
 * a script that shows the arguments it received. The tests rely on Unix programs such as /bin/sh,
 * true and sleep.
 */
#include "DosCall.h"

#include "Automation.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A program in a folder and under a name with blanks that prints each of its
// arguments in brackets, one a line.
class ShowArgs {
public:
    ShowArgs()
    {
        EXPECT_TRUE(folder.isValid());
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nprintf '[%s]\\n' \"$@\"\n");
        // Closing flushes the script to disk, and Linux refuses to execute a file that is still
        // open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString path() const { return folder.path() + QStringLiteral("/my tools/show args"); }

private:
    // Members are initialised in declaration order and before the constructor's body, so folder
    // must come before made, and the subfolder exists when the body opens the script in it.
    QTemporaryDir folder { QDir::tempPath() + QStringLiteral("/assembly XXXXXX") };
    bool made = QDir(folder.path()).mkdir(QStringLiteral("my tools"));
};

// A run without an error gives "(exit code N)", so a check that expected an error shows what
// happened instead.
std::string failureOf(const QStringList& commandLine, const RunCommandOptions& options = {})
{
    try {
        const int code = RunCommandAndWait(commandLine, options);
        return "(exit code " + std::to_string(code) + ")";
    } catch (const automation::Error& error) {
        return error.description().toStdString();
    }
}

TEST(RunCommandAndWait, ReturnsTheProgramsExitCode)
{
    const struct {
        QStringList commandLine;
        int exitCode;
    } cases[] = {
        { { "/bin/sh", "-c", "exit 3" }, 3 },
        { { "true" }, 0 },
        { { "/bin/sh", "-c", "exit 255" }, 255 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunCommandAndWait(c.commandLine), c.exitCode)
            << c.commandLine.join(' ').toStdString();
}

TEST(RunCommandAndWait, AProgramThatCannotStartIsAnErrorNotAnExitCode)
{
    QTemporaryDir folder;
    QFile plain(folder.path() + QStringLiteral("/not executable"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const struct {
        QStringList commandLine;
        const char* reason;
    } cases[] = {
        { {}, "No program to run" },
        { { "", "x" }, "No program to run" },
        { { "/no/such/program", "-y" }, "Could not start /no/such/program" },
        { { "no-such-program-anywhere" }, "Could not start no-such-program-anywhere" },
        { { folder.path() }, "Could not start" },
        { { plain.fileName() }, "Could not start" },
    };
    for (const auto& c : cases) {
        const std::string failure = failureOf(c.commandLine);
        // rfind from position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(failure.rfind(c.reason, 0), 0u) << failure;
    }
}

TEST(RunCommandAndWait, ArgumentsReachTheProgramUnchangedWithoutAShell)
{
    ShowArgs program;
    // The empty argument has to arrive as [] and not vanish; the last one spreads over two lines
    // inside one pair of brackets.
    const QStringList arguments { "a b", "\"quoted\"", "it's", "$HOME", "*", ";", "|", "`id`", "",
        "back\\slash", "two\nlines" };
    QByteArray output;
    RunCommandOptions options;
    options.onOutput = [&output](const QByteArray& chunk) { output += chunk; };
    EXPECT_EQ(RunCommandAndWait(QStringList { program.path() } + arguments, options), 0);

    QByteArray expected;
    for (const QString& argument : arguments)
        expected += '[' + argument.toUtf8() + "]\n";
    EXPECT_EQ(output.toStdString(), expected.toStdString());
}

TEST(RunCommandAndWait, WindowsStayAliveAndTheWaitCanBeBoundedOrCancelled)
{
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    EXPECT_EQ(RunCommandAndWait({ "sleep", "0.3" }), 0);
    // Ticks come only if events are handled during the wait. 300 ms allow about 30 of them; 5
    // leaves room for a slow machine.
    EXPECT_GE(ticks, 5);

    QElapsedTimer clock;
    clock.start();
    RunCommandOptions bounded;
    bounded.timeoutMs = 200;
    EXPECT_NE(
        failureOf({ "sleep", "30" }, bounded).find("did not finish within"), std::string::npos)
        << failureOf({ "sleep", "0" }, bounded);

    RunCommandOptions cancelled;
    // The count carries on from the two runs above, so it may pass 40 soon after the start or even
    // before it.
    cancelled.cancelRequested = [&ticks] { return ticks > 40; };
    EXPECT_NE(failureOf({ "sleep", "30" }, cancelled).find("sleep was stopped: Cancelled"),
        std::string::npos);
    // Both 30-second sleeps fall within this clock, so neither was waited out.
    EXPECT_LT(clock.elapsed(), 10000);
}

} // namespace

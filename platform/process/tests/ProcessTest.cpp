#include "Process.h"
#include "CaseName.h"
#include "ChildProcesses.h"
#include "DeadShare.h"
#include "Deadline.h"
#include "UserInput.h"
#include "WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

using process::Outcome;
using process::RunOptions;
using process::RunResult;

namespace {

// Every test run gets a time-out so a fault shows up as a failure, not a hung test.
RunOptions shell(const QString& script)
{
    RunOptions options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QStringLiteral("-c"), script};
    options.timeoutMs = 20000;
    options.captureOutput = true;
    return options;
}

// The name of this program, as its children have it until they start theirs.
QByteArray ownName()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

// The child printed its pid first. kill(pid, 0) still succeeds on a zombie, so ESRCH shows
// that the child is neither running nor left unreaped.
void expectChildGone(const RunResult& result)
{
    const pid_t pid = result.standardOutput.trimmed().toInt();
    ASSERT_GT(pid, 0) << result.standardOutput.constData();
    errno = 0;
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(ProcessRun, ReportsExitCodes)
{
    struct Case {
        QString program;
        QStringList arguments;
        int exitCode;
        QString errorText;
    };
    const Case cases[] = {
        {"true", {}, 0, ""},
        {"false", {}, 1, "false exited with code 1"},
        {"/bin/sh", {"-c", "exit 3"}, 3, "sh exited with code 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        const RunResult result = process::runAndWait(c.program, c.arguments, 20000);
        EXPECT_EQ(result.outcome, Outcome::Finished);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.succeeded(), c.exitCode == 0);
        EXPECT_EQ(result.errorText, c.errorText);
    }
}

TEST(ProcessRun, StartFailureNamesProgramAndReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plainFile = dir.filePath("not-a-program");
    {
        QFile file(plainFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
    }
    struct Case {
        const char* label;
        QString program;
        QString workingDirectory;
        QString reason;
    };
    const Case cases[] = {
        {"name not in PATH", "orbette-no-such-program", "", "No such file or directory"},
        {"missing path", dir.filePath("missing/ffmpeg"), "", "No such file or directory"},
        {"directory", dir.path(), "", "Is a directory"},
        {"not executable", plainFile, "", "Permission denied"},
        {"missing working directory", "true", dir.filePath("gone"), "does not exist"},
        {"empty program", "", "", "no program given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RunOptions options;
        options.program = c.program;
        options.workingDirectory = c.workingDirectory;
        options.timeoutMs = 20000;
        const RunResult result = process::runAndWait(options);
        EXPECT_EQ(result.outcome, Outcome::StartFailed);
        EXPECT_FALSE(result.succeeded());
        EXPECT_TRUE(result.errorText.startsWith("Could not start " + c.program + ":"))
            << result.errorText.toStdString();
        EXPECT_TRUE(result.errorText.contains(c.reason)) << result.errorText.toStdString();
    }
}

// A program ended by a signal says which, whether the signal ended it or something it ran
// (which a shell or a launcher reports as exit code 128 + the signal's number); other exit
// codes are exit codes.
TEST(ProcessRun, AnEndBySignalNamesTheSignal)
{
    const struct {
        const char* script;
        Outcome outcome;
        int exitCode;
        int signal;
        const char* errorText;
    } cases[] = {
        {"kill -SEGV $$", Outcome::Crashed, -1, SIGSEGV, "sh was ended by signal 11 (Segmentation fault)"},
        {"kill -KILL $$", Outcome::Crashed, -1, SIGKILL, "sh was ended by signal 9 (Killed)"},
        {"sh -c 'kill -KILL $$'; exit $?", Outcome::Finished, 137, SIGKILL, "sh was ended by signal 9 (Killed)"},
        {"sh -c 'kill -TERM $$'; exit $?", Outcome::Finished, 143, SIGTERM, "sh was ended by signal 15 (Terminated)"},
        {"exit 3", Outcome::Finished, 3, 0, "sh exited with code 3"},
        {"exit 128", Outcome::Finished, 128, 0, "sh exited with code 128"},
        {"exit 255", Outcome::Finished, 255, 0, "sh exited with code 255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const RunResult result = process::runAndWait(shell(c.script));
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_FALSE(result.succeeded());
        if (c.outcome == Outcome::Finished)
            EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.signal, c.signal);
        EXPECT_EQ(result.errorText.toStdString(), c.errorText);
    }
}

// A child that ignores SIGTERM must still be gone when runAndWait returns (killed after the
// grace period). `exec` keeps the pid and the ignored signal.
class ProcessStop : public ::testing::TestWithParam<const char*> {
};

TEST_P(ProcessStop, TimeOutStopsTheChild)
{
    RunOptions options = shell(QString(GetParam()) + "echo $$; exec sleep 30");
    // Long enough for the shell to print its pid on a busy machine.
    options.timeoutMs = 2000;
    QElapsedTimer clock;
    clock.start();
    const RunResult result = process::runAndWait(options);
    EXPECT_LT(clock.elapsed(), 15000); // far from the 30 s the child would sleep
    EXPECT_EQ(result.outcome, Outcome::TimedOut);
    EXPECT_EQ(result.errorText, "sh did not finish within 2 s");
    expectChildGone(result);
}

TEST_P(ProcessStop, CancelFromATimerStopsTheChild)
{
    // The flag is only ever set by a timer, so the run can end only if events are processed
    // while it waits.
    // It also waits for the shell to have printed its pid (it touches a file after that),
    // which takes longer than the timer on a busy machine.
    bool cancel = false;
    QTimer::singleShot(200, [&] { cancel = true; });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString started = dir.filePath(QStringLiteral("started"));
    RunOptions options = shell(QString(GetParam()) + "echo $$; : > \"$0\"; exec sleep 30");
    options.arguments << started;
    options.cancelRequested = [&] { return cancel && QFileInfo::exists(started); };
    const RunResult result = process::runAndWait(options);
    EXPECT_EQ(result.outcome, Outcome::Cancelled);
    EXPECT_EQ(result.errorText, "Cancelled");
    EXPECT_EQ(result.exitCode, -1);
    expectChildGone(result);
}

TEST_P(ProcessStop, AChildThatGetsNowhereIsStopped)
{
    RunOptions options = shell(QString(GetParam()) + "echo $$; exec sleep 30");
    options.stallMs = 1000;
    QElapsedTimer clock;
    clock.start();
    const RunResult result = process::runAndWait(options);
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_EQ(result.outcome, Outcome::TimedOut);
    EXPECT_TRUE(result.stalled);
    EXPECT_EQ(result.errorText, "sh made no progress for 1 s (read, wrote and computed nothing) and was stopped");
    expectChildGone(result);
}

INSTANTIATE_TEST_SUITE_P(Children, ProcessStop,
                         ::testing::Values("", "trap '' TERM; "),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "Obedient" : "IgnoresTerm");
                         });

// A child in a call on storage that stopped answering cannot end, killed or not (the kernel
// waits for the answer): each way of stopping it ends the wait a moment after the kill all
// the same, with its own outcome, and the child is reaped once the storage answers (it fails).
// So too a child held in its start: its program's start closes a file of that storage that it
// got from us (ours are all close-on-exec), and waits there for the storage, holding the locks
// of its start, which much of what the system tells of a process waits for. The wait looks at
// it all the same (it is found stalled at the limit), and this thread answers throughout.
struct HeldChildCase {
    const char* name;
    Outcome outcome;
    bool stalled;
    bool inItsStart = false;
};

class ProcessHeld : public ::testing::TestWithParam<HeldChildCase> { };

TEST_P(ProcessHeld, TheWaitEndsAndTheChildIsReapedWhenItEnds)
{
    const HeldChildCase& c = GetParam();
    DeadShare share;
    ASSERT_TRUE(share.isValid()) << share.error().toStdString();
    QTemporaryDir served;
    ASSERT_TRUE(served.isValid());
    // A file of the share that we hold while it stops answering: every program we start closes
    // it in its start.
    int held = -1;
    const auto closeHeld = qScopeGuard([&held] {
        if (held >= 0)
            ::close(held);
    });
    if (c.inItsStart) {
        // The warden runs before: it would be held in its start as well.
        ASSERT_TRUE(process::runAndWait(shell(QStringLiteral("exit 0"))).succeeded());
        ASSERT_TRUE(QFile(served.filePath(QStringLiteral("held"))).open(QIODevice::WriteOnly));
        share.answer(served.path());
        held = ::open(QFile::encodeName(share.filePath(QStringLiteral("held"))).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0) << std::strerror(errno);
        share.stopAnswering();
    }
    RunOptions options = shell(QStringLiteral("echo $$; exec cat \"$0\""));
    options.arguments << share.filePath(QStringLiteral("talk.mts"));
    options.timeoutMs = c.outcome == Outcome::TimedOut && !c.stalled ? 1000 : 60000;
    if (c.stalled)
        options.stallMs = 1000;
    Deadline deadline;
    deadline.step(std::string("the wait for a held child, ") + c.name, 30);
    QElapsedTimer clock;
    clock.start();
    if (c.outcome == Outcome::Cancelled)
        options.cancelRequested = [&] { return clock.elapsed() > 1000; };
    // The children of ours that have not yet started their program, as the wait goes on.
    QList<pid_t> starting;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
        if (starting.isEmpty())
            starting = childrenOf(::getpid(), ownName());
    });
    ticks.start(10);
    const RunResult result = process::runAndWait(options);
    const qint64 took = clock.elapsed();
    ticks.stop();
    // Its limit, the grace period (2 s) and the wait after the kill (1 s), with room for a
    // busy machine: far from never.
    EXPECT_LT(took, 9000);
    EXPECT_LT(longestGap, 2000) << "this thread did not answer while the child was held";
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.stalled, c.stalled);
    EXPECT_TRUE(result.leftBehind);
    const pid_t pid = c.inItsStart ? (starting.size() == 1 ? starting.front() : 0) : result.standardOutput.trimmed().toInt();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0) << "the child had ended: it was not held";
    share.release();
    EXPECT_TRUE(testsupport::waitUntil([pid] { return ::kill(pid, 0) == -1 && errno == ESRCH; }, 10000))
        << "the child was not reaped once it ended";
    deadline.done();
}

INSTANTIATE_TEST_SUITE_P(Table, ProcessHeld,
                         ::testing::Values(HeldChildCase{"Cancelled", Outcome::Cancelled, false},
                                           HeldChildCase{"TimedOut", Outcome::TimedOut, false},
                                           HeldChildCase{"Stalled", Outcome::TimedOut, true},
                                           HeldChildCase{"CancelledInItsStart", Outcome::Cancelled, false, true},
                                           HeldChildCase{"StalledInItsStart", Outcome::TimedOut, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A child that computes, or writes now and then, for longer than the stall time gets on: it
// runs to its end. So does one whose calls slow storage answers, each within the stall time
// but all of them in longer, though they neither read nor write a byte nor take a tick of
// processor time. One that waits on a pipe (for another program to read it) waits as long
// as that program takes: it is not taken for stalled.
TEST(ProcessRun, AChildThatGetsOnOrWaitsOnAPipeIsNotTakenForStalled)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Each look at a name answered after a third of the stall time.
    DeadShare share;
    ASSERT_TRUE(share.isValid()) << share.error().toStdString();
    share.answer(dir.path(), 330);
    const struct {
        const char* name;
        const char* script; // $0: a named pipe, $1: a folder of the slow share
        int cancelAfterMs; // 0: runs to its end
    } rows[] = {
        // For three seconds however busy the machine is (bash counts them), not for a count
        // of steps that a machine busy with other work makes last past any time-out.
        {"computing", "exec bash -c 'while [ $SECONDS -lt 3 ]; do :; done'", 0},
        {"writing now and then", "for i in 1 2 3 4 5 6 7 8; do echo $i; sleep 0.2; done", 0},
        {"looking at names of slow storage", "for i in 1 2 3 4 5 6 7 8 9 10; do [ -e \"$1/$i\" ]; done; exit 0", 0},
        {"waiting for a pipe's reader", "exec cat > \"$0\"", 2500},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RunOptions options = shell(row.script);
        options.arguments << pipe << share.path();
        options.captureOutput = true;
        options.stallMs = 1000;
        QElapsedTimer clock;
        clock.start();
        if (row.cancelAfterMs > 0)
            options.cancelRequested = [&] { return clock.elapsed() > row.cancelAfterMs; };
        const RunResult result = process::runAndWait(options);
        EXPECT_GT(clock.elapsed(), 1000) << "the child did not run for longer than the stall time";
        if (row.cancelAfterMs > 0) {
            EXPECT_EQ(result.outcome, Outcome::Cancelled) << result.errorText.toStdString();
        } else {
            EXPECT_TRUE(result.succeeded()) << result.errorText.toStdString();
        }
    }
}

// The two ends of a channel from a child to the test: the child writes into `writer`, which
// it is given, and the test reads `reader`.
struct Channel {
    int reader = -1;
    int writer = -1;
    ~Channel()
    {
        for (const int fd : {reader, writer})
            if (fd >= 0)
                ::close(fd);
    }
    void closeWriter()
    {
        if (writer >= 0)
            ::close(std::exchange(writer, -1));
    }
};

bool makePipe(Channel& c)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    c.reader = ends[0];
    c.writer = ends[1];
    return true;
}

bool makeUnixSocket(Channel& c)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    c.reader = ends[0];
    c.writer = ends[1];
    return true;
}

bool makeTcpConnection(Channel& c)
{
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0)
        return false;
    const auto closeListening = qScopeGuard([listening] { ::close(listening); });
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listening, 1) != 0
        || ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    c.writer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (c.writer < 0 || ::connect(c.writer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return false;
    c.reader = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    return c.reader >= 0;
}

// A pseudo-terminal in raw mode: the child writes to the terminal, the test reads it as the
// terminal program does.
bool makeTerminal(Channel& c)
{
    c.reader = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (c.reader < 0 || ::grantpt(c.reader) != 0 || ::unlockpt(c.reader) != 0)
        return false;
    const char* name = ::ptsname(c.reader);
    c.writer = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    termios raw {};
    if (c.writer < 0 || ::tcgetattr(c.writer, &raw) != 0)
        return false;
    ::cfmakeraw(&raw);
    return ::tcsetattr(c.writer, TCSANOW, &raw) == 0;
}

// A child that hands its output to a reader that takes its time waits for that reader,
// whatever it is (a pipe's, a socket's, a terminal's), however long after the stall time it
// reads: the child is not taken for stalled, and all of its output arrives.
TEST(ProcessRun, AChildWaitingForTheReaderOfItsOutputIsNotTakenForStalled)
{
    const struct {
        const char* name;
        bool (*make)(Channel&);
    } rows[] = {
        {"a pipe", makePipe},
        {"a UNIX socket", makeUnixSocket},
        {"a TCP connection", makeTcpConnection},
        {"a terminal", makeTerminal},
    };
    constexpr qint64 kBytes = 4'000'000;
    constexpr int kStallMs = 400;
    constexpr int kReadAfterMs = 1500;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Channel channel;
        ASSERT_TRUE(row.make(channel)) << std::strerror(errno);
        RunOptions options;
        options.program = QStringLiteral("/bin/bash");
        options.arguments = {QStringLiteral("-c"),
                             QStringLiteral("exec head -c %1 /dev/zero >&%2").arg(kBytes).arg(channel.writer)};
        options.timeoutMs = 20000;
        options.stallMs = kStallMs;
        options.inheritedDescriptors = {channel.writer};
        // The child's end is the child's alone: the reader sees the end of its output.
        options.onStarted = [&channel] { channel.closeWriter(); };
        qint64 received = 0;
        std::thread reader([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(kReadAfterMs));
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::read(channel.reader, buffer, sizeof buffer);
                if (n > 0)
                    received += n;
                else if (n == 0 || errno != EINTR)
                    break; // the end, or a terminal whose other side is closed
            }
        });
        QElapsedTimer clock;
        clock.start();
        const RunResult result = process::runAndWait(options);
        const qint64 tookMs = clock.elapsed();
        channel.closeWriter();
        reader.join();
        EXPECT_TRUE(result.succeeded()) << result.errorText.toStdString();
        EXPECT_FALSE(result.stalled);
        EXPECT_EQ(received, kBytes);
        EXPECT_GE(tookMs, kReadAfterMs) << "the child did not wait for its reader";
    }
}

// A child blocked reading what no other program writes (the changes of a folder, where none
// come) reads as little as one whose storage stopped answering: it is stopped.
TEST(ProcessRun, AChildBlockedOnWhatIsNoProgramIsStopped)
{
    const int changes = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(changes, 0) << std::strerror(errno);
    const auto closeChanges = qScopeGuard([changes] { ::close(changes); });
    RunOptions options;
    options.program = QStringLiteral("/bin/bash");
    options.arguments = {QStringLiteral("-c"), QStringLiteral("exec cat <&%1").arg(changes)};
    options.timeoutMs = 20000;
    options.stallMs = 500;
    options.inheritedDescriptors = {changes};
    QElapsedTimer clock;
    clock.start();
    const RunResult result = process::runAndWait(options);
    EXPECT_EQ(result.outcome, Outcome::TimedOut);
    EXPECT_TRUE(result.stalled);
    EXPECT_LT(clock.elapsed(), 15000);
}

// A child that could run but gets no processor (every one it may use is taken by busier
// work) does nothing for as long as that lasts: it has not stalled, and is not stopped. Here
// it computes at the least priority on the one processor that two busy threads of the test
// keep to themselves.
TEST(ProcessRun, AChildThatCanRunButGetsNoProcessorIsNotTakenForStalled)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0) << std::strerror(errno);
    int processor = 0;
    while (processor < CPU_SETSIZE && !CPU_ISSET(processor, &allowed))
        ++processor;
    ASSERT_LT(processor, CPU_SETSIZE);
    // The test itself runs on the others, where there are others, so that it watches the child
    // on time.
    cpu_set_t others = allowed;
    CPU_CLR(processor, &others);
    if (CPU_COUNT(&others) > 0)
        ASSERT_EQ(::sched_setaffinity(0, sizeof others, &others), 0) << std::strerror(errno);
    const auto restoreProcessors = qScopeGuard([&allowed] { ::sched_setaffinity(0, sizeof allowed, &allowed); });
    std::atomic<bool> busy{true};
    std::vector<std::thread> spinners;
    for (int k = 0; k < 2; ++k) {
        spinners.emplace_back([&busy, processor] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(processor, &one);
            ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
            while (busy.load(std::memory_order_relaxed)) { }
        });
    }
    const auto stopSpinners = qScopeGuard([&] {
        busy = false;
        for (std::thread& t : spinners)
            t.join();
    });
    // The shell has its processor and priority set once it runs, not while it starts: a
    // program held up within its start (exec) holds up those who look at how much it did.
    RunOptions options = shell(
        QStringLiteral("echo $$; taskset -p -c %1 $$ >/dev/null && chrt -i -p 0 $$ && while :; do :; done").arg(processor));
    options.stallMs = 300;
    QElapsedTimer clock;
    clock.start();
    QByteArray printed;
    options.onOutput = [&printed](const QByteArray& chunk) { printed += chunk; };
    // Ended after many stall times. It is given the processors back first, and its priority,
    // so that it ends at once on a machine whose every processor is busy.
    options.cancelRequested = [&] {
        if (clock.elapsed() < 2500)
            return false;
        busy = false;
        if (const pid_t child = printed.trimmed().toInt(); child > 0) {
            ::sched_setaffinity(child, sizeof allowed, &allowed);
            const sched_param normal{};
            ::sched_setscheduler(child, SCHED_OTHER, &normal);
        }
        return true;
    };
    const RunResult result = process::runAndWait(options);
    EXPECT_EQ(result.outcome, Outcome::Cancelled) << result.errorText.toStdString();
    EXPECT_FALSE(result.stalled);
    expectChildGone(result);
}

TEST(ProcessRun, AClickMadeWhileTheChildRunsIsHandledAfterIt)
{
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Again"), &window);
    button->resize(100, 40);
    window.resize(100, 40);
    window.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.windowHandle() && window.isVisible(); }, 30000));
    QStringList order;
    QObject::connect(button, &QPushButton::clicked, [&] { order << QStringLiteral("click"); });

    process::RunOptions options;
    options.program = QStringLiteral("sh");
    // The child ends once the click has been made (it waits for the file the click's timer
    // writes), so the click surely falls inside the wait.
    QTemporaryDir dir;
    const QString flag = dir.filePath(QStringLiteral("clicked"));
    options.arguments = {QStringLiteral("-c"), QStringLiteral("while [ ! -e \"$1\" ]; do sleep 0.02; done"),
                         QStringLiteral("sh"), flag};
    options.timeoutMs = 60000;
    QTimer::singleShot(0, [&] {
        testsupport::userinput::click(button);
        QFile(flag).open(QIODevice::WriteOnly);
    });
    const process::RunResult result = process::runAndWait(options);
    order << QStringLiteral("child ended");
    EXPECT_TRUE(result.succeeded()) << result.errorText.toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] { return order.size() == 2; }, 30000));
    EXPECT_EQ(order, (QStringList{QStringLiteral("child ended"), QStringLiteral("click")}));
}

TEST(ProcessRun, TimedOutMessageForNamedProgram)
{
    const RunResult result = process::runAndWait("sleep", {"30"}, 1500);
    EXPECT_EQ(result.outcome, Outcome::TimedOut);
    EXPECT_EQ(result.errorText, "sleep did not finish within 1.5 s");
}

TEST(ProcessOutput, CapturesSeparatedMergedOrNothing)
{
    struct Case {
        const char* label;
        bool capture;
        bool merge;
        QByteArray out;
        QByteArray err;
    };
    const Case cases[] = {
        {"separate", true, false, "out1out2", "err"},
        {"merged", true, true, "out1errout2", ""},
        {"not captured", false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RunOptions options = shell("printf out1; printf err >&2; printf out2");
        options.captureOutput = c.capture;
        options.mergeOutput = c.merge;
        const RunResult result = process::runAndWait(options);
        EXPECT_TRUE(result.succeeded()) << result.errorText.toStdString();
        EXPECT_EQ(result.standardOutput, c.out);
        EXPECT_EQ(result.standardError, c.err);
    }
}

TEST(ProcessOutput, InputIsFedToStdinAndClosed)
{
    // Several MB through cat: we must write and read at the same time or both sides block.
    QByteArray input("first line\nsecond\0binary", 24);
    input += QByteArray(4 * 1024 * 1024, 'x');
    RunOptions options;
    options.program = "cat";
    options.timeoutMs = 20000;
    options.captureOutput = true;
    options.input = input;
    const RunResult result = process::runAndWait(options);
    ASSERT_TRUE(result.succeeded()) << result.errorText.toStdString();
    EXPECT_EQ(result.standardOutput.size(), input.size());
    EXPECT_TRUE(result.standardOutput == input);
}

TEST(ProcessOutput, WithoutInputStdinIsAtEndOfFile)
{
    RunOptions options;
    options.program = "cat";
    options.timeoutMs = 20000;
    options.captureOutput = true;
    const RunResult result = process::runAndWait(options);
    EXPECT_EQ(result.outcome, Outcome::Finished);
    EXPECT_TRUE(result.standardOutput.isEmpty());
}

TEST(ProcessOutput, LargeOutputOnBothChannelsDoesNotBlock)
{
    RunOptions options = shell("head -c 6000000 /dev/zero; head -c 3000000 /dev/zero >&2; "
                               "head -c 2000000 /dev/zero");
    const RunResult result = process::runAndWait(options);
    ASSERT_TRUE(result.succeeded()) << result.errorText.toStdString();
    EXPECT_EQ(result.standardOutput.size(), 8000000);
    EXPECT_EQ(result.standardError.size(), 3000000);
}

TEST(ProcessOutput, OnOutputSeesChunksWhileTheChildRuns)
{
    // The child only ends when cancelled, and cancel follows from what onOutput saw.
    QByteArray seen;
    bool sawReady = false;
    RunOptions options = shell("echo ready; exec sleep 30");
    options.captureOutput = false;
    options.onOutput = [&](const QByteArray& chunk) {
        seen += chunk;
        sawReady = seen.contains("ready");
    };
    options.cancelRequested = [&] { return sawReady; };
    const RunResult result = process::runAndWait(options);
    EXPECT_EQ(result.outcome, Outcome::Cancelled);
    EXPECT_EQ(seen, "ready\n");
    EXPECT_TRUE(result.standardOutput.isEmpty()); // not captured
}

TEST(ProcessOutput, OnOutputChunksAddUpToTheCapturedOutput)
{
    QList<QByteArray> chunks;
    RunOptions options = shell("printf one; sleep 0.3; printf two; head -c 3000000 /dev/zero");
    options.onOutput = [&](const QByteArray& chunk) { chunks << chunk; };
    const RunResult result = process::runAndWait(options);
    ASSERT_TRUE(result.succeeded()) << result.errorText.toStdString();
    ASSERT_GE(chunks.size(), 2);
    EXPECT_EQ(chunks.first(), "one");
    EXPECT_EQ(chunks.join(), result.standardOutput);
    EXPECT_EQ(result.standardOutput.size(), 6 + 3000000);
}

// onStarted runs while the program runs, before the wait: the program here ends only once
// onStarted has made its file. It never runs for a program that could not start.
TEST(ProcessRun, OnStartedRunsOnceWhileTheProgramRuns)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("started"));
    struct Case {
        const char* label;
        QString program;
        Outcome outcome;
        int calls;
    };
    const Case cases[] = {
        {"started", QStringLiteral("/bin/sh"), Outcome::Finished, 1},
        {"not started", dir.filePath(QStringLiteral("missing")), Outcome::StartFailed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RunOptions options = shell(QStringLiteral("while [ ! -e '%1' ]; do sleep 0.01; done").arg(file));
        options.program = c.program;
        int calls = 0;
        options.onStarted = [&] {
            ++calls;
            QFile made(file);
            EXPECT_TRUE(made.open(QIODevice::WriteOnly));
        };
        const RunResult result = process::runAndWait(options);
        EXPECT_EQ(result.outcome, c.outcome) << result.errorText.toStdString();
        EXPECT_EQ(calls, c.calls);
        QFile::remove(file);
    }
}

// printf is the program itself: if any shell stood in between, these would be split,
// expanded or executed.
class ProcessArguments : public ::testing::TestWithParam<const char*> {
};

TEST_P(ProcessArguments, ReachTheProgramUnchanged)
{
    const QString argument = QString::fromUtf8(GetParam());
    RunOptions options;
    options.program = "printf";
    options.arguments = {"<%s>", argument, "end"};
    options.timeoutMs = 20000;
    options.captureOutput = true;
    const RunResult result = process::runAndWait(options);
    ASSERT_TRUE(result.succeeded()) << result.errorText.toStdString();
    EXPECT_EQ(QString::fromUtf8(result.standardOutput), "<" + argument + "><end>");
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessArguments,
                         ::testing::Values("", "two words", "  padded  ", "double\"quote",
                                           "single'quote", "semi;colon; echo injected",
                                           "$(echo injected)", "`echo injected`", "$HOME", "*",
                                           "a > b | c && d", "back\\slash\\n", "new\nline",
                                           "tab\there", "caf\xc3\xa9 \xe2\x86\x92 \xe6\x97\xa5"),
                         [](const auto& info) { return caseName(info.index, info.param); });

TEST(ProcessRun, WorkingDirectoryAndEnvironmentReachTheChild)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RunOptions options = shell("pwd -P; printf %s \"$ORBETTE_PROCESS_TEST\"");
    options.workingDirectory = dir.path();
    options.environment.insert("ORBETTE_PROCESS_TEST", "value with space");
    const RunResult result = process::runAndWait(options);
    ASSERT_TRUE(result.succeeded()) << result.errorText.toStdString();
    EXPECT_EQ(QString::fromUtf8(result.standardOutput),
              QFileInfo(dir.path()).canonicalFilePath() + "\nvalue with space");
}

// The program keeps open the descriptors it is given (the locks of the files it
// writes for us) and no other of ours, all of which are close-on-exec.
TEST(ProcessRun, TheProgramKeepsOnlyTheDescriptorsItIsGiven)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile given(dir.filePath("given.lock"));
    QFile other(dir.filePath("other.lock"));
    ASSERT_TRUE(given.open(QIODevice::WriteOnly) && other.open(QIODevice::WriteOnly));
    RunOptions options = shell(QStringLiteral("for fd in %1 %2; do readlink /proc/self/fd/$fd || echo closed; done")
                                   .arg(given.handle())
                                   .arg(other.handle()));
    options.inheritedDescriptors = {given.handle()};
    const RunResult result = process::runAndWait(options);
    ASSERT_TRUE(result.succeeded()) << result.errorText.toStdString();
    EXPECT_EQ(QString::fromUtf8(result.standardOutput),
              QFileInfo(given.fileName()).canonicalFilePath() + "\nclosed\n");
    // Ours stays close-on-exec for every other program.
    const RunResult after = process::runAndWait(shell(QStringLiteral("readlink /proc/self/fd/%1 || echo closed").arg(given.handle())));
    EXPECT_EQ(after.standardOutput, "closed\n");
}

// One of the probe programs, run to its end (a minute at most), with its output.
RunResult runProbe(const char* program)
{
    RunOptions options;
    options.program = QString::fromLocal8Bit(program);
    options.timeoutMs = 60000;
    options.captureOutput = true;
    return process::runAndWait(options);
}

TEST(ProcessRun, WorksWithoutAnApplicationObject)
{
    const RunResult result = runProbe(PROCESS_NO_APP_PROBE);
    ASSERT_TRUE(result.succeeded()) << result.errorText.toStdString()
                                    << result.standardError.constData();
    EXPECT_EQ(result.standardOutput, "exit Finished 3 out err\n"
                                     "timeout TimedOut gone\n"
                                     "cancel Cancelled gone\n"
                                     "big Finished 5000000 3000000 5000000\n"
                                     "held Cancelled left reaped\n");
    EXPECT_TRUE(result.standardError.isEmpty()) << result.standardError.constData();
}

// A test whose deadline passes while it waits on a share that the test program serves itself
// ends, failing, as the deadline says: the share answers first, or the program could never
// end (a thread of it would wait on itself), and the test run would hang instead of failing.
TEST(DeadlineOverADeadShare, EndsTheTestProgramFailing)
{
    const RunResult result = runProbe(DEADLINE_PROBE);
    EXPECT_FALSE(result.leftBehind) << "the test program could not end";
    EXPECT_EQ(result.outcome, process::Outcome::Finished) << result.errorText.toStdString();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardError.contains("a look at a file of the dead share did not end within 1 s"))
        << result.standardError.constData();
}

// Starts the probe program, which runs `script` with `argument` in a child and waits for it,
// and returns the pid that the child prints first (0 when it printed none).
pid_t startProbe(QProcess& probe, const char* script, const QString& argument)
{
    probe.start(PROCESS_ENDED_PROBE, {argument, QString::fromLatin1(script)});
    if (!probe.waitForStarted(10000))
        return 0;
    QByteArray line;
    QElapsedTimer clock;
    clock.start();
    while (!line.contains('\n') && clock.elapsed() < 20000 && probe.state() == QProcess::Running) {
        probe.waitForReadyRead(100);
        line += probe.readAllStandardOutput();
    }
    return line.trimmed().toInt();
}

// A program ended from outside (SIGTERM) while it waits for a child first stops the child
// as a Cancel does, asking it to end and ending it after the grace period when it does not
// listen, and then ends by the signal: no child is left running.
TEST(ProcessRun, AProgramEndedFromOutsideLeavesNoChildRunning)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); // the probe's orphans come to us, to be reaped
    const struct {
        const char* name;
        const char* script; // prints its pid, writes "asked" into $1 on SIGTERM
        bool listens;
    } cases[] = {
        {"a child that does not listen to SIGTERM",
         "trap 'echo asked >> \"$1\"' TERM; echo $$; while :; do sleep 0.05; done", false},
        {"a child that ends on SIGTERM", "trap 'echo asked >> \"$1\"; exit 0' TERM; echo $$; while :; do sleep 0.05; done",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString asked = dir.filePath("asked");
        QProcess probe;
        const pid_t child = startProbe(probe, c.script, asked);
        ASSERT_GT(child, 0) << probe.readAllStandardError().constData();
        const auto killLeftChild = qScopeGuard([child] {
            ::kill(child, SIGKILL);
            endsWithin(child, 5000);
        });

        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(::kill(pid_t(probe.processId()), SIGTERM), 0);
        ASSERT_TRUE(probe.waitForFinished(15000));
        const qint64 tookMs = clock.elapsed();
        EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(probe.exitCode(), SIGTERM) << "the program did not end by the signal";
        EXPECT_TRUE(endsWithin(child, 3000)) << "the child outlived the program";
        QFile file(asked);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly) && file.readAll() == "asked\n") << "the child was not asked to end";
        // One that listens is not held for the grace period; one that does not is ended after it.
        if (c.listens)
            EXPECT_LT(tookMs, 1500);
        else
            EXPECT_GE(tookMs, 1900);
    }
}

// A program that dies without a say (SIGKILL; a crash) takes its children with it, also
// one that does not listen to being asked to end: a real ffmpeg stuck on an input that never
// comes, as a capture whose device stopped answering, killed at once or while the program
// was stopping it.
TEST(ProcessRun, AProgramKilledLeavesNoChildRunning)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); // the probe's orphans come to us, to be reaped
    const struct {
        const char* name;
        bool askedFirst; // SIGTERM, then SIGKILL while the program stops its child
    } cases[] = {
        {"killed", false},
        {"killed while it ends", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString fifo = dir.filePath("input");
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // ffmpeg opens the pipe to read and write, so that its input neither comes nor ends.
        const char* script = "echo $$; exec ffmpeg -nostdin -loglevel quiet -f s16le -ar 8000 -ac 1 -i /dev/fd/3 "
                             "-f null - 3<>\"$1\"";
        QProcess probe;
        const pid_t child = startProbe(probe, script, fifo);
        ASSERT_GT(child, 0) << probe.readAllStandardError().constData();
        const auto killLeftChild = qScopeGuard([child] {
            ::kill(child, SIGKILL);
            endsWithin(child, 5000);
        });
        // Until ffmpeg runs and waits for its input.
        const auto waitsForInput = [child] {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(child));
            return comm.open(QIODevice::ReadOnly) && comm.readAll() == "ffmpeg\n" && process::waitsOnAPipe(child);
        };
        ASSERT_TRUE(testsupport::waitUntil(waitsForInput, 20000)) << "ffmpeg did not start";

        if (c.askedFirst) {
            ASSERT_EQ(::kill(pid_t(probe.processId()), SIGTERM), 0);
            QThread::msleep(200);
            ASSERT_EQ(probe.state(), QProcess::Running) << "the program ended before its child";
        }
        ASSERT_EQ(::kill(pid_t(probe.processId()), SIGKILL), 0);
        ASSERT_TRUE(probe.waitForFinished(15000));
        EXPECT_TRUE(endsWithin(child, 3000)) << "ffmpeg outlived the program";
    }
}

// The warden of program `program` (a child of it) that holds a pidfd of process `child`, as
// the warden holds each child it is told of; 0 when none does.
pid_t wardenHolding(pid_t program, pid_t child)
{
    const QByteArray line = "\nPid:\t" + QByteArray::number(child) + "\n";
    for (const pid_t warden : childrenOf(program, "orbette warden")) {
        const QDir descriptors(QStringLiteral("/proc/%1/fdinfo").arg(warden));
        for (const QString& fd : descriptors.entryList(QDir::Files)) {
            QFile info(descriptors.filePath(fd));
            if (info.open(QIODevice::ReadOnly) && info.readAll().contains(line))
                return warden;
        }
    }
    return 0;
}

// A process of the machine held in its start while this lives: it runs a program while it
// holds a file of a share that stopped answering, which its start closes (a close waits for
// the share). Whatever reads its /proc/<pid>/stat meanwhile waits as long. The file is its
// own: a program that this one starts would be held the same way.
class HeldStart {
public:
    HeldStart()
    {
        if (!share_.isValid() || !folder_.isValid()) {
            error_ = share_.isValid() ? QStringLiteral("no folder") : share_.error();
            return;
        }
        QFile(folder_.filePath(QStringLiteral("held"))).open(QIODevice::WriteOnly);
        share_.answer(folder_.path());
        if (::pipe2(opened_, O_CLOEXEC) != 0 || ::pipe2(go_, O_CLOEXEC) != 0) {
            error_ = QStringLiteral("no pipe");
            return;
        }
        // Made before the fork: the child makes only async-signal-safe calls.
        const QByteArray path = QFile::encodeName(share_.filePath(QStringLiteral("held")));
        char program[] = "/bin/true";
        char* arguments[] = {program, nullptr};
        char* noVariables[] = {nullptr};
        pid_ = ::fork();
        if (pid_ == 0) {
            char byte = ::open(path.constData(), O_RDONLY | O_CLOEXEC) >= 0 ? 1 : 0;
            if (::write(opened_[1], &byte, 1) == 1 && ::read(go_[0], &byte, 1) == 1)
                ::execve(program, arguments, noVariables);
            ::_exit(127);
        }
        char byte = 0;
        if (pid_ < 0 || ::read(opened_[0], &byte, 1) != 1 || byte != 1) {
            error_ = QStringLiteral("the file on the share could not be opened");
            return;
        }
        share_.stopAnswering();
        const int before = share_.requests();
        // Its start asks the share to close the file.
        if (::write(go_[1], &byte, 1) != 1 || !testsupport::waitUntil([&] { return share_.requests() > before; }, 10000))
            error_ = QStringLiteral("the start was not held");
    }
    ~HeldStart()
    {
        share_.release();
        for (const int fd : {opened_[0], opened_[1], go_[0], go_[1]})
            if (fd >= 0)
                ::close(fd);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    HeldStart(const HeldStart&) = delete;
    HeldStart& operator=(const HeldStart&) = delete;

    // Empty when the start is held.
    QString error() const { return error_; }

private:
    DeadShare share_;
    QTemporaryDir folder_;
    int opened_[2] = {-1, -1};
    int go_[2] = {-1, -1};
    pid_t pid_ = 0;
    QString error_;
};

// A program that dies without a say (SIGKILL, or a crash) still has its children asked to end
// (SIGTERM), so that a writer finishes its file, and what they started ends with them even
// where it does not listen and its parent has already gone (killed after the grace period).
// So too when its warden was killed from outside before (a stray kill, the system short of
// memory), before the child started or while it ran: another takes its place. Nor does a
// process of the machine held in its start hold the warden up. Where no warden can run at all,
// the child is killed with the program rather than left to run.
TEST(ProcessRun, AProgramThatDiesAsksItsChildrenToFinishAndEndsWhatTheyStarted)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); // the probe's orphans come to us, to be reaped
    // Prints its pid and that of a program it starts that does not listen to SIGTERM.
    const char* const finishes = "trap 'echo finished >> \"$1\"; exit 0' TERM; "
                                 "sh -c 'trap \"\" TERM; exec sleep 60' & echo $$ $!; while :; do sleep 0.05; done";
    const char* const deaf = "trap '' TERM; sh -c 'trap \"\" TERM; exec sleep 60' & echo $$ $!; "
                             "while :; do sleep 0.05; done";
    // Runs before the child while the test kills the warden, until the test has.
    const char* const untilTheWardenIsKilled = "while [ ! -e \"$1.killed\" ]; do sleep 0.02; done";
    enum class Warden { Runs, KilledBeforeTheChild, KilledWhileTheChildRuns, MeetsAHeldStart, CannotRun };
    const struct {
        const char* name;
        int signal;
        const char* script;
        Warden warden;
        bool finishes; // the child is asked to end, and finishes
    } cases[] = {
        {"killed", SIGKILL, finishes, Warden::Runs, true},
        {"crashed", SIGSEGV, finishes, Warden::Runs, true},
        {"killed, with a child that does not listen", SIGKILL, deaf, Warden::Runs, false},
        {"killed, its warden killed before the child started", SIGKILL, finishes, Warden::KilledBeforeTheChild, true},
        {"killed, its warden killed while the child ran", SIGKILL, finishes, Warden::KilledWhileTheChildRuns, true},
        {"killed, while another program is held in its start", SIGKILL, finishes, Warden::MeetsAHeldStart, true},
        {"killed, with no warden that can run", SIGKILL, finishes, Warden::CannotRun, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString finished = dir.filePath("finished");
        std::optional<HeldStart> heldStart;
        if (c.warden == Warden::MeetsAHeldStart) {
            heldStart.emplace();
            ASSERT_EQ(heldStart->error(), QString());
        }
        QProcess probe;
        probe.setChildProcessModifier([] {
            const rlimit none{0, 0}; // a crash without a core file
            ::setrlimit(RLIMIT_CORE, &none);
        });
        if (c.warden == Warden::CannotRun) {
            // A program that ends at once without a word, in the warden's place.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("PROBE_WARDEN_STAND_IN"), QStringLiteral("/bin/true"));
            probe.setProcessEnvironment(environment);
        }
        QStringList arguments{finished};
        if (c.warden == Warden::KilledBeforeTheChild)
            arguments << QString::fromLatin1(untilTheWardenIsKilled);
        arguments << QString::fromLatin1(c.script);
        probe.start(PROCESS_ENDED_PROBE, arguments);
        ASSERT_TRUE(probe.waitForStarted(10000));
        const pid_t program = pid_t(probe.processId());
        if (c.warden == Warden::KilledBeforeTheChild) {
            QList<pid_t> wardens;
            ASSERT_TRUE(testsupport::waitUntil([&] { return !(wardens = childrenOf(program, "orbette warden")).isEmpty(); },
                                               20000));
            // Killed and ended before the child starts: a pidfd is readable once its process
            // has ended.
            const int warden = int(::syscall(SYS_pidfd_open, wardens.first(), 0));
            ASSERT_GE(warden, 0) << std::strerror(errno);
            const auto closeWarden = qScopeGuard([warden] { ::close(warden); });
            ASSERT_EQ(::kill(wardens.first(), SIGKILL), 0);
            ASSERT_TRUE(testsupport::waitUntil([warden] { pollfd ended{warden, POLLIN, 0}; return ::poll(&ended, 1, 0) > 0; },
                                               10000));
            ASSERT_TRUE(QFile(finished + ".killed").open(QIODevice::WriteOnly));
        }
        QByteArray line;
        while (!line.contains('\n') && probe.state() == QProcess::Running && probe.waitForReadyRead(20000))
            line += probe.readAllStandardOutput();
        const QList<QByteArray> pids = line.trimmed().split(' ');
        ASSERT_EQ(pids.size(), 2) << line.constData() << probe.readAllStandardError().constData();
        const pid_t child = pids[0].toInt(), started = pids[1].toInt();
        ASSERT_GT(child, 0);
        ASSERT_GT(started, 0);
        const auto killLeft = qScopeGuard([&] {
            for (const pid_t left : {child, started}) {
                ::kill(left, SIGKILL);
                endsWithin(left, 5000);
            }
        });
        if (c.warden == Warden::KilledWhileTheChildRuns) {
            // The child's word to it may still be on its way.
            pid_t warden = 0;
            ASSERT_TRUE(testsupport::waitUntil([&] { return (warden = wardenHolding(program, child)) > 0; }, 10000))
                << "no warden holds the child";
            ASSERT_EQ(::kill(warden, SIGKILL), 0);
            // Not a moment later: until the program has died, nothing but the new warden
            // could end the child, and the program is killed once it has been told of it.
            ASSERT_TRUE(testsupport::waitUntil(
                [&] {
                    const pid_t now = wardenHolding(program, child);
                    return now > 0 && now != warden;
                },
                10000))
                << "no other warden was told of the child";
        }

        ASSERT_EQ(::kill(program, c.signal), 0);
        ASSERT_TRUE(probe.waitForFinished(15000));
        EXPECT_EQ(probe.exitCode(), c.signal);
        EXPECT_TRUE(endsWithin(child, 3500)) << "the child outlived the program";
        // Without a warden nothing is left to end what the child started.
        if (c.warden != Warden::CannotRun)
            EXPECT_TRUE(endsWithin(started, 3500)) << "what the child started outlived the program";
        if (c.finishes) {
            QFile file(finished);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly) && file.readAll().startsWith("finished\n"))
                << "the child was not asked to finish";
        }
    }
}

// A warden killed from outside while children run is replaced at once, without waiting for
// another child to start or end: the new one is told of every child that runs, the one that
// ended is reaped (no zombie is left), and nothing of it stays open, however often that
// happens.
TEST(ProcessRun, AWardenThatEndsIsReplacedAndLeavesNothingBehind)
{
    std::vector<std::unique_ptr<QProcess>> children;
    const auto stopChildren = qScopeGuard([&] {
        for (const auto& child : children) {
            child->kill();
            child->waitForFinished(5000);
        }
    });
    for (int k = 0; k < 2; ++k) {
        children.push_back(std::make_unique<QProcess>());
        process::dieWithParent(*children.back());
        children.back()->start(QStringLiteral("sleep"), {QStringLiteral("60")});
        ASSERT_TRUE(children.back()->waitForStarted(10000)) << children.back()->errorString().toStdString();
    }
    // The warden that holds both children, 0 while none does.
    const auto wardenOfBoth = [&] {
        const pid_t warden = wardenHolding(::getpid(), pid_t(children[0]->processId()));
        return warden == wardenHolding(::getpid(), pid_t(children[1]->processId())) ? warden : 0;
    };
    pid_t warden = 0;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (warden = wardenOfBoth()) > 0; }, 10000));
    const auto openDescriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System).size(); };
    const qsizetype descriptors = openDescriptors();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(::kill(warden, SIGKILL), 0);
        pid_t next = 0;
        ASSERT_TRUE(testsupport::waitUntil([&] { return (next = wardenOfBoth()) > 0 && next != warden; }, 10000))
            << "no other warden was told of the children";
        EXPECT_TRUE(testsupport::waitUntil([warden] { return ::kill(warden, 0) != 0 && errno == ESRCH; }, 10000))
            << "the warden that ended was not reaped";
        warden = next;
    }
    EXPECT_EQ(openDescriptors(), descriptors) << "what held the wardens that ended stays open";
}

// A program killed as its child starts, before it has learnt that the child runs (the child
// kills it just before its program runs): the child, which does not listen, still ends with it.
TEST(ProcessRun, AChildWhoseProgramIsKilledAsItStartsEndsWithIt)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); // the probe's orphans come to us, to be reaped
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString childFile = dir.filePath(QStringLiteral("child"));
    QProcess probe;
    probe.start(KILLED_BY_ITS_CHILD_PROBE, {childFile});
    ASSERT_TRUE(probe.waitForFinished(15000));
    ASSERT_EQ(probe.exitStatus(), QProcess::CrashExit);
    ASSERT_EQ(probe.exitCode(), SIGKILL);
    QFile file(childFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t child = file.readAll().toInt();
    ASSERT_GT(child, 0);
    const bool ended = endsWithin(child, 3500);
    EXPECT_TRUE(ended) << "the child outlived the program";
    if (!ended) {
        ::kill(-child, SIGKILL);
        endsWithin(child, 5000);
    }
}

// A process given up while its program runs (a session closed while its encoder runs) is not
// waited for: its program is killed, and once it has ended it is reaped and the process
// deleted, with the pipes it holds.
TEST(ProcessReap, AProcessGivenUpIsKilledReapedAndDeleted)
{
    auto given = std::make_unique<QProcess>();
    process::dieWithParent(*given);
    given->start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(given->waitForStarted(10000)) << given->errorString().toStdString();
    const pid_t pid = pid_t(given->processId());
    // Set on the thread that deletes it.
    const auto deleted = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(given.get(), &QObject::destroyed, [deleted] { *deleted = true; });
    process::reapWhenEnded(std::move(given));
    const bool reaped = testsupport::waitUntil([pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, 10000);
    EXPECT_TRUE(reaped) << "the program was not ended and reaped";
    if (!reaped)
        ::kill(pid, SIGKILL);
    EXPECT_TRUE(testsupport::waitUntil([deleted] { return deleted->load(); }, 10000)) << "the process was not deleted";
}

TEST(ProcessCommand, DescribeQuotesOnlyWhatNeedsIt)
{
    struct Case {
        QString program;
        QStringList arguments;
        QString text;
    };
    const Case cases[] = {
        {"ffmpeg", {"-i", "in.wav", "-y"}, "ffmpeg -i in.wav -y"},
        {"ffmpeg", {"-i", "my talk.wav"}, "ffmpeg -i \"my talk.wav\""},
        {"/opt/my apps/tool", {}, "\"/opt/my apps/tool\""},
        {"echo", {"say \"hi\"", "it's", ""}, "echo \"say \\\"hi\\\"\" \"it's\" \"\""},
        {"echo", {"C:\\dir name\\"}, "echo \"C:\\\\dir name\\\\\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(process::describeCommand(c.program, c.arguments), c.text);
}

} // namespace

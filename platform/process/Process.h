#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QProcess;

namespace process {

enum class Outcome { Finished, StartFailed, TimedOut, Cancelled, Crashed };

struct RunOptions {
    // A path or a name looked up in PATH. Never run through a shell.
    QString program;
    // Each entry reaches the program as one argument, byte for byte.
    QStringList arguments;
    // Empty: the child inherits our working directory.
    QString workingDirectory;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // -1: no time-out. Callers should still set one, or a cancel callback, so a hung
    // program cannot hold the user forever.
    int timeoutMs = -1;
    // -1: none. Otherwise the program is stopped once it has not run at all for this long
    // (workDone), not even woken by an answer of the storage it waits for: a program held by
    // storage that stopped answering. Reported as a time-out.
    int stallMs = -1;
    // Collect stdout and stderr into the result. Without capture and without onOutput
    // the child's output is discarded, which keeps GUI programs quiet.
    bool captureOutput = false;
    // Send stderr into the stdout stream (and so into onOutput too).
    bool mergeOutput = false;
    // Written to stdin, then stdin is closed. Empty: stdin is at end of file at once.
    QByteArray input;
    // Polled every pollIntervalMs while waiting; true stops the program.
    std::function<bool()> cancelRequested;
    // Called with stdout chunks as they arrive, from the waiting loop.
    std::function<void(const QByteArray&)> onOutput;
    // Called once the program has started, before the wait: work of ours that may go on
    // while the program starts up (never when it could not be started).
    std::function<void()> onStarted;
    int pollIntervalMs = 50;
    // Descriptors of ours that the program keeps open (ours are all opened
    // close-on-exec): the locks of the files it writes for us, so that they stay
    // locked as long as it runs, even when we end first.
    std::vector<int> inheritedDescriptors;
};

struct RunResult {
    Outcome outcome = Outcome::StartFailed;
    int exitCode = -1; // meaningful for Finished
    // The signal that ended the program (Crashed), or the program that it ran for us
    // (Finished, with 128 + the signal's number, as shells and launchers report it); 0
    // when no signal ended it. See endingSignal().
    int signal = 0;
    QByteArray standardOutput, standardError; // when captured
    // The reason, for every outcome but a Finished with exit code 0.
    QString errorText;
    // TimedOut because the program made no progress (RunOptions::stallMs).
    bool stalled = false;
    // The program was stopped but had not ended a moment after it was killed: a thread of it
    // waits in the kernel on storage that does not answer, which no signal ends. It was not
    // waited for; it is reaped once it ends (reapWhenEnded).
    bool leftBehind = false;
    bool succeeded() const { return outcome == Outcome::Finished && exitCode == 0; }
};

// Runs the program and waits for it while the application's events keep being
// processed (windows repaint, timers fire), holding the user's input back until the
// child has ended, as every wait does (platform/wait). Without a QCoreApplication the wait
// blocks in short slices instead. Time-out and cancel stop the program (terminate,
// then kill after a short grace period) and are reported as such; the child has been
// reaped when this returns, unless it did not end a moment after it was killed
// (RunResult::leftBehind): the wait ends anyway, and the child is reaped when it ends.
RunResult runAndWait(const RunOptions& options);

RunResult runAndWait(const QString& program, const QStringList& arguments, int timeoutMs = -1);

// How long a killed program is waited for before it is left to end by itself
// (reapWhenEnded): a program killed ends at once unless the kernel holds it.
constexpr int kKilledWaitMs = 1000;

// Takes `process` over and deletes it once its program has ended, reaping it then, on a
// thread of its own ("process reaper"); returns at once. A program that still runs is
// killed. For a program that a signal does not end at once (a thread of it waits on storage
// that stopped answering), which QProcess's destructor would wait for. Disconnect what
// refers to the caller's objects first: `process` moves to that thread. What still runs
// when our program exits is left (it is killed with it, dieWithParent).
void reapWhenEnded(std::unique_ptr<QProcess> process);

// Kills the programs that still run and waits for them, up to kKilledWaitMs in all; true
// when all have ended. Those that have not are for reapWhenEnded.
bool killAndWait(const std::vector<QProcess*>& processes);

// Makes the program that `process` starts, and what that program starts, end
// when our program ends, however it ends (killed, crashed), so that nothing we
// started outlives us by more than a few seconds: it leads a process group of
// its own, and a small process of ours that outlives us (the "warden") asks each
// process of that group to end (SIGTERM, so that a recorder finishes its file)
// and kills what is left after two seconds. A warden killed from outside is
// replaced at once, and the new one told of the children that run. Where no
// warden can run, the program is killed at our death (SIGKILL) instead, and what
// it started is not ended. Call before starting; it replaces any other child
// process modifier. runAndWait does this itself.
//
// When our program is ended from outside by SIGTERM, SIGINT or SIGHUP (whose
// action it had left at its default), the children started this way that still
// run, and what they started, are first stopped as a Cancel stops one (SIGTERM,
// then SIGKILL after a grace period of two seconds), what whenEnded() registered is undone, and then
// the program ends by the signal, as it would have at once. That is done by a
// thread ("process end") started by the first call, which also replaces the
// warden, and which a handler registered with atexit ends and joins as the
// program exits (the signals then have their default back).
void dieWithParent(QProcess& process);
// The same, and then runs `alsoInChild` in the child before the program starts
// (only async-signal-safe calls belong there).
void dieWithParent(QProcess& process, std::function<void()> alsoInChild);

// Registers `undo` to be run when the program is ended from outside (see
// dieWithParent): after its children are stopped and before it ends, on a thread
// of its own while the program's other threads go on, so that what the program
// made for the time of its work (temporary files and folders) does not outlive
// it. Each function registered runs once, in the order registered; it may keep
// other threads from going on (a lock it never gives back), as the program ends
// right after. Registering installs the handling of those signals.
void whenEnded(void (*undo)());

// What to run in the child (as alsoInChild above) so that the program it
// starts keeps `descriptors` open, and only that program: they stay
// close-on-exec for every other.
std::function<void()> keepInChild(std::vector<int> descriptors);

// The signal that ended a program that ended with `crashed` and `exitCode` as QProcess
// reports them (a crash's exit code is its signal): the signal that killed it, or the one
// that killed what it ran, which shells and launchers (LibreOffice's soffice) report as
// exit code 128 + the signal's number. 0 when no signal ended it.
int endingSignal(bool crashed, int exitCode);

// A signal as messages name it: "signal 9 (Killed)".
QString signalText(int signal);

// Why a program that `process` ran did not end well, to follow "<program> failed: ": it could
// not be started, a signal ended it (endingSignal; what it said on its error output,
// `errorOutput`, follows), or what it said, else its exit code.
QString failureReason(const QProcess& process, const QString& errorOutput);

// Why ffmpeg could not write all of an output file, as it says on its error output (at the
// "error" log level or above: its trailer or its closing failed, for a full disk or failing
// storage): ffmpeg 5 then still exits with 0, its file cut short or empty. The reason it gives
// ("No space left on device"), or "" when it says no such thing.
QString ffmpegWriteFailure(const QByteArray& errorOutput);

// How much the running program `pid` has done: the processor time its threads have taken and
// the times they were given a processor, in one number that grows while it gets on, however
// little (a thread woken by each answer of slow storage), and stands still while it waits for
// what does not come (storage that does not answer, a pipe, a child). -1 when unknown. Read
// without waiting, also while the program is held in its start (exec).
qint64 workDone(qint64 pid);

// Whether a thread of the running program `pid` waits on another program, which is that
// program's business, not on storage: it is blocked reading or writing a pipe, a socket or a
// terminal (for the program at the other end to write or read: a slow reader of its output,
// whatever that reader is), or opening a named pipe (for its other end to be opened). Told by
// the system call the thread is blocked in and the kind of the file it reads or writes; where
// the kernel does not show the call, by the name of the wait (a pipe's).
bool waitsOnAPipe(qint64 pid);

// Whether a thread of the running program `pid` runs or may run now, waiting for nothing but
// a processor: one that its reader has just woken, say, which has not yet got on. Read without
// waiting, as workDone; so is waitsOnAPipe for a program held in its start (it waits on none).
bool canRun(qint64 pid);

// Watches programs as one piece of work: stalled() once none of them has done anything
// (workDone) for the given time, and one of them neither can run (canRun) nor waits on
// another program (waitsOnAPipe: a program that feeds a reader that does not read is not
// stalled).
class StallWatch {
public:
    explicit StallWatch(int stallMs);
    // Whether the programs `pids` have done nothing for the stall time, looked at now.
    bool stalled(const std::vector<qint64>& pids);

private:
    int m_stallMs;
    qint64 m_done = -1;
    qint64 m_since = 0; // ms since the epoch of a monotonic clock, when m_done was seen
};

// A command line for logs, quoting arguments that hold spaces or quotes. Never executed.
QString describeCommand(const QString& program, const QStringList& arguments);

} // namespace process

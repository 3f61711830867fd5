#include "Process.h"

#include "Wait.h"
#include "Warden.h"

#include <QCoreApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace process {

namespace {

// How long a program may take to exit after being asked to terminate before it is killed.
constexpr int kTerminateGraceMs = warden::kTerminateGraceMs;

// ---- Ending the program when it is ended from outside ------------------------------------
//
// A child is ended when we die without a say (dieWithParent: the warden below). When the program itself is
// sent SIGTERM, SIGINT or SIGHUP, its running children are first stopped as a Cancel stops
// one: asked to end, then killed after the grace period. Then what the program registered
// to be undone at its end (whenEnded: its temporary files) is undone, and the program ends
// by the signal, as it would have at once.
//
// That is done by a thread of its own (the "ending thread"), as nothing but a flag and a
// pipe belong in a signal handler: the handler wakes it through the pipe; the program's
// other threads go on meanwhile. Until then it watches the warden, and at once puts a new
// one in place of one that has ended, so that the children that run are not left without
// one until the next starts. Like every thread of this program it has an owner that
// ends it before the program exits: a handler run at exit (registered as the thread starts,
// so that it runs before what was registered earlier) gives the ending signals their default
// back, asks the thread to end through the same pipe and joins it. So no thread of ours is
// left to run or end while exit handlers and library destructors run. An ending signal that
// comes while the program exits ends it at once (its children are killed with it).

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The process that installed the handler; a child forked from it runs the handler too until
// it starts its program.
pid_t g_program = 0;
// Set once the program is being ended: a child forked from then on ends before it starts.
volatile sig_atomic_t g_ending = 0;
// The signal that ends the program.
volatile sig_atomic_t g_endingSignal = 0;
// Which of kEndingSignals the handler took over (left at their default before).
volatile sig_atomic_t g_handled[NSIG] = {};
int g_endPipe[2] = {-1, -1};
// What the pipe brings the ending thread: the program is sent an ending signal, or it exits,
// or another warden runs, to be watched in place of the one it watched.
constexpr char kTerminated = 1;
constexpr char kExiting = 2;
constexpr char kWardenChanged = 3;
// The ending thread while it runs; never destroyed (a std::thread that is destroyed while it
// still runs ends the program).
std::thread* g_endingThread = nullptr;

// The children that dieWithParent prepared, while they run, each with a pidfd when the
// kernel offers one (a pid alone could name another process once the child is reaped).
struct RunningChildren {
    std::mutex lock;
    std::map<pid_t, int> pidfds; // -1: no pidfd
};

RunningChildren& runningChildren()
{
    // Never destroyed: the ending thread may use it while the program exits.
    static auto* children = new RunningChildren;
    return *children;
}

// What whenEnded registered, in that order.
struct EndingWork {
    std::mutex lock;
    std::vector<void (*)()> undo;
};

EndingWork& endingWork()
{
    static auto* work = new EndingWork; // never destroyed, as above
    return *work;
}

// ---- The warden (Warden.h): what the program started does not outlive it ------------------

using warden::kEndAll;
using warden::kGone;
using warden::kMaxNoteDescriptors;
using warden::kRuns;
using warden::kStarted;
using warden::Note;

// The program's end of the socket of the warden that runs; -1 without one. These two are
// read in forked children and written under the children's lock (keepAWarden).
volatile sig_atomic_t g_warden = -1;
// Whether children are to lead a group of their own and be asked to end at our death.
volatile sig_atomic_t g_wardenRuns = 0;
// The warden's process, ours to reap once it has ended.
pid_t g_wardenPid = 0;

// Sends the warden a note with `count` descriptors; false when it did not get it.
// Async-signal-safe: a child that has just been forked tells the warden of itself with it.
bool tellWarden(int kind, pid_t pid, const int* fds, size_t count)
{
    if (g_warden < 0)
        return false;
    Note note{kind, pid};
    iovec data{&note, sizeof note};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxNoteDescriptors)] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    count = std::min<size_t>(count, kMaxNoteDescriptors);
    if (count > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
        cmsghdr* part = CMSG_FIRSTHDR(&message);
        part->cmsg_level = SOL_SOCKET;
        part->cmsg_type = SCM_RIGHTS;
        part->cmsg_len = CMSG_LEN(sizeof(int) * count);
        std::memcpy(CMSG_DATA(part), fds, sizeof(int) * count);
    }
    ssize_t sent = 0;
    do
        sent = ::sendmsg(g_warden, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == ssize_t(sizeof note);
}

// The warden's program: apps/orbette-warden in the folder this library was loaded from (the
// application folder); empty when it is not there.
std::string wardenProgram()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&wardenProgram), &info) == 0 || !info.dli_fname)
        return {};
    char* library = ::realpath(info.dli_fname, nullptr);
    if (!library)
        return {};
    std::string program = library;
    std::free(library);
    program.erase(program.rfind('/') + 1);
    program += "apps/orbette-warden";
    return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
}

// Ends and reaps warden `pid`, which is ours and has closed its end of the socket: it has
// ended, or ends.
void reapWarden(pid_t pid)
{
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
}

// Starts a warden and waits until it says that it runs. False when none can run: no program,
// socket or process to be had, or a program that ended without a word (it could not be run,
// or is not ours). With the children's lock held.
bool startWarden()
{
    static const std::string program = wardenProgram();
    if (program.empty())
        return false;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    // Everything the child needs is made before the fork: from then on it makes only
    // async-signal-safe calls until it runs the program.
    char name[] = "orbette-warden";
    char* arguments[] = {name, nullptr};
    char* noVariables[] = {nullptr};
    sigset_t none;
    sigemptyset(&none);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only the socket stays open, as descriptor 3, and nothing waits on the output
        // of ours that it would keep open.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        for (int fd = 0; fd < 3 && null >= 0; ++fd)
            ::dup2(null, fd);
        if (ends[1] == warden::kDescriptor)
            ::fcntl(warden::kDescriptor, F_SETFD, 0);
        else
            ::dup2(ends[1], warden::kDescriptor);
        ::syscall(SYS_close_range, warden::kDescriptor + 1, ~0U, 0);
        // A signal to the program's group (a terminal's) leaves it to do its work, and it
        // holds no folder of the program's.
        ::setpgid(0, 0);
        [[maybe_unused]] const int moved = ::chdir("/");
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program.c_str(), arguments, noVariables);
        ::_exit(127);
    }
    ::close(ends[1]);
    if (pid < 0) {
        ::close(ends[0]);
        return false;
    }
    // Its word comes as it starts; the end of the socket instead (every copy of its end
    // closed: a child forked meanwhile holds one until it runs its program) means it ended.
    Note said{};
    ssize_t got = 0;
    do
        got = ::recv(ends[0], &said, sizeof said, 0);
    while (got < 0 && errno == EINTR);
    if (got != ssize_t(sizeof said) || said.kind != kRuns) {
        ::close(ends[0]);
        reapWarden(pid);
        return false;
    }
    g_warden = ends[0];
    g_wardenPid = pid;
    g_wardenRuns = 1;
    return true;
}

// Whether the warden that runs has ended (killed from outside): it writes nothing after its
// first word, so its socket is readable only once its end is closed.
bool wardenGone()
{
    pollfd warden{g_warden, POLLIN, 0};
    return ::poll(&warden, 1, 0) > 0;
}

// Makes sure that a warden runs: starts one where none runs, or in place of one that has
// ended, and tells the new one of every child that runs (all that have a pidfd: it acts
// only on those that lead a group of their own), as the one that ended had been told. Where
// none can run, the children that start from now on are killed at our death instead
// (dieWithParent), and those that run, which lead groups of their own, are left to end by
// themselves, as nothing is left that could end them. With the children's lock held.
void keepAWarden(RunningChildren& children)
{
    if (g_warden >= 0 && !wardenGone())
        return;
    const int ended = g_warden;
    const pid_t endedPid = g_wardenPid;
    // A child forked meanwhile tells the one that ended of itself, in vain; we tell the new
    // one of it once it has started (addChild waits for the lock).
    if (startWarden()) {
        for (const auto& [pid, fd] : children.pidfds)
            if (fd >= 0)
                tellWarden(kStarted, pid, &fd, 1);
    } else {
        g_wardenRuns = 0;
        g_warden = -1;
        g_wardenPid = 0;
    }
    // The ending thread, which may be watching the socket closed below, watches the new one.
    // Written before the close: it sees the wake whenever it looks at the old one.
    if (g_endPipe[1] >= 0) {
        const char byte = kWardenChanged;
        [[maybe_unused]] const ssize_t written = ::write(g_endPipe[1], &byte, 1);
    }
    if (ended >= 0) {
        ::close(ended);
        reapWarden(endedPid);
    }
}

void addChild(pid_t pid)
{
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    RunningChildren& children = runningChildren();
    const std::lock_guard<std::mutex> locked(children.lock);
    if (const auto old = children.pidfds.find(pid); old != children.pidfds.end() && old->second >= 0)
        ::close(old->second);
    children.pidfds[pid] = fd >= 0 ? (::fcntl(fd, F_SETFD, FD_CLOEXEC), fd) : -1;
    if (fd >= 0)
        tellWarden(kStarted, pid, &fd, 1);
}

void removeChild(pid_t pid)
{
    RunningChildren& children = runningChildren();
    const std::lock_guard<std::mutex> locked(children.lock);
    const auto found = children.pidfds.find(pid);
    if (found == children.pidfds.end())
        return;
    if (found->second >= 0)
        ::close(found->second);
    children.pidfds.erase(found);
    tellWarden(kGone, pid, nullptr, 0);
}

void signalChild(pid_t pid, int pidfd, int signal)
{
    if (pidfd >= 0)
        ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
    else
        ::kill(pid, signal);
}

// Waits up to `ms` for the children to end; true when all did (known only with pidfds).
bool childrenEnded(const std::map<pid_t, int>& children, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        bool all = true;
        for (const auto& [pid, fd] : children) {
            // A pidfd is readable once its process has ended.
            pollfd one{fd, POLLIN, 0};
            if (fd < 0 || ::poll(&one, 1, 0) <= 0) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 10)));
    }
}

[[noreturn]] void stopChildrenAndEnd()
{
    RunningChildren& children = runningChildren();
    // Held to the end: a child that starts meanwhile ends by itself (g_ending), and what
    // registers work to undo from now on waits for the end.
    children.lock.lock();
    if (tellWarden(kEndAll, 0, nullptr, 0)) {
        // The warden ends the children and what they started, then itself: its end of the
        // socket closes.
        pollfd warden{g_warden, POLLIN, 0};
        while (::poll(&warden, 1, kTerminateGraceMs + 2000) < 0 && errno == EINTR) { }
    } else {
        for (const auto& [pid, fd] : children.pidfds)
            signalChild(pid, fd, SIGTERM);
    }
    if (!childrenEnded(children.pidfds, kTerminateGraceMs)) {
        for (const auto& [pid, fd] : children.pidfds)
            signalChild(pid, fd, SIGKILL);
        childrenEnded(children.pidfds, 1000);
    }
    EndingWork& work = endingWork();
    work.lock.lock();
    for (void (*undo)() : work.undo)
        undo();
    const int signal = g_endingSignal;
    ::signal(signal, SIG_DFL);
    ::kill(g_program, signal);
    for (;;)
        ::pause();
}

void onEndingSignal(int signal)
{
    if (::getpid() != g_program) {
        // A child between its fork and its program: it ends as it would have.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    if (g_ending)
        return;
    g_ending = 1;
    g_endingSignal = signal;
    const char byte = kTerminated;
    [[maybe_unused]] const ssize_t written = ::write(g_endPipe[1], &byte, 1);
}

// Ends the ending thread as the program exits (registered with atexit; also when exit() is
// called by another thread). A program that is ended by a signal meanwhile ends by it.
void endTheEndingThread()
{
    // A child forked from the program that exits has no such thread.
    if (!g_endingThread || ::getpid() != g_program)
        return;
    for (const int signal : kEndingSignals) {
        struct sigaction current {};
        if (g_handled[signal] && ::sigaction(signal, nullptr, &current) == 0
            && current.sa_handler == onEndingSignal) {
            struct sigaction action {};
            action.sa_handler = SIG_DFL;
            sigemptyset(&action.sa_mask);
            ::sigaction(signal, &action, nullptr);
        }
    }
    // The thread reads until it gets a byte: a signal already sent may come first, and then
    // the program ends by it while this waits.
    const char byte = kExiting;
    ssize_t written = 0;
    do
        written = ::write(g_endPipe[1], &byte, 1);
    while (written < 0 && errno == EINTR);
    if (g_endingThread->get_id() == std::this_thread::get_id()) {
        g_endingThread->detach(); // exit() called by the ending thread itself: it ends the process
        return;
    }
    if (written == 1)
        g_endingThread->join();
    else
        g_endingThread->detach(); // unreachable: the pipe always has room for a byte
}

// The ending thread's work: until the program is sent an ending signal or exits, it puts a
// new warden in place of one that has ended.
void watchUntilEnded()
{
    RunningChildren& children = runningChildren();
    for (;;) {
        int warden = -1;
        {
            const std::lock_guard<std::mutex> locked(children.lock);
            warden = g_warden;
        }
        pollfd watched[] = {{g_endPipe[0], POLLIN, 0}, {warden, POLLIN, 0}};
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || watched[0].revents != 0) {
            char byte = 0;
            ssize_t got = 0;
            do
                got = ::read(g_endPipe[0], &byte, 1);
            while (got < 0 && errno == EINTR);
            if (got == 1 && byte == kTerminated)
                stopChildrenAndEnd();
            if (got != 1 || byte == kExiting)
                return;
        } else if (watched[1].revents != 0) {
            // Unless another thread has put a new one in place meanwhile.
            const std::lock_guard<std::mutex> locked(children.lock);
            if (g_warden == warden)
                keepAWarden(children);
        }
    }
}

// Starts the ending thread once, and installs the handler for each ending signal whose
// action the program left at its default (one that chose otherwise keeps its choice).
void endCleanlyWhenEnded()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::vector<int> ours;
        for (const int signal : kEndingSignals) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
                ours.push_back(signal);
        }
        if (::pipe2(g_endPipe, O_CLOEXEC) != 0)
            return;
        // A wake that finds the pipe full finds a wake due: none waits.
        ::fcntl(g_endPipe[1], F_SETFL, O_NONBLOCK);
        g_program = ::getpid();
        try {
            g_endingThread = new std::thread([] {
                pthread_setname_np(pthread_self(), "process end");
                watchUntilEnded();
            });
        } catch (const std::system_error&) {
            // No thread to be had: the ending signals keep their default, and a warden that
            // has ended is replaced as the next child starts.
            for (int& end : g_endPipe)
                ::close(std::exchange(end, -1));
            return;
        }
        std::atexit(endTheEndingThread);
        struct sigaction action {};
        action.sa_handler = onEndingSignal;
        sigemptyset(&action.sa_mask);
        for (const int signal : kEndingSignals)
            sigaddset(&action.sa_mask, signal);
        action.sa_flags = SA_RESTART;
        for (const int signal : ours) {
            g_handled[signal] = 1;
            ::sigaction(signal, &action, nullptr);
        }
    });
}

const char* const kTracked = "orbette.process.tracked";

// Keeps `process`'s child in the running children while it runs.
void track(QProcess& process)
{
    if (process.property(kTracked).toBool())
        return;
    process.setProperty(kTracked, true);
    auto pid = std::make_shared<pid_t>(0);
    QObject::connect(&process, &QProcess::started, &process, [&process, pid] {
        *pid = pid_t(process.processId());
        if (*pid > 0)
            addChild(*pid);
    });
    const auto forget = [pid] {
        if (*pid > 0)
            removeChild(*pid);
        *pid = 0;
    };
    QObject::connect(&process, &QProcess::stateChanged, &process, [forget](QProcess::ProcessState state) {
        if (state == QProcess::NotRunning)
            forget();
    });
    QObject::connect(&process, &QObject::destroyed, forget);
}

} // namespace

void dieWithParent(QProcess& process) { dieWithParent(process, {}); }

void dieWithParent(QProcess& process, std::function<void()> alsoInChild)
{
    endCleanlyWhenEnded();
    // Not while the program ends: the ending thread holds the lock to the end, and the child
    // ends before its program runs.
    if (!g_ending) {
        RunningChildren& children = runningChildren();
        const std::lock_guard<std::mutex> locked(children.lock);
        keepAWarden(children);
    }
    track(process);
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent, alsoInChild = std::move(alsoInChild)] {
        // The handler is ours, not the program's: it gets the default back.
        for (const int signal : kEndingSignals)
            if (g_handled[signal])
                ::signal(signal, SIG_DFL);
        // The warden asks it to end at our death, however we die, and kills it if it does
        // not listen; its own group holds what it starts, for the warden to end too. Without
        // a warden nobody is left to insist, and it is killed at once. It tells the warden of
        // itself before its program runs: we learn that it runs only once it does, and our
        // death before then would leave it to run on.
        if (g_wardenRuns) {
            ::setpgid(0, 0);
            const int self = int(::syscall(SYS_pidfd_open, ::getpid(), 0));
            if (self >= 0) {
                tellWarden(kStarted, ::getpid(), &self, 1);
                ::close(self);
            }
        } else {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        }
        // The parent may have gone between the fork and the line above, or be ending.
        if (::getppid() != parent || g_ending)
            ::_exit(127);
        if (alsoInChild)
            alsoInChild();
    });
}

void whenEnded(void (*undo)())
{
    endCleanlyWhenEnded();
    EndingWork& work = endingWork();
    const std::lock_guard<std::mutex> locked(work.lock);
    work.undo.push_back(undo);
}

int endingSignal(bool crashed, int exitCode)
{
    if (crashed)
        return exitCode > 0 ? exitCode : 0;
    return exitCode > 128 && exitCode - 128 < NSIG ? exitCode - 128 : 0;
}

QString signalText(int signal)
{
    const char* description = ::sigdescr_np(signal);
    return description ? QStringLiteral("signal %1 (%2)").arg(signal).arg(QLatin1String(description))
                       : QStringLiteral("signal %1").arg(signal);
}

namespace {

// A program held in its start (exec) by storage that does not answer holds the locks of that
// start, and a read of what /proc tells of it that takes them (its stat, io, syscall or wchan,
// its descriptors' links) waits as long. So workDone and canRun read only files that take no
// such lock (schedstat, status), and waitsOnAPipe reads those that do only for a program that
// is not in its start (a start that begins right between the two looks would hold that look).

// The file of /proc at `path`, whole (they are small); empty when it cannot be read.
QByteArray procText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folders of the threads of process `pid` under /proc.
QStringList threadsOf(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    QStringList folders;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        folders << tasks.filePath(task);
    return folders;
}

// The value of the line of /proc status text `status` that starts with `name` (with its colon);
// empty when there is none.
QByteArray statusValue(const QByteArray& status, const char* name)
{
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(name))
            return line.mid(qsizetype(std::strlen(name))).trimmed();
    return {};
}

// How much the thread whose /proc folder is `task` has run: the processor time it has taken, in
// nanoseconds, and the times it was given a processor (once each time it was woken: by storage
// that answered a call of it, say), from its scheduling statistics. Where the kernel keeps none
// (they read 0), the times it gave a processor up, which its status counts. -1 when the thread
// has ended.
qint64 runsOf(const QString& task)
{
    const QList<QByteArray> statistics = procText(task + QStringLiteral("/schedstat")).trimmed().split(' ');
    if (statistics.size() >= 3) {
        const qint64 ran = statistics[0].toLongLong() + statistics[2].toLongLong();
        if (ran > 0)
            return ran;
    }
    const QByteArray status = procText(task + QStringLiteral("/status"));
    if (status.isEmpty())
        return -1;
    return statusValue(status, "voluntary_ctxt_switches:").toLongLong()
        + statusValue(status, "nonvoluntary_ctxt_switches:").toLongLong();
}

// Whether process `pid` is within the start of a program (exec) and holds its locks there: it
// has left its old program's memory and has no code of the new one yet (none mapped to run).
bool inItsStart(qint64 pid)
{
    const QByteArray status = procText(QStringLiteral("/proc/%1/status").arg(pid));
    // "VmExe:\t  1234 kB"; none of these lines for a process without memory (one that ended).
    const auto kilobytes = [&status](const char* name) { return statusValue(status, name).split(' ').front().toLongLong(); };
    return !statusValue(status, "VmSize:").isEmpty() && kilobytes("VmExe:") == 0 && kilobytes("VmLib:") == 0;
}

} // namespace

qint64 workDone(qint64 pid)
{
    if (pid <= 0)
        return -1;
    qint64 done = -1;
    for (const QString& task : threadsOf(pid))
        if (const qint64 ran = runsOf(task); ran >= 0)
            done = std::max<qint64>(done, 0) + ran;
    return done;
}

namespace {

// The descriptor that a thread of a program reads or writes in the system call it is blocked
// in (read, write and their vector and socket forms), as /proc/<pid>/task/<tid> shows it; -1
// when it is in another call or runs; nothing when the kernel does not show the call (a
// program we may not look into).
std::optional<long long> transferredDescriptor(const QString& task)
{
    QFile file(task + QStringLiteral("/syscall"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.readAll().trimmed();
    if (line.isEmpty())
        return std::nullopt;
    if (line == "running")
        return -1;
    const QList<QByteArray> fields = line.split(' ');
    bool ok = false;
    const long long call = fields.front().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    static constexpr long long transfers[] = {SYS_read,   SYS_write,  SYS_readv,   SYS_writev,
                                              SYS_recvfrom, SYS_sendto, SYS_recvmsg, SYS_sendmsg};
    if (fields.size() < 2 || std::find(std::begin(transfers), std::end(transfers), call) == std::end(transfers))
        return -1;
    const long long fd = fields.at(1).toLongLong(&ok, 0);
    return ok ? fd : -1;
}

// Whether the open file of program `pid` at `fd` leads to another program: a pipe, a socket
// or a terminal, whose other end a program (a terminal's is the terminal's own) reads and
// writes. Told by the link's text, and for a device by its numbers: nothing here asks the
// storage of a file, which may be the storage that stopped answering.
bool leadsToAProgram(qint64 pid, long long fd)
{
    const QByteArray link = QFile::encodeName(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd));
    char target[256];
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    if (length <= 0)
        return false;
    const std::string_view name(target, size_t(length));
    if (name.starts_with("pipe:[") || name.starts_with("socket:["))
        return true;
    // Device files live on the kernel's own file systems, which answer at once.
    struct stat device {};
    if (!name.starts_with("/dev/") || ::stat(link.constData(), &device) != 0 || !S_ISCHR(device.st_mode))
        return false;
    // Terminals (4, 5) and both ends of pseudo-terminals (128-143).
    const unsigned kind = major(device.st_rdev);
    return kind == 4 || kind == 5 || (kind >= 128 && kind <= 143);
}

} // namespace

bool waitsOnAPipe(qint64 pid)
{
    // A program in its start waits on no other program; what tells where its threads wait
    // would wait for the end of that start.
    if (inItsStart(pid))
        return false;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile wchan(tasks.filePath(task + QStringLiteral("/wchan")));
        const QByteArray waits = wchan.open(QIODevice::ReadOnly) ? wchan.readAll() : QByteArray();
        // Opening a named pipe waits there, and only there, for its other end to be opened;
        // the kernel's waits in a pipe, named or not, are named after them (a named pipe's
        // descriptor shows its path, as a file's does, so only its wait tells it apart).
        if (waits.contains("wait_for_partner") || waits.contains("pipe"))
            return true;
        const std::optional<long long> fd = transferredDescriptor(tasks.filePath(task));
        if (!fd)
            continue;
        if (*fd >= 0 && leadsToAProgram(pid, *fd))
            return true;
    }
    return false;
}

bool canRun(qint64 pid)
{
    for (const QString& task : threadsOf(pid))
        if (statusValue(procText(task + QStringLiteral("/status")), "State:").startsWith('R'))
            return true;
    return false;
}

StallWatch::StallWatch(int stallMs) : m_stallMs(stallMs) { }

bool StallWatch::stalled(const std::vector<qint64>& pids)
{
    if (m_stallMs < 0)
        return false;
    qint64 done = 0;
    for (const qint64 pid : pids)
        done += std::max<qint64>(0, workDone(pid));
    const qint64 now = QDeadlineTimer::current().deadline();
    if (done != m_done) {
        m_done = done;
        m_since = now;
        return false;
    }
    return now - m_since >= m_stallMs
        && std::any_of(pids.begin(), pids.end(),
                       [](qint64 pid) { return pid > 0 && !canRun(pid) && !waitsOnAPipe(pid); });
}

QString failureReason(const QProcess& process, const QString& errorOutput)
{
    if (process.error() == QProcess::FailedToStart)
        return QStringLiteral("could not be started: %1").arg(process.errorString());
    const bool crashed = process.exitStatus() == QProcess::CrashExit;
    if (const int signal = endingSignal(crashed, process.exitCode()); signal != 0)
        return QStringLiteral("ended by ") + signalText(signal)
            + (errorOutput.isEmpty() ? QString() : QStringLiteral(". ") + errorOutput);
    if (crashed)
        return QStringLiteral("crashed. %1").arg(errorOutput).trimmed();
    return errorOutput.isEmpty() ? QStringLiteral("exit code %1").arg(process.exitCode()) : errorOutput;
}

QString ffmpegWriteFailure(const QByteArray& errorOutput)
{
    for (const QByteArray& line : errorOutput.split('\n'))
        if (line.startsWith("Error writing trailer of ") || line.startsWith("Error closing file ")) {
            const QString said = QString::fromUtf8(line).trimmed();
            const qsizetype reason = said.lastIndexOf(QLatin1String(": "));
            return reason < 0 ? said : said.mid(reason + 2);
        }
    return {};
}

std::function<void()> keepInChild(std::vector<int> descriptors)
{
    if (descriptors.empty())
        return {};
    return [descriptors = std::move(descriptors)] {
        for (const int fd : descriptors)
            ::fcntl(fd, F_SETFD, 0);
    };
}

namespace {

enum class StopReason { None, TimedOut, Stalled, Cancelled, LoopLeft };

QString displayName(const QString& program)
{
    const QString name = QFileInfo(program).fileName();
    return name.isEmpty() ? program : name;
}

QString describeDuration(int ms)
{
    if (ms % 1000 == 0)
        return QStringLiteral("%1 s").arg(ms / 1000);
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    return QStringLiteral("%1 s").arg(QString::number(ms / 1000.0, 'g', 4));
}

// QProcess reports a missing program as "execve: ..." only once it has forked; checking
// first gives the user a reason that names the actual problem.
QString startProblem(const RunOptions& options)
{
    if (options.program.isEmpty())
        return QStringLiteral("no program given");
    if (!options.workingDirectory.isEmpty() && !QFileInfo(options.workingDirectory).isDir())
        return QStringLiteral("working directory \"%1\" does not exist")
            .arg(QDir::toNativeSeparators(options.workingDirectory));

    if (!options.program.contains(QLatin1Char('/'))) {
        if (QStandardPaths::findExecutable(options.program).isEmpty())
            return QStringLiteral("No such file or directory (not found in PATH)");
        return {};
    }
    // A relative path is resolved by the child after it changed directory; leave it to QProcess.
    const QFileInfo file(options.program);
    if (!file.isAbsolute())
        return {};
    if (!file.exists())
        return QStringLiteral("No such file or directory");
    if (file.isDir())
        return QStringLiteral("Is a directory");
    if (!file.isExecutable())
        return QStringLiteral("Permission denied");
    return {};
}

QString quoteForLog(const QString& text)
{
    const bool needsQuotes = text.isEmpty()
        || std::any_of(text.begin(), text.end(), [](QChar c) {
               return c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\'');
           });
    if (!needsQuotes)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

namespace {

// The thread that deletes the processes given up (reapWhenEnded) once their programs end.
// Its owner, the holder below, ends it as our program exits.
class Reaper : public QThread {
public:
    Reaper() { setObjectName(QStringLiteral("process reaper")); }

    void adopt(std::unique_ptr<QProcess> process)
    {
        process->setParent(nullptr);
        process->moveToThread(this);
        const std::lock_guard<std::mutex> locked(m_lock);
        m_adopted.push_back(process.release());
        m_changed.notify_one();
    }

    void finish()
    {
        {
            const std::lock_guard<std::mutex> locked(m_lock);
            m_finishing = true;
            m_changed.notify_one();
        }
        wait();
    }

protected:
    void run() override
    {
        std::vector<QProcess*> mine;
        for (;;) {
            {
                std::unique_lock<std::mutex> locked(m_lock);
                m_changed.wait(locked, [&] { return m_finishing || !mine.empty() || !m_adopted.empty(); });
                if (m_finishing)
                    break;
                mine.insert(mine.end(), m_adopted.begin(), m_adopted.end());
                m_adopted.clear();
            }
            // Each looked at in turn, within about a fifth of a second for them all, so that
            // new ones and the end of the program are seen soon.
            const int slice = std::max(5, 200 / int(mine.size()));
            for (auto it = mine.begin(); it != mine.end();) {
                QProcess* p = *it;
                if (p->state() == QProcess::Running)
                    p->kill();
                if (p->state() == QProcess::NotRunning || p->waitForFinished(slice)) {
                    delete p;
                    it = mine.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // Our program exits: what still runs goes with it (dieWithParent). The objects are
        // left, as their destructors would wait for their programs.
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<QProcess*> m_adopted;
    bool m_finishing = false;
};

Reaper& reaper()
{
    struct Holder {
        Reaper thread;
        Holder() { thread.start(); }
        ~Holder() { thread.finish(); }
    };
    static Holder holder;
    return holder.thread;
}

} // namespace

void reapWhenEnded(std::unique_ptr<QProcess> process)
{
    if (!process)
        return;
    if (process->state() == QProcess::NotRunning) {
        process.reset();
        return;
    }
    reaper().adopt(std::move(process));
}

bool killAndWait(const std::vector<QProcess*>& processes)
{
    for (QProcess* p : processes)
        if (p->state() != QProcess::NotRunning)
            p->kill();
    QDeadlineTimer deadline(kKilledWaitMs);
    bool all = true;
    for (QProcess* p : processes)
        if (p->state() != QProcess::NotRunning && !p->waitForFinished(int(std::max<qint64>(1, deadline.remainingTime()))))
            all = false;
    return all;
}

RunResult runAndWait(const RunOptions& options)
{
    RunResult result;
    const QString name = displayName(options.program);

    if (const QString problem = startProblem(options); !problem.isEmpty()) {
        result.errorText = QStringLiteral("Could not start %1: %2").arg(options.program, problem);
        return result;
    }

    // On the heap: a program that does not end when killed is given up to be reaped later.
    auto owned = std::make_unique<QProcess>();
    QProcess& process = *owned;
    dieWithParent(process, keepInChild(options.inheritedDescriptors));
    process.setProgram(options.program);
    process.setArguments(options.arguments);
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
    process.setProcessEnvironment(options.environment);

    const bool readsStdout = options.captureOutput || bool(options.onOutput);
    const bool merged = readsStdout && options.mergeOutput;
    if (!readsStdout)
        process.setStandardOutputFile(QProcess::nullDevice());
    if (merged)
        process.setProcessChannelMode(QProcess::MergedChannels);
    else if (!options.captureOutput)
        process.setStandardErrorFile(QProcess::nullDevice());
    if (options.input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());

    // Reading as data arrives keeps the pipes drained, so a chatty child never blocks on a
    // full pipe while we wait for it.
    const auto takeOutput = [&] {
        if (readsStdout) {
            const QByteArray chunk = process.readAllStandardOutput();
            if (!chunk.isEmpty()) {
                if (options.captureOutput)
                    result.standardOutput += chunk;
                if (options.onOutput)
                    options.onOutput(chunk);
            }
        }
        if (options.captureOutput && !merged)
            result.standardError += process.readAllStandardError();
    };
    // What the wait connects to the process, undone before the process is given up.
    QObject waiting;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &waiting, takeOutput);
    QObject::connect(&process, &QProcess::readyReadStandardError, &waiting, takeOutput);

    // Timers need an event loop; without an application the blocking wait below does their job.
    const bool useEventLoop = QCoreApplication::instance() != nullptr;
    StopReason stopReason = StopReason::None;
    QElapsedTimer stopClock;
    // Since the program was killed: it is waited for no longer than kKilledWaitMs from then.
    QElapsedTimer killClock;
    const auto kill = [&] {
        if (!killClock.isValid()) {
            process.kill();
            killClock.start();
        }
    };
    QTimer killTimer;
    killTimer.setSingleShot(true);
    QObject::connect(&killTimer, &QTimer::timeout, &waiting, kill);
    const auto requestStop = [&](StopReason reason) {
        if (stopReason != StopReason::None || process.state() == QProcess::NotRunning)
            return;
        stopReason = reason;
        stopClock.start();
        process.terminate();
        if (useEventLoop)
            killTimer.start(kTerminateGraceMs);
    };
    const auto cancelRequested = [&] {
        return options.cancelRequested && options.cancelRequested();
    };
    StallWatch stallWatch(options.stallMs);
    const auto stalled = [&] { return stallWatch.stalled({process.processId()}); };
    const int pollMs = std::max(1, options.pollIntervalMs);

    // The program's start is waited for as the program is, below, and not on its own: a start
    // held by storage that does not answer (it closes a file of ours on that storage) is
    // stopped at the stall limit, a time-out or a cancel, as the program would be, while the
    // wait goes on answering.
    bool startFailed = false;
    QObject::connect(&process, &QProcess::errorOccurred, &waiting, [&startFailed](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            startFailed = true;
    });
    QObject::connect(&process, &QProcess::started, &waiting, [&] {
        if (stopReason != StopReason::None)
            return;
        if (!options.input.isEmpty()) {
            process.write(options.input);
            process.closeWriteChannel();
        }
        if (options.onStarted)
            options.onStarted();
    });
    process.start();

    if (useEventLoop) {
        // The wait holds the user's input back until the child has ended (waiting::Loop).
        // A program that has not ended a moment after it was killed is not waited for on.
        waiting::Loop loop;
        QObject inLoop;
        QObject::connect(&process, &QProcess::finished, &inLoop, [&loop] { loop.quit(); });
        QObject::connect(&process, &QProcess::errorOccurred, &inLoop, [&loop](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                loop.quit();
        });
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &inLoop,
                         [&] { requestStop(StopReason::TimedOut); });
        if (options.timeoutMs >= 0)
            deadline.start(options.timeoutMs);
        QTimer cancelPoll;
        QObject::connect(&cancelPoll, &QTimer::timeout, &inLoop, [&] {
            if (killClock.isValid() && killClock.elapsed() >= kKilledWaitMs)
                loop.quit();
            else if (cancelRequested())
                requestStop(StopReason::Cancelled);
            else if (stalled())
                requestStop(StopReason::Stalled);
        });
        cancelPoll.start(pollMs);
        if (process.state() != QProcess::NotRunning)
            loop.exec();
    }

    // Without an application there is no event loop to wait in. With one, getting here while
    // the child still runs means our loop was told to exit (the application is quitting): the
    // child is stopped rather than left behind, and further event loops would return at once.
    bool leftBehind = false;
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning) {
        if (killClock.isValid() && killClock.elapsed() >= kKilledWaitMs) {
            leftBehind = true;
            break;
        }
        if (useEventLoop)
            requestStop(StopReason::LoopLeft);
        int slice = pollMs;
        if (stopReason == StopReason::None && options.timeoutMs >= 0)
            slice = std::clamp(int(options.timeoutMs - clock.elapsed()), 1, slice);
        if (process.waitForFinished(slice))
            break;
        if (stopReason == StopReason::None) {
            if (options.timeoutMs >= 0 && clock.elapsed() >= options.timeoutMs)
                requestStop(StopReason::TimedOut);
            else if (cancelRequested())
                requestStop(StopReason::Cancelled);
            else if (stalled())
                requestStop(StopReason::Stalled);
        } else if (stopClock.elapsed() >= kTerminateGraceMs) {
            kill();
        }
    }
    takeOutput();
    killTimer.stop();
    if (leftBehind) {
        // Held by the kernel (storage that does not answer): it is reaped when it ends.
        result.leftBehind = true;
        QObject::disconnect(&process, nullptr, &waiting, nullptr);
        reapWhenEnded(std::move(owned));
    }

    if (startFailed && stopReason == StopReason::None) {
        result.errorText = QStringLiteral("Could not start %1: %2").arg(options.program, process.errorString());
        return result;
    }
    switch (stopReason) {
    case StopReason::TimedOut:
        result.outcome = Outcome::TimedOut;
        result.errorText = QStringLiteral("%1 did not finish within %2")
                               .arg(name, describeDuration(options.timeoutMs));
        return result;
    case StopReason::Stalled:
        result.outcome = Outcome::TimedOut;
        result.stalled = true;
        result.errorText = QStringLiteral("%1 made no progress for %2 (read, wrote and computed nothing) and was stopped")
                               .arg(name, describeDuration(options.stallMs));
        return result;
    case StopReason::Cancelled:
        result.outcome = Outcome::Cancelled;
        result.errorText = QStringLiteral("Cancelled");
        return result;
    case StopReason::LoopLeft:
        result.outcome = Outcome::Cancelled;
        result.errorText = QStringLiteral("Cancelled: %1 was stopped because the application is "
                                          "quitting")
                               .arg(name);
        return result;
    case StopReason::None:
        break;
    }
    const bool crashed = process.exitStatus() == QProcess::CrashExit;
    result.signal = endingSignal(crashed, process.exitCode());
    if (crashed) {
        result.outcome = Outcome::Crashed;
        result.errorText = result.signal != 0 ? QStringLiteral("%1 was ended by %2").arg(name, signalText(result.signal))
                                              : QStringLiteral("%1 crashed").arg(name);
        return result;
    }
    result.outcome = Outcome::Finished;
    result.exitCode = process.exitCode();
    if (result.signal != 0)
        result.errorText = QStringLiteral("%1 was ended by %2").arg(name, signalText(result.signal));
    else if (result.exitCode != 0)
        result.errorText = QStringLiteral("%1 exited with code %2").arg(name).arg(result.exitCode);
    return result;
}

RunResult runAndWait(const QString& program, const QStringList& arguments, int timeoutMs)
{
    RunOptions options;
    options.program = program;
    options.arguments = arguments;
    options.timeoutMs = timeoutMs;
    return runAndWait(options);
}

QString describeCommand(const QString& program, const QStringList& arguments)
{
    QStringList parts{quoteForLog(program)};
    for (const QString& argument : arguments)
        parts << quoteForLog(argument);
    return parts.join(QLatin1Char(' '));
}

} // namespace process

#include "Warden.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace process::warden {

namespace {

bool processEnded(int pidfd)
{
    // A pidfd is readable once its process has ended.
    pollfd one{pidfd, POLLIN, 0};
    return ::poll(&one, 1, 0) != 0;
}

// The process group of process `pid` now; -1 when there is no such process. Asked of the
// kernel, not read from /proc/<pid>/stat: that read waits while the process is held in its
// start (a program whose start closes a file of storage that does not answer), and the scan
// below looks at every process of the machine.
pid_t processGroupOf(pid_t pid)
{
    return ::getpgid(pid);
}

struct Watched {
    pid_t pid;
    int pidfd;
};

// The processes of ours in the groups of `leaders`, gathered into `members` as they are
// found.
void gatherMembers(const std::vector<Watched>& leaders, std::vector<Watched>& members)
{
    std::vector<pid_t> proven;
    for (const Watched& leader : leaders) {
        // Read, then seen alive: what was read was of that process.
        bool ours = processGroupOf(leader.pid) == leader.pid && !processEnded(leader.pidfd);
        for (const Watched& member : members)
            ours = ours || (processGroupOf(member.pid) == leader.pid && !processEnded(member.pidfd));
        if (ours)
            proven.push_back(leader.pid);
    }
    if (proven.empty())
        return;
    DIR* folder = ::opendir("/proc");
    if (!folder)
        return;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (number <= 0 || *end != '\0')
            continue;
        const pid_t pid = pid_t(number);
        const pid_t group = processGroupOf(pid);
        if (std::find(proven.begin(), proven.end(), group) == proven.end()
            || std::any_of(members.begin(), members.end(), [pid](const Watched& m) { return m.pid == pid; }))
            continue;
        const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0)
            continue;
        // Still in the group once the pidfd holds it, and alive after that was read.
        if (processGroupOf(pid) == group && !processEnded(fd))
            members.push_back({pid, fd});
        else
            ::close(fd);
    }
    ::closedir(folder);
}

// Asks every process in the groups of `children` to end, once (a second SIGTERM makes ffmpeg
// give up the end of its file), waits up to the grace period, then kills what is left.
void endGroups(const std::vector<Watched>& children)
{
    std::vector<Watched> members;
    size_t asked = 0;
    const auto askNew = [&](int signal) {
        gatherMembers(children, members);
        for (; asked < members.size(); ++asked)
            ::syscall(SYS_pidfd_send_signal, members[asked].pidfd, signal, nullptr, 0);
    };
    const auto allEnded = [&] {
        return std::all_of(members.begin(), members.end(), [](const Watched& m) { return processEnded(m.pidfd); });
    };
    askNew(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTerminateGraceMs);
    for (int round = 1; !allEnded() && std::chrono::steady_clock::now() < deadline; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // What a process asked to end starts meanwhile is asked too.
        if (round % 10 == 0)
            askNew(SIGTERM);
    }
    if (allEnded())
        return;
    asked = 0;
    askNew(SIGKILL);
}

} // namespace

void run()
{
    ::prctl(PR_SET_NAME, "orbette warden");
    // The program counts on us only once we say so: a program file that is not ours, or one
    // that cannot run, says nothing before its end.
    const Note runs{kRuns, ::getpid()};
    ::send(kDescriptor, &runs, sizeof runs, MSG_NOSIGNAL);
    std::vector<Watched> children;
    const auto forget = [&children](pid_t pid) {
        for (auto it = children.begin(); it != children.end(); ++it)
            if (it->pid == pid) {
                ::close(it->pidfd);
                children.erase(it);
                return;
            }
    };
    for (;;) {
        Note note{};
        iovec data{&note, sizeof note};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxNoteDescriptors)];
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(kDescriptor, &message, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != ssize_t(sizeof note))
            break; // the program has ended
        std::vector<int> fds;
        if (const cmsghdr* part = CMSG_FIRSTHDR(&message);
            part && part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_RIGHTS) {
            fds.resize((part->cmsg_len - CMSG_LEN(0)) / sizeof(int));
            std::memcpy(fds.data(), CMSG_DATA(part), fds.size() * sizeof(int));
        }
        if (note.kind == kEndAll)
            break;
        forget(note.pid);
        // A child that could not run its program is never reported gone.
        for (auto it = children.begin(); it != children.end();)
            if (processEnded(it->pidfd)) {
                ::close(it->pidfd);
                it = children.erase(it);
            } else {
                ++it;
            }
        if (note.kind == kStarted && !fds.empty())
            children.push_back({note.pid, fds.front()});
        else
            for (const int fd : fds)
                ::close(fd);
    }
    endGroups(children);
    ::_exit(0);
}

} // namespace process::warden

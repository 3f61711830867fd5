#include "Process.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

// A program killed while its child starts, before it has learnt that the child runs: the
// child kills it just before it runs its program. Argument: a file that the child writes its
// process id into first. The child's program runs until something ends it.
int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const int pidFile = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (pidFile < 0)
        return 2;
    const pid_t program = ::getpid();
    QProcess child;
    child.setProgram(QStringLiteral("/bin/sh"));
    child.setArguments({QStringLiteral("-c"), QStringLiteral("while :; do sleep 0.05; done")});
    process::dieWithParent(child, [pidFile, program] {
        // Async-signal-safe calls only: the number is written out by hand.
        char digits[16];
        char* const end = digits + sizeof digits;
        char* at = end;
        pid_t pid = ::getpid();
        do
            *--at = char('0' + pid % 10);
        while ((pid /= 10) > 0 && at > digits);
        [[maybe_unused]] const ssize_t written = ::write(pidFile, at, size_t(end - at));
        ::kill(program, SIGKILL);
        // Until the program has gone (ten seconds at most).
        const timespec moment{0, 1000000};
        for (int k = 0; k < 10000 && ::getppid() == program; ++k)
            ::nanosleep(&moment, nullptr);
    });
    child.start();
    child.waitForFinished(-1);
    return 1;
}

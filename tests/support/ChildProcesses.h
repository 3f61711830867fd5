#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <functional>
#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>

// The processes whose parent is `parent`, named `name`: from the parent's lists of its
// children, one a thread, and each child's name, and nothing else of any process: reading
// a process's /proc/<pid>/stat waits while it is held in its start (a program whose start
// closes a file of storage that does not answer), however long that lasts.
inline QList<pid_t> childrenOf(pid_t parent, const QByteArray& name)
{
    QList<pid_t> found;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(parent));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& number : children.readAll().split(' ')) {
            bool isNumber = false;
            const pid_t pid = number.trimmed().toInt(&isNumber);
            if (!isNumber || found.contains(pid))
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll() == name + '\n')
                found << pid;
        }
    }
    return found;
}

// Whether `pid` has ended within `ms`. Orphans that come to this process (a
// subreaper) are reaped here.
inline bool endsWithin(pid_t pid, int ms)
{
    QElapsedTimer clock;
    clock.start();
    do {
        int status = 0;
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid || (reaped < 0 && ::kill(pid, 0) != 0 && errno == ESRCH))
            return true;
        QThread::msleep(20);
    } while (clock.elapsed() < ms);
    return false;
}

// The first ffmpeg that `parent` runs, once `ready()` holds as well: 0 when
// that has not come about within `ms`.
inline pid_t ffmpegOnceReady(pid_t parent, const std::function<bool()>& ready, int ms = 30000)
{
    QElapsedTimer clock;
    clock.start();
    do {
        const QList<pid_t> children = childrenOf(parent, "ffmpeg");
        if (!children.isEmpty() && ready())
            return children.first();
        QThread::msleep(20);
    } while (clock.elapsed() < ms);
    return 0;
}

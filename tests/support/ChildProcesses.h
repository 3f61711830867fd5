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

// The processes whose parent is `parent`, named `name`.
inline QList<pid_t> childrenOf(pid_t parent, const QByteArray& name)
{
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold blanks, so it is found by its brackets.
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('(');
        const qsizetype close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        if (rest.size() > 1 && text.mid(open + 1, close - open - 1) == name && rest[1].toInt() == parent)
            found << pid;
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

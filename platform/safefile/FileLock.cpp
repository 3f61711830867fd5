#include "FileLock.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

#include <cerrno>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <system_error>

namespace {

constexpr int kPollMs = 5;

// QLockFile says no more than that it failed when the lock file could not be
// made or written; a file system without a free block or inode is the usual
// cause, and the one worth telling.
bool noRoomIn(const QString& folder)
{
    struct statvfs room {};
    if (::statvfs(QFile::encodeName(folder).constData(), &room) != 0)
        return false;
    return room.f_bavail == 0 || (room.f_files > 0 && room.f_favail == 0);
}

QString reasonOf(const QLockFile& lock)
{
    switch (lock.error()) {
    case QLockFile::LockFailedError:
        return QStringLiteral("another program kept the file locked");
    case QLockFile::PermissionError:
        return QStringLiteral("the lock file cannot be created (no permission)");
    case QLockFile::UnknownError:
    case QLockFile::NoError:
        break;
    }
    if (noRoomIn(QFileInfo(lock.fileName()).absolutePath()))
        return QString::fromStdString(std::generic_category().message(ENOSPC));
    return QStringLiteral("the lock file cannot be created");
}

// A writer killed between making the lock file and writing its process id
// into it leaves an empty lock, which QLockFile would honour for half a minute.
// The id follows the making at once, so a lock file that names no process a
// second after it was made is such a leftover. Removing it takes the native
// lock that a live holder keeps on its file, so a lock in use stays.
void removeLockLeftEmpty(QLockFile& lock)
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (lock.getLockInfo(&pid, &host, &application))
        return;
    const QFileInfo file(lock.fileName());
    if (file.exists() && file.lastModified().msecsTo(QDateTime::currentDateTime()) > 1000)
        lock.removeStaleLockFile();
}

} // namespace

QString takeLock(QLockFile& lock, int waitMs)
{
    QDeadlineTimer deadline(waitMs);
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired())
            return reasonOf(lock);
        removeLockLeftEmpty(lock);
        QThread::msleep(kPollMs);
    }
    return {};
}

bool takeFreedLock(int fd, const QDeadlineTimer& until)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (until.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

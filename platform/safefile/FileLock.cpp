#include "FileLock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

#include <cerrno>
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

} // namespace

QString takeLock(QLockFile& lock, int waitMs)
{
    QDeadlineTimer deadline(waitMs);
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired())
            return reasonOf(lock);
        QThread::msleep(kPollMs);
    }
    return {};
}

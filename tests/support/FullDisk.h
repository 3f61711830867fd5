#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "OwnMountNamespace.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <system_error>
#include <unistd.h>

// A small real file system (tmpfs) mounted for the fixture's lifetime, which
// fill() then packs to the last byte, so that writes fail with "No space left
// on device" where a full disk makes them fail. As root the file system is
// mounted directly; otherwise (or when root may not mount here) the process
// first moves into its own user and mount namespace. error() says why the
// file system could not be had.
class FullDisk {
public:
    explicit FullDisk(const char* options = "size=64k")
    {
        if (!holder_.isValid()) {
            error_ = QStringLiteral("no temporary folder");
            return;
        }
        path_ = holder_.path() + QStringLiteral("/disk");
        if (!QDir().mkpath(path_)) {
            error_ = QStringLiteral("cannot make %1").arg(path_);
            return;
        }
        const QByteArray where = QFile::encodeName(path_);
        const auto mountHere = [&] {
            return ::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
        };
        if (::geteuid() == 0 && mountHere()) {
            mounted_ = true;
            return;
        }
        const int refused = errno;
        if (!enterOwnMountNamespace(&error_)) {
            if (::geteuid() == 0)
                error_ = QStringLiteral("mount tmpfs: %1; %2").arg(reason(refused), error_);
            return;
        }
        if (!mountHere()) {
            error_ = QStringLiteral("mount tmpfs: %1").arg(reason(errno));
            return;
        }
        mounted_ = true;
    }
    ~FullDisk()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool isValid() const { return mounted_; }
    QString error() const { return error_; }
    QString path() const { return path_; }
    QString filePath(const QString& name) const { return path_ + QLatin1Char('/') + name; }

    // Writes a filler file until the file system takes not one byte more, or,
    // with `leaveFree`, all but that much (a page of tmpfs holds a small file:
    // room for a lock file, say, but for nothing after it).
    bool fill(qint64 leaveFree = 0)
    {
        const QString spare = filePath(QStringLiteral(".spare"));
        if (leaveFree > 0) {
            QFile file(spare);
            if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(leaveFree, 's')) != leaveFree
                || !file.flush())
                return false;
        }
        const int fd = ::open(QFile::encodeName(filePath(QStringLiteral(".filler"))).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        for (qsizetype chunk = block.size(); chunk >= 1; chunk /= 2) {
            while (::write(fd, block.constData(), size_t(chunk)) == chunk) { }
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full && (leaveFree == 0 || QFile::remove(spare));
    }

    // Mounts the file system again read-only, as it is: writes fail with "Read-only file
    // system" from then on.
    bool makeReadOnly()
    {
        return mounted_
            && ::mount(nullptr, QFile::encodeName(path_).constData(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                       nullptr)
            == 0;
    }

    // The names in the file system's top folder, the filler left out.
    QStringList names() const
    {
        QStringList list = QDir(path_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                                 QDir::Name);
        list.removeAll(QStringLiteral(".filler"));
        return list;
    }

private:
    static QString reason(int error) { return QString::fromStdString(std::generic_category().message(error)); }

    QTemporaryDir holder_;
    QString path_;
    QString error_;
    bool mounted_ = false;
};

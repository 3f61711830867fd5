#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "OwnMountNamespace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mount.h>
#include <system_error>
#include <unistd.h>

// A share that stopped answering, for real: a FUSE file system mounted for the fixture's
// lifetime whose server never answers. Every call on a name under it (stat, access, open, a
// folder's listing) waits in the kernel, as on a network share that went away, until
// release(); then each fails with "Transport endpoint is not connected". Made before the
// process starts a thread, it is mounted in a mount namespace of the process's own (with a
// user namespace unless run as root), which its children share; error() says why it could
// not be had.
class DeadShare {
public:
    DeadShare()
    {
        if (!holder_.isValid()) {
            error_ = QStringLiteral("no temporary folder");
            return;
        }
        path_ = holder_.path() + QStringLiteral("/share");
        if (!QDir().mkpath(path_)) {
            error_ = QStringLiteral("cannot make %1").arg(path_);
            return;
        }
        fd_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = QStringLiteral("open /dev/fuse: %1").arg(reason(errno));
            return;
        }
        const QByteArray where = QFile::encodeName(path_);
        const auto mountHere = [&] {
            char options[128];
            std::snprintf(options, sizeof options, "fd=%d,rootmode=40000,user_id=%u,group_id=%u", fd_,
                          unsigned(::geteuid()), unsigned(::getegid()));
            return ::mount("deadshare", where.constData(), "fuse.deadshare", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                           options)
                == 0;
        };
        // In a mount namespace of its own where that can be had, so that the share goes
        // with the process however it ends, and nothing else on the machine comes upon it.
        if (onlyThread()) {
            if (!enterPrivateMounts(&error_))
                return;
        } else if (::geteuid() != 0) {
            error_ = QStringLiteral("threads run already: no namespace of its own can be entered");
            return;
        }
        if (!mountHere()) {
            error_ = QStringLiteral("mount fuse: %1").arg(reason(errno));
            return;
        }
        mounted_ = true;
    }
    ~DeadShare()
    {
        release();
        if (mounted_)
            ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
    }
    DeadShare(const DeadShare&) = delete;
    DeadShare& operator=(const DeadShare&) = delete;

    bool isValid() const { return mounted_; }
    QString error() const { return error_; }
    QString path() const { return path_; }
    QString filePath(const QString& name) const { return path_ + QLatin1Char('/') + name; }

    // The share goes away: every call that waits on it ends, failing, and later ones fail at once.
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    static QString reason(int error) { return QString::fromStdString(std::generic_category().message(error)); }

    QTemporaryDir holder_;
    QString path_;
    QString error_;
    int fd_ = -1;
    bool mounted_ = false;
};

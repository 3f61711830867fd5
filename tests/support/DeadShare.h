#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "OwnMountNamespace.h"

#include <linux/fuse.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

// A share that stopped answering, for real: a FUSE file system mounted for the fixture's
// lifetime whose server takes each request and never answers it, as the server of a network
// share that went away does. Every call on a name under it (stat, access, open, a folder's
// listing) waits in the kernel until release(); then each fails with "Transport endpoint is
// not connected". As the request was taken, the kernel waits for its answer even when the
// caller is killed: a program in such a call cannot end (nor be reaped) before release().
// requests() counts the requests taken. Made before the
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
        if (::pipe2(wake_, O_CLOEXEC) != 0) {
            error_ = QStringLiteral("pipe: %1").arg(reason(errno));
            mounted_ = false;
            return;
        }
        server_ = std::thread([this] { serve(); });
    }
    ~DeadShare()
    {
        release();
        for (const int fd : wake_)
            if (fd >= 0)
                ::close(fd);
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
        if (server_.joinable()) {
            const char byte = 0;
            [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
            server_.join();
        }
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // The requests the server took, the first (the kernel's opening handshake) not counted.
    int requests() const { return requests_; }

private:
    // Answers the kernel's opening handshake, then takes every request and answers none,
    // until release().
    void serve()
    {
        std::vector<char> buffer(FUSE_MIN_READ_BUFFER + (1 << 20));
        for (;;) {
            pollfd watched[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (watched[1].revents != 0)
                return;
            const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == ENOENT)
                    continue;
                return;
            }
            if (size_t(got) < sizeof(fuse_in_header))
                continue;
            fuse_in_header in {};
            std::memcpy(&in, buffer.data(), sizeof in);
            if (in.opcode != FUSE_INIT) {
                ++requests_;
                continue;
            }
            fuse_init_in asked {};
            std::memcpy(&asked, buffer.data() + sizeof in, std::min(sizeof asked, size_t(got) - sizeof in));
            struct {
                fuse_out_header header;
                fuse_init_out init;
            } reply {};
            reply.header.len = sizeof reply;
            reply.header.unique = in.unique;
            reply.init.major = FUSE_KERNEL_VERSION;
            reply.init.minor = std::min<uint32_t>(asked.minor, FUSE_KERNEL_MINOR_VERSION);
            reply.init.max_readahead = asked.max_readahead;
            reply.init.max_write = 1 << 20;
            reply.init.max_background = 16;
            reply.init.congestion_threshold = 12;
            [[maybe_unused]] const ssize_t written = ::write(fd_, &reply, sizeof reply);
        }
    }

    static QString reason(int error) { return QString::fromStdString(std::generic_category().message(error)); }

    QTemporaryDir holder_;
    QString path_;
    QString error_;
    int fd_ = -1;
    bool mounted_ = false;
    int wake_[2] = {-1, -1};
    std::thread server_;
    std::atomic<int> requests_{0};
};

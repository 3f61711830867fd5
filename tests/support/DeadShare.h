#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "DeadlineEndings.h"
#include "OwnMountNamespace.h"

#include <linux/fuse.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
// requests() counts the requests taken.
//
// The share can also answer: answer() makes it serve the files of a folder (read and written
// there), each call answered after a delay of its choice (slow storage), until
// stopAnswering() (the share dies mid-work, for every call or for reads alone); answer()
// again answers what it held and what comes. Reads are served as asked, nothing cached, so
// reads() counts the reads a program makes (readsAsked() lists them), unless keepCache()
// makes it keep them as a network file system does; failReads() and failOpens() make chosen
// reads and openings fail with an error of its choice (EINTR, EAGAIN). Made before the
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
        // A deadline that passes lets the share go before it ends the program.
        DeadlineEndings::add(this, [this] { release(); });
    }
    ~DeadShare()
    {
        DeadlineEndings::remove(this);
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
    // The reads of files' contents among them, and the bytes they were answered with.
    int reads() const { return reads_; }
    qint64 bytesRead() const { return bytesRead_; }
    // The reads of files' contents that failReads() let through, in the order they came.
    struct Read {
        qint64 offset = 0;
        qint64 size = 0; // as asked
    };
    std::vector<Read> readsAsked() const
    {
        const std::lock_guard<std::mutex> locked(lock_);
        return readsAsked_;
    }

    // From now on the files opened are read through the kernel's page cache, which keeps what
    // was read for every later opening (a network file system's way), or (false) each read
    // reaches the share as asked.
    void keepCache(bool cached) { cached_ = cached; }

    // From now on the reads that ask for bytes from `from` on fail with `error`: each one, or
    // every `every`-th of them (counted from this call on). An error of 0 fails none.
    void failReads(int error, qint64 from = 0, int every = 1)
    {
        const std::lock_guard<std::mutex> locked(lock_);
        failError_ = error;
        failFrom_ = from;
        failEvery_ = std::max(1, every);
        readsSinceFault_ = 0;
    }

    // From now on the openings of files fail with `error`: each one, or every `every`-th of
    // them, the first one first (counted from this call on); with `times`, only so many. An
    // error of 0 fails none. opens() counts the openings asked, failed or not.
    void failOpens(int error, int every = 1, int times = 0)
    {
        const std::lock_guard<std::mutex> locked(lock_);
        failOpenError_ = error;
        failOpenEvery_ = std::max(1, every);
        failOpenTimes_ = times;
        opensSinceFault_ = 0;
        openFaults_ = 0;
    }
    int opens() const { return opens_; }

    // From now on every call is answered from the files of `folder`, each `delayMs` after it
    // came (only the reads of files' contents, with `readsOnly`); the calls held so far are
    // answered now.
    void answer(const QString& folder, int delayMs = 0, bool readsOnly = false)
    {
        {
            const std::lock_guard<std::mutex> locked(lock_);
            folder_ = QFile::encodeName(folder).toStdString();
            delayMs_ = delayMs;
            delayReadsOnly_ = readsOnly;
            silence_ = Silence::None;
        }
        wake(kChanged);
    }
    enum class Silence { None, Everything, Reads };
    // From now on the calls (every one, or the reads of files' contents alone) are taken and
    // never answered, until answer() or release().
    void stopAnswering(Silence what = Silence::Everything)
    {
        {
            const std::lock_guard<std::mutex> locked(lock_);
            silence_ = what;
        }
        wake(kChanged);
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr char kStop = 0;
    static constexpr char kChanged = 1;

    struct Request {
        std::vector<char> bytes;
        Clock::time_point due; // time_point::max(): held
    };

    void wake(char why)
    {
        [[maybe_unused]] const ssize_t written = ::write(wake_[1], &why, 1);
    }

    std::chrono::milliseconds delayOf(uint32_t opcode) const
    {
        return std::chrono::milliseconds(!delayReadsOnly_ || opcode == FUSE_READ ? delayMs_ : 0);
    }

    bool silent(uint32_t opcode) const
    {
        return silence_ == Silence::Everything || (silence_ == Silence::Reads && opcode == FUSE_READ);
    }

    // Answers the kernel's opening handshake, then takes every request, answering each as the
    // share is told (none while it is dead), until release().
    void serve()
    {
        std::vector<char> buffer(FUSE_MIN_READ_BUFFER + (1 << 20));
        std::vector<Request> waiting;
        for (;;) {
            int timeout = -1;
            const Clock::time_point now = Clock::now();
            for (const Request& r : waiting)
                if (r.due != Clock::time_point::max())
                    timeout = std::max(0, int(std::min<long long>(
                        timeout < 0 ? std::numeric_limits<int>::max() : timeout,
                        std::chrono::duration_cast<std::chrono::milliseconds>(r.due - now).count() + 1)));
            pollfd watched[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(watched, 2, timeout) < 0 && errno != EINTR)
                return;
            if (watched[1].revents != 0) {
                char why = kStop;
                if (::read(wake_[0], &why, 1) != 1 || why == kStop)
                    return;
                const std::lock_guard<std::mutex> locked(lock_);
                for (Request& r : waiting) {
                    fuse_in_header in {};
                    std::memcpy(&in, r.bytes.data(), sizeof in);
                    if (r.due == Clock::time_point::max() && !silent(in.opcode))
                        r.due = Clock::now() + delayOf(in.opcode);
                }
            }
            if (watched[0].revents != 0) {
                const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
                if (got < 0 && errno != EINTR && errno != EAGAIN && errno != ENOENT)
                    return;
                if (got >= ssize_t(sizeof(fuse_in_header)))
                    take(std::vector<char>(buffer.begin(), buffer.begin() + got), waiting);
            }
            std::vector<Request> due;
            const Clock::time_point then = Clock::now();
            for (auto it = waiting.begin(); it != waiting.end();) {
                if (it->due <= then) {
                    due.push_back(std::move(*it));
                    it = waiting.erase(it);
                } else {
                    ++it;
                }
            }
            for (const Request& r : due)
                handle(r.bytes);
        }
    }

    void take(std::vector<char> bytes, std::vector<Request>& waiting)
    {
        fuse_in_header in {};
        std::memcpy(&in, bytes.data(), sizeof in);
        if (in.opcode == FUSE_INIT) {
            init(bytes);
            return;
        }
        ++requests_;
        if (in.opcode == FUSE_READ)
            ++reads_;
        // Nothing answers these.
        if (in.opcode == FUSE_FORGET || in.opcode == FUSE_BATCH_FORGET || in.opcode == FUSE_INTERRUPT)
            return;
        const std::lock_guard<std::mutex> locked(lock_);
        const Clock::time_point due =
            silent(in.opcode) ? Clock::time_point::max() : Clock::now() + delayOf(in.opcode);
        waiting.push_back(Request{std::move(bytes), due});
    }

    void reply(uint64_t unique, int error, const void* payload = nullptr, size_t size = 0)
    {
        std::vector<char> out(sizeof(fuse_out_header) + (error == 0 ? size : 0));
        fuse_out_header header {};
        header.len = uint32_t(out.size());
        header.error = -error;
        header.unique = unique;
        std::memcpy(out.data(), &header, sizeof header);
        if (error == 0 && size > 0)
            std::memcpy(out.data() + sizeof header, payload, size);
        [[maybe_unused]] const ssize_t written = ::write(fd_, out.data(), out.size());
    }

    static fuse_attr attrOf(const struct stat& info)
    {
        fuse_attr a {};
        a.ino = info.st_ino;
        a.size = uint64_t(info.st_size);
        a.blocks = uint64_t(info.st_blocks);
        a.atime = uint64_t(info.st_atim.tv_sec);
        a.atimensec = uint32_t(info.st_atim.tv_nsec);
        a.mtime = uint64_t(info.st_mtim.tv_sec);
        a.mtimensec = uint32_t(info.st_mtim.tv_nsec);
        a.ctime = uint64_t(info.st_ctim.tv_sec);
        a.ctimensec = uint32_t(info.st_ctim.tv_nsec);
        a.mode = info.st_mode;
        a.nlink = uint32_t(info.st_nlink);
        a.uid = info.st_uid;
        a.gid = info.st_gid;
        a.rdev = uint32_t(info.st_rdev);
        a.blksize = uint32_t(info.st_blksize);
        return a;
    }

    // The path in the served folder of node `node` and, when given, of `name` in it.
    std::string pathOf(uint64_t node, const char* name = nullptr)
    {
        std::string path;
        {
            const std::lock_guard<std::mutex> locked(lock_);
            path = folder_;
        }
        const auto found = names_.find(node);
        if (node != FUSE_ROOT_ID && found != names_.end())
            path += found->second;
        if (name)
            path += std::string("/") + name;
        return path;
    }

    // Answers with the entry of `path` (looked at now) and `extra` after it (an opening's).
    void replyEntry(uint64_t unique, const std::string& path, const void* extra = nullptr, size_t extraSize = 0)
    {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            reply(unique, errno);
            return;
        }
        std::string relative = path.substr(pathOf(FUSE_ROOT_ID).size());
        uint64_t node = 0;
        for (const auto& [id, name] : names_)
            if (name == relative)
                node = id;
        if (node == 0) {
            node = nextNode_++;
            names_[node] = relative;
        }
        fuse_entry_out entry {};
        entry.nodeid = node;
        entry.attr = attrOf(info);
        std::vector<char> out(sizeof entry + extraSize);
        std::memcpy(out.data(), &entry, sizeof entry);
        if (extraSize > 0)
            std::memcpy(out.data() + sizeof entry, extra, extraSize);
        reply(unique, 0, out.data(), out.size());
    }

    void replyAttr(uint64_t unique, int fd, const std::string& path)
    {
        struct stat info {};
        if ((fd >= 0 ? ::fstat(fd, &info) : ::lstat(path.c_str(), &info)) != 0) {
            reply(unique, errno);
            return;
        }
        fuse_attr_out attr {};
        attr.attr = attrOf(info);
        reply(unique, 0, &attr, sizeof attr);
    }

    void handle(const std::vector<char>& bytes)
    {
        fuse_in_header in {};
        std::memcpy(&in, bytes.data(), sizeof in);
        const char* body = bytes.data() + sizeof in;
        const auto arg = [&](auto& value) { std::memcpy(&value, body, std::min(sizeof value, bytes.size() - sizeof in)); };
        const auto fail = [&](int error) { reply(in.unique, error); };
        const auto result = [&](int r) { reply(in.unique, r == 0 ? 0 : errno); };
        if (folder_.empty()) {
            fail(ENOENT);
            return;
        }
        switch (in.opcode) {
        case FUSE_LOOKUP:
            replyEntry(in.unique, pathOf(in.nodeid, body));
            return;
        case FUSE_GETATTR: {
            fuse_getattr_in a {};
            arg(a);
            replyAttr(in.unique, (a.getattr_flags & FUSE_GETATTR_FH) ? int(a.fh) : -1, pathOf(in.nodeid));
            return;
        }
        case FUSE_SETATTR: {
            fuse_setattr_in a {};
            arg(a);
            const std::string path = pathOf(in.nodeid);
            const int fd = (a.valid & FATTR_FH) ? int(a.fh) : -1;
            if ((a.valid & FATTR_SIZE)
                && (fd >= 0 ? ::ftruncate(fd, off_t(a.size)) : ::truncate(path.c_str(), off_t(a.size))) != 0) {
                fail(errno);
                return;
            }
            if ((a.valid & FATTR_MODE) && ::chmod(path.c_str(), a.mode & 07777) != 0) {
                fail(errno);
                return;
            }
            replyAttr(in.unique, fd, path);
            return;
        }
        case FUSE_OPEN:
        case FUSE_CREATE: {
            uint32_t flags = 0;
            uint32_t mode = 0;
            const char* name = nullptr;
            if (in.opcode == FUSE_OPEN) {
                fuse_open_in a {};
                arg(a);
                flags = a.flags;
            } else {
                fuse_create_in a {};
                arg(a);
                flags = a.flags;
                mode = a.mode & ~a.umask;
                name = body + sizeof a;
            }
            if (in.opcode == FUSE_OPEN) {
                ++opens_;
                const std::lock_guard<std::mutex> locked(lock_);
                if (failOpenError_ != 0 && opensSinceFault_++ % failOpenEvery_ == 0
                    && (failOpenTimes_ == 0 || openFaults_ < failOpenTimes_)) {
                    ++openFaults_;
                    fail(failOpenError_);
                    return;
                }
            }
            const std::string path = pathOf(in.nodeid, name);
            const int fd = ::open(path.c_str(), int(flags & ~uint32_t(O_NOCTTY)) | O_CLOEXEC, mode);
            if (fd < 0) {
                fail(errno);
                return;
            }
            fuse_open_out opened {};
            opened.fh = uint64_t(fd);
            // Every read reaches the server as asked: none is served from a cache. Or, for a
            // share that caches, what was read is kept (whoever opens the file next).
            opened.open_flags = cached_ ? FOPEN_KEEP_CACHE : FOPEN_DIRECT_IO;
            if (in.opcode == FUSE_OPEN)
                reply(in.unique, 0, &opened, sizeof opened);
            else
                replyEntry(in.unique, path, &opened, sizeof opened);
            return;
        }
        case FUSE_READ: {
            fuse_read_in a {};
            arg(a);
            {
                const std::lock_guard<std::mutex> locked(lock_);
                const bool counted = failError_ != 0 && qint64(a.offset + a.size) > failFrom_;
                if (counted && ++readsSinceFault_ % failEvery_ == 0) {
                    fail(failError_);
                    return;
                }
                readsAsked_.push_back(Read{qint64(a.offset), qint64(a.size)});
            }
            std::vector<char> data(a.size);
            const ssize_t got = ::pread(int(a.fh), data.data(), data.size(), off_t(a.offset));
            if (got < 0) {
                fail(errno);
            } else {
                bytesRead_ += got;
                reply(in.unique, 0, data.data(), size_t(got));
            }
            return;
        }
        case FUSE_WRITE: {
            fuse_write_in a {};
            arg(a);
            const ssize_t put = ::pwrite(int(a.fh), body + sizeof a, a.size, off_t(a.offset));
            if (put < 0) {
                fail(errno);
                return;
            }
            fuse_write_out written {};
            written.size = uint32_t(put);
            reply(in.unique, 0, &written, sizeof written);
            return;
        }
        case FUSE_RELEASE: {
            fuse_release_in a {};
            arg(a);
            ::close(int(a.fh));
            reply(in.unique, 0);
            return;
        }
        case FUSE_FLUSH:
            reply(in.unique, 0);
            return;
        case FUSE_FSYNC: {
            fuse_fsync_in a {};
            arg(a);
            result(::fsync(int(a.fh)));
            return;
        }
        case FUSE_OPENDIR: {
            const std::string path = pathOf(in.nodeid);
            DIR* folder = ::opendir(path.c_str());
            if (!folder) {
                fail(errno);
                return;
            }
            std::vector<std::pair<std::string, unsigned>> listing;
            while (const dirent* e = ::readdir(folder))
                listing.emplace_back(e->d_name, unsigned(e->d_type));
            ::closedir(folder);
            const uint64_t handle = nextListing_++;
            listings_[handle] = std::move(listing);
            fuse_open_out opened {};
            opened.fh = handle;
            reply(in.unique, 0, &opened, sizeof opened);
            return;
        }
        case FUSE_READDIR: {
            fuse_read_in a {};
            arg(a);
            const auto& listing = listings_[a.fh];
            std::vector<char> out;
            for (size_t k = size_t(a.offset); k < listing.size(); ++k) {
                const std::string& name = listing[k].first;
                const size_t size = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + name.size());
                if (out.size() + size > a.size)
                    break;
                std::vector<char> entry(size, 0);
                fuse_dirent d {};
                d.ino = uint64_t(k + 2);
                d.off = k + 1;
                d.namelen = uint32_t(name.size());
                d.type = listing[k].second;
                std::memcpy(entry.data(), &d, FUSE_NAME_OFFSET);
                std::memcpy(entry.data() + FUSE_NAME_OFFSET, name.data(), name.size());
                out.insert(out.end(), entry.begin(), entry.end());
            }
            reply(in.unique, 0, out.data(), out.size());
            return;
        }
        case FUSE_RELEASEDIR: {
            fuse_release_in a {};
            arg(a);
            listings_.erase(a.fh);
            reply(in.unique, 0);
            return;
        }
        case FUSE_MKDIR: {
            fuse_mkdir_in a {};
            arg(a);
            const std::string path = pathOf(in.nodeid, body + sizeof a);
            if (::mkdir(path.c_str(), a.mode & ~a.umask) != 0)
                fail(errno);
            else
                replyEntry(in.unique, path);
            return;
        }
        case FUSE_UNLINK:
            result(::unlink(pathOf(in.nodeid, body).c_str()));
            return;
        case FUSE_RMDIR:
            result(::rmdir(pathOf(in.nodeid, body).c_str()));
            return;
        case FUSE_RENAME:
        case FUSE_RENAME2: {
            uint64_t into = 0;
            unsigned flags = 0;
            size_t skip = 0;
            if (in.opcode == FUSE_RENAME) {
                fuse_rename_in a {};
                arg(a);
                into = a.newdir;
                skip = sizeof a;
            } else {
                fuse_rename2_in a {};
                arg(a);
                into = a.newdir;
                flags = a.flags;
                skip = sizeof a;
            }
            const char* from = body + skip;
            const char* to = from + std::strlen(from) + 1;
            result(::renameat2(AT_FDCWD, pathOf(in.nodeid, from).c_str(), AT_FDCWD, pathOf(into, to).c_str(), flags));
            return;
        }
        case FUSE_STATFS: {
            struct statvfs info {};
            if (::statvfs(pathOf(FUSE_ROOT_ID).c_str(), &info) != 0) {
                fail(errno);
                return;
            }
            fuse_statfs_out out {};
            out.st.blocks = info.f_blocks;
            out.st.bfree = info.f_bfree;
            out.st.bavail = info.f_bavail;
            out.st.files = info.f_files;
            out.st.ffree = info.f_ffree;
            out.st.bsize = uint32_t(info.f_bsize);
            out.st.namelen = uint32_t(info.f_namemax);
            out.st.frsize = uint32_t(info.f_frsize);
            reply(in.unique, 0, &out, sizeof out);
            return;
        }
        default:
            fail(ENOSYS);
            return;
        }
    }

    void init(const std::vector<char>& bytes)
    {
        fuse_in_header in {};
        std::memcpy(&in, bytes.data(), sizeof in);
        {
            fuse_init_in asked {};
            std::memcpy(&asked, bytes.data() + sizeof in, std::min(sizeof asked, bytes.size() - sizeof in));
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
    std::atomic<int> reads_{0};
    std::atomic<qint64> bytesRead_{0};
    mutable std::mutex lock_;
    std::string folder_; // the served folder; empty: none
    std::vector<Read> readsAsked_;
    int failError_ = 0;
    qint64 failFrom_ = 0;
    int failEvery_ = 1;
    long readsSinceFault_ = 0;
    std::atomic<int> opens_{0};
    int failOpenError_ = 0;
    int failOpenEvery_ = 1;
    int failOpenTimes_ = 0;
    long opensSinceFault_ = 0;
    int openFaults_ = 0;
    std::atomic<bool> cached_{false};
    int delayMs_ = 0;
    bool delayReadsOnly_ = false;
    Silence silence_ = Silence::Everything;
    // The server thread's own.
    std::map<uint64_t, std::string> names_; // a node's path in the folder, from "/"
    uint64_t nextNode_ = FUSE_ROOT_ID + 1;
    std::map<uint64_t, std::vector<std::pair<std::string, unsigned>>> listings_;
    uint64_t nextListing_ = 1;
};

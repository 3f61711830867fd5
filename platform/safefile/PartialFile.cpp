#include "PartialFile.h"

#include "FileLock.h"
#include "NoteFile.h"
#include "Process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

constexpr int kTokenLength = 12;
constexpr int kMaxSuffix = 16;
// A lock file or mark holds its head and a name of at most NAME_MAX bytes.
constexpr qsizetype kMaxNote = 512;
// How long the ending of the program waits for what its stopped children started to let
// go of the locks of its partial files.
constexpr int kEndingWaitMs = 2000;
// Folders nested deeper than this inside a partial folder stay.
constexpr int kMaxDepth = 256;

const QByteArray kLockHead = QByteArrayLiteral("orbette partial file lock\n");
const QByteArray kMarkHead = QByteArrayLiteral("orbette partial folder\n");

QString reasonOf(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

const QRegularExpression& entryPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^\\..*\\.orbette-([0-9a-z]{%1})(?:\\.[0-9A-Za-z]{1,%2})?$")
                                                .arg(kTokenLength)
                                                .arg(kMaxSuffix));
    return pattern;
}

const QRegularExpression& lockPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.orbette-([0-9a-z]{%1})\\.lock$").arg(kTokenLength));
    return pattern;
}

const QRegularExpression& markPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.orbette-([0-9a-z]{%1})\\.mark$").arg(kTokenLength));
    return pattern;
}

QByteArray lockName(const QByteArray& token)
{
    return ".orbette-" + token + ".lock";
}

QByteArray markName(const QByteArray& token)
{
    return ".orbette-" + token + ".mark";
}

QByteArray newToken()
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QByteArray token(kTokenLength, '0');
    for (char& c : token)
        c = digits[QRandomGenerator::system()->bounded(36)];
    return token;
}

// The partial name of `target` with `token`: the target's name cut short, a
// whole character at a time, where the whole would not fit into NAME_MAX bytes.
QByteArray entryName(const QString& target, const QByteArray& token, const QString& suffix)
{
    const QByteArray tail = ".orbette-" + token + (suffix.isEmpty() ? QByteArray() : "." + suffix.toLatin1());
    QString name = QFileInfo(target).fileName();
    QByteArray bytes = "." + QFile::encodeName(name) + tail;
    while (bytes.size() > NAME_MAX && !name.isEmpty()) {
        name.chop(name.size() > 1 && name.back().isLowSurrogate() ? 2 : 1);
        bytes = "." + QFile::encodeName(name) + tail;
    }
    return bytes;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

// Makes `name` in the folder `dir`, holding `bytes` from the moment it appears,
// and, with `locked`, locked from then on too: the file is made without a name
// (O_TMPFILE), written, locked and then linked in. Returns the open file with
// `locked`, otherwise closes it and returns 0; -1 with errno on failure (EEXIST:
// the name is taken; EWOULDBLOCK: another process holds the new file's lock).
// File systems without nameless files get the file made under its name, locked,
// then written: a cleaner that looks in between finds it incomplete and leaves
// it alone.
int makeWhole(int dir, const QByteArray& name, const QByteArray& bytes, bool locked)
{
    const auto done = [&](int fd) {
        if (locked)
            return fd;
        ::close(fd);
        return 0;
    };
    const auto fail = [](int fd, int error) {
        ::close(fd);
        errno = error;
        return -1;
    };
    int fd = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
        if (!writeAll(fd, bytes) || (locked && ::flock(fd, LOCK_EX | LOCK_NB) != 0))
            return fail(fd, errno);
        if (::linkat(fd, "", dir, name.constData(), AT_EMPTY_PATH) == 0)
            return done(fd);
        // Linking a descriptor by itself takes a privilege; its /proc name does not.
        if (errno == ENOENT || errno == EPERM) {
            char proc[64];
            std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
            if (::linkat(AT_FDCWD, proc, dir, name.constData(), AT_SYMLINK_FOLLOW) == 0)
                return done(fd);
        }
        const int error = errno;
        ::close(fd);
        if (error != ENOENT && error != EPERM && error != EOPNOTSUPP && error != EXDEV) {
            errno = error;
            return -1;
        }
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return -1;
    }
    fd = ::openat(dir, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    if ((locked && ::flock(fd, LOCK_EX | LOCK_NB) != 0) || !writeAll(fd, bytes)) {
        const int error = errno;
        ::unlinkat(dir, name.constData(), 0);
        return fail(fd, error);
    }
    return done(fd);
}

QByteArray readSmallFile(int fd, qsizetype limit)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit)
        return {};
    QByteArray bytes(limit + 1, '\0');
    qsizetype got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
        if (got == bytes.size())
            break;
    }
    bytes.truncate(got > limit ? 0 : got);
    return bytes;
}

namespace {

// The contents of the regular file `name` in `dir`, opened without following a
// link or waiting on a pipe; empty when it is anything else or larger than a
// note. *fd receives the open file when asked for.
QByteArray readNote(int dir, const QByteArray& name, int* fd = nullptr)
{
    const int file = ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        return {};
    const QByteArray bytes = readSmallFile(file, kMaxNote);
    if (fd && !bytes.isEmpty())
        *fd = file;
    else
        ::close(file);
    return bytes;
}

// The partial name that a lock file's or mark's contents name: it must follow the
// note's head and be a partial name with the note's own token.
QByteArray namedEntry(const QByteArray& note, const QByteArray& head, const QByteArray& token)
{
    if (!note.startsWith(head))
        return {};
    const QByteArray name = note.mid(head.size());
    if (name.isEmpty() || name.size() > NAME_MAX || name.contains('/') || name.contains('\0'))
        return {};
    const QString decoded = QFile::decodeName(name);
    if (QFile::encodeName(decoded) != name)
        return {};
    const QRegularExpressionMatch match = entryPattern().match(decoded);
    if (!match.hasMatch() || match.captured(1).toLatin1() != token)
        return {};
    return name;
}

// The names in the folder `dir` but "." and "..", or only those that `wanted` takes.
QList<QByteArray> namesIn(int dir, bool (*wanted)(const char*) = nullptr)
{
    QList<QByteArray> names;
    const int own = ::dup(dir);
    if (own < 0)
        return names;
    DIR* listing = ::fdopendir(own);
    if (!listing) {
        ::close(own);
        return names;
    }
    ::rewinddir(listing);
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0
            && (!wanted || wanted(entry->d_name)))
            names << QByteArray(entry->d_name);
    }
    ::closedir(listing);
    return names;
}

// The mount that the open file `fd` lies on, as the kernel numbers them; 0 when
// it cannot say. Two folders of one file system may lie on different mounts (a
// bind mount shows one folder in another's place), which their devices do not
// tell apart.
quint64 mountOf(int fd)
{
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID))
        return sx.stx_mnt_id;
    // Kernels before 5.8 tell it for an open file only.
    char info[64];
    std::snprintf(info, sizeof info, "/proc/self/fdinfo/%d", fd);
    const int file = ::open(info, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    char text[1024];
    const ssize_t size = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (size <= 0)
        return 0;
    text[size] = '\0';
    const char* line = std::strstr(text, "\nmnt_id:");
    return line ? std::strtoull(line + 8, nullptr, 10) : 0;
}

// Whether the open folders `inner` and `outer` lie on one mount, so that going
// from one into the other stays on it.
bool sameMount(int inner, int outer)
{
    const quint64 mount = mountOf(inner);
    return mount != 0 && mount == mountOf(outer);
}

// Removes everything in the folder `dir` but `last`, following no link and
// staying on the folder's own mount: a folder mounted inside (another file
// system, or a bind mount of a folder of the same one) is never entered. Whether
// all of it went.
bool emptyFolder(int dir, const QByteArray& last, int depth)
{
    if (depth > kMaxDepth)
        return false;
    bool all = true;
    for (const QByteArray& name : namesIn(dir)) {
        if (name == last)
            continue;
        struct stat st {};
        if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            all = all && errno == ENOENT;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            all = (::unlinkat(dir, name.constData(), 0) == 0 || errno == ENOENT) && all;
            continue;
        }
        const int sub = ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const bool emptied = sub >= 0 && sameMount(sub, dir) && emptyFolder(sub, {}, depth + 1);
        if (sub >= 0)
            ::close(sub);
        all = emptied && ::unlinkat(dir, name.constData(), AT_REMOVEDIR) == 0 && all;
    }
    return all;
}

// Removes the folder `name` in `dir` with everything in it when it holds the
// mark naming it, written with `token`; without the mark only when empty.
bool removeFolder(int dir, const QByteArray& name, const QByteArray& token)
{
    const int folder = ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return errno == ENOENT;
    const QByteArray mark = markName(token);
    const bool marked = sameMount(folder, dir) && namedEntry(readNote(folder, mark), kMarkHead, token) == name;
    // The mark goes last, so that what an interrupted removal leaves is still marked.
    const bool emptied = marked && emptyFolder(folder, mark, 0) && ::unlinkat(folder, mark.constData(), 0) == 0;
    ::close(folder);
    if (marked && !emptied)
        return false;
    return ::unlinkat(dir, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// Removes the partial file or folder `name` in `dir`: a regular file, or a folder
// as removeFolder() does. Anything else (a link, a pipe) was not made here and stays.
bool removeEntry(int dir, const QByteArray& name, const QByteArray& token)
{
    struct stat st {};
    if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISREG(st.st_mode))
        return ::unlinkat(dir, name.constData(), 0) == 0 || errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return removeFolder(dir, name, token);
    return false;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file that writing to `target` writes into: `target` itself unless it is a
// symbolic link; a link is followed (through further links, as the kernel
// follows them) to the name it leads to, in its folder's real place, whether a
// file bears that name yet or not. Empty, with errno, when the links loop or a
// folder on the way is missing.
QString writtenThrough(const QString& target)
{
    QString path = QFileInfo(target).absoluteFilePath();
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    // As many links as the kernel follows in one path.
    for (int hops = 0; hops < 40; ++hops) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString name = path.mid(slash + 1);
        char real[PATH_MAX];
        if (!::realpath(QFile::encodeName(slash > 0 ? path.left(slash) : QStringLiteral("/")).constData(), real))
            return {};
        const QString folder = QFile::decodeName(real);
        path = (folder == QLatin1String("/") ? QString() : folder) + QLatin1Char('/') + name;
        const QByteArray encoded = QFile::encodeName(path);
        if (::lstat(encoded.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        QByteArray link(PATH_MAX, '\0');
        const ssize_t size = ::readlink(encoded.constData(), link.data(), size_t(link.size()));
        if (size <= 0 || size >= link.size())
            return {};
        link.truncate(size);
        const QString leadsTo = QFile::decodeName(link);
        path = leadsTo.startsWith(QLatin1Char('/')) ? leadsTo : folder + QLatin1Char('/') + leadsTo;
    }
    errno = ELOOP;
    return {};
}

// The partial files and folders of this program that are claimed and neither committed nor
// discarded. A claim, a commit and a discard each hold the lock, so that the ending of the
// program (PartialFile::removeAllLive) never meets one halfway.
struct LivePartials {
    std::timed_mutex lock;
    std::set<const PartialFile*> files;
};

LivePartials& livePartials()
{
    // Never destroyed: the program may be ended while it exits.
    static auto* live = new LivePartials;
    return *live;
}

} // namespace

PartialFile::PartialFile(const QString& target, const QString& suffix)
    : target_(target)
{
    static const QRegularExpression plainSuffix(QStringLiteral("^[0-9A-Za-z]{1,%1}$").arg(kMaxSuffix));
    const QString usedSuffix = plainSuffix.match(suffix).hasMatch() ? suffix : QString();
    finalPath_ = writtenThrough(target);
    if (finalPath_.isEmpty()) {
        error_ = reasonOf(errno);
        return;
    }
    const QString where = QFileInfo(finalPath_).absolutePath();
    removeLeftovers(where);
    // What the program has under partial names goes when it is ended from outside.
    static std::once_flag registered;
    std::call_once(registered, [] { process::whenEnded(&PartialFile::removeAllLive); });
    LivePartials& live = livePartials();
    const std::lock_guard<std::timed_mutex> locked(live.lock);
    folder_ = ::open(QFile::encodeName(where).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        error_ = reasonOf(errno);
        return;
    }
    // A token already in use in this folder (or a lock that a cleaner looks at
    // this very moment, where nameless files cannot be made) takes another.
    int error = 0;
    for (int tries = 0; lock_ < 0 && tries < 16; ++tries) {
        token_ = newToken();
        name_ = entryName(finalPath_, token_, usedSuffix);
        lock_ = makeWhole(folder_, lockName(token_), kLockHead + name_, true);
        error = errno;
        if (lock_ < 0 && error != EEXIST && error != EWOULDBLOCK)
            break;
    }
    if (lock_ < 0) {
        error_ = reasonOf(error);
        ::close(folder_);
        folder_ = -1;
        return;
    }
    path_ = QDir(where).filePath(QFile::decodeName(name_));
    live.files.insert(this);
}

PartialFile::~PartialFile()
{
    discard();
}

PartialFile::PartialFile(PartialFile&& other) noexcept
{
    *this = std::move(other);
}

PartialFile& PartialFile::operator=(PartialFile&& other) noexcept
{
    if (this == &other)
        return *this;
    // Between two that hold nothing, nothing to wait for (as discard()).
    const bool holds = isValid() || other.isValid();
    LivePartials& live = livePartials();
    std::unique_lock<std::timed_mutex> locked(live.lock, std::defer_lock);
    if (holds)
        locked.lock();
    discardHeld();
    target_ = std::move(other.target_);
    finalPath_ = std::move(other.finalPath_);
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
    name_ = std::move(other.name_);
    token_ = std::move(other.token_);
    folder_ = std::exchange(other.folder_, -1);
    lock_ = std::exchange(other.lock_, -1);
    madeFolder_ = std::exchange(other.madeFolder_, false);
    if (holds && live.files.erase(&other) != 0)
        live.files.insert(this);
    return *this;
}

bool PartialFile::makeFolder()
{
    const std::lock_guard<std::timed_mutex> locked(livePartials().lock);
    if (!isValid()) {
        error_ = reasonOf(EBADF);
        return false;
    }
    if (::mkdirat(folder_, name_.constData(), 0777) != 0) {
        error_ = reasonOf(errno);
        return false;
    }
    madeFolder_ = true;
    const int inside = ::openat(folder_, name_.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int made = inside < 0 ? -1 : makeWhole(inside, markName(token_), kMarkHead + name_, false);
    const int error = errno;
    if (inside >= 0)
        ::close(inside);
    if (made < 0) {
        error_ = reasonOf(error);
        ::unlinkat(folder_, name_.constData(), AT_REMOVEDIR);
        madeFolder_ = false;
        return false;
    }
    return true;
}

bool PartialFile::commit()
{
    const std::lock_guard<std::timed_mutex> locked(livePartials().lock);
    if (!isValid()) {
        error_ = reasonOf(EBADF);
        return false;
    }
    const QByteArray targetName = QFile::encodeName(QFileInfo(finalPath_).fileName());
    int result = 0;
    if (madeFolder_) {
        result = ::renameat2(folder_, name_.constData(), folder_, targetName.constData(), RENAME_NOREPLACE);
        // File systems that cannot rename without replacing: a folder in the way stays.
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            struct stat st {};
            if (::fstatat(folder_, targetName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
                errno = EEXIST;
                result = -1;
            } else {
                result = ::renameat(folder_, name_.constData(), folder_, targetName.constData());
            }
        }
    } else {
        result = ::renameat(folder_, name_.constData(), folder_, targetName.constData());
    }
    if (result != 0) {
        error_ = reasonOf(errno);
        return false;
    }
    if (madeFolder_) {
        const int moved = ::openat(folder_, targetName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (moved >= 0) {
            ::unlinkat(moved, markName(token_).constData(), 0);
            ::close(moved);
        }
        madeFolder_ = false;
    }
    release();
    return true;
}

namespace {

// An open file kept, with its lock, in a message of a socket pair of this program's own, out of
// the table of descriptors: a program started meanwhile inherits nothing of it. At its start
// the kernel closes the descriptors a program inherited, and the close of a file of a share
// asks that share (a flush), so that the start would wait as long as the share does not answer.
struct HeldAside {
    int pair[2] = {-1, -1};
    bool held() const { return pair[0] >= 0; }
};

// A message of one byte that can carry one descriptor.
struct DescriptorMessage {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    DescriptorMessage()
    {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

// Puts the open file of `fd` aside; `fd` must then be closed. Nothing when it cannot be done.
HeldAside holdAside(int fd)
{
    HeldAside aside;
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, aside.pair) != 0)
        return {};
    DescriptorMessage sent;
    cmsghdr* passed = CMSG_FIRSTHDR(&sent.message);
    passed->cmsg_level = SOL_SOCKET;
    passed->cmsg_type = SCM_RIGHTS;
    passed->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(passed), &fd, sizeof(int));
    if (::sendmsg(aside.pair[0], &sent.message, MSG_NOSIGNAL) != 1) {
        ::close(aside.pair[0]);
        ::close(aside.pair[1]);
        return {};
    }
    return aside;
}

// The file put aside, under a new descriptor; -1 when it cannot be had.
int takeBack(const HeldAside& aside)
{
    DescriptorMessage received;
    int back = -1;
    if (::recvmsg(aside.pair[1], &received.message, MSG_CMSG_CLOEXEC) == 1) {
        const cmsghdr* passed = CMSG_FIRSTHDR(&received.message);
        if (passed && passed->cmsg_type == SCM_RIGHTS)
            std::memcpy(&back, CMSG_DATA(passed), sizeof(int));
    }
    ::close(aside.pair[0]);
    ::close(aside.pair[1]);
    return back;
}

// How long a discard waits for its lock's descriptor to leave the table: at once, unless the
// number is taken again meanwhile.
constexpr int kLeavingWaitMs = 1000;

} // namespace

void PartialFile::discardWhenAnswered(PartialFile partial, std::function<void()> then)
{
    struct Discards {
        std::mutex lock;
        std::vector<std::thread> threads;
        ~Discards()
        {
            for (std::thread& t : threads)
                t.join();
        }
    };
    static Discards discards;
    // Taken out of the live ones, it is this thread's alone: its removal holds no lock
    // while it waits for its storage.
    auto away = std::make_shared<PartialFile>(std::move(partial));
    {
        const std::lock_guard<std::timed_mutex> locked(livePartials().lock);
        livePartials().files.erase(away.get());
    }
    // The lock file is the one file of that storage that this keeps open: it is put aside,
    // and its descriptor has left the table (closed, that close waiting for the storage) before
    // this returns, so that no program started from now on waits for that storage.
    const int lock = away->lock_;
    const HeldAside aside = holdAside(lock);
    {
        const std::lock_guard<std::mutex> locked(discards.lock);
        discards.threads.emplace_back([away = std::move(away), then = std::move(then), aside] {
            if (aside.held()) {
                ::close(away->lock_);
                away->lock_ = takeBack(aside);
                if (away->lock_ < 0) {
                    // The lock went with it: what it guarded is left for a later claim there.
                    ::close(away->folder_);
                    away->folder_ = -1;
                }
            }
            away->discardHeld(false);
            if (then)
                then();
        });
    }
    if (!aside.held())
        return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLeavingWaitMs);
    while (::fcntl(lock, F_GETFD) != -1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void PartialFile::discard()
{
    // Nothing to take away, and nothing to wait for: a claim, commit or discard under way
    // elsewhere may hold the lock while its storage keeps silent.
    if (!isValid())
        return;
    const std::lock_guard<std::timed_mutex> locked(livePartials().lock);
    discardHeld();
}

void PartialFile::discardHeld(bool listed)
{
    if (!isValid())
        return;
    if (madeFolder_) {
        const int inside = ::openat(folder_, name_.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inside >= 0) {
            const QByteArray mark = markName(token_);
            if (emptyFolder(inside, mark, 0))
                ::unlinkat(inside, mark.constData(), 0);
            ::close(inside);
        }
        ::unlinkat(folder_, name_.constData(), AT_REMOVEDIR);
    } else {
        struct stat st {};
        if (::fstatat(folder_, name_.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            ::unlinkat(folder_, name_.constData(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
    }
    madeFolder_ = false;
    release(listed);
}

void PartialFile::release(bool listed)
{
    // The lock file goes while it is still locked, so that no cleaner takes a lock
    // whose partial file is still there.
    ::unlinkat(folder_, lockName(token_).constData(), 0);
    ::close(lock_);
    lock_ = -1;
    ::close(folder_);
    folder_ = -1;
    if (listed)
        livePartials().files.erase(this);
}

void PartialFile::removeAllLive()
{
    // Never given back: a claim, commit or discard that comes later waits for the end.
    LivePartials& live = livePartials();
    // A removal that does not get on (storage that stopped answering) keeps nothing from
    // ending: what it holds is then left for a later claim.
    if (!live.lock.try_lock_for(std::chrono::milliseconds(kEndingWaitMs)))
        return;
    // The children were stopped; what they started may take a moment more to end.
    const QDeadlineTimer deadline(kEndingWaitMs);
    for (const PartialFile* file : live.files) {
        // Our hold ends here; the lock is then free once no program we started holds it.
        ::close(file->lock_);
        const QByteArray lockFile = lockName(file->token_);
        const int lock = ::openat(file->folder_, lockFile.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (lock < 0)
            continue;
        const bool free = takeFreedLock(lock, deadline);
        // The lock file goes last, so that what cannot go is still known as partial.
        if (free && removeEntry(file->folder_, file->name_, file->token_))
            ::unlinkat(file->folder_, lockFile.constData(), 0);
    }
}

bool PartialFile::isPartial(const QString& fileName)
{
    return entryPattern().match(fileName).hasMatch() || lockPattern().match(fileName).hasMatch()
        || markPattern().match(fileName).hasMatch();
}

int PartialFile::removeLeftovers(const QString& folder)
{
    const QString base = folder.isEmpty() ? QStringLiteral(".") : folder;
    const int dir = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return 0;
    int removed = 0;
    // Cheap first: every lock file's name begins and ends so.
    const auto lockLike = [](const char* name) {
        const size_t size = std::strlen(name);
        return std::strncmp(name, ".orbette-", 9) == 0 && size > 14 && std::strcmp(name + size - 5, ".lock") == 0;
    };
    for (const QByteArray& name : namesIn(dir, lockLike)) {
        const QRegularExpressionMatch match = lockPattern().match(QString::fromLatin1(name));
        if (!match.hasMatch())
            continue;
        const QByteArray token = match.captured(1).toLatin1();
        int lock = -1;
        const QByteArray entry = namedEntry(readNote(dir, name, &lock), kLockHead, token);
        if (lock < 0)
            continue;
        // A lock that cannot be taken has a live writer; an incomplete or foreign
        // lock file proves nothing; one that was replaced meanwhile is not this one.
        struct stat held {};
        struct stat named {};
        const bool dead = !entry.isEmpty() && ::flock(lock, LOCK_EX | LOCK_NB) == 0 && ::fstat(lock, &held) == 0
            && ::fstatat(dir, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(held, named);
        if (dead && removeEntry(dir, entry, token) && ::unlinkat(dir, name.constData(), 0) == 0)
            ++removed;
        ::close(lock);
    }
    ::close(dir);
    return removed;
}

WorkFolder::WorkFolder(const QString& parent, const QString& stem)
    : folder_(QDir(parent).absoluteFilePath(stem))
{
    if (!folder_.isValid() || !folder_.makeFolder()) {
        error_ = folder_.errorString();
        folder_.discard();
    }
}

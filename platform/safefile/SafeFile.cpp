#include "SafeFile.h"

#include "PartialFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

QString reasonOf(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

} // namespace

SafeFile::SafeFile(const QString& path)
    : path_(path)
{
}

SafeFile::~SafeFile()
{
    if (!committed_)
        cancel();
}

bool SafeFile::fail(int error)
{
    return fail(reasonOf(error));
}

bool SafeFile::fail(const QString& reason)
{
    if (!failed_)
        reason_ = reason;
    failed_ = true;
    return false;
}

bool SafeFile::open()
{
    if (fd_ >= 0 || committed_)
        return fail(QStringLiteral("The file is already open"));
    failed_ = false;
    reason_.clear();
    written_ = 0;
    if (path_.isEmpty())
        return fail(QStringLiteral("No file name was given"));
    // A link to a folder is a folder too.
    if (QFileInfo(path_).isDir())
        return fail(EISDIR);
    // What dead writers left beside it goes first; the new file is made like any
    // new file (0666 less the umask) under a name no one else uses. Through a
    // link, the file it leads to is replaced and the link stays.
    temporary_ = PartialFile(path_);
    if (!temporary_.isValid())
        return fail(temporary_.errorString());
    target_ = temporary_.finalPath();
    fd_ = ::open(QFile::encodeName(temporary_.path()).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        const int error = errno;
        temporary_.discard();
        return fail(error);
    }
    // A file that is replaced keeps its permissions.
    struct stat old {};
    if (::stat(QFile::encodeName(target_).constData(), &old) == 0 && ::fchmod(fd_, old.st_mode & 07777) != 0) {
        const int error = errno;
        cancel();
        return fail(error);
    }
    return true;
}

bool SafeFile::write(const char* data, qint64 size)
{
    if (failed_)
        return false;
    if (fd_ < 0)
        return fail(QStringLiteral("The file is not open"));
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (n == 0)
            return fail(EIO);
        data += n;
        size -= n;
        written_ += n;
    }
    return true;
}

bool SafeFile::commit()
{
    if (fd_ < 0) {
        if (!failed_)
            fail(QStringLiteral("The file is not open"));
        return false;
    }
    if (failed_) {
        cancel();
        return false;
    }
    // Space that a file system hands out late shows up as a failed sync or close.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != ENOTSUP) {
        const int error = errno;
        cancel();
        return fail(error);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        const int error = errno;
        temporary_.discard();
        return fail(error);
    }
    if (!temporary_.commit()) {
        const QString reason = temporary_.errorString();
        temporary_.discard();
        return fail(reason);
    }
    committed_ = true;
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(QFile::encodeName(QFileInfo(target_).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void SafeFile::cancel()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    temporary_.discard();
}

bool SafeFile::writeWhole(const QString& path, const QByteArray& bytes, QString* reason)
{
    SafeFile file(path);
    if (file.open() && file.write(bytes) && file.commit())
        return true;
    if (reason)
        *reason = file.errorString();
    return false;
}

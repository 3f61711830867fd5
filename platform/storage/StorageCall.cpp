/*
 * Runs blocking file operations on a thread of their own through callWithin and askWithin, so that
 * a silent storage holds the caller no longer than the stall limit. The operations that change
 * files hand back an errno, or a reason already in words, and end as a QString that is empty on
 * success. Every lambda captures by value, because its call may go on after the caller has stopped
 * waiting.
 */
#include "StorageCall.h"

#include "ReadableFile.h"
#include "SafeFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace storage {

namespace {

QString reasonOf(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

} // namespace

bool call(std::function<void()> work)
{
    return callWithin(std::move(work), std::chrono::seconds(avs::MediaProbe::stallSeconds()));
}

avs::MediaProbe::Look look(const QString& path)
{
    if (std::optional<avs::MediaProbe::Look> looked
        = ask<avs::MediaProbe::Look>([path] { return avs::MediaProbe::look(path); }))
        return *looked;
    avs::MediaProbe::Look silent;
    silent.answer = avs::MediaProbe::Look::Answer::Stalled;
    silent.reason = avs::MediaProbe::stalledReason();
    return silent;
}

QString whyUnreadable(const QString& path)
{
    if (std::optional<QString> why = ask<QString>([path] { return avs::MediaProbe::whyUnreadable(path); }))
        return *why;
    return unreadableText(path, Unreadable{Unreadable::Kind::Failed, avs::MediaProbe::stalledReason()});
}

std::optional<avs::Script> script(const QString& path)
{
    return ask<avs::Script>([path] { return avs::Script::fromFile(path); });
}

namespace {

// "" when `work` gave 0, else the reason of the errno it gave; stalledReason when its storage
// kept silent.
QString outcome(std::function<int()> work)
{
    const std::optional<int> error = ask<int>(std::move(work));
    if (!error)
        return avs::MediaProbe::stalledReason();
    return *error == 0 ? QString() : reasonOf(*error);
}

} // namespace

QString remove(const QString& path)
{
    // errno belongs to the thread that made the call, so the lambda must return it; the caller's
    // own errno would say nothing of this unlink.
    return outcome([name = QFile::encodeName(path)] {
        return ::unlink(name.constData()) == 0 || errno == ENOENT ? 0 : errno;
    });
}

QString removeFolder(const QString& path)
{
    return outcome([path] {
        // Cleared first so that an older error is not reported as this one's; a failure that
        // leaves errno at 0 becomes EIO, since 0 would read as success.
        errno = 0;
        if (QDir(path).removeRecursively())
            return 0;
        return errno != 0 ? errno : EIO;
    });
}

QString rename(const QString& from, const QString& to)
{
    return outcome([old = QFile::encodeName(from), name = QFile::encodeName(to)] {
        return std::rename(old.constData(), name.constData()) == 0 ? 0 : errno;
    });
}

namespace {

// mkdir of `path` and of the folders above it that are missing: 0, or the errno of the first
// that could not be made.
int makePath(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0777) == 0)
        return 0;
    int error = errno;
    if (error == ENOENT) {
        const qsizetype slash = path.lastIndexOf('/');
        if (slash <= 0)
            return error;
        if (const int above = makePath(path.left(slash)); above != 0)
            return above;
        if (::mkdir(path.constData(), 0777) == 0)
            return 0;
        error = errno;
    }
    struct stat st {};
    // A folder that already exists, even one made meanwhile by another program, counts as success;
    // a file of that name gives ENOTDIR.
    if (error == EEXIST && ::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    return error;
}

} // namespace

QString makeFolder(const QString& path)
{
    // The cleaned path has no trailing slash or "..", so each cut at the last slash in makePath
    // takes off one real name.
    return outcome([name = QFile::encodeName(QDir::cleanPath(QDir(path).absolutePath()))] { return makePath(name); });
}

QString writeWhole(const QString& path, const QByteArray& bytes)
{
    const std::optional<QString> written = ask<QString>([path, bytes] {
        QString reason;
        return SafeFile::writeWhole(path, bytes, &reason) ? QString() : reason;
    });
    return written ? *written : avs::MediaProbe::stalledReason();
}

} // namespace storage

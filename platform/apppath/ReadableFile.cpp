#include "ReadableFile.h"

#include <QDir>
#include <QFile>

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

Unreadable::Kind kindOf(int error)
{
    if (error == ENOENT)
        return Unreadable::Kind::Missing;
    // A socket cannot be opened at all.
    if (error == ENXIO)
        return Unreadable::Kind::NotRegular;
    return Unreadable::Kind::Failed;
}

} // namespace

QString openReadable(QFile& file, const QString& path, Unreadable* why)
{
    Unreadable outcome;
    const auto refuse = [&](Unreadable::Kind kind, const QString& reason) {
        outcome.kind = kind;
        outcome.reason = kind == Unreadable::Kind::NotRegular ? QStringLiteral("it is not a regular file")
            : kind == Unreadable::Kind::Missing               ? reasonOf(ENOENT)
                                                              : reason;
        if (why)
            *why = outcome;
        return unreadableText(path, outcome);
    };
    const auto refuseFor = [&](int error) { return refuse(kindOf(error), reasonOf(error)); };
    if (why)
        *why = {};
    if (path.isEmpty())
        return refuse(Unreadable::Kind::Missing, {});
    const QByteArray name = QFile::encodeName(path);
    // By name first, so that a device is never opened (opening some has effects
    // of its own); then the opened file itself, in case the name now leads to
    // something else. Without O_NONBLOCK opening a pipe would wait for a writer.
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return refuseFor(errno);
    if (!S_ISREG(info.st_mode))
        return refuse(Unreadable::Kind::NotRegular, {});
    int fd = -1;
    do
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return refuseFor(errno);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return refuse(Unreadable::Kind::NotRegular, {});
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(Unreadable::Kind::Failed, file.errorString());
    }
    return {};
}

QString whyUnreadable(const QString& path)
{
    QFile file;
    return openReadable(file, path);
}

QString shownPath(const QString& path, qsizetype limit)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (shown.size() <= limit || limit < 8)
        return shown;
    // The end holds the file's own name and type, so it keeps a little more.
    qsizetype tail = (limit - 3) / 2 + (limit - 3) % 2;
    qsizetype head = limit - 3 - tail;
    // Never half a character written as a surrogate pair.
    if (shown.at(head - 1).isHighSurrogate())
        --head;
    if (shown.at(shown.size() - tail).isLowSurrogate())
        --tail;
    return shown.left(head) + QStringLiteral("...") + shown.right(tail);
}

QString unreadableText(const QString& path, const Unreadable& why)
{
    switch (why.kind) {
    case Unreadable::Kind::None:
        break;
    case Unreadable::Kind::Missing:
        if (path.isEmpty())
            return QStringLiteral("No file was named.");
        return QStringLiteral("%1 does not exist.").arg(shownPath(path));
    case Unreadable::Kind::NotRegular:
        return QStringLiteral("%1 is not a regular file.").arg(shownPath(path));
    case Unreadable::Kind::Failed:
        return QStringLiteral("%1 cannot be read: %2").arg(shownPath(path), why.reason);
    }
    return {};
}

// The calls that may wait for a file's storage and that someone waits for, besides a media
// reading's own (MediaProbe.cpp): looks at a name, checks of a file to be opened, and the
// scripts a script opens. Each is made as a reading's are (statSourceFiles, openSourceFile,
// FileInput), bounded by the storage's answers within the stall limit.

#include "MediaInput.h"
#include "MediaProbe.h"
#include "ReadableFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace avs {

namespace {

// Takes a positive errno value, so callers holding a negative result turn its sign first: -13 goes
// in as 13.
QString reasonOf(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// Why a file was not opened, in openReadable's terms (ReadableFile.h): a storage that did not
// answer is a failure with that reason.
Unreadable unreadableOf(const OpenedFile& opened)
{
    Unreadable why;
    switch (opened.outcome) {
    case OpenedFile::Outcome::Opened: break;
    case OpenedFile::Outcome::Missing:
        why.kind = Unreadable::Kind::Missing;
        why.reason = reasonOf(ENOENT);
        break;
    case OpenedFile::Outcome::NotRegular:
        why.kind = Unreadable::Kind::NotRegular;
        why.reason = QStringLiteral("it is not a regular file");
        break;
    case OpenedFile::Outcome::Failed:
        why.kind = Unreadable::Kind::Failed;
        why.reason = reasonOf(opened.error);
        break;
    case OpenedFile::Outcome::Stalled:
    case OpenedFile::Outcome::Cancelled:
        why.kind = Unreadable::Kind::Failed;
        why.reason = MediaProbe::stalledReason();
        break;
    }
    return why;
}

} // namespace

QString MediaProbe::stalledReason()
{
    return QStringLiteral("its storage did not answer for %1 seconds").arg(stallSeconds());
}

QString MediaProbe::stalledText(const QString& path)
{
    return QStringLiteral("cannot read \"%1\": %2").arg(path, stalledReason());
}

QString MediaProbe::whyUnreadable(const QString& path)
{
    if (path.isEmpty())
        return unreadableText(path, Unreadable{Unreadable::Kind::Missing, reasonOf(ENOENT)});
    // The file is really opened, then closed at once: only the outcome of the open is wanted.
    const OpenedFile opened = openSourceFile(QFile::encodeName(path).toStdString(), stallSeconds());
    if (opened.fd >= 0)
        ::close(opened.fd);
    return unreadableText(path, unreadableOf(opened));
}

// Asks for the name's status without opening it, so Found does not say that the file can be read.
MediaProbe::Look MediaProbe::look(const QString& path)
{
    Look look;
    if (path.isEmpty()) {
        look.answer = Look::Answer::Missing;
        look.reason = reasonOf(ENOENT);
        return look;
    }
    std::vector<StatResult> looked;
    // A false return counts as a stall; after a true one the single name given has its result at
    // the front.
    if (!statSourceFiles({QFile::encodeName(path).toStdString()}, looked, stallSeconds())) {
        look.answer = Look::Answer::Stalled;
        look.reason = stalledReason();
        return look;
    }
    const StatResult& r = looked.front();
    if (r.result != 0) {
        // ENOTDIR means that a folder named in the path is a file, as in "a.txt/b", so nothing can
        // be there. Other errors, such as EACCES, leave open whether the name exists.
        look.answer = r.result == -ENOENT || r.result == -ENOTDIR ? Look::Answer::Missing : Look::Answer::Failed;
        look.reason = reasonOf(-r.result);
        return look;
    }
    look.answer = Look::Answer::Found;
    // A pipe or a device is Found with both flags false.
    look.isFile = S_ISREG(r.info.st_mode);
    look.isFolder = S_ISDIR(r.info.st_mode);
    look.size = qint64(r.info.st_size);
    // Nanoseconds are cut to whole milliseconds: 5 s and 1999999 ns give 5001.
    look.modified = QDateTime::fromMSecsSinceEpoch(qint64(r.info.st_mtim.tv_sec) * 1000 + r.info.st_mtim.tv_nsec / 1000000);
    return look;
}

StoredFile::StoredFile() = default;

StoredFile::~StoredFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Returns an empty string on success, otherwise the reason. The object can be used again: the
// former file is closed first, and a failed open leaves none open.
QString StoredFile::open(const QString& path)
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Reset before the new attempt, or a failure would leave the destructor a closed descriptor to
    // close again.
    m_fd = -1;
    m_size = 0;
    const OpenedFile opened = openSourceFile(QFile::encodeName(path).toStdString(), MediaProbe::stallSeconds());
    if (opened.outcome != OpenedFile::Outcome::Opened)
        return unreadableOf(opened).reason;
    m_fd = opened.fd;
    m_size = qint64(opened.info.st_size);
    return {};
}

qint64 StoredFile::size() const
{
    return m_size;
}

// Each call reads from the start of the file, up to size bytes. An empty return means success,
// also when the file is shorter than that.
QString StoredFile::read(qint64 size, QByteArray* bytes)
{
    bytes->clear();
    if (m_fd < 0)
        return reasonOf(EBADF);
    FileInput input(m_fd, MediaProbe::stallSeconds(), nullptr);
    bytes->resize(size);
    qint64 got = 0;
    // One readAt() may bring fewer bytes than asked for. With size 10 and a 7-byte file, readings
    // of 4, 3 and 0 end the loop, and the buffer is cut to 7.
    while (got < size) {
        const int64_t n = input.readAt(got, reinterpret_cast<uint8_t*>(bytes->data()) + got, size - got);
        if (n == 0)
            break;
        if (n < 0) {
            bytes->clear();
            return input.stalled() ? MediaProbe::stalledReason() : reasonOf(int(-n));
        }
        got += n;
    }
    bytes->truncate(got);
    return {};
}

} // namespace avs

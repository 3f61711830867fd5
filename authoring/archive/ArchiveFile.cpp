#include "ArchiveFile.h"

#include "PartialFile.h"
#include "ReadableFile.h"
#include "SafeFile.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr qint64 BlockSize = 256 * 1024;

// Names in messages are shortened: an archive may name an entry with
// thousands of characters.
QString shown(const QString& path)
{
    return shownPath(path);
}

// The library's reason, which may quote `name` (or another name) in full.
QString errorOf(archive* a, const QString& name = {})
{
    const char* raw = archive_error_string(a);
    QString text = raw ? QString::fromLocal8Bit(raw) : QStringLiteral("unknown error");
    if (!name.isEmpty())
        text.replace(name, shown(name));
    return shownPath(text, 400);
}

// Freeing also closes; its result only matters where closing is checked first.
struct ArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using Reader = std::unique_ptr<archive, ArchiveDeleter>;
using Writer = std::unique_ptr<archive, WriterDeleter>;
using Entry = std::unique_ptr<archive_entry, EntryDeleter>;

// ---- Packing -------------------------------------------------------------

struct Item {
    QString source; // full path of the file, "" for a folder
    QString name; // relative name inside the archive
    qint64 size = 0;
    QDateTime modified;
};

// Everything under the media folder, folders before what they hold.
QString collectMedia(const QString& mediaFolder, const QString& skipName,
    const QString& archivePath, std::vector<Item>* items)
{
    const QDir base(mediaFolder);
    const QString archiveFile = QFileInfo(archivePath).absoluteFilePath();
    QDirIterator it(mediaFolder,
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = base.relativeFilePath(info.filePath());
        if (name == skipName || info.absoluteFilePath() == archiveFile)
            continue;
        // What is still being written, or was left half-written by a killed
        // program, is no part of the project (nor is anything inside it, nor
        // its lock file).
        const QStringList parts = name.split(QLatin1Char('/'));
        if (std::any_of(parts.cbegin(), parts.cend(), PartialFile::isPartial))
            continue;
        if (info.isSymLink() && !info.isFile()) {
            return QStringLiteral("%1 is a link that does not lead to a file; it cannot be packed.")
                .arg(shown(info.filePath()));
        }
        if (info.isDir()) {
            items->push_back({ QString(), name, 0, info.lastModified() });
        } else if (info.isFile()) {
            items->push_back({ info.filePath(), name, info.size(), info.lastModified() });
        } else {
            return QStringLiteral("%1 is neither a file nor a folder; it cannot be packed.")
                .arg(shown(info.filePath()));
        }
    }
    std::sort(
        items->begin(), items->end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    return {};
}

la_ssize_t writeToSaveFile(archive* a, void* client, const void* buffer, size_t length)
{
    auto* file = static_cast<SafeFile*>(client);
    if (!file->write(static_cast<const char*>(buffer), qint64(length))) {
        archive_set_error(a, EIO, "%s", file->errorString().toLocal8Bit().constData());
        return -1;
    }
    return la_ssize_t(length);
}

QString packItem(
    archive* a, const Item& item, qint64* done, qint64 total, const ArchiveFile::Progress& progress)
{
    Entry entry(archive_entry_new());
    archive_entry_set_pathname_utf8(entry.get(), item.name.toUtf8().constData());
    archive_entry_set_filetype(entry.get(), item.source.isEmpty() ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry.get(), item.source.isEmpty() ? 0755 : 0644);
    archive_entry_set_size(entry.get(), item.size);
    archive_entry_set_mtime(entry.get(), item.modified.toSecsSinceEpoch(), 0);
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK)
        return QStringLiteral("%1 could not be packed: %2").arg(shown(item.name), errorOf(a, item.name));
    if (item.source.isEmpty())
        return {};

    QFile in;
    Unreadable why;
    if (!openReadable(in, item.source, &why).isEmpty())
        return QStringLiteral("%1 could not be read: %2").arg(shown(item.source), why.reason);
    QByteArray block(BlockSize, Qt::Uninitialized);
    qint64 left = item.size;
    while (left > 0) {
        const qint64 got = in.read(block.data(), std::min(left, BlockSize));
        if (got <= 0) {
            return QStringLiteral("%1 could not be read: %2")
                .arg(shown(item.source),
                    got < 0 ? in.errorString() : QStringLiteral("it became shorter"));
        }
        if (archive_write_data(a, block.constData(), size_t(got)) != got)
            return QStringLiteral("%1 could not be packed: %2").arg(shown(item.name), errorOf(a, item.name));
        left -= got;
        *done += got;
        if (progress)
            progress(*done, total);
    }
    if (!in.atEnd())
        return QStringLiteral("%1 grew while it was packed.").arg(shown(item.source));
    return {};
}

// ---- Unpacking -----------------------------------------------------------

// An archive being read and the file it is read from, which it does not close.
struct ArchiveInput {
    std::unique_ptr<QFile> file = std::make_unique<QFile>();
    Reader reader; // freed before the file closes
    archive* get() const { return reader.get(); }
    explicit operator bool() const { return bool(reader); }
};

// Opened through the file's own handle, so that what was checked to be a
// regular file is what gets read.
ArchiveInput openArchive(const QString& path, QString* why)
{
    ArchiveInput in;
    const QString unreadable = openReadable(*in.file, path);
    if (!unreadable.isEmpty()) {
        *why = QStringLiteral("The archive cannot be unpacked: %1").arg(unreadable);
        return in;
    }
    Reader a(archive_read_new());
    archive_read_support_format_zip(a.get());
    if (archive_read_open_fd(a.get(), in.file->handle(), BlockSize) != ARCHIVE_OK) {
        *why = QStringLiteral("The archive %1 could not be opened: %2")
                   .arg(shown(path), errorOf(a.get()));
        return in;
    }
    in.reader = std::move(a);
    return in;
}

QString damaged(const QString& path, archive* a)
{
    return QStringLiteral("The archive %1 is damaged or is no project archive: %2")
        .arg(shown(path), errorOf(a));
}

// An entry may be unpacked only as a file or folder strictly inside the target
// folder, `into` when it is known. Gives why not, or "" with *relative set to the
// name to unpack it as.
QString checkEntry(archive_entry* entry, QString* relative, const QString& into = {})
{
    const char* utf8 = archive_entry_pathname_utf8(entry);
    const char* raw = archive_entry_pathname(entry);
    const QString name = utf8 ? QString::fromUtf8(utf8) : raw ? QFile::decodeName(raw) : QString();
    // A message box breaks lines only between words: a name without spaces is
    // shortened so that it fits across a small screen.
    const QString quoted = QLatin1Char('"') + shownPath(name, 80) + QLatin1Char('"');

    if (archive_entry_hardlink(entry) || archive_entry_filetype(entry) == AE_IFLNK)
        return QStringLiteral("its entry %1 is a link").arg(quoted);
    if (archive_entry_filetype(entry) != AE_IFREG && archive_entry_filetype(entry) != AE_IFDIR)
        return QStringLiteral("its entry %1 is neither a file nor a folder").arg(quoted);
    if (name.startsWith(QLatin1Char('/')))
        return QStringLiteral("its entry %1 has an absolute path").arg(quoted);
    // Archives made on Windows may separate with backslashes, so "..\" climbs
    // there too.
    if (name.contains(QLatin1Char('\\')))
        return QStringLiteral("its entry %1 contains a backslash").arg(quoted);
    QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    if (parts.contains(QStringLiteral("..")))
        return QStringLiteral("its entry %1 leads out of the folder it is unpacked into")
            .arg(quoted);
    if (parts.isEmpty())
        return QStringLiteral("one of its entries has no name");
    // What the file system can hold, in its own encoding: names of files and folders up to
    // NAME_MAX bytes, and a path, in the target folder, shorter than PATH_MAX.
    const QString joined = parts.join(QLatin1Char('/'));
    const bool nameTooLong = std::any_of(parts.cbegin(), parts.cend(),
        [](const QString& part) { return QFile::encodeName(part).size() > NAME_MAX; });
    const QString where = into.isEmpty() ? joined : into + QLatin1Char('/') + joined;
    if (nameTooLong || QFile::encodeName(where).size() >= PATH_MAX)
        return QStringLiteral("its entry %1 has a name too long to unpack").arg(quoted);
    *relative = joined;
    return {};
}

// Reads every header without unpacking: the archive is refused as a whole
// before anything is written into `target`.
QString survey(const QString& path, const QString& target, qint64* total)
{
    QString why;
    const ArchiveInput a = openArchive(path, &why);
    if (!a)
        return why;
    *total = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK)
            return damaged(path, a.get());
        QString relative;
        why = checkEntry(entry, &relative, target);
        if (!why.isEmpty())
            return QStringLiteral("The archive %1 was refused: %2.").arg(shown(path), why);
        if (archive_entry_size_is_set(entry))
            *total += archive_entry_size(entry);
    }
    return {};
}

// write_disk takes entry names relative to the working folder (absolute ones
// are refused), so unpacking runs inside the target folder. Everything here
// runs on the window thread, which is the only one that uses relative paths.
class WorkingFolder {
public:
    explicit WorkingFolder(const QString& folder)
        : previous_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        entered_ = previous_ >= 0 && ::chdir(QFile::encodeName(folder).constData()) == 0;
    }
    ~WorkingFolder()
    {
        if (previous_ < 0)
            return;
        // Nothing sensible is left to do when the way back is gone.
        if (entered_ && ::fchdir(previous_) != 0) { }
        ::close(previous_);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    bool entered() const { return entered_; }

private:
    int previous_;
    bool entered_ = false;
};

// allowed: how many bytes may be unpacked; tooLarge: why not more.
QString extract(const QString& path, const QString& folder, qint64 total, qint64 allowed,
    const QString& tooLarge, const ArchiveFile::Progress& progress)
{
    QString why;
    const ArchiveInput in = openArchive(path, &why);
    if (!in)
        return why;
    Writer disk(archive_write_disk_new());
    archive_write_disk_set_options(disk.get(),
        ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS
            | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);

    WorkingFolder working(folder);
    if (!working.entered())
        return QStringLiteral("The folder %1 could not be entered.").arg(shown(folder));

    qint64 done = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        // A warning here means a name that could not be read as written.
        if (r != ARCHIVE_OK)
            return damaged(path, in.get());
        QString relative;
        why = checkEntry(entry, &relative);
        if (!why.isEmpty())
            return QStringLiteral("The archive %1 was refused: %2.").arg(shown(path), why);
        // The checked name, in the file system's encoding, is what gets written.
        archive_entry_copy_pathname(entry, QFile::encodeName(relative).constData());
        const bool isFile = archive_entry_filetype(entry) == AE_IFREG;
        archive_entry_set_perm(entry, isFile ? 0644 : 0755);
        if (archive_write_header(disk.get(), entry) != ARCHIVE_OK) {
            return QStringLiteral("%1 could not be unpacked: %2")
                .arg(shown(relative), errorOf(disk.get(), relative));
        }
        if (isFile) {
            const void* buffer = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            while (
                (r = archive_read_data_block(in.get(), &buffer, &size, &offset)) != ARCHIVE_EOF) {
                // libarchive reports a checksum mismatch as a mere warning.
                if (r != ARCHIVE_OK)
                    return damaged(path, in.get());
                if (archive_write_data_block(disk.get(), buffer, size, offset) < ARCHIVE_OK) {
                    return QStringLiteral("%1 could not be unpacked: %2")
                        .arg(shown(relative), errorOf(disk.get(), relative));
                }
                done += qint64(size);
                if (done > allowed)
                    return tooLarge;
                if (progress)
                    progress(done, std::max(done, total));
            }
        }
        if (archive_write_finish_entry(disk.get()) != ARCHIVE_OK) {
            return QStringLiteral("%1 could not be unpacked: %2")
                .arg(shown(relative), errorOf(disk.get(), relative));
        }
    }
    if (archive_write_close(disk.get()) != ARCHIVE_OK)
        return QStringLiteral("The unpacked files could not be finished: %1")
            .arg(errorOf(disk.get()));
    return {};
}

} // namespace

QString ArchiveFile::Pack(const QString& archivePath, const QString& mediaFolder,
    const QString& projectFile, const Progress& progress)
{
    if (!QFileInfo(mediaFolder).isDir())
        return QStringLiteral("The media folder %1 does not exist.").arg(shown(mediaFolder));
    std::vector<Item> items;
    QString projectName;
    if (!projectFile.isEmpty()) {
        const QFileInfo info(projectFile);
        if (!info.isFile())
            return QStringLiteral("The project file %1 does not exist.").arg(shown(projectFile));
        projectName = info.fileName();
    }
    QString why = collectMedia(mediaFolder, projectName, archivePath, &items);
    if (!why.isEmpty())
        return why;
    if (!projectName.isEmpty()) {
        const QFileInfo info(projectFile);
        items.push_back({ projectFile, projectName, info.size(), info.lastModified() });
    }
    qint64 total = 0;
    for (const Item& item : items)
        total += item.size;

    // The archive is written beside its final place and takes its name only
    // when complete; dropping the file unfinished removes it.
    SafeFile out(archivePath);
    if (!out.open()) {
        return QStringLiteral("%1 could not be written: %2")
            .arg(shown(archivePath), out.errorString());
    }
    Writer a(archive_write_new());
    archive_write_set_format_zip(a.get());
    archive_write_set_bytes_in_last_block(a.get(), 1);
    if (archive_write_open(a.get(), &out, nullptr, writeToSaveFile, nullptr) != ARCHIVE_OK) {
        return QStringLiteral("%1 could not be written: %2")
            .arg(shown(archivePath), errorOf(a.get()));
    }
    qint64 done = 0;
    if (progress)
        progress(0, total);
    for (const Item& item : items) {
        why = packItem(a.get(), item, &done, total, progress);
        if (!why.isEmpty())
            return why;
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK) {
        return QStringLiteral("%1 could not be written: %2")
            .arg(shown(archivePath), errorOf(a.get()));
    }
    if (!out.commit()) {
        return QStringLiteral("%1 could not be written: %2")
            .arg(shown(archivePath), out.errorString());
    }
    return {};
}

QString ArchiveFile::Unpack(const QString& archivePath, const QString& targetFolder,
    const Progress& progress, const UnpackLimits& limits)
{
    const QFileInfo target(targetFolder);
    if (target.exists() || target.isSymLink())
        return QStringLiteral("The folder %1 already exists.").arg(shown(targetFolder));
    const QString unreadable = whyUnreadable(archivePath);
    if (!unreadable.isEmpty())
        return QStringLiteral("The archive cannot be unpacked: %1").arg(unreadable);
    if (!QDir().mkpath(target.absolutePath()))
        return QStringLiteral("The folder %1 could not be created.")
            .arg(shown(target.absolutePath()));

    qint64 total = 0;
    QString why = survey(archivePath, target.absoluteFilePath(), &total);
    if (!why.isEmpty())
        return why;

    // The bound on what may be unpacked: the smaller of what the archive's
    // size allows and what the file system can take.
    const qint64 archiveSize = QFileInfo(archivePath).size();
    const qint64 ratio = std::max<qint64>(limits.maxRatio, 1);
    qint64 allowed = std::max(limits.minAllowed,
        archiveSize > std::numeric_limits<qint64>::max() / ratio
            ? std::numeric_limits<qint64>::max()
            : archiveSize * ratio);
    QString tooLarge
        = QStringLiteral("The archive %1 was refused: it unpacks to more than %2 bytes, over %3 "
                         "times its own size.")
              .arg(shown(archivePath))
              .arg(allowed)
              .arg(ratio);
    const QStorageInfo storage(target.absolutePath());
    if (storage.isValid() && storage.bytesAvailable() >= 0) {
        const qint64 room = std::max<qint64>(storage.bytesAvailable() - limits.reserve, 0);
        if (room < allowed) {
            allowed = room;
            tooLarge = QStringLiteral("The archive %1 cannot be unpacked: it needs more room "
                                      "than the disk of %2 has free.")
                           .arg(shown(archivePath), shown(target.absolutePath()));
        }
    }
    if (total > allowed)
        return tooLarge;

    // A partial folder beside the target, removed again unless it takes the
    // target's name; what killed imports left there goes first.
    PartialFile staging(target.absoluteFilePath());
    if (!staging.isValid() || !staging.makeFolder()) {
        return QStringLiteral("No folder could be created in %1 to unpack into.")
            .arg(shown(target.absolutePath()));
    }
    if (progress)
        progress(0, total);
    why = extract(archivePath, staging.path(), total, allowed, tooLarge, progress);
    if (!why.isEmpty())
        return why;
    // A folder made meanwhile under the target's name stays untouched.
    if (!staging.commit()) {
        return QStringLiteral("The unpacked files could not be moved to %1.")
            .arg(shown(targetFolder));
    }
    return {};
}

/*
 * Keeps a note on disk of each recording being written, so that a later start can find one that
 * was cut short. The constructor stores the recording's path in a claim file with a random name
 * and keeps its descriptor open as the lock; release() deletes the claim. keepCutShortRecordings()
 * goes through the same folder, tries each claim's lock, and decides from the path inside and the
 * file found there whether to rename, list or drop it. Both sides rely on the same claim name,
 * claim head and working name format, so these must change together.
 */
#include "RecordingClaim.h"

#include "NoteFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

const QByteArray kClaimHead = QByteArrayLiteral("orbette recording claim\n");
// A claim holds its head and a path.
constexpr qsizetype kMaxClaim = 8192;

// Has to accept what newClaimName() makes, twelve characters of 0-9a-z and ".claim", since the
// search skips every other name.
const QRegularExpression& claimPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-z]{12}\\.claim$"));
    return pattern;
}

// ".<name>.recording.<suffix>": the name and the suffix.
const QRegularExpression& workingPattern()
{
    // The first group is greedy, so the last ".recording." splits the name:
    // ".a.recording.b.recording.avi" gives "a.recording.b" and "avi".
    static const QRegularExpression pattern(QStringLiteral("^\\.(.+)\\.recording\\.([0-9A-Za-z]{1,16})$"));
    return pattern;
}

QByteArray newClaimName()
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QByteArray token(12, '0');
    for (char& c : token)
        c = digits[QRandomGenerator::system()->bounded(36)];
    return token + ".claim";
}

// The whole claim in the open file `fd`; empty when it is not a claim.
QByteArray readClaim(int fd)
{
    const QByteArray bytes = readSmallFile(fd, kMaxClaim);
    return bytes.startsWith(kClaimHead) ? bytes.mid(kClaimHead.size()) : QByteArray();
}

// Gives `working` a visible name beside it that no file bears; "" when it cannot.
QString giveVisibleName(const QString& working, const QString& name, const QString& suffix)
{
    const QDir folder = QFileInfo(working).dir();
    for (int n = 1; n < 1000; ++n) {
        const QString visible = folder.filePath(n == 1 ? QStringLiteral("%1 (recovered).%2").arg(name, suffix)
                                                       : QStringLiteral("%1 (recovered %2).%3").arg(name).arg(n).arg(suffix));
        // RENAME_NOREPLACE checks for a taken name and renames in one step, so a file that appears
        // meanwhile is not overwritten. EEXIST moves on to the next number; another error ends the
        // search with the file still under its working name.
        if (::renameat2(AT_FDCWD, QFile::encodeName(working).constData(), AT_FDCWD,
                        QFile::encodeName(visible).constData(), RENAME_NOREPLACE) == 0)
            return visible;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// Makes `folder` (absolute, clean) and the folders above it that are missing; 0, or the
// system's error of the first that could not be made.
int makeFolders(const QString& folder)
{
    struct stat st {};
    const QByteArray path = QFile::encodeName(folder);
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const QString above = QFileInfo(folder).path();
    // The root is its own parent, which ends the recursion. With only "/a" there, "/a/b/c" climbs
    // to "/a", then makes "/a/b" and "/a/b/c" on the way back.
    if (above != folder)
        if (const int error = makeFolders(above); error != 0)
            return error;
    // Another process may make the folder after the first stat, so EEXIST counts as success if a
    // folder is there now.
    if (::mkdir(path.constData(), 0777) == 0 || (errno == EEXIST && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)))
        return 0;
    return errno;
}

} // namespace

RecordingClaim::RecordingClaim(const QString& claimsFolder, const QString& workingFile)
{
    const auto fail = [&](int error) {
        error_ = QStringLiteral("no note of it can be kept in \"%1\" (%2)")
                     .arg(QDir::toNativeSeparators(claimsFolder), QString::fromStdString(std::generic_category().message(error)));
    };
    if (const int error = makeFolders(QDir::cleanPath(QDir(claimsFolder).absolutePath())); error != 0) {
        fail(error);
        return;
    }
    const int dir = ::open(QFile::encodeName(claimsFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        fail(errno);
        return;
    }
    const QByteArray note = kClaimHead + QFile::encodeName(QFileInfo(workingFile).absoluteFilePath());
    // Only a name already taken leads to another try, with a fresh random name. Another error is
    // reported at once and leaves lock_ at -1.
    for (int tries = 0; tries < 10 && lock_ < 0; ++tries) {
        const QByteArray name = newClaimName();
        const int fd = makeWhole(dir, name, note, true);
        if (fd >= 0) {
            lock_ = fd;
            claim_ = QDir(claimsFolder).filePath(QString::fromLatin1(name));
        } else if (errno != EEXIST) {
            fail(errno);
            break;
        }
    }
    ::close(dir);
}

RecordingClaim::~RecordingClaim()
{
    if (lock_ >= 0)
        ::close(lock_);
}

void RecordingClaim::release()
{
    // A second call does nothing. The claim's name goes before its lock: the other way round,
    // keepCutShortRecordings() could lock it in between and take a finished recording for one cut
    // short.
    if (lock_ < 0)
        return;
    ::unlink(QFile::encodeName(claim_).constData());
    ::close(lock_);
    lock_ = -1;
}

QString RecordingClaim::workingName(const QString& target)
{
    // "/media/talk.one.avi" becomes "/media/.talk.one.recording.avi": only the last suffix is
    // split off.
    const QFileInfo file(target);
    return file.dir().filePath(QStringLiteral(".%1.recording.%2").arg(file.completeBaseName(), file.suffix()));
}

QString RecordingClaim::nameThere(const QString& target)
{
    for (const QString& name : {target, workingName(target)}) {
        struct stat st {};
        if (::lstat(QFile::encodeName(name).constData(), &st) == 0)
            return name;
    }
    return {};
}

QList<KeptRecording> keepCutShortRecordings(const QString& claimsFolder)
{
    QList<KeptRecording> kept;
    const QDir folder(claimsFolder);
    for (const QString& entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (!claimPattern().match(entry).hasMatch())
            continue;
        const QByteArray claim = QFile::encodeName(folder.filePath(entry));
        // O_NONBLOCK keeps a FIFO with a claim's name from blocking the open, and O_NOFOLLOW
        // refuses a symbolic link.
        const int fd = ::open(claim.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A claim whose lock is held is a recording still being written.
        const QByteArray named = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? readClaim(fd) : QByteArray();
        const QString recorded = QFile::decodeName(named);
        // Empty covers both a held lock and contents without the head. A zero byte would cut the
        // path short in the system calls below. Such files stay untouched.
        if (named.isEmpty() || named.contains('\0') || !QFileInfo(recorded).isAbsolute()) {
            ::close(fd);
            continue;
        }
        // Under a working name, or already under its own.
        const QRegularExpressionMatch working = workingPattern().match(QFileInfo(recorded).fileName());
        struct stat st {};
        // Stays true when the recording is gone or is no regular file, so its claim is dropped
        // too.
        bool done = true;
        if (::lstat(named.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
            const QDateTime when = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
            if (!working.hasMatch()) {
                // An empty file under its own name is neither listed nor removed; just its claim
                // goes.
                if (st.st_size > 0)
                    kept.append({recorded, when});
            } else if (st.st_size == 0) {
                // Killed before it wrote anything: nothing to keep.
                ::unlink(named.constData());
            } else {
                const QString visible = giveVisibleName(recorded, working.captured(1), working.captured(2));
                done = !visible.isEmpty();
                if (done)
                    kept.append({visible, when});
            }
        }
        // Tried again next time where the name could not be given.
        if (done)
            ::unlink(claim.constData());
        ::close(fd);
    }
    return kept;
}

QString describeKeptRecording(const KeptRecording& kept)
{
    // The three values are filled in together, so a "%1" within the file's name is left as it is.
    return QStringLiteral("A recording cut short on %1 at %2 was kept as \"%3\".")
        .arg(kept.cutShort.toString(QStringLiteral("yyyy-MM-dd")), kept.cutShort.toString(QStringLiteral("hh:mm")),
             QDir::toNativeSeparators(kept.file));
}

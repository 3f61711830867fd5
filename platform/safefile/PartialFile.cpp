#include "PartialFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QRegularExpression& partialName()
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\..+\\.partial-([1-9][0-9]{0,9})-([0-9]{1,20})(?:-[0-9a-z]+)?(?:\\.[0-9A-Za-z]+)?$"));
    return pattern;
}

struct ProcessState {
    bool known = false; // /proc said something about it
    bool zombie = false;
    qulonglong start = 0; // clock ticks after boot
};

// What /proc/<pid>/stat says: "pid (name) state ppid ..." with the start time
// as the 22nd field. The name may hold blanks and brackets, so the fields are
// counted from its last closing bracket.
ProcessState stateOf(pid_t pid)
{
    ProcessState state;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return state;
    const QByteArray text = stat.read(4096);
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return state;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // fields[0] is the state (field 3), so the start time (field 22) is fields[19].
    if (fields.size() < 20)
        return state;
    bool ok = false;
    state.start = fields.at(19).toULongLong(&ok);
    state.known = ok;
    state.zombie = fields.at(0) == "Z" || fields.at(0) == "X";
    return state;
}

qulonglong ownStart()
{
    static const qulonglong start = stateOf(::getpid()).start;
    return start;
}

// Whether the process that named a partial file still runs: a process of that
// id exists, has not ended, and started when the writer did (an id is given
// again to later processes). Whatever cannot be told counts as running.
bool writerRuns(pid_t pid, qulonglong start)
{
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    const ProcessState state = stateOf(pid);
    if (!state.known)
        return true;
    if (state.zombie)
        return false;
    return start == 0 || state.start == start;
}

} // namespace

QString PartialFile::pathFor(const QString& target, const QString& tag, const QString& suffix)
{
    const QFileInfo info(target);
    QString name = QStringLiteral(".%1.partial-%2-%3")
                       .arg(info.fileName(), QString::number(::getpid()), QString::number(ownStart()));
    if (!tag.isEmpty())
        name += QLatin1Char('-') + tag;
    if (!suffix.isEmpty())
        name += QLatin1Char('.') + suffix;
    return info.dir().filePath(name);
}

bool PartialFile::isPartial(const QString& fileName)
{
    return partialName().match(fileName).hasMatch();
}

int PartialFile::removeLeftovers(const QString& folder)
{
    const QString base = folder.isEmpty() ? QStringLiteral(".") : folder;
    DIR* dir = ::opendir(QFile::encodeName(base).constData());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        // Cheap first: every partial name is hidden.
        if (entry->d_name[0] != '.')
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        const QRegularExpressionMatch match = partialName().match(name);
        if (!match.hasMatch())
            continue;
        const qlonglong pid = match.captured(1).toLongLong();
        bool startOk = false;
        const qulonglong start = match.captured(2).toULongLong(&startOk);
        if (pid > INT_MAX || !startOk || writerRuns(pid_t(pid), start))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
                ++removed;
        } else if (S_ISDIR(st.st_mode)) {
            if (QDir(base + QLatin1Char('/') + name).removeRecursively())
                ++removed;
        }
    }
    ::closedir(dir);
    return removed;
}

#include "OfficeConversion.h"

#include "FileLock.h"
#include "PartialFile.h"
#include "Process.h"
#include "ReadableFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace office {

namespace {

// The PDF export leaves hidden slides out unless told; every slide needs its picture so
// that pictures and texts stay in step.
const char* const kPdfFilter =
    "pdf:impress_pdf_Export:{\"ExportHiddenSlides\":{\"type\":\"boolean\",\"value\":\"true\"},"
    "\"ExportNotesPages\":{\"type\":\"boolean\",\"value\":\"false\"}}";

QString filterFor(const QString& format)
{
    if (format == QLatin1String("pdf"))
        return QString::fromLatin1(kPdfFilter);
    if (format == QLatin1String("pptx"))
        return QStringLiteral("pptx:Impress MS PowerPoint 2007 XML");
    return format;
}

// LibreOffice ends with this code when it cannot start at all: its user installation
// (the profile) cannot be made or read, say because its disk is full.
constexpr int kCannotStart = 77;

// What LibreOffice says went wrong: its own error lines ("Error: source file could not be
// loaded"), else the last of its other lines. Its warnings ("Warning: failed to launch
// javaldx - java may not function correctly") and the log lines of the libraries it loads
// ("(process:12): dconf-CRITICAL **: ...") come before every failure alike and name no
// cause, so they are left out.
QString officeReason(const QByteArray& output)
{
    static const QRegularExpression libraryLog(QStringLiteral("^\\([^()\\s]*:\\d+\\): "));
    QStringList errors, others;
    for (const QString& raw : QString::fromLocal8Bit(output).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("Warning:")) || line.startsWith(QLatin1String("warn:"))
            || libraryLog.match(line).hasMatch())
            continue;
        if (line.startsWith(QLatin1String("Error:")))
            errors << line.mid(6).trimmed();
        else
            others << line;
    }
    const QStringList& said = errors.isEmpty() ? others : errors;
    return said.mid(std::max<qsizetype>(0, said.size() - 3)).join(QLatin1Char(' '));
}

// Writes `bytes` as the whole of `file`; false when the disk takes them not.
bool writeWhole(QFile& file, const QByteArray& bytes)
{
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
    file.close();
    return written;
}

// ---- Kept profiles ----------------------------------------------------------------
//
// A LibreOffice profile is made on its first start, which costs more than many a
// conversion. Profiles are kept in the user's cache folder in numbered slots; a run takes
// the first slot that no other run holds (two LibreOffice runs on one profile fail), and
// holds it by a lock that the LibreOffice processes inherit, so that a slot stays taken
// while any of them lives. A run leaves a mark in its slot until it ends normally: a slot
// found marked belonged to a run that was killed or crashed, and may be broken, so it is
// made anew, as is a slot made for another LibreOffice installation.

constexpr int kProfileSlots = 8;
const QLatin1String kUnfinished("unfinished");
const QLatin1String kInstallation("installation");

// What tells one LibreOffice installation from another: its version file, next to the
// program. A profile made for another installation (before an upgrade) is made anew, so
// that it records the version now installed.
QByteArray installationStamp(const QString& program)
{
    QFile versionFile(QFileInfo(QFileInfo(program).canonicalFilePath()).absolutePath() + QStringLiteral("/versionrc"));
    return versionFile.open(QIODevice::ReadOnly) ? versionFile.read(64 * 1024) : QByteArray();
}

// The version LibreOffice would record in a profile on its first interactive start, read
// from the installation's own configuration next to the program; empty when not found.
QString installedOfficeVersion(const QString& program)
{
    static QMutex mutex;
    static std::map<QString, QString> known;
    const QString canonical = QFileInfo(program).canonicalFilePath();
    const QMutexLocker lock(&mutex);
    if (const auto it = known.find(canonical); it != known.end())
        return it->second;
    QFile xcd(QFileInfo(canonical).absolutePath() + QStringLiteral("/../share/registry/main.xcd"));
    QString version;
    if (xcd.open(QIODevice::ReadOnly) && xcd.size() < 64 * 1024 * 1024) {
        static const QRegularExpression setupVersion(
            QStringLiteral("oor:name=\"ooSetupVersion\">\\s*<value>([0-9]+\\.[0-9]+)</value>"));
        version = setupVersion.match(QString::fromUtf8(xcd.readAll())).captured(1);
    }
    known[canonical] = version;
    return version;
}

// A new profile starts with the installed version recorded as the last one it was opened
// with, as a profile LibreOffice has been opened with once has it. Without it every run
// would take itself for the first after an upgrade and check its graphics output first,
// which costs several times a small conversion. False when the profile's folder cannot
// be written (its disk is full).
bool seedProfile(const QString& folder, const QString& program)
{
    QFile registry(folder + QStringLiteral("/user/registrymodifications.xcu"));
    if (registry.exists())
        return true;
    const QString version = installedOfficeVersion(program);
    if (version.isEmpty())
        return true;
    if (!QDir().mkpath(folder + QStringLiteral("/user")))
        return false;
    return writeWhole(registry, QStringLiteral(
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                       "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                       "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
                       "oor:op=\"fuse\"><value>%1</value></prop></item>\n"
                       "</oor:items>\n")
                       .arg(version)
                       .toUtf8());
}

class ProfileSlot;

// The slots this program holds. LibreOffice leaves its own lock (".lock") in a profile it
// runs on until it ends normally; when the program is ended from outside, LibreOffice is
// stopped with it, and its lock goes once the slot's lock shows that none of its processes
// is left (ProfileSlot::removeLeftLocks).
struct HeldSlots {
    std::timed_mutex lock;
    std::set<const ProfileSlot*> taken;
};

HeldSlots& heldSlots()
{
    static auto* held = new HeldSlots; // never destroyed: the program may be ended while it exits
    return *held;
}

// How long the ending of the program waits for LibreOffice's processes to end.
constexpr int kEndingWaitMs = 2000;

// One slot, held while this lives.
class ProfileSlot {
public:
    ProfileSlot() = default;
    ProfileSlot(const ProfileSlot&) = delete;
    ProfileSlot& operator=(const ProfileSlot&) = delete;
    ~ProfileSlot()
    {
        HeldSlots& held = heldSlots();
        const std::lock_guard<std::timed_mutex> locked(held.lock);
        held.taken.erase(this);
        if (lock_ >= 0)
            ::close(lock_);
    }

    // Takes away LibreOffice's lock from the profile of each slot held, once none of its
    // processes holds the slot; from then on no slot is taken or given back.
    static void removeLeftLocks()
    {
        HeldSlots& held = heldSlots();
        // Never given back: the program ends. Not waited for long: a slot taken or given
        // back on storage that stopped answering keeps nothing from ending.
        if (!held.lock.try_lock_for(std::chrono::milliseconds(kEndingWaitMs)))
            return;
        const QDeadlineTimer deadline(kEndingWaitMs);
        for (const ProfileSlot* slot : held.taken) {
            ::close(slot->lock_);
            const int lock = ::open(slot->lockPath_.constData(), O_RDONLY | O_CLOEXEC);
            if (lock < 0)
                continue;
            const bool free = takeFreedLock(lock, deadline);
            // The profile stays marked unfinished: the next run makes it anew.
            if (free)
                QFile::remove(QDir(slot->folder_).filePath(QStringLiteral(".lock")));
        }
    }

    // Takes the first free slot under `root` and readies its profile; false when no slot
    // can be had (all taken, or the cache folder cannot be written: a profile whose disk is
    // full would keep LibreOffice from starting).
    bool take(const QString& root, const QString& program)
    {
        if (root.isEmpty() || !QDir().mkpath(root))
            return false;
        static std::once_flag registered;
        std::call_once(registered, [] { process::whenEnded(&ProfileSlot::removeLeftLocks); });
        HeldSlots& held = heldSlots();
        std::unique_lock<std::timed_mutex> locked(held.lock);
        for (int n = 0; n < kProfileSlots; ++n) {
            const QByteArray lockPath = QFile::encodeName(root + QStringLiteral("/profile-%1.lock").arg(n));
            // Not closed on exec: LibreOffice's processes inherit it and keep the slot
            // taken until the last of them ends, even one that outlives this run.
            const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT, 0600);
            if (fd < 0)
                return false;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                continue;
            }
            lock_ = fd;
            lockPath_ = lockPath;
            folder_ = root + QStringLiteral("/profile-%1").arg(n);
            held.taken.insert(this);
            break;
        }
        locked.unlock();
        if (lock_ < 0)
            return false;
        QDir dir(folder_);
        const QByteArray stamp = installationStamp(program);
        QFile installation(dir.filePath(kInstallation));
        const bool sameInstallation = installation.open(QIODevice::ReadOnly) && installation.readAll() == stamp;
        installation.close();
        // A profile made anew records the installation it is made for, or the next run
        // would take it for another installation's and make it anew once more.
        const bool anew = dir.exists(kUnfinished) || !sameInstallation;
        if (anew)
            dir.removeRecursively();
        if (!QDir().mkpath(folder_) || !seedProfile(folder_, program) || (anew && !writeWhole(installation, stamp)))
            return false;
        QFile mark(dir.filePath(kUnfinished));
        return writeWhole(mark, {});
    }

    QString folder() const { return folder_; }

    // LibreOffice ended normally: the profile is sound for the next run.
    void finished() { QFile::remove(QDir(folder_).filePath(kUnfinished)); }

private:
    int lock_ = -1;
    QByteArray lockPath_;
    QString folder_;
};

std::atomic<int> s_officeRuns{0};

// One LibreOffice run on the profile in `profile`, with the arguments of the conversion.
// Its temporary files go into `scratch`, whose lock its processes keep (as they keep that of
// an own profile, `ownProfile`), so that they are known to be gone when the lock is free.
process::RunResult runOffice(const QString& program, const QString& profile, const QStringList& conversion,
                             const RunLimits& limits, const WorkFolder& scratch, const WorkFolder* ownProfile)
{
    process::RunOptions run;
    run.program = program;
    run.arguments = QStringList{QStringLiteral("-env:UserInstallation=")
                                + QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded)}
                    + conversion;
    // Its own files (crash reports, caches) stay in the profile's folder, not the user's home.
    run.environment.insert(QStringLiteral("HOME"), profile);
    // And the files it makes for the time of its run go with the run, however it ends.
    if (scratch.isValid()) {
        run.environment.insert(QStringLiteral("TMPDIR"), scratch.path());
        run.inheritedDescriptors.push_back(scratch.lockDescriptor());
    }
    if (ownProfile && ownProfile->isValid())
        run.inheritedDescriptors.push_back(ownProfile->lockDescriptor());
    run.captureOutput = true;
    run.timeoutMs = limits.timeoutMs;
    run.cancelRequested = limits.cancelRequested;
    ++s_officeRuns;
    return process::runAndWait(run);
}

} // namespace

QString officeProfileRoot()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return cache.isEmpty() ? QString() : cache + QStringLiteral("/orbette/libreoffice");
}

QString officeProgram()
{
    for (const char* name : {"soffice", "libreoffice"}) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

int officeRunCount()
{
    return s_officeRuns.load();
}

bool slideImportAvailable()
{
    return !officeProgram().isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty();
}

Conversion convertWithOffice(const QString& input, const QString& format, const QString& outputFolder,
                             const RunLimits& limits)
{
    Conversion result;
    const QFileInfo source(input);
    result.errorText = whyUnreadable(input);
    if (!result.errorText.isEmpty())
        return result;
    const QString program = officeProgram();
    if (program.isEmpty()) {
        result.errorText = QStringLiteral("LibreOffice is not installed (no \"soffice\" program was found).");
        return result;
    }
    // Where LibreOffice keeps its temporary files while it runs.
    const WorkFolder scratch(QDir::tempPath(), QStringLiteral("orbette-office-run"));
    // A kept profile, or where none can be had, one for this run alone.
    ProfileSlot slot;
    std::optional<WorkFolder> ownProfile;
    const auto makeOwnProfile = [&]() -> QString {
        ownProfile.emplace(QDir::tempPath(), QStringLiteral("orbette-office"));
        if (!ownProfile->isValid()) {
            result.errorText = QStringLiteral("No folder for LibreOffice's profile could be made: %1")
                                   .arg(ownProfile->errorString());
            return {};
        }
        seedProfile(ownProfile->path(), program);
        return ownProfile->path();
    };
    const bool kept = slot.take(officeProfileRoot(), program);
    const QString profile = kept ? slot.folder() : makeOwnProfile();
    if (profile.isEmpty())
        return result;

    const QStringList conversion = {QStringLiteral("--headless"),
                                    QStringLiteral("--invisible"),
                                    QStringLiteral("--nologo"),
                                    QStringLiteral("--norestore"),
                                    QStringLiteral("--nolockcheck"),
                                    QStringLiteral("--convert-to"),
                                    filterFor(format),
                                    QStringLiteral("--outdir"),
                                    QDir(outputFolder).absolutePath(),
                                    source.absoluteFilePath()};
    process::RunResult r = runOffice(program, profile, conversion, limits, scratch, ownProfile ? &*ownProfile : nullptr);
    if (r.succeeded() && kept)
        slot.finished();
    if (kept && r.outcome == process::Outcome::Finished && r.exitCode == kCannotStart) {
        // The kept profile could not be made or read (its disk is full, say): one of this
        // run's own may serve, as when every kept profile is taken.
        const QString own = makeOwnProfile();
        if (own.isEmpty())
            return result;
        r = runOffice(program, own, conversion, limits, scratch, &*ownProfile);
    }

    const QString expected = QDir(outputFolder).absoluteFilePath(source.completeBaseName() + QLatin1Char('.') + format);
    if (r.outcome == process::Outcome::TimedOut) {
        QFile::remove(expected);
        result.errorText = QStringLiteral("LibreOffice did not finish converting %1 within %2 seconds.")
                               .arg(source.fileName())
                               .arg(limits.timeoutMs / 1000);
        return result;
    }
    if (r.outcome == process::Outcome::Cancelled) {
        QFile::remove(expected);
        result.errorText = QStringLiteral("The conversion of %1 was cancelled.").arg(source.fileName());
        return result;
    }
    if (!r.succeeded() || !QFileInfo(expected).isFile() || QFileInfo(expected).size() == 0) {
        QFile::remove(expected);
        const QString why = officeReason(r.standardError + r.standardOutput);
        result.errorText = QStringLiteral("LibreOffice could not convert %1: %2")
                               .arg(source.fileName(),
                                    !r.succeeded() ? r.errorText + (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')'))
                                                   : (why.isEmpty() ? QStringLiteral("it wrote no file") : why));
        return result;
    }
    result.outputPath = expected;
    return result;
}

} // namespace office

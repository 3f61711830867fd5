#include "PartialFile.h"
#include "SafeFile.h"

#include "FullDisk.h"
#include "Leftover.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

const QByteArray kOld = "<PROJECT><SLIDE n=\"1\"/></PROJECT>\n";

} // namespace

// On a file system without a free byte, a write of any size fails, says why,
// and leaves the old file exactly as it was with no temporary file beside it.
TEST(SafeFile, FullDiskLeavesTheOldFileAndSaysWhy)
{
    struct Case {
        const char* name;
        qsizetype size;
        bool streamed;
    };
    const Case cases[] = {
        { "small document, one call", 200, false },
        { "larger than the disk, one call", 300 * 1024, false },
        { "small document in pieces", 200, true },
    };
    FullDisk disk;
    ASSERT_TRUE(disk.isValid()) << disk.error().toStdString();
    const QString path = disk.filePath(QStringLiteral("demo.hvo"));
    ASSERT_TRUE(put(path, kOld));
    ASSERT_TRUE(disk.fill());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes(c.size, 'n');
        QString reason;
        if (c.streamed) {
            SafeFile file(path);
            ASSERT_TRUE(file.open()) << file.errorString().toStdString();
            for (qsizetype at = 0; at < bytes.size(); at += 50)
                file.write(bytes.mid(at, 50));
            EXPECT_FALSE(file.commit());
            reason = file.errorString();
        } else {
            EXPECT_FALSE(SafeFile::writeWhole(path, bytes, &reason));
        }
        EXPECT_EQ(reason.toStdString(), "No space left on device");
        EXPECT_EQ(readAll(path), kOld);
        EXPECT_EQ(disk.names(), QStringList{ QStringLiteral("demo.hvo") });
    }
}

TEST(SafeFile, ReplacesKeepingPermissionsAndLinks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("orbette.xml"));
    ASSERT_TRUE(put(path, kOld));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    QString reason;
    ASSERT_TRUE(SafeFile::writeWhole(path, "new", &reason)) << reason.toStdString();
    EXPECT_EQ(readAll(path), "new");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Through a link the target is replaced and the link stays.
    const QString link = dir.filePath(QStringLiteral("link.xml"));
    ASSERT_TRUE(QFile::link(path, link));
    ASSERT_TRUE(SafeFile::writeWhole(link, "through the link", &reason)) << reason.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(path), "through the link");

    // A new file is made, whole, with the permissions of any new file.
    const QString fresh = dir.filePath(QStringLiteral("fresh.txt"));
    SafeFile file(fresh);
    const mode_t mask = ::umask(027);
    const bool opened = file.open();
    ::umask(mask);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(file.write("one ") && file.write(QByteArray("two")));
    EXPECT_FALSE(QFileInfo::exists(fresh)) << "visible before commit";
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(readAll(fresh), "one two");
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{ "fresh.txt", "link.xml", "orbette.xml" }));
}

TEST(SafeFile, UncommittedOrUnopenableChangesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("contacts.xml"));
    ASSERT_TRUE(put(path, kOld));
    {
        SafeFile file(path);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write("half"));
    }
    {
        SafeFile file(path);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write("cancelled"));
        file.cancel();
        EXPECT_FALSE(file.commit());
    }
    EXPECT_EQ(readAll(path), kOld);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{ "contacts.xml" });

    QString reason;
    EXPECT_FALSE(SafeFile::writeWhole(dir.filePath(QStringLiteral("missing/x.xml")), "x", &reason));
    EXPECT_EQ(reason.toStdString(), "No such file or directory");
    EXPECT_FALSE(SafeFile::writeWhole(dir.path(), "x", &reason));
    EXPECT_EQ(reason.toStdString(), "Is a directory");
}

namespace {

// A SafeFileWriterTool saving `path`, stopped half-way through its save.
struct Writer {
    Writer(const char* n, bool k) : name(n), killed(k) {}
    const char* name;
    bool killed;
    QProcess process;
    qint64 pid = 0;
};

bool startHalfway(Writer& w, const QString& path, qsizetype size, char fill)
{
    w.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    w.process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/SafeFileWriterTool"),
                    {path, QString::number(size), QString(QLatin1Char(fill))});
    if (!w.process.waitForStarted())
        return false;
    w.pid = w.process.processId();
    while (!w.process.canReadLine()) {
        if (!w.process.waitForReadyRead(10000))
            return false;
    }
    return w.process.readLine() == "holding\n";
}

} // namespace

// Writers killed in the middle of their saves leave their temporary files;
// the next save into that folder takes them away. A writer that still runs
// keeps its file and completes its own save afterwards.
TEST(PartialFile, TheNextSaveTakesAwayWhatKilledWritersLeft)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Writer writers[] = {Writer("talk.hvo", true), Writer("orbette.xml", true), Writer("other.hvo", false)};
    const qsizetype size = 4 * 1024 * 1024;
    for (Writer& w : writers) {
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(put(dir.filePath(w.name), "old"));
        ASSERT_TRUE(startHalfway(w, dir.filePath(w.name), size, 'n'));
    }
    // Each one's temporary file lies beside its target, hidden and named after it and its writer.
    const auto hiddenOf = [&](const Writer& w) {
        const QString stem = QStringLiteral(".%1.partial-%2-").arg(QLatin1String(w.name)).arg(w.pid);
        return hiddenNames(dir.path())
            .filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(stem) + "[0-9]+-[0-9a-z]+$"));
    };
    for (const Writer& w : writers)
        ASSERT_EQ(hiddenOf(w).size(), 1) << w.name << ": " << hiddenNames(dir.path()).join(' ').toStdString();

    for (Writer& w : writers) {
        if (!w.killed)
            continue;
        ASSERT_EQ(::kill(pid_t(w.pid), SIGKILL), 0);
        ASSERT_TRUE(w.process.waitForFinished(10000));
        EXPECT_EQ(w.process.exitStatus(), QProcess::CrashExit);
    }
    EXPECT_EQ(hiddenNames(dir.path()).size(), 3) << "killing took the files away";

    QString reason;
    ASSERT_TRUE(SafeFile::writeWhole(dir.filePath("notes.txt"), "new", &reason)) << reason.toStdString();
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(hiddenOf(w).size(), w.killed ? 0 : 1);
        EXPECT_EQ(readAll(dir.filePath(w.name)), "old");
    }

    Writer& running = writers[2];
    running.process.write("go\n");
    ASSERT_TRUE(running.process.waitForFinished(30000));
    EXPECT_EQ(running.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.process.exitCode(), 0);
    EXPECT_EQ(readAll(dir.filePath(running.name)), QByteArray(size, 'n'));
    EXPECT_EQ(hiddenNames(dir.path()), QStringList());
}

// Only what carries the name of a temporary file and a writer that no longer
// runs goes: the writer's id may have been given to a later process, or the
// writer may have ended without its parent having collected it yet.
TEST(PartialFile, TakesAwayOnlyWhatAWriterThatNoLongerRunsLeft)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const qint64 ended = endedProcessId();
    ASSERT_GT(ended, 0);

    // This process's own name, and the same id with another start.
    const QString own = QFileInfo(PartialFile::pathFor(dir.filePath("own.hvo"), "a1")).fileName();
    const QRegularExpressionMatch parts
        = QRegularExpression(QStringLiteral("^(\\.own\\.hvo\\.partial-[0-9]+-)([0-9]+)(-a1)$")).match(own);
    ASSERT_TRUE(parts.hasMatch()) << own.toStdString();
    const QString reused = parts.captured(1) + QString::number(parts.captured(2).toULongLong() + 1) + parts.captured(3);
    // A name is taken as it stands, whatever it holds.
    EXPECT_TRUE(QFileInfo(PartialFile::pathFor(dir.filePath("50%2 %1.hvo"))).fileName().startsWith(
        QStringLiteral(".50%2 %1.hvo.partial-") + QString::number(::getpid()) + QLatin1Char('-')));

    // A writer killed but not yet collected by this process, its parent.
    Writer zombie("zombie.hvo", true);
    ASSERT_TRUE(startHalfway(zombie, dir.filePath(zombie.name), 1000, 'z'));
    ASSERT_EQ(::kill(pid_t(zombie.pid), SIGKILL), 0);
    // Dead, yet a process of that id exists until it is collected.
    const QString stat = QStringLiteral("/proc/%1/stat").arg(zombie.pid);
    for (int i = 0; i < 200 && QFile::exists(stat) && readAll(stat).split(' ').value(2) != "Z"; ++i)
        ::usleep(10000);

    const QString endedName = QStringLiteral("%1.partial-%2-7").arg(QStringLiteral(".talk.hvo")).arg(ended);
    const struct Case {
        QString name;
        enum Kind { File, Folder, Link } kind;
        bool removed;
    } cases[] = {
        {own, Case::File, false},
        {reused, Case::File, true},
        {endedName, Case::File, true},
        {QStringLiteral(".talk.mp4.partial-%1-7.mp4").arg(ended), Case::File, true},
        {QStringLiteral(".import.partial-%1-7-3f").arg(ended), Case::Folder, true},
        {QStringLiteral(".link.partial-%1-7").arg(ended), Case::Link, false},
        // Not names this program writes under.
        {QStringLiteral("talk.hvo.partial-%1-7").arg(ended), Case::File, false},
        {QStringLiteral(".talk.hvo.partial-%1").arg(ended), Case::File, false},
        {QStringLiteral(".talk.hvo.part-%1-7").arg(ended), Case::File, false},
        {QStringLiteral(".partial-%1-7").arg(ended), Case::File, false},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.name);
        if (c.kind == Case::Folder) {
            ASSERT_TRUE(QDir().mkpath(path + "/slides"));
            ASSERT_TRUE(put(path + "/slides/Slide1.png", "picture"));
        } else if (c.kind == Case::Link) {
            ASSERT_TRUE(QFile::link(dir.filePath(endedName), path));
        } else {
            ASSERT_TRUE(put(path, "half"));
        }
    }
    const QStringList zombieFiles = hiddenNames(dir.path()).filter(QStringLiteral(".zombie.hvo.partial-"));
    ASSERT_EQ(zombieFiles.size(), 1);

    const int removed = PartialFile::removeLeftovers(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QFileInfo info(dir.filePath(c.name));
        EXPECT_EQ(!info.exists() && !info.isSymLink(), c.removed);
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(zombieFiles.first()))) << "left by a killed writer not yet collected";
    EXPECT_EQ(removed, 5);
    EXPECT_TRUE(zombie.process.waitForFinished(10000));
}

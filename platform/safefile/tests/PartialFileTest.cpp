#include "PartialFile.h"
#include "SafeFile.h"

#include "Leftover.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/stat.h>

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

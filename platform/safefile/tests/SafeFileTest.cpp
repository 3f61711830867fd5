#include "PartialFile.h"
#include "SafeFile.h"

#include "Deadline.h"
#include "FullDisk.h"
#include "Leftover.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a file holds, as a string, so that a failed comparison with a literal
// shows both texts.
std::string readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<unreadable>");
}

bool put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

const QByteArray kOld = "<PROJECT><SLIDE n=\"1\"/></PROJECT>\n";

} // namespace

// On a file system without a free byte, a write of any size fails, says why,
// and leaves the old file exactly as it was with no temporary file (nor lock
// file) beside it; so does a save already under way when the disk fills up.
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
        { "small document in pieces, opened before the disk filled up", 200, true },
    };
    FullDisk disk;
    ASSERT_TRUE(disk.isValid()) << disk.error().toStdString();
    const QString path = disk.filePath(QStringLiteral("demo.hvo"));
    ASSERT_TRUE(put(path, kOld));
    SafeFile underWay(path);
    ASSERT_TRUE(underWay.open()) << underWay.errorString().toStdString();
    const QStringList withUnderWay = disk.names();
    ASSERT_EQ(withUnderWay.size(), 3) << withUnderWay.join(' ').toStdString();
    ASSERT_TRUE(disk.fill());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes(c.size, 'n');
        QString reason;
        if (c.streamed) {
            for (qsizetype at = 0; at < bytes.size(); at += 50)
                underWay.write(bytes.mid(at, 50));
            EXPECT_FALSE(underWay.commit());
            reason = underWay.errorString();
        } else {
            EXPECT_FALSE(SafeFile::writeWhole(path, bytes, &reason));
        }
        EXPECT_EQ(reason.toStdString(), "No space left on device");
        EXPECT_EQ(readAll(path), kOld.toStdString());
        EXPECT_EQ(disk.names(), c.streamed ? QStringList{ QStringLiteral("demo.hvo") } : withUnderWay);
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
    EXPECT_EQ(readAll(path), kOld.toStdString());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{ "contacts.xml" });

    QString reason;
    EXPECT_FALSE(SafeFile::writeWhole(dir.filePath(QStringLiteral("missing/x.xml")), "x", &reason));
    EXPECT_EQ(reason.toStdString(), "No such file or directory");
    EXPECT_FALSE(SafeFile::writeWhole(dir.path(), "x", &reason));
    EXPECT_EQ(reason.toStdString(), "Is a directory");
}

namespace {

// A writer saving `target` through the product's code, stopped half-way
// through its save: SafeFileWriterTool for a file, PartialWriterTool for a
// folder being unpacked.
struct Writer {
    Writer(const char* n, bool f, bool k) : name(n), folder(f), killed(k) {}
    const char* name;
    bool folder;
    bool killed;
    QProcess process;
    QString partial;
};

bool startHalfway(Writer& w, const QString& target, qsizetype size, char fill)
{
    w.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (w.folder)
        w.process.start(partialWriterTool(), {"hold", target, "folder", "sub/deep/Slide1.png"});
    else
        w.process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/SafeFileWriterTool"),
                        {target, QString::number(size), QString(QLatin1Char(fill))});
    if (!w.process.waitForStarted())
        return false;
    QList<QByteArray> lines;
    while (lines.isEmpty() || lines.last() != "holding\n") {
        while (!w.process.canReadLine()) {
            if (!w.process.waitForReadyRead(30000))
                return false;
        }
        lines << w.process.readLine();
    }
    if (w.folder)
        w.partial = QFileInfo(QFile::decodeName(lines.first().chopped(1))).fileName();
    return true;
}

// The partial names of `target` in `folder`, and the lock files there.
QStringList partialsOf(const QString& folder, const QString& target)
{
    return hiddenNames(folder).filter(QRegularExpression(
        QLatin1Char('^') + QRegularExpression::escape(QLatin1Char('.') + target) + "\\.orbette-[0-9a-z]{12}$"));
}

QStringList locksIn(const QString& folder)
{
    return hiddenNames(folder).filter(QRegularExpression(QStringLiteral("^\\.orbette-[0-9a-z]{12}\\.lock$")));
}

} // namespace

// Writers killed in the middle of their saves leave their partial files and
// folders with their lock files; the next save into that folder takes them
// away, a folder with all it holds but without following the links in it. A
// writer that still runs keeps its file and completes its own save afterwards.
TEST(PartialFile, TheNextSaveTakesAwayWhatKilledWritersLeft)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    ASSERT_TRUE(put(elsewhere.filePath("keep.txt"), "the user's own"));
    Writer writers[] = {Writer("talk.hvo", false, true), Writer("orbette.xml", false, true),
                        Writer("Talk-2", true, true), Writer("other.hvo", false, false)};
    const qsizetype size = 4 * 1024 * 1024;
    for (Writer& w : writers) {
        SCOPED_TRACE(w.name);
        if (!w.folder)
            ASSERT_TRUE(put(dir.filePath(w.name), "old"));
        ASSERT_TRUE(startHalfway(w, dir.filePath(w.name), size, 'n'));
    }
    // Each one's partial file lies beside its target, hidden and named after it, with its lock file.
    for (Writer& w : writers) {
        const QStringList partials = partialsOf(dir.path(), w.name);
        ASSERT_EQ(partials.size(), 1) << w.name << ": " << hiddenNames(dir.path()).join(' ').toStdString();
        w.partial = partials.first();
    }
    ASSERT_EQ(locksIn(dir.path()).size(), 4) << hiddenNames(dir.path()).join(' ').toStdString();

    for (Writer& w : writers) {
        if (!w.killed)
            continue;
        ASSERT_EQ(::kill(pid_t(w.process.processId()), SIGKILL), 0);
        ASSERT_TRUE(w.process.waitForFinished(10000));
        EXPECT_EQ(w.process.exitStatus(), QProcess::CrashExit);
    }
    EXPECT_EQ(hiddenNames(dir.path()).size(), 8) << "killing took the files away";
    // Links in the killed writer's folder lead out of it; what they lead to stays.
    const QString folder = dir.filePath(writers[2].partial);
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder + "/sub/to-a-folder"));
    ASSERT_TRUE(QFile::link(elsewhere.filePath("keep.txt"), folder + "/to-a-file"));

    QString reason;
    ASSERT_TRUE(SafeFile::writeWhole(dir.filePath("notes.txt"), "new", &reason)) << reason.toStdString();
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        const QFileInfo partial(dir.filePath(w.partial));
        EXPECT_EQ(partial.exists() || partial.isSymLink(), !w.killed);
        if (!w.folder)
            EXPECT_EQ(readAll(dir.filePath(w.name)), "old");
    }
    EXPECT_EQ(locksIn(dir.path()).size(), 1) << hiddenNames(dir.path()).join(' ').toStdString();
    EXPECT_EQ(readAll(elsewhere.filePath("keep.txt")), "the user's own");

    Writer& running = writers[3];
    running.process.write("go\n");
    ASSERT_TRUE(running.process.waitForFinished(30000));
    EXPECT_EQ(running.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.process.exitCode(), 0);
    EXPECT_EQ(readAll(dir.filePath(running.name)), std::string(size, 'n'));
    EXPECT_EQ(hiddenNames(dir.path()), QStringList());
}

namespace {

const QByteArray kLockHead = "orbette partial file lock\n";

bool link(const QString& target, const QString& path)
{
    return QFile::link(target, path);
}

} // namespace

// A save removes a partial file only with proof that this program made it and
// that its writer is gone: a whole lock file beside it that names it, and a
// lock on it that can be taken. Names alone prove nothing, nor do empty or
// foreign lock files; a folder goes with all it holds only with its mark in it,
// and no link is followed. The user's own files, however named, stay.
TEST(PartialFile, ASaveRemovesOnlyWhatItCanProveADeadWriterOfThisProgramLeft)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir d(dir.path());
    ASSERT_TRUE(seedLookalikes(dir.path()));
    ASSERT_TRUE(put(d.filePath("notes.txt"), "the user's notes"));
    ASSERT_TRUE(d.mkpath("user folder"));
    ASSERT_TRUE(put(d.filePath("user folder/inside.txt"), "the user's"));

    // What killed writers left, whole.
    const QString deadFile = leaveLeftover(d.filePath("final.avi"), "half a render");
    const QString deadFolder = leaveLeftover(d.filePath("Talk-2"), "half unpacked", "sub/Talk.hvo");
    const QString lone = leaveLeftover(d.filePath("lone.mp4"));
    const QString linked = leaveLeftover(d.filePath("linked.mp4"));
    const QString unmarked = leaveLeftover(d.filePath("unmarked"), "the user's", "kept.txt");
    for (const QString& path : {deadFile, deadFolder, lone, linked, unmarked})
        ASSERT_FALSE(path.isEmpty());
    const auto tokenOf = [](const QString& path) {
        return QRegularExpression(QStringLiteral("\\.orbette-([0-9a-z]{12})")).match(QFileInfo(path).fileName()).captured(1);
    };
    const auto lockOf = [&](const QString& path) { return d.filePath(".orbette-" + tokenOf(path) + ".lock"); };
    // Links inside the dead folder lead to the user's folder and file.
    ASSERT_TRUE(link(d.filePath("user folder"), deadFolder + "/sub/folder link"));
    ASSERT_TRUE(link(d.filePath("notes.txt"), deadFolder + "/file link"));
    // A lock file whose partial file went already.
    ASSERT_TRUE(QFile::remove(lone));
    // A partial name that is now a link to the user's file.
    ASSERT_TRUE(QFile::remove(linked));
    ASSERT_TRUE(link(d.filePath("notes.txt"), linked));
    // A dead writer's folder without its mark.
    ASSERT_TRUE(QFile::remove(unmarked + "/.orbette-" + tokenOf(unmarked) + ".mark"));
    // A lock that links to a dead writer's lock.
    ASSERT_TRUE(link(lockOf(deadFile), d.filePath(".orbette-linkedlock00.lock")));

    // This process's own partial file, being written.
    PartialFile live(d.filePath("preview.mp4"), "mp4");
    ASSERT_TRUE(live.isValid()) << live.errorString().toStdString();
    ASSERT_TRUE(put(live.path(), "being written"));

    struct Case {
        const char* name;
        QString path;
        QByteArray bytes; // what it holds; a folder when it ends with '/'
        bool removed;
    };
    const Case made[] = {
        {"a partial name without a lock file", d.filePath(".notes.txt.orbette-aaaaaaaaaaaa"), "the user's", false},
        {"an empty lock file", d.filePath(".orbette-bbbbbbbbbbbb.lock"), "", false},
        {"its partial file", d.filePath(".notes.txt.orbette-bbbbbbbbbbbb"), "the user's", false},
        {"a foreign lock file", d.filePath(".orbette-cccccccccccc.lock"), "locked by the user", false},
        {"its partial file", d.filePath(".notes.txt.orbette-cccccccccccc"), "the user's", false},
        {"a lock file naming a user's file", d.filePath(".orbette-dddddddddddd.lock"), kLockHead + "notes.txt", false},
        {"a lock file naming another token's name", d.filePath(".orbette-eeeeeeeeeeee.lock"),
         kLockHead + ".notes.txt.orbette-ffffffffffff", false},
        {"that name", d.filePath(".notes.txt.orbette-ffffffffffff"), "the user's", false},
        {"a lock file naming a folder without its mark", d.filePath(".orbette-gggggggggggg.lock"),
         kLockHead + ".thesis.orbette-gggggggggggg", false},
        {"that folder", d.filePath(".thesis.orbette-gggggggggggg/"), {}, false},
    };
    for (const Case& c : made) {
        if (c.path.endsWith('/')) {
            ASSERT_TRUE(d.mkpath(c.path + "chapter"));
            ASSERT_TRUE(put(c.path + "chapter/one.txt", "the user's thesis"));
        } else {
            ASSERT_TRUE(put(c.path, c.bytes)) << c.name;
        }
    }
    const Case found[] = {
        {"a dead writer's file", deadFile, {}, true},
        {"its lock file", lockOf(deadFile), {}, true},
        {"a dead writer's folder", deadFolder, {}, true},
        {"its lock file", lockOf(deadFolder), {}, true},
        {"a dead writer's lock file without its file", lockOf(lone), {}, true},
        {"a partial name that links to a user's file", linked, {}, false},
        {"its lock file", lockOf(linked), {}, false},
        {"a dead writer's folder without its mark", unmarked, {}, false},
        {"its lock file", lockOf(unmarked), {}, false},
        {"a link to a dead writer's lock file", d.filePath(".orbette-linkedlock00.lock"), {}, false},
        {"a live writer's file", live.path(), {}, false},
        {"its lock file", lockOf(live.path()), {}, false},
    };

    QString reason;
    ASSERT_TRUE(SafeFile::writeWhole(d.filePath("Talk.hvo"), "saved", &reason)) << reason.toStdString();
    const auto check = [](const Case& c) {
        const QFileInfo info(c.path);
        EXPECT_EQ(!info.exists() && !info.isSymLink(), c.removed) << c.name << ": " << c.path.toStdString();
    };
    std::for_each(std::begin(made), std::end(made), check);
    std::for_each(std::begin(found), std::end(found), check);
    EXPECT_EQ(readAll(d.filePath(".thesis.orbette-gggggggggggg/chapter/one.txt")), "the user's thesis");
    EXPECT_EQ(readAll(unmarked + "/kept.txt"), "the user's");
    EXPECT_EQ(readAll(d.filePath("notes.txt")), "the user's notes");
    EXPECT_EQ(readAll(d.filePath("user folder/inside.txt")), "the user's");
    EXPECT_EQ(readAll(live.path()), "being written");
    EXPECT_EQ(lookalikesChanged(dir.path()).toStdString(), "");
    EXPECT_EQ(PartialFile::removeLeftovers(dir.path()), 0) << "the save left something to remove";
}

// A writer in another PID namespace (a container or sandbox sharing the
// folder) keeps its file while a save runs outside it, and completes its own
// work afterwards: its process id means nothing out here, its lock does.
TEST(PartialFile, ALiveWriterInAnotherPidNamespaceKeepsItsFile)
{
    Deadline deadline;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("talk.mp4"));
    QProcess writer;
    writer.start(QStringLiteral("unshare"),
                 {"--pid", "--fork", "--mount-proc", "--kill-child", partialWriterTool(), "hold", target, "file"});
    deadline.step("the writer in its own PID namespace starting", 60);
    ASSERT_TRUE(writer.waitForStarted(30000)) << "unshare cannot be run: " << writer.errorString().toStdString();
    QList<QByteArray> lines;
    while (lines.isEmpty() || lines.last() != "holding\n") {
        if (!writer.canReadLine() && !writer.waitForReadyRead(30000)) {
            writer.waitForFinished(10000);
            FAIL() << "no writer runs in a PID namespace of its own here (unshare as user "
                   << ::geteuid() << "): " << writer.readAllStandardError().trimmed().toStdString();
        }
        while (writer.canReadLine())
            lines << writer.readLine();
    }
    deadline.done();
    const QString partial = QFile::decodeName(lines.first().chopped(1));
    ASSERT_TRUE(QFileInfo::exists(partial));

    QString reason;
    ASSERT_TRUE(SafeFile::writeWhole(dir.filePath("Talk.hvo"), "saved", &reason)) << reason.toStdString();
    EXPECT_EQ(PartialFile::removeLeftovers(dir.path()), 0);
    EXPECT_TRUE(QFileInfo::exists(partial)) << "the live writer's file went";

    deadline.step("the writer in its own PID namespace finishing", 60);
    writer.write("go\n");
    ASSERT_TRUE(writer.waitForFinished(30000));
    deadline.done();
    EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    EXPECT_EQ(readAll(target), "first half\nsecond half\n");
    EXPECT_EQ(hiddenNames(dir.path()), QStringList());
}

// A writer whose child process writes the partial file for it (as ffmpeg does
// for a render) may be killed while the child still writes: the lock lives on
// in the child, so the file stays until the child ends too, and then goes with
// the next writer.
TEST(PartialFile, TheLockLastsAsLongAsTheChildThatWrites)
{
    Deadline deadline;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString started = dir.filePath(QStringLiteral("started"));
    const QString stop = dir.filePath(QStringLiteral("stop"));
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(partialWriterTool(), {"child", dir.filePath(QStringLiteral("out.avi")), started, stop});
    ASSERT_TRUE(writer.waitForStarted(30000));
    while (!writer.canReadLine())
        ASSERT_TRUE(writer.waitForReadyRead(30000)) << "the writer named no partial file";
    const QString partial = QFile::decodeName(writer.readLine().chopped(1));
    ASSERT_TRUE(QFileInfo::exists(partial)) << partial.toStdString();
    deadline.step("the writer's child starting", 60);
    while (!QFileInfo::exists(started) && writer.state() == QProcess::Running)
        writer.waitForFinished(20);
    deadline.done();
    ASSERT_TRUE(QFileInfo::exists(started)) << "the writer ended before its child started";

    ASSERT_EQ(::kill(pid_t(writer.processId()), SIGKILL), 0);
    ASSERT_TRUE(writer.waitForFinished(10000));
    EXPECT_EQ(PartialFile::removeLeftovers(dir.path()), 0);
    EXPECT_TRUE(QFileInfo::exists(partial)) << "the file went while the child still wrote it";

    ASSERT_TRUE(put(stop, ""));
    deadline.step("the child ending and its file going", 60);
    int removed = 0;
    while (removed == 0 && QFileInfo::exists(partial)) {
        removed = PartialFile::removeLeftovers(dir.path());
        if (removed == 0)
            QThread::msleep(20);
    }
    deadline.done();
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(hiddenNames(dir.path()), QStringList());
}

// A program ended from outside (SIGTERM, SIGINT, SIGHUP) takes away what it holds under
// partial names, its work folders and their lock files, before it ends by the signal; also
// where a child of its that does not listen writes, once the process that child started
// (which the program does not stop) has let go of the lock, a moment after the child was
// killed. What a program killed without a say left goes with the next claim beside it.
TEST(PartialFile, WhatAProgramHoldsGoesWhenItIsEnded)
{
    const struct {
        const char* name;
        const char* mode;
        const char* kind; // what follows the target, or the work folder's stem
        int signal;
    } cases[] = {
        {"a file being written, SIGTERM", "hold", "file", SIGTERM},
        {"a folder being filled, SIGINT", "hold", "folder", SIGINT},
        {"a work folder, SIGHUP", "work", "deck-pdf", SIGHUP},
        {"a file that a child which does not listen writes, SIGTERM", "child", nullptr, SIGTERM},
        {"a work folder, SIGKILL", "work", "deck-pdf", SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Deadline deadline;
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("talk.mp4"));
        const QString started = dir.filePath(QStringLiteral("started"));
        const QString stop = dir.filePath(QStringLiteral("stop"));
        const QByteArray mode = c.mode;
        QStringList arguments{c.mode};
        if (mode == "work")
            arguments << dir.path() << c.kind;
        else if (mode == "child")
            arguments << target << started << stop;
        else
            arguments << target << c.kind;
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(partialWriterTool(), arguments);
        ASSERT_TRUE(writer.waitForStarted(30000));
        deadline.step("the writer starting its work", 60);
        QByteArray said;
        while (mode != "child" ? !said.contains("holding\n") : !QFileInfo::exists(started)) {
            ASSERT_EQ(writer.state(), QProcess::Running) << said.constData();
            writer.waitForReadyRead(20);
            said += writer.readAllStandardOutput();
        }
        deadline.done();
        const QString partial = QFile::decodeName(said.left(said.indexOf('\n')));
        ASSERT_TRUE(QFileInfo::exists(partial)) << said.constData();

        ASSERT_EQ(::kill(pid_t(writer.processId()), c.signal), 0);
        if (mode == "child") {
            // The child is killed after two seconds; what it started ends a moment later.
            QThread::msleep(2500);
            ASSERT_TRUE(put(stop, ""));
        }
        ASSERT_TRUE(writer.waitForFinished(20000));
        EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(writer.exitCode(), c.signal) << "the program did not end by the signal";
        if (c.signal == SIGKILL)
            EXPECT_EQ(PartialFile::removeLeftovers(dir.path()), 1);
        QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
        left.removeOne(QStringLiteral("started"));
        left.removeOne(QStringLiteral("stop"));
        EXPECT_EQ(left, QStringList());
    }
}

// A partial name is hidden, tells what it becomes, ends with the suffix asked
// for (letters and digits only), stays within the file system's 255 bytes
// whatever the target's name, and is new each time.
TEST(PartialFile, NamesAreHiddenUniqueAndFitTheFileSystem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString longName = QString(120, QChar(0xe9)) + QStringLiteral("x.mp4"); // 245 bytes in UTF-8
    struct Case {
        const char* name;
        QString target;
        QString suffix;
        QString pattern; // of the partial name, after the leading dot
    } const cases[] = {
        {"plain", QStringLiteral("talk.mp4"), {}, QStringLiteral("talk\\.mp4\\.orbette-[0-9a-z]{12}")},
        {"with its suffix", QStringLiteral("talk.mp4"), QStringLiteral("mp4"),
         QStringLiteral("talk\\.mp4\\.orbette-[0-9a-z]{12}\\.mp4")},
        {"a suffix that is no plain suffix is left out", QStringLiteral("a b.x y"), QStringLiteral("x y"),
         QStringLiteral("a b\\.x y\\.orbette-[0-9a-z]{12}")},
        {"taken as it stands", QStringLiteral("50%2 %1.hvo"), {}, QStringLiteral("50%2 %1\\.hvo\\.orbette-[0-9a-z]{12}")},
        {"a name too long is cut short", longName, QStringLiteral("mp4"),
         QStringLiteral("\\x{e9}{114}\\.orbette-[0-9a-z]{12}\\.mp4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PartialFile first(dir.filePath(c.target), c.suffix);
        PartialFile second(dir.filePath(c.target), c.suffix);
        ASSERT_TRUE(first.isValid() && second.isValid()) << first.errorString().toStdString();
        const QString name = QFileInfo(first.path()).fileName();
        EXPECT_TRUE(QRegularExpression("^\\." + c.pattern + "$").match(name).hasMatch()) << name.toStdString();
        EXPECT_LE(QFile::encodeName(name).size(), 255);
        EXPECT_NE(first.path(), second.path());
        EXPECT_TRUE(PartialFile::isPartial(name));
        // Written and committed, the work takes the target's name.
        ASSERT_TRUE(put(first.path(), c.name));
        EXPECT_TRUE(first.commit()) << first.errorString().toStdString();
        EXPECT_EQ(readAll(dir.filePath(c.target)), c.name);
    }
    EXPECT_EQ(hiddenNames(dir.path()), QStringList());
    EXPECT_TRUE(PartialFile::isPartial(QStringLiteral(".orbette-0123456789ab.lock")));
    EXPECT_TRUE(PartialFile::isPartial(QStringLiteral(".orbette-0123456789ab.mark")));
    for (const Lookalike& l : kLookalikes)
        EXPECT_FALSE(PartialFile::isPartial(QString::fromUtf8(l.path).section('/', 0, 0))) << l.path;
    EXPECT_FALSE(PartialFile::isPartial(QStringLiteral("talk.mp4.orbette-0123456789ab")));
}

// A folder is made with its mark, takes its target's name only while nothing
// bears it, and once there carries no mark; a discarded one goes whole.
TEST(PartialFile, AFolderTakesAFreeNameOnlyAndLeavesNoMark)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("Talk-2"));
    {
        PartialFile folder(target);
        ASSERT_TRUE(folder.isValid() && folder.makeFolder()) << folder.errorString().toStdString();
        ASSERT_TRUE(QDir().mkpath(folder.path() + "/sub"));
        ASSERT_TRUE(put(folder.path() + "/sub/Talk.hvo", "unpacked"));
        ASSERT_TRUE(QDir().mkpath(target));
        EXPECT_FALSE(folder.commit()) << "a folder in the way was replaced";
        EXPECT_EQ(folder.errorString().toStdString(), "File exists");
        ASSERT_TRUE(QDir().rmdir(target));
        EXPECT_TRUE(folder.commit()) << folder.errorString().toStdString();
    }
    EXPECT_EQ(readAll(target + "/sub/Talk.hvo"), "unpacked");
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"sub"});
    {
        PartialFile dropped(dir.filePath(QStringLiteral("Talk-3")));
        ASSERT_TRUE(dropped.makeFolder());
        ASSERT_TRUE(QDir().mkpath(dropped.path() + "/a/b"));
        ASSERT_TRUE(link(target, dropped.path() + "/a/b/to the project"));
    }
    EXPECT_EQ(hiddenNames(dir.path()), QStringList());
    EXPECT_EQ(readAll(target + "/sub/Talk.hvo"), "unpacked");
}

// Work whose target is a symbolic link is written through it, as a save is: the
// file the link leads to (through further links, relative or not, and folders
// reached through links) is replaced in its own folder, and the link stays as
// it was. A link that leads nowhere yet makes the file it names; links that
// loop are refused with the reason.
TEST(PartialFile, WorkThroughALinkReplacesWhatItLeadsToAndKeepsTheLink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir d(dir.path());
    ASSERT_TRUE(d.mkpath("outputs/real") && d.mkpath("project"));
    ASSERT_TRUE(put(d.filePath("outputs/real/talk.mp4"), "old talk"));
    ASSERT_TRUE(link(d.filePath("outputs/real"), d.filePath("outputs/via")));
    struct Case {
        const char* name;
        const char* link;       // in project/, made with the text of `leadsTo`
        QByteArray leadsTo;     // absolute where it begins with the temporary folder
        const char* replaced;   // what is written, relative to the temporary folder
        const char* hop = nullptr; // a further link made first: "name=text" in project/
    } const cases[] = {
        {"an absolute link", "abs.mp4", QFile::encodeName(d.filePath("outputs/real/talk.mp4")), "outputs/real/talk.mp4"},
        {"a relative link", "rel.mp4", "../outputs/real/talk.mp4", "outputs/real/talk.mp4"},
        {"a link to a link", "chain.mp4", "hop.mp4", "outputs/real/talk.mp4", "hop.mp4=../outputs/real/talk.mp4"},
        {"a link through a linked folder, then up", "up.mp4", "../outputs/via/../real/talk.mp4", "outputs/real/talk.mp4"},
        {"a link to a file not there yet", "new.mp4", "../outputs/real/new.mp4", "outputs/real/new.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hop) {
            const QList<QByteArray> hop = QByteArray(c.hop).split('=');
            ASSERT_EQ(::symlink(hop[1].constData(), QFile::encodeName(d.filePath("project/") + hop[0]).constData()), 0);
        }
        const QString linkPath = d.filePath(QStringLiteral("project/") + QLatin1String(c.link));
        ASSERT_EQ(::symlink(c.leadsTo.constData(), QFile::encodeName(linkPath).constData()), 0);
        PartialFile work(linkPath, QStringLiteral("mp4"));
        ASSERT_TRUE(work.isValid()) << work.errorString().toStdString();
        EXPECT_EQ(QFileInfo(work.path()).absolutePath(), QFileInfo(d.filePath(c.replaced)).absolutePath())
            << "the work is not beside the file it replaces";
        EXPECT_EQ(work.finalPath(), d.filePath(QLatin1String(c.replaced)));
        ASSERT_TRUE(put(work.path(), c.name));
        ASSERT_TRUE(work.commit()) << work.errorString().toStdString();
        EXPECT_TRUE(QFileInfo(linkPath).isSymLink()) << "the link was replaced";
        char text[4096] = {};
        ASSERT_GT(::readlink(QFile::encodeName(linkPath).constData(), text, sizeof text - 1), 0);
        EXPECT_EQ(QByteArray(text), c.leadsTo);
        EXPECT_EQ(readAll(d.filePath(QLatin1String(c.replaced))), c.name);
        // And a save does the same.
        QString reason;
        ASSERT_TRUE(SafeFile::writeWhole(linkPath, "saved", &reason)) << reason.toStdString();
        EXPECT_TRUE(QFileInfo(linkPath).isSymLink()) << "the save replaced the link";
        EXPECT_EQ(readAll(d.filePath(QLatin1String(c.replaced))), "saved");
        EXPECT_EQ(hiddenNames(d.filePath("project")), QStringList());
        EXPECT_EQ(hiddenNames(d.filePath("outputs/real")), QStringList());
    }

    ASSERT_TRUE(link(d.filePath("project/loop-b.mp4"), d.filePath("project/loop-a.mp4")));
    ASSERT_TRUE(link(d.filePath("project/loop-a.mp4"), d.filePath("project/loop-b.mp4")));
    PartialFile looped(d.filePath("project/loop-a.mp4"));
    EXPECT_FALSE(looped.isValid());
    EXPECT_EQ(looped.errorString().toStdString(), "Too many levels of symbolic links");
    QString reason;
    EXPECT_FALSE(SafeFile::writeWhole(d.filePath("project/loop-a.mp4"), "x", &reason));
    EXPECT_EQ(reason.toStdString(), "Too many levels of symbolic links");
    EXPECT_TRUE(QFileInfo(d.filePath("project/loop-a.mp4")).isSymLink());
    EXPECT_EQ(hiddenNames(d.filePath("project")), QStringList());
}

// A dead writer's folder may hold a mount: a user's folder bound into it (a
// container or sandbox that shared it), which lies on the same file system
// and so on the same device. The cleaner empties the folder around the mount
// without entering it, and the user's files stay; once the mount is gone, the
// next cleaner takes away the rest.
TEST(PartialFile, ACleanerNeverEntersAMountInsideALeftoverFolder)
{
    Deadline deadline;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir d(dir.path());
    ASSERT_TRUE(d.mkpath("user/chapters"));
    ASSERT_TRUE(put(d.filePath("user/thesis.txt"), "the user's thesis"));
    ASSERT_TRUE(put(d.filePath("user/chapters/one.txt"), "the user's chapter"));
    const QString dead = leaveLeftover(d.filePath("Talk-2"), "half unpacked", "sub/Talk.hvo");
    ASSERT_FALSE(dead.isEmpty());
    ASSERT_TRUE(QDir().mkpath(dead + "/bound") && QDir().mkpath(dead + "/sub/deeper/bound"));
    ASSERT_TRUE(put(dead + "/sub/deeper/half.bin", "half"));

    // The mounts live in a mount namespace of the cleaner's own, and end with it.
    QProcess cleaner;
    cleaner.setProcessChannelMode(QProcess::SeparateChannels);
    cleaner.start(QStringLiteral("unshare"),
                  {"--user", "--map-root-user", "--mount", "sh", "-c",
                   "mount --bind \"$1\" \"$2\" && mount --bind \"$1\" \"$3\" && exec \"$4\" clean \"$5\"", "sh",
                   d.filePath("user"), dead + "/bound", dead + "/sub/deeper/bound", partialWriterTool(), dir.path()});
    deadline.step("the cleaner beside its mounts", 60);
    ASSERT_TRUE(cleaner.waitForFinished(30000)) << "unshare cannot be run: " << cleaner.errorString().toStdString();
    deadline.done();
    ASSERT_EQ(cleaner.exitCode(), 0) << "no mount namespace with a bind mount can be made here (unshare as user "
                                     << ::geteuid() << "): " << cleaner.readAllStandardError().trimmed().toStdString();
    EXPECT_EQ(cleaner.readAllStandardOutput().trimmed().toStdString(), "0") << "a folder holding mounts went";
    EXPECT_EQ(readAll(d.filePath("user/thesis.txt")), "the user's thesis");
    EXPECT_EQ(readAll(d.filePath("user/chapters/one.txt")), "the user's chapter");
    EXPECT_FALSE(QFileInfo::exists(dead + "/sub/deeper/half.bin")) << "what lay around the mounts stayed";

    EXPECT_EQ(PartialFile::removeLeftovers(dir.path()), 1);
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_EQ(hiddenNames(dir.path()), QStringList());
    EXPECT_EQ(readAll(d.filePath("user/thesis.txt")), "the user's thesis");
    EXPECT_EQ(readAll(d.filePath("user/chapters/one.txt")), "the user's chapter");
}

// A claim's lock file appears whole and locked at once: a cleaner running beside
// the claims, in a process of its own, never finds one unlocked, takes it and
// takes it away, which would leave the claim's work unguarded. (Locked only
// after it appeared, about one claim in a few thousand lost its lock file.)
TEST(PartialFile, ClaimsBesideARunningCleanerKeepTheirLockFiles)
{
    Deadline deadline;
    QTemporaryDir dir;
    QTemporaryDir control;
    ASSERT_TRUE(dir.isValid() && control.isValid());
    const QString stop = control.filePath(QStringLiteral("stop"));
    QProcess cleaner;
    cleaner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    cleaner.start(partialWriterTool(), {"sweep", dir.path(), stop});
    deadline.step("the cleaner starting", 60);
    ASSERT_TRUE(cleaner.waitForStarted(30000));
    while (!cleaner.canReadLine())
        ASSERT_TRUE(cleaner.waitForReadyRead(30000)) << "the cleaner did not start sweeping";
    ASSERT_EQ(cleaner.readLine(), "sweeping\n");

    deadline.step("claims beside the cleaner", 240);
    constexpr int kClaims = 30000;
    const QRegularExpression token(QStringLiteral("\\.orbette-([0-9a-z]{12})$"));
    int lost = 0;
    for (int i = 0; i < kClaims; ++i) {
        PartialFile claim(dir.filePath(QStringLiteral("talk.mp4")));
        ASSERT_TRUE(claim.isValid()) << claim.errorString().toStdString();
        const QString lockFile = dir.filePath(".orbette-" + token.match(claim.path()).captured(1) + ".lock");
        struct stat named {};
        struct stat held {};
        ASSERT_EQ(::fstat(claim.lockDescriptor(), &held), 0);
        if (::stat(QFile::encodeName(lockFile).constData(), &named) != 0 || named.st_ino != held.st_ino)
            ++lost;
    }
    ASSERT_TRUE(put(stop, ""));
    deadline.step("the cleaner ending", 60);
    ASSERT_TRUE(cleaner.waitForFinished(30000));
    deadline.done();
    const QByteArray sweeps = cleaner.readAllStandardOutput().trimmed();
    EXPECT_EQ(lost, 0) << "of " << kClaims << " claims, beside " << sweeps.toStdString() << " sweeps";
    EXPECT_EQ(hiddenNames(dir.path()), QStringList());
}

#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>

// What a writer killed in the middle of its work leaves beside its target: its
// partial file or folder (hidden, ".<name>.orbette-<token>") and the lock file
// that names it (".orbette-<token>.lock"); see PartialFile.

// The program that writes partial files through PartialFile for tests
// (platform/safefile/tests/PartialWriterTool.cpp); a test that runs it depends
// on the target PartialWriterTool.
inline QString partialWriterTool()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/PartialWriterTool");
}

// Has a real writer put `bytes` into the partial file of `target` and be killed
// (SIGKILL) before it is done; with `inside`, the partial file is a folder and
// the bytes go into the file `inside` of it ("sub/a.txt"). Returns the partial
// path it left (its lock file lies beside it), or "" when that did not come
// about. The writer works in a folder of its own beside the target and what it
// left is then moved beside the target, so that it takes away no other leftover
// there as a writer would.
inline QString leaveLeftover(const QString& target, const QByteArray& bytes = "half written",
                             const QString& inside = {})
{
    const QFileInfo info(target);
    QTemporaryDir scratch(info.absolutePath() + QStringLiteral("/.leftover-XXXXXX"));
    if (!scratch.isValid())
        return {};
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral("leave"), scratch.filePath(info.fileName())};
    arguments << (inside.isEmpty() ? QStringList{QStringLiteral("file")} : QStringList{QStringLiteral("folder"), inside});
    writer.start(partialWriterTool(), arguments);
    if (!writer.waitForStarted(30000))
        return {};
    writer.write(bytes);
    writer.closeWriteChannel();
    if (!writer.waitForFinished(30000) || writer.exitStatus() != QProcess::CrashExit)
        return {};
    QByteArray line = writer.readAllStandardOutput();
    if (!line.endsWith('\n'))
        return {};
    line.chop(1);
    const QString name = QFileInfo(QFile::decodeName(line)).fileName();
    const QStringList left = QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (!left.contains(name) || left.size() != 2)
        return {};
    for (const QString& each : left) {
        if (std::rename(QFile::encodeName(scratch.filePath(each)).constData(),
                        QFile::encodeName(info.dir().filePath(each)).constData())
            != 0)
            return {};
    }
    return info.dir().filePath(name);
}

// The hidden names in a folder.
inline QStringList hiddenNames(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

// A user's own hidden files and folder whose names look like what earlier
// versions wrote under a temporary name (".<name>.partial-<pid>-<start>"): they
// are the user's, and no writer may take them away.
struct Lookalike {
    const char* path; // relative to the folder
    const char* bytes;
};
inline const Lookalike kLookalikes[] = {
    {".talk.mp4.partial-1-1", "the user's talk"},
    {".holiday video.mov.partial-123-4", "the user's holiday"},
    {".project.partial-31000-9/sub/thesis.txt", "the user's thesis"},
};

inline bool seedLookalikes(const QString& folder)
{
    for (const Lookalike& l : kLookalikes) {
        const QString path = QDir(folder).filePath(QString::fromUtf8(l.path));
        QFile file(path);
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly)
            || file.write(l.bytes) != qint64(qstrlen(l.bytes)))
            return false;
    }
    return true;
}

// Which of them are gone or changed in `folder`; "" when all are as seeded.
inline QString lookalikesChanged(const QString& folder)
{
    QStringList changed;
    for (const Lookalike& l : kLookalikes) {
        QFile file(QDir(folder).filePath(QString::fromUtf8(l.path)));
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != l.bytes)
            changed << QString::fromUtf8(l.path);
    }
    return changed.join(QStringLiteral(", "));
}

// Kills `writer` with SIGKILL and waits for it to end. The writer prints a
// line once it has started its work; it is killed at a random moment within
// `withinMs` after that line, or, with `midWrite`, as soon as its partial
// file (a hidden file other than a lock file) appears in `folder`. False when
// it never got that far.
inline bool killWriter(QProcess& writer, const QString& folder, bool midWrite, int withinMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!writer.canReadLine()) {
        if (!writer.waitForReadyRead(30000))
            return false;
    }
    const auto writing = [&] {
        const QStringList names = hiddenNames(folder);
        return std::any_of(names.cbegin(), names.cend(),
                           [](const QString& name) { return !name.startsWith(QLatin1String(".orbette-")); });
    };
    if (midWrite) {
        while (!writing()) {
            if (clock.elapsed() > 30000 || writer.state() != QProcess::Running)
                return false;
        }
    } else {
        QThread::msleep(QRandomGenerator::global()->bounded(withinMs));
    }
    return ::kill(pid_t(writer.processId()), SIGKILL) == 0 && writer.waitForFinished(10000);
}

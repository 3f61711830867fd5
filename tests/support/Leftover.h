#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QThread>

#include <csignal>

// What a writer killed in the middle of its work leaves beside its target: its
// temporary file, hidden and named after the target and the writer's process
// id (".<name>.partial-<pid>-<start>").

// The id of a process that has ended: started, waited for and reaped.
inline qint64 endedProcessId()
{
    QProcess process;
    process.start(QStringLiteral("/bin/true"), QStringList());
    if (!process.waitForStarted())
        return 0;
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

// Writes, beside `target`, the temporary file of a writer that has ended
// while writing it; returns its path, or "" when it could not be written.
inline QString leaveLeftover(const QString& target, const QByteArray& bytes = "half written")
{
    const QFileInfo info(target);
    const QString path
        = info.dir().filePath(QStringLiteral(".%1.partial-%2-1").arg(info.fileName(), QString::number(endedProcessId())));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// The hidden names in a folder.
inline QStringList hiddenNames(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

// Kills `writer` with SIGKILL and waits for it to end. The writer prints a
// line once it has started its work; it is killed at a random moment within
// `withinMs` after that line, or, with `midWrite`, as soon as a hidden file
// (its temporary file) appears in `folder`. False when it never got that far.
inline bool killWriter(QProcess& writer, const QString& folder, bool midWrite, int withinMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!writer.canReadLine()) {
        if (!writer.waitForReadyRead(30000))
            return false;
    }
    if (midWrite) {
        while (hiddenNames(folder).isEmpty()) {
            if (clock.elapsed() > 30000 || writer.state() != QProcess::Running)
                return false;
        }
    } else {
        QThread::msleep(QRandomGenerator::global()->bounded(withinMs));
    }
    return ::kill(pid_t(writer.processId()), SIGKILL) == 0 && writer.waitForFinished(10000);
}

#pragma once

// A program that holds each of its runs until the test lets it go: it writes down that it
// started (its process id, one a line), waits for the release, then runs the real program
// with its arguments (or ends well without one). Put where the program under test looks
// for the real one (the application folder's apps/, or first on the PATH), it makes a long
// conversion of the test's own choosing: the test acts while the program waits for its
// child, then releases it.

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

class HeldProgram {
public:
    // Writes `folder`/`name`; `realProgram` empty: a run ends well once released.
    HeldProgram(const QString& folder, const QString& name, const QString& realProgram = {})
        : path_(QDir(folder).filePath(name))
        , log_(QDir(folder).filePath(QStringLiteral(".%1.runs").arg(name)))
        , release_(QDir(folder).filePath(QStringLiteral(".%1.release").arg(name)))
    {
        QDir().mkpath(folder);
        QFile::remove(path_);
        QFile::remove(log_);
        QFile::remove(release_);
        const QString then = realProgram.isEmpty() ? QStringLiteral("exit 0")
                                                   : QStringLiteral("exec %1 \"$@\"").arg(quoted(realProgram));
        const QString script = QStringLiteral("#!/bin/sh\n"
                                              "echo $$ >> %1\n"
                                              "while [ ! -e %2 ]; do sleep 0.01; done\n"
                                              "%3\n")
                                   .arg(quoted(log_), quoted(release_), then);
        QFile file(path_);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(script.toUtf8());
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    ~HeldProgram() { release(); }
    HeldProgram(const HeldProgram&) = delete;
    HeldProgram& operator=(const HeldProgram&) = delete;

    QString path() const { return path_; }

    // The process ids of the runs started so far, in order.
    QList<pid_t> runs() const
    {
        QList<pid_t> pids;
        QFile file(log_);
        if (!file.open(QIODevice::ReadOnly))
            return pids;
        for (const QByteArray& line : file.readAll().split('\n')) {
            bool ok = false;
            const pid_t pid = line.trimmed().toInt(&ok);
            if (ok)
                pids << pid;
        }
        return pids;
    }
    // Whether no run started so far is still running.
    bool noneRunning() const
    {
        for (const pid_t pid : runs()) {
            if (::kill(pid, 0) == 0 || errno != ESRCH)
                return false;
        }
        return true;
    }

    // Lets the runs that wait go on, and the later ones run at once.
    void release()
    {
        QFile file(release_);
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }
    // Later runs wait again.
    void hold() { QFile::remove(release_); }

private:
    static QString quoted(QString text)
    {
        text.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    }

    QString path_;
    QString log_;
    QString release_;
};

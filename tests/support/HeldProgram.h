#pragma once

// A program that holds each of its runs until the test lets it go: it writes down that it
// started (its process id, one a line), waits for the release, then runs the real program
// with its arguments (or ends well without one). Put where the program under test looks
// for the real one (the application folder's apps/, or first on the PATH), it makes a long
// conversion of the test's own choosing: the test acts while the program waits for its
// child, then releases it.

#include "ScopedAppDir.h"
#include "Wait.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProgressDialog>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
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
        // It looks for the release a hundred times a second without starting a program at
        // each look (a sleep each time was most of a long wait's processor time): read's
        // time-out, on a pipe that it holds both ends of and nothing writes.
        const QString script = QStringLiteral("#!/bin/bash\n"
                                              "echo $$ >> %1\n"
                                              "exec 3<> <(:)\n"
                                              "while [ ! -e %2 ]; do read -r -t 0.01 -u 3; done\n"
                                              "exec 3<&-\n"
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

// An application folder like `built` (the build's) with all it holds but apps/`program`,
// for which the test puts a stand-in in apps(); in use (ORBETTE_APP_DIR) while it lives.
class ApplicationFolderWithout {
public:
    ApplicationFolderWithout(const QString& builtFolder, const QString& program)
    {
        const QDir built(builtFolder);
        for (const QFileInfo& entry : built.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (entry.fileName() != QLatin1String("apps"))
                QFile::link(entry.absoluteFilePath(), dir_.filePath(entry.fileName()));
        }
        QDir(dir_.path()).mkdir(QStringLiteral("apps"));
        for (const QFileInfo& entry : QDir(built.filePath(QStringLiteral("apps"))).entryInfoList(QDir::Files)) {
            if (entry.fileName() != program)
                QFile::link(entry.absoluteFilePath(), dir_.filePath(QStringLiteral("apps/") + entry.fileName()));
        }
        appDir_.emplace(dir_.path());
    }

    QString apps() const { return dir_.filePath(QStringLiteral("apps")); }

private:
    QTemporaryDir dir_;
    std::optional<ScopedAppDir> appDir_;
};

// An application folder like `built` (the build's) whose ffmpeg holds each run until the
// test lets it go, in use (ORBETTE_APP_DIR) while it lives.
class HeldApplicationFolder : public ApplicationFolderWithout {
public:
    explicit HeldApplicationFolder(const QString& builtFolder)
        : ApplicationFolderWithout(builtFolder, QStringLiteral("ffmpeg"))
    {
        ffmpeg.emplace(apps(), QStringLiteral("ffmpeg"), QDir(builtFolder).filePath(QStringLiteral("apps/ffmpeg")));
    }

    std::optional<HeldProgram> ffmpeg;
};

// The progress window on the screen, if any.
inline QProgressDialog* shownProgress()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* progress = qobject_cast<QProgressDialog*>(w); progress && progress->isVisible())
            return progress;
    }
    return nullptr;
}

// What inputWhileHeld saw.
struct HeldInput {
    bool made = false; // the input was made while a run was held
    int depth = 0;     // the depth of waits (platform/wait) it was made at
};

// Runs `work`, which waits for runs of `held`. From a timer that runs inside that wait,
// once a run has started and `inputNow()` holds, makes `input`; the runs are let go once
// the window system has taken the input in (it is no longer queued) and `releaseNow()`
// holds, or, for input that `stops` the work, only after the work. Limits that only a
// fault reaches end the hold. Input still waiting is handled before this returns.
inline HeldInput inputWhileHeld(HeldProgram& held, const std::function<void()>& work,
    const std::function<void()>& input, bool stops, const std::function<bool()>& inputNow = [] { return true; },
    const std::function<bool()>& releaseNow = [] { return true; })
{
    HeldInput seen;
    const qsizetype before = held.runs().size();
    held.hold();
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!seen.made && held.runs().size() > before && inputNow()) {
            input();
            seen.made = true;
            seen.depth = waiting::depth();
            clock.restart();
        } else if (seen.made && !stops && releaseNow() && QWindowSystemInterface::windowSystemEventsQueued() == 0) {
            held.release();
            poll.stop();
        } else if (clock.hasExpired(20000)) {
            ADD_FAILURE() << (!seen.made ? "the input could not be made"
                                  : stops ? "the work did not stop"
                                          : "the input stayed queued");
            held.release();
            poll.stop();
        }
    });
    poll.start(10);
    work();
    poll.stop();
    held.release();
    testsupport::waitUntil([] { return QWindowSystemInterface::windowSystemEventsQueued() == 0; }, 10000);
    testsupport::runEventsFor(50);
    return seen;
}

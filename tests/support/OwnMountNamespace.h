#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <sched.h>
#include <sys/mount.h>
#include <system_error>
#include <unistd.h>

// Moves the process (which must have no other thread yet) into a user and mount namespace of
// its own, with its user and group mapped to themselves and the mounts made private, so that
// it may mount file systems that only it and its children see. False, with the reason in
// `error`, when that cannot be done here.
inline bool enterOwnMountNamespace(QString* error)
{
    const auto reason = [](int e) { return QString::fromStdString(std::generic_category().message(e)); };
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        *error = QStringLiteral("unshare: %1").arg(reason(errno));
        return false;
    }
    auto put = [](const char* file, const QByteArray& text) {
        QFile f(QString::fromLatin1(file));
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    put("/proc/self/setgroups", "deny");
    if (!put("/proc/self/uid_map", QByteArray::number(uid) + " " + QByteArray::number(uid) + " 1")
        || !put("/proc/self/gid_map", QByteArray::number(gid) + " " + QByteArray::number(gid) + " 1")) {
        *error = QStringLiteral("cannot map the user into its namespace");
        return false;
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *error = QStringLiteral("make mounts private: %1").arg(reason(errno));
        return false;
    }
    return true;
}

// Whether the process runs no thread but this one (a namespace entered now holds them all).
inline bool onlyThread()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() == 1;
}

// Moves the process (which must have no other thread yet) into a mount namespace of its own,
// its mounts private: as root that alone, otherwise a user namespace with it
// (enterOwnMountNamespace). What it mounts then goes when the process ends, however it ends.
inline bool enterPrivateMounts(QString* error)
{
    if (::geteuid() != 0)
        return enterOwnMountNamespace(error);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *error = QStringLiteral("a mount namespace of its own: %1")
                     .arg(QString::fromStdString(std::generic_category().message(errno)));
        return false;
    }
    return true;
}

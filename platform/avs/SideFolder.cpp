#include "SideFolder.h"

#include "PartialFile.h"
#include "ScriptError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace avs {

SideFolder::SideFolder() = default;

SideFolder::SideFolder(const QString& keptFolder) : m_kept(QFileInfo(keptFolder).absoluteFilePath()) { }

SideFolder::~SideFolder() = default;

QString SideFolder::folder()
{
    if (!m_kept.isEmpty()) {
        if (!QDir().mkpath(m_kept))
            throw ScriptError(QStringLiteral("cannot make the folder \"%1\"").arg(m_kept));
        return m_kept;
    }
    if (!m_temporary) {
        auto dir = std::make_unique<WorkFolder>(QDir::tempPath(), QStringLiteral("avs"));
        if (!dir->isValid())
            throw ScriptError(QStringLiteral("cannot make a folder in %1: %2").arg(QDir::tempPath(), dir->errorString()));
        m_temporary = std::move(dir);
    }
    return m_temporary->path();
}

QString SideFolder::write(const QString& stem, const QString& suffix, const QByteArray& contents)
{
    // A kept folder may hold the files of an earlier run: the new file takes a free name, and
    // is made anew (never through something that took the name meanwhile). Nothing reads it
    // before it is written and closed, and it serves one run: it is not synced to the disk,
    // which cost up to tens of milliseconds before every render's ffmpeg started.
    const QString path = reserve(stem, suffix);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(contents) != contents.size()
        || !file.flush()) {
        const QString reason = file.errorString();
        if (file.isOpen())
            file.remove();
        throw ScriptError(QStringLiteral("cannot write \"%1\": %2").arg(path, reason));
    }
    return path;
}

QString SideFolder::reserve(const QString& stem, const QString& suffix)
{
    const QMutexLocker lock(&m_mutex);
    const QString dir = folder();
    QString path;
    do {
        path = QStringLiteral("%1/%2-%3.%4").arg(dir, stem).arg(++m_next).arg(suffix);
    } while (QFileInfo::exists(path));
    return path;
}

QString SideFolder::path() const
{
    const QMutexLocker lock(&m_mutex);
    if (!m_kept.isEmpty())
        return m_kept;
    return m_temporary ? m_temporary->path() : QString();
}

} // namespace avs

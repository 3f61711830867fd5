/*
 * Builds the program's standard paths by joining strings and reading the environment; none of
 * these functions checks that a folder exists or creates it.
 */
#include "AppPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString GetAppPath()
{
    const QString overridden = qEnvironmentVariable("ORBETTE_APP_DIR");
    QString dir;
    // An empty variable counts as unset. The /proc/self/exe branch serves calls made before a
    // QCoreApplication exists, when applicationDirPath() cannot be used.
    if (!overridden.isEmpty())
        dir = overridden;
    else if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    return dir;
}

QString AppFile(const QString& relative)
{
    return GetAppPath() + QLatin1Char('/') + relative;
}

QString GetUserDataPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::cleanPath(base + QStringLiteral("/orbette"));
}

QString GetRecordingClaimsPath()
{
    return GetUserDataPath() + QStringLiteral("/recordings");
}

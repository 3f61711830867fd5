#include "ReadableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString whyUnreadable(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (path.isEmpty())
        return QStringLiteral("No file was named.");
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("%1 does not exist.").arg(shown);
    if (!info.isFile())
        return QStringLiteral("%1 is not a regular file.").arg(shown);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 cannot be read: %2").arg(shown, file.errorString());
    return {};
}

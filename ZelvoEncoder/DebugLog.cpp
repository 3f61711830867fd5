/*
 * Appends each line through a file opened just for it, so no handle outlives a call.
 */
#include "DebugLog.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

bool DebugLog::write(const QString& path, const QString& message, int level)
{
    // An empty path counts as success, so logging can be off without a warning.
    if (path.isEmpty() || message.isEmpty())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    QString line = QLatin1Char('[')
        + QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat)
        + QStringLiteral("] ");
    // A negative level adds no tabs; level 2 adds two.
    line += QString(qMax(level, 0), QLatin1Char('\t'));
    line += message + QStringLiteral("\r\n");
    const QByteArray bytes = line.toUtf8();
    return file.write(bytes) == bytes.size();
}

#include "WMCapability.h"

#include "Process.h"

#include <QHash>
#include <QRegularExpression>

namespace {

bool listsEncoder(const QString& list, const QString& name)
{
    // A line of the list: " V....D wmv2   Windows Media Video 8"
    const QRegularExpression line(
        QStringLiteral("^\\s*\\S{6}\\s+%1\\s").arg(QRegularExpression::escape(name)),
        QRegularExpression::MultilineOption);
    return line.match(list).hasMatch();
}

} // namespace

namespace wmedia {

bool CanWriteWindowsMedia(const QString& ffmpeg)
{
    static QHash<QString, bool> known;
    const auto it = known.constFind(ffmpeg);
    if (it != known.constEnd())
        return *it;

    process::RunOptions options;
    options.program = ffmpeg;
    options.arguments = { QStringLiteral("-hide_banner"), QStringLiteral("-encoders") };
    options.captureOutput = true;
    options.timeoutMs = 15000;
    const process::RunResult run = process::runAndWait(options);
    const QString list = QString::fromLocal8Bit(run.standardOutput);
    const bool result = run.succeeded() && listsEncoder(list, QStringLiteral("wmv2"))
        && listsEncoder(list, QStringLiteral("wmav2"));
    known.insert(ffmpeg, result);
    return result;
}

} // namespace wmedia

#include "CaptureIndex.h"

#include "RecordingClaim.h"

#include <QDir>
#include <QLatin1String>

#include <climits>

short freeCaptureIndex(const QString& mediaPath, short from, QString* why)
{
    const QDir media(mediaPath);
    for (int n = from; n <= SHRT_MAX; ++n) {
        const auto there = [&](const char* suffix) {
            return !RecordingClaim::nameThere(media.filePath(QStringLiteral("%1.%2").arg(n).arg(QLatin1String(suffix))))
                        .isEmpty();
        };
        if (!there("avi") && !there("mpg"))
            return short(n);
    }
    if (why)
        *why = QStringLiteral("Every take number from %1 to %2 is taken in %3").arg(from).arg(SHRT_MAX).arg(mediaPath);
    return -1;
}

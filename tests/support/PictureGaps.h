#pragma once

// The spacing of a video file's pictures, for tests of recordings made in real
// time. A recorder that does not get the processor drops pictures, and a
// recording cut at a time ends with the last picture before that time: its
// length may fall short of the time by up to the longest gap between two
// pictures.

#include <QList>
#include <QProcess>
#include <QString>

#include <algorithm>

namespace testsupport {

// The longest time in seconds between two pictures of `file`'s first video
// stream, as `ffprobe` reads them; -1 when it cannot read them.
inline double longestPictureGap(const QString& ffprobe, const QString& file)
{
    QProcess probe;
    probe.start(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                          QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time"),
                          QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return -1;
    QList<double> times;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        bool ok = false;
        const double time = line.trimmed().toDouble(&ok);
        if (ok)
            times << time;
    }
    std::sort(times.begin(), times.end());
    double longest = 0;
    for (qsizetype i = 1; i < times.size(); ++i)
        longest = std::max(longest, times[i] - times[i - 1]);
    return times.isEmpty() ? -1 : longest;
}

} // namespace testsupport

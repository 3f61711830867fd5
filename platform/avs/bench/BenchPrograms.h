#pragma once

// What the benchmarks of the script renderer run and report beside their timings.

#include "Renderer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLatin1Char>
#include <QString>

namespace avsbench {

// The avsrender beside the ffmpeg the renderer runs, or the one of this build.
inline QString avsrenderProgram()
{
    const QString beside = QFileInfo(avs::Renderer::ffmpegProgram()).absolutePath() + "/avsrender";
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QCoreApplication::applicationDirPath() + "/../app/apps/avsrender";
}

// The machine's load: its 1-minute average.
inline QString load()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 0) : QStringLiteral("?");
}

} // namespace avsbench

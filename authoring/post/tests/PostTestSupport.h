#pragma once

#include "HeldProgram.h"
#include "Process.h"
#include "ChildLimits.h"

#include <QString>
#include <QStringList>

// Runs ffmpeg or ffprobe of the build's application folder.
inline process::RunResult runTool(const char* tool, const QStringList& arguments)
{
    process::RunOptions options;
    options.program = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/") + QLatin1String(tool);
    options.arguments = arguments;
    options.captureOutput = true;
    testsupport::boundByProgress(options);
    return process::runAndWait(options);
}

// Makes a small clip with test pictures and a tone; empty on success, else the reason.
inline QString makeClip(const QString& path, double seconds, const QStringList& codecs)
{
    const process::RunResult r = runTool("ffmpeg",
        QStringList {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f",
            "lavfi", "-i", "sine=sample_rate=44100", "-t", QString::number(seconds)}
            + codecs + QStringList {path});
    return r.succeeded() ? QString() : r.errorText + QString::fromUtf8(r.standardError);
}

// ffprobe's duration of a file's container, -1 when it cannot tell.
inline double probeDuration(const QString& path)
{
    const process::RunResult r = runTool("ffprobe",
        {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path});
    bool ok = false;
    const double d = QString::fromUtf8(r.standardOutput).trimmed().toDouble(&ok);
    return r.succeeded() && ok ? d : -1;
}

// ffprobe's value of one entry of the first video stream ("codec_name", "width", ...).
inline QString probeVideo(const QString& path, const char* entry)
{
    const process::RunResult r = runTool("ffprobe",
        {"-v", "error", "-select_streams", "v:0", "-show_entries", QStringLiteral("stream=") + QLatin1String(entry),
            "-of", "default=nw=1:nk=1", path});
    return QString::fromUtf8(r.standardOutput).trimmed();
}

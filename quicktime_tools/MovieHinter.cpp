/*
 * Adds RTP hint tracks to a movie by running ffmpeg once and swapping the result in. hint() checks
 * the movie, has PartialFile pick a copy beside it, builds the command from the other methods,
 * waits for the process and commits the copy. The order matters: commit() comes last, after both
 * the process result and the copy's size have been checked. An early return leaves Result::ok
 * false and puts the reason in errorText.
 */
#include "MovieHinter.h"

#include "AppPath.h"
#include "PartialFile.h"
#include "Process.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>


// Only the part after the last dot counts, in upper or lower case: "Talk.part2.MP4" gives "mp4",
// and a name without a dot falls through to "mov".
QString MovieHinter::containerFormat(const QString& moviePath)
{
    const QString suffix = QFileInfo(moviePath).suffix().toLower();
    if (suffix == QLatin1String("mp4") || suffix == QLatin1String("m4v") || suffix == QLatin1String("m4a"))
        return QStringLiteral("mp4");
    if (suffix == QLatin1String("3gp"))
        return QStringLiteral("3gp");
    return QStringLiteral("mov");
}

// The muxer is named with -f, so the temporary file's name has no say in it. The "file:" prefix
// keeps a colon in a path from being read as a protocol, and the "?" in each map lets a movie
// without pictures or without sound pass.
QStringList MovieHinter::ffmpegArguments(const QString& moviePath, const QString& temporaryPath)
{
    // Only pictures and sound are copied: the hint tracks of an earlier pass are data
    // streams and are written anew.
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-nostats"),
            QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
            QStringLiteral("-protocol_whitelist"), QStringLiteral("file"),
            QStringLiteral("-i"), QStringLiteral("file:") + moviePath,
            QStringLiteral("-map"), QStringLiteral("0:v?"), QStringLiteral("-map"), QStringLiteral("0:a?"),
            QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-movflags"), QStringLiteral("rtphint"),
            QStringLiteral("-f"), containerFormat(moviePath),
            QStringLiteral("file:") + temporaryPath};
}

QString MovieHinter::defaultFfmpegProgram()
{
    const QString inApps = AppFile(QStringLiteral("apps/ffmpeg"));
    if (QFileInfo(inApps).isExecutable())
        return inApps;
    // applicationDirPath() needs an application object, so this place is skipped when there is
    // none.
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/ffmpeg");
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    return QStringLiteral("ffmpeg");
}

MovieHinter::Result MovieHinter::hint(const QString& moviePath, const Options& options)
{
    Result result;
    const QFileInfo movie(moviePath);
    if (!movie.isFile()) {
        result.errorText = QStringLiteral("\"%1\" does not exist or is not a file").arg(moviePath);
        return result;
    }
    const QString path = movie.absoluteFilePath();
    PartialFile temporary(path);
    if (!temporary.isValid()) {
        result.errorText = QStringLiteral("hinting \"%1\" failed: no copy can be written beside it: %2")
                               .arg(moviePath, temporary.errorString());
        return result;
    }
    if (options.temporaryChosen)
        options.temporaryChosen(temporary.path());

    // Without a chosen timeout a movie of 500,000,000 bytes gets 60,000 + 500,000 = 560,000 ms,
    // and the bound stops growing at one hour. A timeout of 0 counts as chosen.
    process::RunOptions run;
    run.program = options.ffmpegProgram.isEmpty() ? defaultFfmpegProgram() : options.ffmpegProgram;
    run.arguments = ffmpegArguments(path, temporary.path());
    run.captureOutput = true;
    // A copy without re-encoding runs at disk speed; a minute plus a second per megabyte
    // is far beyond what a healthy run needs.
    run.timeoutMs = options.timeoutMs >= 0 ? options.timeoutMs
                                           : int(qMin<qint64>(60'000 + movie.size() / 1000, 3'600'000));
    run.cancelRequested = options.cancelRequested;
    // ffmpeg holds the copy's lock with us while it writes.
    run.inheritedDescriptors = {temporary.lockDescriptor()};
    const process::RunResult r = process::runAndWait(run);

    // Success of the process is not enough: a missing or empty copy has size 0 here and must not
    // replace the movie.
    if (!r.succeeded() || QFileInfo(temporary.path()).size() <= 0) {
        QString detail = QString::fromUtf8(r.standardError).trimmed();
        QString reason = r.succeeded() ? QStringLiteral("ffmpeg wrote no hinted copy") : r.errorText;
        if (!detail.isEmpty())
            reason += QStringLiteral(": ") + detail;
        result.errorText = QStringLiteral("hinting \"%1\" failed: %2").arg(moviePath, reason);
        return result;
    }

    if (!temporary.commit()) {
        result.errorText = QStringLiteral("the hinted copy \"%1\" could not replace \"%2\": %3")
                               .arg(temporary.path(), moviePath, temporary.errorString());
        return result;
    }
    result.ok = true;
    return result;
}

MovieHinter::Result MovieHinter::hint(const QString& moviePath)
{
    return hint(moviePath, Options());
}

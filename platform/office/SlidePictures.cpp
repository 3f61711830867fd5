/*
 * Turns the pages of a PDF into numbered picture files by running external programs. Page files
 * pass through a private working folder: pdftoppm writes JPEG or PNG pages there, the GIF route
 * converts each PNG with ffmpeg, and the finished files are then renamed into the target folder. A
 * map from page number to current file path links these stages, so each stage must leave it
 * pointing at files that exist. The first failure ends the work with an error text and a count of
 * 0.
 */
#include "SlidePictures.h"

#include "AppPath.h"
#include "PartialFile.h"
#include "Process.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <map>

namespace office {

namespace {

// A bundled executable wins over one found on the PATH; the result is empty when neither exists.
QString ffmpegProgram()
{
    const QString bundled = AppFile(QStringLiteral("apps/ffmpeg"));
    if (QFileInfo(bundled).isExecutable())
        return bundled;
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

QString failure(const QString& what, const process::RunResult& r)
{
    // Trimming comes first because output usually ends in a newline, which would make the last
    // piece empty. Splitting an empty text still gives one empty piece, so last() has something to
    // return.
    const QString detail = QString::fromLocal8Bit(r.standardError).trimmed().split(QLatin1Char('\n')).last();
    return detail.isEmpty() ? QStringLiteral("%1: %2").arg(what, r.errorText)
                            : QStringLiteral("%1: %2 (%3)").arg(what, r.errorText, detail);
}

// pdftoppm names its pages "p-1.png" or "p-01.png" (padded to the page count's digits).
std::map<int, QString> pagesIn(const QString& folder, const QString& suffix)
{
    // Keyed by number, not name, so iteration follows page order whatever the padding: "p-01.png"
    // and "p-1.png" both give key 1, and 10 comes after 9.
    std::map<int, QString> pages;
    static const QRegularExpression name(QStringLiteral("^p-(\\d+)\\.(\\w+)$"));
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
        const QRegularExpressionMatch m = name.match(file.fileName());
        if (m.hasMatch() && m.captured(2) == suffix)
            pages[m.captured(1).toInt()] = file.absoluteFilePath();
    }
    return pages;
}

bool moveInto(const QString& from, const QString& to)
{
    // QFile::rename does not overwrite an existing file, so the target has to go first. A target
    // that isn't there makes remove return false, which is of no interest here.
    QFile::remove(to);
    return QFile::rename(from, to);
}

} // namespace

QString extensionOf(PictureFormat format)
{
    // JPEG leaves the switch to share the final return, which also covers a value outside the
    // enum.
    switch (format) {
    case PictureFormat::Gif:
        return QStringLiteral(".gif");
    case PictureFormat::Png:
        return QStringLiteral(".png");
    case PictureFormat::Jpeg:
        break;
    }
    return QStringLiteral(".jpg");
}

Pictures renderPdfPages(const QString& pdf, const QString& folder, int width, int height, PictureFormat format,
                        const QString& baseName, const RunLimits& limits, int lastPage)
{
    Pictures result;
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty()) {
        result.errorText = QStringLiteral("pdftoppm is not installed (it comes with poppler-utils).");
        return result;
    }
    if (!QDir().mkpath(folder)) {
        result.errorText = QStringLiteral("The folder %1 cannot be created.").arg(QDir::toNativeSeparators(folder));
        return result;
    }
    // Pages are made in a folder of their own and renamed into place, so that a failure
    // leaves no half set behind and no page name can clash with a picture of the folder.
    const WorkFolder work(folder, QStringLiteral("pages"));
    if (!work.isValid()) {
        result.errorText = QStringLiteral("No working folder could be made in %1: %2")
                               .arg(QDir::toNativeSeparators(folder), work.errorString());
        return result;
    }

    // False for GIF as well as PNG, so both start from lossless PNG pages.
    const bool jpeg = format == PictureFormat::Jpeg;
    process::RunOptions run;
    run.program = pdftoppm;
    run.arguments = {jpeg ? QStringLiteral("-jpeg") : QStringLiteral("-png")};
    if (jpeg)
        run.arguments << QStringLiteral("-jpegopt") << QStringLiteral("quality=90");
    if (lastPage > 0)
        run.arguments << QStringLiteral("-l") << QString::number(lastPage);
    // Giving both scales fixes the exact size, so a page of another shape is stretched, not
    // fitted. The last argument is a prefix: pdftoppm adds "-", the page number and the extension
    // to "p", which is the form pagesIn looks for.
    run.arguments << QStringLiteral("-scale-to-x") << QString::number(width) << QStringLiteral("-scale-to-y")
                  << QString::number(height) << QFileInfo(pdf).absoluteFilePath()
                  << QDir(work.path()).absoluteFilePath(QStringLiteral("p"));
    run.captureOutput = true;
    // The time limit applies to each process on its own: a GIF deck of 30 pages makes 31 runs,
    // each with the full limit.
    run.timeoutMs = limits.timeoutMs;
    run.cancelRequested = limits.cancelRequested;
    const process::RunResult r = process::runAndWait(run);
    if (!r.succeeded()) {
        result.errorText = failure(QStringLiteral("The slide pictures could not be made"), r);
        return result;
    }
    std::map<int, QString> pages = pagesIn(work.path(), jpeg ? QStringLiteral("jpg") : QStringLiteral("png"));
    if (pages.empty()) {
        result.errorText = QStringLiteral("The slide pictures could not be made: the deck has no pages.");
        return result;
    }

    if (format == PictureFormat::Gif) {
        // One ffmpeg run a picture, each with a palette of its own. The working folder is
        // the current folder and the names are plain, so no user folder name ever meets
        // ffmpeg's file name patterns.
        std::map<int, QString> gifs;
        for (const auto& [n, path] : pages) {
            const QString png = QStringLiteral("g%1.png").arg(n);
            const QString gifName = QStringLiteral("p-%1.gif").arg(n);
            // The new name is built from the number, so "p-01.png" becomes "g1.png". The path held
            // in pages is stale from here on.
            if (!QFile::rename(path, QDir(work.path()).absoluteFilePath(png))) {
                result.errorText = QStringLiteral("The slide pictures could not be made: %1 cannot be renamed.").arg(path);
                return result;
            }
            process::RunOptions gif;
            gif.program = ffmpegProgram();
            gif.workingDirectory = work.path();
            // The filter splits the picture in two: one copy yields the palette, the other is
            // drawn with it. With -nostdin ffmpeg does not read the caller's input.
            gif.arguments = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                             QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("image2"),
                             QStringLiteral("-pattern_type"), QStringLiteral("none"), QStringLiteral("-i"), png,
                             QStringLiteral("-vf"), QStringLiteral("split[a][b];[a]palettegen[p];[b][p]paletteuse"),
                             QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-c:v"),
                             QStringLiteral("gif"), QStringLiteral("-f"), QStringLiteral("gif"), gifName};
            gif.captureOutput = true;
            gif.timeoutMs = limits.timeoutMs;
            gif.cancelRequested = limits.cancelRequested;
            const process::RunResult g = process::runAndWait(gif);
            if (gif.program.isEmpty() || !g.succeeded()) {
                result.errorText = failure(QStringLiteral("The GIF slide pictures could not be made"), g);
                return result;
            }
            gifs[n] = QDir(work.path()).absoluteFilePath(gifName);
        }
        // The PNG paths no longer exist after the renames, so the placing step below must get the
        // GIF paths.
        pages = gifs;
    }

    const QString extension = extensionOf(format);
    QStringList placed;
    for (const auto& [n, path] : pages) {
        // The number is written without padding, whatever the page count.
        const QString target = QDir(folder).absoluteFilePath(baseName + QString::number(n) + extension);
        if (!moveInto(path, target)) {
            // Only pictures placed by this call are removed; the rest are still in the working
            // folder.
            for (const QString& p : placed)
                QFile::remove(p);
            result.errorText = QStringLiteral("The picture %1 cannot be written.").arg(QDir::toNativeSeparators(target));
            return result;
        }
        placed << target;
    }
    // Set only once every picture is in place.
    result.count = int(pages.size());
    return result;
}

} // namespace office

#include "OfficeConversion.h"

#include "Process.h"
#include "ReadableFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>

namespace office {

namespace {

// The PDF export leaves hidden slides out unless told; every slide needs its picture so
// that pictures and texts stay in step.
const char* const kPdfFilter =
    "pdf:impress_pdf_Export:{\"ExportHiddenSlides\":{\"type\":\"boolean\",\"value\":\"true\"},"
    "\"ExportNotesPages\":{\"type\":\"boolean\",\"value\":\"false\"}}";

QString filterFor(const QString& format)
{
    if (format == QLatin1String("pdf"))
        return QString::fromLatin1(kPdfFilter);
    if (format == QLatin1String("pptx"))
        return QStringLiteral("pptx:Impress MS PowerPoint 2007 XML");
    return format;
}

std::atomic<int> s_officeRuns{0};

QString lastWords(const QByteArray& output)
{
    const QString text = QString::fromLocal8Bit(output).trimmed();
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.mid(std::max<qsizetype>(0, lines.size() - 3)).join(QLatin1Char(' ')).trimmed();
}

} // namespace

QString officeProgram()
{
    for (const char* name : {"soffice", "libreoffice"}) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

int officeRunCount()
{
    return s_officeRuns.load();
}

bool slideImportAvailable()
{
    return !officeProgram().isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty();
}

Conversion convertWithOffice(const QString& input, const QString& format, const QString& outputFolder,
                             const RunLimits& limits)
{
    Conversion result;
    const QFileInfo source(input);
    result.errorText = whyUnreadable(input);
    if (!result.errorText.isEmpty())
        return result;
    const QString program = officeProgram();
    if (program.isEmpty()) {
        result.errorText = QStringLiteral("LibreOffice is not installed (no \"soffice\" program was found).");
        return result;
    }
    QTemporaryDir profile(QDir::tempPath() + QStringLiteral("/orbette-office-XXXXXX"));
    if (!profile.isValid()) {
        result.errorText = QStringLiteral("No folder for LibreOffice's profile could be made: %1")
                               .arg(profile.errorString());
        return result;
    }

    process::RunOptions run;
    run.program = program;
    run.arguments = {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(QUrl::FullyEncoded),
                     QStringLiteral("--headless"),
                     QStringLiteral("--invisible"),
                     QStringLiteral("--nologo"),
                     QStringLiteral("--norestore"),
                     QStringLiteral("--nolockcheck"),
                     QStringLiteral("--convert-to"),
                     filterFor(format),
                     QStringLiteral("--outdir"),
                     QDir(outputFolder).absolutePath(),
                     source.absoluteFilePath()};
    // Its own files (crash reports, caches) stay in the private profile, not the user's home.
    run.environment.insert(QStringLiteral("HOME"), profile.path());
    run.captureOutput = true;
    run.timeoutMs = limits.timeoutMs;
    run.cancelRequested = limits.cancelRequested;
    ++s_officeRuns;
    const process::RunResult r = process::runAndWait(run);

    const QString expected = QDir(outputFolder).absoluteFilePath(source.completeBaseName() + QLatin1Char('.') + format);
    if (r.outcome == process::Outcome::TimedOut) {
        QFile::remove(expected);
        result.errorText = QStringLiteral("LibreOffice did not finish converting %1 within %2 seconds.")
                               .arg(source.fileName())
                               .arg(limits.timeoutMs / 1000);
        return result;
    }
    if (r.outcome == process::Outcome::Cancelled) {
        QFile::remove(expected);
        result.errorText = QStringLiteral("The conversion of %1 was cancelled.").arg(source.fileName());
        return result;
    }
    if (!r.succeeded() || !QFileInfo(expected).isFile() || QFileInfo(expected).size() == 0) {
        QFile::remove(expected);
        const QString why = lastWords(r.standardError + r.standardOutput);
        result.errorText = QStringLiteral("LibreOffice could not convert %1: %2")
                               .arg(source.fileName(),
                                    !r.succeeded() ? r.errorText + (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')'))
                                                   : (why.isEmpty() ? QStringLiteral("it wrote no file") : why));
        return result;
    }
    result.outputPath = expected;
    return result;
}

} // namespace office

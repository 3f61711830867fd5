#include "WMMarkers.h"

#include "AsfHeader.h"
#include "PartialFile.h"
#include "Process.h"
#include "ReadableFile.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace wmedia {

namespace {

// What the header's script command object can hold: times in milliseconds as 32 bits,
// counts and text lengths (with the closing zero) as 16 bits.
constexpr qint64 kMaxScriptTimeMs = 0xFFFFFFFFLL;
constexpr qsizetype kMaxScriptText = 0xFFFE;
constexpr qsizetype kMaxScriptCommands = 0xFFFF;

// "hh:mm:ss.t", "mm:ss.t" or "ss.t"; -1 when the text is not such a time.
qint64 parseTime(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() > 3)
        return -1;
    double seconds = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        bool ok = false;
        const double value = last ? parts[i].toDouble(&ok) : double(parts[i].toUInt(&ok));
        if (!ok || !(value >= 0) || parts[i].startsWith(QLatin1Char('+')))
            return -1;
        if (i > 0 && value >= 60)
            return -1;
        seconds = seconds * 60 + value;
    }
    if (!std::isfinite(seconds) || seconds > 1e9)
        return -1;
    return qint64(std::llround(seconds * 1000));
}

// ffmpeg's metadata file gives "=", ";", "#", "\" and line breaks a meaning of their own.
QString escapeMetadata(const QString& value)
{
    QString out;
    for (const QChar c : value) {
        if (c == QLatin1Char('=') || c == QLatin1Char(';') || c == QLatin1Char('#') || c == QLatin1Char('\\')
            || c == QLatin1Char('\n'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString chaptersText(const QList<Marker>& markers)
{
    QString text = QStringLiteral(";FFMETADATA1\n");
    for (qsizetype i = 0; i < markers.size(); ++i) {
        // A marker is a point; its chapter lasts until the next one (the last ends where it starts).
        const qint64 end = i + 1 < markers.size() ? markers[i + 1].milliseconds : markers[i].milliseconds;
        text += QStringLiteral("[CHAPTER]\nTIMEBASE=1/1000\nSTART=%1\nEND=%2\ntitle=%3\n")
                    .arg(markers[i].milliseconds)
                    .arg(end)
                    .arg(escapeMetadata(markers[i].name));
    }
    return text;
}

QString decode(const QByteArray& bytes)
{
    // Marker scripts were often saved as UTF-16 with a byte order mark; else UTF-8.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16);
        return decoder(bytes);
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder(bytes);
}

} // namespace

MarkerScript MarkerScript::parse(const QString& text)
{
    enum class Section { None, Markers, Script };
    MarkerScript result;
    Section section = Section::None;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        const QString lineNo = QString::number(i + 1);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        const QString word = line.toLower();
        if (word == QLatin1String("start_marker_table") || word == QLatin1String("start_script_table")) {
            if (section != Section::None) {
                result.errorText = QStringLiteral("line %1: a table starts inside another one").arg(lineNo);
                break;
            }
            section = word == QLatin1String("start_marker_table") ? Section::Markers : Section::Script;
            continue;
        }
        if (word == QLatin1String("end_marker_table") || word == QLatin1String("end_script_table")) {
            const Section ending = word == QLatin1String("end_marker_table") ? Section::Markers : Section::Script;
            if (section != ending) {
                result.errorText = QStringLiteral("line %1: \"%2\" ends no open table").arg(lineNo, line);
                break;
            }
            section = Section::None;
            continue;
        }
        if (section == Section::None) {
            result.errorText = QStringLiteral("line %1 stands outside a marker table: \"%2\"").arg(lineNo, line);
            break;
        }
        static const QRegularExpression space(QStringLiteral("\\s"));
        const qsizetype gap = line.indexOf(space);
        const qint64 ms = parseTime(gap < 0 ? line : line.left(gap));
        const QString name = gap < 0 ? QString() : line.mid(gap).trimmed();
        if (section == Section::Script) {
            if (ms < 0) {
                result.errorText = QStringLiteral("line %1: \"%2\" does not start with a time such as 00:01:05.5")
                                       .arg(lineNo, line);
                break;
            }
            const qsizetype typeEnd = name.indexOf(space);
            const QString type = typeEnd < 0 ? name : name.left(typeEnd);
            const QString command = typeEnd < 0 ? QString() : name.mid(typeEnd).trimmed();
            QString why;
            if (type.isEmpty())
                why = QStringLiteral("the script command at %1 has no type").arg(line.left(gap));
            else if (command.isEmpty())
                why = QStringLiteral("the %1 command at %2 has no command").arg(type, line.left(gap));
            else if (ms > kMaxScriptTimeMs)
                why = QStringLiteral("the %1 command at %2 lies beyond the longest time a Windows Media file "
                                     "gives a script command")
                          .arg(type, line.left(gap));
            else if (type.size() > kMaxScriptText || command.size() > kMaxScriptText)
                why = QStringLiteral("the %1 command at %2 is longer than %3 characters")
                          .arg(type, line.left(gap))
                          .arg(kMaxScriptText);
            else if (result.commands.size() >= kMaxScriptCommands)
                why = QStringLiteral("a Windows Media file holds at most %1 script commands").arg(kMaxScriptCommands);
            if (!why.isEmpty()) {
                result.errorText = QStringLiteral("line %1: %2").arg(lineNo, why);
                break;
            }
            result.commands << ScriptCommand{ms, type, command};
            continue;
        }
        if (ms < 0) {
            result.errorText = QStringLiteral("line %1: \"%2\" does not start with a time such as 00:01:05.5")
                                   .arg(lineNo, line);
            break;
        }
        if (name.isEmpty()) {
            result.errorText = QStringLiteral("line %1: the marker at %2 has no name").arg(lineNo, line);
            break;
        }
        result.markers << Marker{ms, name};
    }
    if (result.errorText.isEmpty() && section != Section::None)
        result.errorText = QStringLiteral("a table is not ended before the end of the script");
    if (!result.errorText.isEmpty()) {
        result.markers.clear();
        result.commands.clear();
        return result;
    }
    std::stable_sort(result.markers.begin(), result.markers.end(),
                     [](const Marker& a, const Marker& b) { return a.milliseconds < b.milliseconds; });
    std::stable_sort(result.commands.begin(), result.commands.end(),
                     [](const ScriptCommand& a, const ScriptCommand& b) { return a.milliseconds < b.milliseconds; });
    return result;
}

MarkerScript MarkerScript::read(const QString& path)
{
    QFile file;
    Unreadable why;
    if (!openReadable(file, path, &why).isEmpty()) {
        MarkerScript result;
        result.errorText = QStringLiteral("the marker file \"%1\" cannot be read: %2").arg(path, why.reason);
        return result;
    }
    MarkerScript result = parse(decode(file.readAll()));
    if (!result.ok())
        result.errorText = QStringLiteral("the marker file \"%1\": %2").arg(path, result.errorText);
    return result;
}

QString addMarkers(const QString& ffmpegProgram, const QString& file, const QString& markerScriptPath,
                   const MarkOptions& options)
{
    const QFileInfo input(file);
    Unreadable why;
    {
        QFile probe;
        openReadable(probe, file, &why);
    }
    if (why.kind == Unreadable::Kind::Missing)
        return QStringLiteral("the file \"%1\" does not exist").arg(file);
    if (why.kind != Unreadable::Kind::None)
        return QStringLiteral("the file \"%1\" cannot be read: %2").arg(file, why.reason);
    const MarkerScript script = MarkerScript::read(markerScriptPath);
    if (!script.ok())
        return script.errorText;

    // Under a partial name, never committed: it goes when the work ends, however it ends.
    const PartialFile chaptersFile(QDir::tempPath() + QStringLiteral("/orbette-markers.txt"), QStringLiteral("txt"));
    QFile chapters(chaptersFile.path());
    if (!chaptersFile.isValid() || !chapters.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QStringLiteral("no temporary file can be written: %1")
            .arg(chaptersFile.isValid() ? chapters.errorString() : chaptersFile.errorString());
    const QByteArray bytes = chaptersText(script.markers).toUtf8();
    if (chapters.write(bytes) != bytes.size() || !chapters.flush())
        return QStringLiteral("no temporary file can be written: %1").arg(chapters.errorString());

    PartialFile copy(input.absoluteFilePath());
    if (!copy.isValid())
        return QStringLiteral("no marked copy of \"%1\" can be written: %2").arg(file, copy.errorString());
    const QString marked = copy.path();
    process::RunOptions run;
    run.program = ffmpegProgram;
    run.arguments = {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                     QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-protocol_whitelist"),
                     QStringLiteral("file"), QStringLiteral("-i"), QStringLiteral("file:") + input.absoluteFilePath(),
                     QStringLiteral("-f"), QStringLiteral("ffmetadata"), QStringLiteral("-i"),
                     QStringLiteral("file:") + chapters.fileName(), QStringLiteral("-map"), QStringLiteral("0"),
                     QStringLiteral("-map_metadata"), QStringLiteral("0"), QStringLiteral("-map_chapters"),
                     QStringLiteral("1"), QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"),
                     QStringLiteral("asf"), QStringLiteral("file:") + marked};
    run.captureOutput = true;
    run.timeoutMs = options.timeoutMs;
    run.cancelRequested = options.cancelRequested;
    // ffmpeg holds the copy's lock with us while it writes.
    run.inheritedDescriptors = {copy.lockDescriptor()};
    const process::RunResult result = process::runAndWait(run);

    QString error;
    if (!result.succeeded()) {
        error = QStringLiteral("ffmpeg could not mark \"%1\": %2").arg(file, result.errorText);
        const QString detail = QString::fromUtf8(result.standardError).trimmed();
        if (!detail.isEmpty())
            error += QStringLiteral(": ") + detail;
    } else if (QFileInfo(marked).size() <= 0) {
        error = QStringLiteral("ffmpeg wrote nothing to \"%1\"").arg(marked);
    } else if (!(error = writeScriptCommands(marked, script.commands)).isEmpty()) {
        error = QStringLiteral("the script commands could not be written into \"%1\": %2").arg(file, error);
    } else if (!copy.commit()) {
        // One rename: the file is either the old one or the marked one, never half of either.
        error = QStringLiteral("\"%1\" cannot replace \"%2\": %3").arg(marked, file, copy.errorString());
    }
    // On failure the copy goes with `copy`.
    return error;
}

} // namespace wmedia

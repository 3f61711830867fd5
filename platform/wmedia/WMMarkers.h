#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace wmedia {

struct Marker {
    qint64 milliseconds = 0;
    QString name;
};

// A timed command for the player: at its time a player does what the type says with the
// command, such as opening the link of a "URL" command.
struct ScriptCommand {
    qint64 milliseconds = 0;
    QString type;
    QString command;
    bool operator==(const ScriptCommand&) const = default;
};

// A marker script: the text file of timed markers and script commands for a Windows Media
// file. Lines starting with ";" are comments and blank lines are ignored. The markers stand
// between the lines "start_marker_table" and "end_marker_table", one a line: a time
// ("hh:mm:ss.t", "mm:ss.t" or seconds) and, after white space, the marker's name, which may
// hold blanks. The script commands stand between "start_script_table" and
// "end_script_table", one a line: a time, the command's type (one word, such as URL) and
// the command itself, which may hold blanks.
struct MarkerScript {
    QList<Marker> markers;         // in time order
    QList<ScriptCommand> commands; // in time order
    QString errorText;             // set when the script cannot be used
    bool ok() const { return errorText.isEmpty(); }

    static MarkerScript parse(const QString& text);
    static MarkerScript read(const QString& path);
};

struct MarkOptions {
    int timeoutMs = -1;
    std::function<bool()> cancelRequested;
};

// Gives the ASF file `file` the markers and script commands of the marker script at
// `markerScriptPath` (in place of any it had), with ffmpeg copying every stream unchanged
// and the script commands then written into the copy's header. The marked copy is written
// next to the file as a partial file (see PartialFile), and replaces the
// file only when it is complete; on failure the file stays as it was and no copy remains.
// Returns the reason of a failure, or an empty text.
QString addMarkers(const QString& ffmpegProgram, const QString& file, const QString& markerScriptPath,
                   const MarkOptions& options = {});

} // namespace wmedia

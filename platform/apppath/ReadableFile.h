#pragma once

#include <QString>

class QFile;

// Files that a user names (projects, settings, scripts, decks, media, contact
// lists, archives) are opened only when they are regular files. A pipe would
// hold the program in open() until some other program writes to it, and a
// device such as /dev/zero never ends: both are refused at once, with the
// reason, and are never opened for reading.
//
// The reasons: "<path> does not exist.", "<path> is not a regular file." (a
// folder, a device, a pipe or a socket) or "<path> cannot be read: <reason>".
// Long paths are shortened in them (shownPath).

// What kept a file from being opened, for messages of their own.
struct Unreadable {
    enum class Kind {
        None,
        Missing, // no name given, or nothing by that name
        NotRegular, // a folder, device, pipe or socket
        Failed, // a regular file that cannot be opened (no permission, ...)
    };
    Kind kind = Kind::None;
    // The reason without the name: "No such file or directory",
    // "it is not a regular file", "Permission denied".
    QString reason;
};

// Opens the file at `path` for reading into `file` (which must be closed).
// The name is checked first, and the opened file once more, so a file
// swapped for a pipe in between is refused as well and never waited on.
// Returns "" with `file` open, or why it is not opened (`file` closed);
// `why`, when given, says which of the reasons it is.
QString openReadable(QFile& file, const QString& path, Unreadable* why = nullptr);

// Why the file at `path` cannot be opened with openReadable: for files that
// are handed on to another program or library by name. Empty when it can.
QString whyUnreadable(const QString& path);

// The message of openReadable for `path` and `why` ("" for Kind::None).
QString unreadableText(const QString& path, const Unreadable& why);

// A path or name as messages show it: native separators, and a name longer
// than `limit` characters shortened to its beginning and end around "...",
// so that a hostile name cannot swell a message to thousands of characters.
QString shownPath(const QString& path, qsizetype limit = 160);

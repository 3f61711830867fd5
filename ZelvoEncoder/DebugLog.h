#pragma once

#include <QString>

// The encoder's debug log: one line per call, "[date time] ", a tab per nesting level and
// the message, CR LF ended, appended to the file.
class DebugLog {
public:
    // Nothing is written for an empty path or message. False when the file cannot be
    // opened or written; the caller decides whether that matters.
    static bool write(const QString& path, const QString& message, int level);
};

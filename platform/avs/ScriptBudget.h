#pragma once

#include "ScriptError.h"

#include <QString>
#include <QtGlobal>

namespace avs {

// The memory that one evaluation of a script may take in all: the strings its joins make,
// the script's own text and those of the scripts it imports or opens as sources (each
// counted at its file's size before it is read, then its parsed form as it is built) and
// the clips it makes with the texts they draw. Each counts once, when it is made; a value
// copied into other variables shares its storage and counts nothing more, while a clip
// counts its texts even when a variable holds the same string, as each clip's texts are
// written out for rendering. Nothing is given back: a script has no loops, so what it throws away it
// has made line by line, and the count bounds its time as well.
class ScriptBudget {
public:
    // Thrown where a script's text or its parsed form would take the total past the limit,
    // for the one who read the script to say which script and how large it is.
    class Exceeded : public ScriptError {
    public:
        Exceeded(int line, const QString& file) : ScriptError(exceeded(QStringLiteral("the script")), line, file) { }
    };

    // Far beyond what the system's own scripts take: a slide show importing a main script
    // of 3,900 takes (about as many as one join can hold) takes under 30 MB. A script that
    // makes long strings or clips over and over stops within a few seconds.
    static constexpr qint64 kLimit = qint64(128) << 20;

    // Counts the bytes; false, counting nothing, when they would take the total past the
    // limit.
    bool take(qint64 bytes)
    {
        if (bytes > kLimit - m_used)
            return false;
        m_used += bytes;
        return true;
    }

    // "<what> would take the script past 128 MB of memory in all"
    static QString exceeded(const QString& what)
    {
        return QStringLiteral("%1 would take the script past %2 MB of memory in all").arg(what).arg(kLimit >> 20);
    }

    // What a string of that many characters takes.
    static qint64 stringBytes(qint64 length) { return length * qint64(sizeof(QChar)); }

private:
    qint64 m_used = 0;
};

} // namespace avs

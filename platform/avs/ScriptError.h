#pragma once

#include <QString>

#include <stdexcept>

namespace avs {

// A failure while parsing, evaluating or rendering a script. line is 1-based, 0 when the
// failure belongs to no line (a missing source file found while rendering, say).
class ScriptError : public std::runtime_error {
public:
    ScriptError(const QString& message, int line = 0, const QString& file = {})
        : std::runtime_error(compose(message, line, file).toStdString())
        , m_message(message)
        , m_line(line)
        , m_file(file)
    {
    }
    const QString& message() const { return m_message; }
    int line() const { return m_line; }
    const QString& file() const { return m_file; }
    // "file, line 3: message"
    QString text() const { return QString::fromStdString(what()); }

    static QString compose(const QString& message, int line, const QString& file)
    {
        QString where = file;
        if (line > 0)
            where += (where.isEmpty() ? QStringLiteral("line %1") : QStringLiteral(", line %1")).arg(line);
        return where.isEmpty() ? message : where + QStringLiteral(": ") + message;
    }

private:
    QString m_message;
    int m_line;
    QString m_file;
};

} // namespace avs

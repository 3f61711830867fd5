#pragma once

#include "ScriptBudget.h"
#include "ScriptValue.h"

#include <QString>

#include <utility>
#include <vector>

namespace avs {

// Where a call stands, for messages and for paths relative to the script.
struct CallContext {
    QString name; // as written
    int line = 0;
    QString file;
    QString baseDirectory;
    ScriptValue last; // the implicit clip of the script, when there is one
    ScriptBudget* budget = nullptr; // the evaluation's, which the clips made count against
};

using NamedArguments = std::vector<std::pair<QString, ScriptValue>>;

// The built-in functions of the script language: sources, filters and properties, with
// the names and argument orders that the system's scripts use. Each clip-making function
// computes the new clip's facts at once. There is no way to add functions from outside.
class ScriptFunctions {
public:
    enum class Availability { Unknown, Available };
    static Availability availability(const QString& name);

    // Throws ScriptError with the context's line for unknown functions, functions not
    // available yet, wrong arguments and unusable clips.
    static ScriptValue call(const CallContext& context, std::vector<ScriptValue> positional,
                            const NamedArguments& named);

    // A path from a script, relative to the script's folder when not absolute. A path that
    // does not exist as written is tried with "\" read as the folder separator, as the
    // scripts are written with the separators of the platform they were made on.
    static QString resolvePath(const QString& text, const QString& baseDirectory);
};

} // namespace avs

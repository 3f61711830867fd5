#pragma once
// The script builder turns the POST and MULTIMEDIA documents into script text.
// Every value of a document is meant to land in that text as a checked number
// or a quoted string, so whatever the document holds, the script must parse.
#include <QString>

namespace fuzz {

// Aborts, showing the script, when `script` does not parse.
void expectParsableScript(const QString& script, const char* what);

} // namespace fuzz

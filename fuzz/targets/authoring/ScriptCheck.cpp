/*
 * Turns a ScriptError from the parser into an abort, which libFuzzer reports as a crash.
 */
#include "ScriptCheck.h"

#include "ScriptError.h"
#include "ScriptParser.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

void expectParsableScript(const QString& script, const char* what)
{
    try {
        // The parsed tree is dropped: only whether parsing throws matters here.
        avs::ScriptParser::parse(script, QStringLiteral("fuzz.avs"));
    } catch (const avs::ScriptError& e) {
        std::fprintf(stderr, "the %s does not parse: %s\n%s\n", what, e.what(), qPrintable(script));
        std::abort();
    }
}

} // namespace fuzz

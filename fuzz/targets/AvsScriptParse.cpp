// The script parser reads scripts that users and other programs write, and stops where the
// parsed tree would pass the evaluation's budget.
#include "FuzzSupport.h"
#include "ScriptBudget.h"
#include "ScriptError.h"
#include "ScriptParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::text(data, size);
    try {
        avs::ScriptParser::parse(text, QStringLiteral("fuzz.avs"));
    } catch (const avs::ScriptError&) {
        // A clear error is the expected answer to a bad script.
    }
    // Once more with a budget nearly used up, so that the parse also stops part way
    // through the inputs, wherever their trees pass it.
    avs::ScriptBudget budget;
    if (!budget.take(avs::ScriptBudget::kLimit - 16 * 1024))
        __builtin_trap();
    try {
        avs::ScriptParser::parse(text, QStringLiteral("fuzz.avs"), &budget);
    } catch (const avs::ScriptError&) {
        // Past the budget, or a bad script.
    }
    return 0;
}

// The script parser reads scripts that users and other programs write.
#include "FuzzSupport.h"
#include "ScriptError.h"
#include "ScriptParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        avs::ScriptParser::parse(fuzz::text(data, size), QStringLiteral("fuzz.avs"));
    } catch (const avs::ScriptError&) {
        // A clear error is the expected answer to a bad script.
    }
    return 0;
}

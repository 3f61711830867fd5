// A Windows Media marker script (timed markers and script commands for an ASF file), read from its file as
// UTF-8 or as UTF-16 with a byte order mark.
#include "FuzzSupport.h"
#include "WMMarkers.h"

#include <cstdio>
#include <cstdlib>

// Passes the input through a scratch file to the marker script reader and aborts with a message as
// soon as the result breaks a rule. A failed read must come back empty. Commands and markers that
// are returned must be in time order, with their text and times in range. The application object
// is set up once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::writeScratchFile(QStringLiteral("fuzz.txt"), data, size);
    const wmedia::MarkerScript script = wmedia::MarkerScript::read(path);
    const char* fault = nullptr;
    if (!script.ok() && (!script.markers.isEmpty() || !script.commands.isEmpty()))
        fault = "a script that failed still gave markers or commands";
    // The loop stops at the first fault, so the message names the earliest bad entry. Equal times
    // pass: 5000 after 5000 is in order, 4999 after 5000 is not.
    for (qsizetype i = 0; i < script.commands.size() && !fault; ++i) {
        // The largest time allowed is 4294967295 ms, about 49.7 days, and the longest type or
        // command is 65534 characters.
        const wmedia::ScriptCommand& c = script.commands[i];
        // What the header's script command object can hold.
        if (c.milliseconds < 0 || c.milliseconds > 0xFFFFFFFFLL)
            fault = "a script command at a time the header cannot hold";
        else if (i > 0 && c.milliseconds < script.commands[i - 1].milliseconds)
            fault = "script commands out of time order";
        else if (c.type.isEmpty() || c.command.isEmpty() || c.type.size() > 0xFFFE || c.command.size() > 0xFFFE)
            fault = "a script command without a type or command, or one too long";
        else if (c.type.contains(QLatin1Char(' ')) || c.command.contains(QLatin1Char('\n')))
            fault = "a script command type with a blank or a command with a line break";
    }
    if (!fault && script.commands.size() > 0xFFFF)
        fault = "more script commands than the header can count";
    // Markers, unlike commands, have no upper bound here on time, name length or number.
    for (qsizetype i = 0; i < script.markers.size() && !fault; ++i) {
        const wmedia::Marker& m = script.markers[i];
        if (m.milliseconds < 0)
            fault = "a marker before the start";
        else if (i > 0 && m.milliseconds < script.markers[i - 1].milliseconds)
            fault = "markers out of time order";
        else if (m.name.isEmpty() || m.name.contains(QLatin1Char('\n')))
            fault = "a marker without a name or with a line break in it";
    }
    if (fault) {
        std::fprintf(stderr, "%s (%s)\n", fault, qPrintable(script.errorText));
        std::abort();
    }
    return 0;
}

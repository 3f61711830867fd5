// The header of a Windows Media (ASF) file, rewritten with script commands added: a file
// whose header cannot be read must stay exactly as it was, and one that took the commands
// must take them again without changing.
#include "AsfHeader.h"
#include "FuzzSupport.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::writeScratchFile(QStringLiteral("fuzz.wmv"), data, size);
    const QList<wmedia::ScriptCommand> commands = {{0, QStringLiteral("URL"), QStringLiteral("http://example.com/")},
                                                   {1500, QStringLiteral("TEXT"), QStringLiteral("Zweite Folie")}};
    const char* fault = nullptr;
    if (!wmedia::writeScriptCommands(path, commands).isEmpty()) {
        if (contents(path) != fuzz::bytes(data, size))
            fault = "a header that could not be read was changed";
    } else {
        const QByteArray once = contents(path);
        if (!wmedia::writeScriptCommands(path, commands).isEmpty())
            fault = "a header written with script commands cannot be read again";
        else if (contents(path) != once)
            fault = "writing the same script commands again changed the file";
    }
    if (fault) {
        std::fprintf(stderr, "%s\n", fault);
        std::abort();
    }
    return 0;
}

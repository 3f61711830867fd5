// The project archive (".oar", a zip) is unpacked into a new folder. The input is
// unpacked into a fresh target inside a box folder; nothing may appear in the
// box beside the target (and its temporary staging folder, removed again).
#include "ArchiveFile.h"
#include "FuzzSupport.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>

namespace {
QString box;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApplication();
    box = fuzz::scratchFolder() + QStringLiteral("/box");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString archive = fuzz::writeScratchFile(QStringLiteral("fuzz.oar"), data, size);
    QDir(box).removeRecursively();
    QDir().mkpath(box);
    const QString target = box + QStringLiteral("/project");
    const QString why = ArchiveFile::Unpack(archive, target);
    // On success only the target is there; on failure nothing at all.
    const QStringList left = QDir(box).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                 | QDir::NoDotAndDotDot);
    const QStringList expected = why.isEmpty() ? QStringList {QStringLiteral("project")} : QStringList {};
    const QStringList beside = QDir(fuzz::scratchFolder())
                                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                              | QDir::NoDotAndDotDot);
    if (left != expected || beside.size() != 2) {
        std::fprintf(stderr, "unpacking left %s in the box and %s beside it (%s)\n",
                     qPrintable(left.join(QLatin1Char(' '))), qPrintable(beside.join(QLatin1Char(' '))),
                     qPrintable(why));
        std::abort();
    }
    QDir(box).removeRecursively();
    return 0;
}

#include "SafeFile.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

// Saves <size> bytes of <fill> over <path> through SafeFile. Half-way it prints
// "holding" and waits for a line on its standard input before it writes the
// rest and commits, so that a test can kill it in the middle of a save or let
// it run on. Exit code 0 when the save succeeded, 1 with the reason otherwise.
int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: SafeFileWriterTool path size fill\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const qsizetype size = std::atoll(argv[2]);
    const QByteArray bytes(size, argv[3][0]);
    SafeFile file(path);
    if (!file.open() || !file.write(bytes.left(size / 2))) {
        std::fprintf(stderr, "%s\n", qPrintable(file.errorString()));
        return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 1;
    if (!file.write(bytes.mid(size / 2)) || !file.commit()) {
        std::fprintf(stderr, "%s\n", qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}

#include "PartialFile.h"
#include "Process.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// Writes a partial file or folder through PartialFile, as a writer of this
// program does, for tests of what the writer's end leaves behind:
//
//   PartialWriterTool leave <target> file|folder [<name inside>]
//       writes its standard input into the partial file (or into <name inside>
//       of the partial folder), prints the partial path and kills itself
//       (SIGKILL);
//   PartialWriterTool hold <target> file|folder
//       writes half, prints the partial path and "holding", waits for a line on
//       its standard input, then writes the rest and commits; exit code 0 once
//       the work took the target's name, 1 with the reason otherwise;
//   PartialWriterTool child <target> <started> <stop>
//       writes half, prints the partial path, and runs a shell that holds the
//       lock with it (as ffmpeg does for a render) and ignores SIGTERM; the
//       shell starts a process of its own that holds the lock too and is no
//       child of the tool's (as the office process of LibreOffice's launcher),
//       makes the file <started> and ends once the file <stop> exists;
//   PartialWriterTool work <parent> <stem>
//       makes a work folder (WorkFolder) in <parent>, writes a file into it,
//       prints the folder's path and "holding", and waits for a line on its
//       standard input;
//   PartialWriterTool clean <folder>
//       takes away what dead writers left in <folder> and prints how many;
//   PartialWriterTool sweep <folder> <stop>
//       prints "sweeping" and takes away what dead writers left again and
//       again until the file <stop> exists (two minutes at most), then prints
//       how many times it did.
namespace {

int failed(const QString& reason)
{
    std::fprintf(stderr, "%s\n", qPrintable(reason));
    return 1;
}

bool put(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    return file.open(mode) && file.write(bytes) == bytes.size() && file.flush();
}

QByteArray standardInput()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return {};
    return in.readAll();
}

void say(const QString& line)
{
    std::printf("%s\n", QFile::encodeName(line).constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || (argc < 4 && std::strcmp(argv[1], "clean") != 0)) {
        std::fprintf(stderr, "usage: PartialWriterTool leave|hold|child|work|clean|sweep target ...\n");
        return 2;
    }
    const QByteArray mode = argv[1];
    if (mode == "clean") {
        say(QString::number(PartialFile::removeLeftovers(QFile::decodeName(argv[2]))));
        return 0;
    }
    if (mode == "sweep" && argc == 4) {
        const QString folder = QFile::decodeName(argv[2]);
        const QString stop = QFile::decodeName(argv[3]);
        QElapsedTimer clock;
        clock.start();
        qint64 sweeps = 0;
        say(QStringLiteral("sweeping"));
        while (!QFileInfo::exists(stop) && clock.elapsed() < 120000) {
            PartialFile::removeLeftovers(folder);
            ++sweeps;
        }
        say(QString::number(sweeps));
        return 0;
    }
    if (mode == "work") {
        const WorkFolder work(QFile::decodeName(argv[2]), QFile::decodeName(argv[3]));
        if (!work.isValid())
            return failed(work.errorString());
        if (!put(work.path() + QStringLiteral("/page-1.ppm"), "P6 1 1 255 \x01\x02\x03"))
            return failed(QStringLiteral("cannot write into %1").arg(work.path()));
        say(work.path());
        say(QStringLiteral("holding"));
        char line[16];
        return std::fgets(line, sizeof line, stdin) ? 0 : failed(QStringLiteral("no word to go on"));
    }
    const QString target = QFile::decodeName(argv[2]);
    const bool folder = std::strcmp(argv[3], "folder") == 0;
    PartialFile partial(target);
    if (!partial.isValid())
        return failed(partial.errorString());
    if (mode != "child" && folder && !partial.makeFolder())
        return failed(partial.errorString());
    // What the writing goes into: the partial file, or a file in the partial folder.
    const QString inside = folder ? partial.path() + QLatin1Char('/')
            + (argc > 4 ? QFile::decodeName(argv[4]) : QStringLiteral("part.bin"))
                                  : partial.path();
    if (folder && !QDir().mkpath(QFileInfo(inside).absolutePath()))
        return failed(QStringLiteral("cannot make the folder of %1").arg(inside));

    if (mode == "leave") {
        if (!put(inside, standardInput()))
            return failed(QStringLiteral("cannot write %1").arg(inside));
        say(partial.path());
        ::raise(SIGKILL);
        return 1;
    }
    if (!put(inside, "first half\n"))
        return failed(QStringLiteral("cannot write %1").arg(inside));
    say(partial.path());
    if (mode == "hold") {
        say(QStringLiteral("holding"));
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return failed(QStringLiteral("no word to go on"));
        if (!put(inside, "second half\n", QIODevice::Append))
            return failed(QStringLiteral("cannot write %1").arg(inside));
        if (!partial.commit())
            return failed(partial.errorString());
        return 0;
    }
    if (mode == "child" && argc == 5) {
        process::RunOptions run;
        run.program = QStringLiteral("/bin/sh");
        run.arguments = {QStringLiteral("-c"),
                         // Bounded, so that it never outlives a test that failed: a minute at most.
                         QStringLiteral("trap '' TERM; ( : > \"$1\"; i=0; while [ ! -e \"$2\" ] && [ $i -lt 1200 ]; "
                                        "do sleep 0.05; i=$((i + 1)); done ) & wait"),
                         QStringLiteral("sh"), QFile::decodeName(argv[3]), QFile::decodeName(argv[4])};
        run.timeoutMs = 120000;
        run.inheritedDescriptors = {partial.lockDescriptor()};
        const process::RunResult result = process::runAndWait(run);
        return result.succeeded() ? 0 : failed(result.errorText);
    }
    std::fprintf(stderr, "usage: PartialWriterTool leave|hold|child|work|clean|sweep target ...\n");
    return 2;
}

#include "Process.h"

#include "OwnMountNamespace.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mount.h>

namespace {

// Whether the thread that ends the program when it is ended from outside waits (sleeps: it
// waits for nothing else).
bool endingThreadWaits()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
        if (stat.open(QIODevice::ReadOnly) && stat.readAll().contains("(process end) S "))
            return true;
    }
    return false;
}

} // namespace

// A program that waits for its children, one after another, as the suite's programs do, until
// something ends it from outside. Arguments: one argument for them all, then the shell script
// of each. What a child writes on its output is passed on at once. With PROBE_WARDEN_STAND_IN
// naming a program, that program stands in for the warden's (in a mount namespace of the
// probe's own), as a warden that cannot run.
int main(int argc, char** argv)
{
    // Before the application: the namespace is entered while no other thread runs.
    if (const char* standIn = std::getenv("PROBE_WARDEN_STAND_IN")) {
        QString why;
        if (!enterPrivateMounts(&why)) {
            std::fprintf(stderr, "no stand-in for the warden: %s\n", qPrintable(why));
            return 2;
        }
        if (::mount(standIn, WARDEN_PROGRAM, nullptr, MS_BIND, nullptr) != 0) {
            std::fprintf(stderr, "no stand-in for the warden: %s\n", std::strerror(errno));
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    // As the suite's programs have their temporary files removed when they are ended, long
    // before their first child may start: the thread that does that waits meanwhile.
    process::whenEnded(+[] {});
    for (int k = 0; k < 10000 && !endingThreadWaits(); ++k)
        QThread::msleep(1);
    QTimer::singleShot(0, &app, [&] {
        for (int k = 2; k < argc; ++k) {
            process::RunOptions run;
            run.program = QStringLiteral("/bin/sh");
            run.arguments = {QStringLiteral("-c"), QString::fromLocal8Bit(argv[k]), QStringLiteral("sh"),
                             QString::fromLocal8Bit(argv[1])};
            run.timeoutMs = 120000;
            run.onOutput = [](const QByteArray& chunk) {
                std::fwrite(chunk.constData(), 1, size_t(chunk.size()), stdout);
                std::fflush(stdout);
            };
            process::runAndWait(run);
        }
        app.quit();
    });
    return app.exec();
}

#include "Process.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdio>

// A program that waits for a child, as the suite's programs do, until something ends it
// from outside. Arguments: the child's shell script and one argument for it. What the child
// writes on its output is passed on at once.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    process::RunOptions run;
    run.program = QStringLiteral("/bin/sh");
    run.arguments = {QStringLiteral("-c"), QString::fromLocal8Bit(argv[1]), QStringLiteral("sh"),
                     QString::fromLocal8Bit(argv[2])};
    run.timeoutMs = 120000;
    run.onOutput = [](const QByteArray& chunk) {
        std::fwrite(chunk.constData(), 1, size_t(chunk.size()), stdout);
        std::fflush(stdout);
    };
    QTimer::singleShot(0, &app, [&] {
        process::runAndWait(run);
        app.quit();
    });
    return app.exec();
}

#include "SettingsFile.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <cstdio>

// Saves TEST/<prefix><i> = i (or a value of <value size> characters) for i
// from 1 to <count>, each through one complete settings change, after it has
// printed "started". Exit code 0 when every change was saved, 1 with the
// reason on stderr otherwise.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool ignoreFileSizeSignal = args.removeAll(QStringLiteral("--ignore-xfsz")) > 0;
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: SettingsWriterTool prefix count [value-size] [--ignore-xfsz]\n");
        return 2;
    }
    // Ignored, an oversized write fails with an error instead of ending the process.
    if (ignoreFileSizeSignal)
        std::signal(SIGXFSZ, SIG_IGN);
    const QString prefix = args.at(0);
    const int count = args.at(1).toInt();
    const int valueSize = args.size() > 2 ? args.at(2).toInt() : 0;

    SettingsFile settings;
    std::printf("started\n");
    std::fflush(stdout);
    for (int i = 1; i <= count; ++i) {
        const QString value = valueSize > 0 ? QString(valueSize, QLatin1Char('x')) : QString::number(i);
        if (!settings.SaveGlobalSetting(QStringLiteral("TEST/%1%2").arg(prefix).arg(i), value)) {
            std::fprintf(stderr, "%s\n", qPrintable(settings.lastError()));
            return 1;
        }
        // A short pause lets the other writer in between, as real writers would.
        QThread::usleep(QRandomGenerator::global()->bounded(2000));
    }
    return 0;
}

// Publish benchmark (not a test): a project of about 60 seconds (the
// three-slide deck, slides 1 and 2 in one take, slide 3 in another, recorded
// with the capture engine's test picture and tone) is published with the
// Build button of the authoring window, through the real plug-in file,
// renderer and encoder, to the emulator on loopback. Prints the wall time of
// each step and the share spent outside rendering, encoding and upload.
//
//   publishbench            (ORBETTE_BENCH_SECONDS sets the length, 60 by default)
//
// The encoder renders the script while it encodes, so "Encoding Video" holds
// both; "Creating Video Asset" is the upload and the asset's registration.
// It publishes twice, each time without encoded outputs: once with the
// emulator answering at once (the program's own time), once at the
// emulator's usual pace (its clean-up and deployment take some polls).
// The project's outputs are the encoder defaults' six (Windows Media, H.264
// and Flash video, each speech-only and 100K), without Windows Media when
// ffmpeg cannot write it.

#include "PublishEndToEndFixture.h"

#include <QDir>
#include <QFile>

#include <cstdio>

using namespace publishe2e;

namespace {

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QStringLiteral("?");
}

}  // namespace

class PublishBenchmark : public PublishEndToEnd {
protected:
    // One publish with the emulator's waits set by `service`, from no encoded
    // outputs; prints its split.
    void publishOnce(MainFrm& w, const QString& heading, const QJsonObject& service)
    {
        const QString media = w.GetMediaPath();
        for (const QString& name : QDir(media).entryList({QStringLiteral("Quarterly_Review*")}, QDir::Files))
            ASSERT_TRUE(QFile::remove(media + QLatin1Char('/') + name));
        ASSERT_TRUE(emulator()->setState(service)) << emulator()->errorString().toStdString();
        ASSERT_TRUE(emulator()->clearJournal());

        PublishWatch watch;
        QElapsedTimer clock;
        {
            PublishWatcher watcher(watch, 1800000);
            clock.start();
            w.buildButton()->click();
        }
        const double total = clock.nsecsElapsed() / 1e9;
        ASSERT_TRUE(watch.succeeded) << qPrintable(watch.failure);
        ASSERT_EQ(watch.steps.size(), watch.stepSeconds.size());

        double steps = 0;
        for (double s : watch.stepSeconds)
            steps += s;
        const double before = watch.shownMs / 1000.0;
        const double windowOwn = (watch.endedMs - watch.shownMs) / 1000.0 - steps;
        const double after = total - watch.endedMs / 1000.0;
        const double inside = watch.stepSeconds.value(watch.steps.indexOf(QStringLiteral("Encoding Video")))
            + watch.stepSeconds.value(watch.steps.indexOf(QStringLiteral("Creating Video Asset")));

        std::printf("\n%s\n%-58s %9s %7s\n", qPrintable(heading), "step", "seconds", "share");
        const auto row = [total](const QString& name, double s) {
            std::printf("%-58s %9.2f %6.1f%%\n", qPrintable(name), s, 100.0 * s / total);
        };
        row(QStringLiteral("before the window (save, render script, log in, quotas)"), before);
        row(QStringLiteral("window start (start timer) and success panel"), windowOwn);
        for (int i = 0; i < watch.steps.size(); ++i)
            row(QStringLiteral("  ") + watch.steps.at(i), watch.stepSeconds.at(i));
        row(QStringLiteral("after the window (log out, Build button back)"), after);
        row(QStringLiteral("total wall time"), total);
        std::printf("rendering + encoding + upload: %.2f s; outside them: %.2f s = %.1f%% of the wall time "
                    "(goal: at most 10%%)\n",
                    inside, total - inside, 100.0 * (total - inside) / total);
        std::fflush(stdout);
    }
};

TEST_F(PublishBenchmark, PublishOfAOneMinuteProject)
{
    const double seconds = qEnvironmentVariableIsSet("ORBETTE_BENCH_SECONDS")
        ? qEnvironmentVariable("ORBETTE_BENCH_SECONDS").toDouble()
        : 60.0;
    ASSERT_GT(seconds, 0.0);
    MainFrm& w = startAuthoring();
    ASSERT_FALSE(HasFatalFailure());
    std::printf("recording a project of %.0f s ...\n", seconds);
    std::fflush(stdout);
    makeProject(w, {seconds / 3, seconds / 3, seconds / 3}, 15);
    ASSERT_FALSE(HasFatalFailure());
    QStringList switches{"Has H264 28", "Has H264 100", "Has FLASH 28", "Has FLASH 100"};
    if (w.HasWME())
        switches << "Has WM 28" << "Has WM 100";
    writePublishRecord(w.GetMediaPath(), switches);
    ASSERT_FALSE(HasFatalFailure());

    double duration = 0, intro = 0;
    w.CreateVideo(duration, intro);
    std::printf("project: %.1f s, %lld outputs (%s); load average %s\n", duration,
                static_cast<long long>(switches.size()), qPrintable(switches.join(", ")), qPrintable(loadAverage()));

    // The service answers at once: the folder clean-up completes at its first
    // poll and a deployment at its first status request.
    publishOnce(w, QStringLiteral("A. the service answers at once"),
                QJsonObject{{"process", QJsonObject{{"steps", QJsonArray()}}},
                            {"deployment", QJsonObject{{"polls", 0}, {"fails", QJsonArray()}}}});
    ASSERT_FALSE(HasFatalFailure());
    // The emulator's usual pace: the clean-up takes three polls, a deployment
    // runs through two status requests.
    publishOnce(w, QStringLiteral("B. the emulator's usual pace (clean-up in 3 polls, deployment in 2)"),
                QJsonObject{{"process", QJsonObject{}},
                            {"deployment", QJsonObject{{"polls", 2}, {"fails", QJsonArray()}}}});
}

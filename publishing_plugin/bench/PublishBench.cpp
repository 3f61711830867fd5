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
// The project's outputs are the encoder defaults' six (Windows Media, H.264
// and Flash video, each speech-only and 100K), without Windows Media when
// ffmpeg cannot write it.

#include "PublishEndToEndFixture.h"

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

TEST_F(PublishEndToEnd, PublishBenchmark)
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
    const QString media = w.GetMediaPath();
    QStringList switches{"Has H264 28", "Has H264 100", "Has FLASH 28", "Has FLASH 100"};
    if (w.HasWME())
        switches << "Has WM 28" << "Has WM 100";
    writePublishRecord(media, switches);
    ASSERT_FALSE(HasFatalFailure());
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

    double duration = 0, intro = 0;
    w.CreateVideo(duration, intro);
    std::printf("\nproject: %.1f s, %lld outputs (%s); load average %s\n", duration,
                static_cast<long long>(switches.size()), qPrintable(switches.join(", ")), qPrintable(loadAverage()));
    std::printf("%-58s %9s %7s\n", "step", "seconds", "share");
    const auto row = [total](const QString& name, double s) {
        std::printf("%-58s %9.2f %6.1f%%\n", qPrintable(name), s, 100.0 * s / total);
    };
    row(QStringLiteral("before the window (save, render script, log in, quotas)"), before);
    row(QStringLiteral("window start (start timer) and success panel"), windowOwn);
    for (int i = 0; i < watch.steps.size(); ++i)
        row(QStringLiteral("  ") + watch.steps.at(i), watch.stepSeconds.at(i));
    row(QStringLiteral("after the window (log out, Build button back)"), after);
    row(QStringLiteral("total wall time"), total);
    std::printf("\nrendering + encoding + upload: %.2f s; outside them: %.2f s = %.1f%% of the wall time (goal: at most 10%%)\n",
                inside, total - inside, 100.0 * (total - inside) / total);
}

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
//
// After the first publish the same steps are done again with the tools a
// user would run by hand, each timed, and the publish is compared with the
// sum of their times: one hand-written ffmpeg command per encoder run that
// trims and joins the recorded takes with the concat filter and writes the
// same outputs with the encoder's own output options (as its debug log
// shows them), `soffice
// --convert-to pdf` and `pdftoppm` for the slide pictures at the template's
// size, and a streaming `curl -T` of every file the publish uploaded.

#include "PublishEndToEndFixture.h"

#include "CMD5.h"
#include "HVService.h"
#include "OfficeConversion.h"
#include "UploadUrl.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

using namespace publishe2e;

namespace {

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QStringLiteral("?");
}

struct Timed {
    double seconds = -1; // below 0: it failed
    QString detail;
};

Timed runTimed(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForFinished(1800000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
        return {-1, program + QStringLiteral(": ") + output.right(400)};
    }
    return {clock.nsecsElapsed() / 1e9, {}};
}

// The encoder's ffmpeg command lines of the last publish, from its debug
// log: those that render the project's script, whether it is served on
// standard input or given to ffmpeg as a filter graph over the takes.
QList<QStringList> renderCommands(const QString& logPath)
{
    QList<QStringList> commands;
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return commands;
    static const QRegularExpression program(QStringLiteral("(\\S*ffmpeg) "));
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (!line.contains(QLatin1String(" pipe:0 ")) && !line.contains(QLatin1String(" -filter_complex_script ")))
            continue;
        const QRegularExpressionMatch m = program.match(line);
        if (m.hasMatch())
            commands << QProcess::splitCommand(line.mid(m.capturedStart(0)).trimmed());
    }
    return commands;
}

// The takes of the slide list, joined where one slide follows the other in
// the same take: (file, start, end).
struct Segment {
    QString file;
    double start;
    double end;
};

QList<Segment> segmentsOf(SlideShow& slides)
{
    QList<Segment> segments;
    for (short n = 1; n <= slides.count(); ++n) {
        const QString file = slides.GetVideoFilename(n);
        const double start = slides.GetStartTime(n);
        const double end = slides.GetEndTime(n);
        if (!segments.isEmpty() && segments.last().file == file && qAbs(segments.last().end - start) < 1e-6)
            segments.last().end = end;
        else
            segments.append({file, start, end});
    }
    return segments;
}

// The encoder's run written by hand: the takes trimmed and joined with the
// concat filter in place of the rendered script, then the encoder's own
// options for each output, the outputs into `outFolder`. `command` is the
// logged argument list without the program.
QStringList handWritten(const QStringList& command, const QList<Segment>& segments, const QString& outFolder)
{
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                     QStringLiteral("error"), QStringLiteral("-y")};
    QString graph;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        args << QStringLiteral("-ss") << QString::number(segments[i].start, 'f', 3) << QStringLiteral("-t")
             << QString::number(segments[i].end - segments[i].start, 'f', 3) << QStringLiteral("-i") << segments[i].file;
        graph += QStringLiteral("[%1:v][%1:a]").arg(i);
    }
    graph += QStringLiteral("concat=n=%1:v=1:a=1[v][a]").arg(segments.size());

    // The output options: after the served input, or from the first -map on.
    const qsizetype served = command.indexOf(QStringLiteral("pipe:0"));
    const qsizetype first = served >= 0 ? served + 1 : command.indexOf(QStringLiteral("-map"));
    QStringList outputs = command.mid(first);
    // Each output either maps labels of the graph (named as the renderer names
    // them) or, served, takes the one picture and sound: labels made here.
    QStringList videoLabels, audioLabels;
    if (served >= 0) {
        QStringList labelled;
        QStringList current;
        int k = 0;
        for (const QString& a : outputs) {
            current << a;
            if (a.startsWith(QLatin1String("file:")) && current.size() >= 3 && current[current.size() - 3] == QLatin1String("-f")) {
                QStringList maps;
                if (!current.contains(QStringLiteral("-vn"))) {
                    videoLabels << QStringLiteral("hv%1").arg(k);
                    maps << QStringLiteral("-map") << QStringLiteral("[hv%1]").arg(k);
                }
                audioLabels << QStringLiteral("ha%1").arg(k);
                maps << QStringLiteral("-map") << QStringLiteral("[ha%1]").arg(k);
                ++k;
                labelled << maps << current;
                current.clear();
            }
        }
        outputs = labelled;
    } else {
        for (qsizetype i = 0; i + 1 < outputs.size(); ++i)
            if (outputs[i] == QLatin1String("-map")) {
                const QString label = outputs[i + 1].mid(1).chopped(1);
                (label.contains(QLatin1String("_v")) ? videoLabels : audioLabels) << label;
            }
    }
    const auto fanOut = [&graph](const char* split, const char* from, const QStringList& labels) {
        if (labels.isEmpty()) {
            graph += QStringLiteral(";[%1]%2").arg(QLatin1String(from),
                                                   QLatin1String(from) == QLatin1String("v") ? QStringLiteral("nullsink")
                                                                                             : QStringLiteral("anullsink"));
            return;
        }
        graph += QStringLiteral(";[%1]%2=%3").arg(QLatin1String(from), QLatin1String(split)).arg(labels.size());
        for (const QString& label : labels)
            graph += QLatin1Char('[') + label + QLatin1Char(']');
    };
    fanOut("split", "v", videoLabels);
    fanOut("asplit", "a", audioLabels);
    args << QStringLiteral("-filter_complex") << graph;

    for (qsizetype i = 0; i < outputs.size(); ++i) {
        // A stream out of the graph takes its rate as an output option.
        if (outputs[i] == QLatin1String("-filter:v") && i + 1 < outputs.size()
            && outputs[i + 1].startsWith(QLatin1String("fps="))) {
            outputs[i] = QStringLiteral("-r");
            outputs[i + 1] = outputs[i + 1].mid(4);
        }
        if (outputs[i].startsWith(QLatin1String("file:"))) {
            // The encoder writes ".<name>.orbette-<token>" until it has succeeded.
            static const QRegularExpression partial(QStringLiteral("^\\.(.+)\\.orbette-[0-9a-z]+$"));
            QString name = QFileInfo(outputs[i].mid(5)).fileName();
            const QRegularExpressionMatch match = partial.match(name);
            if (match.hasMatch())
                name = match.captured(1);
            outputs[i] = QStringLiteral("file:") + QDir(outFolder).filePath(name);
        }
    }
    return args << outputs;
}

QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result().toHex();
}

}  // namespace

class PublishBenchmark : public PublishEndToEnd {
protected:
    // One publish with the emulator's waits set by `service`, from no encoded
    // outputs; prints its split.
    void publishOnce(MainFrm& w, const QString& heading, const QJsonObject& service, double* wall = nullptr,
                     PublishWatch* seen = nullptr)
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
        if (wall)
            *wall = total;
        if (seen)
            *seen = watch;
    }

    // The steps of the publish just made, by hand with the direct tools; prints
    // each tool's time, their sum and the publish's wall time against it.
    void directTools(MainFrm& w, double publishSeconds, const PublishWatch& watch)
    {
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        const QString media = w.GetMediaPath();
        std::printf("\nthe same steps by hand with the direct tools\n");
        double sum = 0;

        // The encoder's runs: ffmpeg over the takes with the same output options.
        const QList<QStringList> commands = renderCommands(dir.filePath(QStringLiteral("debug.txt")));
        ASSERT_FALSE(commands.isEmpty()) << "the encoder's debug log holds no command line: "
                                       << qPrintable(QDir(dir.path()).entryList().join(' ') + "\n" + readSettings() + "\n" + [this] {
                                              QFile log(dir.filePath(QStringLiteral("debug.txt")));
                                              return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
                                          }());
        const QList<Segment> segments = segmentsOf(slides(w));
        double encoding = 0;
        for (const QStringList& command : commands) {
            const QStringList args = handWritten(command.mid(1), segments, out.path());
            const Timed t = runTimed(command.first(), args);
            ASSERT_GE(t.seconds, 0) << qPrintable(t.detail + "\n" + args.join(' '));
            encoding += t.seconds;
        }
        const double publishEncoding = watch.stepSeconds.value(watch.steps.indexOf(QStringLiteral("Encoding Video")));
        std::printf("%-74s %8.2f s\n", qPrintable(QStringLiteral("ffmpeg by hand: the %1 takes trimmed and joined, the "
                                                                   "encoder's outputs (%2 ffmpeg runs)")
                                                        .arg(segments.size())
                                                        .arg(commands.size())),
                    encoding);
        std::printf("  ratio publish \"Encoding Video\" (render + encode) / ffmpeg by hand: %.2f (%.2f s / %.2f s)\n",
                    publishEncoding / encoding, publishEncoding, encoding);
        sum += encoding;

        // The slide pictures at the template's size: soffice and pdftoppm.
        double office = 0;
        QString size;
        for (const QString& folder : QDir(media).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QRegularExpression(QStringLiteral("^\\d+_\\d+$")).match(folder).hasMatch()
                && QFile::exists(media + QLatin1Char('/') + folder + QStringLiteral("/thumbnail.JPG")))
                size = folder;
        const QString deck = w.GetSyncFile();
        if (!size.isEmpty() && !deck.isEmpty()) {
            QTemporaryDir profile;
            const Timed soffice = runTimed(office::officeProgram(),
                {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
                 QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                 QStringLiteral("--outdir"), out.path(), deck});
            ASSERT_GE(soffice.seconds, 0) << qPrintable(soffice.detail);
            const QString pdf = out.filePath(QFileInfo(deck).completeBaseName() + QStringLiteral(".pdf"));
            const Timed pages = runTimed(QStringLiteral("pdftoppm"),
                {QStringLiteral("-jpeg"), QStringLiteral("-scale-to-x"), size.section(QLatin1Char('_'), 0, 0),
                 QStringLiteral("-scale-to-y"), size.section(QLatin1Char('_'), 1, 1), pdf, out.filePath(QStringLiteral("page"))});
            ASSERT_GE(pages.seconds, 0) << qPrintable(pages.detail);
            std::printf("%-74s %8.2f s\n", "soffice --convert-to pdf of the deck", soffice.seconds);
            std::printf("%-74s %8.2f s\n", qPrintable(QStringLiteral("pdftoppm at %1").arg(size.replace('_', 'x'))),
                        pages.seconds);
            const double pptStep = watch.stepSeconds.value(watch.steps.indexOf(QStringLiteral("Creating PPT Asset")));
            std::printf("  publish \"Creating PPT Asset\" (pictures, both slide assets' uploads and registrations): "
                        "%.2f s\n", pptStep);
            sum += soffice.seconds + pages.seconds;
            office = soffice.seconds;
        }

        // Every file the publish uploaded, sent again by curl -T.
        QMultiHash<QByteArray, QString> local;
        QDirIterator files(media, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            local.insert(sha256Of(path), path);
        }
        if (!deck.isEmpty())
            local.insert(sha256Of(deck), deck);
        HVService service;
        service.SetServiceBaseUrl(emulator()->baseUrl());
        ASSERT_FALSE(service.login(QStringLiteral("presenter@example.com"), CMD5().MD5(QStringLiteral("secret")))
                         .toString()
                         .isEmpty());
        ASSERT_TRUE(service.selectAccount(QStringLiteral("1001")));
        const QJsonObject uploads = emulator()->controlAction(QStringLiteral("uploads"));
        double uploading = 0;
        qint64 bytes = 0;
        int sent = 0;
        int unmatched = 0;
        for (const QJsonValue& f : uploads[QStringLiteral("files")].toArray()) {
            const QString path = local.value(f[QStringLiteral("sha256")].toString().toLatin1());
            if (path.isEmpty()) {
                ++unmatched;
                continue;
            }
            const QString url = emulator()->baseUrl() + QStringLiteral("/AssetManager/am_Asset_BinaryUpload.jsp?key=")
                + hvsc::UploadUrl::queryValue(service.key());
            const Timed t = runTimed(QStringLiteral("curl"),
                {QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("-T"), path, QStringLiteral("-X"),
                 QStringLiteral("POST"), QStringLiteral("-o"), QStringLiteral("/dev/null"), url});
            ASSERT_GE(t.seconds, 0) << qPrintable(t.detail);
            uploading += t.seconds;
            bytes += QFileInfo(path).size();
            ++sent;
        }
        std::printf("%-74s %8.2f s\n",
                    qPrintable(QStringLiteral("curl -T of the %1 files uploaded (%2 kB; %3 not found here)")
                                   .arg(sent)
                                   .arg(bytes / 1024)
                                   .arg(unmatched)),
                    uploading);
        sum += uploading;
        std::printf("%-74s %8.2f s\n", "sum of the direct tools' times", sum);
        std::printf("ratio publish wall time / sum of the direct tools' times: %.2f (%.2f s / %.2f s; the rest is "
                    "the service's own calls and waits: log-in, folder, registrations, data record, deployment)\n",
                    publishSeconds / sum, publishSeconds, sum);
        if (office > 0)
            std::printf("ratio publish wall time / sum of the direct tools' times without soffice (a PDF of the deck "
                        "at hand, as the import leaves one): %.2f (%.2f s / %.2f s)\n",
                        publishSeconds / (sum - office), publishSeconds, sum - office);
        std::fflush(stdout);
    }
};

TEST_F(PublishBenchmark, PublishOfAOneMinuteProject)
{
    const double seconds = qEnvironmentVariableIsSet("ORBETTE_BENCH_SECONDS")
        ? qEnvironmentVariable("ORBETTE_BENCH_SECONDS").toDouble()
        : 60.0;
    ASSERT_GT(seconds, 0.0);
    // The encoder's log holds its command lines, which the direct tools repeat.
    writeFile(QStringLiteral("orbette.xml"),
              readSettings().replace(QStringLiteral("<LOGGING>off</LOGGING>"), QStringLiteral("<LOGGING>on</LOGGING>")).toUtf8());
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
    QFile::remove(dir.filePath(QStringLiteral("debug.txt")));
    double wall = 0;
    PublishWatch first;
    publishOnce(w, QStringLiteral("A. the service answers at once"),
                QJsonObject{{"process", QJsonObject{{"steps", QJsonArray()}}},
                            {"deployment", QJsonObject{{"polls", 0}, {"fails", QJsonArray()}}}},
                &wall, &first);
    ASSERT_FALSE(HasFatalFailure());
    directTools(w, wall, first);
    ASSERT_FALSE(HasFatalFailure());
    // The emulator's usual pace: the clean-up takes three polls, a deployment
    // runs through two status requests.
    publishOnce(w, QStringLiteral("B. the emulator's usual pace (clean-up in 3 polls, deployment in 2)"),
                QJsonObject{{"process", QJsonObject{}},
                            {"deployment", QJsonObject{{"polls", 2}, {"fails", QJsonArray()}}}});
}

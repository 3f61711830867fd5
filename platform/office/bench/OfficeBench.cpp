// Times a deck import against the commands a skilled user would type for the same pictures,
// for decks of three kinds made from one flat ODP written here: the .pptx, the .odp and the
// .fodp, each at every slide count asked for.
// Usage: officebench [slides[,slides...]=30,150] [rounds=3]
//
// "By hand" is what a user who converts decks often would type:
//   soffice -env:UserInstallation=file:///KEPT --headless --convert-to pdf --outdir OUT DECK
//   pdftoppm -jpeg -jpegopt quality=90 -scale-to-x 640 -scale-to-y 480 OUT/DECK.pdf OUT/page
// with KEPT a profile folder of its own kept from run to run (a LibreOffice that is open on
// the desktop would otherwise take the request or refuse it), in the state that LibreOffice
// leaves a profile in once it has been opened normally (the version it was last opened
// with recorded; a profile only ever used headless lacks it, and every start on it then
// begins by checking its graphics output). The import is office::exportDeck into JPEG
// pictures of 640 x 480 with texts and notes, keeping the deck's PDF in a new project media
// folder, as an import into a project does; it runs as a process of its own (this program
// with --import) with its own cache folder.
//
// Each deck is measured warm (the kept profile on both sides, after a first run not
// counted) and cold (an empty profile folder by hand, an empty cache folder for the
// import: the first run after installing). The sides alternate, each first every other
// round. Time is the wall time of the whole run, memory the peak of the largest single
// process. Each round gives the ratio import/by hand; the lines starting "RATIO" give the
// median of the rounds' ratios (1.00: as fast or as small as by hand). The pictures of the
// two sides are compared byte for byte. Last, the publish's export of a deck version the
// import kept a PDF of, at another size, against pdftoppm alone at that size.

#include "DeckExport.h"
#include "DeckPdf.h"
#include "OfficeConversion.h"
#include "Process.h"
#include "SlidePictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

QByteArray deckText(int slides)
{
    QByteArray pages;
    for (int n = 1; n <= slides; ++n) {
        pages += QStringLiteral(
                     "<draw:page draw:name='p%1' draw:master-page-name='Default'>"
                     "<draw:frame presentation:style-name='prT' draw:layer='layout' presentation:class='title' "
                     "svg:x='1cm' svg:y='1cm' svg:width='26cm' svg:height='3cm'><draw:text-box><text:p>Slide title %1"
                     "</text:p></draw:text-box></draw:frame>"
                     "<draw:frame presentation:style-name='prO' draw:layer='layout' presentation:class='outline' "
                     "svg:x='1cm' svg:y='5cm' svg:width='26cm' svg:height='12cm'><draw:text-box>"
                     "<text:p>First point of slide %1</text:p><text:p>Second point</text:p><text:p>Third point</text:p>"
                     "</draw:text-box></draw:frame>"
                     "<presentation:notes><draw:frame presentation:style-name='prN' draw:layer='layout' "
                     "presentation:class='notes' svg:x='2cm' svg:y='13cm' svg:width='17cm' svg:height='12cm'>"
                     "<draw:text-box><text:p>Notes of slide %1.</text:p><text:p>More notes.</text:p></draw:text-box>"
                     "</draw:frame></presentation:notes></draw:page>")
                     .arg(n)
                     .toUtf8();
    }
    QByteArray text = QByteArray(
               "<?xml version='1.0' encoding='UTF-8'?>"
               "<office:document xmlns:office='urn:oasis:names:tc:opendocument:xmlns:office:1.0' "
               "xmlns:style='urn:oasis:names:tc:opendocument:xmlns:style:1.0' "
               "xmlns:text='urn:oasis:names:tc:opendocument:xmlns:text:1.0' "
               "xmlns:draw='urn:oasis:names:tc:opendocument:xmlns:drawing:1.0' "
               "xmlns:fo='urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0' "
               "xmlns:svg='urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0' "
               "xmlns:presentation='urn:oasis:names:tc:opendocument:xmlns:presentation:1.0' office:version='1.2' "
               "office:mimetype='application/vnd.oasis.opendocument.presentation'>"
               "<office:styles><style:style style:name='Default-title' style:family='presentation'/>"
               "<style:style style:name='Default-outline1' style:family='presentation'/>"
               "<style:style style:name='Default-notes' style:family='presentation'/></office:styles>"
               "<office:automatic-styles><style:page-layout style:name='PM1'><style:page-layout-properties "
               "fo:page-width='28cm' fo:page-height='21cm'/></style:page-layout>"
               "<style:style style:name='prT' style:family='presentation' style:parent-style-name='Default-title'/>"
               "<style:style style:name='prO' style:family='presentation' style:parent-style-name='Default-outline1'/>"
               "<style:style style:name='prN' style:family='presentation' style:parent-style-name='Default-notes'/>"
               "</office:automatic-styles><office:master-styles><draw:layer-set><draw:layer draw:name='layout'/>"
               "</draw:layer-set><style:master-page style:name='Default' style:page-layout-name='PM1'/>"
               "</office:master-styles><office:body><office:presentation>")
        + pages + QByteArray("</office:presentation></office:body></office:document>");
    // LibreOffice recognises a flat document by its header written with double quotes.
    return text.replace('\'', '"');
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double best(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// One process run to its end, with the wall time and the peak memory of the largest
// single process among it and its descendants.
struct Measured {
    bool ok = false;
    double seconds = 0;
    double megabytes = 0;
};

// Its output is dropped; its messages too with `quiet` (LibreOffice's warnings on every start).
Measured measure(const QStringList& command, const QList<QPair<QByteArray, QByteArray>>& environment = {},
                 bool quiet = false)
{
    Measured m;
    std::vector<QByteArray> args;
    for (const QString& a : command)
        args.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> env;
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const auto& kv) {
            return entry.startsWith(kv.first + '=');
        });
        if (!replaced)
            env.push_back(entry);
    }
    for (const auto& [name, value] : environment)
        env.push_back(name + '=' + value);
    std::vector<char*> envp;
    for (QByteArray& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    QElapsedTimer clock;
    clock.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        if (quiet)
            ::dup2(null, 2);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid < 0)
        return m;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return m;
    m.seconds = clock.nsecsElapsed() / 1e9;
    m.megabytes = usage.ru_maxrss / 1024.0;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!m.ok)
        std::fprintf(stderr, "%s failed (status %d)\n", qPrintable(command.join(QLatin1Char(' '))), status);
    return m;
}

// The version LibreOffice records in a profile when it is opened, from its own answer.
QString officeVersion()
{
    process::RunOptions run;
    run.program = office::officeProgram();
    run.arguments = {QStringLiteral("--version")};
    run.captureOutput = true;
    run.timeoutMs = 60000;
    const process::RunResult r = process::runAndWait(run);
    static const QRegularExpression number(QStringLiteral("(\\d+\\.\\d+)\\.\\d"));
    return number.match(QString::fromLocal8Bit(r.standardOutput)).captured(1);
}

QString pdftoppmProgram() { return QStandardPaths::findExecutable(QStringLiteral("pdftoppm")); }

// soffice --convert-to pdf, then pdftoppm: what a user types for the same pictures.
Measured byHand(const QString& deck, const QString& profile, const QString& out)
{
    const Measured soffice = measure({office::officeProgram(),
                                      QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
                                      QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                                      QStringLiteral("--outdir"), out, deck},
                                     {}, true);
    if (!soffice.ok)
        return soffice;
    const QString pdf = out + QLatin1Char('/') + QFileInfo(deck).completeBaseName() + QStringLiteral(".pdf");
    const Measured pages = measure({pdftoppmProgram(), QStringLiteral("-jpeg"), QStringLiteral("-jpegopt"),
                                    QStringLiteral("quality=90"), QStringLiteral("-scale-to-x"), QStringLiteral("640"),
                                    QStringLiteral("-scale-to-y"), QStringLiteral("480"), pdf, out + QStringLiteral("/page")});
    return {pages.ok, soffice.seconds + pages.seconds, std::max(soffice.megabytes, pages.megabytes)};
}

Measured imported(const QString& deck, const QString& out, int slides, const QString& cache)
{
    return measure({QCoreApplication::applicationFilePath(), QStringLiteral("--import"), deck, out,
                    QString::number(slides)},
                   {{"XDG_CACHE_HOME", QFile::encodeName(cache)}});
}

// The child's side: one import into `out`, with a new media folder beside it.
int importOnce(const QString& deck, const QString& out, int slides)
{
    const QString media = out + QStringLiteral("/media");
    const office::DeckExport result = office::exportDeck(deck, out + QStringLiteral("/640_480"), 640, 480,
                                                         office::PictureFormat::Jpeg, {}, media);
    if (!result.ok() || result.pictureCount != slides || result.slides.size() != slides) {
        std::fprintf(stderr, "import of %s failed: %s (%d pictures, %lld texts)\n", qPrintable(deck),
                     qPrintable(result.errorText), result.pictureCount, static_cast<long long>(result.slides.size()));
        return 1;
    }
    return 0;
}

// How many of the import's pictures are byte for byte the pictures made by hand.
int samePictures(const QString& import, const QString& hand, int slides)
{
    const int digits = QString::number(slides).size();
    int same = 0;
    for (int n = 1; n <= slides; ++n) {
        QFile a(import + QStringLiteral("/640_480/Slide%1.jpg").arg(n));
        QFile b(hand + QStringLiteral("/page-%1.jpg").arg(n, digits, 10, QLatin1Char('0')));
        if (a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.readAll() == b.readAll())
            ++same;
    }
    return same;
}

struct Series {
    std::vector<double> importSeconds, handSeconds, importMegabytes, handMegabytes, timeRatios, memoryRatios;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && QByteArray(argv[1]) == "--import")
        return importOnce(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), atoi(argv[4]));

    QList<int> counts;
    for (const QString& n : QString::fromLocal8Bit(argc > 1 ? argv[1] : "30,150").split(QLatin1Char(',')))
        counts << std::max(1, n.toInt());
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    if (!office::slideImportAvailable()) {
        std::fprintf(stderr, "LibreOffice and pdftoppm are needed (tools/install-deps.sh)\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString version = officeVersion();
    if (version.isEmpty()) {
        std::fprintf(stderr, "soffice --version gave no version\n");
        return 1;
    }
    std::printf("load average at start: %s\n", qPrintable(loadAverage()));

    struct Deck {
        QString what;
        QString path;
        int slides;
        Series warm, cold;
    };
    QList<Deck> decks;
    for (const int slides : counts) {
        const QString folder = dir.filePath(QStringLiteral("decks%1").arg(slides));
        QDir().mkpath(folder);
        const QString fodp = folder + QStringLiteral("/bench.fodp");
        QFile file(fodp);
        if (!file.open(QIODevice::WriteOnly) || file.write(deckText(slides)) < 0)
            return 1;
        file.close();
        for (const char* format : {"pptx", "odp"}) {
            const office::Conversion made = office::convertWithOffice(fodp, QString::fromLatin1(format), folder);
            if (!made.ok()) {
                std::fprintf(stderr, "%s\n", qPrintable(made.errorText));
                return 1;
            }
            decks.append({QStringLiteral(".%1 %2 slides").arg(QLatin1String(format)).arg(slides), made.outputPath, slides, {}, {}});
        }
        decks.append({QStringLiteral(".fodp %1 slides").arg(slides), fodp, slides, {}, {}});
    }

    // The kept profile by hand: made by a first run, then recording the version it was
    // opened with, as LibreOffice records it when it is opened normally.
    const QString handProfile = dir.filePath(QStringLiteral("hand-profile"));
    const QString importCache = dir.filePath(QStringLiteral("import-cache"));
    {
        const QString out = dir.filePath(QStringLiteral("first"));
        QDir().mkpath(out);
        if (!byHand(decks.first().path, handProfile, out).ok)
            return 1;
        QFile registry(handProfile + QStringLiteral("/user/registrymodifications.xcu"));
        if (!registry.open(QIODevice::ReadWrite))
            return 1;
        QByteArray xcu = registry.readAll();
        xcu.replace("</oor:items>",
                    "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
                    "oor:op=\"fuse\"><value>"
                        + version.toUtf8() + "</value></prop></item>\n</oor:items>");
        registry.resize(0);
        registry.seek(0);
        registry.write(xcu);
    }

    int n = 0;
    const auto workFolder = [&] {
        const QString work = dir.filePath(QStringLiteral("run%1").arg(++n));
        QDir().mkpath(work);
        return work;
    };
    // A first warm run of each side and deck, not counted.
    for (const Deck& deck : decks) {
        const QString a = workFolder(), b = workFolder();
        if (!imported(deck.path, a, deck.slides, importCache).ok || !byHand(deck.path, handProfile, b).ok)
            return 1;
        std::printf("%s: %d of %d pictures of the import are byte for byte those made by hand\n",
                    qPrintable(deck.what), samePictures(a, b, deck.slides), deck.slides);
        QDir(a).removeRecursively();
        QDir(b).removeRecursively();
    }
    std::fflush(stdout);

    for (int round = 0; round < rounds; ++round) {
        for (Deck& deck : decks) {
            for (const bool cold : {false, true}) {
                Series& series = cold ? deck.cold : deck.warm;
                Measured import, hand;
                for (int turn = 0; turn < 2; ++turn) {
                    const bool handNow = (round + turn) % 2 == 0;
                    const QString work = workFolder();
                    if (handNow) {
                        const QString profile = cold ? dir.filePath(QStringLiteral("empty-profile")) : handProfile;
                        if (cold)
                            QDir(profile).removeRecursively();
                        hand = byHand(deck.path, profile, work);
                        if (cold)
                            QDir(profile).removeRecursively();
                    } else {
                        const QString cache = cold ? dir.filePath(QStringLiteral("empty-cache")) : importCache;
                        if (cold)
                            QDir(cache).removeRecursively();
                        import = imported(deck.path, work, deck.slides, cache);
                        if (cold)
                            QDir(cache).removeRecursively();
                    }
                    QDir(work).removeRecursively();
                }
                if (!import.ok || !hand.ok)
                    return 1;
                series.importSeconds.push_back(import.seconds);
                series.handSeconds.push_back(hand.seconds);
                series.importMegabytes.push_back(import.megabytes);
                series.handMegabytes.push_back(hand.megabytes);
                series.timeRatios.push_back(import.seconds / hand.seconds);
                series.memoryRatios.push_back(import.megabytes / hand.megabytes);
                std::printf("round %d, %s %s: import %.2f s %.0f MB, by hand %.2f s %.0f MB (load %s)\n", round + 1,
                            qPrintable(deck.what), cold ? "cold" : "warm", import.seconds, import.megabytes,
                            hand.seconds, hand.megabytes, qPrintable(loadAverage()));
                std::fflush(stdout);
            }
        }
    }

    std::printf("\n%d rounds, JPEG pictures of 640 x 480; by hand: soffice --headless --convert-to pdf on a kept "
                "profile (cold: an empty one), then pdftoppm\n",
                rounds);
    for (const Deck& deck : decks) {
        for (const bool cold : {false, true}) {
            const Series& s = cold ? deck.cold : deck.warm;
            const char* mode = cold ? "cold" : "warm";
            std::printf("%s %s: import median %.2f s (best %.2f) %.0f MB; by hand median %.2f s (best %.2f) %.0f MB\n",
                        qPrintable(deck.what), mode, median(s.importSeconds), best(s.importSeconds),
                        median(s.importMegabytes), median(s.handSeconds), best(s.handSeconds),
                        median(s.handMegabytes));
        }
    }
    for (const Deck& deck : decks) {
        for (const bool cold : {false, true}) {
            const Series& s = cold ? deck.cold : deck.warm;
            std::printf("RATIO %-17s %s: time import/by hand %.2f (rounds %.2f to %.2f), memory import/by hand %.2f\n",
                        qPrintable(deck.what), cold ? "cold" : "warm", median(s.timeRatios),
                        *std::min_element(s.timeRatios.begin(), s.timeRatios.end()),
                        *std::max_element(s.timeRatios.begin(), s.timeRatios.end()), median(s.memoryRatios));
        }
    }
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));

    // The publish's export at 1024 x 768 of the deck version the import kept a PDF of:
    // pdftoppm only, against pdftoppm by hand on a PDF already made.
    const Deck& last = decks.last();
    const QString media = dir.filePath(QStringLiteral("media"));
    if (office::exportDeck(last.path, dir.filePath(QStringLiteral("kept")), 640, 480, office::PictureFormat::Jpeg, {},
                           media)
            .pictureCount
        != last.slides)
        return 1;
    std::vector<double> again, pagesByHand;
    for (int i = 0; i < rounds; ++i) {
        const QString work = dir.filePath(QStringLiteral("again%1").arg(i));
        QElapsedTimer clock;
        clock.start();
        const int before = office::officeRunCount();
        const office::DeckPdf pdf = office::deckPdf(last.path, media);
        const office::Pictures pictures
            = pdf.ok() ? office::renderPdfPages(pdf.path, work, 1024, 768, office::PictureFormat::Jpeg) : office::Pictures{};
        again.push_back(clock.nsecsElapsed() / 1e9);
        if (!pdf.ok() || !pdf.reused || office::officeRunCount() != before || pictures.count != last.slides) {
            std::fprintf(stderr, "the export of the kept deck version failed: %s %s\n", qPrintable(pdf.errorText),
                         qPrintable(pictures.errorText));
            return 1;
        }
        QDir().mkpath(work + QStringLiteral("h"));
        const Measured pages = measure({pdftoppmProgram(), QStringLiteral("-jpeg"), QStringLiteral("-jpegopt"),
                                        QStringLiteral("quality=90"), QStringLiteral("-scale-to-x"),
                                        QStringLiteral("1024"), QStringLiteral("-scale-to-y"), QStringLiteral("768"),
                                        pdf.path, work + QStringLiteral("h/page")});
        if (!pages.ok)
            return 1;
        pagesByHand.push_back(pages.seconds);
    }
    std::printf("RATIO publish export of the imported %s at 1024 x 768 (no LibreOffice run): time export/pdftoppm "
                "by hand %.2f (export median %.2f s, pdftoppm median %.2f s)\n",
                qPrintable(last.what), median(again) / median(pagesByHand), median(again), median(pagesByHand));
    return 0;
}

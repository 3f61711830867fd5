// Upload benchmark: one large file posted to the emulator's upload page on
// loopback, by the client's upload transport and by curl streaming the file
// from the disk as it sends (`curl -T FILE -X POST URL`: the way to send a
// file that does not read it into memory first), alternately, in the same
// run. Prints both throughputs, the ratio of the client's speed to curl's
// (1.00: as fast as curl; above: faster), and how much the peak memory of
// this process grew while the transport sent. curl's time is its whole run;
// the time curl itself reports for the transfer is printed beside it. The
// two take turns (each goes first every other run), so the ratio of each
// run's pair holds while the machine's speed drifts; the median of those
// ratios is the figure to quote.
//
//   uploadbench [megabytes (200)] [runs (5)]

#include "CMD5.h"
#include "HVService.h"
#include "ServiceEmulator.h"
#include "UploadTransport.h"
#include "UploadUrl.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace {

const char* kPage = "/AssetManager/am_Asset_BinaryUpload.jsp";

qint64 peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

bool openSession(ServiceEmulator& emulator, HVService& service)
{
    if (!emulator.reset())
        return false;
    service.SetServiceBaseUrl(emulator.baseUrl());
    if (service.login(QStringLiteral("presenter@example.com"), CMD5().MD5(QStringLiteral("secret")))
            .toString()
            .isEmpty())
        return false;
    return service.selectAccount(QStringLiteral("1001"));
}

QString pageUrl(ServiceEmulator& emulator, HVService& service)
{
    return emulator.baseUrl() + QLatin1String(kPage) + QStringLiteral("?key=")
           + hvsc::UploadUrl::queryValue(service.key());
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    const int runs = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 5;
    const qint64 bytes = megabytes * 1024 * 1024;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("upload.bin"));
    {
        QFile file(path);
        if (!dir.isValid() || !file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        QByteArray chunk(1024 * 1024, Qt::Uninitialized);
        for (qint64 written = 0; written < bytes; written += chunk.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()),
                                                  chunk.size() / 4);
            file.write(chunk.constData(), std::min<qint64>(chunk.size(), bytes - written));
        }
    }

    ServiceEmulator emulator;
    if (!emulator.start()) {
        std::fprintf(stderr, "emulator: %s\n", qPrintable(emulator.errorString()));
        return 1;
    }
    HVService service;
    QList<double> curlRates;
    QList<double> curlTransferRates;
    QList<double> ownRates;
    qint64 peakBefore = -1;
    qint64 peakAfter = -1;
    for (int run = 0; run < runs; ++run) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool curlTurn = (run + turn) % 2 == 0;
            if (!openSession(emulator, service)) {
                std::fprintf(stderr, "login failed: %s %s\n", qPrintable(service.lastErrMsg()),
                             qPrintable(emulator.errorString()));
                return 1;
            }
            const QString url = pageUrl(emulator, service);
            QElapsedTimer timer;
            QString reply;
            if (curlTurn) {
                QProcess curl;
                timer.start();
                curl.start(QStringLiteral("curl"),
                           {QStringLiteral("-sS"), QStringLiteral("-T"), path, QStringLiteral("-X"),
                            QStringLiteral("POST"), QStringLiteral("-w"), QStringLiteral("\n%{time_total}"), url});
                curl.waitForFinished(-1);
                const QStringList out =
                    QString::fromUtf8(curl.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
                reply = out.first().trimmed();
                const double transfer = out.last().toDouble();
                if (transfer > 0)
                    curlTransferRates << static_cast<double>(megabytes) / transfer;
            } else {
                hvsc::UploadTransport transport;
                qint64 events = 0;
                QObject::connect(&transport, &hvsc::UploadTransport::fileprogress,
                                 [&events](int, const QString&) { ++events; });
                if (peakBefore < 0)
                    peakBefore = peakRssKb();
                timer.start();
                reply = transport.SendFile(url, path);
                peakAfter = peakRssKb();
                if (reply.isEmpty())
                    reply = transport.sendErrorMessage();
            }
            const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
            const double rate = static_cast<double>(megabytes) / seconds;
            if (!reply.startsWith(QLatin1String("AF-"))) {
                std::fprintf(stderr, "%s upload failed: %s\n", curlTurn ? "curl" : "client",
                             qPrintable(reply));
                return 1;
            }
            (curlTurn ? curlRates : ownRates) << rate;
            std::printf("run %d %-6s %7.3f s  %8.1f MB/s", run + 1, curlTurn ? "curl" : "client",
                        seconds, rate);
            if (curlTurn && !curlTransferRates.isEmpty())
                std::printf("  (transfer alone, as curl reports it: %.1f MB/s)",
                            curlTransferRates.last());
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    const double curlBest = *std::max_element(curlRates.begin(), curlRates.end());
    const double ownBest = *std::max_element(ownRates.begin(), ownRates.end());
    std::printf("%lld MB on loopback, %d runs each\n", static_cast<long long>(megabytes), runs);
    std::printf("streaming curl -T (whole run):  best %.1f MB/s, median %.1f MB/s\n", curlBest, median(curlRates));
    std::printf("streaming curl -T (transfer alone, as curl reports it): median %.1f MB/s\n",
                median(curlTransferRates));
    std::printf("client transport:               best %.1f MB/s, median %.1f MB/s\n", ownBest, median(ownRates));
    QList<double> pairRatios;
    for (qsizetype i = 0; i < std::min(ownRates.size(), curlRates.size()); ++i)
        pairRatios << ownRates[i] / curlRates[i];
    std::printf("ratio client speed / streaming curl -T speed: best against best %.2f, median of the runs' pairs "
                "%.2f (range %.2f to %.2f); at least 0.90 means the client takes at most 1/0.9 of curl's time\n",
                ownBest / curlBest, median(pairRatios), *std::min_element(pairRatios.begin(), pairRatios.end()),
                *std::max_element(pairRatios.begin(), pairRatios.end()));
    std::printf("ratio client speed / streaming curl -T transfer alone: median %.2f\n",
                median(ownRates) / median(curlTransferRates));
    std::printf("peak memory of this process: %lld kB before the client's uploads, %lld kB after\n",
                static_cast<long long>(peakBefore), static_cast<long long>(peakAfter));
    return 0;
}

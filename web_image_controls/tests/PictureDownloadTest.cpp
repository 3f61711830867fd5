/*
 * Runs the downloader against a small HTTP server in the same process, so both sides advance only
 * while the event loop runs. The server looks up a canned reply by path and counts the requests.
 * The fixture gathers finished reads in a vector, and the tests start reads, let events run until
 * enough have arrived and then examine the vector. Reads started together may finish in any order,
 * so results are matched by request name.
 */
#include "WaitUntil.h"
#include "PictureDownload.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace {

// Encodes a plain red picture in memory; the buffer writes into `bytes`, which becomes the body of
// a reply.
QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A small HTTP server on loopback: each path answers with a fixed reply, or
// never answers ("/slow").
class PictureServer : public QObject {
public:
    PictureServer()
    {
        replies["/good.png"] = reply("200 OK", pngOf(40, 30));
        replies["/text"] = reply("200 OK", "this is not a picture");
        replies["/missing"] = reply("404 Not Found", "no such picture");
        // Announces 900000000 bytes but sends four, so with a limit of 1000 bytes only the
        // announced length can make the read too large.
        replies["/huge"] = "HTTP/1.0 200 OK\r\nContent-Length: 900000000\r\n\r\nxxxx";
        // The first address is http and passes the check at the start; only the redirect leads to
        // a scheme that must not be read.
        replies["/to-file"] = "HTTP/1.0 302 Found\r\nLocation: file:///etc/passwd\r\n"
                              "Content-Length: 0\r\n\r\n";
        replies["/to-good"] = "HTTP/1.0 302 Found\r\nLocation: /good.png\r\n"
                              "Content-Length: 0\r\n\r\n";
        // No port is given, so the system picks a free one, and url() asks the server for it.
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    // The request line has the form "GET /good.png HTTP/1.1", so the second word
                    // is the path. Without a second word the path is empty and gets the 404 reply.
                    const QByteArray path = request.split(' ').value(1);
                    // Counted before the reply is chosen, so a test can see that "/slow" was asked
                    // for although it gets no answer.
                    ++hits[path];
                    if (path == "/slow")
                        return;  // keeps the connection open and silent
                    socket->write(replies.value(path, reply("404 Not Found", "")));
                    // Closes only after the bytes just written have been sent.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QUrl url(const char* path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
    }

    static QByteArray reply(const QByteArray& status, const QByteArray& body)
    {
        return "HTTP/1.0 " + status + "\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\n\r\n" + body;
    }

    QTcpServer server;
    QHash<QByteArray, QByteArray> replies;
    QHash<QByteArray, int> hits;
};

// Fixture with a fresh server, downloader and list of results for each test, so limits and hit
// counts do not carry over.
class PictureDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.server.isListening());
        QObject::connect(&download, &PictureDownload::completed,
                         [this](const PictureRead& read) { reads.push_back(read); });
    }
    // Lets events run until `count` reads completed or 10 s passed.
    void waitFor(size_t count)
    {
        // Running out of time is not reported here, so the tests check the number of reads
        // themselves.
        testsupport::waitUntil([this, count] { return reads.size() >= count; }, 10000);
    }

    PictureServer server;
    PictureDownload download;
    std::vector<PictureRead> reads;
};

TEST_F(PictureDownloadTest, RefusesToStartWithoutAWebAddress)
{
    const struct {
        const char* url;
        int error;
    } cases[] = {
        {"", PictureDownload::BadAddress},
        {"http://", PictureDownload::BadAddress},
        {"file:///etc/passwd", PictureDownload::RefusedScheme},
        {"ftp://127.0.0.1/a.png", PictureDownload::RefusedScheme},
        {"data:image/png;base64,AAAA", PictureDownload::RefusedScheme},
    };
    for (const auto& c : cases) {
        // Reset for each address, so a code left by the previous case cannot satisfy the check.
        int error = 0;
        QString text;
        EXPECT_FALSE(download.start("r", QUrl(QString::fromUtf8(c.url)), &error, &text)) << c.url;
        EXPECT_EQ(error, c.error) << c.url;
        EXPECT_FALSE(text.isEmpty()) << c.url;
    }
    EXPECT_EQ(download.running(), 0);
    // Gives a completed() that was wrongly queued the chance to arrive before the vector is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(reads.empty());
}

TEST_F(PictureDownloadTest, EachStartedReadCompletesOnceWithItsName)
{
    const struct {
        const char* name;
        const char* path;
        bool ok;
        int error;
    } cases[] = {
        {"good", "/good.png", true, PictureDownload::NoError},
        {"redirected", "/to-good", true, PictureDownload::NoError},
        {"text", "/text", false, PictureDownload::NotAPicture},
        {"missing", "/missing", false, PictureDownload::NetworkFailure},
        {"to-file", "/to-file", false, PictureDownload::NetworkFailure},
    };
    // All five reads are started before any events run, so they are in progress side by side.
    for (const auto& c : cases)
        ASSERT_TRUE(download.start(c.name, server.url(c.path)));
    waitFor(std::size(cases));
    // Five results for five different names, each of them found below, mean that none came twice
    // and none is missing.
    ASSERT_EQ(reads.size(), std::size(cases));
    for (const auto& c : cases) {
        const auto read = std::find_if(reads.begin(), reads.end(),
                                       [&](const PictureRead& r) { return r.requestName == c.name; });
        ASSERT_NE(read, reads.end()) << c.name;
        EXPECT_EQ(read->ok, c.ok) << c.name;
        EXPECT_EQ(read->errorNumber, c.error) << c.name;
        if (c.ok)
            EXPECT_EQ(read->picture.size(), QSize(40, 30)) << c.name;
        else
            EXPECT_FALSE(read->errorDescription.isEmpty()) << c.name;
    }
    EXPECT_EQ(download.running(), 0);
}

TEST_F(PictureDownloadTest, SlowAndOversizedRepliesFail)
{
    // Set before the reads start: the silent path has to hit the 300 ms limit and the oversized
    // one the 1000 byte limit.
    download.setTimeout(300);
    download.setMaxBytes(1000);
    ASSERT_TRUE(download.start("slow", server.url("/slow")));
    ASSERT_TRUE(download.start("huge", server.url("/huge")));
    waitFor(2);
    ASSERT_EQ(reads.size(), 2u);
    for (const PictureRead& read : reads) {
        EXPECT_FALSE(read.ok);
        // The two failures may arrive in either order, so the expected code follows from the
        // request name.
        EXPECT_EQ(read.errorNumber, read.requestName == "slow" ? PictureDownload::TimedOut
                                                               : PictureDownload::TooLarge)
            << read.requestName.toStdString();
    }
}

TEST_F(PictureDownloadTest, AbortedReadsNeverComplete)
{
    ASSERT_TRUE(download.start("slow", server.url("/slow")));
    waitFor(0);
    // Waits until the request has reached the server, so that abortAll() meets a read really in
    // progress and not one still about to connect.
    testsupport::waitUntil([this] { return server.hits.value("/slow") != 0; }, 5000);
    download.abortAll();
    EXPECT_EQ(download.running(), 0);
    // Shows that the downloader can still be used after abortAll().
    ASSERT_TRUE(download.start("good", server.url("/good.png")));
    waitFor(1);
    // A late completed() for the aborted read would arrive in this time and raise the count to 2.
    testsupport::runEventsFor(200);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].requestName, "good");
}

}  // namespace

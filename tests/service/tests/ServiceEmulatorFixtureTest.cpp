/*
 * Checks ServiceEmulator against a running emulator from two sides: the tests script and question
 * it through the class's control calls, while postGetVersion() sends real SOAP requests over HTTP
 * to the service side. The fixture gives each test an emulator of its own, so state, scripted
 * faults and journal do not carry over. Within a test the order counts, as state and faults must
 * be in place before the requests they are to affect.
 */
#include "ServiceEmulator.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct HttpReply {
    // Stays 0 when no HTTP status was received, so a comparison with 200 or 500 fails.
    int status = 0;
    QByteArray body;
};

// getVersion on the Halvora service, written as a client would send it.
HttpReply postGetVersion(const QString& baseUrl)
{
    // If the constants file cannot be read, every step of this chain yields an empty value and ns
    // is empty.
    const QString ns = ServiceEmulator::wireConstants()
                           .value(QStringLiteral("serviceNamespaces"))
                           .toObject()
                           .value(QStringLiteral("Halvora"))
                           .toString();
    const QString envelope =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                       "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                       "S:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                       "<S:Body><m:getVersion xmlns:m=\"%1\"/></S:Body></S:Envelope>")
            .arg(ns);
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(baseUrl + QStringLiteral("/services/Halvora")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/xml; charset=utf-8"));
    request.setRawHeader("SOAPAction", QStringLiteral("\"%1\"").arg(ns).toUtf8());
    QNetworkReply* reply = network.post(request, envelope.toUtf8());
    // post() returns at once and the transfer needs an event loop; finished comes from that loop,
    // so connecting after post() misses nothing.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Ends the wait after 10 s, since an answer that never comes would otherwise hang the test.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // The body is read for error statuses too: the fault test looks for its text in a 500 answer.
    HttpReply result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                     reply->readAll()};
    delete reply;
    return result;
}

class ServiceEmulatorFixtureTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body.
    void SetUp() override { ASSERT_TRUE(emulator.start()) << emulator.errorString().toStdString(); }
    ServiceEmulator emulator;
};

TEST_F(ServiceEmulatorFixtureTest, BaseUrlIsTheLoopbackPortWithoutTrailingSlash)
{
    EXPECT_EQ(emulator.baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(emulator.port()));
    EXPECT_EQ(ServiceEmulator::wireConstants().value(QStringLiteral("serviceNamespaces"))
                  .toObject()
                  .size(),
              6);
}

TEST_F(ServiceEmulatorFixtureTest, StateInjectionAndJournalReachTheEmulator)
{
    ASSERT_TRUE(emulator.setState({{QStringLiteral("version"), QStringLiteral("3.2.9.1")}}))
        << emulator.errorString().toStdString();
    // A count of 1 is used up by the first request below, so the second gets the normal answer
    // with the version set above.
    ASSERT_TRUE(emulator.inject(QStringLiteral("getVersion"), QStringLiteral("fault"), 1,
                                {{QStringLiteral("faultstring"), QStringLiteral("scripted")}}));

    const HttpReply faulted = postGetVersion(emulator.baseUrl());
    EXPECT_EQ(faulted.status, 500);
    EXPECT_TRUE(faulted.body.contains("<faultstring>scripted</faultstring>")) << faulted.body.data();
    const HttpReply answered = postGetVersion(emulator.baseUrl());
    EXPECT_EQ(answered.status, 200);
    EXPECT_TRUE(answered.body.contains(">3.2.9.1</getVersionReturn>")) << answered.body.data();

    const QJsonArray journal = emulator.journal();
    // Fatal because the entries are indexed next; journal() is also empty when the control call
    // fails, hence the error text.
    ASSERT_EQ(journal.size(), 2) << emulator.errorString().toStdString();
    EXPECT_EQ(journal[0].toObject().value(QStringLiteral("injected")).toString(),
              QStringLiteral("fault"));
    EXPECT_FALSE(journal[0].toObject().value(QStringLiteral("accepted")).toBool());
    EXPECT_TRUE(journal[1].toObject().value(QStringLiteral("accepted")).toBool());

    ASSERT_TRUE(emulator.clearJournal());
    EXPECT_TRUE(emulator.journal().isEmpty());
}

TEST_F(ServiceEmulatorFixtureTest, RefusedControlRequestCarriesTheReason)
{
    // The reason must be read before another control call, as a successful one clears it.
    EXPECT_FALSE(emulator.inject(QStringLiteral("getVersion"), QStringLiteral("explode")));
    EXPECT_TRUE(emulator.errorString().contains(QStringLiteral("unknown kind")))
        << emulator.errorString().toStdString();
}

TEST_F(ServiceEmulatorFixtureTest, StopEndsTheServer)
{
    // Taken before stop(), which sets the port back to 0.
    const int port = emulator.port();
    emulator.stop();
    EXPECT_FALSE(emulator.isRunning());
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    EXPECT_FALSE(socket.waitForConnected(2000));
}

} // namespace

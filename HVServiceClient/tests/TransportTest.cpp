// How requests travel: verified TLS, plain http only on this computer, the
// proxy only from the setting, one request at a time, and calls by name.

#include "Automation.h"
#include "EmulatorFixture.h"
#include "HeldAnswer.h"
#include "UserInput.h"
#include "WaitUntil.h"

#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

// A TLS server with a self-signed certificate for "localhost" that answers
// every POST with a good SOAP reply.
const char* kTlsServer = R"(
import http.server, ssl, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get('Content-Length', 0)))
        body = (b'<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/">'
                b'<s:Body><r><x>guid</x></r></s:Body></s:Envelope>')
        self.send_response(200)
        self.send_header('Content-Type', 'text/xml')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// Gives an address on this computer where a connection is refused at once: it lets the system pick
// a free port, notes it and stops listening. The result is empty if listening fails.
QString closedPortUrl()
{
    QTcpServer closed;
    if (!closed.listen(QHostAddress::LocalHost))
        return {};
    // The port must be read before close(), as a server that is not listening reports port 0.
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    return url;
}

}  // namespace

using TransportTest = EmulatorTest;

// The certificate is made to fit in name and date, so that the missing trusted issuer is what
// remains for the client to object to.
TEST_F(TransportTest, refusesAnUnverifiedTlsPeer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    const QString keyFile = dir.filePath(QStringLiteral("key.pem"));
    // The key is written without a passphrase (-nodes), so the Python server can load it
    // unattended. The alternative name matches the host in the address used below.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   keyFile, QStringLiteral("-out"), cert, QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost")});
    // waitForFinished() is also false when openssl cannot be started or takes more than 30
    // seconds, so the message carries both the process error and the tool's own output.
    ASSERT_TRUE(openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit
                && openssl.exitCode() == 0)
        << "openssl could not make a certificate: " << openssl.errorString().toStdString() << " "
        << openssl.readAllStandardError().toStdString();

    QProcess server;
    server.start(ServiceEmulator::python(), {QStringLiteral("-c"), QString::fromLatin1(kTlsServer),
                                             cert, keyFile});
    // The server prints its port only after the socket is bound and wrapped in TLS, so the first
    // output also means that it is ready to accept connections.
    ASSERT_TRUE(server.waitForReadyRead(60000)) << server.readAllStandardError().constData();
    // Text that is not a number converts to 0, which the next check catches.
    const int port = server.readLine().trimmed().toInt();
    ASSERT_GT(port, 0);

    service.SetServiceBaseUrl(QStringLiteral("https://localhost:%1").arg(port));
    service.ShowAlerts(false);
    // The server would answer with a well-formed reply holding "guid", so an empty result shows
    // that no answer was accepted over this connection.
    EXPECT_EQ(service.getGuid(), QString());
    EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);
    EXPECT_TRUE(service.lastErrMsg().contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
        << service.lastErrMsg().toStdString();
    // The server loops forever and has to be killed. Waiting for its end lets the process finish
    // before its object is destroyed.
    server.kill();
    server.waitForFinished();
}

TEST_F(TransportTest, sendsPlainHttpOnlyToThisComputer)
{
    service.ShowAlerts(false);
    // 192.0.2.1 is reserved for documentation: nothing would answer there.
    for (const char* base : {"http://192.0.2.1", "ftp://127.0.0.1", "halvora"}) {
        // The error number is reset on each turn, so that InvalidAddress must come from this
        // address and not from the one before.
        service.setLastErrID(0);
        service.SetServiceBaseUrl(QString::fromLatin1(base));
        EXPECT_EQ(service.getGuid(), QString());
        // The three addresses fail for different reasons: plain http to another computer, a scheme
        // other than http although the host is this computer, and no scheme at all.
        EXPECT_EQ(service.lastErrID(), HVService::InvalidAddress) << base;
    }
}

TEST_F(TransportTest, usesTheProxyOfTheSettingAndOnlyWithTheSwitch)
{
    // Proxies named by the environment are not used.
    qputenv("http_proxy", closedPortUrl().toLatin1());
    qputenv("HTTP_PROXY", closedPortUrl().toLatin1());
    qputenv("ALL_PROXY", closedPortUrl().toLatin1());
    service.ShowAlerts(false);
    // The switch is on but no proxy is set yet. Had the environment been consulted, the request
    // would have gone to a closed port and failed.
    EXPECT_TRUE(service.Ping(emulator()->baseUrl(), true).toBool()) << service.lastErrMsg().toStdString();

    service.setProxyUrl(closedPortUrl());
    // The same dead proxy is now in the setting. The call without the switch still gets through
    // directly, and the call with it fails, which shows that the proxy was really tried.
    EXPECT_TRUE(service.Ping(emulator()->baseUrl(), false).toBool());
    EXPECT_FALSE(service.Ping(emulator()->baseUrl(), true).toBool());
    EXPECT_EQ(service.lastErrID(), HVService::Unavailable);
    // The environment belongs to the whole process, so the variables are removed before other
    // tests run.
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    qunsetenv("ALL_PROXY");
}

TEST_F(TransportTest, aRequestStartedWhileOneRunsFailsInsteadOfInterleaving)
{
    service.ShowAlerts(false);
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getGuid"), QStringLiteral("stall"), 1,
                                   {{QStringLiteral("seconds"), 2}}));
    int nestedId = 0;
    // Starts with a value no call returns: if the timer never fired, the comparison with an empty
    // string would fail.
    QString nested = QStringLiteral("unset");
    // Fires 0.2 seconds into an answer that is held for 2 seconds. It can run at all only because
    // getGuid() processes events while it waits.
    QTimer::singleShot(200, [&] {
        nested = service.getAccountName(QStringLiteral("KEY-1001"));
        // Read inside the callback, before the outer call ends and can set the error number
        // itself.
        nestedId = service.lastErrID();
    });
    EXPECT_FALSE(service.getGuid().isEmpty()) << service.lastErrMsg().toStdString();
    EXPECT_EQ(nested, QString());
    EXPECT_EQ(nestedId, HVService::OtherFailure);
    // The nested call was turned down locally, so no request for it reached the emulator.
    EXPECT_TRUE(requests(QStringLiteral("getAccountNameFromKey")).isEmpty());
}

TEST_F(TransportTest, AClickMadeWhileACallWaitsStartsItsOwnCallAfterIt)
{
    // A window whose button asks the service, as the programs' windows do.
    service.ShowAlerts(false);
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Ask"), &window);
    window.resize(120, 60);
    button->resize(120, 60);
    QStringList order;
    QObject::connect(button, &QPushButton::clicked, [&] {
        order << QStringLiteral("click");
        const QString name = service.getAccountName(QStringLiteral("KEY-1001"));
        // A failed call adds its error text in place of "name", so the comparison at the end shows
        // the cause.
        order << (service.lastErrID() == 0 ? QStringLiteral("name") : service.lastErrMsg());
        Q_UNUSED(name);
    });
    window.show();
    // The click needs a native window that is on screen, so wait for both before starting the
    // call.
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.windowHandle() && window.isVisible(); }, 30000));

    // The click comes while getGuid() is waiting. Unlike the timer callback in the test above, it
    // must be put off and not run inside the call.
    HeldAnswer held(*emulator(), QStringLiteral("getGuid"), [&] { testsupport::userinput::click(button); });
    ASSERT_TRUE(held.scripted()) << emulator()->errorString().toStdString();
    const QString guid = service.getGuid();
    order << QStringLiteral("guid");
    EXPECT_TRUE(held.arrived());
    EXPECT_FALSE(guid.isEmpty()) << service.lastErrMsg().toStdString();

    // The handler runs only once events are processed after getGuid() has returned, hence the wait
    // for all three entries. With "guid" first, the click's own call can no longer collide with
    // the first one.
    ASSERT_TRUE(testsupport::waitUntil([&] { return order.size() == 3; }, 30000)) << order.join(u'|').toStdString();
    EXPECT_EQ(order, (QStringList{QStringLiteral("guid"), QStringLiteral("click"), QStringLiteral("name")}));
    EXPECT_EQ(requests(QStringLiteral("getAccountNameFromKey")).size(), 1);
}

TEST_F(TransportTest, isCreatableAndCallableByName)
{
    std::unique_ptr<QObject> object(automation::createObject(QStringLiteral("HVSC.HVService")));
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(automation::invoke(object.get(), QStringLiteral("connect"),
                                   {emulator()->baseUrl(), kUser, digest(kPassword),
                                    QStringLiteral("ORBETTE")})
                    .value.toBool());
    const automation::CallResult accounts = automation::invoke(object.get(), QStringLiteral("getAccounts"));
    ASSERT_TRUE(accounts.ok()) << accounts.error.toStdString();
    // The list comes back as a plain object pointer inside the variant, and the caller takes
    // ownership of it.
    std::unique_ptr<QObject> list(accounts.value.value<QObject*>());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(automation::invoke(list.get(), QStringLiteral("Count")).value.toInt(), 2);
    EXPECT_EQ(automation::invoke(object.get(), QStringLiteral("baseUrl")).value.toString(),
              emulator()->baseUrl());
    // Connect drew keys 1 and 2 (account list, selection), getAccounts 3.
    EXPECT_TRUE(automation::invoke(object.get(), QStringLiteral("key")).value.toString().contains(
        QStringLiteral(":4:")));
    // With an argument the name sets the value, without one it reads it. The second call uses
    // capitals, so names are matched without regard to case.
    ASSERT_TRUE(automation::invoke(object.get(), QStringLiteral("lastErrID"), {5}));
    EXPECT_EQ(automation::invoke(object.get(), QStringLiteral("LASTERRID")).value.toInt(), 5);
}

#include "ServiceEmulator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QDeadlineTimer>
#include <QDir>
#include <QHostAddress>
#include <QTcpSocket>
#include <QProcessEnvironment>
#include <QTimer>

ServiceEmulator::ServiceEmulator()
{
    // The control interface is on loopback; a proxy from the environment must not see it.
}

ServiceEmulator::~ServiceEmulator()
{
    stop();
}

QString ServiceEmulator::scriptPath()
{
    return QStringLiteral(ORBETTE_SERVICE_EMULATOR_DIR "/emulator.py");
}

QJsonObject ServiceEmulator::wireConstants()
{
    QFile file(QStringLiteral(ORBETTE_SERVICE_EMULATOR_DIR "/wire_constants.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString ServiceEmulator::python()
{
    return QStringLiteral(ORBETTE_TEST_PYTHON);
}

bool ServiceEmulator::start(int timeoutMs)
{
    if (isRunning())
        return true;
    m_port = 0;
    m_error.clear();
    auto environment = QProcessEnvironment::systemEnvironment();
    // The emulator's byte code is kept in the temporary folder, not beside its source: the
    // source tree stays clean, and the hundreds of emulator starts of a test run compile
    // its modules once.
    environment.remove(QStringLiteral("PYTHONDONTWRITEBYTECODE"));
    environment.insert(QStringLiteral("PYTHONPYCACHEPREFIX"), QDir::tempPath() + QStringLiteral("/orbette-python-cache"));
    // Imported as a module, whose byte code comes from that cache too: a script named on the
    // command line is compiled anew at every start. -S: it needs nothing beyond the standard
    // library, and reading the site's package folders is a tenth of its start.
    const QString path = environment.value(QStringLiteral("PYTHONPATH"));
    environment.insert(QStringLiteral("PYTHONPATH"),
                       QStringLiteral(ORBETTE_SERVICE_EMULATOR_DIR) + (path.isEmpty() ? QString() : QLatin1Char(':') + path));
    m_process.setProcessEnvironment(environment);
    // The emulator's complaints belong in the test log.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // stdin stays open: the emulator stops when it reaches end of file, that is when
    // stop() closes it or this process dies.
    m_process.start(python(), {QStringLiteral("-S"), QStringLiteral("-c"),
                               QStringLiteral("import sys, emulator; sys.exit(emulator.main())")});
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("cannot start %1 %2: %3")
                      .arg(python(), scriptPath(), m_process.errorString());
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (!m_process.canReadLine()) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || !m_process.waitForReadyRead(int(left))) {
            m_error = QStringLiteral("the emulator did not report its port within %1 ms (%2)")
                          .arg(timeoutMs)
                          .arg(m_process.state() == QProcess::Running
                                   ? QStringLiteral("still running")
                                   : QStringLiteral("exited"));
            stop();
            return false;
        }
    }
    const QByteArray line = m_process.readLine().trimmed();
    bool ok = false;
    if (line.startsWith("PORT "))
        m_port = line.mid(5).toInt(&ok);
    if (!ok || m_port <= 0) {
        m_error = QStringLiteral("unexpected first line from the emulator: %1")
                      .arg(QString::fromUtf8(line));
        stop();
        return false;
    }
    return true;
}

void ServiceEmulator::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    if (m_port > 0) {
        const QJsonObject noBody;
        control(QStringLiteral("shutdown"), &noBody);
    }
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    m_port = 0;
}

bool ServiceEmulator::isRunning() const
{
    return m_process.state() == QProcess::Running && m_port > 0;
}

QString ServiceEmulator::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

bool ServiceEmulator::reset(const QJsonObject& initialState)
{
    return controlOk(QStringLiteral("reset"), initialState);
}

bool ServiceEmulator::setState(const QJsonObject& changes)
{
    return controlOk(QStringLiteral("state"), changes);
}

bool ServiceEmulator::inject(const QString& operation, const QString& kind, int count,
                             const QJsonObject& extra)
{
    QJsonObject body = extra;
    body.insert(QStringLiteral("operation"), operation);
    body.insert(QStringLiteral("kind"), kind);
    body.insert(QStringLiteral("count"), count);
    return controlOk(QStringLiteral("inject"), body);
}

QJsonArray ServiceEmulator::journal()
{
    return control(QStringLiteral("journal"), nullptr).value(QStringLiteral("journal")).toArray();
}

bool ServiceEmulator::isHeld(const QString& operation)
{
    const QJsonArray entries = journal();
    for (const QJsonValue& entry : entries) {
        const QJsonObject e = entry.toObject();
        if (e.value(QStringLiteral("operation")).toString() == operation && e.value(QStringLiteral("held")).toBool())
            return true;
    }
    return false;
}

bool ServiceEmulator::release(const QString& operation)
{
    QJsonObject body;
    if (!operation.isEmpty())
        body.insert(QStringLiteral("operation"), operation);
    return controlOk(QStringLiteral("release"), body);
}

bool ServiceEmulator::clearJournal()
{
    return controlOk(QStringLiteral("journal/clear"), {});
}

bool ServiceEmulator::controlOk(const QString& action, const QJsonObject& body)
{
    return control(action, &body).value(QStringLiteral("ok")).toBool();
}

QJsonObject ServiceEmulator::control(const QString& action, const QJsonObject* body)
{
    if (!isRunning()) {
        m_error = QStringLiteral("the emulator is not running");
        return {};
    }
    // The round trip blocks without running the event loop: nothing of the program under
    // test (a timer that starts a service call, a queued click) runs inside a test's question
    // to the emulator, wherever the test asks it (also from a timer inside the program's
    // own wait).
    const QByteArray payload = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray();
    QByteArray requestText = (body ? "POST" : "GET") + QByteArray(" /_control/") + action.toUtf8() +
                             " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                             "Content-Length: " + QByteArray::number(payload.size()) + "\r\n\r\n" + payload;
    QDeadlineTimer deadline(controlTimeoutMs);
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
    bool timedOut = !socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())));
    QString networkError;
    QByteArray received;
    if (!timedOut) {
        socket.write(requestText);
        while (!timedOut && socket.bytesToWrite() > 0)
            timedOut = !socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())));
        // The emulator closes the connection after its answer.
        while (!timedOut && socket.state() == QAbstractSocket::ConnectedState) {
            if (socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                received += socket.readAll();
            else if (socket.state() == QAbstractSocket::ConnectedState) {
                timedOut = socket.error() == QAbstractSocket::SocketTimeoutError || deadline.hasExpired();
                break;
            }
        }
        received += socket.readAll();
        if (socket.error() != QAbstractSocket::RemoteHostClosedError)
            networkError = socket.errorString();
    }
    if (timedOut) {
        m_error = QStringLiteral("control %1 timed out after %2 ms").arg(action).arg(controlTimeoutMs);
        return {};
    }
    const qsizetype headerEnd = received.indexOf("\r\n\r\n");
    const QByteArray statusLine = received.left(received.indexOf("\r\n"));
    const int status = statusLine.split(' ').value(1).toInt();
    const QByteArray data = headerEnd >= 0 ? received.mid(headerEnd + 4) : QByteArray();

    QJsonParseError parseError;
    const QJsonObject answer = QJsonDocument::fromJson(data, &parseError).object();
    if (parseError.error != QJsonParseError::NoError) {
        m_error = QStringLiteral("control %1: HTTP %2, %3: no JSON answer")
                      .arg(action)
                      .arg(status)
                      .arg(networkError);
        return {};
    }
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        m_error = QStringLiteral("control %1 refused: %2")
                      .arg(action, answer.value(QStringLiteral("error")).toString());
        return {};
    }
    m_error.clear();
    return answer;
}

#include "ServiceEmulator.h"

#include "Wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QTimer>

ServiceEmulator::ServiceEmulator()
{
    // The control interface is on loopback; a proxy from the environment must not see it.
    m_network.setProxy(QNetworkProxy::NoProxy);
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
    // Keep the source tree free of byte-code caches.
    environment.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    m_process.setProcessEnvironment(environment);
    // The emulator's complaints belong in the test log.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // stdin stays open: the emulator stops when it reaches end of file, that is when
    // stop() closes it or this process dies.
    m_process.start(python(), {scriptPath()});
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
    QNetworkRequest request(QUrl(baseUrl() + QStringLiteral("/_control/") + action));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = body
        ? m_network.post(request, QJsonDocument(*body).toJson(QJsonDocument::Compact))
        : m_network.get(request);

    // A wait of the program's own kind: a timer of the program under test that starts a
    // service call does not start it inside this round trip.
    waiting::Loop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, &timer, [&loop] { loop.quit(); });
    timer.start(controlTimeoutMs);
    if (!reply->isFinished())
        loop.exec();
    timer.stop();

    const QByteArray data = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString networkError = reply->errorString();
    reply->deleteLater();

    if (timedOut) {
        m_error = QStringLiteral("control %1 timed out after %2 ms").arg(action).arg(controlTimeoutMs);
        return {};
    }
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

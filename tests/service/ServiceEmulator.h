#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>

// Runs the hosting-service emulator (emulator.py next to this file) for a test and
// talks to its control interface. The emulator listens on a free loopback port and
// stops by itself when this object's process goes away, so a crashed test leaves no
// server behind.
//
// Every control call blocks, without running the event loop, for at most controlTimeoutMs
// and reports failure through its result and errorString(); none throws.
class ServiceEmulator {
public:
    ServiceEmulator();
    ~ServiceEmulator();

    ServiceEmulator(const ServiceEmulator&) = delete;
    ServiceEmulator& operator=(const ServiceEmulator&) = delete;

    // Starts python3 with the emulator and waits until it reports its port. The wait is
    // long: on a busy machine, with many test programs starting at once, an interpreter
    // has taken over 15 s to start.
    bool start(int timeoutMs = 60000);
    // The interpreter the emulator and the tests' other small servers run under: the
    // system's own python3 where there is one. A python3 first on PATH may be a version
    // manager's wrapper that costs half a second of processor time at every start, and
    // most service tests start one.
    static QString python();
    // Asks the emulator to shut down, closes its stdin and waits; kills it if it lingers.
    void stop();
    bool isRunning() const;

    int port() const { return m_port; }
    // The base URL that a service client is given: the part before "/services/",
    // without a trailing "/".
    QString baseUrl() const;

    // Back to the initial state (accounts, users, version ...), with the given keys
    // replacing the defaults; forgets sessions, journal and scripted failures.
    bool reset(const QJsonObject& initialState = {});
    // Replaces the given top-level state keys ("version", "compatible", "accounts" ...).
    bool setState(const QJsonObject& changes);
    // Scripts a failure for the next `count` calls of an operation. kind is one of fault,
    // fault_no_actor, nil, missing, http500, http404, http503, reset, stall; extra may
    // carry "field", "faultstring", "faultcode", "faultcodeNamespace", "faultactor",
    // "detail", "seconds", "service", "body".
    bool inject(const QString& operation, const QString& kind, int count = 1,
                const QJsonObject& extra = {});
    // Every service request since the last reset or clear, oldest first; empty on failure.
    QJsonArray journal();
    bool clearJournal();

    // For the "hold" injection: whether a request of `operation` is held back now (it has
    // reached the service, and its answer waits), and letting the held answers of one
    // operation (or, with an empty name, all) go.
    bool isHeld(const QString& operation);
    bool release(const QString& operation = QString());

    // Any control action, as modules of the emulator add them (GET when body
    // is null): the answer's JSON object, or an empty one with errorString() set.
    QJsonObject controlAction(const QString& action, const QJsonObject* body = nullptr)
    {
        return control(action, body);
    }

    QString errorString() const { return m_error; }
    int controlTimeoutMs = 10000;

    static QString scriptPath();
    // The wire values the emulator uses (namespaces, login prefix ...), from
    // wire_constants.json; empty when the file cannot be read.
    static QJsonObject wireConstants();

private:
    // POST (or GET when body is null) to /_control/<action>; the reply's JSON object,
    // or an empty object with errorString() set.
    QJsonObject control(const QString& action, const QJsonObject* body);
    bool controlOk(const QString& action, const QJsonObject& body);

    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

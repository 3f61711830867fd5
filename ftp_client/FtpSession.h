#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class SafeFile;

class QIODevice;

// One FTP connection over libcurl: binary transfers in passive mode, with progress. Every
// operation blocks until it is done; while it runs, the application's events keep being
// processed and the signals are emitted on the calling thread.
//
// Failures are reported by the result; lastError() then holds the code of the failure,
// one of the codes errorMessage() knows (12002 time-out, 12003 refused by the server,
// 12007 unknown server, 12014 login refused, 12029 no connection could be made, 12030
// connection lost, ...), and errorText() its message.
class FtpSession : public QObject {
    Q_OBJECT
public:
    FtpSession();
    ~FtpSession() override;

    QString server;
    QString userName;
    QString password; // kept only in memory, never written anywhere
    int port = 21;
    // Bounds of the waits: making the connection, each answer of the server, and a
    // transfer that stalls (no byte moving) for this long.
    int connectTimeoutSeconds = 30;
    int responseTimeoutSeconds = 60;
    int stallTimeoutSeconds = 60;

    // Logs in; the connected() signal comes once the server has greeted, before the login.
    bool connect();
    void disconnect();
    bool isConnected() const { return m_connected; }

    bool download(const QString& remoteFile, const QString& localFile);
    bool upload(const QString& remoteFile, const QString& localFile);
    // The server's current directory; empty without a connection.
    QString currentDirectory() const;
    bool setRemoteDir(const QString& directory);
    bool deleteRemoteFile(const QString& fileName);
    bool renameRemoteFile(const QString& existingName, const QString& newName);
    bool createRemoteDir(const QString& directory);
    bool removeRemoteDir(const QString& directory);

    int lastError() const { return m_lastError; }
    QString errorText() const { return errorMessage(m_lastError, m_lastResponse); }
    // The message for an error code; 12003 gives the server's answer (`serverResponse`).
    static QString errorMessage(int code, const QString& serverResponse = QString());

signals:
    void connected();
    void uploadProgress(double bytesTransferred, double totalBytes);
    void downloadProgress(double bytesTransferred, double totalBytes);

private:
    enum class Transfer { None, Upload, Download };
    struct Curl;

    bool begin();
    bool fail(int code);
    bool prepare(const QString& url);
    bool perform();
    bool command(const QStringList& commands);
    bool checkName(const QString& name);
    QString baseUrl() const;
    QString urlOf(const QString& absolutePath, bool directory) const;
    QString absolute(const QString& path) const;

    // libcurl's callbacks.
    struct Callbacks;
    friend struct Callbacks;

    std::unique_ptr<Curl> m_curl;
    bool m_connected = false;
    bool m_busy = false;
    bool m_awaitingGreeting = false;
    QString m_cwd;
    int m_lastError = 0;
    QStringList m_responseLines; // of the answer being read
    QString m_lastResponse;      // the last complete answer of the server
    QString m_lastDirectory;     // from the last "257" answer
    Transfer m_transfer = Transfer::None;
    QIODevice* m_file = nullptr;    // read by an upload
    SafeFile* m_download = nullptr; // written by a download
    qint64 m_total = 0;
    qint64 m_reported = -1;
};

#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

class FtpSession;

// The FTP client offered to automation clients as "ZelvoFTPClient.FTPClient": connect,
// move between directories, create directories, delete files, and send or fetch files
// (binary) with progress events. Members report failure by their result; GetErr then
// tells why. Every member blocks until its work is done: the windows repaint meanwhile,
// but the user's input waits until it has ended. The events arrive on the caller's thread
// during the member that causes them.
class FTPClient : public QObject {
    Q_OBJECT
    // The server's FTP port.
    Q_PROPERTY(int Port READ port WRITE setPort)
public:
    explicit FTPClient(QObject* parent = nullptr);
    ~FTPClient() override;

    int port() const;
    void setPort(int port);

    // The user name of this process.
    Q_INVOKABLE QString GetLoggedOnUser();
    // Ends any earlier connection, then connects and logs in.
    Q_INVOKABLE bool FTPConnect(const QString& Server, const QString& user, const QString& Password);
    Q_INVOKABLE QString FTPGetCurrentDir();
    // hideErrors is accepted for callers that pass it; nothing is ever shown.
    Q_INVOKABLE bool FTPSetCurrentDir(const QString& dirName, bool hideErrors = false);
    Q_INVOKABLE void FTPTerminateConnection();
    Q_INVOKABLE bool FTPCreateDir(const QString& dirName);
    Q_INVOKABLE QVariant FTPDelete(const QString& fileName);
    Q_INVOKABLE bool FTPPut(const QString& LocalFile, const QString& RemoteFile);
    // An existing local file is replaced, once the whole file has arrived.
    Q_INVOKABLE bool FTPGet(const QString& RemoteFile, const QString& LocalFile);
    // The reason of the last failure.
    Q_INVOKABLE QVariant GetErr();

signals:
    // The server has answered, before the login is done.
    void OnConnect();
    // bytesTransferred never exceeds totalBytes, the size of the file.
    void OnUploadProgress(double bytesTransferred, double totalBytes);
    void OnDownloadProgress(double bytesTransferred, double totalBytes);

private:
    FtpSession* m_session;
};

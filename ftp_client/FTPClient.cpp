/*
 * Forwards each automation call to one FtpSession, which does the FTP work on the calling thread,
 * and passes that session's signals on as its own events. State lives in the session: FTPConnect
 * fills in server, user and password before it connects, and the other members then use that
 * connection.
 */
#include "FTPClient.h"

#include "Automation.h"
#include "FtpSession.h"

#include <pwd.h>
#include <unistd.h>

ORBETTE_REGISTER_CLASS("ZelvoFTPClient.FTPClient", FTPClient);

FTPClient::FTPClient(QObject* parent) : QObject(parent), m_session(new FtpSession)
{
    // The session was created without a parent; as a child it is deleted by Qt together with this
    // object.
    m_session->setParent(this);
    connect(m_session, &FtpSession::connected, this, &FTPClient::OnConnect);
    connect(m_session, &FtpSession::uploadProgress, this, &FTPClient::OnUploadProgress);
    connect(m_session, &FtpSession::downloadProgress, this, &FTPClient::OnDownloadProgress);
}

FTPClient::~FTPClient()
{
    m_session->disconnect();
}

int FTPClient::port() const
{
    return m_session->port;
}

void FTPClient::setPort(int port)
{
    m_session->port = port;
}

QString FTPClient::GetLoggedOnUser()
{
    // Asks the account database for the effective user; USER serves only when that user has no
    // entry.
    if (const passwd* entry = getpwuid(geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

bool FTPClient::FTPConnect(const QString& Server, const QString& user, const QString& Password)
{
    m_session->disconnect();
    m_session->server = Server;
    m_session->userName = user;
    m_session->password = Password;
    return m_session->connect();
}

QString FTPClient::FTPGetCurrentDir()
{
    return m_session->currentDirectory();
}

bool FTPClient::FTPSetCurrentDir(const QString& dirName, bool)
{
    return m_session->setRemoteDir(dirName);
}

void FTPClient::FTPTerminateConnection()
{
    m_session->disconnect();
}

bool FTPClient::FTPCreateDir(const QString& dirName)
{
    return m_session->createRemoteDir(dirName);
}

QVariant FTPClient::FTPDelete(const QString& fileName)
{
    return m_session->deleteRemoteFile(fileName);
}

bool FTPClient::FTPPut(const QString& LocalFile, const QString& RemoteFile)
{
    // The session takes the remote name first in both directions, so the arguments swap places
    // here.
    return m_session->upload(RemoteFile, LocalFile);
}

bool FTPClient::FTPGet(const QString& RemoteFile, const QString& LocalFile)
{
    return m_session->download(RemoteFile, LocalFile);
}

QVariant FTPClient::GetErr()
{
    return m_session->errorText();
}

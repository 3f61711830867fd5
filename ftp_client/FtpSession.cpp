/*
 * Runs FTP requests through one libcurl easy handle that lives from connect() to disconnect(), so
 * that its open connection serves many requests. An operation checks its state and names, calls
 * prepare() to reset the handle and set the common options, adds its own options, and blocks in
 * perform(). Meanwhile curl calls back into Callbacks, which collects the server's answers, moves
 * file data, emits progress and pumps events. Because those events can call the session again,
 * m_busy turns such calls away. Failures end as a number in m_lastError, which errorMessage() can
 * put into words.
 */
#include "FtpSession.h"

#include "ReadableFile.h"
#include "SafeFile.h"
#include "Wait.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

namespace {

// Codes of failures that are no FTP failures: a local file that cannot be read or
// written. They have no message of their own.
constexpr int kLocalFileMissing = 2;
constexpr int kLocalFileRefused = 5;

// Reduces curl's results to the codes that errorMessage() knows. Results without a case of their
// own, such as a refused quoted command or a remote file that is not found, become 12003, the one
// code whose text can be the server's own answer.
int codeOf(CURLcode result)
{
    switch (result) {
    case CURLE_OK:
        return 0;
    case CURLE_OUT_OF_MEMORY:
        return 12001;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return 12002;
    case CURLE_URL_MALFORMAT:
        return 12005;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return 12006;
    case CURLE_COULDNT_RESOLVE_HOST:
        return 12007;
    case CURLE_LOGIN_DENIED:
        return 12014;
    case CURLE_ABORTED_BY_CALLBACK:
        return 12017;
    // Failing to reach the server and failing to set up the separate data connection of a transfer
    // share one code.
    case CURLE_COULDNT_CONNECT:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_PORT_FAILED:
        return 12029;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
        return 12030;
    default:
        // The server refused a command: its answer says why.
        return 12003;
    }
}

void curlGlobalInit()
{
    // curl's global setup must not run twice at once, so the flag makes it happen a single time,
    // however many sessions are created and on whichever threads.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// Owns what one connection needs. curl keeps bare pointers to the command list and the error
// buffer instead of copying them, so both have to stay in place while a request runs.
struct FtpSession::Curl {
    CURL* handle = nullptr;
    curl_slist* commands = nullptr;
    QByteArray url, user, password;
    char error[CURL_ERROR_SIZE] = {};

    Curl() : handle(curl_easy_init()) {}
    ~Curl()
    {
        // Ends the connection (QUIT, then close).
        if (handle)
            curl_easy_cleanup(handle);
        // Freed after the handle, which may still refer to the list.
        clearCommands();
    }
    void clearCommands()
    {
        // Freeing a null list does nothing, and setting the pointer to null lets this run again,
        // as it does in prepare(), perform() and the destructor, without a double free.
        curl_slist_free_all(commands);
        commands = nullptr;
    }
};

// Static functions, because curl takes plain C function pointers; self carries the FtpSession.
// Being nested, they can reach the session's non-public members.
struct FtpSession::Callbacks {
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onDiscard(char* data, size_t size, size_t count, void* self);
    static size_t onRead(char* data, size_t size, size_t count, void* self);
    static size_t onWrite(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                          curl_off_t uploaded);
};

FtpSession::FtpSession()
{
    curlGlobalInit();
}

FtpSession::~FtpSession()
{
    // Closing here, while the members still exist, matters: curl may call onHeader and onProgress
    // once more while it says QUIT, and both use this session.
    disconnect();
}

// serverResponse counts for 12003 alone, and a fixed sentence stands in when it is empty. The
// local file codes 2 and 5 have no case and get the default text.
QString FtpSession::errorMessage(int code, const QString& serverResponse)
{
    switch (code) {
    case 12001: return QStringLiteral("No more handles could be generated at this time");
    case 12002: return QStringLiteral("The request has timed out.");
    case 12003:
        return serverResponse.isEmpty() ? QStringLiteral("Extended error returned from server.") : serverResponse;
    case 12004: return QStringLiteral("An internal error has occurred.");
    case 12005: return QStringLiteral("URL is invalid.");
    case 12006: return QStringLiteral("URL scheme could not be recognized, or is not supported.");
    case 12007: return QStringLiteral("Server name could not be resolved.");
    case 12008: return QStringLiteral("Requested protocol could not be located.");
    case 12009:
        return QStringLiteral("Request to InternetQueryOption or InternetSetOption"
                              " specified an invalid option value.");
    case 12010:
        return QStringLiteral("Length of an option supplied to InternetQueryOption or"
                              " InternetSetOption is incorrect for the type of"
                              " option specified.");
    case 12011: return QStringLiteral("Request option can not be set, only queried. ");
    case 12012: return QStringLiteral("Win32 Internet support is being shutdown or unloaded.");
    case 12013:
        return QStringLiteral("Request to connect and login to an FTP server could not"
                              " be completed because the supplied user name is incorrect.");
    case 12014:
        return QStringLiteral("Request to connect and login to an FTP server could not"
                              " be completed because the supplied password is incorrect. ");
    case 12015: return QStringLiteral("Request to connect to and login to an FTP server failed.");
    case 12016: return QStringLiteral("Requested operation is invalid. ");
    case 12017:
        return QStringLiteral("Operation was canceled, usually because the handle on"
                              " which the request was operating was closed before the"
                              " operation completed.");
    case 12018: return QStringLiteral("Type of handle supplied is incorrect for this operation.");
    case 12019:
        return QStringLiteral("Requested operation can not be carried out because the"
                              " handle supplied is not in the correct state.");
    case 12020: return QStringLiteral("Request can not be made via a proxy.");
    case 12021: return QStringLiteral("Required registry value could not be located. ");
    case 12022:
        return QStringLiteral("Required registry value was located but is an incorrect"
                              " type or has an invalid value.");
    case 12023: return QStringLiteral("Direct network access cannot be made at this time. ");
    case 12024:
        return QStringLiteral("Asynchronous request could not be made because a zero"
                              " context value was supplied.");
    case 12025:
        return QStringLiteral("Asynchronous request could not be made because a"
                              " callback function has not been set.");
    case 12026:
        return QStringLiteral("Required operation could not be completed because"
                              " one or more requests are pending.");
    case 12027: return QStringLiteral("Format of the request is invalid.");
    case 12028: return QStringLiteral("Requested item could not be located.");
    case 12029: return QStringLiteral("Attempt to connect to the server failed.");
    case 12030: return QStringLiteral("Connection with the server has been terminated.");
    case 12031: return QStringLiteral("Connection with the server has been reset.");
    case 12036: return QStringLiteral("Request failed because the handle already exists.");
    default: return QStringLiteral("Error details not available.");
    }
}

bool FtpSession::fail(int code)
{
    // Returns false so that a caller can record the code and leave in one statement.
    m_lastError = code;
    return false;
}

// Every operation starts here: one at a time, never from inside another one (the events
// that run during an operation must not start the next).
bool FtpSession::begin()
{
    // m_busy is set only while curl runs, so a call that gets here then comes from an event
    // handler. It is refused before anything of the running request is changed.
    if (m_busy)
        return fail(12026);
    m_lastError = 0;
    return true;
}

QString FtpSession::baseUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(server, QUrl::StrictMode);
    url.setPort(port);
    if (server.isEmpty() || !url.isValid() || url.host().isEmpty())
        return QString();
    return url.toString(QUrl::FullyEncoded);
}

QString FtpSession::absolute(const QString& path) const
{
    if (path.startsWith(QLatin1Char('/')))
        return path;
    // With m_cwd "/pub", "a.txt" becomes "/pub/a.txt"; with "/", the test for the final slash
    // prevents "//a.txt".
    QString base = m_cwd.isEmpty() ? QStringLiteral("/") : m_cwd;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + path;
}

// "%2F" makes the path start at the server's root rather than at the login directory.
QString FtpSession::urlOf(const QString& absolutePath, bool directory) const
{
    // Each part is encoded on its own, so the slashes between them stay separators while a "#" or
    // "?" in a name cannot end the path. "/pub//a b.txt" gives "pub" and "a%20b.txt", hence
    // "/%2Fpub/a%20b.txt" after the base. The final slash for a directory tells curl to enter it
    // instead of treating the last part as a file.
    QStringList parts;
    for (const QString& part : absolutePath.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        parts << QString::fromLatin1(QUrl::toPercentEncoding(part));
    QString url = baseUrl() + QStringLiteral("/%2F") + parts.join(QLatin1Char('/'));
    if (directory)
        url += QLatin1Char('/');
    return url;
}

// A name reaches the server inside an FTP command: line breaks would start another one.
bool FtpSession::checkName(const QString& name)
{
    // An empty name would leave a command without its argument, and a NUL would cut the C string
    // short, so that the server would act on a different name.
    if (name.isEmpty() || name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n')) ||
        name.contains(QChar(0)))
        return fail(12016);
    return true;
}

bool FtpSession::prepare(const QString& url)
{
    // Must come first in a request: the reset below wipes the options of the one before, so an
    // operation sets its own options after this call, never ahead of it.
    if (!m_curl || !m_curl->handle)
        return fail(12019);
    CURL* h = m_curl->handle;
    // A reset keeps the open connection for the next request.
    curl_easy_reset(h);
    m_curl->clearCommands();
    m_curl->url = url.toUtf8();
    // Credentials are given again for each request because the reset removed them, and curl reuses
    // an open FTP connection only when host, port, user and password match.
    m_curl->user = userName.toUtf8();
    m_curl->password = password.toUtf8();
    m_curl->error[0] = 0;
    curl_easy_setopt(h, CURLOPT_URL, m_curl->url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_USERNAME, m_curl->user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, m_curl->password.constData());
    curl_easy_setopt(h, CURLOPT_PROXY, ""); // direct, whatever the environment says
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(connectTimeoutSeconds));
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(responseTimeoutSeconds));
    // Below one byte per second for stallTimeoutSeconds, curl gives up and the result is 12002. No
    // limit is set on the total time, so a large file may take as long as it needs while data
    // flows.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(stallTimeoutSeconds));
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L); // binary
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_curl->error);
    // Without a write function curl would print received data to standard output; download()
    // replaces this one with onWrite.
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Callbacks::onDiscard);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Callbacks::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    // curl leaves progress calls off by default. They must be on even for requests without a file,
    // since onProgress also keeps the windows repainting.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Callbacks::onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    return true;
}

bool FtpSession::perform()
{
    // Covers exactly the time in curl, when callbacks can let other calls in. The caller must have
    // set the transfer fields before this point, since they are cleared again below, whatever the
    // result.
    m_busy = true;
    m_reported = -1;
    // Drops lines of an answer that an earlier request left unfinished, so they do not join the
    // first answer of this one.
    m_responseLines.clear();
    const CURLcode result = curl_easy_perform(m_curl->handle);
    m_busy = false;
    m_transfer = Transfer::None;
    // These point to objects on the stack of upload() or download() and must not outlive the
    // request.
    m_file = nullptr;
    m_download = nullptr;
    m_curl->clearCommands();
    if (result != CURLE_OK)
        return fail(codeOf(result));
    return true;
}

size_t FtpSession::Callbacks::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* session = static_cast<FtpSession*>(self);
    // The data has no closing NUL, so its length comes from size and count; trimming removes the
    // line end.
    const QString line = QString::fromUtf8(data, qsizetype(size * count)).trimmed();
    // An answer may span lines: "230-Welcome" goes on, while "230 Done" has a space after the code
    // and ends it. The two are then stored as one response, joined by a line break.
    static const QRegularExpression last(QStringLiteral("^\\d{3}( |$)"));
    // The flag is cleared before the signal, so a greeting of several 220 lines is announced once,
    // at its first line.
    if (session->m_awaitingGreeting && line.startsWith(QLatin1String("220"))) {
        session->m_awaitingGreeting = false;
        emit session->connected();
    }
    // Besides the server's answers, curl passes on facts it learnt, such as
    // "Content-Length: 3145745": they are no answer.
    static const QRegularExpression fact(QStringLiteral("^[A-Za-z-]+: "));
    if (fact.match(line).hasMatch())
        return size * count;
    session->m_responseLines << line;
    if (last.match(line).hasMatch()) {
        session->m_lastResponse = session->m_responseLines.join(QLatin1Char('\n'));
        session->m_responseLines.clear();
        if (line.startsWith(QLatin1String("257 "))) {
            // 257 "<directory>" with quotes inside the name doubled.
            const qsizetype open = line.indexOf(QLatin1Char('"'));
            QString directory;
            // Starts after the first quote and ends at the first single one; without an opening
            // quote the loop does not run. For 257 "/a""b" the doubled quote adds one character
            // and skips its twin, giving /a"b. A name that is never closed leaves m_lastDirectory
            // as it was.
            for (qsizetype i = open + 1; open >= 0 && i < line.size(); ++i) {
                if (line[i] == QLatin1Char('"')) {
                    if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                        directory += QLatin1Char('"');
                        ++i;
                        continue;
                    }
                    session->m_lastDirectory = directory;
                    break;
                }
                directory += line[i];
            }
        }
    }
    return size * count;
}

size_t FtpSession::Callbacks::onDiscard(char*, size_t size, size_t count, void*)
{
    // Claims all bytes as handled; a smaller count would make curl abort the request.
    return size * count;
}

size_t FtpSession::Callbacks::onRead(char* data, size_t size, size_t count, void* self)
{
    auto* session = static_cast<FtpSession*>(self);
    const qint64 read = session->m_file->read(data, qint64(size * count));
    // Zero at the end of the file tells curl that the data is complete. A read error has to be
    // told apart from that, so it aborts the transfer, which ends as 12017.
    return read < 0 ? CURL_READFUNC_ABORT : size_t(read);
}

size_t FtpSession::Callbacks::onWrite(char* data, size_t size, size_t count, void* self)
{
    auto* session = static_cast<FtpSession*>(self);
    // Returning 0 for a chunk that could not be written makes curl stop the download, so perform()
    // fails and the file is not committed.
    return session->m_download->write(data, qint64(size * count)) ? size * count : 0;
}

int FtpSession::Callbacks::onProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto* session = static_cast<FtpSession*>(self);
    const qint64 now = qint64(session->m_transfer == Transfer::Upload ? uploaded : downloaded);
    // curl also calls when nothing has moved, so zero and repeated counts are skipped. During
    // requests without a file m_transfer is None, and just the event pump below runs.
    if (session->m_transfer != Transfer::None && now > 0 && now != session->m_reported) {
        session->m_reported = now;
        // Without a size from the server, what has arrived is all that is known.
        const double total = double(session->m_total > 0 ? session->m_total : now);
        // With a total of 1000, a count of 1200 is reported as 1000 of 1000; with no known total,
        // 300 is reported as 300 of 300.
        const double reported = qMin(double(now), total);
        if (session->m_transfer == Transfer::Upload)
            emit session->uploadProgress(reported, total);
        else
            emit session->downloadProgress(reported, total);
    }
    // The transfer blocks its caller: the windows repaint while it runs, but the user's
    // input waits until it has ended.
    waiting::pump();
    // Any other value than 0 could make curl abort the transfer.
    return 0;
}

bool FtpSession::connect()
{
    // Tested before disconnect(), which merely returns when busy: going on would replace m_curl
    // and destroy the handle that curl is still working with.
    if (m_busy)
        return fail(12026);
    disconnect();
    m_lastError = 0;
    m_lastResponse.clear();
    const QString base = baseUrl();
    if (base.isEmpty())
        return fail(12005);
    m_curl = std::make_unique<Curl>();
    if (!m_curl->handle)
        return fail(12001);
    prepare(base + QStringLiteral("/"));
    // No body means no directory listing: the request logs in and ends there, leaving the
    // connection open for later ones.
    curl_easy_setopt(m_curl->handle, CURLOPT_NOBODY, 1L);
    m_awaitingGreeting = true;
    const bool ok = perform();
    m_awaitingGreeting = false;
    if (!ok) {
        const int code = m_lastError;
        // A failed login keeps no handle, and m_connected is still false from disconnect(), so
        // later operations end with 12019.
        m_curl.reset();
        return fail(code);
    }
    char* entry = nullptr;
    curl_easy_getinfo(m_curl->handle, CURLINFO_FTP_ENTRY_PATH, &entry);
    // The entry path is the directory the server reported after login, and the string belongs to
    // curl, so it is copied. If it is absent or does not begin with a slash, relative names count
    // from "/".
    m_cwd = entry && *entry == '/' ? QString::fromUtf8(entry) : QStringLiteral("/");
    m_connected = true;
    return true;
}

void FtpSession::disconnect()
{
    // A handle must not be freed from inside its own callbacks, so a call made by an event during
    // a transfer has no effect.
    if (m_busy)
        return;
    m_curl.reset();
    m_connected = false;
    m_cwd.clear();
}

QString FtpSession::currentDirectory() const
{
    // Answers from the stored path without asking the server.
    return m_connected ? m_cwd : QString();
}

// Runs FTP commands in the current directory.
bool FtpSession::command(const QStringList& commands)
{
    if (!begin())
        return false;
    if (!m_connected)
        return fail(12019);
    // The URL names the current directory, so curl enters it first. The commands are sent after
    // that, as post-transfer commands, and the server resolves relative names in them against
    // m_cwd.
    if (!prepare(urlOf(m_cwd, true)))
        return false;
    for (const QString& c : commands)
        m_curl->commands = curl_slist_append(m_curl->commands, c.toUtf8().constData());
    curl_easy_setopt(m_curl->handle, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(m_curl->handle, CURLOPT_POSTQUOTE, m_curl->commands);
    return perform();
}

bool FtpSession::setRemoteDir(const QString& directory)
{
    if (!begin() || !checkName(directory))
        return false;
    if (!m_connected)
        return fail(12019);
    const QString target = absolute(directory);
    if (!prepare(urlOf(target, true)))
        return false;
    // After entering the directory, the server is asked for its own name of it, which onHeader
    // takes from the 257 answer.
    m_curl->commands = curl_slist_append(nullptr, "PWD");
    curl_easy_setopt(m_curl->handle, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(m_curl->handle, CURLOPT_POSTQUOTE, m_curl->commands);
    // Creating a directory is answered with 257 too, so an older value could otherwise be mistaken
    // for the answer to this PWD.
    m_lastDirectory.clear();
    if (!perform())
        return false;
    // Reached only on success, so a refused change leaves the current directory alone. If the
    // answer held no absolute path, the requested one is kept: "new" from "/pub" gives "/pub/new".
    m_cwd = m_lastDirectory.startsWith(QLatin1Char('/')) ? m_lastDirectory : target;
    return true;
}

bool FtpSession::deleteRemoteFile(const QString& fileName)
{
    return checkName(fileName) && command({QStringLiteral("DELE ") + fileName});
}

bool FtpSession::renameRemoteFile(const QString& existingName, const QString& newName)
{
    // The two commands belong together and go out in this order. curl stops at the first one
    // refused, so RNTO is not sent if the server rejects RNFR.
    return checkName(existingName) && checkName(newName) &&
           command({QStringLiteral("RNFR ") + existingName, QStringLiteral("RNTO ") + newName});
}

bool FtpSession::createRemoteDir(const QString& directory)
{
    return checkName(directory) && command({QStringLiteral("MKD ") + directory});
}

bool FtpSession::removeRemoteDir(const QString& directory)
{
    return checkName(directory) && command({QStringLiteral("RMD ") + directory});
}

bool FtpSession::upload(const QString& remoteFile, const QString& localFile)
{
    if (!begin() || !checkName(remoteFile))
        return false;
    if (!m_connected)
        return fail(12019);
    QFile file;
    Unreadable why;
    // An empty result means the file is open. This comes before any request, so an unreadable
    // local file leaves the remote one untouched.
    if (!openReadable(file, localFile, &why).isEmpty())
        return fail(why.kind == Unreadable::Kind::Missing ? kLocalFileMissing : kLocalFileRefused);
    if (!prepare(urlOf(absolute(remoteFile), false)))
        return false;
    CURL* h = m_curl->handle;
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &Callbacks::onRead);
    curl_easy_setopt(h, CURLOPT_READDATA, this);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    m_total = file.size();
    // Borrowing the local file is possible because perform() blocks until curl has finished
    // reading and then clears the pointer.
    m_file = &file;
    m_transfer = Transfer::Upload;
    return perform();
}

bool FtpSession::download(const QString& remoteFile, const QString& localFile)
{
    if (!begin() || !checkName(remoteFile))
        return false;
    if (!m_connected)
        return fail(12019);
    const QString url = urlOf(absolute(remoteFile), false);
    // The size first: it caps the progress reports, and a missing file fails here,
    // before the local file is touched.
    if (!prepare(url))
        return false;
    curl_easy_setopt(m_curl->handle, CURLOPT_NOBODY, 1L);
    if (!perform())
        return false;
    // Stays -1 when the server gives no size, which is distinct from 0 for an empty file.
    curl_off_t size = -1;
    curl_easy_getinfo(m_curl->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);

    // The local file is replaced only by a complete copy.
    SafeFile file(localFile);
    if (!file.open())
        return fail(kLocalFileRefused);
    // A second reset is needed, since the no-body option of the size request would keep this one
    // from fetching any data.
    if (!prepare(url))
        return false;
    curl_easy_setopt(m_curl->handle, CURLOPT_WRITEFUNCTION, &Callbacks::onWrite);
    curl_easy_setopt(m_curl->handle, CURLOPT_WRITEDATA, this);
    // Here 0 stands for an unknown total, and onProgress then uses the count received so far.
    m_total = size > 0 ? qint64(size) : 0;
    m_download = &file;
    m_transfer = Transfer::Download;
    if (!perform())
        return false;
    // If 500 bytes were announced and 480 arrived, the copy is not committed and the result is
    // 12030. An announced size of 0 is checked as well; an unknown one cannot be.
    if (size >= 0 && file.size() != qint64(size))
        return fail(12030);
    if (!file.commit())
        return fail(kLocalFileRefused);
    return true;
}

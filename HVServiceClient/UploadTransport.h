#pragma once

// Sends one local file to an upload page of the hosting service as the raw
// body of an HTTP POST (libcurl) and hands back the page's short text reply.
//
// The body is streamed from the file in 4096-byte blocks, never read whole:
// after every block a `fileprogress` event carries the percentage of the file
// handed over so far, and the flag that cancel() sets is tested before every
// block. The call blocks, but the caller's windows stay alive (Qt events are
// processed while it runs), which is where a Cancel button can reach cancel().
//
// An https address travels over TLS with the peer and host name verified;
// plain http only to this computer (as every request of the client). The
// address's query (which carries the session key) never appears in a message.

#include <QObject>
#include <QString>

namespace hvsc {

class UploadTransport : public QObject {
    Q_OBJECT
public:
    // Why the last send failed (sendErrorCode); not cleared by a later success.
    enum SendError {
        NoSendError = 0,
        SendFailed = 1,       // no connection, no complete answer, address refused
        Cancelled = 2,        // cancel() before a block
        ErrorReply = 3,       // the reply holds "Error:"; the message is the reply
        LocalFailure = 4,     // the file is missing, unreadable or changed while sent
        UnusableReply = 5,    // a status other than success, an empty or oversized reply
    };
    Q_ENUM(SendError)

    static constexpr qint64 kBlockSize = 4096;
    // Replies are short texts (an identifier, an address with a size); a reply
    // longer than this is not one.
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;
    static constexpr int kDefaultStallTimeoutMs = 120000;

    explicit UploadTransport(QObject* parent = nullptr);

    // Posts the file at `localPath` to `url`; the trimmed reply, or "" when the
    // send failed (then sendErrorCode and sendErrorMessage say why).
    QString SendFile(const QString& url, const QString& localPath);

    // Stops the send in progress before its next block (or while it waits for
    // the reply). Cleared when a send starts.
    void Cancel() { cancelled_ = true; }

    int sendErrorCode() const { return sendErrorCode_; }
    QString sendErrorMessage() const { return sendErrorMessage_; }

    // A send that moves no byte in either direction for this long fails.
    void setStallTimeoutMs(int ms) { stallTimeoutMs_ = ms; }
    int stallTimeoutMs() const { return stallTimeoutMs_; }
    // The proxy to send through ("" for none, whatever the environment says).
    void setProxy(const QString& proxy) { proxy_ = proxy; }

    // The address as messages may show it: no user, password, query or fragment.
    static QString shownUrl(const QString& url);

signals:
    void fileprogress(int percentComplete, const QString& filename);

private:
    friend struct UploadBody;
    void fail(SendError code, const QString& message);

    bool cancelled_ = false;
    int sendErrorCode_ = NoSendError;
    QString sendErrorMessage_;
    int stallTimeoutMs_ = kDefaultStallTimeoutMs;
    QString proxy_;
};

}  // namespace hvsc

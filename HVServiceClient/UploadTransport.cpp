#include "UploadTransport.h"

#include "CurlSupport.h"
#include "ReadableFile.h"
#include "ServiceUrl.h"
#include "Wait.h"
#include "UploadUrl.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace hvsc {

namespace {

// Window events are processed at most this often while a file streams: one
// pass per 4096-byte block would cost more than the sending itself on a fast
// link, and a window does not need more.
constexpr qint64 kEventIntervalMs = 10;
// libcurl's send buffer: large enough that loopback and fast links are not
// held back by the number of calls.
constexpr long kCurlUploadBuffer = 256 * 1024;

QString elided(const QString& text, qsizetype length = 300)
{
    return text.size() <= length ? text : text.left(length) + QStringLiteral("...");
}

}  // namespace

// The state of one send, shared with libcurl's callbacks.
struct UploadBody {
    UploadTransport* transport = nullptr;
    QFile file;
    QString fileName;
    qint64 length = 0;
    qint64 taken = 0;   // bytes read from the file so far
    char block[UploadTransport::kBlockSize];  // the one buffer the file passes through
    qint64 blockSize = 0;
    qint64 blockSent = 0;
    bool cancelled = false;
    QString localError;
    CappedReply reply{UploadTransport::kMaxReplyBytes};
    QElapsedTimer sinceEvents;
    // The last time a byte moved either way, for the stall limit.
    QElapsedTimer sinceMoved;
    curl_off_t movedUp = 0;
    curl_off_t movedDown = 0;
    bool stalled = false;

    void keepWindowsAlive()
    {
        if (sinceEvents.elapsed() >= kEventIntervalMs) {
            waiting::pump();
            sinceEvents.restart();
        }
    }

    bool cancelRequested()
    {
        if (transport->cancelled_)
            cancelled = true;
        return cancelled;
    }

    // Reads the next block of the file; false (with the reason kept) when the
    // send must stop.
    bool nextBlock()
    {
        if (cancelRequested())
            return false;
        const qint64 wanted = std::min(UploadTransport::kBlockSize, length - taken);
        const qint64 got = file.read(block, wanted);
        if (got != wanted) {
            localError = got < 0 ? QStringLiteral("%1 could not be read: %2")
                                       .arg(fileName, file.errorString())
                                 : QStringLiteral("%1 became shorter while it was sent.")
                                       .arg(fileName);
            return false;
        }
        blockSize = got;
        blockSent = 0;
        taken += got;
        const int percent = static_cast<int>(std::nearbyint(static_cast<double>(taken) * 100.0
                                                            / static_cast<double>(length)));
        emit transport->fileprogress(percent, fileName);
        keepWindowsAlive();
        return true;
    }
};

namespace {

size_t readBody(char* buffer, size_t size, size_t count, void* user)
{
    auto* body = static_cast<UploadBody*>(user);
    const size_t room = size * count;
    size_t filled = 0;
    while (filled < room) {
        if (body->blockSent == body->blockSize) {
            if (body->taken == body->length)
                break;
            if (!body->nextBlock())
                return CURL_READFUNC_ABORT;
        }
        const size_t n = std::min(room - filled, static_cast<size_t>(body->blockSize - body->blockSent));
        std::memcpy(buffer + filled, body->block + body->blockSent, n);
        filled += n;
        body->blockSent += static_cast<qint64>(n);
    }
    return filled;
}

int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up)
{
    // Cancel ends the send at once, between blocks as well as while the
    // reply is awaited.
    auto* body = static_cast<UploadBody*>(user);
    body->keepWindowsAlive();
    if (body->cancelRequested())
        return 1;
    if (up != body->movedUp || down != body->movedDown) {
        body->movedUp = up;
        body->movedDown = down;
        body->sinceMoved.restart();
    } else if (body->sinceMoved.elapsed() > body->transport->stallTimeoutMs()) {
        body->stalled = true;
        return 1;
    }
    return 0;
}

}  // namespace

UploadTransport::UploadTransport(QObject* parent) : QObject(parent) {}

QString UploadTransport::shownUrl(const QString& url)
{
    UploadUrl parts;
    if (!parts.CrackUrl(url))
        return QStringLiteral("the upload address");
    parts.UserName.clear();
    parts.Password.clear();
    parts.ExtraInfo.clear();
    const QString shown = parts.CreateURL();
    return shown.isEmpty() ? QStringLiteral("the upload address") : shown;
}

void UploadTransport::fail(SendError code, const QString& message)
{
    sendErrorCode_ = code;
    sendErrorMessage_ = message;
}

QString UploadTransport::SendFile(const QString& url, const QString& localPath)
{
    cancelled_ = false;
    auto body = std::make_unique<UploadBody>();
    body->transport = this;
    body->fileName = QFileInfo(localPath).fileName();
    const QString shown = shownUrl(url);

    UploadUrl parts;
    if (!parts.CrackUrl(url)
        || (parts.Scheme != UploadUrl::SchemeHttp && parts.Scheme != UploadUrl::SchemeHttps)) {
        fail(SendFailed, QStringLiteral("Send Request failed: \"%1\" is not an http or https address.")
                             .arg(shown));
        return {};
    }
    // Judged on the address without its query, so that the reason names no key.
    const QString refusal = ServiceUrl::whyNotSendable(QUrl(shown));
    if (!refusal.isEmpty()) {
        fail(SendFailed, QStringLiteral("Send Request failed: %1").arg(refusal));
        return {};
    }

    // A pipe or a device is refused before it is opened: the upload would wait for a
    // writer, or never end.
    Unreadable why;
    openReadable(body->file, localPath, &why);
    if (why.kind == Unreadable::Kind::Missing) {
        fail(LocalFailure, QStringLiteral("The file %1 does not exist.").arg(localPath));
        return {};
    }
    if (why.kind == Unreadable::Kind::NotRegular) {
        fail(LocalFailure, QStringLiteral("The file %1 is not a regular file.").arg(localPath));
        return {};
    }
    if (why.kind != Unreadable::Kind::None) {
        fail(LocalFailure, QStringLiteral("The file %1 could not be opened: %2").arg(localPath, why.reason));
        return {};
    }
    body->length = body->file.size();

    initialiseCurl();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        fail(SendFailed, QStringLiteral("Send Request failed: the HTTP library could not start."));
        return {};
    }
    // The body is the file alone: no content type, no header of our own.
    curl_slist* headerList = curl_slist_append(nullptr, "Content-Type:");
    headerList = curl_slist_append(headerList, "Expect:");
    std::unique_ptr<curl_slist, SlistDeleter> headers(headerList);
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray proxy = proxy_.toUtf8();
    const long stallSeconds = std::max(1L, static_cast<long>((stallTimeoutMs_ + 999) / 1000));
    char errorBuffer[CURL_ERROR_SIZE] = {};

    CURL* h = curl.get();
    setRequestBasics(h, urlBytes, proxy);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->length));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &readBody);
    curl_easy_setopt(h, CURLOPT_READDATA, body.get());
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, kCurlUploadBuffer);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CappedReply::write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body->reply);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, body.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(stallTimeoutMs_));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);

    body->sinceEvents.start();
    body->sinceMoved.start();
    const CURLcode code = curl_easy_perform(h);
    body->file.close();

    if (body->cancelled) {
        fail(Cancelled, QStringLiteral("Upload cancelled by user request"));
        return {};
    }
    if (!body->localError.isEmpty()) {
        fail(LocalFailure, body->localError);
        return {};
    }
    if (body->reply.tooLarge) {
        fail(UnusableReply, QStringLiteral("The reply of %1 is longer than %2 bytes.")
                                .arg(shown)
                                .arg(kMaxReplyBytes));
        return {};
    }
    if (code != CURLE_OK) {
        QString detail;
        if (body->stalled || code == CURLE_OPERATION_TIMEDOUT)
            detail = QStringLiteral("%1 did not answer for %2 seconds").arg(shown).arg(stallSeconds);
        else
            detail = QStringLiteral("%1 (%2)").arg(
                QString::fromUtf8(*errorBuffer ? errorBuffer : curl_easy_strerror(code)).trimmed(),
                shown);
        fail(SendFailed, QStringLiteral("Send Request failed: %1").arg(detail));
        return {};
    }
    if (body->taken != body->length) {
        fail(LocalFailure, QStringLiteral("Only %1 of the %2 bytes of %3 were sent.")
                               .arg(body->taken)
                               .arg(body->length)
                               .arg(body->fileName));
        return {};
    }

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const QString reply = QString::fromUtf8(body->reply.body);
    if (reply.contains(QLatin1String("Error:"))) {
        fail(ErrorReply, reply.trimmed());
        return {};
    }
    if (status < 200 || status > 299) {
        fail(UnusableReply, QStringLiteral("%1 answered with HTTP status %2%3")
                                .arg(shown)
                                .arg(status)
                                .arg(reply.trimmed().isEmpty()
                                         ? QString()
                                         : QStringLiteral(": ") + elided(reply.simplified())));
        return {};
    }
    if (reply.trimmed().isEmpty()) {
        fail(UnusableReply, QStringLiteral("%1 gave an empty reply.").arg(shown));
        return {};
    }
    return reply.trimmed();
}

}  // namespace hvsc

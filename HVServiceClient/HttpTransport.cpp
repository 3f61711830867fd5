/*
 * Sends one HTTP POST through libcurl and either returns the reply, whatever its status, or throws
 * a ServiceFailure. The call checks the address, builds the headers and options, then blocks in
 * curl_easy_perform. Meanwhile curl calls back into this code: CappedReply collects the body up to
 * the size limit, and onProgress lets events run and looks at the cancel flag. A Transfer on the
 * stack of post() links these callbacks to the request. Errors are sorted from the most specific
 * cause to the general one.
 */
#include "HttpTransport.h"

#include "CurlSupport.h"
#include "ServiceFailure.h"
#include "ServiceUrl.h"
#include "Wait.h"

#include <QList>
#include <QUrl>

#include <curl/curl.h>

#include <memory>

namespace hvsc {

namespace {

using Kind = ServiceFailure::Kind;

// Shared by post() and the curl callbacks. It has to outlive curl_easy_perform, which keeps plain
// pointers to it.
struct Transfer {
    CappedReply reply{HttpTransport::kMaxReplyBytes};
    // Points to the transport's cancelled_ flag and must be set before the transfer starts, as
    // onProgress reads through it.
    bool* cancelled = nullptr;
};

// The call blocks its caller: the windows repaint while it waits, but the user's input
// waits for it to end (waiting::pump).
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(user);
    // Events run before the flag is read, so a cancel() called from one of them takes effect in
    // this same call. A result other than 0 makes curl stop with CURLE_ABORTED_BY_CALLBACK.
    waiting::pump();
    return *transfer->cancelled ? 1 : 0;
}

// Sorts the curl errors that post() hasn't dealt with itself. A time-out gets here only if no
// connection was made, because post() handles the connected case first.
Kind kindOf(CURLcode code)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return Kind::TimedOut;
    case CURLE_COULDNT_CONNECT: return Kind::Refused;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_HOST: return Kind::InvalidAddress;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE: return Kind::ConnectionReset;
    default: return Kind::Other;
    }
}

// "1 second", "2.5 seconds", "30 seconds".
QString durationText(int ms)
{
    // The format with four significant digits drops trailing zeros: 15000 ms gives "15" and 1250
    // ms gives "1.25".
    const QString seconds = QString::number(ms / 1000.0, 'g', 4);
    return ms == 1000 ? QStringLiteral("1 second") : seconds + QStringLiteral(" seconds");
}

}  // namespace

HttpTransport::Response HttpTransport::post(const Request& request)
{
    // Clears a cancel left from an earlier request, which would otherwise end this one at its
    // first progress call.
    cancelled_ = false;
    const QUrl url(request.url, QUrl::StrictMode);
    // An empty text means the address may be used; otherwise it is the reason, and it becomes the
    // message of the failure.
    const QString refusal = ServiceUrl::whyNotSendable(url);
    if (!refusal.isEmpty())
        throw ServiceFailure(Kind::InvalidAddress, refusal);

    initialiseCurl();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        throw ServiceFailure(Kind::Other, QStringLiteral("The HTTP library could not start a request."));

    const QByteArray urlBytes = url.toEncoded();
    const QByteArray proxy = request.proxy.toUtf8();
    // A header line with a name and a colon but no value tells curl to leave out the header it
    // would add itself; that is how "Expect:" works below. SOAPAction is left out when the text is
    // null.
    QList<QByteArray> headerLines{"Content-Type: " + request.contentType.toUtf8()};
    if (!request.soapAction.isNull())
        headerLines << "SOAPAction: " + request.soapAction.toUtf8();
    // Some servers answer "Expect: 100-continue" late or never.
    headerLines << "Expect:";
    curl_slist* headerList = nullptr;
    // curl_slist_append copies the text and returns the head of the list, so the byte arrays
    // needn't outlive the loop.
    for (const QByteArray& line : headerLines)
        headerList = curl_slist_append(headerList, line.constData());
    std::unique_ptr<curl_slist, SlistDeleter> headers(headerList);

    Transfer transfer;
    transfer.cancelled = &cancelled_;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    CURL* h = curl.get();
    setRequestBasics(h, urlBytes, proxy);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // curl doesn't copy the body but reads it from the request during the transfer. The explicit
    // size lets it contain NUL bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.constData());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // The limit covers the whole transfer, connecting included, not just the wait for the first
    // byte.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutMs));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CappedReply::write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer.reply);
    // Progress calls are off by default in curl. Without this line onProgress never runs, so
    // windows wouldn't repaint and cancel() would have no effect.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        if (code == CURLE_ABORTED_BY_CALLBACK)
            throw ServiceFailure(Kind::Cancelled, QStringLiteral("The request was cancelled."));
        // Tested before the general case, since curl sees only a failed write and its own message
        // wouldn't mention the size.
        if (transfer.reply.tooLarge)
            throw ServiceFailure(Kind::Other,
                                 QStringLiteral("The service's reply is larger than %1 bytes.")
                                     .arg(kMaxReplyBytes));
        // A time-out once connected is a service that was reached and did not answer
        // (or never finished its reply), not one that could not be contacted.
        curl_off_t connectedAfter = 0;
        // The connect time stays 0 until a connection exists, so a value above 0 shows that the
        // service was reached.
        if (code == CURLE_OPERATION_TIMEDOUT
            && curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectedAfter) == CURLE_OK && connectedAfter > 0)
            throw ServiceFailure(Kind::Other,
                                 QStringLiteral("The Halvora service did not answer within %1 (%2).")
                                     .arg(durationText(request.timeoutMs),
                                          url.toDisplayString(QUrl::RemoveUserInfo)));
        // The buffer holds the more exact message but may be empty; then curl's general text for
        // the code is used.
        QString detail = QString::fromUtf8(errorBuffer).trimmed();
        if (detail.isEmpty())
            detail = QString::fromUtf8(curl_easy_strerror(code));
        throw ServiceFailure(kindOf(code), QStringLiteral("%1 (%2)").arg(detail, url.toDisplayString(QUrl::RemoveUserInfo)));
    }

    Response response;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    char* contentType = nullptr;
    // The pointer belongs to the curl handle and is null when the reply has no such header, so the
    // text is copied while the handle lives.
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        response.contentType = QString::fromUtf8(contentType);
    response.body = std::move(transfer.reply.body);
    return response;
}

}  // namespace hvsc

#pragma once

// What the client's libcurl transfers share.

#include <QByteArray>

#include <curl/curl.h>

#include <mutex>

namespace hvsc {

// libcurl's global state, set up once before the first transfer.
inline void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The options every request of the client sets: the address (http or https only, no
// redirects), certificate checks, no signals, and the proxy (an empty one also overrides
// http_proxy and friends from the environment). The strings must outlive the transfer.
inline void setRequestBasics(CURL* h, const QByteArray& url, const QByteArray& proxy)
{
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.constData());
}

// A reply body collected up to `cap` bytes; a longer one stops the transfer
// (libcurl's write callback, with the object as its data).
struct CappedReply {
    explicit CappedReply(qint64 cap) : cap(cap) {}
    QByteArray body;
    qint64 cap;
    bool tooLarge = false;

    static size_t write(char* data, size_t size, size_t count, void* user)
    {
        auto* reply = static_cast<CappedReply*>(user);
        const size_t bytes = size * count;
        if (reply->body.size() + static_cast<qint64>(bytes) > reply->cap) {
            reply->tooLarge = true;
            return 0;
        }
        reply->body.append(data, static_cast<qsizetype>(bytes));
        return bytes;
    }
};

}  // namespace hvsc

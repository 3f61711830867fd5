#pragma once

// One HTTP POST over libcurl. The call blocks, but the caller's windows stay
// alive: the progress callback processes Qt events, and cancel() (from one of
// those events) ends the request. TLS peers and host names are verified; no
// proxy is used unless one is given, whatever the environment says.

#include <QByteArray>
#include <QString>

namespace hvsc {

class HttpTransport {
public:
    struct Request {
        QString url;
        QByteArray body;
        QString contentType = QStringLiteral("text/xml; charset=utf-8");
        QString soapAction;  // sent as given (quoting is the caller's business)
        int timeoutMs = 15000;
        QString proxy;       // "" for none
    };
    struct Response {
        long status = 0;
        QByteArray body;
        QString contentType;
    };

    // Throws hvsc::ServiceFailure when no complete HTTP response arrived; any
    // HTTP status is returned, the caller judges it.
    Response post(const Request& request);

    // Ends the request in progress at its next progress call.
    void cancel() { cancelled_ = true; }

    // Larger replies end the request with a clear error; no operation of the
    // service answers with more than a few megabytes.
    static constexpr qsizetype kMaxReplyBytes = 64 * 1024 * 1024;

private:
    bool cancelled_ = false;
};

}  // namespace hvsc

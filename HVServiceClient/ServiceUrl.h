#pragma once

// Which addresses the client talks to. Plain http travels only to this
// computer; everything else must be https with a verified peer. Addresses
// that a reply hands back are followed only when they stay with the service
// the caller configured.

#include <QString>
#include <QUrl>

namespace hvsc::ServiceUrl {

bool isLoopbackHost(const QString& host);

// "" when the client may send to `url`; otherwise why not.
QString whyNotSendable(const QUrl& url);

// Whether `candidate`, handed back by the service at `configuredBase`, is an
// http(s) address on that host or its domain (any loopback address when the
// configured service is on this computer).
bool isTrustedServiceUrl(const QString& candidate, const QString& configuredBase);

}  // namespace hvsc::ServiceUrl

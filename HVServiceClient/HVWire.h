#pragma once

// What the hosting service and this client agree on about the wire: the
// services' paths and namespace URIs, the envelope's fixed namespaces, the
// login prefix and the client's own version. Everything that must match the
// service byte for byte lives here and nowhere else.

#include <QString>

#include <array>

namespace hvsc::wire {

enum class Service { Login, Halvora, Assets, Accounts, Reports, License };

struct ServiceInfo {
    Service service;
    const char* path;       // appended to the base URL as it stands
    const char* namespaceUri;  // method namespace and SOAPAction of every request
};

// In the order SetServiceBaseUrl derives the endpoints.
inline constexpr std::array<ServiceInfo, 6> kServices{{
    {Service::Login, "/services/Login", "http://halvora.com/services/Login"},
    {Service::Halvora, "/services/Halvora", "http://halvora.com/services/Halvora"},
    {Service::Assets, "/services/Assets", "http://halvora.com/services/Assets"},
    {Service::Accounts, "/services/Accounts", "http://halvora.com/services/Accounts"},
    {Service::Reports, "/services/Reports", "http://halvora.com/services/Reports"},
    {Service::License, "/services/License", "http://halvora.com/services/License"},
}};

inline const ServiceInfo& info(Service service)
{
    return kServices[static_cast<std::size_t>(service)];
}

inline constexpr const char* kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kSoapEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr const char* kXsdNs = "http://www.w3.org/2001/XMLSchema";
inline constexpr const char* kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

// Written as the envelope's encodingStyle.
inline constexpr const char* kEncodingStyle = kSoapEncodingNs;

// The SOAPAction header carries the namespace URI in double quotes.
inline constexpr bool kQuoteSoapAction = true;

// Parameters are written without a namespace (rather than in the method's).
inline constexpr bool kQualifiedParameters = false;

// Mixed in front of the secret for the userLogin response digest.
inline constexpr char16_t kLoginResponsePrefix = u'H';

// What isCompatible sends: the client code and the library's file version 4.00.0289.
inline constexpr const char* kClientCode = "HVSC";
inline constexpr int kClientMajor = 4;
inline constexpr int kClientMinor = 0;
inline constexpr int kClientRevision = 289;

}  // namespace hvsc::wire

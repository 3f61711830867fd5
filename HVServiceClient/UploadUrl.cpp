/*
 * Takes URLs apart, builds them from fields, resolves relative ones and escapes query values, with
 * libcurl's URL API doing the parsing. Each operation that needs the parser opens a handle of its
 * own, which a unique_ptr frees on every way out. CrackUrl fills the fields that CreateURL reads,
 * and both rely on one scheme table. Failure shows as false or an empty string, so libcurl's
 * reason does not reach the caller. Values must pass through queryValue before they are joined
 * into a query, because CreateURL hands a query on unescaped.
 */
#include "UploadUrl.h"

#include <curl/curl.h>

#include <memory>

namespace hvsc {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// The handle is null when libcurl cannot allocate it, so callers test it before use.
UrlHandle newHandle()
{
    return UrlHandle(curl_url());
}

// The part as text; `ok` false when the URL lacks it.
QString part(CURLU* url, CURLUPart which, unsigned flags = 0, bool* ok = nullptr)
{
    char* text = nullptr;
    const CURLUcode code = curl_url_get(url, which, &text, flags);
    if (ok)
        *ok = code == CURLUE_OK;
    if (code != CURLUE_OK || !text)
        return {};
    // libcurl allocated this text, so it is copied into the QString first and then released with
    // curl_free.
    const QString value = QString::fromUtf8(text);
    curl_free(text);
    return value;
}

bool setPart(CURLU* url, CURLUPart which, const QString& value, unsigned flags)
{
    const QByteArray bytes = value.toUtf8();
    // An empty value is passed as null, which makes libcurl clear the part instead of storing an
    // empty one.
    return curl_url_set(url, which, value.isEmpty() ? nullptr : bytes.constData(), flags)
           == CURLUE_OK;
}

unsigned encodeFlags(unsigned flags)
{
    // Only the NoEncode bit is looked at; without it a blank in the URL becomes %20.
    return (flags & UploadUrl::NoEncode) ? 0u : static_cast<unsigned>(CURLU_URLENCODE);
}

}  // namespace

// Works on the UTF-8 bytes, so one character can give several escapes: "é" is C3 A9 and comes out
// as %C3%A9. The unsigned copy of each byte matters, since a negative char would index outside
// kHex.
QString UploadUrl::queryValue(const QString& value)
{
    static const char kHex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(value.size());
    for (const char byte : value.toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        const bool escaped = c <= 0x20 || c >= 0x7f || c == '&' || c == '=' || c == '#'
                             || c == '+' || c == '%';
        if (escaped) {
            out += QLatin1Char('%');
            // High half first: "&" is 0x26, so kHex[2] and kHex[6] give "%26".
            out += QLatin1Char(kHex[c >> 4]);
            out += QLatin1Char(kHex[c & 0xf]);
        } else {
            out += QLatin1Char(static_cast<char>(c));
        }
    }
    return out;
}

QString UploadUrl::schemeName(int scheme)
{
    switch (scheme) {
    case SchemeFtp: return QStringLiteral("ftp");
    case SchemeHttp: return QStringLiteral("http");
    case SchemeHttps: return QStringLiteral("https");
    case SchemeFile: return QStringLiteral("file");
    default: return {};
    }
}

// Compares against the names schemeName gives, so a new scheme has to be added both there and to
// this list. An empty name matches none of them and ends as SchemeUnknown.
int UploadUrl::schemeNumber(const QString& name)
{
    const QString lower = name.toLower();
    for (int scheme : {SchemeFtp, SchemeHttp, SchemeHttps, SchemeFile})
        if (schemeName(scheme) == lower)
            return scheme;
    return SchemeUnknown;
}

bool UploadUrl::CrackUrl(const QString& url)
{
    UrlHandle handle = newHandle();
    const QByteArray bytes = url.toUtf8();
    if (!handle || url.isEmpty()
        || curl_url_set(handle.get(), CURLUPART_URL, bytes.constData(), 0) != CURLUE_OK)
        return false;
    const int scheme = schemeNumber(part(handle.get(), CURLUPART_SCHEME));
    if (scheme == SchemeUnknown)
        return false;
    bool portOk = false;
    // CURLU_DEFAULT_PORT supplies the scheme's port when the URL has none, so an https URL gives
    // 443. A file URL has no port, hence its exemption below.
    const int port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).toInt(&portOk);
    if (scheme != SchemeFile && (!portOk || port < 1 || port > 65535))
        return false;

    // The fields are written only after the last check, which is what leaves them unchanged when
    // the result is false.
    Scheme = scheme;
    Port = scheme == SchemeFile ? 0 : port;
    HostHame = part(handle.get(), CURLUPART_HOST);
    UserName = part(handle.get(), CURLUPART_USER);
    Password = part(handle.get(), CURLUPART_PASSWORD);
    URLPath = part(handle.get(), CURLUPART_PATH);
    bool hasQuery = false;
    bool hasFragment = false;
    const QString query = part(handle.get(), CURLUPART_QUERY, 0, &hasQuery);
    const QString fragment = part(handle.get(), CURLUPART_FRAGMENT, 0, &hasFragment);
    // Cleared because the object may still hold the tail of an earlier URL and the lines below
    // only append.
    ExtraInfo.clear();
    if (hasQuery)
        ExtraInfo += QLatin1Char('?') + query;
    if (hasFragment)
        ExtraInfo += QLatin1Char('#') + fragment;
    return true;
}

QString UploadUrl::CombineUrl(const QString& base, const QString& relative, unsigned flags)
{
    if (base.isEmpty() || relative.isEmpty())
        return {};
    UrlHandle handle = newHandle();
    const QByteArray baseBytes = base.toUtf8();
    const QByteArray relativeBytes = relative.toUtf8();
    // The order matters: setting a URL on a handle that already holds one resolves the new text
    // against it.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, baseBytes.constData(), 0) != CURLUE_OK
        || curl_url_set(handle.get(), CURLUPART_URL, relativeBytes.constData(), encodeFlags(flags))
               != CURLUE_OK)
        return {};
    return part(handle.get(), CURLUPART_URL);
}

QString UploadUrl::CanonicalizeUrl(const QString& url, unsigned flags)
{
    if (url.isEmpty())
        return {};
    UrlHandle handle = newHandle();
    const QByteArray bytes = url.toUtf8();
    if (!handle
        || curl_url_set(handle.get(), CURLUPART_URL, bytes.constData(), encodeFlags(flags))
               != CURLUE_OK)
        return {};
    return part(handle.get(), CURLUPART_URL);
}

QString UploadUrl::CreateURL() const
{
    const QString scheme = schemeName(Scheme);
    if (scheme.isEmpty() || (HostHame.isEmpty() && Scheme != SchemeFile))
        return {};
    UrlHandle handle = newHandle();
    if (!handle)
        return {};
    QString query;
    QString fragment;
    bool hasQuery = false;
    bool hasFragment = false;
    // The "#" is looked for first, since a "?" after it belongs to the fragment. "?x=1#top" has
    // its hash at 4 and gives the query "x=1" and the fragment "top".
    const qsizetype hash = ExtraInfo.indexOf(QLatin1Char('#'));
    const QString beforeHash = hash < 0 ? ExtraInfo : ExtraInfo.left(hash);
    if (hash >= 0) {
        fragment = ExtraInfo.mid(hash + 1);
        hasFragment = true;
    }
    if (beforeHash.startsWith(QLatin1Char('?'))) {
        query = beforeHash.mid(1);
        hasQuery = true;
    }
    const unsigned encode = CURLU_URLENCODE;
    bool ok = setPart(handle.get(), CURLUPART_SCHEME, scheme, 0)
              && setPart(handle.get(), CURLUPART_HOST, HostHame, 0)
              && setPart(handle.get(), CURLUPART_USER, UserName, encode)
              && setPart(handle.get(), CURLUPART_PASSWORD, Password, encode)
              && setPart(handle.get(), CURLUPART_PATH,
                         URLPath.isEmpty() ? QStringLiteral("/") : URLPath, encode);
    // Port 0 stands for no port, and the URL is then written without one.
    if (ok && Port > 0)
        ok = setPart(handle.get(), CURLUPART_PORT, QString::number(Port), 0);
    // A query is taken as it stands: its "=" and "&" are its structure.
    if (ok && hasQuery)
        ok = setPart(handle.get(), CURLUPART_QUERY, query, 0);
    if (ok && hasFragment)
        ok = setPart(handle.get(), CURLUPART_FRAGMENT, fragment, encode);
    if (!ok)
        return {};
    QString url = part(handle.get(), CURLUPART_URL);
    url.remove(QChar(u'\0'));
    return url;
}

}  // namespace hvsc

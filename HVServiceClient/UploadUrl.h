#pragma once

// A URL split into its parts and put together again (over libcurl's URL
// parser), as the asset upload uses it. The fields keep their historical
// names, HostHame included. A new value holds empty texts and zeros.

#include <QString>

namespace hvsc {

class UploadUrl {
public:
    enum SchemeNumber {
        SchemeUnknown = -1,
        SchemeDefault = 0,
        SchemeFtp = 1,
        SchemeHttp = 3,
        SchemeHttps = 4,
        SchemeFile = 5,
    };
    // For CombineUrl and CanonicalizeUrl: leave characters that a URL cannot
    // hold (blanks, for one) as they are instead of percent-encoding them.
    static constexpr unsigned NoEncode = 0x20000000;

    int Scheme = SchemeDefault;
    QString HostHame;
    int Port = 0;  // 1 to 65535 once cracked
    QString UserName;
    QString Password;
    QString URLPath;    // begins with "/"
    QString ExtraInfo;  // "?query" and/or "#fragment", or ""

    // Splits `url` into the fields; the scheme's default port when the URL
    // names none. False (the fields unchanged) for a URL that cannot be split,
    // a scheme other than http, https, ftp and file, or a port outside 1 to 65535.
    bool CrackUrl(const QString& url);

    // `relative` resolved against `base`; "" unless both are given and the result is a URL.
    static QString CombineUrl(const QString& base, const QString& relative, unsigned flags = 0);
    // The URL in its normal form (scheme in lower case, "." and ".." segments
    // resolved, characters a URL cannot hold encoded); "" for an empty or
    // unusable URL.
    static QString CanonicalizeUrl(const QString& url, unsigned flags = 0);
    // The URL made of the fields (characters a URL cannot hold percent-encoded);
    // "" when the fields make none.
    QString CreateURL() const;

    // `value` as it stands in a query: only what cannot stand there as it is
    // (blank, "&", "=", "#", "+", "%", control and non-ASCII characters, the
    // latter as UTF-8) is percent-encoded, so that keys, guids, names and file
    // types travel byte for byte and no value can add a parameter.
    static QString queryValue(const QString& value);

    static QString schemeName(int scheme);
    static int schemeNumber(const QString& name);
};

}  // namespace hvsc

// The ASSET registration document, the upload file names and the URL class,
// without a service.

#include "AssetDocument.h"
#include "AssetUpload.h"
#include "UploadUrl.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <pugixml.hpp>

using hvsc::AssetDocument;
using hvsc::UploadUrl;

namespace {

// An afternoon time and a one-digit day, so the text must show the 12-hour clock and an unpadded
// day: 15:04:05 on the 5th becomes "12/5/2007 3:04:05 PM".
const QDateTime kActive(QDate(2007, 12, 5), QTime(15, 4, 5));

// Returns a fresh value on each call, so a test can change its copy without touching another's.
// The metadata holds a CR LF on purpose: the writer is expected to drop it.
AssetDocument::File storedFile()
{
    AssetDocument::File file;
    file.repType = QStringLiteral("VIDEO");
    file.fileType = QStringLiteral("WMV");
    file.metadataLabel = QStringLiteral("speaker");
    file.metadata = QStringLiteral("Ann\r\nLee");
    file.bw = 300;
    file.width = 320;
    file.height = 240;
    file.guid = QStringLiteral("AF-1");
    file.filename = QStringLiteral("talk_300.wmv");
    return file;
}

}  // namespace

// Compares the whole document byte for byte, so a changed tab, quote style or line end fails. The
// parent guid is set early and yet expected last, as RELATION: the layout is fixed and does not
// follow the order of the calls.
TEST(AssetDocument, writesTheLayoutTheServiceReads)
{
    AssetDocument document(QStringLiteral("VIDEO"), 7);
    document.setPreventDmp(true);
    document.setParentGuid(QStringLiteral("AS-PARENT"));
    document.setName(QStringLiteral("Quarterly talk"));
    document.setDescription(QStringLiteral("Q3"));
    document.setActiveDate(kActive);
    document.addMetadata(QStringLiteral("author"), QStringLiteral("Ann\nLee"));
    document.addStoredFile(storedFile());
    // Without a label no METADATA line is expected, even though the metadata text is still set;
    // rep2 therefore lacks the line that rep1 has.
    AssetDocument::File bare = storedFile();
    bare.metadataLabel.clear();
    document.addStoredFile(bare);

    // Line breaks go from a file's metadata, so "Ann\r\nLee" becomes "AnnLee", while the asset's
    // own "Ann\nLee" keeps its break in the text expected below.
    const QByteArray rep1 =
        "\t<REPRESENTATION reptype=\"VIDEO\" filetype=\"WMV\" language=\"ENGLISH\" "
        "bandwidth=\"300\" width=\"320\" height=\"240\">\r\n"
        "\t\t<METADATA tag=\"speaker\"><![CDATA[AnnLee]]></METADATA>\r\n";
    // Shared by both representations, as they differ only in the label. The guid is the text of
    // NAME and the file name goes into its rename attribute.
    const QByteArray files =
        "\t\t<FILES>\r\n"
        "\t\t\t<LOCATION type=\"file\">\r\n"
        "\t\t\t\t<SERVER></SERVER>\r\n"
        "\t\t\t\t<USERNAME></USERNAME>\r\n"
        "\t\t\t\t<PASSWORD></PASSWORD>\r\n"
        "\t\t\t\t<PATH>\r\n"
        "\t\t\t\t\t<DIRECTORY><![CDATA[]]></DIRECTORY>\r\n"
        "\t\t\t\t\t<FILE>\r\n"
        "\t\t\t\t\t\t<NAME rename=\"talk_300.wmv\">AF-1</NAME>\r\n"
        "\t\t\t\t\t</FILE>\r\n"
        "\t\t\t\t</PATH>\r\n"
        "\t\t\t</LOCATION>\r\n"
        "\t\t</FILES>\r\n"
        "\t</REPRESENTATION>\r\n";
    const QByteArray rep2 =
        "\t<REPRESENTATION reptype=\"VIDEO\" filetype=\"WMV\" language=\"ENGLISH\" "
        "bandwidth=\"300\" width=\"320\" height=\"240\">\r\n";
    const QByteArray expected =
        "<ASSET type='VIDEO' folder_id='7' nodmp='true' ownerAssetID='1'>"
        "<STATUS>ACTIVE</STATUS><ACTIVEDATE>12/5/2007 3:04:05 PM</ACTIVEDATE>"
        "<NAME>Quarterly talk</NAME><DESCRIPTION>Q3</DESCRIPTION>"
        "<METADATA tag=\"author\"><![CDATA[Ann\nLee]]></METADATA>"
        + rep1 + files + rep2 + files
        + "<RELATION type='ZOOMFILE' parent_guid='AS-PARENT'></RELATION></ASSET>";
    EXPECT_EQ(document.toXml(), expected);
}

// An unmanaged file is described by its URL and size, with no guid, server or path elements.
TEST(AssetDocument, writesAnUnmanagedFileAsItsAddressAndSize)
{
    AssetDocument document(QStringLiteral("PPT"), 0);
    document.setActiveDate(kActive);
    AssetDocument::File file;
    file.repType = QStringLiteral("DECK");
    file.fileType = QStringLiteral("PPT");
    file.url = QStringLiteral("http://files.example.com/a?x=1&y=2");
    // Above 2147483647, so the size would not survive a signed 32-bit integer.
    file.size = 3000000000;
    document.addUnmanagedFile(file);
    const QByteArray xml = document.toXml();
    // Neither the nodmp nor the ownerAssetID attribute may appear here, since setPreventDmp was
    // not called.
    EXPECT_TRUE(xml.startsWith("<ASSET type='PPT' folder_id='0'><STATUS>")) << xml.constData();
    // The "&" of the URL must come out as "&amp;", and the bandwidth, width and height left unset
    // as 0. </ASSET> follows directly because no parent guid was set, so there is no RELATION.
    EXPECT_TRUE(xml.contains(
        "\t<REPRESENTATION reptype=\"DECK\" filetype=\"PPT\" language=\"ENGLISH\" bandwidth=\"0\" "
        "width=\"0\" height=\"0\" size=\"3000000000\">\r\n"
        "\t\t<FILES>\r\n"
        "\t\t\t<LOCATION type=\"unmanaged\">\r\n"
        "\t\t\t\t<URL>http://files.example.com/a?x=1&amp;y=2</URL>\r\n"
        "\t\t\t</LOCATION>\r\n"
        "\t\t</FILES>\r\n"
        "\t</REPRESENTATION>\r\n</ASSET>"))
        << xml.constData();
}

// Puts one string with markup in it into each text the document takes here, then parses the
// result: the string must come back whole from each place that is read, and no element may have
// been added.
TEST(AssetDocument, valuesCannotAddElements)
{
    // Each piece breaks out of a different context: the quotes end an attribute, "]]>" ends a
    // CDATA section, and "<EVIL/>" would become an element. The literal "&amp;" must come back as
    // those five characters, which fails if it is left unescaped.
    const QString hostile = QStringLiteral("x'\"><EVIL/>&amp;]]><![CDATA[");
    AssetDocument document(hostile, 1);
    document.setActiveDate(kActive);
    document.setParentGuid(hostile);
    document.setName(hostile);
    document.setDescription(hostile);
    document.addMetadata(hostile, hostile);
    AssetDocument::File file = storedFile();
    file.repType = file.fileType = file.metadataLabel = file.metadata = file.guid =
        file.filename = hostile;
    document.addStoredFile(file);

    const QByteArray xml = document.toXml();
    pugi::xml_document parsed;
    // The remaining checks mean nothing on a document that does not parse, so the test stops here
    // with the XML printed.
    ASSERT_TRUE(parsed.load_buffer(xml.constData(), static_cast<size_t>(xml.size())))
        << xml.constData();
    EXPECT_TRUE(parsed.select_nodes("//EVIL").empty());
    const pugi::xml_node asset = parsed.child("ASSET");
    const std::string value = hostile.toStdString();
    EXPECT_EQ(asset.attribute("type").value(), value);
    EXPECT_EQ(std::string(asset.child("NAME").text().get()), value);
    EXPECT_EQ(std::string(asset.child("DESCRIPTION").text().get()), value);
    EXPECT_EQ(asset.child("RELATION").attribute("parent_guid").value(), value);
    const pugi::xml_node metadata = asset.child("METADATA");
    EXPECT_EQ(metadata.attribute("tag").value(), value);
    // A CDATA section cannot contain "]]>", so the value may be spread over several nodes; their
    // texts are joined before the comparison.
    std::string data;
    for (pugi::xml_node part : metadata.children())
        data += part.value();
    EXPECT_EQ(data, value);
    const pugi::xml_node name =
        asset.child("REPRESENTATION").child("FILES").child("LOCATION").child("PATH").child("FILE").child("NAME");
    EXPECT_EQ(std::string(name.text().get()), value);
    EXPECT_EQ(name.attribute("rename").value(), value);
    // Exactly one file was added, so a second REPRESENTATION could only have come from the values.
    EXPECT_EQ(std::distance(asset.children("REPRESENTATION").begin(),
                            asset.children("REPRESENTATION").end()),
              1);
}

// The service gets one date format, so the text must not pick up a locale's digits, separators or
// words for AM and PM.
TEST(AssetDocument, activeDateHasOneFormWhateverTheLocale)
{
    // Keeps the present default, which is shared by the whole process, so that later tests do not
    // run under the last locale of the loop. The checks are EXPECT and not ASSERT, so a failure
    // still reaches the line that restores it.
    const QLocale before;
    for (const char* locale : {"de_DE", "ja_JP", "en_US", "ar_EG"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        EXPECT_EQ(AssetDocument::formatActiveDate(kActive), "12/5/2007 3:04:05 PM") << locale;
        // Half past midnight is the edge of the 12-hour clock: hour 0 is written as 12 with AM.
        // Minutes and seconds keep two digits, hence "09".
        EXPECT_EQ(AssetDocument::formatActiveDate(QDateTime(QDate(2008, 11, 25), QTime(0, 30, 9))),
                  "11/25/2008 12:30:09 AM")
            << locale;
    }
    QLocale::setDefault(before);
}

TEST(AssetUploadNames, fileNamesAsTheUploadPagesGetThem)
{
    struct Case {
        const char* path;
        const char* managedName;    // spaces to "_"
        const char* unmanagedName;  // base name made safe, extension kept
    };
    // In the third column "My File (1)" loses its brackets and gets "_" for its blank, while
    // "a.b.txt" keeps only the last dot and becomes "ab.txt". A backslash counts as a path
    // separator too. A name without a dot comes back as it is, blank included.
    const Case cases[] = {
        {"/home/ann/media/My File (1).WMV", "My_File_(1).WMV", "My_File_1.WMV"},
        {"/tmp/a.b.txt", "a.b.txt", "ab.txt"},
        {"C:\\Talks\\deck one.ppt", "deck_one.ppt", "deck_one.ppt"},
        {"/tmp/no extension", "no_extension", "no extension"},
        {"plain.mp4", "plain.mp4", "plain.mp4"},
    };
    for (const Case& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        // fileNameOf only cuts off the directory; the blanks are replaced here in the test,
        // whereas unmanagedFileName does its own replacing.
        EXPECT_EQ(hvsc::Asset::fileNameOf(path).replace(QLatin1Char(' '), QLatin1Char('_')),
                  QString::fromUtf8(c.managedName))
            << c.path;
        EXPECT_EQ(hvsc::Asset::unmanagedFileName(path), QString::fromUtf8(c.unmanagedName))
            << c.path;
    }
}

TEST(UploadUrl, cracksTheUrlIntoItsParts)
{
    struct Case {
        const char* url;
        bool ok;
        int scheme;
        const char* host;
        int port;
        const char* path;
        const char* extra;
    };
    // The https case names no port and must give 443. 65535 is the highest port accepted and 70000
    // lies above it. The last three fail for a scheme outside the four, for having no scheme, and
    // for being empty.
    const Case cases[] = {
        {"http://files.example.com/up.jsp?key=a:1:b", true, UploadUrl::SchemeHttp,
         "files.example.com", 80, "/up.jsp", "?key=a:1:b"},
        {"https://files.example.com/up.jsp", true, UploadUrl::SchemeHttps, "files.example.com",
         443, "/up.jsp", ""},
        {"http://127.0.0.1:40000/a/b?x=1#top", true, UploadUrl::SchemeHttp, "127.0.0.1", 40000,
         "/a/b", "?x=1#top"},
        {"http://127.0.0.1:65535/", true, UploadUrl::SchemeHttp, "127.0.0.1", 65535, "/", ""},
        {"http://127.0.0.1:70000/", false, 0, "", 0, "", ""},
        {"gopher://example.com/", false, 0, "", 0, "", ""},
        {"not a url", false, 0, "", 0, "", ""},
        {"", false, 0, "", 0, "", ""},
    };
    for (const Case& c : cases) {
        UploadUrl url;
        EXPECT_EQ(url.CrackUrl(QString::fromUtf8(c.url)), c.ok) << c.url;
        // Each case starts with a new object, so a Port still at 0 shows that the failed call left
        // it alone. The other columns of a failing case are not compared.
        if (!c.ok) {
            EXPECT_EQ(url.Port, 0) << c.url;
            continue;
        }
        EXPECT_EQ(url.Scheme, c.scheme) << c.url;
        EXPECT_EQ(url.HostHame, QString::fromUtf8(c.host)) << c.url;
        EXPECT_EQ(url.Port, c.port) << c.url;
        EXPECT_EQ(url.URLPath, QString::fromUtf8(c.path)) << c.url;
        EXPECT_EQ(url.ExtraInfo, QString::fromUtf8(c.extra)) << c.url;
    }
}

TEST(UploadUrl, combinesCanonicalizesAndCreates)
{
    // The last segment "c.jsp" is dropped, leaving /a/b/, then ".." removes "b" and gives /a/. The
    // blank is encoded because no NoEncode flag is passed.
    EXPECT_EQ(UploadUrl::CombineUrl(QStringLiteral("http://h.example.com/a/b/c.jsp"),
                                    QStringLiteral("../d e.jsp?x=1")),
              "http://h.example.com/a/d%20e.jsp?x=1");
    // A relative part that is a full URL replaces the base altogether.
    EXPECT_EQ(UploadUrl::CombineUrl(QStringLiteral("http://h.example.com/a/"),
                                    QStringLiteral("https://other.example.com/z")),
              "https://other.example.com/z");
    EXPECT_EQ(UploadUrl::CombineUrl(QString(), QStringLiteral("x")), QString());
    // Only the scheme is put in lower case; the host keeps its capital H. In the path "." vanishes
    // and "b/.." cancels out, leaving /a/c.
    EXPECT_EQ(UploadUrl::CanonicalizeUrl(QStringLiteral("HTTP://H.example.com/a/./b/../c")),
              "http://H.example.com/a/c");
    EXPECT_EQ(UploadUrl::CanonicalizeUrl(QString()), QString());

    UploadUrl url;
    url.Scheme = UploadUrl::SchemeHttps;
    url.HostHame = QStringLiteral("files.example.com");
    url.Port = 8443;
    url.URLPath = QStringLiteral("/up load.jsp");
    // The query is set without encoding, so its "=" and "&" stay, while the blank in the path
    // above becomes %20.
    url.ExtraInfo = QStringLiteral("?pid=P1&key=k");
    EXPECT_EQ(url.CreateURL(), "https://files.example.com:8443/up%20load.jsp?pid=P1&key=k");
    UploadUrl back;
    // Checks that the host, port and query survive being built and split again. URLPath is not
    // compared: it would come back as "/up%20load.jsp", since CrackUrl does not decode.
    ASSERT_TRUE(back.CrackUrl(url.CreateURL()));
    EXPECT_EQ(back.HostHame, url.HostHame);
    EXPECT_EQ(back.Port, 8443);
    EXPECT_EQ(back.ExtraInfo, url.ExtraInfo);
    // A new value has Scheme 0, for which schemeName gives an empty text, so no URL is made.
    EXPECT_EQ(UploadUrl().CreateURL(), QString());
}

TEST(UploadUrl, queryValuesTravelAsWrittenAndCannotAddParameters)
{
    struct Case {
        const char* value;
        const char* sent;
    };
    // The first group pins down which characters must stay untouched, so widening the escaped set
    // fails here. In the second, "x&key=other" must remain one value: unescaped, it would add a
    // "key" parameter.
    const Case cases[] = {
        // What the service's own values hold goes out byte for byte.
        {"session:9:0123456789abcdef0123456789abcdef", "session:9:0123456789abcdef0123456789abcdef"},
        {"Demo_Talk_Video/Demo_Talk_100.mp4", "Demo_Talk_Video/Demo_Talk_100.mp4"},
        {"{6F1C2B3A-0001-4A00-9B00-000000000001}", "{6F1C2B3A-0001-4A00-9B00-000000000001}"},
        {"PRJ-1001-0001", "PRJ-1001-0001"},
        {"mp4", "mp4"},
        {"a.b~c_d-e!*'();@$,?[]", "a.b~c_d-e!*'();@$,?[]"},
        // What would end, split or change the value is escaped.
        {"TXT & MORE", "TXT%20%26%20MORE"},
        {"x&key=other", "x%26key%3Dother"},
        {"a#b+c%d", "a%23b%2Bc%25d"},
        {"tab\there\r\n\x7f", "tab%09here%0D%0A%7F"},
        {"caf\xc3\xa9", "caf%C3%A9"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const QString sent = UploadUrl::queryValue(QString::fromUtf8(c.value));
        EXPECT_EQ(sent, QString::fromUtf8(c.sent)) << c.value;
        // libcurl takes the address as it stands: the query arrives unchanged.
        UploadUrl url;
        // Also shows that the escaping is enough for libcurl's parser, which refuses raw blanks
        // and control characters. For the empty value the URL simply ends in "name=".
        ASSERT_TRUE(url.CrackUrl(QStringLiteral("http://127.0.0.1:8080/up.jsp?pid=P&name=") + sent))
            << c.value;
        EXPECT_EQ(url.ExtraInfo, QStringLiteral("?pid=P&name=") + sent) << c.value;
    }
}

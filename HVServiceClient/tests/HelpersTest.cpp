// MD5, the XML and text helpers, local/UTC conversion, address checks and the
// common form of the records.

#include "Automation.h"
#include "CMD5.h"
#include "Collection.h"
#include "DateConverter.h"
#include "HVService.h"
#include "InZone.h"
#include "Module1.h"
#include "Quota.h"
#include "ServiceFailure.h"
#include "ServiceUrl.h"
#include "UserAccountInfo.h"


#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QPointer>

#include <memory>

using namespace hvsc;

TEST(CMD5, matchesKnownDigestsAndUsesTheLowByteOfEachCodeUnit)
{
    const CMD5 md5;
    // A null digest means that the loop checks only the length and the letter case; the value is
    // then compared separately below.
    struct Case {
        QString text;
        const char* digest;
    };
    const Case cases[] = {
        {QString(), "d41d8cd98f00b204e9800998ecf8427e"},
        // RFC 1321, appendix A.5.
        {QStringLiteral("abc"), "900150983cd24fb0d6963f7d28e17f72"},
        {QStringLiteral("The quick brown fox jumps over the lazy dog"),
         "9e107d9d372bb6826bd81d3542a419d6"},
        // U+00E9 is the single byte 0xE9, not its two UTF-8 bytes.
        {QString(QChar(0xE9)), "3406877694691ddd1dfb0aca54681407"},
        // U+20AC contributes 0xAC only; U+41 and U+141 both give "A".
        {QString(QChar(0x20AC)), nullptr},
        {QString(QChar(0x141)), "7fc56270e7a70fa81a5935b72eacbe29"},
    };
    for (const Case& c : cases) {
        const QString digest = md5.MD5(c.text);
        // Sixteen digest bytes make 32 hexadecimal digits, and they must be lower case.
        EXPECT_EQ(digest.size(), 32);
        EXPECT_EQ(digest, digest.toLower());
        if (c.digest) {
            EXPECT_EQ(digest, QLatin1String(c.digest)) << c.text.toStdString();
        }
    }
    // The expected digest comes from Qt's own MD5 over the single byte 0xAC, independently of the
    // class under test.
    const QByteArray ac(1, char(0xAC));
    EXPECT_EQ(md5.MD5(QString(QChar(0x20AC))),
              QString::fromLatin1(QCryptographicHash::hash(ac, QCryptographicHash::Md5).toHex()));
    // The low bytes of U+4E41 and U+0142 are 0x41 and 0x42, so the text hashes as "ABc" does.
    EXPECT_EQ(md5.MD5(QString::fromUtf16(u"\u4E41\u0142c")), md5.MD5(QStringLiteral("ABc")));
}

TEST(Module1, escapesXmlCharactersOnce)
{
    EXPECT_EQ(Module1::escapeXml(QStringLiteral("a & b < c > d \" e ' f")),
              "a &amp; b &lt; c &gt; d &quot; e &apos; f");
    // Text that already looks escaped is escaped again: the ampersand of "&amp;" is treated like
    // any other. Callers must therefore pass raw text, and just once.
    EXPECT_EQ(Module1::escapeXml(QStringLiteral("&amp;")), "&amp;amp;");
}

TEST(Module1, readsAttributesNodesAndPaths)
{
    pugi::xml_document doc;
    // The b element mixes plain text, a child element and a CDATA section, so one node covers each
    // kind of text that getNodeText has to gather.
    doc.load_string("<a x=\"1\" empty=\"\"><b>one<c>two</c><![CDATA[<three>]]></b></a>");
    const pugi::xml_node a = doc.child("a");
    // A null node is accepted and gives the default, so a caller can pass the result of a failed
    // child lookup straight in.
    EXPECT_EQ(Module1::getAttributeValue(pugi::xml_node(), QStringLiteral("x"), QStringLiteral("d")), "d");
    EXPECT_EQ(Module1::getAttributeValue(a, QStringLiteral("y"), QStringLiteral("d")), "d");
    // The default stands in for a missing attribute only; one that is present but empty stays
    // empty.
    EXPECT_EQ(Module1::getAttributeValue(a, QStringLiteral("empty"), QStringLiteral("d")), "");
    EXPECT_EQ(Module1::getAttributeValue(a, QStringLiteral("x"), QStringLiteral("d")), "1");
    // The text of nested elements is included in document order: "one", then "two" from c, then
    // the CDATA content.
    EXPECT_EQ(Module1::getNodeText(a.child("b"), {}), "onetwo<three>");
    EXPECT_EQ(Module1::getNodeText(pugi::xml_node(), QStringLiteral("dflt")), "dflt");

    const QString xml = QStringLiteral("<ASSET><NAME>Talk</NAME><META><L>x</L></META></ASSET>");
    // The path starts with the name of the root element, not below it.
    EXPECT_EQ(Module1::getXmlValue(xml, QStringLiteral("ASSET/META/L")), "x");
    // A path that matches nothing, empty text and XML that does not parse all give an empty string
    // without an exception.
    EXPECT_EQ(Module1::getXmlValue(xml, QStringLiteral("ASSET/NONE")), "");
    EXPECT_EQ(Module1::getXmlValue(QString(), QStringLiteral("ASSET")), "");
    EXPECT_EQ(Module1::getXmlValue(QStringLiteral("<ASSET>"), QStringLiteral("ASSET")), "");
    // A bad path does throw, unlike bad XML: the first of these selects a text node instead of an
    // element, and the second is not a valid expression.
    EXPECT_THROW(Module1::getXmlValue(xml, QStringLiteral("ASSET/NAME/text()")), ServiceFailure);
    EXPECT_THROW(Module1::getXmlValue(xml, QStringLiteral("ASSET[")), ServiceFailure);
}

TEST(Module1, stripsControlCharactersAndSanitisesNames)
{
    // The null character is appended separately because fromUtf16 without a length stops at the
    // first null. Of the control characters here, only the tab survives.
    QString text = QString::fromUtf16(u"a\r\nb\tc\u000Cd\u000Be") + QChar(0) + QStringLiteral("f");
    EXPECT_EQ(Module1::stripControlChars(text), QStringLiteral("ab\tcdef"));
    EXPECT_EQ(text, QStringLiteral("ab\tcdef"));  // written back

    struct Case {
        const char* in;
        bool underscores;
        const char* out;
    };
    // Spaces become underscores only when the flag is set. Punctuation is removed and not
    // replaced, and the dot goes with it, so "(final).wmv" ends as "finalwmv". Hyphens and
    // underscores are kept.
    const Case cases[] = {
        {"Sales Talk: Part 2 (final).wmv", true, "Sales_Talk_Part_2_finalwmv"},
        {"Sales Talk: Part 2 (final).wmv", false, "Sales Talk Part 2 finalwmv"},
        {"~`!@#$%^&*()+={}[]|\\:;\"'<>,?/.keep-_", false, "keep-_"},
    };
    for (const Case& c : cases) {
        // sanitizeName changes its argument as well as returning the result, so each case works on
        // its own copy.
        QString name = QString::fromUtf8(c.in);
        EXPECT_EQ(Module1::sanitizeName(name, c.underscores), QString::fromUtf8(c.out)) << c.in;
        EXPECT_EQ(name, QString::fromUtf8(c.out));
    }
}

TEST(DateConverter, convertsEachDateWithTheRulesOfItsOwnDate)
{
    // This must come before the cases, because Qt::LocalTime values are interpreted in the zone
    // that is current for the process.
    InZone zone("America/New_York");
    struct Case {
        QDateTime local;
        QDateTime utc;
    };
    // The first two dates share a month but lie on either side of 11 March 2007, when daylight
    // time began in New York. Midnight is therefore 05:00 UTC on the first and 04:00 UTC on the
    // second.
    const Case cases[] = {
        // Standard time: five hours behind UTC.
        {QDateTime(QDate(2007, 3, 1), QTime(0, 0), Qt::LocalTime),
         QDateTime(QDate(2007, 3, 1), QTime(5, 0), Qt::UTC)},
        {QDateTime(QDate(2007, 3, 31), QTime(0, 0), Qt::LocalTime),
         QDateTime(QDate(2007, 3, 31), QTime(4, 0), Qt::UTC)},
        // Summer time: four hours, whatever the season is now.
        {QDateTime(QDate(2007, 7, 1), QTime(12, 0), Qt::LocalTime),
         QDateTime(QDate(2007, 7, 1), QTime(16, 0), Qt::UTC)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateConverter::localToUtc(c.local), c.utc) << c.local.toString().toStdString();
        const QDateTime back = DateConverter::utcToLocal(c.utc);
        // Date and time are compared separately, so the check covers the clock reading and not how
        // the result is tagged.
        EXPECT_EQ(back.date(), c.local.date());
        EXPECT_EQ(back.time(), c.local.time());
    }
    // This offset belongs to the moment the test runs, so either season's value is accepted. West
    // of Greenwich it is negative.
    const int offset = DateConverter::getUtcOffsetSeconds();
    EXPECT_TRUE(offset == -5 * 3600 || offset == -4 * 3600) << offset;
}

TEST(DateConverter, zoneWithoutDaylightTimeUsesOneOffset)
{
    InZone zone("Asia/Tokyo");
    for (int month : {1, 7}) {
        // Nine in the morning minus nine hours is midnight UTC on the same date, in January as in
        // July.
        const QDateTime local(QDate(2020, month, 1), QTime(9, 0), Qt::LocalTime);
        EXPECT_EQ(DateConverter::localToUtc(local),
                  QDateTime(QDate(2020, month, 1), QTime(0, 0), Qt::UTC));
    }
    EXPECT_EQ(DateConverter::getUtcOffsetSeconds(), 9 * 3600);
}

TEST(ServiceUrl, plainHttpOnlyReachesThisComputer)
{
    struct Case {
        const char* url;
        bool sendable;
    };
    const Case cases[] = {
        {"https://api.halvora.com/services/Login", true},
        {"http://127.0.0.1:8080/services/Login", true},
        {"http://127.9.9.9/services/Login", true},
        {"http://localhost:5000/x", true},
        {"http://[::1]:5000/x", true},
        {"http://api.halvora.com/services/Login", false},
        {"http://10.0.0.1/services/Login", false},
        {"http://127.0.0.1.evil.com/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"not a url", false},
    };
    // whyNotSendable returns the reason for a refusal, so an empty string means the address may be
    // used.
    for (const Case& c : cases)
        EXPECT_EQ(ServiceUrl::whyNotSendable(QUrl(QString::fromLatin1(c.url))).isEmpty(), c.sendable)
            << c.url;
}

TEST(ServiceUrl, followsHandedBackAddressesOnlyOnTheServicesHostOrDomain)
{
    struct Case {
        const char* base;
        const char* candidate;
        bool trusted;
    };
    // Sibling hosts, the parent domain and deeper subdomains match, and the port does not matter.
    // A match must begin at a dot: evilhalvora.com ends in the right letters but is another
    // domain. A bare top-level name is not enough, numeric addresses share no domain, and an empty
    // base matches nothing.
    const Case cases[] = {
        {"https://api.halvora.com", "https://api.halvora.com/upload", true},
        {"https://api.halvora.com", "https://lic.halvora.com", true},
        {"https://api.halvora.com", "https://halvora.com/x", true},
        {"https://api.halvora.com", "https://node7.eu.halvora.com:8443/", true},
        {"https://api.halvora.com", "http://lic.halvora.com", false},  // plain http
        {"https://api.halvora.com", "https://halvora.com.evil.net", false},
        {"https://api.halvora.com", "https://evilhalvora.com", false},
        {"https://api.halvora.com", "https://user:pw@lic.halvora.com", false},
        {"https://api.halvora.com", "javascript:alert(1)", false},
        {"https://halvora.com", "https://x.halvora.com", true},
        {"https://halvora.com", "https://com", false},
        {"http://127.0.0.1:4000", "http://127.0.0.1:4001/node", true},
        {"http://127.0.0.1:4000", "http://localhost:4001", true},
        {"http://127.0.0.1:4000", "https://lic.halvora.com", false},
        {"https://10.1.1.1", "https://10.1.1.2", false},
        {"", "https://lic.halvora.com", false},
    };
    // The function takes the candidate first and the base second, the reverse of the order in the
    // table.
    for (const Case& c : cases)
        EXPECT_EQ(ServiceUrl::isTrustedServiceUrl(QString::fromLatin1(c.candidate),
                                                  QString::fromLatin1(c.base)),
                  c.trusted)
            << c.base << " -> " << c.candidate;
}

TEST(Records, companionFlagsTellWhetherAFieldWasAssigned)
{
    // The record is created and used by name alone, so this also covers the route that automation
    // callers take.
    std::unique_ptr<QObject> quota(automation::createObject(QStringLiteral("HVSC.Quota")));
    ASSERT_NE(quota, nullptr);
    const char* fields[] = {"name", "units", "quotatype", "limit", "guid", "failAction", "used"};
    for (const char* field : fields) {
        const QString occurs = QString::fromLatin1(field) + QStringLiteral("Occurs");
        EXPECT_FALSE(automation::invoke(quota.get(), occurs).value.toBool()) << field;
        // The two numeric fields get 0.0 and the others an empty string. These equal the usual
        // defaults, so a companion worked out from the content would stay false and fail the
        // check.
        const QVariant empty = QString::fromLatin1(field) == QLatin1String("limit")
                                       || QString::fromLatin1(field) == QLatin1String("used")
                                   ? QVariant(0.0)
                                   : QVariant(QString());
        ASSERT_TRUE(automation::invoke(quota.get(), QString::fromLatin1(field), {empty})) << field;
        EXPECT_TRUE(automation::invoke(quota.get(), occurs).value.toBool()) << field;
    }
    // Clearing a companion keeps the value.
    ASSERT_TRUE(automation::invoke(quota.get(), QStringLiteral("name"), {QStringLiteral("Disk")}));
    // The companion and the value are stored separately: after this the name still reads "Disk"
    // although it is marked as not assigned.
    ASSERT_TRUE(automation::invoke(quota.get(), QStringLiteral("nameOccurs"), {false}));
    EXPECT_EQ(automation::invoke(quota.get(), QStringLiteral("name")).value, QStringLiteral("Disk"));
    EXPECT_FALSE(automation::invoke(quota.get(), QStringLiteral("nameOccurs")).value.toBool());

    std::unique_ptr<QObject> account(automation::createObject(QStringLiteral("HVSC.UserAccountInfo")));
    ASSERT_NE(account, nullptr);
    // Plain yes/no fields start false as well, just like a companion.
    for (const char* flag : {"SSLDisabled", "SSLOptional", "SSLRequired", "hasReadTerms",
                             "trialAccount", "accountNameOccurs"})
        EXPECT_FALSE(automation::invoke(account.get(), QString::fromLatin1(flag)).value.toBool());
}

TEST(Records, collectionIsOneBasedAndKeepsTheObjectsItHolds)
{
    std::unique_ptr<QObject> object(automation::createObject(QStringLiteral("HVSC.Collection")));
    auto* list = qobject_cast<Collection*>(object.get());
    ASSERT_NE(list, nullptr);
    // A QPointer turns null when its object is deleted, which lets the last check see whether the
    // collection deleted the quota.
    QPointer<Quota> quota = new Quota;
    list->Add(QVariant::fromValue<QObject*>(quota.data()));
    list->Add(QStringLiteral("text"));
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(list->itemAs<Quota>(1), quota.data());
    EXPECT_EQ(automation::invoke(list, QStringLiteral("Item"), {2}).value, QStringLiteral("text"));
    // Index 0 lies before the first item. Through invoke the error arrives as a Failed status and
    // not as an exception.
    EXPECT_EQ(automation::invoke(list, QStringLiteral("Item"), {0}).status,
              automation::CallStatus::Failed);
    // Deleting the collection deletes the objects added to it, so nothing else may delete them.
    // The list pointer dangles from here on.
    object.reset();
    EXPECT_TRUE(quota.isNull());
}

TEST(HVServiceAddresses, relativeAddressesFromRepliesResolveAgainstTheService)
{
    struct Case {
        const char* base;
        const char* given;
        const char* resolved;
    };
    // A relative address is placed below the base's whole path, so "icons/a.png" lands under
    // /halvora; ordinary URL resolution would replace that last segment because the base has no
    // trailing slash. A leading slash starts again at the host. Without a base the address is
    // returned unchanged.
    const Case cases[] = {
        {"http://127.0.0.1:8080", "/pictures/blue.png", "http://127.0.0.1:8080/pictures/blue.png"},
        {"http://127.0.0.1:8080", "pictures/blue.png", "http://127.0.0.1:8080/pictures/blue.png"},
        {"https://svc.example.com/halvora", "icons/a.png?s=1&t=2",
         "https://svc.example.com/halvora/icons/a.png?s=1&t=2"},
        {"https://svc.example.com/halvora", "/icons/a.png", "https://svc.example.com/icons/a.png"},
        // Absolute addresses and nothing at all stay as they are.
        {"http://127.0.0.1:8080", "http://cdn.example.com/a.png", "http://cdn.example.com/a.png"},
        {"http://127.0.0.1:8080", "", ""},
        {"", "/pictures/blue.png", "/pictures/blue.png"},
    };
    for (const Case& c : cases) {
        // A new service for each case keeps one base address from carrying over into the next.
        HVService service;
        service.SetServiceBaseUrl(QString::fromUtf8(c.base));
        EXPECT_EQ(service.resolveAddress(QString::fromUtf8(c.given)), QString::fromUtf8(c.resolved))
            << c.base << " + " << c.given;
    }
}

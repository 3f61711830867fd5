// The request and reply forms, without a network: what the envelope carries
// and how replies, nil and missing elements and every fault form are read.

#include "HVWire.h"
#include "InZone.h"
#include "ServiceFailure.h"
#include "SoapEnvelope.h"
#include "SoapReply.h"


#include <gtest/gtest.h>

#include <pugixml.hpp>

using hvsc::ServiceFailure;
using hvsc::SoapEnvelope;
using hvsc::SoapFault;
using hvsc::SoapParam;
using hvsc::SoapReply;

namespace {

// Used to build the replies, to check the namespace of the envelope sent, and as the expected
// namespace of a fault code with the soapenv prefix.
const char* kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";

// Puts the body in as raw XML, so callers escape text themselves and may use the xsi and soapenv
// prefixes declared here. The three-argument form of arg() fills all places in one pass, so a
// percent sign in the body is not taken for a place marker.
QByteArray wrapBody(const QString& body, const QString& extraNs = {})
{
    return QStringLiteral("<?xml version=\"1.0\"?>"
                          "<soapenv:Envelope xmlns:soapenv=\"%1\" "
                          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                          "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" %2>"
                          "<soapenv:Body>%3</soapenv:Body></soapenv:Envelope>")
        .arg(QLatin1String(kEnvelopeNs), extraNs, body)
        .toUtf8();
}

// Adds the operation's response element, whose first child is what returnElement() hands out. An
// empty argument gives a valid reply that has no return element.
QByteArray response(const QString& returnXml)
{
    return wrapBody(QStringLiteral("<ns1:opResponse xmlns:ns1=\"urn:x\">%1</ns1:opResponse>")
                        .arg(returnXml));
}

}  // namespace

// The bytes are parsed again and the tree is checked, so differences in spacing or escaping style
// do not matter. The prefixes in the type attributes do, as they are looked up literally.
TEST(SoapEnvelope, carriesMethodParametersInOrderWithTheirTypes)
{
    SoapEnvelope envelope(QStringLiteral("userLogin"), QStringLiteral("http://halvora.com/services/Login"));
    // The value holds all five characters that XML reserves, so it survives only if the text is
    // escaped.
    envelope.add(SoapParam::string(QStringLiteral("key"), QStringLiteral("a<b>&\"c'")));
    envelope.add(SoapParam::integer(QStringLiteral("count"), -42));
    envelope.add(SoapParam::boolean(QStringLiteral("flag"), true));
    // The second item would close a CDATA section and the element itself if it were written raw.
    envelope.add(SoapParam::stringArray(QStringLiteral("names"),
                                        {QStringLiteral("x"), QStringLiteral("]]></names>")}));
    envelope.add(SoapParam::string(QStringLiteral("empty"), QString()));

    const QByteArray bytes = envelope.serialize();
    pugi::xml_document document;
    ASSERT_TRUE(document.load_buffer(bytes.constData(), bytes.size())) << bytes.constData();

    const pugi::xml_node root = document.document_element();
    EXPECT_EQ(SoapReply::localName(root), "Envelope");
    EXPECT_EQ(SoapReply::namespaceOf(root), kEnvelopeNs);
    const pugi::xml_node body = root.first_child();
    EXPECT_EQ(SoapReply::localName(body), "Body");
    const pugi::xml_node method = body.first_child();
    EXPECT_EQ(SoapReply::localName(method), "userLogin");
    EXPECT_EQ(SoapReply::namespaceOf(method), "http://halvora.com/services/Login");

    struct Expected {
        const char* name;
        const char* type;
        const char* text;
    };
    // In the order of the add() calls, since the loop walks the siblings in step with this table.
    // The text of the array is that of its items joined: "x" followed by "]]></names>".
    const Expected expected[] = {{"key", "xsd:string", "a<b>&\"c'"},
                                 {"count", "xsd:int", "-42"},
                                 {"flag", "xsd:boolean", "true"},
                                 {"names", "SOAP-ENC:Array", "x]]></names>"},
                                 {"empty", "xsd:string", ""}};
    pugi::xml_node param = method.first_child();
    for (const Expected& e : expected) {
        ASSERT_TRUE(param) << e.name;
        EXPECT_EQ(SoapReply::localName(param), e.name);
        // The parameters must stay outside any namespace. If the method element declared its own
        // as the default one, they would inherit it.
        EXPECT_EQ(SoapReply::namespaceOf(param), "") << e.name;
        EXPECT_STREQ(param.attribute("xsi:type").value(), e.type) << e.name;
        EXPECT_EQ(SoapReply::toText(param), QString::fromUtf8(e.text)) << e.name;
        param = param.next_sibling();
    }
    // After five steps there must be no further parameter.
    EXPECT_FALSE(param);
    const pugi::xml_node names = method.child("names");
    // The array states its length in the type attribute, so the number in brackets has to follow
    // the number of items.
    EXPECT_STREQ(names.attribute("SOAP-ENC:arrayType").value(), "xsd:string[2]");
    EXPECT_STREQ(names.last_child().child_value(), "]]></names>");
}

// Berlin is an hour ahead of UTC in winter and two hours in summer; summer time began on
// 25 March 2007 at 2:00 and ended on 28 October 2007 at 3:00.
TEST(SoapEnvelope, sendsDatesInUtcWithTheRulesOfTheirOwnDate)
{
    // Must come before the table, whose local times are interpreted in the zone then in force.
    InZone zone("Europe/Berlin");
    struct Case {
        QDateTime local;
        const char* sent;
    };
    // The offset is that of the date being sent, not of today. On 25 March, 1:30 is still one hour
    // ahead and becomes 0:30, while 3:30 is two hours ahead and becomes 1:30. On 1 July the two
    // hours move 0:15:09 back into 30 June, and on 28 October 4:00 is past the change and loses
    // just one hour.
    const Case cases[] = {
        {QDateTime(QDate(2007, 3, 1), QTime(12, 0), Qt::LocalTime), "2007-03-01T11:00:00Z"},
        {QDateTime(QDate(2007, 3, 25), QTime(1, 30), Qt::LocalTime), "2007-03-25T00:30:00Z"},
        {QDateTime(QDate(2007, 3, 25), QTime(3, 30), Qt::LocalTime), "2007-03-25T01:30:00Z"},
        {QDateTime(QDate(2007, 7, 1), QTime(0, 15, 9), Qt::LocalTime), "2007-06-30T22:15:09Z"},
        {QDateTime(QDate(2007, 10, 28), QTime(4, 0), Qt::LocalTime), "2007-10-28T03:00:00Z"},
    };
    for (const Case& c : cases) {
        SoapEnvelope envelope(QStringLiteral("op"), QStringLiteral("urn:x"));
        envelope.add(SoapParam::dateTime(QStringLiteral("from"), c.local));
        const QByteArray bytes = envelope.serialize();
        pugi::xml_document document;
        ASSERT_TRUE(document.load_buffer(bytes.constData(), bytes.size())) << bytes.constData();
        // Steps from the envelope to the body, the method and its only parameter.
        const pugi::xml_node from = document.document_element().first_child().first_child().first_child();
        EXPECT_STREQ(from.attribute("xsi:type").value(), "xsd:dateTime") << c.sent;
        EXPECT_STREQ(from.child_value(), c.sent);
    }
}

TEST(SoapReply, readsScalarsAndTheirConversions)
{
    struct Case {
        const char* value;
        const char* kind;
        QVariant expected;  // invalid: the conversion fails
    };
    // The failing numbers lie one past the limit: 2147483647 is the largest int and 32767 the
    // largest short. Spaces around a number are accepted, and a Boolean may be a digit but not
    // "yes". The last value is written escaped because it goes into the XML as it stands.
    const Case cases[] = {
        {"true", "bool", true},      {"0", "bool", false},        {"yes", "bool", QVariant()},
        {" 123 ", "int", 123},       {"2147483648", "int", QVariant()},
        {"32767", "short", 32767},   {"32768", "short", QVariant()},
        {"12.5", "double", 12.5},    {"1e3", "double", 1000.0},   {"abc", "double", QVariant()},
        {"x &amp; y", "text", QStringLiteral("x & y")},
    };
    for (const Case& c : cases) {
        const SoapReply reply =
            SoapReply::parse(response(QStringLiteral("<opReturn>%1</opReturn>").arg(c.value)));
        const pugi::xml_node r = reply.returnElement();
        // Wraps the conversions in one function so that the call happens inside the checks below,
        // where EXPECT_THROW can catch its exception.
        auto read = [&]() -> QVariant {
            const QString kind = QString::fromLatin1(c.kind);
            if (kind == QLatin1String("bool"))
                return SoapReply::toBoolean(r);
            if (kind == QLatin1String("int"))
                return SoapReply::toInt(r);
            // Widened to int because the table holds its expected numbers as int.
            if (kind == QLatin1String("short"))
                return int(SoapReply::toShort(r));
            if (kind == QLatin1String("double"))
                return SoapReply::toDouble(r);
            return SoapReply::toText(r);
        };
        if (c.expected.isValid())
            EXPECT_EQ(read(), c.expected) << c.value << " as " << c.kind;
        else
            EXPECT_THROW(read(), ServiceFailure) << c.value << " as " << c.kind;
    }
}

TEST(SoapReply, readsNilAsEmptyAndMissingAsFailure)
{
    // The mark wins over the content: "ignored" is not read, and the conversions give an empty
    // text, false and 0 without throwing. A caller that must tell nil from a real 0 has to ask
    // isNil().
    const SoapReply nil = SoapReply::parse(
        response(QStringLiteral("<opReturn xsi:nil=\"true\">ignored</opReturn>")));
    EXPECT_TRUE(SoapReply::isNil(nil.returnElement()));
    EXPECT_EQ(SoapReply::toText(nil.returnElement()), "");
    EXPECT_FALSE(SoapReply::toBoolean(nil.returnElement()));
    EXPECT_EQ(SoapReply::toInt(nil.returnElement()), 0);

    // A nil attribute outside the XML Schema instance namespace is not a nil mark.
    const SoapReply foreign = SoapReply::parse(
        response(QStringLiteral("<opReturn xmlns:q=\"urn:q\" q:nil=\"true\">7</opReturn>")));
    EXPECT_FALSE(SoapReply::isNil(foreign.returnElement()));

    // Parsing accepts a response without a return element, and the failure comes only when that
    // element is asked for.
    const SoapReply missing = SoapReply::parse(response(QString()));
    EXPECT_THROW(missing.returnElement(), ServiceFailure);

    const SoapReply record = SoapReply::parse(
        response(QStringLiteral("<opReturn><accountID>5</accountID></opReturn>")));
    // Fields are found by name, and one that is absent throws, whereas a nil one reads as empty.
    EXPECT_EQ(SoapReply::toInt(SoapReply::child(record.returnElement(), "accountID")), 5);
    EXPECT_THROW(SoapReply::child(record.returnElement(), "accountName"), ServiceFailure);
}

TEST(SoapReply, rejectsWhatIsNotASoapReply)
{
    // The third and fourth cases are well-formed XML, so being parseable is not enough: the root
    // must be an Envelope in the SOAP namespace, and its body must hold an element.
    const QByteArray cases[] = {
        "",
        "not xml",
        "<html><body>Exception: boom</body></html>",
        "<Envelope><Body><x/></Body></Envelope>",  // no SOAP namespace
        wrapBody(QString()),                      // empty body
    };
    // Here parse() itself throws, so a SoapReply object always has a body element to look at.
    for (const QByteArray& bytes : cases)
        EXPECT_THROW(SoapReply::parse(bytes), ServiceFailure) << bytes.constData();
}

TEST(SoapReply, readsDatesAsLocalTime)
{
    struct Case {
        const char* text;
        QDateTime utc;
    };
    // All four mean 5:00 UTC on 1 March, the second with 250 ms more. The offset is subtracted,
    // 7:00 minus 2 hours, and a time without any zone is taken as UTC and not as local time.
    const Case cases[] = {
        {"2007-03-01T05:00:00Z", QDateTime(QDate(2007, 3, 1), QTime(5, 0), Qt::UTC)},
        {"2007-03-01T05:00:00.250Z", QDateTime(QDate(2007, 3, 1), QTime(5, 0, 0, 250), Qt::UTC)},
        {"2007-03-01T07:00:00+02:00", QDateTime(QDate(2007, 3, 1), QTime(5, 0), Qt::UTC)},
        {"2007-03-01T05:00:00", QDateTime(QDate(2007, 3, 1), QTime(5, 0), Qt::UTC)},
    };
    for (const Case& c : cases) {
        const SoapReply reply =
            SoapReply::parse(response(QStringLiteral("<r>%1</r>").arg(c.text)));
        // Converted back to UTC because this loop runs in whatever zone the computer has.
        EXPECT_EQ(SoapReply::toLocalDateTime(reply.returnElement()).toUTC(), c.utc) << c.text;
    }

    // On Berlin's wall clock, on both sides of the start of summer time (see above).
    InZone zone("Europe/Berlin");
    struct WallClock {
        const char* text;
        QDate date;
        QTime time;
    };
    // The first two are an hour apart in UTC but two hours apart on the clock, 1:30 and 3:30, as
    // the hour from 2:00 is skipped. The third lands on the next day. They are the reverse of
    // cases in the sending test above.
    const WallClock wallClocks[] = {
        {"2007-03-25T00:30:00Z", QDate(2007, 3, 25), QTime(1, 30)},
        {"2007-03-25T01:30:00Z", QDate(2007, 3, 25), QTime(3, 30)},
        {"2007-06-30T22:15:09Z", QDate(2007, 7, 1), QTime(0, 15, 9)},
    };
    for (const WallClock& c : wallClocks) {
        const SoapReply reply =
            SoapReply::parse(response(QStringLiteral("<r>%1</r>").arg(c.text)));
        const QDateTime local = SoapReply::toLocalDateTime(reply.returnElement());
        EXPECT_EQ(local.date(), c.date) << c.text;
        EXPECT_EQ(local.time(), c.time) << c.text;
    }
    // There is no 30 February, and the date is refused, not rolled over into March.
    const SoapReply bad = SoapReply::parse(response(QStringLiteral("<r>2007-02-30T00:00:00Z</r>")));
    EXPECT_THROW(SoapReply::toLocalDateTime(bad.returnElement()), ServiceFailure);
}

// The fault texts, for a full fault and for faults that leave parts out.
TEST(SoapReply, buildsEveryFaultFormFromPartsFoundByName)
{
    // The code's prefix is resolved through the declaration on the Fault element, so
    // "c:Server.Busy" yields the code Server.Busy and the namespace behind c.
    const QString full = QStringLiteral(
        "<soapenv:Fault xmlns:c=\"http://halvora.com/faults\">"
        "<faultcode>c:Server.Busy</faultcode><faultstring>It is busy</faultstring>"
        "<faultactor>http://node</faultactor>"
        "<detail><reason>load</reason><hint>later</hint></detail></soapenv:Fault>");
    const QString noActorNoDetail = QStringLiteral(
        "<soapenv:Fault><faultcode>soapenv:Client</faultcode>"
        "<faultstring>Bad input</faultstring></soapenv:Fault>");
    // Parts in an unusual order are still read by their names.
    const QString reordered = QStringLiteral(
        "<soapenv:Fault xmlns:c=\"urn:c\"><faultstring>Late code</faultstring>"
        "<faultcode>c:X</faultcode></soapenv:Fault>");

    using Form = SoapFault::Form;
    struct Case {
        QString fault;
        Form form;
        QString text;
    };
    // Each longer form extends the one before. Three and four parts end with a space, and Long
    // goes on with the texts of the detail's children. A missing part leaves its separator:
    // without an actor the text ends in two spaces, and without a detail as well in three. Quiet
    // gives no text at all.
    const Case cases[] = {
        {full, Form::Bare, QStringLiteral("Fault:")},
        {full, Form::CodeOnly, QStringLiteral("Fault:Server.Busy")},
        {full, Form::TwoPart, QStringLiteral("Fault:Server.Busy http://halvora.com/faults")},
        {full, Form::ThreePart,
         QStringLiteral("Fault:Server.Busy http://halvora.com/faults It is busy ")},
        {full, Form::FourPart,
         QStringLiteral("Fault:Server.Busy http://halvora.com/faults It is busy http://node ")},
        {full, Form::Long,
         QStringLiteral(
             "Fault:Server.Busy http://halvora.com/faults It is busy http://node load later")},
        {noActorNoDetail, Form::FourPart,
         QStringLiteral("Fault:Client %1 Bad input  ").arg(QLatin1String(kEnvelopeNs))},
        {noActorNoDetail, Form::Long,
         QStringLiteral("Fault:Client %1 Bad input   ").arg(QLatin1String(kEnvelopeNs))},
        {reordered, Form::ThreePart, QStringLiteral("Fault:X urn:c Late code ")},
        {full, Form::Quiet, QString()},
    };
    for (const Case& c : cases) {
        // The fault stands directly in the body, so wrapBody() is used and not response(), which
        // would put it one level too deep.
        const SoapReply reply = SoapReply::parse(wrapBody(c.fault));
        // fault() is read only after the reply is known to be one.
        ASSERT_TRUE(reply.isFault());
        EXPECT_EQ(reply.fault().text(c.form), c.text) << c.fault.toStdString();
    }
}

// Position and exact local name decide. A Fault inside the response element is ordinary content, a
// lower-case "fault" does not count, and the namespace is not compared, so x:Fault in a foreign
// one is a fault too.
TEST(SoapReply, aFaultIsTheFirstBodyElementNamedFault)
{
    EXPECT_FALSE(SoapReply::parse(response(QStringLiteral("<Fault/>"))).isFault());
    EXPECT_FALSE(SoapReply::parse(wrapBody(QStringLiteral("<fault/>"))).isFault());
    EXPECT_TRUE(SoapReply::parse(wrapBody(QStringLiteral("<x:Fault xmlns:x=\"urn:y\"/>"))).isFault());
}

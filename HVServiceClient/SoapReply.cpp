#include "SoapReply.h"

#include "DateConverter.h"
#include "HVWire.h"
#include "Module1.h"
#include "ServiceFailure.h"

#include <QRegularExpression>

#include <cstring>

namespace hvsc {

namespace {

[[noreturn]] void fail(const QString& description)
{
    throw ServiceFailure(ServiceFailure::Kind::Other, description);
}

QString prefixOf(const char* qualifiedName)
{
    const QString name = QString::fromUtf8(qualifiedName);
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : name.left(colon);
}

QString afterColon(const QString& name)
{
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    return colon < 0 ? name : name.mid(colon + 1);
}

// The namespace bound to `prefix` ("" for the default namespace) where `node` stands.
QString resolvePrefix(pugi::xml_node node, const QString& prefix)
{
    const std::string attribute =
        prefix.isEmpty() ? std::string("xmlns") : "xmlns:" + prefix.toStdString();
    for (; node; node = node.parent()) {
        if (node.type() != pugi::node_element)
            continue;
        if (const pugi::xml_attribute a = node.attribute(attribute.c_str()))
            return QString::fromUtf8(a.value());
    }
    if (prefix == QLatin1String("xml"))
        return QStringLiteral("http://www.w3.org/XML/1998/namespace");
    return {};
}

pugi::xml_node firstChildElement(const pugi::xml_node& parent)
{
    for (pugi::xml_node child : parent.children())
        if (child.type() == pugi::node_element)
            return child;
    return {};
}

pugi::xml_node childByLocalName(const pugi::xml_node& parent, const QString& name)
{
    for (pugi::xml_node child : parent.children())
        if (child.type() == pugi::node_element && SoapReply::localName(child) == name)
            return child;
    return {};
}

QString textOf(const pugi::xml_node& node)
{
    return Module1::getNodeText(node, {});
}

}  // namespace

QString SoapFault::text(Form form) const
{
    const QString codeOnly = QStringLiteral("Fault:") + codeLocalName;
    const QString twoPart = codeOnly + QLatin1Char(' ') + codeNamespace;
    const QString threePart = twoPart + QLatin1Char(' ') + faultString + QLatin1Char(' ');
    switch (form) {
    case Form::Bare: return QStringLiteral("Fault:");
    case Form::CodeOnly: return codeOnly;
    case Form::TwoPart: return twoPart;
    case Form::ThreePart: return threePart;
    case Form::FourPart: return threePart + faultActor + QLatin1Char(' ');
    case Form::Long:
        return QStringList{twoPart, faultString, faultActor, detailFirst, detailSecond}.join(
            QLatin1Char(' '));
    case Form::Quiet: break;
    }
    return {};
}

bool SoapReply::tooManyElements(const QByteArray& bytes)
{
    qsizetype count = 0;
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    for (const char* at = data; (at = static_cast<const char*>(
                                     std::memchr(at, '<', size_t(data + size - at))));) {
        ++at;
        if (at == data + size || (*at != '/' && *at != '!' && *at != '?'))
            if (++count > kMaxElements)
                return true;
    }
    return false;
}

SoapReply SoapReply::parse(const QByteArray& bytes)
{
    if (tooManyElements(bytes))
        fail(QStringLiteral("The service's reply holds more than %1 elements.").arg(kMaxElements));
    SoapReply reply;
    reply.document_ = std::make_shared<pugi::xml_document>();
    const pugi::xml_parse_result parsed =
        reply.document_->load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()));
    if (!parsed)
        fail(QStringLiteral("The service's reply is not well-formed XML (%1).")
                 .arg(QString::fromUtf8(parsed.description())));
    const pugi::xml_node envelope = reply.document_->document_element();
    if (localName(envelope) != QLatin1String("Envelope")
        || namespaceOf(envelope) != QLatin1String(wire::kSoapEnvelopeNs))
        fail(QStringLiteral("The service's reply is not a SOAP envelope."));
    const pugi::xml_node body = childByLocalName(envelope, QStringLiteral("Body"));
    if (!body || namespaceOf(body) != QLatin1String(wire::kSoapEnvelopeNs))
        fail(QStringLiteral("The service's reply has no SOAP body."));
    reply.response_ = firstChildElement(body);
    if (!reply.response_)
        fail(QStringLiteral("The service's reply has an empty SOAP body."));
    return reply;
}

bool SoapReply::isFault() const
{
    return localName(response_) == QLatin1String("Fault");
}

SoapFault SoapReply::fault() const
{
    SoapFault fault;
    const pugi::xml_node code = childByLocalName(response_, QStringLiteral("faultcode"));
    const QString qualified = textOf(code).trimmed();
    fault.codeLocalName = afterColon(qualified);
    const qsizetype colon = qualified.indexOf(QLatin1Char(':'));
    if (code)
        fault.codeNamespace = resolvePrefix(code, colon < 0 ? QString() : qualified.left(colon));
    fault.faultString = textOf(childByLocalName(response_, QStringLiteral("faultstring")));
    fault.faultActor = textOf(childByLocalName(response_, QStringLiteral("faultactor")));
    const pugi::xml_node detail = childByLocalName(response_, QStringLiteral("detail"));
    int index = 0;
    for (pugi::xml_node child : detail.children()) {
        if (child.type() != pugi::node_element)
            continue;
        if (index == 0)
            fault.detailFirst = textOf(child);
        else if (index == 1)
            fault.detailSecond = textOf(child);
        ++index;
    }
    return fault;
}

pugi::xml_node SoapReply::returnElement() const
{
    const pugi::xml_node element = firstChildElement(response_);
    if (!element)
        fail(QStringLiteral("The reply \"%1\" holds no return value.").arg(localName(response_)));
    return element;
}

QString SoapReply::localName(const pugi::xml_node& node)
{
    return afterColon(QString::fromUtf8(node.name()));
}

QString SoapReply::namespaceOf(const pugi::xml_node& node)
{
    return resolvePrefix(node, prefixOf(node.name()));
}

pugi::xml_node SoapReply::child(const pugi::xml_node& parent, const char* name)
{
    const pugi::xml_node found = childByLocalName(parent, QString::fromUtf8(name));
    if (!found)
        fail(QStringLiteral("The element \"%1\" of the reply lacks its \"%2\".")
                 .arg(localName(parent), QString::fromUtf8(name)));
    return found;
}

bool SoapReply::isNil(const pugi::xml_node& element)
{
    for (pugi::xml_attribute a : element.attributes()) {
        const QString name = QString::fromUtf8(a.name());
        if (afterColon(name) != QLatin1String("nil") || !name.contains(QLatin1Char(':')))
            continue;
        if (resolvePrefix(element, prefixOf(a.name())) != QLatin1String(wire::kXsiNs))
            continue;
        const QString value = QString::fromUtf8(a.value()).trimmed();
        return value == QLatin1String("true") || value == QLatin1String("1");
    }
    return false;
}

QString SoapReply::toText(const pugi::xml_node& element)
{
    return isNil(element) ? QString() : textOf(element);
}

bool SoapReply::toBoolean(const pugi::xml_node& element)
{
    if (isNil(element))
        return false;
    const QString text = textOf(element).trimmed();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    fail(QStringLiteral("The value \"%1\" of \"%2\" is not a Boolean.").arg(text, localName(element)));
}

qint32 SoapReply::toInt(const pugi::xml_node& element)
{
    if (isNil(element))
        return 0;
    const QString text = textOf(element).trimmed();
    bool ok = false;
    const qint32 value = text.toInt(&ok);
    if (!ok)
        fail(QStringLiteral("The value \"%1\" of \"%2\" is not a 32-bit integer.")
                 .arg(text, localName(element)));
    return value;
}

qint16 SoapReply::toShort(const pugi::xml_node& element)
{
    if (isNil(element))
        return 0;
    const QString text = textOf(element).trimmed();
    bool ok = false;
    const qint16 value = text.toShort(&ok);
    if (!ok)
        fail(QStringLiteral("The value \"%1\" of \"%2\" is not a 16-bit integer.")
                 .arg(text, localName(element)));
    return value;
}

double SoapReply::toDouble(const pugi::xml_node& element)
{
    if (isNil(element))
        return 0.0;
    QString text = textOf(element).trimmed();
    bool ok = false;
    const double value = text.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok)
        fail(QStringLiteral("The value \"%1\" of \"%2\" is not a number.")
                 .arg(text, localName(element)));
    return value;
}

QDateTime SoapReply::parseDateTime(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(-?\d{4,})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(\.\d+)?(Z|[+-]\d\d:\d\d)?$)"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int msec = 0;
    if (m.hasCaptured(7))
        msec = qRound(m.captured(7).toDouble() * 1000.0);
    int hour = m.captured(4).toInt();
    QTime time(hour == 24 ? 0 : hour, m.captured(5).toInt(), m.captured(6).toInt(),
               qMin(msec, 999));
    if (!date.isValid() || !time.isValid())
        return {};
    QDateTime utc(date, time, Qt::UTC);
    if (hour == 24)
        utc = utc.addDays(1);
    const QString zone = m.captured(8);
    if (!zone.isEmpty() && zone != QLatin1String("Z")) {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        const int seconds = (zone.mid(1, 2).toInt() * 60 + zone.mid(4, 2).toInt()) * 60;
        utc = utc.addSecs(-sign * seconds);
    }
    return utc;
}

QDateTime SoapReply::toLocalDateTime(const pugi::xml_node& element)
{
    if (isNil(element))
        return DateConverter::zeroDate();
    const QString text = textOf(element);
    const QDateTime utc = parseDateTime(text);
    if (!utc.isValid())
        fail(QStringLiteral("The value \"%1\" of \"%2\" is not a date and time.")
                 .arg(text.trimmed(), localName(element)));
    return DateConverter::utcToLocal(utc);
}

}  // namespace hvsc

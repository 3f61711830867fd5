#include "SoapEnvelope.h"

#include "XmlTextHelpers.h"

#include "DateConverter.h"
#include "HVWire.h"

#include <pugixml.hpp>


namespace hvsc {

namespace {

std::string utf8(const QString& text)
{
    return text.toStdString();
}

void writeParam(pugi::xml_node parent, const SoapParam& param, const char* prefix)
{
    pugi::xml_node element = parent.append_child((prefix + utf8(param.name)).c_str());
    switch (param.type) {
    case SoapParam::Type::String:
        element.append_attribute("xsi:type") = "xsd:string";
        AppendText(element, param.value.toString());
        break;
    case SoapParam::Type::Int:
        element.append_attribute("xsi:type") = "xsd:int";
        AppendText(element, QString::number(param.value.toInt()));
        break;
    case SoapParam::Type::Boolean:
        element.append_attribute("xsi:type") = "xsd:boolean";
        AppendText(element, param.value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        break;
    case SoapParam::Type::DateTime:
        element.append_attribute("xsi:type") = "xsd:dateTime";
        if (!param.value.toDateTime().isValid()) {
            element.append_attribute("xsi:nil") = "true";
            break;
        }
        AppendText(element, SoapEnvelope::formatDateTime(param.value.toDateTime()));
        break;
    case SoapParam::Type::StringArray: {
        const QStringList items = param.value.toStringList();
        element.append_attribute("xsi:type") = "SOAP-ENC:Array";
        element.append_attribute("SOAP-ENC:arrayType") =
            QStringLiteral("xsd:string[%1]").arg(items.size()).toStdString().c_str();
        for (const QString& item : items) {
            pugi::xml_node child = element.append_child("item");
            child.append_attribute("xsi:type") = "xsd:string";
            AppendText(child, item);
        }
        break;
    }
    case SoapParam::Type::Struct:
        for (const SoapParam& member : param.members)
            writeParam(element, member, prefix);
        break;
    }
}

}  // namespace

SoapParam SoapParam::string(const QString& name, const QString& value)
{
    return {name, Type::String, value, {}};
}

SoapParam SoapParam::integer(const QString& name, qint32 value)
{
    return {name, Type::Int, value, {}};
}

SoapParam SoapParam::boolean(const QString& name, bool value)
{
    return {name, Type::Boolean, value, {}};
}

SoapParam SoapParam::dateTime(const QString& name, const QDateTime& local)
{
    return {name, Type::DateTime, DateConverter::localToUtc(local), {}};
}

SoapParam SoapParam::nullDateTime(const QString& name)
{
    return {name, Type::DateTime, QDateTime(), {}};
}

SoapParam SoapParam::stringArray(const QString& name, const QStringList& values)
{
    return {name, Type::StringArray, values, {}};
}

SoapParam SoapParam::structure(const QString& name, const QList<SoapParam>& members)
{
    SoapParam param{name, Type::Struct, {}, {}};
    param.members = members;
    return param;
}

SoapEnvelope::SoapEnvelope(const QString& method, const QString& methodNamespace)
    : method_(method), namespace_(methodNamespace)
{
}

void SoapEnvelope::add(const SoapParam& param)
{
    params_.append(param);
}

QString SoapEnvelope::formatDateTime(const QDateTime& utc)
{
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

QByteArray SoapEnvelope::serialize() const
{
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";

    pugi::xml_node envelope = document.append_child("SOAP-ENV:Envelope");
    envelope.append_attribute("xmlns:SOAP-ENV") = wire::kSoapEnvelopeNs;
    envelope.append_attribute("xmlns:SOAP-ENC") = wire::kSoapEncodingNs;
    envelope.append_attribute("xmlns:xsd") = wire::kXsdNs;
    envelope.append_attribute("xmlns:xsi") = wire::kXsiNs;
    envelope.append_attribute("SOAP-ENV:encodingStyle") = wire::kEncodingStyle;

    pugi::xml_node body = envelope.append_child("SOAP-ENV:Body");
    pugi::xml_node method = body.append_child(utf8(QStringLiteral("m:") + method_).c_str());
    method.append_attribute("xmlns:m") = utf8(namespace_).c_str();

    const char* paramPrefix = wire::kQualifiedParameters ? "m:" : "";
    for (const SoapParam& param : params_)
        writeParam(method, param, paramPrefix);

    return XmlBytes(document, pugi::format_raw);
}

}  // namespace hvsc

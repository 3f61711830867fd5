#include "RecordXml.h"

#include "Automation.h"
#include "XmlTextHelpers.h"

#include <cmath>
#include <limits>

namespace hvsc::RecordXml {

pugi::xml_node appendElement(pugi::xml_node parent, const char* name, const QString& text)
{
    pugi::xml_node element = parent.append_child(name);
    AppendText(element, text);
    return element;
}

pugi::xml_node appendCDataElement(pugi::xml_node parent, const char* name, const QString& text)
{
    pugi::xml_node element = parent.append_child(name);
    AppendCData(element, text);
    return element;
}

void setAttribute(pugi::xml_node element, const char* name, const QString& value)
{
    element.append_attribute(name) = XmlLegalText(value).toStdString().c_str();
}

QString documentText(const pugi::xml_document& document)
{
    return QString::fromUtf8(XmlBytes(document, XmlCompact | pugi::format_no_empty_element_tags));
}

bool toFlag(const QString& text, const QString& what)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double number = trimmed.toDouble(&ok);
    if (!ok)
        throw automation::Error(
            QStringLiteral("The %1 mark \"%2\" is neither True nor False.").arg(what, text));
    return number != 0.0;
}

int toWholeNumber(const QString& text, const QString& what)
{
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        throw automation::Error(QStringLiteral("The %1 \"%2\" is not a number.").arg(what, text));
    const double rounded = std::nearbyint(number);
    if (rounded < std::numeric_limits<qint32>::min() || rounded > std::numeric_limits<qint32>::max())
        throw automation::Error(QStringLiteral("The %1 %2 is too large.").arg(what, text));
    return static_cast<int>(rounded);
}

std::unique_ptr<pugi::xml_document> parse(const QString& xml)
{
    auto document = std::make_unique<pugi::xml_document>();
    const QByteArray bytes = xml.toUtf8();
    const pugi::xml_parse_result parsed =
        document->load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()),
                              pugi::parse_default, pugi::encoding_utf8);
    if (!parsed || !document->document_element())
        throw automation::Error(QStringLiteral("The record document is not well-formed XML (%1).")
                                    .arg(QString::fromUtf8(parsed.description())));
    return document;
}

QString childText(const pugi::xml_node& e, const char* name, const QString& defaultValue)
{
    return GetNodeText(e.child(name), defaultValue);
}

}  // namespace hvsc::RecordXml

#include "Module1.h"

#include "ServiceFailure.h"

namespace hvsc::Module1 {

namespace {

void collectText(const pugi::xml_node& node, std::string& out)
{
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            out += child.value();
        else if (child.type() == pugi::node_element)
            collectText(child, out);
    }
}

}  // namespace

QString escapeXml(const QString& value)
{
    QString text = value;
    text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    text.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    text.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    return text;
}

QString getAttributeValue(const pugi::xml_node& element, const QString& name,
                          const QString& defaultValue)
{
    if (!element)
        return defaultValue;
    const pugi::xml_attribute attribute = element.attribute(name.toUtf8().constData());
    if (!attribute)
        return defaultValue;
    return QString::fromUtf8(attribute.value());
}

QString getNodeText(const pugi::xml_node& node, const QString& defaultValue)
{
    if (!node)
        return defaultValue;
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
        return QString::fromUtf8(node.value());
    std::string text;
    collectText(node, text);
    return QString::fromStdString(text);
}

QString getXmlValue(const QString& xml, const QString& path)
{
    if (xml.isEmpty())
        return {};
    pugi::xml_document document;
    const QByteArray bytes = xml.toUtf8();
    if (!document.load_buffer(bytes.constData(), bytes.size(),
                              pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8))
        return {};
    pugi::xpath_node found;
    try {
        found = document.select_node(path.toUtf8().constData());
    } catch (const pugi::xpath_exception& e) {
        throw ServiceFailure(ServiceFailure::Kind::Other,
                             QStringLiteral("The XML path \"%1\" is not valid: %2")
                                 .arg(path, QString::fromUtf8(e.what())));
    }
    if (!found)
        return {};
    if (found.attribute() || found.node().type() != pugi::node_element)
        throw ServiceFailure(ServiceFailure::Kind::Other,
                             QStringLiteral("The XML path \"%1\" does not select an element.")
                                 .arg(path));
    return getNodeText(found.node(), {});
}

QString stripControlChars(QString& value)
{
    value.remove(QChar(13));
    value.remove(QChar(10));
    value.remove(QChar(0));
    value.remove(QLatin1String("\r\n"));
    value.remove(QChar(12));
    value.remove(QChar(11));
    return value;
}

QString sanitizeName(QString& value, bool spacesToUnderscore)
{
    stripControlChars(value);
    static const char16_t removed[] = u"~`!@#$%^&*()+={}[]|\\:;\"'<>,?/.";
    for (const char16_t c : removed) {
        if (c != 0)
            value.remove(QChar(c));
    }
    if (spacesToUnderscore)
        value.replace(QLatin1Char(' '), QLatin1Char('_'));
    return value;
}

}  // namespace hvsc::Module1

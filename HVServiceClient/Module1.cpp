/*
 * Offers small XML and text helpers, most of which pass straight on to XmlTextHelpers. Escaping
 * and the XPath lookup do their own work here. The lookup parses its XML anew on each call and
 * takes the text through getNodeText, so repeated lookups in one large text repeat the parsing.
 */
#include "Module1.h"

#include "ServiceFailure.h"
#include "XmlTextHelpers.h"

namespace hvsc::Module1 {

QString escapeXml(const QString& value)
{
    // Works on a copy. "x<1 & y" becomes "x&lt;1 &amp; y"; with "<" replaced first it would come
    // out as "x&amp;lt;1 &amp; y".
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
    return GetXmlAttribute(element, name, defaultValue);
}

QString getNodeText(const pugi::xml_node& node, const QString& defaultValue)
{
    return GetNodeText(node, defaultValue);
}

QString getXmlValue(const QString& xml, const QString& path)
{
    if (xml.isEmpty())
        return {};
    // Has to live until the text is taken, as the node found below only points into it.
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
    // No match is an ordinary result and must be told apart before the type test, which an empty
    // node would fail with an exception.
    if (!found)
        return {};
    // Refuses an attribute, a text node or the document itself, which the path "/" selects.
    if (found.attribute() || found.node().type() != pugi::node_element)
        throw ServiceFailure(ServiceFailure::Kind::Other,
                             QStringLiteral("The XML path \"%1\" does not select an element.")
                                 .arg(path));
    return getNodeText(found.node(), {});
}

QString stripControlChars(QString& value)
{
    return StripControlChars(value);
}

QString sanitizeName(QString& value, bool spacesToUnderscore)
{
    return MakeSafeName(value, spacesToUnderscore);
}

}  // namespace hvsc::Module1

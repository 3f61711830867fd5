#include "XmlTextHelpers.h"

#include <string>

QString GetXmlAttribute(const pugi::xml_node& element, const QString& name,
                        const QString& defaultValue)
{
    if (!element)
        return defaultValue;
    const pugi::xml_attribute attribute = element.attribute(name.toUtf8().constData());
    if (!attribute)
        return defaultValue;
    return QString::fromUtf8(attribute.value());
}

QString GetNodeText(const pugi::xml_node& node, const QString& defaultValue)
{
    if (!node)
        return defaultValue;
    std::string text;
    const auto addText = [&text](const pugi::xml_node& n) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
            text += n.value();
    };
    addText(node);
    // Depth-first in document order without recursion: deep trees cannot exhaust the stack.
    pugi::xml_node current = node.first_child();
    while (current) {
        addText(current);
        if (current.first_child()) {
            current = current.first_child();
            continue;
        }
        while (current && current != node && !current.next_sibling())
            current = current.parent();
        if (!current || current == node)
            break;
        current = current.next_sibling();
    }
    return QString::fromStdString(text);
}

namespace {
class ByteWriter : public pugi::xml_writer {
public:
    QByteArray bytes;
    void write(const void* data, size_t size) override
    {
        bytes.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    }
};
}  // namespace

QByteArray XmlBytes(const pugi::xml_document& document, unsigned flags, const char* indent)
{
    ByteWriter writer;
    document.save(writer, indent, flags, pugi::encoding_utf8);
    return writer.bytes;
}

QByteArray XmlBytes(const pugi::xml_node& node, unsigned flags)
{
    ByteWriter writer;
    node.print(writer, "", flags, pugi::encoding_utf8);
    return writer.bytes;
}

QString XmlText(const pugi::xml_node& node, unsigned flags)
{
    return QString::fromUtf8(XmlBytes(node, flags));
}

QString XmlLegalText(const QString& text)
{
    QString legal;
    legal.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            legal += c;
            legal += text.at(++i);
            continue;
        }
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF)
            continue;
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            continue;
        legal += c;
    }
    return legal;
}

void AppendText(pugi::xml_node parent, const QString& text)
{
    const QString legal = XmlLegalText(text);
    if (!legal.isEmpty())
        parent.append_child(pugi::node_pcdata).set_value(legal.toStdString().c_str());
}

void AppendCData(pugi::xml_node parent, const QString& text)
{
    // pugixml writes a "]]>" inside a CDATA node as two sections.
    parent.append_child(pugi::node_cdata).set_value(XmlLegalText(text).toStdString().c_str());
}

QString StripControlChars(QString& text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text.remove(QChar(u'\0'));
    text.remove(QLatin1Char('\f'));
    text.remove(QLatin1Char('\v'));
    return text;
}

QString MakeSafeName(QString& name, bool underscores)
{
    StripControlChars(name);
    static const QString punctuation = QStringLiteral("~`!@#$%^&*()+={}[]|\\:;\"'<>,?/.");
    for (QChar c : punctuation)
        name.remove(c);
    if (underscores)
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return name;
}

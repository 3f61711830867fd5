/*
 * Writes one feed item as an item element whose children come in a fixed order. A channel has the
 * element appended to its own tree by appendTo, while getXML uses the same method on a document of
 * its own. The enclosure carries attributes instead of text, and its type comes from the caller
 * or, failing that, from the end of the address.
 */
#include "RSSItem.h"

#include "XmlTextHelpers.h"

#include <pugixml.hpp>

#include <QByteArray>

#include <algorithm>

namespace {

void appendTextElement(pugi::xml_node& parent, const char* name, const QString& value)
{
    pugi::xml_node element = parent.append_child(name);
    // An empty field still gives its element, only without content.
    if (!value.isEmpty())
        element.append_child(pugi::node_pcdata).set_value(value.toUtf8().constData());
}

}  // namespace

QString RSSItem::mediaTypeFor(const QString& name)
{
    // A name shorter than four characters comes back whole, so "mp3" matches nothing; "a.mp3?x=1"
    // is judged by "?x=1" and gets no type either.
    const QString ending = name.right(4).toLower();
    if (ending == QLatin1String(".mp3"))
        return QStringLiteral("audio/mpeg");
    if (ending == QLatin1String(".m4a"))
        return QStringLiteral("audio/x-m4a");
    if (ending == QLatin1String(".mp4"))
        return QStringLiteral("video/mp4");
    if (ending == QLatin1String(".m4v"))
        return QStringLiteral("video/x-m4v");
    if (ending == QLatin1String(".mov"))
        return QStringLiteral("video/quicktime");
    if (ending == QLatin1String(".pdf"))
        return QStringLiteral("application/pdf");
    return {};
}

void RSSItem::appendTo(pugi::xml_node parent) const
{
    pugi::xml_node item = parent.append_child("item");
    appendTextElement(item, "title", title);
    appendTextElement(item, "link", link);
    appendTextElement(item, "description", description);
    appendTextElement(item, "author", author);
    appendTextElement(item, "category", category);
    appendTextElement(item, "comments", comments);
    pugi::xml_node enclosureElement = item.append_child("enclosure");
    // A feed reader needs all three: the address, the size and the type.
    enclosureElement.append_attribute("url").set_value(enclosure.toUtf8().constData());
    // A negative size is written as 0, the same as an unknown one.
    enclosureElement.append_attribute("length").set_value(static_cast<long long>(std::max<qint64>(enclosureLength, 0)));
    // The caller's type wins over the ending, which matters for addresses that end in a query. The
    // field itself stays unchanged.
    const QString type = enclosureType.isEmpty() ? mediaTypeFor(enclosure) : enclosureType;
    enclosureElement.append_attribute("type").set_value(type.toUtf8().constData());
    appendTextElement(item, "guid", guid);
    appendTextElement(item, "pubDate", pubDate);
    appendTextElement(item, "source", source);
}

QString RSSItem::getXML() const
{
    pugi::xml_document document;
    // The node handle is passed by value but still refers to this document's tree, so the element
    // lands here.
    appendTo(document);
    return QString::fromUtf8(XmlBytes(document));
}

/*
 * Builds an RSS 2.0 feed as a pugixml tree and turns it into one string. The channel's own fields
 * go in first, in a fixed order, and the shared items follow, written through RSSItem::appendTo.
 * The tree is built anew on every getXML call, so the text reflects fields and items as they are
 * at that moment.
 */
#include "RSSChannel.h"

#include "XmlTextHelpers.h"

#include <pugixml.hpp>

#include <QByteArray>

namespace {

pugi::xml_node appendTextElement(pugi::xml_node parent, const char* name, const QString& value)
{
    pugi::xml_node element = parent.append_child(name);
    // The text goes in unescaped; the writer turns "a & b" into "a &amp; b" on output, so escaping
    // here would do it twice.
    if (!value.isEmpty())
        element.append_child(pugi::node_pcdata).set_value(value.toUtf8().constData());
    return element;
}

// Child elements given as XML keep their structure; anything that is not a
// well-formed run of XML becomes the element's text, so the feed stays valid.
void setImageContent(pugi::xml_node image, const QString& content)
{
    if (content.isEmpty())
        return;
    pugi::xml_document fragment;
    const QByteArray utf8 = content.toUtf8();
    // parse_fragment admits several top-level elements, such as url followed by title, where a
    // document needs a single root.
    const pugi::xml_parse_result parsed =
        fragment.load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()),
                             pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8);
    if (parsed) {
        // Copying starts only after the whole text has parsed, so a failed parse leaves no partial
        // elements behind. The fragment owns its nodes and ends with this function, hence copies.
        for (pugi::xml_node child : fragment.children())
            image.append_copy(child);
        return;
    }
    image.append_child(pugi::node_pcdata).set_value(utf8.constData());
}

}  // namespace

void RSSChannel::addItem(const std::shared_ptr<RSSItem>& item)
{
    // A null pointer is dropped here because getXML dereferences the items without a check.
    if (item)
        items_.append(item);
}

QString RSSChannel::getXML() const
{
    pugi::xml_document document;
    pugi::xml_node rss = document.append_child("rss");
    rss.append_attribute("version").set_value("2.0");
    pugi::xml_node channel = rss.append_child("channel");
    appendTextElement(channel, "title", title);
    appendTextElement(channel, "link", link);
    appendTextElement(channel, "description", description);
    appendTextElement(channel, "language", language);
    // The copyright sign always leads, also before an empty copyright.
    appendTextElement(channel, "copyright", QStringLiteral("\u00A9 ") + copyright);
    appendTextElement(channel, "managingEditor", managingEditor);
    appendTextElement(channel, "webMaster", webMaster);
    appendTextElement(channel, "pubDate", pubDate);
    appendTextElement(channel, "lastBuildDate", lastBuildDate);
    appendTextElement(channel, "ttl", QString::number(ttl));
    setImageContent(channel.append_child("image"), image);
    for (const std::shared_ptr<RSSItem>& item : items_)
        item->appendTo(channel);

    return QString::fromUtf8(XmlBytes(document));
}

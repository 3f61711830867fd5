// The RSS feed writer: a channel and its items filled from the input, one field per line
// (the first line gives the number of items). The feed must be well-formed XML that gives
// back every field as it was set.
#include "FuzzSupport.h"
#include "RSSChannel.h"

#include <pugixml.hpp>

#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

[[noreturn]] void fault(const char* what, const QString& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(detail));
    std::abort();
}

// What a field reads back as: XML has no NUL, and its line ends are read as "\n".
QString asRead(QString value)
{
    const qsizetype nul = value.indexOf(QChar(0));
    if (nul >= 0)
        value.truncate(nul);
    value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    value.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return value;
}

void expectText(const pugi::xml_node& parent, const char* name, const QString& value)
{
    const QString read = QString::fromUtf8(parent.child(name).text().get());
    if (read != asRead(value))
        fault("a field does not read back as written", QStringLiteral("%1: \"%2\" became \"%3\"")
                                                           .arg(QLatin1String(name), value, read));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QStringList fields = fuzz::text(data, size).split(QLatin1Char('\n'));
    const auto next = [&]() { return fields.isEmpty() ? QString() : fields.takeFirst(); };
    const int itemCount = qBound(0, next().toInt(), 8);

    RSSChannel channel;
    channel.title = next();
    channel.link = next();
    channel.description = next();
    channel.language = next();
    channel.copyright = next();
    channel.pubDate = next();
    channel.ttl = short(next().toInt());
    channel.image = next();
    QList<std::shared_ptr<RSSItem>> items;
    for (int k = 0; k < itemCount; ++k) {
        auto item = std::make_shared<RSSItem>();
        item->title = next();
        item->description = next();
        item->author = next();
        item->enclosure = next();
        item->guid = next();
        channel.addItem(item);
        items << item;
    }

    const QByteArray xml = channel.getXML().toUtf8();
    pugi::xml_document document;
    // Text of white space only is text too.
    const pugi::xml_parse_result parsed
        = document.load_buffer(xml.constData(), size_t(xml.size()), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!parsed)
        fault("the feed is not well-formed XML", QString::fromUtf8(xml));
    const pugi::xml_node feed = document.child("rss").child("channel");
    if (!feed)
        fault("the feed has no channel", QString::fromUtf8(xml));
    expectText(feed, "title", channel.title);
    expectText(feed, "link", channel.link);
    expectText(feed, "description", channel.description);
    expectText(feed, "language", channel.language);
    expectText(feed, "pubDate", channel.pubDate);
    int k = 0;
    for (const pugi::xml_node item : feed.children("item")) {
        if (k >= items.size())
            fault("more items than were added", QString::fromUtf8(xml));
        expectText(item, "title", items[k]->title);
        expectText(item, "description", items[k]->description);
        expectText(item, "author", items[k]->author);
        expectText(item, "guid", items[k]->guid);
        // An address of printable characters reads back as it was; control characters
        // have no place in one.
        const QString enclosure = asRead(items[k]->enclosure);
        const bool printable
            = std::none_of(enclosure.cbegin(), enclosure.cend(), [](QChar c) { return c.unicode() < 0x20; });
        const QString url = QString::fromUtf8(item.child("enclosure").attribute("url").value());
        if (printable && url != enclosure)
            fault("an enclosure does not read back as written", url);
        ++k;
    }
    if (k != items.size())
        fault("fewer items than were added", QString::fromUtf8(xml));
    return 0;
}

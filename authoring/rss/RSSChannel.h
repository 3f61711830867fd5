#pragma once

#include "RSSItem.h"

#include <QList>
#include <QString>

#include <memory>

// An RSS 2.0 channel with its items, written as one XML string.
//
// Values are plain text and escaped by the writer. `image` is the content of
// the image element: when it is a well-formed run of XML (its child elements,
// such as "<url>...</url><title>...</title>") those elements are written;
// any other text is written as the element's text.
class RSSChannel {
public:
    QString title;
    QString link;
    QString description;
    QString language;
    QString copyright;  // written after the copyright sign and a blank
    QString managingEditor;
    QString webMaster;
    QString pubDate;  // written as given: the caller formats the dates
    QString lastBuildDate;
    short ttl = 0;
    QString image;

    // Appends the item itself, not a copy: later changes to it show in the
    // feed. The same item may be added more than once and is then written
    // once for each addition.
    void addItem(const std::shared_ptr<RSSItem>& item);

    const QList<std::shared_ptr<RSSItem>>& items() const { return items_; }

    // The whole feed as one line of XML, without an XML declaration.
    QString getXML() const;

private:
    QList<std::shared_ptr<RSSItem>> items_;
};

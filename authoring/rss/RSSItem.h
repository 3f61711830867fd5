#pragma once

#include <QString>

namespace pugi {
class xml_node;
}

// One item of an RSS 2.0 feed, typically one published media file given as
// the enclosure. Fields start empty and are set by the caller directly.
//
// Values are plain text: the writer escapes them, so "&", "<" or quotes in a
// field reach a feed reader as the same characters.
class RSSItem {
public:
    QString title;
    QString link;
    QString description;
    QString author;
    QString category;
    QString comments;
    QString enclosure;  // the enclosure's url
    // The enclosed file's size in bytes; 0 when it is not known.
    qint64 enclosureLength = 0;
    // The enclosed file's media type ("audio/mpeg"); when empty, the type that
    // mediaTypeFor() gives for the url.
    QString enclosureType;
    QString guid;
    QString pubDate;  // written as given: the caller formats the date
    QString source;

    // The item element as one line of XML.
    QString getXML() const;

    // Appends the item element under `parent` (the channel builds its feed so).
    void appendTo(pugi::xml_node parent) const;

    // The media type of a file or address named `name`: looked up by its last
    // four characters without regard to case; "" when unknown or empty.
    static QString mediaTypeFor(const QString& name);
};

#pragma once

// XML and text helpers shared by the record documents and the asset upload.
// Texts cross into pugixml as UTF-8; an absent node is an empty pugi::xml_node.

#include <QString>

#include <pugixml.hpp>

namespace hvsc::Module1 {

// "&" first, so the entities added after it are not escaped again.
QString escapeXml(const QString& value);

// `defaultValue` when the element is absent or lacks the attribute; an
// attribute that is present but empty gives "".
QString getAttributeValue(const pugi::xml_node& element, const QString& name,
                          const QString& defaultValue);

// The text of the node and all its descendants, CDATA included;
// `defaultValue` when the node is absent.
QString getNodeText(const pugi::xml_node& node, const QString& defaultValue = {});

// The text of the first element that `path` (an XPath of element names)
// selects in `xml`; "" for empty or malformed XML or when nothing matches.
// Throws hvsc::ServiceFailure when the path is not valid XPath or selects
// something other than an element.
QString getXmlValue(const QString& xml, const QString& path);

// Removes CR, LF, NUL, form feeds and vertical tabs; tabs stay. The cleaned
// text is written back into `value` and returned.
QString stripControlChars(QString& value);

// stripControlChars, then removes the 30 characters that file and folder
// names on the service cannot hold (the full stop among them), then
// optionally turns blanks into "_". Written back and returned.
QString sanitizeName(QString& value, bool spacesToUnderscore);

}  // namespace hvsc::Module1

#pragma once

// XML reading and writing over pugixml, and the cleaning of texts that
// become names, shared by the programs and the libraries. Texts cross into
// pugixml as UTF-8; an absent node is an empty pugi::xml_node.

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

// The attribute's value; `defaultValue` when the element is absent or lacks
// the attribute. A present but empty attribute gives "".
QString GetXmlAttribute(const pugi::xml_node& element, const QString& name,
                        const QString& defaultValue = {});

// The concatenated text of every PCDATA and CDATA node at or below `node`;
// `defaultValue` when the node is absent.
QString GetNodeText(const pugi::xml_node& node, const QString& defaultValue = {});

// The documents' own writing form: one line, no declaration, attributes in
// single quotes.
inline constexpr unsigned XmlCompact =
    pugi::format_raw | pugi::format_no_declaration | pugi::format_attribute_single_quote;

// The UTF-8 text of a document, or of a node and its descendants, written
// with pugixml's format flags.
QByteArray XmlBytes(const pugi::xml_document& document, unsigned flags = XmlCompact,
                    const char* indent = "");
QByteArray XmlBytes(const pugi::xml_node& node, unsigned flags = XmlCompact);
QString XmlText(const pugi::xml_node& node, unsigned flags = XmlCompact);

// `text` without the characters that XML 1.0 cannot hold in any form (controls
// other than tab, line feed and carriage return, U+FFFE, U+FFFF and unpaired
// surrogates), so that a value written into a document never breaks it.
QString XmlLegalText(const QString& text);

// Appends `text` (made legal as above) to `parent` as character data; nothing
// when that leaves it empty.
void AppendText(pugi::xml_node parent, const QString& text);

// Appends `text` (made legal as above) to `parent` as a CDATA section. A "]]>"
// in the text is split over two sections, so readers get the text back whole.
void AppendCData(pugi::xml_node parent, const QString& text);

// Removes carriage returns, line feeds, NULs, form feeds and vertical tabs
// (tabs stay). Changes `text` in place and returns it.
QString StripControlChars(QString& text);

// StripControlChars, then removes ~`!@#$%^&*()+={}[]|\:;"'<>,?/. everywhere;
// with `underscores`, spaces then become "_". Changes `name` in place and
// returns it. A name made only of such characters comes back as "": callers
// that turn names into folder or file names must refuse an empty result.
QString MakeSafeName(QString& name, bool underscores = false);

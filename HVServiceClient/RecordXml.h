#pragma once

// What the record documents (DATARECORD, TEMPLATE, THEME) share: writing
// elements and attributes whose values cannot break the document, and the
// conversions of their readers. Every conversion failure throws
// automation::Error.

#include <QString>

#include <pugixml.hpp>

#include <memory>

namespace hvsc::RecordXml {

// Appends <name>text</name> to `parent` and returns it.
pugi::xml_node appendElement(pugi::xml_node parent, const char* name, const QString& text);
// Appends <name><![CDATA[text]]></name> to `parent` and returns it.
pugi::xml_node appendCDataElement(pugi::xml_node parent, const char* name, const QString& text);
void setAttribute(pugi::xml_node element, const char* name, const QString& value);
// The compact text of the document whose root is `root`.
QString documentText(const pugi::xml_document& document);

// A flag mark: "True" or "False" in any letter case, or a decimal number
// (zero is False).
bool toFlag(const QString& text, const QString& what);
// A decimal number rounded to a whole number within 32 bits.
int toWholeNumber(const QString& text, const QString& what);

// The document held in `xml`, whose root element the caller reads; throws
// when the text is not well-formed or has no element.
std::unique_ptr<pugi::xml_document> parse(const QString& xml);

// The text of the first child element `name` of `e`, or `defaultValue`.
QString childText(const pugi::xml_node& e, const char* name, const QString& defaultValue = {});

}  // namespace hvsc::RecordXml

#pragma once

#include <QString>

#include <pugixml.hpp>

// Values from documents on their way into a script: numbers are checked as
// numbers, texts are quoted so that no text can end its string early.
namespace ScriptText {

// Script lines end in CR LF.
inline const QString crlf = QStringLiteral("\r\n");

// An attribute's text through GetXmlAttribute, with a Latin-1 name and default.
QString attribute(const pugi::xml_node& node, const char* name, const char* fallback);

// The number in `text` ("," read as "."), or `fallback` when the text is not
// a finite number.
double numberOr(const QString& text, double fallback);

// The number written as the scripts write numbers: 12.5, 0, -3.
QString number(double value);

// `text` checked as a number, written plainly; `fallback` when it is not one.
QString checkedNumber(const QString& text, double fallback);

// Six hexadecimal digits RRGGBB as written, or `fallback` when the text is
// anything else.
QString checkedColor(const QString& text, const QString& fallback);

// A string literal of the script language holding `text`: "text", or
// """text""" when the text holds a double quote. Line breaks become blanks.
// Throws automation::Error when neither form can hold the text.
QString quoted(const QString& text);

// The transparency byte of a title's letters from its opacity text (0 to 100, 100 when
// not a number): 255 - opacity * 255 / 100, halves to even, in upper-case hexadecimal.
QString titleAlpha(const QString& opacityText);

// The effects text of a title: "f(10,10)" with "c", "b", "i", "u" put in front, in that
// order, for centred, bold, italic and underlined.
QString titleEffects(bool centered, bool bold, bool italic, bool underlined);

} // namespace ScriptText

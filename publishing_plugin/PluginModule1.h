#pragma once

// The publishing plug-in's helper module: escaping for addresses and XML,
// XML readers with defaults, creating elements along a path, durations,
// control-character removal, a file test, the Open dialog, and the optional
// debug log. Texts cross into pugixml as UTF-8; an absent node is an empty
// pugi::xml_node.
//
// Failures of the DOM and of the debug log throw automation::Error with a
// description; the file test and the Open dialog answer quietly.

#include <QString>
#include <QVariant>

#include <pugixml.hpp>

#include "XmlTextHelpers.h"

class QWidget;

namespace Module1 {

// UTF-8 percent-encoding of everything but ASCII letters and digits (spaces
// become "%20"), upper-case hexadecimal: "a b/c" -> "a%20b%2Fc",
// "é" -> "%C3%A9".
QString URLEncode(QString text);

// "&" first, so that the entities added after it are not escaped again:
// "a&lt;" -> "a&amp;lt;".
QString XMLEncode(const QVariant& value);

// The attribute's value; `defaultValue` when the element is absent or lacks
// the attribute. A present but empty attribute gives "".
QString GetAttributeOr(const pugi::xml_node& element, const QString& name,
                       const QString& defaultValue);

// The text of the node and all its descendants, CDATA included; the default
// unchanged (its type too) when the node is absent.
QVariant NodeTextOr(const pugi::xml_node& node, const QVariant& defaultValue);

// The element at the "/"-separated path of element names below `root` (an
// element, or a document whose document element is the first step of the
// path), created with its missing ancestors, each appended last. The
// document element itself is never created.
pugi::xml_node EnsureNode(const pugi::xml_node& root, const QString& path);

// EnsureNode, then the element's content becomes the value's text.
void SetNodeText(const pugi::xml_node& root, const QString& path, const QVariant& value);

// "HH:MM:SS" of a number of seconds, rounded once to a whole second (ties to
// even): 3725 -> "01:02:05", 360000 -> "100:00:00". Throws for hours beyond
// 32767.
QString FormatDuration(double seconds);

// `value` in `unit` (SECONDS, MINUTES, HOURS, DAYS, MONTHS of 30 days,
// YEARS of 365 days, upper case) as seconds; 0 for any other unit word.
double ToSeconds(double value, const QString& unit);

// The number's decimal text with a "0" in front when below 10 ("07", "0-5").
QString Pad2(short number);

// Removes CR, LF, NUL, form feeds and vertical tabs; the cleaned text is
// written back into the caller's text and returned.
using ::StripControlChars;

// True for an existing regular file (false for folders and bad paths).
bool FileExists(const QString& path);

// The Open dialog through the prompter; the chosen path, or "" when
// cancelled. `filter` has the form "Text (*.a)|*.a|All|*.*".
QString ShowOpenDialog(QWidget* parent, const QString& title, const QString& defaultExt,
                       const QString& filter, const QString& initialFolder);

// Appends "[date time] ", a tab per nesting level and the message, CR LF
// ended, to the log file. Nothing happens for an empty path or message (the
// file is not created). Throws automation::Error when the file cannot be
// written.
void WriteDebugLog(const QString& logFilePath, const QString& message, short depth);

}  // namespace Module1

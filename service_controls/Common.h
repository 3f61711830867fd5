#pragma once

// Free routines shared by the service controls: texts from the service, the
// open-file dialog, durations, and reading theme documents.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <pugixml.hpp>

class QWidget;

namespace Common {

// Undoes the five XML character entities (&amp; &lt; &gt; &quot; &apos;) in
// one pass over the text, so "&amp;lt;" becomes "&lt;" and is not decoded
// again. Anything else, entity names in capitals included, is kept.
QString XmlUnescape(const QVariant& text);

// Shows an open-file dialog and returns the full paths chosen, or an empty
// list when the user cancels. `filter` has the form "Text (*.a)|*.a|All|*.*".
// `defaultExt` is added to a typed name without an extension.
QStringList ShowOpenFileDialog(QWidget* parent, const QString& title, const QString& defaultExt,
                               const QString& filter, const QString& initDir, bool multiSelect);

// hh:mm:ss of a number of seconds, rounded to the nearest whole second first
// (a tie going to the even neighbour); hours can exceed 99.
QString FormatHms(double seconds);

// A number with at least two digits: 7 gives "07", 125 gives "125".
QString PadTwoDigits(qint64 n);

// True when `arr` holds no list at all (a list was never made); an empty list
// is allocated.
bool IsArrayUnallocated(const QVariant& arr);

// The attribute `name` of `element`, or `def` when the element is missing or
// lacks the attribute. A present but empty attribute gives empty text.
QString GetAttributeOr(const pugi::xml_node& element, const char* name, const QString& def);

}  // namespace Common

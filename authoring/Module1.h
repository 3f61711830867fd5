#pragma once

// The helpers the whole authoring program shares: settings and project XML,
// escaping of free texts stored in XML, time texts, files and folders, arrays,
// groups of controls, the user's name and the Open dialog.
//
// Failures that a caller must hear about (malformed escapes, XML paths that
// cannot be created, invalid XPath) throw automation::Error with a
// description; callers reached by name through automation::invoke thereby
// pass the description on. All other helpers are quiet and answer with a
// default, "", false, -1 or an empty list as documented.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <pugixml.hpp>

#include "XmlTextHelpers.h"

#include <utility>

class QWidget;

// ---- XML ----------------------------------------------------------------
// Texts cross into pugixml as UTF-8. An absent node is an empty pugi::xml_node.

// The first element the XPath selects from `context`, in document order; an
// empty node when nothing matches. Values belong in `variables` and are named
// in the query as $name (strings, numbers and booleans), never spliced into
// the query text, so quotes in them cannot change its meaning. Throws
// automation::Error for an invalid query or a variable of another type.
pugi::xml_node SelectSingleNode(const pugi::xml_node& context, const QString& xpath,
                                const QVariantMap& variables = {});

// The element at `path` (an XPath relative to the document), created with
// any missing ancestors. Lookups accept any XPath; creation takes the last
// step after the last "/" literally as an element name. Throws
// automation::Error when an element would have to be created under the
// document itself (the document element is never created), when a step to
// create is not a valid XML element name (a predicate, wildcard or axis), or
// when a part of the path is invalid XPath. `variables` serve the lookups as
// in SelectSingleNode.
pugi::xml_node EnsureXmlPath(pugi::xml_document& document, const QString& path,
                             const QVariantMap& variables = {});

// EnsureXmlPath, then the element's content is replaced by the value's text
// form (QVariant::toString()). Throws as EnsureXmlPath does.
void SetXmlPathText(pugi::xml_document& document, const QString& path, const QVariant& value,
                    const QVariantMap& variables = {});

// ---- Texts --------------------------------------------------------------

// %-escapes all but ASCII letters and digits: code units up to 255 as "%XX",
// higher ones as "%uXXXX" (upper-case hex), spaces as "%20".
QString EscapeText(const QString& text);

// Decodes "%XX" (to the code unit XX) and "%uXXXX"; the exact inverse of
// EscapeText. Throws automation::Error on a sequence that is not hexadecimal
// or is cut short by the end of the text; there is no partial result.
QString UnescapeText(const QString& text);

// "07" for 7, "12" for 12 (a "0" in front of anything below 10).
QString PadTwo(short n);

// "h:mm:ss", hours without leading zero, seconds truncated (59.6 -> "0:00:59").
QString FormatHMS(double seconds);

// "HH:MM:SS.t" with truncated tenths (65.5 -> "00:01:05.5"), or "HH:MM:SS.000"
// with `zeroFraction`. Hours of 100 or more take more digits.
QString FormatTimecode(double seconds, bool zeroFraction = false);

// Reads "h:m:s.f" (at least three ":" fields, later ones ignored; the third
// must hold a "."). The digits after the point are a decimal fraction
// ("05.15" is 5.15 s). Returns -1 when the text cannot be read: too few
// fields, no point, or a field that is not a run of decimal digits (so
// negative fields as well); spaces around a field are allowed.
double ParseTimecode(const QString& text);

// The logged-on user's name: $USER, else the account database's name.
QString CurrentUserName();

// ---- Files, arrays, controls --------------------------------------------

// True for a readable regular file.
bool FileExists(const QString& path);

// False for ""; otherwise true when anything exists at the path (a file too).
bool FolderExists(const QString& path);

// The names of the folder's files (not sub-folders; hidden ones included)
// ending with the extension, matched without regard to case; "*dll", "dll"
// and ".dll" all mean ".dll". With `fullPaths`, each as folder + "/" + name.
// In the order the file system lists them; empty for a missing folder.
QStringList ListFiles(const QString& folder, const QString& extension, bool fullPaths = false);

// The last part of the path ("\" and "/" both separate) without the text from
// its last "." on: "C:\a\b.c.txt" -> "b.c", "/a/readme" -> "readme", "a/" -> "".
QString GetBaseName(const QString& path);

template <typename T, typename V>
void AppendToArray(QList<T>& array, V&& value)
{
    array.append(T(std::forward<V>(value)));
}

template <typename T>
bool IsArrayEmpty(const QList<T>& array)
{
    return array.isEmpty();
}

// Sets the enabled state of the window's controls: its descendant widgets,
// but neither separate windows parented to it nor the parts Qt builds inside
// spin boxes, combo boxes, scroll areas, tab bars and the like, so that a
// control enabled later on its own works again. With a container, only the
// controls whose parent widget is the container are set, and then the
// container itself when `includeContainer` is set.
void EnableControls(QWidget* window, bool enabled, QWidget* container = nullptr,
                    bool includeContainer = false);

// ---- Dialogs ------------------------------------------------------------

// The Open dialog, through the prompter. `filter` has the common-dialog form
// "Description|*.a;*.b|All files|*.*". Returns the chosen path, or "".
QString ShowOpenDialog(QWidget* parent, const QString& title, const QString& defaultExt,
                       const QString& filter, const QString& initialFolder);

// The helpers may also be named through their module, as Module1::FormatHMS.
namespace Module1 {
using ::AppendToArray;
using ::CurrentUserName;
using ::EnableControls;
using ::EnsureXmlPath;
using ::EscapeText;
using ::FileExists;
using ::FolderExists;
using ::FormatHMS;
using ::FormatTimecode;
using ::GetBaseName;
using ::GetNodeText;
using ::GetXmlAttribute;
using ::IsArrayEmpty;
using ::ListFiles;
using ::MakeSafeName;
using ::PadTwo;
using ::ParseTimecode;
using ::SelectSingleNode;
using ::SetXmlPathText;
using ::ShowOpenDialog;
using ::StripControlChars;
using ::UnescapeText;
}  // namespace Module1

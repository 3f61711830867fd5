/*
 * Helpers for a Qt program: finding, creating and filling XML elements by XPath, escaping text,
 * turning seconds into timecodes and back, listing files, and switching groups of widgets on or
 * off. The XML calls build on one another: SetXmlPathText gets its element from EnsureXmlPath,
 * which looks it up through SelectSingleNode and appends what is absent. XML failures and
 * malformed escapes are raised as automation::Error, whereas ParseTimecode answers -1 and the file
 * lookups answer false or an empty list. No state is kept here between calls.
 */
#include "Module1.h"

#include "Automation.h"
#include "Prompter.h"

#include <QDir>
#include <QFileInfo>
#include <QScrollArea>
#include <QWidget>

#include <cmath>
#include <pwd.h>
#include <unistd.h>

static_assert(sizeof(pugi::char_t) == 1, "pugixml must be built for UTF-8 (char) strings");

namespace {

std::string toUtf8(const QString& text)
{
    return text.toStdString();
}

// The name characters of XML 1.0, ":" aside.
bool isNameStartChar(char32_t c)
{
    // Takes whole code points, not UTF-16 units: the last range lies beyond 0xFFFF, and the
    // surrogates 0xD800 to 0xDFFF fall in none of the ranges.
    return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z')
        || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF)
        || (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF)
        || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F)
        || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF)
        || (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(char32_t c)
{
    return isNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7
        || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// An XML name with at most one ":" between two non-empty parts (a qualified
// name), since documents are read with namespaces in mind.
bool isElementName(const QString& name)
{
    const QStringList parts = name.split(QLatin1Char(':'));
    if (parts.size() > 2)
        return false;
    // An empty part fails the test below, so "", ":b" and "a:" are all refused, while "a:b" passes
    // as two names.
    for (const QString& part : parts) {
        // UCS-4 joins surrogate pairs into one code point, which the range tests need.
        const QList<uint> chars = part.toUcs4();
        if (chars.isEmpty() || !isNameStartChar(chars.first()))
            return false;
        for (uint c : chars)
            if (!isNameChar(c))
                return false;
    }
    return true;
}

// XPath 1.0 has a single number type, the double, so all integer kinds share one branch; integers
// beyond 2^53 may lose their last digits. A type outside the three groups, an empty QVariant
// included, throws instead of being turned into text.
void addVariable(pugi::xpath_variable_set& set, const QString& name, const QVariant& value)
{
    const std::string key = toUtf8(name);
    bool ok = false;
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        ok = set.set(key.c_str(), value.toBool());
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        ok = set.set(key.c_str(), value.toDouble());
        break;
    case QMetaType::QString:
    case QMetaType::QChar:
    case QMetaType::QByteArray:
        ok = set.set(key.c_str(), toUtf8(value.toString()).c_str());
        break;
    default:
        throw automation::Error(
            QStringLiteral("The XPath variable $%1 is not a text, number or truth value (%2).")
                .arg(name, QString::fromLatin1(value.typeName() ? value.typeName() : "empty")));
    }
    // pugixml answers false here when it cannot store the variable, for instance under an empty
    // name.
    if (!ok)
        throw automation::Error(QStringLiteral("The XPath variable $%1 cannot be set.").arg(name));
}

QString hexDigits(char16_t value, int width)
{
    // Padding matters to the escapes, which have a fixed width: 0xA becomes "0A" for width 2. A
    // longer number would not be cut, so the caller picks a width that fits.
    return QString::number(value, 16).toUpper().rightJustified(width, QLatin1Char('0'));
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// The value of `count` hex digits at `from`, or -1 when they are cut short or not hex.
int readHex(const QString& text, qsizetype from, int count)
{
    // Tested before any character is read, so the loop cannot index past the end of the text.
    if (from + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const int digit = hexValue(text[from + i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

bool isDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Widgets whose children are parts Qt built for them, not controls placed by the program.
bool holdsOnlyParts(const QWidget* widget)
{
    static const char* const kinds[] = {"QAbstractSpinBox", "QComboBox", "QAbstractScrollArea",
                                        "QTabBar", "QCalendarWidget", "QKeySequenceEdit"};
    // inherits() compares class names up the whole base chain, so a QSpinBox matches through
    // QAbstractSpinBox and a QTextEdit through QAbstractScrollArea.
    for (const char* kind : kinds)
        if (widget->inherits(kind))
            return true;
    return false;
}

// Walks the widget tree depth first, adding a parent ahead of its descendants. The starting widget
// itself is not added.
void collectControls(QWidget* parent, QList<QWidget*>& controls)
{
    QList<QWidget*> children;
    // This test has to come before holdsOnlyParts: a QScrollArea is also a QAbstractScrollArea and
    // would be taken for a closed widget, losing the controls placed in it. Going straight to its
    // content widget passes over the viewport and scroll bars.
    if (auto* scrollArea = qobject_cast<QScrollArea*>(parent)) {
        if (scrollArea->widget())
            children << scrollArea->widget();
    } else if (!holdsOnlyParts(parent)) {
        children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    }
    for (QWidget* child : std::as_const(children)) {
        // A child that is a window of its own, such as a dialog, is skipped together with
        // everything inside it.
        if (child->isWindow())
            continue;
        // Qt names its own helper widgets (a tab widget's page stack, say) "qt_...": the
        // controls inside them count, the helpers themselves do not.
        if (!child->objectName().startsWith(QLatin1String("qt_")))
            controls << child;
        collectControls(child, controls);
    }
}

}  // namespace

// ---- XML ----------------------------------------------------------------

pugi::xml_node SelectSingleNode(const pugi::xml_node& context, const QString& xpath,
                                const QVariantMap& variables)
{
    pugi::xpath_variable_set set;
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        addVariable(set, it.key(), it.value());
    try {
        // Without variables the query gets no set at all, so a "$name" in the expression makes it
        // invalid.
        const pugi::xpath_query query(toUtf8(xpath).c_str(), variables.isEmpty() ? nullptr : &set);
        // Covers a pugixml built without exceptions, where a bad expression shows up as a false
        // query; otherwise the catch below reports it.
        if (!query)
            throw automation::Error(
                QStringLiteral("Invalid XPath \"%1\": %2")
                    .arg(xpath, QString::fromUtf8(query.result().description())));
        pugi::xpath_node_set found = query.evaluate_node_set(context);
        // Evaluation does not promise an order, so sorting into document order is what makes "the
        // first element" well defined. Attributes, text nodes and the document node are then
        // passed over, and a null node means nothing matched.
        found.sort();
        for (const pugi::xpath_node& hit : found)
            if (hit.node().type() == pugi::node_element)
                return hit.node();
        return {};
    } catch (const pugi::xpath_exception& e) {
        throw automation::Error(
            QStringLiteral("Invalid XPath \"%1\": %2").arg(xpath, QString::fromUtf8(e.what())));
    }
}

// Recurses towards the root until a prefix of the path exists, then appends while unwinding. With
// only /a present, "/a/b/c" asks for "/a/b", which asks for "/a"; b is appended to a, then c to b.
// A step with a predicate works if it already matches something, but cannot be created, since
// "b[1]" is not an element name.
pugi::xml_node EnsureXmlPath(pugi::xml_document& document, const QString& path,
                             const QVariantMap& variables)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString parentPath = slash < 0 ? QString() : path.left(slash);
    const QString name = slash < 0 ? path : path.mid(slash + 1);

    if (pugi::xml_node found = SelectSingleNode(document, path, variables))
        return found;

    // Reached for "/a" or "a" when no such element exists, as nothing stands before the last
    // slash. This also ends the recursion.
    if (parentPath.isEmpty())
        throw automation::Error(
            QStringLiteral("Cannot create \"%1\": the document element is never created.")
                .arg(path));
    // Checked before the ancestors are made, so that a refused path leaves the document as it was.
    if (!isElementName(name))
        throw automation::Error(
            QStringLiteral("Cannot create \"%1\": \"%2\" is not an element name.").arg(path, name));
    pugi::xml_node parent = EnsureXmlPath(document, parentPath, variables);
    pugi::xml_node created = parent.append_child(toUtf8(name).c_str());
    if (!created)
        throw automation::Error(QStringLiteral("Cannot create \"%1\".").arg(path));
    return created;
}

void SetXmlPathText(pugi::xml_document& document, const QString& path, const QVariant& value,
                    const QVariantMap& variables)
{
    pugi::xml_node element = EnsureXmlPath(document, path, variables);
    // Drops child elements as well as old text; attributes stay. An empty value therefore leaves
    // an element without children.
    element.remove_children();
    const QString text = value.toString();
    if (!text.isEmpty())
        element.append_child(pugi::node_pcdata).set_value(toUtf8(text).c_str());
}

// ---- Texts --------------------------------------------------------------

QString EscapeText(const QString& text)
{
    QString escaped;
    // Room for three characters each, the length of a "%XX" escape; "%uXXXX" takes six, and the
    // string then grows as needed.
    escaped.reserve(text.size() * 3);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
            escaped += c;
        else if (u <= 0xFF)
            escaped += QLatin1Char('%') + hexDigits(u, 2);
        else
            escaped += QLatin1String("%u") + hexDigits(u, 4);
    }
    return escaped;
}

// Reverses EscapeText: "%E9" gives U+00E9 and "%u20AC" gives U+20AC. A character beyond 0xFFFF was
// escaped as two surrogates, and decoding both units in turn joins them again. Unescaped
// characters pass through unchanged.
QString UnescapeText(const QString& text)
{
    QString source = text;
    source.replace(QLatin1String("%20"), QLatin1String(" "));
    QString decoded;
    decoded.reserve(source.size());
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (source[i] != QLatin1Char('%')) {
            decoded += source[i];
            continue;
        }
        // "u" is not a hex digit, so it cannot be mistaken for the start of a two-digit escape.
        const bool wide = i + 1 < source.size() && source[i + 1] == QLatin1Char('u');
        const int value = wide ? readHex(source, i + 2, 4) : readHex(source, i + 1, 2);
        if (value < 0)
            throw automation::Error(
                QStringLiteral("Malformed escape sequence at position %1 of an escaped text.")
                    .arg(i + 1));
        decoded += QChar(char16_t(value));
        // The loop's own increment adds one more, making six characters for "%uXXXX" and three for
        // "%XX".
        i += wide ? 5 : 2;
    }
    return decoded;
}

QString PadTwo(short n)
{
    return n < 10 ? QLatin1Char('0') + QString::number(n) : QString::number(n);
}

// Drops the fraction and leaves hours unpadded: 3725.9 gives "1:02:05". ParseTimecode rejects this
// form because it has no fraction.
QString FormatHMS(double seconds)
{
    const auto hours = static_cast<qint64>(std::floor(seconds / 3600));
    const auto minutes = static_cast<short>(static_cast<qint64>(std::floor(seconds / 60)) % 60);
    const auto secs = static_cast<short>(static_cast<qint64>(std::floor(seconds)) % 60);
    return QStringLiteral("%1:%2:%3").arg(hours).arg(PadTwo(minutes), PadTwo(secs));
}

QString FormatTimecode(double seconds, bool zeroFraction)
{
    // Counting in whole tenths, nudged by far less than a tenth, keeps values such as
    // 5.3 (held as 5.29999...) from showing one tenth short while still truncating.
    const auto tenths = static_cast<qint64>(std::floor(seconds * 10 + 1e-7));
    // All fields come from the same whole count, so they cannot disagree: 3725.3 gives 37253
    // tenths, 3725 whole seconds and "01:02:05.3". With zeroFraction the tenths are cut, not
    // rounded, so 5.9 becomes "00:00:05.000".
    const qint64 whole = tenths / 10;
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    QString text = QStringLiteral("%1:%2:%3")
                       .arg(two(whole / 3600), two(whole % 3600 / 60), two(whole % 60));
    text += zeroFraction ? QStringLiteral(".000") : QStringLiteral(".%1").arg(tenths % 10);
    return text;
}

// Needs hours, minutes, seconds and a fraction, with spaces around each allowed. "01:02:05.3"
// gives 3725 whole seconds, then "3725.3", then 3725.3. Since a valid result is never negative, -1
// can stand for unreadable text. Minutes and seconds above 59 are accepted and simply added up.
double ParseTimecode(const QString& text)
{
    const QStringList fields = text.split(QLatin1Char(':'));
    if (fields.size() < 3)
        return -1;
    const QStringList secondsParts = fields[2].split(QLatin1Char('.'));
    if (secondsParts.size() < 2)
        return -1;
    const QString hours = fields[0].trimmed();
    const QString minutes = fields[1].trimmed();
    const QString secs = secondsParts[0].trimmed();
    const QString fraction = secondsParts[1].trimmed();
    if (!isDigits(hours) || !isDigits(minutes) || !isDigits(secs) || !isDigits(fraction))
        return -1;
    const double whole = hours.toDouble() * 3600 + minutes.toDouble() * 60 + secs.toDouble();
    // Reading "<whole>.<fraction>" as one decimal number gives the double nearest to it.
    return QStringLiteral("%1.%2").arg(QString::number(whole, 'f', 0), fraction).toDouble();
}

QString CurrentUserName()
{
    const QString name = qEnvironmentVariable("USER");
    if (!name.isEmpty())
        return name;
    // Used when USER is unset or empty; the account is that of the effective user, and an empty
    // name results if it has no entry.
    if (const passwd* account = getpwuid(geteuid()))
        return QString::fromLocal8Bit(account->pw_name);
    return {};
}

// ---- Files, arrays, controls --------------------------------------------

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

bool FolderExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

QStringList ListFiles(const QString& folder, const QString& extension, bool fullPaths)
{
    QStringList files;
    if (!FolderExists(folder))
        return files;
    QString prefix = folder;
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    // Brings "*.xml", ".xml" and "xml" to the same suffix ".xml".
    QString suffix = extension;
    if (suffix.startsWith(QLatin1Char('*')))
        suffix.remove(0, 1);
    if (!suffix.startsWith(QLatin1Char('.')))
        suffix.prepend(QLatin1Char('.'));

    // Without QDir::CaseSensitive the name filter ignores case.
    const QDir dir(folder);
    // Hidden files are included, and the order is whatever the file system yields, so a caller
    // that needs a fixed order has to sort.
    const QStringList names = dir.entryList(QStringList{QLatin1Char('*') + suffix},
                                            QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString& name : names)
        AppendToArray(files, fullPaths ? prefix + name : name);
    return files;
}

// Cuts the folder first, so a dot in a folder name does no harm, and accepts both kinds of slash.
// Only the last extension goes: "a/b.tar.gz" gives "b.tar", while ".profile" gives an empty name.
QString GetBaseName(const QString& path)
{
    const qsizetype separator =
        std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    const QString name = path.mid(separator + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

void EnableControls(QWidget* window, bool enabled, QWidget* container, bool includeContainer)
{
    if (!window)
        return;
    QList<QWidget*> controls;
    collectControls(window, controls);
    // With a container given, only its direct children are switched. Qt keeps a widget unusable
    // while an ancestor is disabled, so enabling a child does not show until its parents are
    // enabled too.
    for (QWidget* control : std::as_const(controls))
        if (!container || control->parentWidget() == container)
            control->setEnabled(enabled);
    // The container is not its own child, so the loop leaves it alone and it needs this separate
    // step.
    if (container && includeContainer)
        container->setEnabled(enabled);
}

// ---- Dialogs ------------------------------------------------------------

QString ShowOpenDialog(QWidget* parent, const QString& title, const QString& defaultExt,
                       const QString& filter, const QString& initialFolder)
{
    // The filter is converted by toQtFilter on the way, so callers pass it unconverted.
    return Prompter::instance().openFile(parent, title, initialFolder, Prompter::toQtFilter(filter),
                                         defaultExt);
}

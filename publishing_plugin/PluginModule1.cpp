#include "PluginModule1.h"

#include "Automation.h"
#include "DebugLog.h"
#include "Module1.h"
#include "Prompter.h"
#include "StorageCall.h"
#include "XmlTextHelpers.h"

#include <QUrl>

#include <cmath>

namespace Module1 {

QString URLEncode(QString text)
{
    // Everything outside the letters and digits is encoded, "-._~" included.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArray(), "-._~"));
}

QString XMLEncode(const QVariant& value)
{
    return hvsc::Module1::escapeXml(value.toString());
}

QString GetAttributeOr(const pugi::xml_node& element, const QString& name,
                       const QString& defaultValue)
{
    return GetXmlAttribute(element, name, defaultValue);
}

QVariant NodeTextOr(const pugi::xml_node& node, const QVariant& defaultValue)
{
    if (!node)
        return defaultValue;
    return GetNodeText(node);
}

namespace {

// A step that can be created: an XML name made of letters, digits and "_-.",
// not starting with a digit, "-" or ".". Anything else (predicates, axes,
// wildcards) would write a broken document.
bool isElementName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool letter = c.isLetter() || c == QLatin1Char('_');
        const bool other = c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.');
        if (!letter && (i == 0 || !other))
            return false;
    }
    return true;
}

pugi::xml_node selectElement(const pugi::xml_node& root, const QString& path)
{
    try {
        const pugi::xpath_node found = root.select_node(path.toUtf8().constData());
        return found.node().type() == pugi::node_element ? found.node() : pugi::xml_node();
    } catch (const pugi::xpath_exception& e) {
        throw automation::Error(QStringLiteral("The XML path \"%1\" is not valid: %2")
                                    .arg(path, QString::fromUtf8(e.what())));
    }
}

}  // namespace

pugi::xml_node EnsureNode(const pugi::xml_node& root, const QString& path)
{
    if (!root)
        throw automation::Error(QStringLiteral("No XML node to create \"%1\" in").arg(path));
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    const QString parentPath = cut < 0 ? QString() : path.left(cut);
    const QString name = cut < 0 ? path : path.mid(cut + 1);
    if (!isElementName(name))
        throw automation::Error(
            QStringLiteral("\"%1\" in the XML path \"%2\" is not an element name").arg(name, path));
    if (const pugi::xml_node found = selectElement(root, path))
        return found;

    pugi::xml_node parent = parentPath.isEmpty() ? root : EnsureNode(root, parentPath);
    if (parent.type() != pugi::node_element)
        throw automation::Error(
            QStringLiteral("The XML path \"%1\" names no element of the document").arg(path));
    return parent.append_child(name.toUtf8().constData());
}

void SetNodeText(const pugi::xml_node& root, const QString& path, const QVariant& value)
{
    pugi::xml_node element = EnsureNode(root, path);
    while (element.first_child())
        element.remove_child(element.first_child());
    element.text().set(value.toString().toUtf8().constData());
}

QString Pad2(short number)
{
    const QString text = QString::number(number);
    return number < 10 ? QLatin1Char('0') + text : text;
}

QString FormatDuration(double seconds)
{
    // Rounded once, so that 59.6 s shows as 00:01:00 rather than 00:00:00.
    const double whole = std::nearbyint(seconds);
    const double hours = std::floor(whole / 3600);
    if (hours > 32767 || hours < -32768)
        throw automation::Error(QStringLiteral("%1 seconds is too long a duration").arg(seconds));
    const auto total = static_cast<long long>(whole);
    const auto minutes = static_cast<long long>(std::floor(whole / 60)) % 60;
    return Pad2(short(hours)) + QLatin1Char(':') + Pad2(short(minutes)) + QLatin1Char(':')
           + Pad2(short(total % 60));
}

double ToSeconds(double value, const QString& unit)
{
    if (unit == QLatin1String("SECONDS"))
        return value;
    if (unit == QLatin1String("MINUTES"))
        return value * 60;
    if (unit == QLatin1String("HOURS"))
        return value * 60 * 60;
    if (unit == QLatin1String("DAYS"))
        return value * 60 * 60 * 24;
    if (unit == QLatin1String("MONTHS"))
        return value * 60 * 60 * 24 * 30;
    if (unit == QLatin1String("YEARS"))
        return value * 60 * 60 * 24 * 365;
    return 0;
}

bool FileExists(const QString& path)
{
    // Asked by a call of its own: the project's files may be on a share that stopped answering.
    return !path.isEmpty() && storage::look(path).isFile;
}

QString ShowOpenDialog(QWidget* parent, const QString& title, const QString& defaultExt,
                       const QString& filter, const QString& initialFolder)
{
    return Prompter::instance().openFile(parent, title, initialFolder, filter, defaultExt);
}

void WriteDebugLog(const QString& logFilePath, const QString& message, short depth)
{
    // The encoder's log has the same line form; the publish steps and the
    // encodings they start write into one file.
    if (!DebugLog::write(logFilePath, message, depth))
        throw automation::Error(QStringLiteral("Cannot write the log %1").arg(logFilePath));
}

}  // namespace Module1

#include "ScriptText.h"

#include "Automation.h"
#include "MainScript.h"
#include "XmlTextHelpers.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace ScriptText {

QString attribute(const pugi::xml_node& node, const char* name, const char* fallback)
{
    return GetXmlAttribute(node, QString::fromLatin1(name), QString::fromLatin1(fallback));
}

double numberOr(const QString& text, double fallback)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = t.toDouble(&ok);
    return ok && std::isfinite(value) ? value : fallback;
}

QString number(double value)
{
    return MainScript::number(value);
}

QString checkedNumber(const QString& text, double fallback)
{
    return number(numberOr(text, fallback));
}

QString checkedColor(const QString& text, const QString& fallback)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    return hex.match(text).hasMatch() ? text : fallback;
}

QString quoted(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    t.replace(QLatin1Char('\r'), QLatin1Char(' '));
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (!t.contains(QLatin1Char('"')))
        return QLatin1Char('"') + t + QLatin1Char('"');
    if (!t.contains(QStringLiteral("\"\"\"")) && !t.startsWith(QLatin1Char('"'))
        && !t.endsWith(QLatin1Char('"')))
        return QStringLiteral("\"\"\"") + t + QStringLiteral("\"\"\"");
    throw automation::Error(
        QStringLiteral("The text %1 cannot be put into a script: its double quotes would end it")
            .arg(text));
}

QString titleAlpha(const QString& opacityText)
{
    const double opacity = std::clamp(numberOr(opacityText, 100), 0.0, 100.0);
    const int alpha = int(std::nearbyint(255.0 - std::trunc(opacity) * 255.0 / 100.0));
    return QString::number(alpha, 16).toUpper();
}

QString titleEffects(bool centered, bool bold, bool italic, bool underlined)
{
    QString effects = QStringLiteral("f(10,10)");
    if (centered)
        effects.prepend(QLatin1Char('c'));
    if (bold)
        effects.prepend(QLatin1Char('b'));
    if (italic)
        effects.prepend(QLatin1Char('i'));
    if (underlined)
        effects.prepend(QLatin1Char('u'));
    return effects;
}

} // namespace ScriptText

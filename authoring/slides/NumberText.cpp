#include "NumberText.h"

#include <QLocale>

#include <cmath>

QString NumberText::format(double value)
{
    // Negative zero would otherwise be written "-0".
    if (value == 0)
        value = 0;
    return QString::number(value, 'g', 15);
}

double NumberText::parse(const QString& text, bool* ok)
{
    QString number = text.trimmed();
    // A comma is a decimal separator only when no point is there: a text with
    // both would need grouping, which is never written.
    if (!number.contains(QLatin1Char('.')) && number.count(QLatin1Char(',')) == 1)
        number.replace(QLatin1Char(','), QLatin1Char('.'));
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool converted = false;
    const double value = c.toDouble(number, &converted);
    const bool valid = converted && std::isfinite(value);
    if (ok)
        *ok = valid;
    return valid ? value : 0;
}

std::optional<double> NumberText::tryParse(const QString& text)
{
    bool ok = false;
    const double value = parse(text, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

short NumberText::parseShort(const QString& text, bool* ok)
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool converted = false;
    const short value = c.toShort(text.trimmed(), &converted);
    if (ok)
        *ok = converted;
    return converted ? value : 0;
}

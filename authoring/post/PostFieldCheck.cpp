/*
 * Turns the text typed in a field into the text the field keeps. check() picks a branch by rule,
 * and the branches that deal in numbers read the text through number(), or through whole() where
 * the integer range matters; text that cannot be read falls back to resetValue. Nothing about a
 * field is stored between calls, so a result depends on the arguments alone.
 */
#include "PostFieldCheck.h"

#include "MainScript.h"

#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace PostFieldCheck {

namespace {

// The number reading: a finite double, "," taken as the decimal point too.
std::optional<double> number(const QString& text)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The whole-number reading: rounded half to even, within a 16-bit signed range.
std::optional<int> whole(const QString& text)
{
    const std::optional<double> v = number(text);
    if (!v)
        return std::nullopt;
    const double r = std::nearbyint(*v);
    // The range is tested while the value is still a double, because converting one that int
    // cannot hold is undefined.
    if (r < -32768 || r > 32767)
        return std::nullopt;
    return int(r);
}

} // namespace

QString numberText(double value)
{
    return MainScript::number(value);
}

QString check(Rule rule, const QString& text, const QString& resetValue)
{
    switch (rule) {
    case Rule::ClipTime: {
        // whole() is only the gate here: -0.4 rounds to 0, passes and stays -0.4, while -3 and
        // 40000 give the reset value.
        const std::optional<int> w = whole(text);
        if (!w || *w < 0)
            return resetValue;
        const std::optional<double> v = number(text);
        return v ? numberText(*v) : resetValue;
    }
    case Rule::TitleDuration: {
        std::optional<double> v = number(text);
        if (!v)
            return resetValue;
        return numberText(*v < 0.1 ? 0.1 : *v);
    }
    case Rule::TitleOffset: {
        const std::optional<double> v = number(text);
        return v ? numberText(*v) : resetValue;
    }
    case Rule::CreditOffset:
        return number(text) ? text : resetValue;
    case Rule::CreditSpacing: {
        const std::optional<double> v = number(text);
        if (!v)
            return resetValue;
        // A spacing of at least 1 keeps its typed form, so 3,25 comes back with its comma.
        return *v < 1.0 ? QStringLiteral("1.0") : text;
    }
    case Rule::FontSize:
    case Rule::EdgeWidth:
    case Rule::Opacity: {
        const std::optional<int> w = whole(text);
        if (!w)
            return resetValue;
        // Limits apply after rounding: a font size of 7.5 becomes 8 and 3 is raised to 6, while
        // 99999 has already failed the range test.
        int v = *w;
        if (rule == Rule::FontSize)
            v = std::max(v, 6);
        else
            v = std::max(v, 0);
        if (rule == Rule::Opacity)
            v = std::min(v, 100);
        return QString::number(v);
    }
    case Rule::Colour: {
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,8}$"));
        return hex.match(text).hasMatch() ? text : resetValue;
    }
    }
    return resetValue;
}

} // namespace PostFieldCheck

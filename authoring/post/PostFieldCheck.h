#pragma once

#include <QString>

// The checks that the post-production editor runs on a typed field as it loses the focus.
// Each rule returns the text the field is left with: the typed text, a rewritten form
// of it, a limit, or the field's reset value when the text cannot be read.
namespace PostFieldCheck {

enum class Rule {
    ClipTime,     // intro and outro start and end times
    TitleDuration,
    TitleOffset,
    CreditOffset,
    CreditSpacing,
    FontSize,     // credit and title text sizes
    EdgeWidth,
    Opacity,
    Colour,       // 1 to 8 hexadecimal digits
};

QString check(Rule rule, const QString& text, const QString& resetValue);

// A number as the editor rewrites it: the shortest decimal form (07.50 gives 7.5).
QString numberText(double value);

} // namespace PostFieldCheck

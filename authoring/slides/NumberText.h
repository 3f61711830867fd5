#pragma once

#include <QString>

#include <optional>

// Numbers in the project file and the build documents. They are always
// written with "." so that a file saved under one regional setting opens
// under another; files written by older versions under a decimal-comma
// setting are still read.
class NumberText {
public:
    // The general form with at most 15 significant digits: 12, 3.25, -0.5,
    // 0.0667; an exponent for very small or large magnitudes; no grouping.
    static QString format(double value);

    // Reads a number written with "." or "," as the decimal separator;
    // surrounding blanks are ignored. *ok tells whether the text was a finite
    // number; the result is 0 when it was not.
    static double parse(const QString& text, bool* ok);

    // The same reading, with nothing for a text that is not a finite number.
    static std::optional<double> tryParse(const QString& text);

    // Reads a decimal integer within the range of a 16-bit integer.
    static short parseShort(const QString& text, bool* ok);
};

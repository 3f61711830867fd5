#pragma once

#include <QString>

// One colour swatch of the overlay's standard colour key.
class transColor {
public:
    QString clr;         // six hexadecimal digits red, green, blue; "" for no colour
    int tolerance = 30;  // how far a pixel may differ and still count as transparent

    bool operator==(const transColor& other) const = default;
};

#pragma once

#include <QPixmap>
#include <QString>

class TriStateButton;

// The three pictures of a control bar button: a raised face with the glyph,
// the same face pressed in, and the glyph greyed on a flat face.
struct ButtonFaces {
    QPixmap up;
    QPixmap down;
    QPixmap disabled;
};

// The faces of the button whose glyph is `glyph` (a picture "<glyph>.png" built
// into the program), drawn with the desktop theme's icon `themeIcon` instead
// where the theme has one. The glyph is never missing, so no face falls back to
// a caption that the button's size would cut.
ButtonFaces buttonFaces(const QString& glyph, const QString& themeIcon, QSize size = QSize(36, 28));

// Gives the button the three faces.
void setButtonFaces(TriStateButton* button, const ButtonFaces& faces);

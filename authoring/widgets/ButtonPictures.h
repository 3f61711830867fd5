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

// The faces of the button whose glyph is `glyph` (a file "<glyph>.png" in the
// application folder's "pictures"), drawn with the desktop theme's icon
// `themeIcon` instead where the theme has one. Without either, the faces
// carry `caption`.
ButtonFaces buttonFaces(const QString& glyph, const QString& themeIcon, const QString& caption,
    QSize size = QSize(36, 28));

// Gives the button the three faces.
void setButtonFaces(TriStateButton* button, const ButtonFaces& faces);

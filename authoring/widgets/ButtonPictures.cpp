/*
 * Draws the faces of a button in code: a rounded frame with a vertical gradient, and the glyph
 * centred on it. The icon is chosen once, from the desktop theme or else from the built-in
 * pictures, and painted on the three faces, which are then handed to the button.
 */
#include "ButtonPictures.h"

#include "TriStateButton.h"

#include <QIcon>
#include <QLinearGradient>
#include <QPainter>

namespace {

constexpr int kGlyphSize = 20;

enum class Face { Up, Down, Disabled };

QPixmap face(QSize size, Face kind, const QIcon& glyph)
{
    QPixmap picture(size);
    // A new pixmap holds undefined pixels; cleared, the corners outside the rounded frame stay
    // transparent.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, the one-pixel outline falls on whole pixels: at 36x28 the frame runs from
    // 0.5 to 35.5 across.
    const QRectF frame = QRectF(picture.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(frame.topLeft(), frame.bottomLeft());
    if (kind == Face::Down) {
        fill.setColorAt(0, QColor(190, 190, 186));
        fill.setColorAt(1, QColor(222, 221, 216));
    } else {
        fill.setColorAt(0, QColor(252, 252, 250));
        fill.setColorAt(1, QColor(226, 224, 218));
    }
    painter.setBrush(fill);
    painter.setPen(kind == Face::Disabled ? QColor(190, 190, 190) : QColor(128, 128, 128));
    painter.drawRoundedRect(frame, 4, 4);
    // Pressed in: the glyph moves down and right by a pixel.
    const QPoint shift = kind == Face::Down ? QPoint(1, 1) : QPoint();
    const QIcon::Mode mode = kind == Face::Disabled ? QIcon::Disabled : QIcon::Normal;
    // At 36x28 the glyph's box starts at (8, 4), and at (9, 5) when pressed.
    const QRect box((size.width() - kGlyphSize) / 2, (size.height() - kGlyphSize) / 2, kGlyphSize, kGlyphSize);
    glyph.paint(&painter, box.translated(shift), Qt::AlignCenter, mode);
    return picture;
}

} // namespace

ButtonFaces buttonFaces(const QString& glyph, const QString& themeIcon, QSize size)
{
    const QIcon icon = !themeIcon.isEmpty() && QIcon::hasThemeIcon(themeIcon)
        ? QIcon::fromTheme(themeIcon)
        : QIcon(QStringLiteral(":/pictures/") + glyph + QStringLiteral(".png"));
    return {face(size, Face::Up, icon), face(size, Face::Down, icon), face(size, Face::Disabled, icon)};
}

void setButtonFaces(TriStateButton* button, const ButtonFaces& faces)
{
    button->setImageUp(faces.up);
    button->setImageDown(faces.down);
    button->setImageDisabled(faces.disabled);
}

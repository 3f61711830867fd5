/*
 * Paints the asset pictures at run time from a table of colours and labels. large() and small()
 * look the type up and pass its look to one shared drawing routine, which scales everything from
 * the width and height it is given; folder() draws on its own with fixed coordinates. The pictures
 * are QPixmaps, so a QGuiApplication must exist before they are requested.
 */
#include "AssetTypePictures.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace AssetTypePictures {

namespace {

struct Look {
    QColor colour;
    QString label;
};

// Colour and short label of every type, by box name and small key.
Look lookOf(const QString& type)
{
    // Built on the first call and then reused. Keys match by exact case: "pdf" is found, "PDF" is
    // not.
    static const QHash<QString, Look> looks{
        {QStringLiteral("Image"), {QColor(0x2e, 0x7d, 0x32), QStringLiteral("IMG")}},
        {QStringLiteral("Animation"), {QColor(0xef, 0x6c, 0x00), QStringLiteral("ANI")}},
        {QStringLiteral("Audio"), {QColor(0x6a, 0x1b, 0x9a), QStringLiteral("AUD")}},
        {QStringLiteral("Document"), {QColor(0x15, 0x65, 0xc0), QStringLiteral("DOC")}},
        {QStringLiteral("Video"), {QColor(0xc6, 0x28, 0x28), QStringLiteral("VID")}},
        {QStringLiteral("XML"), {QColor(0x00, 0x83, 0x8f), QStringLiteral("XML")}},
        {QStringLiteral("Text"), {QColor(0x54, 0x6e, 0x7a), QStringLiteral("TXT")}},
        {QStringLiteral("Presentation"), {QColor(0xd8, 0x43, 0x15), QStringLiteral("PPT")}},
        {QStringLiteral("pdf"), {QColor(0xb7, 0x1c, 0x1c), QStringLiteral("PDF")}},
    };
    // "Other", "Unknown Type" and names missing from the table share this grey look, so a new type
    // still gets a picture.
    return looks.value(type, {QColor(0x75, 0x75, 0x75), QStringLiteral("?")});
}

// A sheet of paper with a folded corner, the type's colour in a band across it.
QPixmap sheet(int width, int height, const Look& look, bool broken)
{
    QPixmap picture(width, height);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // A quarter of the width is cut off the corner: 12 pixels on a 48-pixel sheet, 4 on a 16-pixel
    // one.
    const qreal fold = width / 4.0;
    QPainterPath page;
    // Half-pixel coordinates centre the one-pixel outline on whole pixels, which keeps it sharp
    // under antialiasing.
    page.moveTo(0.5, 0.5);
    page.lineTo(width - fold, 0.5);
    page.lineTo(width - 0.5, fold);
    page.lineTo(width - 0.5, height - 0.5);
    page.lineTo(0.5, height - 0.5);
    page.closeSubpath();
    painter.setPen(QColor(0x9e, 0x9e, 0x9e));
    painter.setBrush(Qt::white);
    painter.drawPath(page);
    if (broken) {
        // The cross scales with the sheet but never gets thinner than 2: a width of 48 gives a pen
        // of 4.
        painter.setPen(QPen(QColor(0xd0, 0x20, 0x20), qMax(2, width / 12)));
        painter.drawLine(QPointF(width * 0.25, height * 0.3), QPointF(width * 0.75, height * 0.75));
        painter.drawLine(QPointF(width * 0.75, height * 0.3), QPointF(width * 0.25, height * 0.75));
        return picture;
    }
    // For the 48 by 64 sheet the band starts at 28.8 and is 22.4 high, so the label's font is 15
    // pixels. It starts at 1 and is 2 narrower than the sheet, which leaves the side outlines
    // visible.
    const QRectF band(1, height * 0.45, width - 2, height * 0.35);
    painter.fillRect(band, look.colour);
    // A 16-pixel sheet has a band only 5.6 high, too low for readable text, so small pictures
    // differ by colour alone.
    if (height >= 32) {
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(static_cast<int>(band.height() * 0.7));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(band, Qt::AlignCenter, look.label);
    }
    return picture;
}

}  // namespace

const QStringList& boxNames()
{
    static const QStringList names{
        QStringLiteral("Broken"),   QStringLiteral("Animation"),    QStringLiteral("Image"),
        QStringLiteral("Document"), QStringLiteral("Audio"),        QStringLiteral("Video"),
        QStringLiteral("XML"),      QStringLiteral("Text"),         QStringLiteral("Presentation"),
        QStringLiteral("pdf"),      QStringLiteral("Other")};
    return names;
}

const QStringList& smallKeys()
{
    static const QStringList keys{
        QStringLiteral("Image"),   QStringLiteral("Animation"),    QStringLiteral("Audio"),
        QStringLiteral("Document"), QStringLiteral("Unknown Type"), QStringLiteral("pdf"),
        QStringLiteral("Presentation"), QStringLiteral("Text"),    QStringLiteral("Video"),
        QStringLiteral("XML")};
    return keys;
}

QPixmap large(const QString& type)
{
    // "Broken" has no entry in the table; the flag makes the sheet show the cross instead of a
    // band.
    return sheet(48, 64, lookOf(type), type == QLatin1String("Broken"));
}

QPixmap small(const QString& type)
{
    return sheet(16, 16, lookOf(type), false);
}

QPixmap folder(bool open)
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0xb2, 0x8b, 0x00));
    painter.setBrush(QColor(0xff, 0xd5, 0x4f));
    // The tab ends at 5.5, exactly where the body below begins, so both share one edge.
    painter.drawRect(QRectF(1.5, 3.5, 6, 2));
    if (open) {
        painter.drawRect(QRectF(1.5, 5.5, 12, 8));
        painter.setBrush(QColor(0xff, 0xe0, 0x82));
        // The lighter front leans right, its top edge 2 pixels further along than its bottom, and
        // covers the lower part of the body.
        QPolygonF front{{3.5, 8.5}, {15.5, 8.5}, {13.5, 13.5}, {1.5, 13.5}};
        painter.drawPolygon(front);
    } else {
        painter.drawRect(QRectF(1.5, 5.5, 13, 8));
    }
    return picture;
}

}  // namespace AssetTypePictures

#include "ServerDownDlg.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A hand holding a spanner, left of the texts.
void drawSpanner(QPainter& painter)
{
    painter.save();
    painter.translate(70, 120);
    painter.rotate(-40);
    QPainterPath spanner;
    spanner.addRoundedRect(QRectF(-8, -10, 16, 110), 6, 6);
    QPainterPath head;
    head.addEllipse(QPointF(0, -22), 26, 26);
    QPainterPath jaw;
    jaw.addRect(QRectF(-9, -52, 18, 34));
    spanner = spanner.united(head).subtracted(jaw);
    painter.setPen(QPen(QColor(60, 60, 70), 2));
    painter.setBrush(QColor(170, 176, 186));
    painter.drawPath(spanner);
    // The hand round the handle.
    painter.setBrush(QColor(232, 190, 150));
    painter.setPen(QPen(QColor(150, 105, 70), 2));
    painter.drawRoundedRect(QRectF(-20, 50, 40, 46), 14, 14);
    for (int finger = 0; finger < 3; ++finger)
        painter.drawLine(QPointF(-12, 62 + finger * 11), QPointF(12, 62 + finger * 11));
    painter.restore();
}

QPixmap picture()
{
    QPixmap pixmap(ServerDownDlg::kPictureWidth, ServerDownDlg::kPictureHeight);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    drawSpanner(painter);

    const QStringList& texts = ServerDownDlg::texts();
    QFont heading = painter.font();
    heading.setPointSize(13);
    heading.setBold(true);
    painter.setFont(heading);
    painter.setPen(QColor(30, 60, 110));
    painter.drawText(QRectF(140, 30, 240, 50), Qt::AlignLeft | Qt::TextWordWrap, texts.at(0));

    QFont body = painter.font();
    body.setPointSize(10);
    body.setBold(false);
    painter.setFont(body);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(140, 90, 240, 90), Qt::AlignLeft | Qt::TextWordWrap, texts.at(1));
    body.setItalic(true);
    painter.setFont(body);
    painter.drawText(QRectF(140, 195, 240, 30), Qt::AlignLeft, texts.at(2));
    return pixmap;
}

}  // namespace

const QStringList& ServerDownDlg::texts()
{
    static const QStringList lines{
        QStringLiteral("Server Maintenance in Progress..."),
        QStringLiteral("The servers are currently being upgraded and should be available again "
                       "in less than 10 minutes."),
        QStringLiteral("Thank You")};
    return lines;
}

ServerDownDlg::ServerDownDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ServerDownDlg"));
    setWindowTitle(QStringLiteral("Server Maintenance"));
    setModal(true);
    auto* face = new QLabel(this);
    face->setObjectName(QStringLiteral("picture"));
    face->setPixmap(picture());
    // The picture's texts, for screen readers.
    face->setAccessibleDescription(texts().join(QLatin1Char(' ')));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okCmd"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(face);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

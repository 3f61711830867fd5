/*
 * Draws its own backgrounds and button faces with QPainter and lays them out as a small fixed
 * dialog. The constructor builds all three buttons once; Init then sets the texts, the background
 * and which buttons show, and has to run before each showing because it also resets the choice. A
 * button's Click goes through choose(), which stores the answer and closes the dialog.
 */
#include "UpgradePrompt.h"

#include "TriStateButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

// The two backgrounds, 392 x 254: a calm blue for the suggestion, a warm
// orange for the notice that limits are exceeded.
QPixmap background(short pictureIndex)
{
    // A new pixmap starts with undefined contents; the fill below covers all of it. Any index
    // other than 2 gets the blue gradient.
    QPixmap picture(392, 254);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 0, 254);
    if (pictureIndex == 2) {
        gradient.setColorAt(0, QColor(255, 236, 204));
        gradient.setColorAt(1, QColor(244, 164, 96));
    } else {
        gradient.setColorAt(0, QColor(232, 242, 255));
        gradient.setColorAt(1, QColor(120, 170, 230));
    }
    painter.fillRect(picture.rect(), gradient);
    return picture;
}

// The three looks of a prompt button, 96 x 30: raised, pushed in (darker,
// its caption one pixel lower and to the right) and greyed out.
enum class Look { Up, Down, Disabled };

QPixmap buttonPicture(const QString& caption, Look look)
{
    QPixmap picture(96, 30);
    // Leaves the corners outside the rounded outline see-through, so the dialog shows there.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, 30);
    switch (look) {
    case Look::Up:
        gradient.setColorAt(0, QColor(92, 148, 214));
        gradient.setColorAt(1, QColor(30, 82, 150));
        break;
    case Look::Down:
        gradient.setColorAt(0, QColor(22, 62, 118));
        gradient.setColorAt(1, QColor(60, 110, 176));
        break;
    case Look::Disabled:
        gradient.setColorAt(0, QColor(210, 210, 210));
        gradient.setColorAt(1, QColor(170, 170, 170));
        break;
    }
    painter.setPen(QPen(look == Look::Disabled ? QColor(140, 140, 140) : QColor(16, 44, 90), 1));
    painter.setBrush(gradient);
    // The half pixel puts the 1 pixel outline on whole pixels: from 0.5 to 95.5 across, the stroke
    // covers 0 to 96 and is not cut off at the edge.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 95, 29), 6, 6);
    QFont font(QStringLiteral("Arial"), 10, QFont::Bold);
    painter.setFont(font);
    painter.setPen(look == Look::Disabled ? QColor(120, 120, 120) : Qt::white);
    // The shifted area moves the centre of the caption from (48, 15) to (49, 16).
    const QRect textArea = look == Look::Down ? QRect(1, 1, 96, 30) : QRect(0, 0, 96, 30);
    painter.drawText(textArea, Qt::AlignCenter, caption);
    return picture;
}

// The parent owns the button. Its three pictures have the same size, so the control becomes 96 x
// 30 with the first and keeps that size in every state.
TriStateButton* newButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new TriStateButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setImageUp(buttonPicture(caption, Look::Up));
    button->setImageDown(buttonPicture(caption, Look::Down));
    button->setImageDisabled(buttonPicture(caption, Look::Disabled));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

UpgradePrompt::UpgradePrompt(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UpgradePrompt"));
    setWindowTitle(QString());
    bgImage = new QLabel(this);
    bgImage->setObjectName(QStringLiteral("bgImage"));
    bgImage->setFixedSize(392, 254);
    // The texts are children of the background label, so they lie over its picture; the margins
    // below leave them 352 x 224 of its 392 x 254.
    mainCaption = new QLabel(bgImage);
    mainCaption->setObjectName(QStringLiteral("mainCaption"));
    mainCaption->setFont(QFont(QStringLiteral("Arial Black"), 14));
    mainCaption->setWordWrap(true);
    upgradeMsg = new QLabel(bgImage);
    upgradeMsg->setObjectName(QStringLiteral("upgradeMsg"));
    upgradeMsg->setFont(QFont(QStringLiteral("Arial"), 10));
    upgradeMsg->setWordWrap(true);
    upgradeMsg->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* text = new QVBoxLayout(bgImage);
    text->setContentsMargins(20, 18, 20, 12);
    text->addWidget(mainCaption);
    // The stretch gives the message the height that the heading leaves over.
    text->addWidget(upgradeMsg, 1);

    noButton = newButton(this, "noButton", QStringLiteral("No"));
    OKButton = newButton(this, "OKButton", QStringLiteral("OK"));
    upgradeButton = newButton(this, "upgradeButton", QStringLiteral("Upgrade"));
    // Click comes from the up picture alone, so a button whose Enabled is false cannot answer the
    // prompt.
    connect(noButton, &TriStateButton::Click, this, [this] { choose(No); });
    connect(OKButton, &TriStateButton::Click, this, [this] { choose(OK); });
    connect(upgradeButton, &TriStateButton::Click, this, [this] { choose(Upgrade); });

    auto* buttons = new QHBoxLayout;
    // The stretch comes first and pushes the buttons to the right edge.
    buttons->addStretch(1);
    buttons->addWidget(upgradeButton);
    buttons->addWidget(OKButton);
    buttons->addWidget(noButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bgImage);
    layout->addLayout(buttons);
    // The dialog keeps to the size its layout asks for: the user cannot resize it, and it adapts
    // when Init hides or shows buttons.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void UpgradePrompt::Init(short pictureIndex, const QString& caption, const QString& message,
                         bool showNo, bool showUpgrade, bool showOK)
{
    // Escape and the close box do not pass through choose(), so this value is what the caller
    // reads after them, even if an earlier showing ended with Upgrade.
    choice = No;
    // Other values fall back to 1, so pictureIndex() reports the background that is really drawn.
    pictureIndex_ = pictureIndex == 2 ? 2 : 1;
    mainCaption->setText(caption.trimmed());
    upgradeMsg->setText(message);
    bgImage->setPixmap(background(pictureIndex_));
    noButton->setVisible(showNo);
    upgradeButton->setVisible(showUpgrade);
    OKButton->setVisible(showOK);
}

void UpgradePrompt::choose(short value)
{
    // Stored before the dialog closes, so that it is in place when the modal call returns. OK and
    // Upgrade both accept, and only this value tells them apart.
    choice = value;
    if (value == No)
        reject();
    else
        accept();
}

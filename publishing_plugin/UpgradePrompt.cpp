#include "UpgradePrompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The two backgrounds, 392 x 254: a calm blue for the suggestion, a warm
// orange for the notice that limits are exceeded.
QPixmap background(short pictureIndex)
{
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

}  // namespace

UpgradePrompt::UpgradePrompt(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UpgradePrompt"));
    setWindowTitle(QString());
    bgImage = new QLabel(this);
    bgImage->setObjectName(QStringLiteral("bgImage"));
    bgImage->setFixedSize(392, 254);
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
    text->addWidget(upgradeMsg, 1);

    noButton = new QPushButton(QStringLiteral("No"), this);
    noButton->setObjectName(QStringLiteral("noButton"));
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    upgradeButton = new QPushButton(QStringLiteral("Upgrade"), this);
    upgradeButton->setObjectName(QStringLiteral("upgradeButton"));
    connect(noButton, &QPushButton::clicked, this, [this] { choose(No); });
    connect(OKButton, &QPushButton::clicked, this, [this] { choose(OK); });
    connect(upgradeButton, &QPushButton::clicked, this, [this] { choose(Upgrade); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(upgradeButton);
    buttons->addWidget(OKButton);
    buttons->addWidget(noButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bgImage);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void UpgradePrompt::Init(short pictureIndex, const QString& caption, const QString& message,
                         bool showNo, bool showUpgrade, bool showOK)
{
    choice = No;
    pictureIndex_ = pictureIndex == 2 ? 2 : 1;
    mainCaption->setText(caption.trimmed());
    upgradeMsg->setText(message);
    bgImage->setPixmap(background(pictureIndex_));
    noButton->setVisible(showNo);
    upgradeButton->setVisible(showUpgrade);
    OKButton->setVisible(showOK);
    (showUpgrade ? upgradeButton : showOK ? OKButton : noButton)->setDefault(true);
}

void UpgradePrompt::choose(short value)
{
    choice = value;
    if (value == No)
        reject();
    else
        accept();
}

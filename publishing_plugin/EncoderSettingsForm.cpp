#include "EncoderSettingsForm.h"

#include "Settings.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

static_assert(Settings::EncoderDefaultCount == 15);

EncoderSettingsForm::EncoderSettingsForm() : settingsFrame_(new QFrame)
{
    settingsFrame_->setObjectName(QStringLiteral("settingsFrame"));
    auto* layout = new QVBoxLayout(settingsFrame_);
    auto* heading = new QLabel(QStringLiteral("Outputs made when publishing"), settingsFrame_);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);

    auto* grid = new QGridLayout;
    const QStringList rates{QStringLiteral("28 kbps"), QStringLiteral("56 kbps"),
                            QStringLiteral("100 kbps"), QStringLiteral("300 kbps")};
    const QStringList formats{QStringLiteral("Windows Media"), QStringLiteral("H.264"),
                              QStringLiteral("Flash")};
    for (int column = 0; column < rates.size(); ++column)
        grid->addWidget(new QLabel(rates.at(column), settingsFrame_), 0, column + 1);
    for (int row = 0; row < formats.size(); ++row) {
        grid->addWidget(new QLabel(formats.at(row), settingsFrame_), row + 1, 0);
        for (int column = 0; column < rates.size(); ++column) {
            auto* box = new QCheckBox(settingsFrame_);
            box->setAccessibleName(formats.at(row) + QLatin1Char(' ') + rates.at(column));
            boxes_[size_t(row * 4 + column)] = box;
            grid->addWidget(box, row + 1, column + 1);
        }
    }
    const QStringList others{QStringLiteral("Audio podcast"), QStringLiteral("Video podcast"),
                             QStringLiteral("Mobile video")};
    for (int i = 0; i < others.size(); ++i) {
        auto* box = new QCheckBox(others.at(i), settingsFrame_);
        boxes_[size_t(Settings::PODCAST_AUDIO + i)] = box;
        grid->addWidget(box, 4 + i, 0, 1, 5);
    }
    for (size_t i = 0; i < boxes_.size(); ++i) {
        boxes_[i]->setObjectName(QString::fromLatin1(Settings::kEncoderElements[i]));
        boxes_[i]->setEnabled(false);
    }
    layout->addLayout(grid);
    auto* note = new QLabel(QStringLiteral("Changing the encoder defaults is not available yet."),
                            settingsFrame_);
    note->setObjectName(QStringLiteral("notAvailable"));
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch(1);
}

EncoderSettingsForm::~EncoderSettingsForm()
{
    delete settingsFrame_;
}

void EncoderSettingsForm::Init(const QString& appPath)
{
    Settings settings;
    settings.ReadSettingsQuietly(appPath);
    for (size_t i = 0; i < boxes_.size(); ++i)
        boxes_[i]->setChecked(settings.UseEncoderDefault(Settings::EncoderDefault(i)));
}

void EncoderSettingsForm::Form_Save() {}

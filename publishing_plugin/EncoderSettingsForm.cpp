#include "EncoderSettingsForm.h"

#include "PluginModule1.h"
#include "Settings.h"
#include "PluginSettingsFile.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

static_assert(Settings::EncoderDefaultCount == 15);

namespace {

struct Row {
    const char* objectName;
    const char* caption;
    bool enabled;
};

// In the order of Settings::EncoderDefault.
constexpr std::array<Row, 15> kRows{{
    {"WM28", "Speech Only", true},       {"WM56", "56K", false},
    {"WM100", "100K", true},             {"WM300", "300K", false},
    {"H264_28", "Speech Only", true},    {"H264_56", "56K", false},
    {"H264_100", "100K", true},          {"H264_300", "300K", false},
    {"FLASH_28", "Speech Only", true},   {"FLASH_56", "56K", false},
    {"FLASH_100", "100K", true},         {"FLASH_300", "300K", false},
    {"podcast_Audio", "MP3", true},      {"podcast_Video", "Podcast", true},
    {"mobile_WMV", "Windows Media", true},
}};

struct Group {
    const char* caption;
    int first;
    int count;
};

constexpr std::array<Group, 4> kGroups{{
    {"Windows Media", 0, 4},
    {"Quicktime (H264)", 4, 4},
    {"Flash", 8, 4},
    {"Mobile Media", 12, 3},
}};

}  // namespace

EncoderSettingsForm::EncoderSettingsForm() : settingsFrame_(new QFrame)
{
    settingsFrame_->setObjectName(QStringLiteral("settingsFrame"));
    settingsFrame_->setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(settingsFrame_);
    for (const Group& group : kGroups) {
        auto* box = new QGroupBox(QString::fromLatin1(group.caption), settingsFrame_);
        auto* row = new QHBoxLayout(box);
        for (int i = group.first; i < group.first + group.count; ++i) {
            auto* check = new QCheckBox(QString::fromLatin1(kRows[size_t(i)].caption), box);
            check->setObjectName(QString::fromLatin1(kRows[size_t(i)].objectName));
            check->setEnabled(kRows[size_t(i)].enabled);
            boxes_[size_t(i)] = check;
            row->addWidget(check);
        }
        row->addStretch(1);
        layout->addWidget(box);
    }
    layout->addStretch(1);
}

EncoderSettingsForm::~EncoderSettingsForm()
{
    delete settingsFrame_;
}

void EncoderSettingsForm::Init(const QString& appPath)
{
    appPath_ = appPath;
    Form_Load();
}

void EncoderSettingsForm::Form_Load()
{
    for (QCheckBox* box : boxes_)
        box->setChecked(false);
    // The settings reader takes "1"/"0" and, in files written by hand,
    // "True"/"False" as well.
    Settings settings;
    if (!settings.ReadSettingsQuietly(appPath_))
        return;
    for (size_t i = 0; i < boxes_.size(); ++i)
        boxes_[i]->setChecked(boxes_[i]->isEnabled()
                              && settings.UseEncoderDefault(Settings::EncoderDefault(i)));
}

void EncoderSettingsForm::Form_Save()
{
    PluginSettingsFile::modify(appPath_ + QStringLiteral("/orbette.xml"),
                         [this](pugi::xml_document& document) {
                             for (size_t i = 0; i < boxes_.size(); ++i) {
                                 const bool on = boxes_[i]->isEnabled() && boxes_[i]->isChecked();
                                 Module1::SetNodeText(
                                     document,
                                     QStringLiteral("SETTINGS/ENCODER/")
                                         + QString::fromLatin1(Settings::kEncoderElements[i]),
                                     on ? QStringLiteral("1") : QStringLiteral("0"));
                             }
                             return true;
                         });
}

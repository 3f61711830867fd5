#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>

class QCheckBox;
#include <QFrame>

// The "Encoder Defaults" page of the Settings dialog: the outputs a publish
// makes unless the project says otherwise, as the settings file holds them.
// Changing them is not available yet, so the boxes are read-only and
// Form_Save writes nothing.
class EncoderSettingsForm : public QObject {
    Q_OBJECT
public:
    EncoderSettingsForm();
    ~EncoderSettingsForm() override;

    void Init(const QString& appPath);
    void Form_Save();
    QFrame* settingsFrame() const { return settingsFrame_; }

private:
    QPointer<QFrame> settingsFrame_;
    std::array<QCheckBox*, 15> boxes_{};
};

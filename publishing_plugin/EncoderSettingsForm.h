#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>

class QCheckBox;
#include <QFrame>

// The "Encoder Defaults" page of the Settings dialog: which outputs a
// publish makes unless the project says otherwise, kept as "1" or "0" under
// SETTINGS/ENCODER of the settings file. The host moves settingsFrame into
// its dialog; the form itself is never shown. The 56K and 300K outputs are
// not offered: their boxes stay disabled and are always saved as "0".
class EncoderSettingsForm : public QObject {
    Q_OBJECT
public:
    EncoderSettingsForm();
    ~EncoderSettingsForm() override;

    // Keeps the application folder and reads the choices into the boxes.
    void Init(const QString& appPath);
    void Form_Load();
    // Writes the boxes' states into the settings file.
    void Form_Save();
    QFrame* settingsFrame() const { return settingsFrame_; }

private:
    QString appPath_;
    QPointer<QFrame> settingsFrame_;
    std::array<QCheckBox*, 15> boxes_{};
};

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QFrame>
class QTreeWidget;

// The "Halvora Account" page of the Settings dialog: the hosting accounts of
// the settings file, the selected one marked. The host moves settingsFrame
// into its dialog; the form itself is never shown. Accounts are listed
// here; adding and changing them is not available yet, so Form_Save writes
// nothing.
class HVSettingsForm : public QObject {
    Q_OBJECT
public:
    HVSettingsForm();
    ~HVSettingsForm() override;

    void Init(const QString& appPath);
    void Form_Save();
    QFrame* settingsFrame() const { return settingsFrame_; }

private:
    QPointer<QFrame> settingsFrame_;
    QTreeWidget* accountList_ = nullptr;
};

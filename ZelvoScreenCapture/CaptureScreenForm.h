#pragma once

#include "CaptureFormBase.h"

class QLabel;
class QPushButton;

// The capture window of FullScreenCapture: the whole screen, after OK.
class CaptureScreenForm : public CaptureFormBase {
    Q_OBJECT
public:
    explicit CaptureScreenForm(QWidget* parent = nullptr);
    bool Init() override;

    QPushButton* okButton() const { return okCmd; }
    QPushButton* cancelButton() const { return cancelCmd; }

private:
    void okCmd_Click();
    void cancelCmd_Click();

    QLabel* Label1;
    QPushButton* okCmd;
    QPushButton* cancelCmd;
};

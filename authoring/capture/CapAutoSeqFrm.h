#pragma once

#include <QDialog>

class CaptureEngine;
class QCheckBox;
class QLineEdit;
class QPushButton;

// "Capture Automatic Frame Sequence": the delay between frames and an
// optional time limit, from and back to the capture control.
class CapAutoSeqFrm : public QDialog {
    Q_OBJECT
public:
    CapAutoSeqFrm(CaptureEngine& engine, QWidget* parent = nullptr);

    // 1 OK, 2 Cancel (also when closed with the close box).
    int Result = 2;

    QLineEdit* edtFrameDelay;
    QCheckBox* chkUseTimeLimit;
    QLineEdit* edtTimeLimit;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void CheckOKButton();
    void btnOK_Click();

private:
    CaptureEngine& engine_;
};

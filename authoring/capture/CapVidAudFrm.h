#pragma once

#include <QDialog>
#include <QList>

class CaptureEngine;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Capture Video and Audio": the capture mode among those the devices allow,
// the master stream, a time limit and a frame rate. Shows the capture
// control's values when it opens and writes them back on OK.
class CapVidAudFrm : public QDialog {
    Q_OBJECT
public:
    CapVidAudFrm(CaptureEngine& engine, QWidget* parent = nullptr);

    // 1 OK, 2 Cancel (also when closed with the close box).
    int Result = 2;
    // The mode of the chosen list entry (1 video and audio, 2 video only, 3 audio only).
    int CaptureMode = 0;

    QComboBox* cmbMode;
    QComboBox* cmbMasterStream;
    QLabel* lblMasterStream;
    QCheckBox* chkUseTimeLimit;
    QLineEdit* edtTimeLimit;
    QCheckBox* chkUseFrameRate;
    QLineEdit* edtFrameRate;
    QLabel* lblFPS;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void CheckOKButton();
    void ModeChanged();
    void btnOK_Click();

private:
    CaptureEngine& engine_;
    // The mode each entry of cmbMode stands for.
    QList<int> modes_;
};

#pragma once

#include <QDialog>

#include <functional>

class CaptureEngine;
class QLineEdit;
class QPushButton;
class QShowEvent;

// "Capture Manual Frame Sequence": runs a manual frame sequence for as long
// as it is open, adding the newest picture as the next frame at each press
// of "&Capture Frame".
class CapManSeqFrm : public QDialog {
    Q_OBJECT
public:
    // `writeStatus` refreshes the main window's capture status line.
    CapManSeqFrm(CaptureEngine& engine, std::function<void()> writeStatus, QWidget* parent = nullptr);

    // 4 (pictures only) or 7 (with sound); set before the window is shown.
    int CaptureMode = 4;

    QLineEdit* edtFrameCount;
    QPushButton* btnCapture;
    QPushButton* btnStop;

    void btnCapture_Click();
    void btnStop_Click();
    // However the window closes, the capture ends with it.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Form_Load();

    CaptureEngine& engine_;
    std::function<void()> writeStatus_;
    bool loaded_ = false;
};

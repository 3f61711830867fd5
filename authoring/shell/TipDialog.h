#pragma once

#include <QDialog>

class QCheckBox;
class QFrame;

// The tips window: the three steps of making a presentation (record,
// review, publish), one at a time, beside the main window. Its check box
// asks the main window to switch tips off.
class TipDialog : public QDialog {
    Q_OBJECT
public:
    explicit TipDialog(QWidget* owner = nullptr);

    // Shows the frame of step 1, 2 or 3; any other number changes nothing.
    Q_INVOKABLE void SetTip(short index);
    // The step shown, 1 to 3.
    short currentTip() const { return current_; }

signals:
    // "Don't show Tips" was ticked.
    void tipsSwitchedOff();

private:
    void Check1_Click();

    QCheckBox* Check1 = nullptr;
    QFrame* frames_[3] = { nullptr, nullptr, nullptr };
    short current_ = 1;
};

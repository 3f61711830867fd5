#pragma once

#include <QDialog>

class QLineEdit;
class QSlider;

// The shared body of the skew and sync dialogs: one timing correction in
// seconds, edited in a text box and on a slider in hundredths, within -1.0
// to 1.0. The boxes never show a message: text that is not a number is
// replaced from the slider, numbers out of range are clamped.
//
// One instance may serve every showing: Init before each, then the caller
// reads `result` and the value (and `changed`) after it closed.
class TimingOffsetDialog : public QDialog {
    Q_OBJECT
public:
    short result = 0;      // 1 after OK; 2 after Cancel or the close box
    // After OK: whether the value differs from the one given to Init, so the
    // caller can tell whether built media are out of date.
    bool changed = false;

    // Stores the value and loads it into the box and the slider.
    void Init(double value);

    void reject() override;

    // The number's ordinary decimal text, up to 15 significant digits, no
    // trailing zeros: 0 -> "0", 0.25 -> "0.25".
    static QString NumberText(double value);

protected:
    TimingOffsetDialog(const QString& title, const QString& inputName, const QString& sliderName,
                       QWidget* parent);

    void showEvent(QShowEvent* event) override;

    double value_ = 0;

private:
    void load();
    void leaveInput();
    void sliderChanged(int position);
    void okClicked();

    QLineEdit* input_ = nullptr;
    QSlider* slider_ = nullptr;
    double initial_ = 0;
};

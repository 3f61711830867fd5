#pragma once

#include <QDialog>

class QRadioButton;

// "PowerPoint Conversion": which picture format the slides of a deck become. There is no
// Cancel button; closing the window by its frame cancels the import.
class PPTConversionDialog : public QDialog {
    Q_OBJECT
public:
    explicit PPTConversionDialog(QWidget* parent = nullptr);

    // 0 JPEG, 1 GIF, 2 PNG: the option set when the dialog opens, and after OK the one
    // chosen.
    short selectedFormat = 0;
    // True after OK.
    bool accepted = false;

    void Init(short format);
    void OKButton_Click();

private:
    QRadioButton* jpegOption_;
    QRadioButton* gifOption_;
    QRadioButton* pngOption_;
};

#pragma once

#include <QDialog>

class QLineEdit;

// "Trim Video": where a slide's part of its media begins and ends, as marks counted from
// the slide's start time. An empty mark means no trim at that end.
class SlideTrimDialog : public QDialog {
    Q_OBJECT
public:
    explicit SlideTrimDialog(QWidget* parent = nullptr);

    bool result = false;
    double g_startOffset = 0;
    double g_endOffset = 0;

    void Init(const QString& file, double clipStart, double clipEnd, double markIn, double markOut);

private:
    void okClicked();

    QLineEdit* markIn_;
    QLineEdit* markOut_;
    double length_ = 0;
};

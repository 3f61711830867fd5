#pragma once

#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The command console: runs the command line typed into cmdBox and shows the
// program's output. The line is split into the program and its arguments the
// way a command prompt quotes them, but no shell ever sees it: the program
// named first is the only one that runs, with no redirection, pipes or
// variables.
class FFMPEG : public QWidget {
    Q_OBJECT
public:
    explicit FFMPEG(QWidget* parent = nullptr);

    // The command line; callers may fill it before the window is shown.
    QLineEdit* cmdBox() const { return cmdBox_; }
    QPushButton* Command1() const { return command1_; }
    QPlainTextEdit* outputBox() const { return outputBox_; }

    // Runs cmdBox's command line and waits for it, the windows staying alive;
    // pressed again meanwhile, the button stops the program. Ends with "Done",
    // or with the reason when the program could not run to its end. An empty
    // line runs nothing and is "Done" at once.
    Q_INVOKABLE void Command1_Click();

private:
    void append(const QString& text);

    QLineEdit* cmdBox_;
    QPushButton* command1_;
    QPlainTextEdit* outputBox_;
    bool running_ = false;
    bool stopRequested_ = false;
};

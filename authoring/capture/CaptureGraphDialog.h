#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// "Capture Graph": the pipeline of the capture about to start, read only: the
// ffmpeg command line, its filter graph one chain a line, and the devices,
// formats and compressors it uses. The capture starts when it is closed.
class CaptureGraphDialog : public QDialog {
    Q_OBJECT
public:
    explicit CaptureGraphDialog(const QString& text, QWidget* parent = nullptr);

    QPlainTextEdit* graphText;
    QPushButton* closeButton;
};

#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

// "Transcoder": converts an imported file that the player cannot open into an AVI in the
// project's media folder (ImportTranscoder), showing how much of the source has been read,
// then the bytes written once a second; a click on Cancel (or Escape, or the close box)
// stops it, the reading included. Init names
// the source and the media folder; showing the window runs the conversion once and closes
// it. Afterwards `transcodedFile` is the converted file, empty when the conversion failed
// (the user has been told why) or was cancelled.
class TranscodeDialog : public QDialog {
    Q_OBJECT
public:
    explicit TranscodeDialog(QWidget* parent = nullptr);

    QString transcodedFile;
    // Whether the user cancelled the conversion (then nothing was written).
    bool cancelled() const { return cancelled_; }

    void Init(const QString& sourceFile, const QString& mediaFolder);
    // The conversion itself; runs once, from the start timer after the window is shown.
    void DoTranscode();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void Timer2_Timer();

    QString source_;
    QString mediaFolder_;
    QString output_;
    QString writing_; // where the conversion writes until it has succeeded
    bool running_ = false;
    bool cancelRequested_ = false;
    bool cancelled_ = false;
    bool started_ = false;
    bool sizeUnanswered_ = false; // the storage of the file written kept silent
    QLineEdit* bytesText = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
};

#pragma once

#include <QDialog>

#include <memory>

class MediaPlayer;
class QLabel;
class QPushButton;
class QVideoWidget;

// "Preview": plays one rendered file with Play, Pause and Stop.
class ScriptPreviewWindow : public QDialog {
    Q_OBJECT
public:
    explicit ScriptPreviewWindow(QWidget* parent = nullptr);
    ~ScriptPreviewWindow() override;

    void open(const QString& file);

private:
    std::unique_ptr<MediaPlayer> player_;
    QVideoWidget* video_;
    QLabel* status_;
};

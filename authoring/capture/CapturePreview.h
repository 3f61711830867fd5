#pragma once

#include <QImage>
#include <QWidget>

class CaptureEngine;

// The capture preview: the newest picture of the capture engine, drawn at
// the engine's window size mode (fit, stretch, 100%, 75%, 50%, 200%), and
// over the whole screen in full-screen mode.
class CapturePreview : public QWidget {
    Q_OBJECT
public:
    explicit CapturePreview(CaptureEngine& engine, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRect pictureRect(const QRect& area) const;
    void setFullScreen(bool on);

    CaptureEngine& engine_;
    QImage picture_;
    QWidget* fullScreen_ = nullptr;
};

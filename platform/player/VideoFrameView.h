#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

class QVideoFrame;
class QVideoSink;

// Shows the frames a player delivers to its sink, scaled to fit and centred on black, and
// tells which picture pixel lies under a point of the widget. Drawing the frames itself
// (instead of a QVideoWidget's native child window) means the widget gets the mouse
// presses and knows exactly what it shows.
class VideoFrameView : public QWidget {
    Q_OBJECT
public:
    explicit VideoFrameView(QWidget* parent = nullptr);

    QVideoSink* videoSink() const { return sink_; }

    // The last frame shown; null before the first.
    const QImage& currentImage() const { return image_; }
    // Where the picture is drawn inside the widget; empty without a frame.
    QRect pictureRect() const;
    // The colour of the shown frame's pixel under `point` (widget coordinates); nothing
    // outside the picture or without a frame.
    std::optional<QColor> pixelAt(const QPoint& point) const;

    // Drops the shown frame (a new file is about to play).
    void clear();

signals:
    // A mouse button went down on the widget, at this point.
    void pressed(const QPoint& point);
    // A new frame is shown.
    void frameShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void showFrame(const QVideoFrame& frame);

    QVideoSink* sink_ = nullptr;
    QImage image_;
};

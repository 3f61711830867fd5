/*
 * Keeps the latest valid frame as an image and paints from that copy, so a repaint needs no new
 * frame. Each frame from the sink replaces the copy and schedules a repaint. Painting and
 * pixelAt() both go through pictureRect(), so a looked-up colour matches what is drawn there.
 */
#include "VideoFrameView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoSink>

VideoFrameView::VideoFrameView(QWidget* parent)
    : QWidget(parent)
    , sink_(new QVideoSink(this))
{
    // Qt skips erasing the background, so paintEvent() must cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(sink_, &QVideoSink::videoFrameChanged, this, &VideoFrameView::showFrame);
}

void VideoFrameView::showFrame(const QVideoFrame& frame)
{
    // An invalid frame comes when playing stops; the last picture stays on show.
    if (!frame.isValid())
        return;
    QImage image = frame.toImage();
    if (image.isNull())
        return;
    image_ = image.convertToFormat(QImage::Format_RGB32);
    update();
    emit frameShown();
}

void VideoFrameView::clear()
{
    image_ = QImage();
    update();
}

QRect VideoFrameView::pictureRect() const
{
    if (image_.isNull())
        return {};
    const QSize size = image_.size().scaled(this->size(), Qt::KeepAspectRatio);
    // A 1920x1080 frame in an 800x600 widget scales to 800x450 and starts at (0, 75).
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

std::optional<QColor> VideoFrameView::pixelAt(const QPoint& point) const
{
    const QRect picture = pictureRect();
    if (picture.isEmpty() || !picture.contains(point))
        return std::nullopt;
    // The pixel whose drawn area holds the point.
    const int x = static_cast<int>(
        static_cast<qint64>(point.x() - picture.left()) * image_.width() / picture.width());
    const int y = static_cast<int>(
        static_cast<qint64>(point.y() - picture.top()) * image_.height() / picture.height());
    return QColor(image_.pixel(qBound(0, x, image_.width() - 1), qBound(0, y, image_.height() - 1)));
}

void VideoFrameView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!image_.isNull())
        painter.drawImage(pictureRect(), image_);
}

void VideoFrameView::mousePressEvent(QMouseEvent* event)
{
    emit pressed(event->position().toPoint());
    // QWidget's handler ignores the press, which lets it travel on to the parent widget.
    QWidget::mousePressEvent(event);
}

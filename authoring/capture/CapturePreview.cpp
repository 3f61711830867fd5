#include "CapturePreview.h"

#include "CaptureEngine.h"

#include <QKeyEvent>
#include <QPainter>

namespace {

// A window of its own that shows the preview over the whole screen.
class FullScreenPreview : public QWidget {
public:
    FullScreenPreview(CaptureEngine& engine, CapturePreview& preview)
        : engine_(engine)
        , preview_(preview)
    {
        setWindowFlag(Qt::Window);
        setObjectName(QStringLiteral("captureFullScreen"));
        setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        const QImage& picture = preview_.picture();
        if (!picture.isNull()) {
            QSize size = picture.size().scaled(this->size(), Qt::KeepAspectRatio);
            painter.drawImage(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size),
                picture);
        }
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Esc leaves full screen, as in the window's own preview.
        if (event->key() == Qt::Key_Escape)
            engine_.setFullScreenMode(false);
        else
            QWidget::keyPressEvent(event);
    }

private:
    CaptureEngine& engine_;
    CapturePreview& preview_;
};

} // namespace

CapturePreview::CapturePreview(CaptureEngine& engine, QWidget* parent)
    : QWidget(parent)
    , engine_(engine)
{
    setObjectName(QStringLiteral("ltmmCapture"));
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(160, 120);
    connect(&engine_, &CaptureEngine::previewFrame, this, [this](const QImage& frame) {
        const bool resized = frame.size() != picture_.size();
        picture_ = frame;
        if (resized)
            updateGeometry();
        update();
        if (fullScreen_)
            fullScreen_->update();
    });
    connect(&engine_, &CaptureEngine::sizeModeChanged, this, [this] {
        updateGeometry();
        update();
    });
    connect(&engine_, &CaptureEngine::fullScreenChanged, this, &CapturePreview::setFullScreen);
    connect(&engine_, &CaptureEngine::stateChanged, this, [this](int state) {
        if (state == CaptureEngine::NotReady) {
            picture_ = QImage();
            update();
        }
    });
}

QSize CapturePreview::sizeHint() const { return QSize(320, 240); }

QRect CapturePreview::pictureRect(const QRect& area) const
{
    QSize size = picture_.size();
    switch (engine_.VideoWindowSizeMode()) {
    case 0: size = size.scaled(area.size(), Qt::KeepAspectRatio); break;
    case 1: return area;
    case 3: size = size * 3 / 4; break;
    case 4: size = size / 2; break;
    case 5: size = size * 2; break;
    default: break;
    }
    return QRect(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
        size.width(), size.height());
}

void CapturePreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (picture_.isNull()) {
        painter.setPen(Qt::gray);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
            engine_.VideoDevices().Selection() < 0 ? tr("No video device") : tr("No picture"));
        return;
    }
    painter.drawImage(pictureRect(rect()), picture_);
}

void CapturePreview::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && engine_.FullScreenMode())
        engine_.setFullScreenMode(false);
    else
        QWidget::keyPressEvent(event);
}

void CapturePreview::setFullScreen(bool on)
{
    if (on && !fullScreen_) {
        auto* window = new FullScreenPreview(engine_, *this);
        fullScreen_ = window;
        connect(window, &QObject::destroyed, this, [this] {
            fullScreen_ = nullptr;
            engine_.setFullScreenMode(false);
        });
        window->showFullScreen();
    } else if (!on && fullScreen_) {
        QWidget* window = fullScreen_;
        fullScreen_ = nullptr;
        window->close();
    }
}

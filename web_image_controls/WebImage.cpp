/*
 * Shows one picture, read from a web address, in a child label placed inside the control. Setting
 * the address starts a read under a fresh request name; when the downloader reports back, the name
 * is compared with the one remembered, and only a match may touch the label. The decoded picture
 * is kept beside the label, so that a resize, a border change or a change of the aspect setting
 * can place it again without another read. Failures end in the log and in pictureFinished(false).
 */
#include "WebImage.h"

#include "Automation.h"
#include "PictureDownload.h"

#include <QDebug>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QRandomGenerator>
#include <QResizeEvent>
#include <QUrl>

ORBETTE_REGISTER_CLASS("ZelvoWebControls.WebImage", WebImage);

WebImage::WebImage(QWidget* parent)
    : QWidget(parent), image1_(new QLabel(this)), download_(new PictureDownload(this))
{
    image1_->setObjectName(QStringLiteral("Image1"));
    image1_->hide();
    setAutoFillBackground(true);
    setBackColor(palette().color(QPalette::Button));
    // setBackColor() above has just set the flag; without this reset a new control would tell its
    // host that it has unsaved changes.
    changed_ = false;
    connect(download_, &PictureDownload::completed, this, &WebImage::onCompleted);
}

WebImage::~WebImage() = default;

QObject* WebImage::getImage() const
{
    return image1_;
}

QColor WebImage::BackColor() const
{
    return palette().color(QPalette::Window);
}

void WebImage::setBackColor(const QColor& colour)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    setPalette(p);
    changed_ = true;
}

void WebImage::setBorderStyle(short style)
{
    if (style != 0 && style != 1)
        return;
    borderStyle_ = style;
    setStyleSheet(style == 1 ? QStringLiteral("WebImage { border: 1px solid black; }")
                             : QString());
    // The style number doubles as the margin width: 1 insets contentsRect() by one pixel on each
    // side, and fit() places the picture inside that.
    setContentsMargins(style, style, style, style);
    changed_ = true;
    fit();
}

void WebImage::setMaintainAspectRatio(bool keep)
{
    maintainAspectRatio_ = keep;
    changed_ = true;
    fit();
}

void WebImage::setImageURL(const QString& url)
{
    imageUrl_ = url;
    lastError_.clear();
    changed_ = true;
    // An empty address starts no read and emits no pictureFinished().
    if (url.isEmpty()) {
        latestRequest_.clear();
        image1_->hide();
        image1_->clear();
        picture_ = QImage();
        return;
    }
    // A read still running belongs to an older address: whatever happens next, it
    // must not show its picture.
    latestRequest_.clear();
    const QString requestName = QString::number(QRandomGenerator::global()->generateDouble());
    int errorNumber = 0;
    QString description;
    if (!download_->start(requestName, QUrl(url), &errorNumber, &description)) {
        logFailure(QStringLiteral("Error %1 starting download. %2").arg(errorNumber).arg(description));
        // Emitted before setImageURL() returns, unlike the result of a read that did start.
        emit pictureFinished(false);
        return;
    }
    // Remembered only once the read has started, so pendingRequest() stays empty after a refused
    // address.
    latestRequest_ = requestName;
}

void WebImage::onCompleted(const PictureRead& read)
{
    // Only the latest request may change the picture.
    if (read.requestName != latestRequest_)
        return;
    // Cleared before the signals below, so a handler that sets a new address keeps its own request
    // name.
    latestRequest_.clear();
    image1_->hide();
    if (!read.ok || read.picture.isNull()) {
        // A picture is an ornament: the control stays empty and whatever the
        // window is doing goes on.
        image1_->clear();
        picture_ = QImage();
        logFailure(QStringLiteral("Error %1 reading result. %2")
                       .arg(read.errorNumber)
                       .arg(read.errorDescription));
        emit pictureFinished(false);
        return;
    }
    picture_ = read.picture;
    image1_->setPixmap(QPixmap::fromImage(picture_));
    fit();
    image1_->show();
    emit pictureFinished(true);
}

void WebImage::logFailure(const QString& reason)
{
    lastError_ = reason;
    qWarning().noquote() << "Picture not shown:" << imageUrl_ << reason;
}

void WebImage::fit()
{
    // Until a picture has arrived there is nothing to place, so resizing an empty control does
    // nothing.
    if (picture_.isNull())
        return;
    const QRect inner = contentsRect();
    const int sw = inner.width();
    const int sh = inner.height();
    if (!maintainAspectRatio_) {
        image1_->setScaledContents(true);
        image1_->setGeometry(inner);
        return;
    }
    const int w = picture_.width();
    const int h = picture_.height();
    int width = w;
    int height = h;
    // Only a picture larger than the space is shrunk, by the greater of the two ratios. For 400 x
    // 300 in 200 x 100 the ratios are 2 and 3, so it becomes 133 x 100 at x offset 33. The test
    // also keeps a control without area from dividing by zero.
    if (sw > 0 && sh > 0) {
        const float rw = float(w) / float(sw);
        const float rh = float(h) / float(sh);
        if (rw > 1 || rh > 1) {
            const float r = rw > rh ? rw : rh;
            width = int(w / r);
            height = int(h / r);
        }
    }
    image1_->setScaledContents(true);
    image1_->setGeometry(inner.x() + (sw - width) / 2, inner.y() + (sh - height) / 2, width,
                         height);
}

// The label is in no layout, so it follows the control's size only through this call.
void WebImage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fit();
}

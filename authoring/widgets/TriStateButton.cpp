/*
 * Shows one of three pictures, picked from the enabled state and pressed_, and keeps the widget at
 * the size of its first set picture. Mouse and enabled-state events change pressed_ and ask for a
 * repaint; paintEvent then draws whatever currentPicture() gives. Setting a picture or resizing
 * the widget leads to fitToPicture(), which restores the size. Mouse and key events are also
 * passed on as signals in the codes of EventCodes.h.
 */
#include "TriStateButton.h"

#include "EventCodes.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

using automation::buttonCode;
using automation::shiftCode;

namespace {

// The size the button has before any picture is set.
constexpr QSize DesignedSize(61, 55);

}  // namespace

TriStateButton::TriStateButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("TriStateButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    resize(DesignedSize);
}

void TriStateButton::setImageUp(const QPixmap& picture)
{
    imageUp_ = picture;
    fitToPicture();
    update();
}

void TriStateButton::setImageDown(const QPixmap& picture)
{
    imageDown_ = picture;
    fitToPicture();
    update();
}

void TriStateButton::setImageDisabled(const QPixmap& picture)
{
    imageDisabled_ = picture;
    fitToPicture();
    update();
}

// Runs again from resizeEvent(), which its own size changes can set off. The comparisons with the
// current sizes end that loop: once the limits and the size match the picture, nothing more is
// resized.
void TriStateButton::fitToPicture()
{
    const QPixmap* picture = !imageUp_.isNull()   ? &imageUp_
        : !imageDown_.isNull()                    ? &imageDown_
        : !imageDisabled_.isNull()                ? &imageDisabled_
                                                  : nullptr;
    if (!picture) {
        // No picture: the host's size stands.
        setMinimumSize(0, 0);
        // Lifts the limits an earlier picture may have fixed.
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        return;
    }
    // In logical pixels: a 72x56 picture with a device pixel ratio of 2 makes a 36x28 button.
    const QSize size = picture->deviceIndependentSize().toSize();
    if (minimumSize() != size || maximumSize() != size)
        setFixedSize(size);
    else if (this->size() != size)
        resize(size);
    updateGeometry();
}

QSize TriStateButton::sizeHint() const
{
    for (const QPixmap* picture : {&imageUp_, &imageDown_, &imageDisabled_})
        if (!picture->isNull())
            return picture->deviceIndependentSize().toSize();
    return DesignedSize;
}

// Disabled wins over pressed.
TriStateButton::Face TriStateButton::currentFace() const
{
    if (!isEnabled())
        return Face::Disabled;
    return pressed_ ? Face::Down : Face::Up;
}

QPixmap TriStateButton::currentPicture() const
{
    switch (currentFace()) {
    case Face::Up:
        return imageUp_;
    case Face::Down:
        return imageDown_;
    case Face::Disabled:
        return imageDisabled_;
    }
    return {};
}

// Called by changeEvent() when the enabled state changes. A button disabled while held down may
// not see the release, so pressed_ is cleared here; otherwise it could come back pressed once
// enabled again.
void TriStateButton::SetEnabledState()
{
    if (!isEnabled())
        pressed_ = false;
    update();
}

// Draws nothing when the current face has no picture, even if another face has one and sets the
// size.
void TriStateButton::paintEvent(QPaintEvent*)
{
    const QPixmap picture = currentPicture();
    if (picture.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture);
}

void TriStateButton::mousePressEvent(QMouseEvent* event)
{
    pressed_ = true;
    update();
    // Every mouse button is the button's own, so that its release comes back here.
    if (event->button() == Qt::LeftButton)
        QAbstractButton::mousePressEvent(event);
    else
        event->accept();
    // Sent after the base class has handled a left press, so pressed() comes before MouseDown.
    emit MouseDown(buttonCode(event->button()), shiftCode(event->modifiers()),
                   float(event->position().x()), float(event->position().y()));
}

void TriStateButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Cleared before the signals go out, so a handler that asks for currentFace() no longer gets
    // Down.
    pressed_ = false;
    update();
    emit MouseUp(buttonCode(event->button()), shiftCode(event->modifiers()),
                 float(event->position().x()), float(event->position().y()));
    // Click (clicked()) follows MouseUp, and only when released over the button.
    if (event->button() == Qt::LeftButton)
        QAbstractButton::mouseReleaseEvent(event);
    else
        event->accept();
}

void TriStateButton::keyReleaseEvent(QKeyEvent* event)
{
    // A held key can send repeated releases; only the real one is reported.
    if (!event->isAutoRepeat())
        emit KeyUp(event->key(), shiftCode(event->modifiers()));
    QAbstractButton::keyReleaseEvent(event);
}

void TriStateButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    fitToPicture();
}

void TriStateButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        SetEnabledState();
    QAbstractButton::changeEvent(event);
}

/*
 * Paints the button by stacking labels and swapping their pixmaps, and turns raw mouse and key
 * events into the signals that hosts connect to. An event filter on the up label starts and ends a
 * press; meanwhile that label's own picture is parked in the hold label, and pressed_ tells the
 * getter, the setter and, through the getter, the saving code where to find it. Mouse events that
 * get past the up label reach the control's own handlers and end in OnClick. The picture setters,
 * loading and resizing all lead through fitToPictures, which keeps the control's size and the
 * labels in step.
 */
#include "TriStateButton.h"

#include "EventCodes.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace {

// Loading and saving both take black as the default colour, and the initialisers in the header
// match it. If one changed alone, a colour left out of the bag would load back as another.
const QColor kBlack(0, 0, 0);

QLabel* newImage(QWidget* parent, const char* name)
{
    auto* image = new QLabel(parent);
    image->setObjectName(QString::fromLatin1(name));
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return image;
}

}  // namespace

TriStateButton::TriStateButton(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TriStateButton"));
    // Created bottom first: a later sibling lies on top.
    disabledImage = newImage(this, "disabledImage");
    downImage = newImage(this, "downImage");
    upImage = newImage(this, "upImage");
    hold = newImage(this, "hold");
    hold->hide();
    upImage->installEventFilter(this);

    // Outside the visible area (-300 twips), so it is never seen.
    focusHolder = new QPushButton(this);
    focusHolder->setObjectName(QStringLiteral("focusHolder"));
    // At 15 twips to the pixel, -300 twips are -20 pixels; with a width of 9 it ends at -11, left
    // of the control's edge, where a child is clipped.
    focusHolder->setGeometry(-20, 0, 9, 13);
    focusHolder->setAutoDefault(false);
    focusHolder->installEventFilter(this);
    setFocusProxy(focusHolder);
    // Qt hands the focus policy on to the proxy, so the proxy has to be set first.
    setFocusPolicy(Qt::TabFocus);
    fitToPictures();
}

// The setters do not compare old and new, so setting an equal value is announced too.
void TriStateButton::changed(const char* name)
{
    emit propertyChanged(QString::fromLatin1(name));
}

void TriStateButton::setBackColor(const QColor& colour)
{
    backColor_ = colour;
    changed("BackColor");
}

void TriStateButton::setForeColor(const QColor& colour)
{
    foreColor_ = colour;
    changed("ForeColor");
}

void TriStateButton::setBackStyle(short style)
{
    backStyle_ = style;
    changed("BackStyle");
}

void TriStateButton::setBorderStyle(short style)
{
    borderStyle_ = style;
    changed("BorderStyle");
}

void TriStateButton::setEnabledProperty(bool enabled)
{
    enabled_ = enabled;
    // Listeners are told before the pictures follow: they read the new Enabled while the old look
    // still stands.
    changed("Enabled");
    SetEnabledState();
}

void TriStateButton::SetEnabledState()
{
    // A press cut short by the change gives the up picture back.
    if (!enabled_ && pressed_)
        release();
    upImage->setVisible(enabled_);
    downImage->setVisible(enabled_);
}

QPixmap TriStateButton::ImageUp() const
{
    // While pressed the up element shows the down picture; the up picture is held.
    return pressed_ ? hold->pixmap() : upImage->pixmap();
}

QPixmap TriStateButton::ImageDown() const { return downImage->pixmap(); }
QPixmap TriStateButton::ImageDisabled() const { return disabledImage->pixmap(); }

void TriStateButton::setImageUp(const QPixmap& picture)
{
    // During a press the new picture goes to the holder, so the down look stays and release()
    // brings the new one up.
    if (pressed_)
        hold->setPixmap(picture);
    else
        upImage->setPixmap(picture);
    fitToPictures();
    changed("ImageUp");
}

void TriStateButton::setImageDown(const QPixmap& picture)
{
    setPicture(downImage, picture, "ImageDown");
}

void TriStateButton::setImageDisabled(const QPixmap& picture)
{
    setPicture(disabledImage, picture, "ImageDisabled");
}

void TriStateButton::setPicture(QLabel* image, const QPixmap& picture, const char* property)
{
    image->setPixmap(picture);
    fitToPictures();
    changed(property);
}

void TriStateButton::fitToPictures()
{
    QPixmap first;
    for (const QPixmap& picture : {ImageUp(), ImageDown(), ImageDisabled()}) {
        if (!picture.isNull()) {
            first = picture;
            break;
        }
    }
    if (!first.isNull()) {
        // Measured in layout units: a 200 x 100 pixmap with a device pixel ratio of 2 makes a
        // control of 100 x 50.
        const QSize size = first.deviceIndependentSize().toSize();
        // Either call can come back here through resizeEvent. The comparisons then find nothing
        // left to change, which ends the recursion.
        if (minimumSize() != size || maximumSize() != size)
            setFixedSize(size);
        else if (this->size() != size)
            resize(size);
    }
    // The pictures lie in one place and cover the whole control.
    for (QLabel* image : {disabledImage, downImage, upImage, hold})
        image->setGeometry(QRect(QPoint(0, 0), size()));
}

void TriStateButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitToPictures();
}

void TriStateButton::release()
{
    pressed_ = false;
    upImage->setPixmap(hold->pixmap());
    hold->setPixmap(QPixmap());
}

bool TriStateButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == upImage) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Any button: the down picture shows until the release.
            if (!pressed_) {
                pressed_ = true;
                hold->setPixmap(upImage->pixmap());
                upImage->setPixmap(downImage->pixmap());
            }
            // Swallowed, so that this press does not also reach mousePressEvent and count as a
            // click on the surface.
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!pressed_)
                return true;
            // Any button's release ends the press. With left and right both down, letting go of
            // right first restores the up picture without a Click, and the later left release
            // finds pressed_ false.
            release();
            // A click is the left button let go over the picture it went down on.
            if (mouse->button() == Qt::LeftButton
                && upImage->rect().contains(mouse->position().toPoint()))
                emit Click();
            return true;
        }
        // The second press of a double click arrives as this event and starts no press, so the
        // release after it raises nothing: a double click gives one Click.
        if (event->type() == QEvent::MouseButtonDblClick)
            return true;
    } else if (watched == focusHolder && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A held key sends repeated releases, which are skipped. The event is not consumed, so the
        // push button still gets it.
        if (!key->isAutoRepeat())
            emit KeyUp(key->key(), automation::shiftCode(key->modifiers()));
    }
    return QWidget::eventFilter(watched, event);
}

// Presses that reach the control itself are on its surface (or on a picture
// that takes no mouse, such as the disabled one).
void TriStateButton::mousePressEvent(QMouseEvent* event)
{
    // Qt's default double-click handler calls this too, so a double click on the surface can raise
    // OnClick twice.
    surfacePressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void TriStateButton::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = surfacePressed_ && event->button() == Qt::LeftButton
                       && rect().contains(event->position().toPoint());
    surfacePressed_ = false;
    event->accept();
    if (click)
        emit OnClick();
}

void TriStateButton::ReadProperties(const QVariantMap& bag)
{
    const auto read = [&bag](const char* name, const QVariant& fallback) {
        return bag.value(QString::fromLatin1(name), fallback);
    };
    // The fields are written directly, without propertyChanged; size and look follow once at the
    // end, when all three pictures are in place.
    backColor_ = read("BackColor", kBlack).value<QColor>();
    foreColor_ = read("ForeColor", kBlack).value<QColor>();
    enabled_ = read("Enabled", true).toBool();
    backStyle_ = short(read("BackStyle", 0).toInt());
    borderStyle_ = short(read("BorderStyle", 0).toInt());
    upImage->setPixmap(read("ImageUp", QPixmap()).value<QPixmap>());
    downImage->setPixmap(read("ImageDown", QPixmap()).value<QPixmap>());
    disabledImage->setPixmap(read("ImageDisabled", QPixmap()).value<QPixmap>());
    fitToPictures();
    SetEnabledState();
}

QVariantMap TriStateButton::WriteProperties() const
{
    QVariantMap bag;
    const auto write = [&bag](const char* name, const QVariant& value, bool isDefault) {
        if (!isDefault)
            bag.insert(QString::fromLatin1(name), value);
    };
    write("BackColor", backColor_, backColor_ == kBlack);
    write("ForeColor", foreColor_, foreColor_ == kBlack);
    // True is the default, so the value serves as its own test: true is left out, false is stored.
    write("Enabled", enabled_, enabled_);
    write("BackStyle", backStyle_, backStyle_ == 0);
    write("BorderStyle", borderStyle_, borderStyle_ == 0);
    // Read through the getter, so that a design saved during a press holds the real up picture and
    // not the down one.
    write("ImageUp", ImageUp(), ImageUp().isNull());
    write("ImageDown", ImageDown(), ImageDown().isNull());
    write("ImageDisabled", ImageDisabled(), ImageDisabled().isNull());
    return bag;
}

#include "WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <limits>

namespace WindowPlacement {

namespace {

// The frame seen last around a mapped window; until then a frame as large as
// common window managers draw, so that a first window is not placed too high.
QMargins& lastSeenFrame()
{
    static QMargins margins(6, 32, 6, 6);
    return margins;
}

bool platformDrawsFrames()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// One axis of fitFrame: where an extent of `length` starts, first at `start`, within
// [low, low + room).
int fitAxis(int start, int length, int low, int room)
{
    if (length >= room)
        return low;
    return std::clamp(start, low, low + room - length);
}

qint64 overlap(const QRect& place, const QList<QRect>& keepClear)
{
    qint64 area = 0;
    for (const QRect& r : keepClear) {
        const QRect common = place.intersected(r);
        if (!common.isEmpty())
            area += qint64(common.width()) * common.height();
    }
    return area;
}

bool placeable(const QWidget* window)
{
    if (!window || !window->isWindow() || window->testAttribute(Qt::WA_DontShowOnScreen))
        return false;
    switch (window->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
        break;
    default:
        return false; // pop-ups, tool tips, splash screens, the desktop
    }
    return !(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
}

// The least frame size of a window: its own least size with the frame around it.
QSize minimumFrameSize(const QWidget* window, const QMargins& margins)
{
    return window->minimumSize().expandedTo(window->minimumSizeHint())
        + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

// The client geometry a dialog was last given by placeOverOwner(): a dialog still there
// was not placed by anyone else, and is placed again at its next showing.
constexpr char kPlacedAt[] = "orbettePlacedAt";

bool placedElsewhere(const QWidget* window)
{
    return window->testAttribute(Qt::WA_Moved) && window->geometry() != window->property(kPlacedAt).toRect();
}

bool centredOverOwner(const QWidget* window)
{
    return window->windowType() == Qt::Dialog || window->windowType() == Qt::Sheet;
}

// Watches the application's windows: each is kept on the screen as it is shown, and a
// dialog that nothing placed opens centred over its owner. Moves after that are left
// alone: the window manager's own replies to a window being mapped again would
// otherwise be fought over.
class Watcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow() || !placeable(window) || showing_.contains(window))
            return false;
        // Shown again by the window system (after being minimised, say): where it was.
        if (!centredOverOwner(window) || event->spontaneous()) {
            keepOnScreen(window);
            return false;
        }
        // The dialog takes its show first: it may still set its size (a message box
        // does) or its own place, and the toolkit's own centring is replaced after.
        QWidget* owner = ownerOf(window);
        if (owner && !window->parentWidget())
            lendOwner(window, owner);
        showing_.insert(window);
        QCoreApplication::sendEvent(window, event);
        showing_.remove(window);
        if (placedElsewhere(window))
            keepOnScreen(window);
        else
            placeOverOwner(window, owner);
        return true;
    }

private:
    QSet<QWidget*> showing_;
};

// Marks the parts of a window that its floating windows keep clear of.
constexpr char kKeepFloatingClear[] = "orbetteKeepFloatingClear";

// Where the user left each floating window, by its object name: the frame's top left.
QHash<QString, QPoint>& floatingLeftAt()
{
    static QHash<QString, QPoint> places;
    return places;
}

QString floatingKey(const QWidget* window)
{
    return window->objectName().isEmpty() ? QString::fromLatin1(window->metaObject()->className())
                                          : window->objectName();
}

bool shownOnScreen(const QWidget* window)
{
    return window && window->isVisible() && !window->isMinimized();
}

// The owner's parts a floating window keeps clear of: the title and menu bars, and the
// parts marked with keepFloatingWindowsClearOf().
QList<QRect> floatingKeepClear(const QWidget* owner)
{
    const QRect ownerFrame = frameOf(owner);
    QList<QRect> parts;
    // The bars from the frame's top down to the menu bar's bottom (the client's top
    // without a menu bar).
    int barsBottom = owner->geometry().top() - 1;
    if (const auto* main = qobject_cast<const QMainWindow*>(owner))
        if (const QWidget* menu = main->menuWidget(); menu && menu->isVisible())
            barsBottom = menu->mapToGlobal(QPoint(0, menu->height() - 1)).y();
    if (barsBottom >= ownerFrame.top())
        parts << QRect(QPoint(ownerFrame.left(), ownerFrame.top()), QPoint(ownerFrame.right(), barsBottom));
    for (const QWidget* part : owner->findChildren<QWidget*>())
        if (part->property(kKeepFloatingClear).toBool() && part->isVisible() && part->window() == owner)
            parts << QRect(part->mapToGlobal(QPoint(0, 0)), part->size());
    return parts;
}

// Where a floating window of `owner` opens now: a frame rectangle.
QRect floatingPlace(const QWidget* window, const QWidget* owner);

// Places a floating window each time it is shown, and notes where the user left it when
// it is closed or hidden.
class FloatingPlacer : public QObject {
public:
    FloatingPlacer(QWidget* window, QWidget* owner)
        : QObject(window)
        , owner_(owner)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != parent() || event->spontaneous())
            return false; // minimised and restored windows stay where they were
        auto* window = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show) {
            moveFrameTo(window, floatingPlace(window, owner_));
            placedAt_ = window->geometry().topLeft();
            placed_ = true;
        } else if (event->type() == QEvent::Hide && placed_) {
            // The window system keeps the client where it was put; elsewhere, the user moved it.
            if (window->geometry().topLeft() != placedAt_)
                floatingLeftAt().insert(floatingKey(window), frameOf(window).topLeft());
            placed_ = false;
        }
        return false;
    }

private:
    QPointer<QWidget> owner_;
    QPoint placedAt_;
    bool placed_ = false;
};

} // namespace

QRect fitFrame(const QRect& frame, const QRect& available, const QSize& minimum)
{
    if (!available.isValid() || !frame.isValid())
        return frame;
    const QSize size = frame.size().boundedTo(available.size()).expandedTo(minimum);
    return QRect(fitAxis(frame.x(), size.width(), available.x(), available.width()),
        fitAxis(frame.y(), size.height(), available.y(), available.height()), size.width(), size.height());
}

QRect placeClearOf(const QSize& size, const QRect& owner, const QList<QRect>& keepClear, const QRect& available)
{
    const int w = size.width();
    const int h = size.height();
    QList<QPoint> corners = {
        {owner.right() + 1, owner.top()}, // beside, right
        {owner.left() - w, owner.top()}, // beside, left
        {owner.left(), owner.bottom() + 1}, // below
        {owner.left(), owner.top() - h}, // above
    };
    // Inside, along the bottom, just left of each part to keep clear.
    for (const QRect& r : keepClear)
        corners.append({r.left() - w, owner.bottom() - h + 1});
    corners += {
        {owner.right() - w + 1, owner.bottom() - h + 1}, // inside, bottom right
        {owner.right() - w + 1, owner.top()}, // inside, top right
        {owner.left(), owner.bottom() - h + 1}, // inside, bottom left
        {available.right() - w + 1, available.bottom() - h + 1}, // the area's corners
        {available.right() - w + 1, available.top()},
        {available.left(), available.bottom() - h + 1},
        {available.left(), available.top()},
    };
    // The first four are outside the owner: used only where they fit as they are; those
    // along the bottom only where they lie inside the owner as they are.
    constexpr int kOutside = 4;
    const qsizetype alongBottom = kOutside + keepClear.size();
    QRect best;
    qint64 bestOverlap = std::numeric_limits<qint64>::max();
    for (int i = 0; i < corners.size(); ++i) {
        const QRect wanted(corners[i], size);
        if (i < kOutside && !available.contains(wanted))
            continue;
        if (i >= kOutside && i < alongBottom && !(owner.contains(wanted) && available.contains(wanted)))
            continue;
        const QRect place = fitFrame(wanted, available);
        const qint64 covered = overlap(place, keepClear);
        if (covered == 0)
            return place;
        if (covered < bestOverlap) {
            bestOverlap = covered;
            best = place;
        }
    }
    return best;
}

QMargins frameMargins(const QWidget* window)
{
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return {};
    if (const QWindow* handle = window->windowHandle()) {
        const QMargins reported = handle->frameMargins();
        if (!reported.isNull()) {
            if (platformDrawsFrames())
                lastSeenFrame() = reported;
            return reported;
        }
    }
    if (!platformDrawsFrames())
        return {};
    // Not framed yet: the window manager draws the frame it put around the others.
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        const QWindow* handle = other->windowHandle();
        if (other == window || !other->isVisible() || !handle)
            continue;
        const QMargins reported = handle->frameMargins();
        if (!reported.isNull())
            return lastSeenFrame() = reported;
    }
    return lastSeenFrame();
}

QRect frameOf(const QWidget* window)
{
    return window->geometry().marginsAdded(frameMargins(window));
}

QRect availableArea(const QWidget* window)
{
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void moveFrameTo(QWidget* window, const QRect& frame)
{
    const QRect client = frame.marginsRemoved(frameMargins(window));
    if (client != window->geometry())
        window->setGeometry(client);
}

void moveFrameTopLeftTo(QWidget* window, const QPoint& topLeft)
{
    moveFrameTo(window, QRect(topLeft, frameOf(window).size()));
}

void keepOnScreen(QWidget* window)
{
    if (!placeable(window))
        return;
    const QRect available = availableArea(window);
    if (!available.isValid())
        return;
    const QMargins margins = frameMargins(window);
    const QSize minimum = minimumFrameSize(window, margins);
    const QRect frame = window->geometry().marginsAdded(margins);
    const QRect fitted = fitFrame(frame, available, minimum);
    if (fitted != frame)
        moveFrameTo(window, fitted);
}

QWidget* ownerOf(const QWidget* window)
{
    if (const QWidget* parent = window->parentWidget())
        return parent->window();
    const QWindow* handle = window->windowHandle();
    const QWindow* transient = handle ? handle->transientParent() : nullptr;
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    if (transient) {
        for (QWidget* w : windows)
            if (w != window && w->windowHandle() == transient)
                return w;
    }
    // A dialog without an owner (a plug-in's, say) belongs to the window it was opened
    // from: the modal dialog on top, else the active window, else the main window.
    for (QWidget* w : {QApplication::activeModalWidget(), QApplication::activeWindow()})
        if (w && w != window && w->isVisible())
            return w->window();
    for (QWidget* w : windows)
        if (w != window && w->isVisible() && w->windowType() == Qt::Window)
            return w;
    return nullptr;
}

void lendOwner(QWidget* window, const QWidget* owner)
{
    // The window manager then keeps the dialog above its owner.
    QWindow* handle = window->windowHandle();
    QWindow* ownerHandle = owner ? owner->windowHandle() : nullptr;
    if (handle && ownerHandle && handle != ownerHandle && !handle->transientParent())
        handle->setTransientParent(ownerHandle);
}

QRect centredFrame(const QSize& size, const QRect& owner, const QRect& available, const QSize& minimum)
{
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(owner.isValid() ? owner.center() : available.center());
    return fitFrame(frame, available, minimum);
}

void placeOverOwner(QWidget* window, const QWidget* owner)
{
    // A hidden owner has no place on the screen to be centred over.
    const bool ownerShown = shownOnScreen(owner);
    const QRect available = availableArea(ownerShown ? owner : window);
    if (!available.isValid())
        return;
    const QSize minimum = minimumFrameSize(window, frameMargins(window));
    moveFrameTo(window,
        centredFrame(frameOf(window).size(), ownerShown ? frameOf(owner) : QRect(), available, minimum));
    window->setProperty(kPlacedAt, window->geometry());
}

void keepFloatingWindowsClearOf(QWidget* part)
{
    part->setProperty(kKeepFloatingClear, true);
}

namespace {

QRect floatingPlace(const QWidget* window, const QWidget* owner)
{
    const QMargins margins = frameMargins(window);
    const QSize size = window->geometry().marginsAdded(margins).size();
    const QSize minimum = minimumFrameSize(window, margins);
    const auto leftAt = floatingLeftAt().constFind(floatingKey(window));
    if (leftAt != floatingLeftAt().constEnd()) {
        const QScreen* screen = QGuiApplication::screenAt(*leftAt);
        const QRect available = screen ? screen->availableGeometry() : availableArea(owner ? owner : window);
        return fitFrame(QRect(*leftAt, size), available, minimum);
    }
    if (!shownOnScreen(owner))
        return centredFrame(size, QRect(), availableArea(window), minimum);
    const QRect available = availableArea(owner);
    if (!available.isValid())
        return QRect(frameOf(window).topLeft(), size);
    return fitFrame(placeClearOf(size, frameOf(owner), floatingKeepClear(owner), available), available, minimum);
}

} // namespace

void floatBesideOwner(QWidget* window, QWidget* owner)
{
    new FloatingPlacer(window, owner);
}

void fitTitle(QWidget* window)
{
    // The title in a bold type, as title bars draw it, and the bar's icon, three buttons
    // and ends.
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    constexpr int kTitleBarControls = 4 * 24 + 24;
    const int width = QFontMetrics(font).horizontalAdvance(window->windowTitle()) + kTitleBarControls;
    window->setMinimumWidth(std::max(window->minimumWidth(), width));
}

void keepAllWindowsOnScreen()
{
    static QPointer<Watcher> watcher;
    if (watcher || !qApp)
        return;
    watcher = new Watcher(qApp);
    qApp->installEventFilter(watcher);
}

} // namespace WindowPlacement

#include "WindowPlacement.h"

#include "X11Connection.h"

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
#include <QtGui/qtgui-config.h>
#if QT_CONFIG(xcb)
#include <qpa/qplatformwindow_p.h>
#endif

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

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

// What a place covers of each list of parts it keeps clear of, in the lists' order: the
// first list always counts first, then the next.
struct Cover {
    QList<qint64> areas;

    bool none() const { return std::all_of(areas.cbegin(), areas.cend(), [](qint64 a) { return a == 0; }); }
    friend bool operator<(const Cover& a, const Cover& b) { return a.areas < b.areas; }
    friend bool operator==(const Cover& a, const Cover& b) { return a.areas == b.areas; }
};

Cover coverOf(const QRect& place, const QList<QList<QRect>>& keepClear)
{
    Cover cover;
    for (const QList<QRect>& parts : keepClear)
        cover.areas.append(overlap(place, parts));
    return cover;
}

// The squared gap between two rectangles: 0 where they meet or touch.
qint64 gapBetween(const QRect& a, const QRect& b)
{
    const qint64 dx = std::max({0, a.left() - b.right() - 1, b.left() - a.right() - 1});
    const qint64 dy = std::max({0, a.top() - b.bottom() - 1, b.top() - a.bottom() - 1});
    return dx * dx + dy * dy;
}

// Of the places on `available` for a frame of `size` whose sides lie on the area's sides,
// on `near`'s, or against a part kept clear of, the one that covers the least, then is
// nearest by `distance`. Where a place clear of every part exists, one of these is clear.
QRect leastCoveringPlace(const QSize& size, const QRect& available, const QList<QList<QRect>>& keepClear,
    const QRect& near, const std::function<qint64(const QRect&)>& distance)
{
    QList<int> xs {near.left(), near.right() - size.width() + 1, available.left(), available.right() - size.width() + 1};
    QList<int> ys {near.top(), near.bottom() - size.height() + 1, available.top(), available.bottom() - size.height() + 1};
    for (const QList<QRect>& parts : keepClear) {
        for (const QRect& r : parts) {
            xs << r.right() + 1 << r.left() - size.width();
            ys << r.bottom() + 1 << r.top() - size.height();
        }
    }
    QRect best;
    Cover bestCover;
    qint64 bestDistance = 0;
    for (int y : ys) {
        for (int x : xs) {
            const QRect place = fitFrame(QRect(QPoint(x, y), size), available);
            const Cover cover = coverOf(place, keepClear);
            const qint64 d = distance(place);
            if (best.isNull() || cover < bestCover || (cover == bestCover && d < bestDistance)) {
                best = place;
                bestCover = cover;
                bestDistance = d;
            }
        }
    }
    return best;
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

// What a window the owner owns keeps clear of, the owner's own parts first: its title and
// menu bars and the parts marked with keepFloatingWindowsClearOf(); then the marked windows
// it owns that are shown (its floating windows and its tips), but for `window` itself.
QList<QList<QRect>> floatingKeepClear(const QWidget* owner, const QWidget* window)
{
    const QRect ownerFrame = frameOf(owner);
    QList<QRect> parts;
    QList<QRect> windows;
    // The bars from the frame's top down to the menu bar's bottom (the client's top
    // without a menu bar).
    int barsBottom = owner->geometry().top() - 1;
    if (const auto* main = qobject_cast<const QMainWindow*>(owner))
        if (const QWidget* menu = main->menuWidget(); menu && menu->isVisible())
            barsBottom = menu->mapToGlobal(QPoint(0, menu->height() - 1)).y();
    if (barsBottom >= ownerFrame.top())
        parts << QRect(QPoint(ownerFrame.left(), ownerFrame.top()), QPoint(ownerFrame.right(), barsBottom));
    for (const QWidget* part : owner->findChildren<QWidget*>()) {
        if (!part->property(kKeepFloatingClear).toBool() || !part->isVisible() || part == window)
            continue;
        if (part->window() == owner)
            parts << QRect(part->mapToGlobal(QPoint(0, 0)), part->size());
        else if (part->isWindow() && part->parentWidget()->window() == owner && !part->isMinimized())
            windows << frameOf(part);
    }
    return {parts, windows};
}

// Where a floating window of `owner` opens now: a frame rectangle.
QRect floatingPlace(const QWidget* window, const QWidget* owner);

// How far a window manager may move a window it places as asked, as it settles it.
constexpr int kSettledBy = 8;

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
            // The window system keeps the client where it was put, but for the pixel or two a
            // window manager may settle it by; further away, the user moved it.
            if ((window->geometry().topLeft() - placedAt_).manhattanLength() > kSettledBy)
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

// Hears of a window as the window system reports it: moved or resized, and mapped again
// after it was hidden (mapped and framed by the window manager, which may do that later than
// the toolkit shows the window).
class OwnerWatcher : public QObject {
public:
    OwnerWatcher(QObject* parent, QWidget* owner)
        : QObject(parent)
        , owner_(owner)
    {
        owner->installEventFilter(this);
        watchHandle();
        awaitingMap_ = !ownerHandle_->isExposed();
    }

protected:
    virtual void ownerMoved() { }
    virtual void ownerMapped() { }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!owner_)
            return false;
        const QEvent::Type type = event->type();
        if (watched == owner_) {
            if (type == QEvent::Hide)
                awaitingMap_ = true;
            else if (type == QEvent::Move || type == QEvent::Resize)
                ownerMoved();
            else if (type == QEvent::WinIdChange)
                watchHandle(); // a new window system window
        } else if (watched == ownerHandle_ && type == QEvent::Expose && awaitingMap_ && ownerHandle_->isExposed()) {
            awaitingMap_ = false;
            ownerMapped();
        }
        return false;
    }

    QPointer<QWidget> owner_;

private:
    void watchHandle()
    {
        owner_->winId();
        if (ownerHandle_ != owner_->windowHandle()) {
            ownerHandle_ = owner_->windowHandle();
            ownerHandle_->installEventFilter(this);
        }
    }

    QPointer<QWindow> ownerHandle_;
    bool awaitingMap_ = false;
};

// Places a window each time it is shown, and again each time its owner moves, is resized
// or is mapped again, as the window system reports it, until the user moves the window.
class OwnerFollower : public OwnerWatcher {
public:
    OwnerFollower(QWidget* window, QWidget* owner, std::function<QRect()> place)
        : OwnerWatcher(window, owner)
        , window_(window)
        , place_(std::move(place))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && owner_) {
            if (event->type() == QEvent::Show) {
                places_.clear();
                placeNow();
            } else if (event->type() == QEvent::Resize && window_->isVisible() && !movedByUser()) {
                placeNow(); // grown to show more lines, say
            }
            return false;
        }
        return OwnerWatcher::eventFilter(watched, event);
    }

    void ownerMoved() override { placeAgainLater(); }
    // Where the window manager shows it, which the toolkit's own geometry may not have told.
    void ownerMapped() override { placeAgainLater(); }

private:
    void placeNow()
    {
        if (!owner_->isVisible())
            return;
        moveFrameTo(window_, place_());
        // The last few places: the reports that may still come late.
        places_.append(window_->geometry().topLeft());
        if (places_.size() > kLatePlaces)
            places_.removeFirst();
    }

    static constexpr qsizetype kLatePlaces = 8;

    // Once the events now waiting have run: a window manager's report of one request may
    // come after the next request was made.
    void placeAgainLater()
    {
        if (queued_)
            return;
        queued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                queued_ = false;
                if (owner_ && window_->isVisible() && !movedByUser())
                    placeNow();
            },
            Qt::QueuedConnection);
    }

    // Not where it was put, nor where it was put before (the window manager may report an
    // earlier place late), but for the pixel or two a window manager may settle it by.
    bool movedByUser() const
    {
        const QPoint at = window_->geometry().topLeft();
        return !places_.isEmpty() && std::none_of(places_.cbegin(), places_.cend(), [&at](const QPoint& placed) {
            return (at - placed).manhattanLength() <= kSettledBy;
        });
    }

    QWidget* window_;
    std::function<QRect()> place_;
    QList<QPoint> places_;
    bool queued_ = false;
};

// Gives the window the type of a toolbar torn off its window each time it is about to be
// mapped: window managers offer the buttons by the window's type (a utility window, which a
// Qt tool window is, keeps minimise and maximise on some), and the toolkit makes a new
// window system window for a window closed and shown again.
class ToolbarTyper : public QObject {
public:
    explicit ToolbarTyper(QWidget* window)
        : QObject(window)
    {
        window->installEventFilter(this);
        if (window->testAttribute(Qt::WA_WState_Created))
            typeAsToolbar(window);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The toolkit sends the show before it maps the window it has made for it.
        if (watched == parent() && event->type() == QEvent::Show && !event->spontaneous())
            typeAsToolbar(static_cast<QWidget*>(watched));
        return false;
    }

private:
    static void typeAsToolbar(QWidget* window)
    {
#if QT_CONFIG(xcb)
        using X11Window = QNativeInterface::Private::QXcbWindow;
        const QWindow* handle = window->windowHandle();
        if (auto* x11 = handle ? handle->nativeInterface<X11Window>() : nullptr)
            x11->setWindowType(X11Window::Toolbar);
#else
        Q_UNUSED(window)
#endif
    }
};

// Makes the owner's shown windows its own again, in front of it, each time the window
// system maps the owner again.
class OwnedWindowsKeeper : public OwnerWatcher {
public:
    explicit OwnedWindowsKeeper(QWidget* owner)
        : OwnerWatcher(owner, owner)
    {
    }

protected:
    void ownerMapped() override
    {
        std::unique_ptr<x11::Connection> display;
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            display = std::make_unique<x11::Connection>();
        for (QWidget* owned : owner_->findChildren<QWidget*>()) {
            if (!owned->isWindow() || !owned->isVisible() || owned->isMinimized()
                || owned->parentWidget()->window() != owner_)
                continue;
            if (display && display->isOpen())
                display->setOwner(x11::WindowId(owned->winId()), x11::WindowId(owner_->winId()));
            owned->raise();
        }
    }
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

QRect placeClearOf(const QSize& size, const QRect& owner, const QList<QList<QRect>>& keepClear, const QRect& available)
{
    const int w = size.width();
    const int h = size.height();
    QList<QRect> parts;
    for (const QList<QRect>& list : keepClear)
        parts += list;
    // Outside the owner: beside it, right then left, below and above it; each also past the
    // parts already there (another window beside it, say). Used only where they fit as they are.
    QList<QPoint> outside = {{owner.right() + 1, owner.top()}};
    for (const QRect& r : parts)
        outside.append({owner.right() + 1, r.bottom() + 1});
    outside.append({owner.left() - w, owner.top()});
    for (const QRect& r : parts)
        outside.append({owner.left() - w, r.bottom() + 1});
    outside.append({owner.left(), owner.bottom() + 1});
    for (const QRect& r : parts)
        outside.append({r.right() + 1, owner.bottom() + 1});
    outside.append({owner.left(), owner.top() - h});
    for (const QRect& r : parts)
        outside.append({r.right() + 1, owner.top() - h});
    // Inside, along the bottom, just left of each part to keep clear: used only where they
    // lie inside the owner as they are.
    QList<QPoint> alongBottom;
    for (const QRect& r : parts)
        alongBottom.append({r.left() - w, owner.bottom() - h + 1});
    const QList<QPoint> inside = {
        {owner.right() - w + 1, owner.bottom() - h + 1}, // inside, bottom right
        {owner.right() - w + 1, owner.top()}, // inside, top right
        {owner.left(), owner.bottom() - h + 1}, // inside, bottom left
    };
    QRect best;
    Cover bestCover;
    const auto consider = [&](const QRect& place) {
        const Cover cover = coverOf(place, keepClear);
        if (best.isNull() || cover < bestCover) {
            best = place;
            bestCover = cover;
        }
        return cover.none();
    };
    for (const QPoint& at : outside)
        if (const QRect wanted(at, size); available.contains(wanted) && consider(wanted))
            return wanted;
    for (const QPoint& at : alongBottom)
        if (const QRect wanted(at, size); owner.contains(wanted) && available.contains(wanted) && consider(wanted))
            return wanted;
    for (const QPoint& at : inside)
        if (const QRect place = fitFrame(QRect(at, size), available); consider(place))
            return place;
    // Nothing beside or over the owner is clear: the place on the area that covers least,
    // nearest the owner (a screen's corner may lie over the owner's bars).
    const QRect elsewhere = leastCoveringPlace(
        size, available, keepClear, owner, [&owner](const QRect& place) { return gapBetween(place, owner); });
    if (best.isNull() || coverOf(elsewhere, keepClear) < bestCover)
        return elsewhere;
    return best;
}

QRect bringBackClearOf(const QRect& frame, const QList<QList<QRect>>& keepClear, const QRect& available,
    const QSize& minimum)
{
    const QRect fitted = fitFrame(frame, available, minimum);
    if (fitted == frame || coverOf(fitted, keepClear).none())
        return fitted;
    const QRect clearer = leastCoveringPlace(fitted.size(), available, keepClear, fitted, [&fitted](const QRect& place) {
        const QPoint moved = place.topLeft() - fitted.topLeft();
        return qint64(moved.x()) * moved.x() + qint64(moved.y()) * moved.y();
    });
    return coverOf(clearer, keepClear) < coverOf(fitted, keepClear) ? clearer : fitted;
}

QMargins frameMargins(const QWidget* window)
{
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return {};
    // A maximised or full-screen window's frame has no borders: it tells nothing of the
    // frame around others.
    const auto fullFrame = [](const QWidget* w) { return !(w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)); };
    if (const QWindow* handle = window->windowHandle()) {
        const QMargins reported = handle->frameMargins();
        if (!reported.isNull()) {
            if (platformDrawsFrames() && fullFrame(window))
                lastSeenFrame() = reported;
            return reported;
        }
    }
    if (!platformDrawsFrames())
        return {};
    // Not framed yet: the window manager draws the frame it put around the others.
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        const QWindow* handle = other->windowHandle();
        if (other == window || !other->isVisible() || !handle || !fullFrame(other))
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
        const QList<QList<QRect>> keepClear
            = shownOnScreen(owner) ? floatingKeepClear(owner, window) : QList<QList<QRect>>();
        return bringBackClearOf(QRect(*leftAt, size), keepClear, available, minimum);
    }
    if (!shownOnScreen(owner))
        return centredFrame(size, QRect(), availableArea(window), minimum);
    if (!availableArea(owner).isValid())
        return QRect(frameOf(window).topLeft(), size);
    return placeBesideOwner(window, owner);
}

} // namespace

void offerNoMinimise(QWidget* window)
{
    // The toolkit asks the window manager for the buttons of the window's flags (on X11 in
    // _MOTIF_WM_HINTS), and a window made as a plain top-level one has minimise and maximise
    // among them: it asks for its close box alone.
    const Qt::WindowFlags flags = window->windowFlags()
        & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowFullscreenButtonHint);
    if (flags != window->windowFlags()) {
        // New flags hide a window that is shown.
        const bool shown = window->isVisible();
        window->setWindowFlags(flags);
        if (shown)
            window->show();
    }
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        new ToolbarTyper(window);
}

void floatBesideOwner(QWidget* window, QWidget* owner)
{
    // Owned: a window of its own kind that the window system keeps above its owner (X11's
    // transient windows; a plain top-level window is not kept above anything).
    if (window->parentWidget() != owner)
        window->setParent(owner, window->windowFlags());
    if (window->windowType() == Qt::Window)
        window->setWindowFlags((window->windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool);
    offerNoMinimise(window);
    keepFloatingWindowsClearOf(window);
    new FloatingPlacer(window, owner);
}

void followOwner(QWidget* window, QWidget* owner, std::function<QRect()> place)
{
    new OwnerFollower(window, owner, std::move(place));
}

void keepOwnedWindowsInFront(QWidget* owner)
{
    new OwnedWindowsKeeper(owner);
}

QRect placeBesideOwner(const QWidget* window, const QWidget* owner, const QList<QRect>& alsoKeepClear)
{
    const QMargins margins = frameMargins(window);
    const QSize size = window->geometry().marginsAdded(margins).size();
    const QRect available = availableArea(owner);
    return fitFrame(placeClearOf(size, frameOf(owner), floatingKeepClear(owner, window) << alsoKeepClear, available),
        available, minimumFrameSize(window, margins));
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

#include "InputAim.h"

#include "Wait.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QInputEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QWidget>

#include <qpa/qplatformnativeinterface.h>
#include <qpa/qwindowsysteminterface.h>
#include <qpa/qwindowsysteminterface_p.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>

namespace waiting::held {

namespace {

// What is kept of the past: held input is never older than the longest wait.
constexpr qint64 kKeptMs = 60 * 60 * 1000;
// The X server's clock is compared with ours again after this long.
constexpr qint64 kCalibrationMs = 60 * 1000;
// How far the moment an input was made may be off on X11, where it is placed on our clock
// from the server's, beyond the uncertainty of the two clocks' difference (offsetFrom()): a
// change of the program's this close to it counts as made before it. (Also how late the
// program may learn which window has the keyboard.)
constexpr qint64 kToleranceMs = 2;

QElapsedTimer& monotonic()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock;
}

// X11 stamps input with the server's time (milliseconds in 32 bits); it is placed on our
// clock through the difference of the two, measured by asking the server for its time.
struct ServerClock {
    bool known = false;
    ClockOffset difference;
    qint64 measuredAt = 0;
};
// The server is asked this many times at most for each measurement; the answer that came
// back soonest is the one taken.
constexpr int kClockReadings = 5;

ServerClock& serverClock()
{
    static ServerClock clock;
    return clock;
}

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// How far off the moment an input was made may be. Elsewhere input is stamped with Qt's own
// event clock, which is then ours too (see now()): an input and a change of the program's
// compare exactly, to the millisecond, and a click made while a control was enabled acts
// even when the program disabled it the next moment.
qint64 tolerance()
{
    if (!onX11())
        return 0;
    const ServerClock& clock = serverClock();
    return kToleranceMs + (clock.known ? clock.difference.uncertainty : 0);
}

void measureServerClock()
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!native || !screen)
        return;
    // One answer may come late (the server or this thread busy a moment): the server is asked
    // again until one comes within the millisecond, and the soonest is taken.
    QList<ClockReading> readings;
    while (readings.size() < kClockReadings) {
        const qint64 before = now();
        void* answer = native->nativeResourceForScreen(QByteArrayLiteral("gettimestamp"), screen);
        const qint64 after = now();
        const auto server = static_cast<quint32>(reinterpret_cast<quintptr>(answer));
        if (!server)
            break;
        readings.append({before, server, after});
        if (after == before)
            break;
    }
    placeServerClock(readings);
}

// ---- what changed, and when ----

struct Change {
    qint64 at;
    bool enabled;
};

// Changes of the enabled state of each widget that had one (its own or its parents').
QHash<const QObject*, QList<Change>>& enabledChanges()
{
    static QHash<const QObject*, QList<Change>> changes;
    return changes;
}

// When each window was hidden.
QHash<const QObject*, QList<qint64>>& hides()
{
    static QHash<const QObject*, QList<qint64>> hidden;
    return hidden;
}

// Which window had the keyboard, from when: the changes as the program learnt them.
struct KeyboardChange {
    qint64 at;
    QPointer<QWindow> window;
};

QList<KeyboardChange>& keyboardChanges()
{
    static QList<KeyboardChange> changes;
    return changes;
}

// Forgets an object's past when it goes.
template <class Map>
void forgetWhenDestroyed(QObject* object, Map& (*map)())
{
    QObject::connect(object, &QObject::destroyed, [map](QObject* gone) { map().remove(gone); });
}

qint64 atOf(const Change& change)
{
    return change.at;
}

qint64 atOf(qint64 at)
{
    return at;
}

template <class Map, class Entry>
void note(Map& (*map)(), QObject* object, Entry entry)
{
    auto found = map().find(object);
    if (found == map().end()) {
        found = map().insert(object, {});
        forgetWhenDestroyed(object, map);
    }
    found->removeIf([](const auto& old) { return atOf(old) < now() - kKeptMs; });
    found->append(entry);
}

bool wasEnabled(const QWidget* widget, qint64 at)
{
    const auto found = enabledChanges().constFind(widget);
    if (found == enabledChanges().constEnd() || found->isEmpty())
        return widget->isEnabled();
    for (qsizetype i = found->size() - 1; i >= 0; --i) {
        if (found->at(i).at <= at)
            return found->at(i).enabled;
    }
    // Every change came after: before the first it was the other way.
    return !found->first().enabled;
}

bool disabledThen(const QWidget* widget, qint64 at)
{
    const qint64 off = tolerance();
    return !wasEnabled(widget, at) || (off > 0 && !wasEnabled(widget, at + off));
}

// Whether the window was hidden between the two moments.
bool hiddenBetween(const QObject* window, qint64 from, qint64 to)
{
    const auto found = hides().constFind(window);
    if (found == hides().constEnd())
        return false;
    return std::any_of(found->cbegin(), found->cend(),
                       [&, off = tolerance()](qint64 at) { return at >= from - off && at <= to + off; });
}

bool goneSince(const QWindow* window, qint64 at)
{
    return !window->isVisible() || hiddenBetween(window, at, std::numeric_limits<qint64>::max() / 2);
}

// The window that had the keyboard at the moment, as far as the program knows.
QWindow* keyboardAt(qint64 at)
{
    const QList<KeyboardChange>& changes = keyboardChanges();
    // The program learns of a change after the window system made it.
    for (qsizetype i = changes.size() - 1; i >= 0; --i) {
        if (changes.at(i).at - kToleranceMs <= at)
            return changes.at(i).window;
    }
    return QGuiApplication::focusWindow();
}

// On X11 a key event names the window that had the keyboard as the key was pressed (the
// server's focus then); the program keeps that of the last keys it read, to find it again
// when it handles them.
class KeySources : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const int kind = event->response_type & ~0x80;
        if (kind == XCB_KEY_PRESS || kind == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
            keys_[next_] = {key->time, key->detail, key->event};
            next_ = (next_ + 1) % keys_.size();
        }
        return false;
    }

    // The window of the key read with this time and key code, if it is one of ours.
    std::optional<QWindow*> sourceOf(const QKeyEvent* event) const
    {
        for (const Key& key : keys_) {
            if (key.window && key.time == static_cast<quint32>(event->timestamp())
                && key.code == event->nativeScanCode()) {
                const QWindowList windows = QGuiApplication::allWindows();
                for (QWindow* window : windows) {
                    if (window->handle() && window->winId() == key.window)
                        return window;
                }
                return nullptr;
            }
        }
        return std::nullopt;
    }

private:
    struct Key {
        quint32 time = 0;
        quint32 code = 0;
        WId window = 0;
    };
    std::array<Key, 64> keys_{};
    std::size_t next_ = 0;
};

std::unique_ptr<KeySources>& keySources()
{
    static std::unique_ptr<KeySources> sources;
    return sources;
}

// Other window systems name the window each key was made in, and Qt delivers the key
// there; the window of the last keys so named is kept. (On X11 Qt names instead the window
// that has the keyboard as it handles the key: the key sources above read the server's.
// A key that comes with no window goes to that window too, and is not kept.)
class NamedKeyWindows {
public:
    void note(const QWindowSystemInterfacePrivate::KeyEvent& key)
    {
        if (onX11() || !key.window || (key.flags & QWindowSystemInterfacePrivate::WindowSystemEvent::NullWindow))
            return;
        keys_[next_] = {key.timestamp, key.key, key.keyType, key.window};
        next_ = (next_ + 1) % keys_.size();
    }

    // The window named for the key handled as `event`, if it came so named.
    std::optional<QWindow*> windowOf(const QKeyEvent* event) const
    {
        // The override of a shortcut is made from the key press.
        const QEvent::Type type = event->type() == QEvent::ShortcutOverride ? QEvent::KeyPress : event->type();
        for (const Key& key : keys_) {
            if (key.window && key.time == event->timestamp() && key.code == event->key() && key.type == type)
                return key.window.data();
        }
        return std::nullopt;
    }

private:
    struct Key {
        ulong time = 0;
        int code = 0;
        QEvent::Type type = QEvent::None;
        QPointer<QWindow> window;
    };
    std::array<Key, 64> keys_{};
    std::size_t next_ = 0;
};

NamedKeyWindows& namedKeyWindows()
{
    static NamedKeyWindows windows;
    return windows;
}

// The window the key was meant for: the one it was made in, as the window system says,
// else the one that had the keyboard when it was made.
QWindow* meantFor(const QKeyEvent* key, qint64 made)
{
    if (keySources()) {
        if (const std::optional<QWindow*> source = keySources()->sourceOf(key))
            return *source;
    }
    if (const std::optional<QWindow*> named = namedKeyWindows().windowOf(key))
        return *named;
    return keyboardAt(made);
}

// The button that Return presses in the window, as a dialog finds it: its default button.
const QPushButton* defaultButton(const QWindow* window)
{
    const QDialog* dialog = nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* widget : windows) {
        if (widget->windowHandle() == window)
            dialog = qobject_cast<const QDialog*>(widget);
    }
    if (!dialog)
        return nullptr;
    const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    for (const QPushButton* button : buttons) {
        if (button->isDefault() && button->isVisible())
            return button;
    }
    return nullptr;
}

// ---- busy periods ----

struct Periods {
    QList<BusyPeriod> list;
    qint64 lastInputWait = -1;
    QPointer<QWindow> keyboardThen;
};

Periods& periods()
{
    static Periods p;
    return p;
}

void endPeriod(qint64 at)
{
    Periods& p = periods();
    if (!p.list.isEmpty() && p.list.last().end < 0)
        p.list.last().end = at;
    p.list.removeIf([at](const BusyPeriod& period) { return period.end >= 0 && period.end < at - kKeptMs; });
}

const BusyPeriod* periodAt(qint64 at)
{
    const QList<BusyPeriod>& list = periods().list;
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        const BusyPeriod& period = list.at(i);
        if (period.start <= at && (period.end < 0 || at <= period.end))
            return &period;
    }
    return nullptr;
}

// Whether a key, made at `made` and about to reach `window`, goes nowhere.
bool refuseKey(QWindow* window, QKeyEvent* key, qint64 made)
{
    // It goes only to the window that had the keyboard when it was made.
    if (meantFor(key, made) != window)
        return true;
    // Made while the program was busy with the user's own action, it goes nowhere when the
    // window the user was in then has closed since (the dialog whose OK started the work):
    // what the user typed was meant for it.
    if (const BusyPeriod* period = periodAt(made); period && period->hadKeyboard) {
        if (!period->keyboard || !period->keyboard->isVisible()
            || hiddenBetween(period->keyboardId, period->start, made))
            return true;
    }
    // Return presses the default button, which must have been enabled when it was made.
    if (key->type() != QEvent::KeyRelease && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        if (const QPushButton* button = defaultButton(window))
            return disabledThen(button, made);
    }
    return false;
}

// ---- the window the window system names for each key ----

using WSI = QWindowSystemInterfacePrivate;

class Holding : public QWindowSystemEventHandler {
public:
    bool sendEvent(WSI::WindowSystemEvent* event) override
    {
        if (event->type == WSI::Key)
            namedKeyWindows().note(*static_cast<WSI::KeyEvent*>(event));
        return QWindowSystemEventHandler::sendEvent(event);
    }
};

std::unique_ptr<Holding>& holding()
{
    static std::unique_ptr<Holding> h;
    return h;
}

}  // namespace

qint64 now()
{
    // Off X11 the event clock is ours, so that input and changes are timed alike (both
    // clocks are the monotonic one, but each cuts its own fractions of a millisecond).
    if (const QElapsedTimer& events = QWindowSystemInterfacePrivate::eventTime; events.isValid() && !onX11())
        return events.msecsSinceReference() + events.elapsed();
    QElapsedTimer& clock = monotonic();
    return clock.msecsSinceReference() + clock.elapsed();
}

ClockOffset offsetFrom(const QList<ClockReading>& readings)
{
    ClockOffset best;
    qint64 bestSpan = -1;
    for (const ClockReading& r : readings) {
        const qint64 span = r.after - r.before;
        if (bestSpan >= 0 && span >= bestSpan)
            continue;
        bestSpan = span;
        // The server read its clock somewhere between the two readings of ours: the middle is
        // off by at most half the span, and each clock's whole milliseconds by one more.
        best.offset = r.server - (r.before + r.after) / 2;
        best.uncertainty = (span + 1) / 2 + 1;
    }
    return best;
}

void placeServerClock(const QList<ClockReading>& readings)
{
    if (readings.isEmpty())
        return;
    ServerClock& clock = serverClock();
    clock.known = true;
    clock.difference = offsetFrom(readings);
    clock.measuredAt = readings.last().after;
}

qint64 madeAt(quint64 timestamp)
{
    if (onX11()) {
        ServerClock& clock = serverClock();
        if (!clock.known)
            measureServerClock();
        if (!clock.known)
            return now();
        const qint64 ours = now();
        const auto serverNow = static_cast<quint32>(ours + clock.difference.offset);
        return ours + static_cast<qint32>(static_cast<quint32>(timestamp) - serverNow);
    }
    // Elsewhere input is stamped with Qt's own event clock.
    const QElapsedTimer& events = QWindowSystemInterfacePrivate::eventTime;
    return events.isValid() ? events.msecsSinceReference() + qint64(timestamp) : now();
}

const BusyPeriod* currentPeriod()
{
    const QList<BusyPeriod>& list = periods().list;
    return list.isEmpty() ? nullptr : &list.last();
}

void outermostWaitBegins(bool (*takesInputDuringWaits)(const QWindow*))
{
    Periods& p = periods();
    if (p.list.isEmpty() || p.list.last().end >= 0) {
        BusyPeriod period;
        // Without an earlier wait for input, the program became busy now.
        const bool waitedForInput = p.lastInputWait >= 0;
        period.start = waitedForInput ? p.lastInputWait : now();
        QWindow* keyboard = waitedForInput ? p.keyboardThen.data() : QGuiApplication::focusWindow();
        period.keyboard = keyboard;
        period.keyboardId = keyboard;
        // What is typed into a progress window reaches it during the wait; once it has closed
        // by itself, what the user types is not meant for it.
        period.hadKeyboard = keyboard && !takesInputDuringWaits(keyboard);
        p.list.append(period);
    }
    if (onX11()) {
        const ServerClock& clock = serverClock();
        if (!clock.known || now() - clock.measuredAt > kCalibrationMs)
            measureServerClock();
    }
}

void threadWaitsForInput()
{
    const qint64 at = now();
    endPeriod(at);
    Periods& p = periods();
    p.lastInputWait = at;
    p.keyboardThen = QGuiApplication::focusWindow();
}

void applicationQuits()
{
    endPeriod(now());
}

void keyboardMoved(QWindow* window)
{
    QList<KeyboardChange>& changes = keyboardChanges();
    const qint64 at = now();
    changes.removeIf([at](const KeyboardChange& c) { return c.at < at - kKeptMs; });
    changes.append({at, window});
}

void installKeySources()
{
    if (keySources() || !onX11())
        return;
    keySources() = std::make_unique<KeySources>();
    QCoreApplication::instance()->installNativeEventFilter(keySources().get());
}

void noteEvent(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::EnabledChange:
        if (watched->isWidgetType())
            note(enabledChanges, watched, Change{now(), static_cast<QWidget*>(watched)->isEnabled()});
        break;
    case QEvent::Hide:
        if (watched->isWindowType())
            note(hides, watched, now());
        break;
    default:
        break;
    }
}

bool refuse(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const qint64 made = madeAt(static_cast<QInputEvent*>(event)->timestamp());
        // A click on a window that has gone since, or on a control that was disabled then.
        if (watched->isWindowType())
            return goneSince(static_cast<QWindow*>(watched), made);
        if (watched->isWidgetType())
            return disabledThen(static_cast<QWidget*>(watched), made);
        return false;
    }
    case QEvent::Wheel:
        return watched->isWindowType()
               && goneSince(static_cast<QWindow*>(watched),
                            madeAt(static_cast<QInputEvent*>(event)->timestamp()));
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: {
        if (!watched->isWindowType())
            return false;
        auto* window = static_cast<QWindow*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        const qint64 made = madeAt(key->timestamp());
        // During a wait, keys pass only to a window that takes input then: the user's own.
        const bool refused = goneSince(window, made) || (waiting::depth() == 0 && refuseKey(window, key, made));
        // Accepted, the override keeps a shortcut from acting: the key then comes as a key.
        if (refused && event->type() == QEvent::ShortcutOverride)
            event->accept();
        return refused;
    }
    default:
        return false;
    }
}

void installHolding()
{
    if (holding())
        return;
    holding() = std::make_unique<Holding>();
    QWindowSystemInterfacePrivate::installWindowSystemEventHandler(holding().get());
}

}  // namespace waiting::held

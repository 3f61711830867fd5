#pragma once

// What the window layer of the waits (WaitWindows.h) knows of the user's input held during a
// wait, so that it acts only where it was aimed: on a control that was enabled when the input
// was made, in a window that has not gone since, and (for keys) in the window the user was in
// when the program became busy. Internal to the window layer.

#include <QList>
#include <QPointer>
#include <QWindow>
#include <QtGlobal>

class QEvent;
class QObject;
class QWidget;

namespace waiting::held {

// Milliseconds of the monotonic clock, the clock of every time kept here.
qint64 now();

// The moment an input event was made, from its timestamp (the window system's time: the X
// server's on X11, Qt's own event clock elsewhere), on the clock of now().
qint64 madeAt(quint64 timestamp);

// One reading of the X server's clock: ours just before asking for the server's time, the
// server's time in its answer (milliseconds), and ours just after.
struct ClockReading {
    qint64 before = 0;
    qint64 server = 0;
    qint64 after = 0;
};
// The server's clock less ours, as the tightest of the readings gives it, and how far it may
// be off either way. Every moment placed on our clock through it may be off as far (and a
// millisecond more, as every clock here counts whole milliseconds): the moments an input was
// made are compared with the program's changes with that allowance, so that input made after
// a change is never taken as made before it.
struct ClockOffset {
    qint64 offset = 0;
    qint64 uncertainty = 0;
};
ClockOffset offsetFrom(const QList<ClockReading>& readings);
// The X server's clock, on X11, from here on as these readings give it (offsetFrom), until it
// is read again a minute after the last: the program's own readings are placed so, and tests
// give readings whose answers came late.
void placeServerClock(const QList<ClockReading>& readings);

// A time during which the program was busy and held the user's input: from when its thread
// last waited for input before the outermost wait began (the user's input that started the
// work came after it) to when it next did.
struct BusyPeriod {
    qint64 start = 0;
    qint64 end = -1;  // -1 while it lasts
    // The window that had the keyboard when the program became busy: the user's, unless it
    // takes input during the wait (a progress window, which closes by itself as the work
    // ends); then hadKeyboard is false.
    QPointer<QWindow> keyboard;
    const QObject* keyboardId = nullptr;
    bool hadKeyboard = false;
};

// The busy period in progress, or the last one: what the busy sign follows.
const BusyPeriod* currentPeriod();

// Bookkeeping, called by the window layer.
// `takesInputDuringWaits` tells a window that takes the user's input during the wait.
void outermostWaitBegins(bool (*takesInputDuringWaits)(const QWindow*));
void threadWaitsForInput();  // the thread is about to sleep outside any wait
void applicationQuits();
void noteEvent(QObject* watched, QEvent* event);  // enabled and shown state of widgets and windows
void keyboardMoved(QWindow* window);              // the window that has the keyboard now
// On X11, where each key names the window that had the keyboard as it was pressed.
void installKeySources();

// Whether a spontaneous input event reaching `watched` must go nowhere, because it is aimed at
// what changed since it was made.
bool refuse(QObject* watched, QEvent* event);

// Notes, for each key as the window system hands it over, the window it names (see
// installKeySources).
void installHolding();

}  // namespace waiting::held

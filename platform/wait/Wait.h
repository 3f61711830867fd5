#pragma once

#include <QEventLoop>
#include <QObject>

#include <functional>

// How the programs wait for a service call, a child process or any other work that the
// window's own thread waits on.
//
// A synchronous call blocks the window it was made from: a click made during the call is
// handled after it, on the window as the call left it, never inside it. Waiting here keeps
// that rule while the windows stay alive: windows repaint, and timers, sockets and child
// processes are served, but the user's clicks, keys and window closings are held back by
// the window system until the outermost wait has ended; then they are handled in the
// order they were made. So no handler ever starts inside another, and a call's time-out
// counts only the time of what it waits for.
//
// The one exception is a window that offers a control during the wait, such as the Cancel
// of a progress window: marked with LetThrough (WaitWindows.h), it is shown modal and takes
// the user's input during waits, while the program's other windows refuse it, as they
// refuse it under any modal window.
//
// Every wait of the programs goes through here. This part needs only Qt Core, so that a
// program without windows (the script renderer) waits the same way without loading the
// window libraries; what a wait means for windows is added by the window layer
// (WaitWindows.h), which every program with windows links.
namespace waiting {

// A wait that runs until quit() is called (from a slot, a callback or a timer that runs
// during it).
class Loop {
public:
    Loop() = default;
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Waits until quit(). Returns false, at once or as soon as it happens, when the
    // application is quitting: a caller then stops its work instead of waiting on.
    bool exec();
    // Ends the wait; calls before exec() make it return at once.
    void quit();
    bool quitRequested() const { return quit_; }

private:
    friend void restartWaits();
    QEventLoop* running_ = nullptr;
    bool quit_ = false;
};

// Serves the events that are due, without waiting for more, under the same rule: for work
// that polls (a transfer's progress callback) and cannot block in a Loop.
void pump();

// Waits `ms` milliseconds under the same rule. False when the application is quitting.
bool pause(int ms);

// Waits until `done()` holds, checking it whenever an event was served and at least every
// `checkEveryMs`; false when the application is quitting first.
bool until(const std::function<bool()>& done, int checkEveryMs = 50);

// How many waits are in progress on this thread, one inside another counted each.
int depth();

// Runs `work` at once when no wait is in progress on this thread; otherwise once the
// outermost wait has ended and the thread has nothing more to do, as the user's input made
// during a wait is handled after it. For a timer that starts a service call or a child
// process: its work then never starts inside a wait (of the program's other work, which a
// timer's tick can fall into). Dropped when `context` is destroyed first.
void afterWaits(QObject* context, std::function<void()> work);

// What a wait means for the windows of a program that has them, filled in by the window
// layer (WaitWindows.cpp) when it is loaded. Each member may be left empty.
struct WindowLayer {
    // The flags of a wait's event loop from now on (which input passes).
    std::function<QEventLoop::ProcessEventsFlags()> flags;
    // Called as the outermost wait of the thread begins and after it has ended.
    std::function<void()> outermostBegins;
    std::function<void()> outermostEnded;
    // Called when a wait ends because the application is quitting.
    std::function<void()> applicationQuits;
};
void setWindowLayer(WindowLayer layer);

// Makes the waits in progress on this thread take their loop's flags again (a window that
// takes input during waits came or went).
void restartWaits();

} // namespace waiting

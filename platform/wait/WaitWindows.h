#pragma once

#include "Wait.h"

#include <QPointer>
#include <QWidget>

// What a wait (Wait.h) means for the windows of a program that has them. Linking this
// library puts it in force:
// - input held during a wait acts only where it was aimed: a click on a control that was
//   disabled when it was made, input for a window that has gone since, and a key made while
//   the keyboard has moved to another window than the one the user was in when the program
//   became busy, go nowhere;
// - the busy pointer shows over the program's windows while it is busy for longer than a
//   moment;
// - a window marked with LetThrough takes the user's input during waits; input made before
//   it came up stays held for after the wait.
namespace waiting {

// While the program is busy for longer than this (waits, and its work between them), its
// windows show the busy pointer; a window marked with LetThrough keeps its own.
constexpr int kBusySignDelayMs = 300;

// Whether the busy pointer shows over the program's windows now: also while the window's
// thread works without waiting.
bool busySignShows();

// Marks a window that takes the user's input during waits while it exists: a progress
// window whose Cancel (or Escape, or closing it) stops the work being waited for. The
// window is made application-modal (before it is shown, or shown again if it is already
// visible), so that the program's other windows refuse input while it is up; its input
// passes only while it is the uppermost modal window. Its handlers must not start other
// work: what it offers during the wait is what stops the wait.
class LetThrough {
public:
    explicit LetThrough(QWidget* window);
    ~LetThrough();
    LetThrough(const LetThrough&) = delete;
    LetThrough& operator=(const LetThrough&) = delete;

private:
    QPointer<QWidget> window_;
    QObject* watcher_ = nullptr;
};

} // namespace waiting

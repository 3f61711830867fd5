#pragma once

#include "Wait.h"

#include <QPointer>
#include <QWidget>

// What a wait (Wait.h) means for the windows of a program that has them. Linking this
// library puts it in force: input held during a wait for a window that has been hidden
// meanwhile goes nowhere, and a window marked with LetThrough takes the user's input during
// waits.
namespace waiting {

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

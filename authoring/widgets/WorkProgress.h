#pragma once

#include "Wait.h"
#include "WaitWindows.h"

#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <optional>

class QProgressBar;
class QWidget;

// The progress window of work that a window waits on: a render, an export, a deck import.
// It comes up over `owner` once the work has taken longer than a moment (a short job shows
// no window), modal, with Cancel. While it is up it is the one window that takes the
// user's input during the wait (the others refuse it, as under any modal window); a click
// on its Cancel, Escape and its close box only ask the work to stop (cancelRequested()),
// and Return and Space do nothing. It goes when this object does.
class WorkProgress {
public:
    // `work` says what is under way ("Loading the slides of deck.pptx"); the window shows it
    // followed by "...", and a message about its Cancel names it alike (cancelling::tell).
    WorkProgress(QWidget* owner, const QString& title, const QString& work);
    ~WorkProgress();
    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;

    // True once the user asked the work to stop, or the window went with its owner.
    bool cancelRequested() const;
    // Shows how far the work has come: `done` of `total` (a moving bar while the total is
    // not known, 0).
    void setProgress(qint64 done, qint64 total);
    QProgressDialog* window() const { return window_; }

    // How long work runs before the window comes up.
    static constexpr int kShowAfterMs = 500;

private:
    QPointer<QProgressDialog> window_;
    QPointer<QProgressBar> bar_;
    std::optional<waiting::LetThrough> letThrough_;
};

#pragma once

// Drives the modal windows that code under test opens: each step waits for
// a visible window of its type to be the active modal one, then acts on it.
// Steps run one at a time, in order; a step's action may itself open
// further windows, which later steps then handle; a window that a step is
// still acting on is not handed to the next step.

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

class DialogScript : public QObject {
public:
    DialogScript()
    {
        connect(&timer_, &QTimer::timeout, this, &DialogScript::poll);
        timer_.start(10);
    }

    template <class Window>
    DialogScript& then(std::function<void(Window*)> action)
    {
        steps_.push_back([action](QWidget* widget) {
            auto* window = qobject_cast<Window*>(widget);
            if (!window)
                return false;
            action(window);
            return true;
        });
        return *this;
    }

    bool finished() const { return steps_.empty() && running_ == 0; }
    int remaining() const { return int(steps_.size()); }

private:
    void poll()
    {
        if (steps_.empty() || queued_)
            return;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == acting_)
            return;
        // Run outside the timer's slot: Qt does not fire a timer again while its slot
        // runs, and the action may open windows that the next steps must handle.
        queued_ = true;
        QMetaObject::invokeMethod(this, [this, modal] { act(modal); }, Qt::QueuedConnection);
    }

    void act(QPointer<QWidget> modal)
    {
        queued_ = false;
        if (steps_.empty() || !modal || QApplication::activeModalWidget() != modal)
            return;
        auto step = steps_.front();
        // Taken off first, so that nested windows go to the next steps.
        steps_.pop_front();
        QWidget* outer = acting_;
        acting_ = modal;
        ++running_;
        if (!step(modal))
            steps_.push_front(step);
        --running_;
        acting_ = outer;
    }

    QTimer timer_;
    std::deque<std::function<bool(QWidget*)>> steps_;
    int running_ = 0;
    QWidget* acting_ = nullptr;
    bool queued_ = false;
};

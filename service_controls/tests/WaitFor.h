#pragma once

// Runs the event loop until `done` holds or `ms` milliseconds have passed.

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

inline bool waitFor(const std::function<bool()>& done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

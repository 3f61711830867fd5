#pragma once

// Runs the event loop until `done` holds or `ms` milliseconds have passed. Between
// events the thread sleeps instead of spinning: a test that waits for a child process
// (ffmpeg, LibreOffice, the service emulator) leaves the processor to it.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

namespace testsupport {

inline bool waitUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    // Wakes the wait below at least this often, so `done` is checked even when no
    // event comes.
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Lets the events run for `ms` milliseconds.
inline void runEventsFor(int ms)
{
    waitUntil([] { return false; }, ms);
}

}  // namespace testsupport

// Waits until the window manager of the X display named by DISPLAY answers:
// its check window is alive and it takes a window mapped here into its list.
// The test command starts the tests that need a window manager only then.
//
//   WaitForWindowManager [seconds]
//
// Exits 0 once the manager answers; 1, saying what was missing, when it has
// not answered within `seconds` (60 unless given).

#include "X11Connection.h"

#include <QDeadlineTimer>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

bool waitFor(const QDeadlineTimer& deadline, const auto& done)
{
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

int fail(const char* what, int seconds)
{
    std::fprintf(stderr, "WaitForWindowManager: %s within %d s (DISPLAY=%s)\n", what, seconds,
                 qgetenv("DISPLAY").constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: WaitForWindowManager [seconds]\n");
        return 2;
    }
    const QDeadlineTimer deadline(std::chrono::seconds{seconds});

    std::unique_ptr<x11::Connection> display;
    if (!waitFor(deadline, [&] {
            display = std::make_unique<x11::Connection>();
            return display->isOpen();
        }))
        return fail(qPrintable(QStringLiteral("the X server did not answer (%1)").arg(display->error())), seconds);
    if (!waitFor(deadline, [&] { return display->hasWindowManager(); }))
        return fail("no window manager announced itself", seconds);

    // A manager that lists a new window has its event loop running.
    xcb_connection_t* c = display->raw();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, display->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    // A manager still starting may drop the request to map it (it can discard the events
    // queued before its loop runs): the request is made again every second.
    QDeadlineTimer askAgain(0);
    const bool listed = waitFor(deadline, [&] {
        if (display->topLevelWindows().contains(probe))
            return true;
        if (askAgain.hasExpired()) {
            xcb_map_window(c, probe);
            display->flush();
            askAgain.setRemainingTime(1000);
        }
        return false;
    });
    xcb_destroy_window(c, probe);
    display->flush();
    if (!listed)
        return fail("the window manager did not take a new window into its list", seconds);
    return 0;
}

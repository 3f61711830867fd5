// Waits until a program shows its window on the X display named by DISPLAY: a top-level
// window of the process `pid` (its _NET_WM_PID), mapped and not minimised, titled `title`.
// A window of the program titled as one of the `accept` titles that shows first (a dialog
// of the first start) is accepted as a new user would accept it: made active, and Return
// pressed on its default button. The test command starts the program that the run command
// starts and checks with this that its window comes up.
//
//   WaitForProgramWindow pid title seconds [accept ...]
//
// Exits 0 once the window shows, printing the titles seen and its place; 1, saying what
// was missing, when the program ended first or the window did not show within `seconds`.

#include "FakeKeyboard.h"
#include "X11Connection.h"

#include <QDeadlineTimer>
#include <QRect>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/types.h>

namespace {

constexpr xcb_keysym_t kReturn = 0xff0d;

bool running(long pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const long pid = argc > 3 ? std::atol(argv[1]) : 0;
    const QString title = argc > 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 0;
    if (pid <= 0 || title.isEmpty() || seconds <= 0) {
        std::fprintf(stderr, "usage: WaitForProgramWindow pid title seconds [accept ...]\n");
        return 2;
    }
    QStringList accept;
    for (int i = 4; i < argc; ++i)
        accept << QString::fromLocal8Bit(argv[i]);

    const QDeadlineTimer deadline(std::chrono::seconds{seconds});
    x11::Connection display;
    if (!display.isOpen()) {
        std::fprintf(stderr, "WaitForProgramWindow: the X server did not answer (%s)\n", qPrintable(display.error()));
        return 1;
    }
    QStringList seen;
    QDeadlineTimer pressAgain(0);
    while (!deadline.hasExpired()) {
        for (const x11::WindowId window : display.topLevelWindows()) {
            if (display.processId(window) != pid || !display.isVisible(window) || display.isMinimized(window))
                continue;
            const QString caption = display.caption(window);
            if (!seen.contains(caption)) {
                seen << caption;
                std::printf("shows \"%s\"\n", qPrintable(caption));
                std::fflush(stdout);
            }
            if (caption == title) {
                const QRect place = display.geometry(window);
                std::printf("\"%s\" at %d,%d %dx%d\n", qPrintable(caption), place.x(), place.y(), place.width(),
                            place.height());
                return 0;
            }
            // A dialog of the first start: Return once it is active, again each second while
            // it stays (a key pressed before the program took the keyboard is lost).
            if (accept.contains(caption) && pressAgain.hasExpired() && display.activate(window, 2000)) {
                QThread::msleep(300);
                if (const QString error = x11::testing::pressChord({kReturn}); !error.isEmpty())
                    std::fprintf(stderr, "WaitForProgramWindow: %s\n", qPrintable(error));
                pressAgain.setRemainingTime(1000);
            }
        }
        if (!running(pid)) {
            std::fprintf(stderr, "WaitForProgramWindow: the program (%ld) ended before its window \"%s\" showed\n",
                         pid, qPrintable(title));
            return 1;
        }
        QThread::msleep(100);
    }
    std::fprintf(stderr, "WaitForProgramWindow: no window \"%s\" of the program (%ld) showed within %d s\n",
                 qPrintable(title), pid, seconds);
    return 1;
}

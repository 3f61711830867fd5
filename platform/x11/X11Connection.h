#pragma once

// The X11 layer of the suite: top-level windows with their captions, owners,
// tool-window style and icons, bringing a window to the front, and (in
// HotKey.h) global hot keys. EWMH is used when a window manager offers it;
// without one, the server's own window tree stands in.

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <cstdint>

struct xcb_connection_t;
namespace x11 {

struct Ewmh;

using WindowId = std::uint32_t;

// One connection to the X server named by DISPLAY (or `display`). Every query
// asks the server directly; nothing is cached but the atoms.
class Connection {
public:
    explicit Connection(const QString& display = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isOpen() const { return m_connection != nullptr; }
    // Why the connection could not be opened.
    QString error() const { return m_error; }
    // The display's name as X clients take it (":1", "host:0.0").
    QString displayName() const { return m_displayName; }
    xcb_connection_t* raw() const { return m_connection; }
    WindowId root() const { return m_root; }
    QSize screenSize() const { return m_screenSize; }

    // Whether an EWMH window manager runs (its check window is alive).
    bool hasWindowManager();

    // The top-level windows from the top of the stacking order down: the
    // window manager's client list, or the root's children without one.
    QList<WindowId> topLevelWindows();

    bool exists(WindowId window);
    // Mapped, or minimised by the window manager.
    bool isVisible(WindowId window);
    bool isMinimized(WindowId window);
    // The window's title (_NET_WM_NAME, else WM_NAME); "" when it has none.
    QString caption(WindowId window);
    // The window it is transient for; 0 when none.
    WindowId owner(WindowId window);
    // Makes `window` transient for `owner` (0: for none). A window manager reads it when it
    // takes the window on, and again when it changes: telling it again re-links a window to
    // an owner that was withdrawn and mapped anew, which the manager had let go.
    bool setOwner(WindowId window, WindowId owner);
    // Windows kept off the task bar: utility, toolbar, menu, dock, desktop,
    // splash and notification windows, windows that ask to skip the task bar,
    // and override-redirect windows.
    bool isToolWindow(WindowId window);
    // The class part of WM_CLASS.
    QString className(WindowId window);
    // The window's icon nearest to `size` pixels square, scaled to it; null
    // when the window offers none.
    QImage icon(WindowId window, int size);
    // The window's area in root coordinates (without the manager's frame).
    QRect geometry(WindowId window);
    // The process that owns the window, from _NET_WM_PID; 0 when unknown.
    qint64 processId(WindowId window);

    // Whether the window's program answers a _NET_WM_PING within `timeoutMs`.
    // Windows that do not take part in the ping protocol, and this process's
    // own windows, count as answering.
    bool answers(WindowId window, int timeoutMs);

    // Restores the window when minimised and makes it the active window,
    // asking again every quarter second until it is or `timeoutMs` has passed
    // (a window manager that is starting or busy may drop a request). True
    // when it is the active window afterwards and no longer minimised.
    bool activate(WindowId window, int timeoutMs = 1000);
    // The active window: _NET_ACTIVE_WINDOW, or the input focus without a
    // window manager.
    WindowId activeWindow();

    void flush();

private:
    std::uint32_t atom(const char* name);
    bool hasAtom(WindowId window, std::uint32_t property, std::uint32_t wanted);

    xcb_connection_t* m_connection = nullptr;
    Ewmh* m_ewmh = nullptr;
    WindowId m_root = 0;
    QSize m_screenSize;
    QString m_displayName;
    QString m_error;
};

} // namespace x11

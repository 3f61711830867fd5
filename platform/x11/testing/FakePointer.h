#pragma once

// A click of the pointer through the XTest extension, and a window closed the way a
// window manager's close button asks for it: as a user does them, through the X server.

#include "Atoms.h"

#include <QPoint>
#include <QString>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace x11::testing {

// Runs `send` on a connection of its own to the X display; `send` makes its last request
// checked and returns that request's cookie. "" when the server took it, else why not
// (`refused` when the server refused it).
template <typename Send>
QString onOwnConnection(const QString& refused, Send send)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return QStringLiteral("cannot connect to the X display");
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_generic_error_t* failure = xcb_request_check(c, send(c, screen));
    QString error;
    if (failure) {
        error = refused;
        std::free(failure);
    }
    xcb_disconnect(c);
    return error;
}

// A left click at `global` (screen coordinates): "" when sent, else why not.
inline QString clickAt(QPoint global)
{
    return onOwnConnection(QStringLiteral("the X server refused the fake click"),
                           [global](xcb_connection_t* c, xcb_screen_t* screen) {
                               xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root,
                                                   std::int16_t(global.x()), std::int16_t(global.y()), 0);
                               xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                               return xcb_test_fake_input_checked(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME,
                                                                  XCB_NONE, 0, 0, 0);
                           });
}

// Asks the window manager to close the window (_NET_CLOSE_WINDOW), which it passes on to
// the program as a click on the window's close button does.
inline QString askToClose(xcb_window_t window)
{
    return onOwnConnection(QStringLiteral("the X server refused the close request"),
                           [window](xcb_connection_t* c, xcb_screen_t* screen) {
                               xcb_client_message_event_t event{};
                               event.response_type = XCB_CLIENT_MESSAGE;
                               event.format = 32;
                               event.window = window;
                               event.type = atom(c, "_NET_CLOSE_WINDOW");
                               event.data.data32[0] = XCB_CURRENT_TIME;
                               event.data.data32[1] = 2; // a request from a pager or the user's own tool
                               return xcb_send_event_checked(
                                   c, 0, screen->root,
                                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                                   reinterpret_cast<const char*>(&event));
                           });
}

} // namespace x11::testing

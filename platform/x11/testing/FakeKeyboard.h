#pragma once

// Presses a chord of keys through the XTest extension, as if on the
// keyboard: every key down in order, then up in reverse.

#include <QString>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace x11::testing {

// Key symbols of the chords tests press.
constexpr xcb_keysym_t kControlL = 0xffe3;
constexpr xcb_keysym_t kShiftL = 0xffe1;
constexpr xcb_keysym_t kQ = 0x71;
constexpr xcb_keysym_t kReturn = 0xff0d;

// "" when the chord was sent, else why not.
inline QString pressChord(std::initializer_list<xcb_keysym_t> keys)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return QStringLiteral("cannot connect to the X display");
    }
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    std::vector<xcb_keycode_t> codes;
    for (xcb_keysym_t key : keys) {
        xcb_keycode_t* found = xcb_key_symbols_get_keycode(symbols, key);
        codes.push_back(found ? found[0] : 0);
        std::free(found);
    }
    xcb_key_symbols_free(symbols);
    QString error;
    for (xcb_keycode_t code : codes)
        if (code == 0)
            error = QStringLiteral("a key of the chord is not on the keyboard");
    if (error.isEmpty()) {
        for (xcb_keycode_t code : codes)
            xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            xcb_test_fake_input(c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_generic_error_t* failure = xcb_request_check(
            c, xcb_test_fake_input_checked(c, XCB_KEY_RELEASE, codes.front(), XCB_CURRENT_TIME,
                                           XCB_NONE, 0, 0, 0));
        if (failure) {
            error = QStringLiteral("the X server refused the fake key presses");
            std::free(failure);
        }
    }
    xcb_disconnect(c);
    return error;
}

} // namespace x11::testing

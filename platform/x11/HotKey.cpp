#include "HotKey.h"

#include "X11Connection.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace x11 {

namespace {

// Caps Lock and Num Lock (Mod2 on every common layout) change nothing.
constexpr std::uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                           XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

} // namespace

HotKey::HotKey(QObject* parent)
    : QObject(parent)
{
}

HotKey::~HotKey()
{
    release();
}

bool HotKey::grab(std::uint32_t keysym, std::uint16_t modifiers)
{
    release();
    m_error.clear();
    if (!m_connection) {
        m_connection = std::make_unique<Connection>();
        if (!m_connection->isOpen()) {
            m_error = m_connection->error();
            m_connection.reset();
            return false;
        }
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection->raw()),
                                         QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &HotKey::readEvents);
    }
    xcb_connection_t* c = m_connection->raw();

    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    xcb_keycode_t* codes = symbols ? xcb_key_symbols_get_keycode(symbols, keysym) : nullptr;
    const xcb_keycode_t keycode = codes ? codes[0] : 0;
    std::free(codes);
    if (symbols)
        xcb_key_symbols_free(symbols);
    if (keycode == 0) {
        m_error = QStringLiteral("the keyboard has no key for this hot key");
        return false;
    }

    for (std::uint16_t locks : kLockVariants) {
        xcb_generic_error_t* failure = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, m_connection->root(), modifiers | locks, keycode,
                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (failure) {
            const bool taken = failure->error_code == XCB_ACCESS;
            std::free(failure);
            if (locks != 0)
                continue; // the plain chord is what matters
            m_error = taken ? QStringLiteral("another program already uses this hot key")
                            : QStringLiteral("the X server refused the hot key");
            return false;
        }
    }
    m_keycode = keycode;
    m_modifiers = modifiers;
    // Replies read above may have queued events the notifier will not report.
    readEvents();
    return true;
}

void HotKey::release()
{
    if (!m_connection || m_keycode == 0)
        return;
    for (std::uint16_t locks : kLockVariants)
        xcb_ungrab_key(m_connection->raw(), m_keycode, m_connection->root(), m_modifiers | locks);
    m_connection->flush();
    m_keycode = 0;
}

void HotKey::readEvents()
{
    if (!m_connection)
        return;
    bool pressed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection->raw())) {
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
            const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            const std::uint16_t relevant = key->state & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
            pressed = pressed || (m_keycode != 0 && key->detail == m_keycode &&
                                  relevant == m_modifiers);
        }
        std::free(event);
    }
    if (pressed)
        emit activated();
}

} // namespace x11

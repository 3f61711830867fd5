#include "X11Connection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace x11 {

// The EWMH atoms of the connection.
struct Ewmh : xcb_ewmh_connection_t {
};

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

constexpr std::uint32_t kIconicState = 3; // WM_STATE of a minimised window (ICCCM)
// How often activate() asks again while it waits for the window to become active.
constexpr qint64 kAskAgainMs = 250;

} // namespace

Connection::Connection(const QString& display)
{
    const QByteArray name = display.isEmpty() ? qgetenv("DISPLAY") : display.toLocal8Bit();
    m_displayName = QString::fromLocal8Bit(name);
    if (name.isEmpty()) {
        m_error = QStringLiteral("no X display is set (DISPLAY is empty)");
        return;
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(name.constData(), &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        m_error = QStringLiteral("cannot connect to the X display \"%1\"").arg(m_displayName);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    m_root = it.data->root;
    m_screenSize = QSize(it.data->width_in_pixels, it.data->height_in_pixels);
    m_connection = c;

    m_ewmh = new Ewmh;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, m_ewmh);
    if (!xcb_ewmh_init_atoms_replies(m_ewmh, cookies, nullptr)) {
        delete m_ewmh;
        m_ewmh = nullptr;
        xcb_disconnect(c);
        m_connection = nullptr;
        m_error = QStringLiteral("the X display \"%1\" does not answer").arg(m_displayName);
    }
}

Connection::~Connection()
{
    if (m_ewmh) {
        xcb_ewmh_connection_wipe(m_ewmh);
        delete m_ewmh;
    }
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::uint32_t Connection::atom(const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
}

void Connection::flush()
{
    if (m_connection)
        xcb_flush(m_connection);
}

bool Connection::hasWindowManager()
{
    if (!m_connection)
        return false;
    xcb_window_t check = 0;
    if (!xcb_ewmh_get_supporting_wm_check_reply(
            m_ewmh, xcb_ewmh_get_supporting_wm_check(m_ewmh, m_root), &check, nullptr))
        return false;
    // A manager that died leaves the root property behind; its check window
    // names itself only while it lives.
    xcb_window_t self = 0;
    return xcb_ewmh_get_supporting_wm_check_reply(
               m_ewmh, xcb_ewmh_get_supporting_wm_check(m_ewmh, check), &self, nullptr) &&
           self == check;
}

QList<WindowId> Connection::topLevelWindows()
{
    QList<WindowId> windows;
    if (!m_connection)
        return windows;
    xcb_ewmh_get_windows_reply_t list;
    if (hasWindowManager() &&
        xcb_ewmh_get_client_list_stacking_reply(
            m_ewmh, xcb_ewmh_get_client_list_stacking(m_ewmh, 0), &list, nullptr)) {
        for (std::uint32_t i = list.windows_len; i > 0; --i)
            windows.append(list.windows[i - 1]);
        xcb_ewmh_get_windows_reply_wipe(&list);
        return windows;
    }
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree)
        return windows;
    // The server lists the children from the bottom of the stack up.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = xcb_query_tree_children_length(tree.get()); i > 0; --i)
        windows.append(children[i - 1]);
    return windows;
}

bool Connection::exists(WindowId window)
{
    if (!m_connection || window == 0)
        return false;
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
    return attributes != nullptr;
}

bool Connection::isMinimized(WindowId window)
{
    if (!m_connection)
        return false;
    if (hasAtom(window, m_ewmh->_NET_WM_STATE, m_ewmh->_NET_WM_STATE_HIDDEN))
        return true;
    const std::uint32_t wmState = atom("WM_STATE");
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, wmState, wmState, 0, 2), nullptr));
    return reply && xcb_get_property_value_length(reply.get()) >= 4 &&
           *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())) == kIconicState;
}

bool Connection::isVisible(WindowId window)
{
    if (!m_connection)
        return false;
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
    if (!attributes)
        return false;
    return attributes->map_state == XCB_MAP_STATE_VIEWABLE || isMinimized(window);
}

QString Connection::caption(WindowId window)
{
    if (!m_connection)
        return {};
    xcb_ewmh_get_utf8_strings_reply_t name;
    if (xcb_ewmh_get_wm_name_reply(m_ewmh, xcb_ewmh_get_wm_name(m_ewmh, window), &name, nullptr)) {
        const QString text = QString::fromUtf8(name.strings, name.strings_len);
        xcb_ewmh_get_utf8_strings_reply_wipe(&name);
        if (!text.isEmpty())
            return text;
    }
    xcb_icccm_get_text_property_reply_t legacy;
    if (!xcb_icccm_get_wm_name_reply(m_connection, xcb_icccm_get_wm_name(m_connection, window),
                                     &legacy, nullptr))
        return {};
    const QString text = legacy.encoding == m_ewmh->UTF8_STRING
                             ? QString::fromUtf8(legacy.name, legacy.name_len)
                             : QString::fromLatin1(legacy.name, legacy.name_len);
    xcb_icccm_get_text_property_reply_wipe(&legacy);
    return text;
}

WindowId Connection::owner(WindowId window)
{
    if (!m_connection)
        return 0;
    xcb_window_t transientFor = 0;
    if (!xcb_icccm_get_wm_transient_for_reply(
            m_connection, xcb_icccm_get_wm_transient_for(m_connection, window), &transientFor,
            nullptr))
        return 0;
    return transientFor == m_root ? 0 : transientFor;
}

bool Connection::setOwner(WindowId window, WindowId owner)
{
    if (!m_connection)
        return false;
    xcb_void_cookie_t cookie = owner
        ? xcb_change_property_checked(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR,
                                      XCB_ATOM_WINDOW, 32, 1, &owner)
        : xcb_delete_property_checked(m_connection, window, XCB_ATOM_WM_TRANSIENT_FOR);
    xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
    std::free(error);
    return error == nullptr;
}

bool Connection::hasAtom(WindowId window, std::uint32_t property, std::uint32_t wanted)
{
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, window, property, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (!reply || reply->format != 32)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, wanted) != atoms + count;
}

bool Connection::isToolWindow(WindowId window)
{
    if (!m_connection)
        return false;
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
    if (attributes && attributes->override_redirect)
        return true;
    if (hasAtom(window, m_ewmh->_NET_WM_STATE, m_ewmh->_NET_WM_STATE_SKIP_TASKBAR))
        return true;
    xcb_ewmh_get_atoms_reply_t types;
    if (!xcb_ewmh_get_wm_window_type_reply(m_ewmh, xcb_ewmh_get_wm_window_type(m_ewmh, window),
                                           &types, nullptr))
        return false;
    const xcb_atom_t toolTypes[] = {
        m_ewmh->_NET_WM_WINDOW_TYPE_UTILITY,      m_ewmh->_NET_WM_WINDOW_TYPE_TOOLBAR,
        m_ewmh->_NET_WM_WINDOW_TYPE_MENU,         m_ewmh->_NET_WM_WINDOW_TYPE_DOCK,
        m_ewmh->_NET_WM_WINDOW_TYPE_DESKTOP,      m_ewmh->_NET_WM_WINDOW_TYPE_SPLASH,
        m_ewmh->_NET_WM_WINDOW_TYPE_NOTIFICATION, m_ewmh->_NET_WM_WINDOW_TYPE_DROPDOWN_MENU,
        m_ewmh->_NET_WM_WINDOW_TYPE_POPUP_MENU,   m_ewmh->_NET_WM_WINDOW_TYPE_TOOLTIP};
    bool tool = false;
    for (std::uint32_t i = 0; i < types.atoms_len && !tool; ++i)
        tool = std::find(std::begin(toolTypes), std::end(toolTypes), types.atoms[i]) !=
               std::end(toolTypes);
    xcb_ewmh_get_atoms_reply_wipe(&types);
    return tool;
}

QString Connection::className(WindowId window)
{
    if (!m_connection)
        return {};
    xcb_icccm_get_wm_class_reply_t wmClass;
    if (!xcb_icccm_get_wm_class_reply(m_connection, xcb_icccm_get_wm_class(m_connection, window),
                                      &wmClass, nullptr))
        return {};
    const QString name = QString::fromLocal8Bit(wmClass.class_name);
    xcb_icccm_get_wm_class_reply_wipe(&wmClass);
    return name;
}

QImage Connection::icon(WindowId window, int size)
{
    if (!m_connection)
        return {};
    xcb_ewmh_get_wm_icon_reply_t icons;
    if (!xcb_ewmh_get_wm_icon_reply(m_ewmh, xcb_ewmh_get_wm_icon(m_ewmh, window), &icons, nullptr))
        return {};
    // The smallest icon at least `size` wide, else the largest one.
    QImage best;
    for (xcb_ewmh_wm_icon_iterator_t it = xcb_ewmh_get_wm_icon_iterator(&icons); it.rem;
         xcb_ewmh_get_wm_icon_next(&it)) {
        if (it.width == 0 || it.height == 0 || it.width > 4096 || it.height > 4096)
            continue;
        const bool better = best.isNull() ||
                            (best.width() < size ? int(it.width) > best.width()
                                                 : int(it.width) >= size && int(it.width) < best.width());
        if (!better)
            continue;
        QImage image(int(it.width), int(it.height), QImage::Format_ARGB32);
        for (std::uint32_t y = 0; y < it.height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
            for (std::uint32_t x = 0; x < it.width; ++x)
                line[x] = it.data[y * it.width + x];
        }
        best = image;
    }
    xcb_ewmh_get_wm_icon_reply_wipe(&icons);
    if (best.isNull() || best.size() == QSize(size, size))
        return best;
    return best.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QRect Connection::geometry(WindowId window)
{
    if (!m_connection)
        return {};
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
    if (!geometry || !origin)
        return {};
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

qint64 Connection::processId(WindowId window)
{
    if (!m_connection)
        return 0;
    std::uint32_t pid = 0;
    if (!xcb_ewmh_get_wm_pid_reply(m_ewmh, xcb_ewmh_get_wm_pid(m_ewmh, window), &pid, nullptr))
        return 0;
    return pid;
}

bool Connection::answers(WindowId window, int timeoutMs)
{
    if (!m_connection)
        return false;
    if (!exists(window))
        return false;
    // Our own windows answer once this call returns: waiting here would only
    // hold up the loop that would answer.
    if (processId(window) == QCoreApplication::applicationPid())
        return true;
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    if (!hasAtom(window, protocols, m_ewmh->_NET_WM_PING))
        return true;

    // The answer goes to the root window with SubstructureNotify among its
    // masks, so listening there receives it.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_client_message_event_t ping = {};
    ping.response_type = XCB_CLIENT_MESSAGE;
    ping.format = 32;
    ping.window = window;
    ping.type = protocols;
    ping.data.data32[0] = m_ewmh->_NET_WM_PING;
    ping.data.data32[1] = XCB_CURRENT_TIME;
    ping.data.data32[2] = window;
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&ping));
    xcb_flush(m_connection);

    bool answered = false;
    QElapsedTimer clock;
    clock.start();
    while (!answered && clock.elapsed() < timeoutMs) {
        xcb_generic_event_t* event = xcb_poll_for_event(m_connection);
        if (!event) {
            if (xcb_connection_has_error(m_connection))
                break;
            QThread::msleep(5);
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* reply = reinterpret_cast<xcb_client_message_event_t*>(event);
            answered = reply->type == protocols && reply->data.data32[0] == m_ewmh->_NET_WM_PING &&
                       reply->data.data32[2] == window;
        }
        std::free(event);
    }
    const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &none);
    xcb_flush(m_connection);
    return answered;
}

WindowId Connection::activeWindow()
{
    if (!m_connection)
        return 0;
    if (hasWindowManager()) {
        xcb_window_t active = 0;
        if (xcb_ewmh_get_active_window_reply(m_ewmh, xcb_ewmh_get_active_window(m_ewmh, 0),
                                             &active, nullptr))
            return active;
        return 0;
    }
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return focus ? focus->focus : 0;
}

bool Connection::activate(WindowId window, int timeoutMs)
{
    if (!m_connection || !exists(window))
        return false;
    // A window manager that is starting or busy may drop a request: it is asked
    // again while the wait lasts, until the window is the active one.
    const auto ask = [&] {
        if (hasWindowManager()) {
            // Source 2: a pager acting for the user, which managers obey at once;
            // they restore a minimised window as they activate it.
            xcb_ewmh_request_change_active_window(m_ewmh, 0, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                                  XCB_CURRENT_TIME, XCB_NONE);
        } else {
            xcb_map_window(m_connection, window);
            const std::uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        }
        xcb_flush(m_connection);
    };
    ask();
    QElapsedTimer clock;
    clock.start();
    qint64 askedAt = 0;
    for (;;) {
        // A manager may name the window active before it has shown it again (or still name
        // it so from before it was minimised): it is in front once it is shown, too.
        if (activeWindow() == window && !isMinimized(window))
            return true;
        const qint64 now = clock.elapsed();
        if (now >= timeoutMs)
            return false;
        if (now - askedAt >= kAskAgainMs) {
            ask();
            askedAt = now;
        }
        QThread::msleep(10);
    }
}

} // namespace x11

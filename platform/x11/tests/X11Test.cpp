#include "Atoms.h"
#include "FakeKeyboard.h"
#include "HotKey.h"
#include "X11Connection.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QPixmap>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

namespace {

using x11::WindowId;

WindowId idOf(QWidget& widget)
{
    return WindowId(widget.winId());
}

std::unique_ptr<QWidget> showWindow(const QString& title, Qt::WindowFlags flags = Qt::Window,
                                    QWidget* parent = nullptr)
{
    auto window = std::make_unique<QWidget>(parent, flags);
    window->setWindowTitle(title);
    window->resize(200, 120);
    window->show();
    return window;
}

// Waits for what the X server or the window manager does, far longer than
// either needs on a busy machine.
constexpr int kLongWaitMs = 30000;

// The window manager lists a window once it manages it.
bool waitListed(x11::Connection& display, WindowId window)
{
    return QTest::qWaitFor([&] { return display.topLevelWindows().contains(window); }, kLongWaitMs);
}

TEST(X11Windows, ListsTopLevelWindowsWithCaptionsTopmostFirst)
{
    x11::Connection display;
    ASSERT_TRUE(display.isOpen()) << display.error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return display.hasWindowManager(); }, kLongWaitMs))
        << "the x11 tests run under a window manager";

    auto first = showWindow(QStringLiteral("Orbette first window"));
    auto second = showWindow(QStringLiteral("Orbette second window \u00e9"));
    ASSERT_TRUE(waitListed(display, idOf(*first)));
    ASSERT_TRUE(waitListed(display, idOf(*second)));
    ASSERT_TRUE(display.activate(idOf(*second), kLongWaitMs));

    const QList<WindowId> windows = display.topLevelWindows();
    EXPECT_LT(windows.indexOf(idOf(*second)), windows.indexOf(idOf(*first)));
    EXPECT_EQ(display.caption(idOf(*first)), QStringLiteral("Orbette first window"));
    EXPECT_EQ(display.caption(idOf(*second)), QStringLiteral("Orbette second window \u00e9"));
    EXPECT_TRUE(display.isVisible(idOf(*first)));
    EXPECT_EQ(display.processId(idOf(*first)), QCoreApplication::applicationPid());

    const QRect area = display.geometry(idOf(*first));
    EXPECT_EQ(area.size(), QSize(200, 120));

    const WindowId gone = idOf(*first);
    first.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !display.topLevelWindows().contains(gone); }, kLongWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !display.exists(gone); }, kLongWaitMs));
    EXPECT_EQ(display.caption(gone), QString());
}

TEST(X11Windows, ToolWindowsOwnersAndIcons)
{
    x11::Connection display;
    ASSERT_TRUE(display.isOpen()) << display.error().toStdString();

    auto main = showWindow(QStringLiteral("Orbette owner"));
    QPixmap red(32, 32);
    red.fill(Qt::red);
    main->setWindowIcon(QIcon(red));
    auto tool = showWindow(QStringLiteral("Orbette palette"), Qt::Tool, main.get());
    auto dialog = showWindow(QStringLiteral("Orbette dialog"), Qt::Dialog, main.get());
    ASSERT_TRUE(waitListed(display, idOf(*dialog)));

    EXPECT_FALSE(display.isToolWindow(idOf(*main)));
    EXPECT_TRUE(display.isToolWindow(idOf(*tool)));
    EXPECT_FALSE(display.isToolWindow(idOf(*dialog)));
    EXPECT_EQ(display.owner(idOf(*dialog)), idOf(*main));
    EXPECT_EQ(display.owner(idOf(*main)), WindowId(0));
    // Owned anew, and owned by none.
    EXPECT_TRUE(display.setOwner(idOf(*dialog), idOf(*tool)));
    EXPECT_EQ(display.owner(idOf(*dialog)), idOf(*tool));
    EXPECT_TRUE(display.setOwner(idOf(*dialog), 0));
    EXPECT_EQ(display.owner(idOf(*dialog)), WindowId(0));
    EXPECT_FALSE(display.setOwner(0xdead00, idOf(*main))) << "no such window";

    ASSERT_TRUE(QTest::qWaitFor([&] { return !display.icon(idOf(*main), 16).isNull(); }, kLongWaitMs));
    const QImage small = display.icon(idOf(*main), 16);
    EXPECT_EQ(small.size(), QSize(16, 16));
    EXPECT_EQ(small.pixelColor(8, 8), QColor(Qt::red));
    EXPECT_TRUE(display.icon(idOf(*dialog), 16).isNull() ||
                display.icon(idOf(*dialog), 16).pixelColor(8, 8) == QColor(Qt::red));
}

TEST(X11Windows, ActivateRestoresAMinimisedWindow)
{
    x11::Connection display;
    ASSERT_TRUE(display.isOpen()) << display.error().toStdString();
    auto back = showWindow(QStringLiteral("Orbette back"));
    auto front = showWindow(QStringLiteral("Orbette front"));
    ASSERT_TRUE(waitListed(display, idOf(*back)));
    ASSERT_TRUE(waitListed(display, idOf(*front)));

    back->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return display.isMinimized(idOf(*back)); }, kLongWaitMs));
    EXPECT_TRUE(display.isVisible(idOf(*back))) << "a minimised window still counts as shown";

    EXPECT_TRUE(display.activate(idOf(*back), kLongWaitMs));
    EXPECT_EQ(display.activeWindow(), idOf(*back));
    EXPECT_FALSE(display.isMinimized(idOf(*back)));
    EXPECT_EQ(display.topLevelWindows().value(0), idOf(*back));

    EXPECT_FALSE(display.activate(0xdead00)) << "no such window";
}

TEST(X11HotKey, ChordReachesTheHolderAndASecondGrabIsRefused)
{
    x11::HotKey key;
    ASSERT_TRUE(key.grab(x11::testing::kQ, x11::HotKey::Control | x11::HotKey::Shift))
        << key.error().toStdString();
    QSignalSpy pressed(&key, &x11::HotKey::activated);

    x11::HotKey rival;
    EXPECT_FALSE(rival.grab(x11::testing::kQ, x11::HotKey::Control | x11::HotKey::Shift));
    EXPECT_EQ(rival.error(), QStringLiteral("another program already uses this hot key"));
    EXPECT_FALSE(rival.isGrabbed());

    // Another chord on the same key is not ours: its holder has it, and once
    // it has arrived there, nothing came to us.
    x11::HotKey other;
    ASSERT_TRUE(other.grab(x11::testing::kQ, x11::HotKey::Control)) << other.error().toStdString();
    QSignalSpy otherPressed(&other, &x11::HotKey::activated);
    ASSERT_EQ(x11::testing::pressChord({x11::testing::kControlL, x11::testing::kQ}), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return otherPressed.count() == 1; }, kLongWaitMs));
    EXPECT_EQ(pressed.count(), 0);
    other.release();

    ASSERT_EQ(x11::testing::pressChord({x11::testing::kControlL, x11::testing::kShiftL, x11::testing::kQ}),
              QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pressed.count() == 1; }, kLongWaitMs));

    key.release();
    EXPECT_TRUE(rival.grab(x11::testing::kQ, x11::HotKey::Control | x11::HotKey::Shift))
        << rival.error().toStdString();
}

// A display of our own: an Xvfb server that picks a free display number
// itself and names it once it takes connections.
class OwnDisplay : public testing::Test {
protected:
    void SetUp() override
    {
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
        ASSERT_TRUE(m_server.waitForStarted(kLongWaitMs)) << "Xvfb did not start: "
                                                          << m_server.errorString().toStdString();
        const QDeadlineTimer deadline(kLongWaitMs);
        while (!m_server.canReadLine() && !deadline.hasExpired())
            m_server.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        const QByteArray number = m_server.readLine().trimmed();
        ASSERT_FALSE(number.isEmpty()) << "Xvfb named no display";
        m_display = QStringLiteral(":") + QString::fromLatin1(number);
    }
    void TearDown() override
    {
        m_server.terminate();
        m_server.waitForFinished(kLongWaitMs);
    }

    // A plain window with WM_NAME, mapped or not.
    static xcb_window_t makeWindow(xcb_connection_t* c, const char* name, bool map)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 10, 10, 100, 80, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            std::strlen(name), name);
        if (map)
            xcb_map_window(c, w);
        return w;
    }

    QString m_display;
    QProcess m_server;
};

// Without a window manager the server's window tree stands in for the
// manager's lists.
using WithoutWindowManager = OwnDisplay;

TEST_F(WithoutWindowManager, ListsMappedWindowsAndFocusesOnActivate)
{
    xcb_connection_t* c = xcb_connect(m_display.toLocal8Bit().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t lower = makeWindow(c, "Lower", true);
    const xcb_window_t upper = makeWindow(c, "Upper", true);
    const xcb_window_t hidden = makeWindow(c, "Hidden", false);
    // A round trip: the windows exist before another client looks.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    x11::Connection display(m_display);
    ASSERT_TRUE(display.isOpen()) << display.error().toStdString();
    EXPECT_FALSE(display.hasWindowManager());
    const QList<WindowId> windows = display.topLevelWindows();
    ASSERT_GE(windows.size(), 3);
    ASSERT_TRUE(windows.contains(upper));
    EXPECT_LT(windows.indexOf(upper), windows.indexOf(lower));
    EXPECT_EQ(display.caption(upper), QStringLiteral("Upper"));
    EXPECT_TRUE(display.isVisible(upper));
    EXPECT_FALSE(display.isVisible(hidden));

    EXPECT_TRUE(display.activate(lower, kLongWaitMs));
    EXPECT_EQ(display.activeWindow(), lower);
    EXPECT_EQ(display.topLevelWindows().value(0), lower);
    xcb_disconnect(c);
}

// A window manager that drops the first `drops` requests to activate a window
// and carries out those after them, as one that is starting or busy may. Of a
// minimised window it names the window active at once but shows it again only
// at the request after `showsAtRequest`: so a manager may report the active
// window before it has restored it. It answers on a thread of its own while the
// caller waits.
class DroppingWindowManager {
public:
    DroppingWindowManager(const QString& display, int drops, int showsAtRequest = 0)
        : m_drops(drops)
        , m_showsAtRequest(showsAtRequest)
        , m_c(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_active = atom("_NET_ACTIVE_WINDOW");
        const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
        const xcb_window_t self = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, self, m_root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, self, check, XCB_ATOM_WINDOW, 32, 1, &self);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, check, XCB_ATOM_WINDOW, 32, 1, &self);
        xcb_delete_property(m_c, m_root, m_active);
        // What only a window manager selects: requests to the root come here.
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        xcb_generic_error_t* error =
            xcb_request_check(m_c, xcb_change_window_attributes_checked(m_c, m_root, XCB_CW_EVENT_MASK, &mask));
        m_ok = error == nullptr;
        std::free(error);
        if (m_ok)
            m_thread = std::thread([this] { run(); });
    }
    ~DroppingWindowManager()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        xcb_disconnect(m_c);
    }

    bool ok() const { return m_ok; }
    // The requests to activate a window it has received.
    int requests() const { return m_requests; }

    // Sets the window's ICCCM state: minimised (iconic) or shown (normal).
    static void setMinimized(xcb_connection_t* c, xcb_window_t window, bool minimized)
    {
        const xcb_atom_t state = x11::testing::atom(c, "WM_STATE");
        const std::uint32_t value[2] = {minimized ? 3u : 1u, XCB_NONE};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, state, 32, 2, value);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

private:
    xcb_atom_t atom(const char* name) { return x11::testing::atom(m_c, name); }

    void run()
    {
        while (!m_stop && !xcb_connection_has_error(m_c)) {
            xcb_generic_event_t* event = xcb_poll_for_event(m_c);
            if (!event) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                const int request = message->type == m_active ? ++m_requests : 0;
                if (request > m_drops) {
                    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, m_active, XCB_ATOM_WINDOW, 32, 1,
                                        &message->window);
                    if (request > m_showsAtRequest)
                        setMinimized(m_c, message->window, false);
                    xcb_flush(m_c);
                }
            }
            std::free(event);
        }
    }

    const int m_drops;
    const int m_showsAtRequest;
    xcb_connection_t* m_c;
    xcb_window_t m_root = 0;
    xcb_atom_t m_active = XCB_ATOM_NONE;
    bool m_ok = false;
    std::atomic<int> m_requests{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

using UnderABusyWindowManager = OwnDisplay;

// Bringing a window to the front does not depend on the manager taking the
// first request: it is asked again while the wait lasts, and a minimised window
// is in front only once the manager has shown it again.
TEST_F(UnderABusyWindowManager, ActivateAsksAgainUntilTheWindowIsActive)
{
    struct Case {
        const char* what;
        int drops;
        bool minimized;
        int showsAtRequest;
        int timeoutMs;
        bool activated; // active and shown
        bool namedActive;
        int requestsAtLeast;
    };
    constexpr int kNever = std::numeric_limits<int>::max();
    const Case cases[] = {
        {"the first request is carried out", 0, false, 0, kLongWaitMs, true, true, 1},
        {"the first request is dropped", 1, false, 0, kLongWaitMs, true, true, 2},
        {"three requests are dropped", 3, false, 0, kLongWaitMs, true, true, 4},
        // Asked again while the wait lasts, then given up at its end.
        {"every request is dropped", kNever, false, 0, 1200, false, false, 2},
        {"a minimised window named active before it is shown", 0, true, 2, kLongWaitMs, true, true, 3},
        {"a minimised window never shown again", 0, true, kNever, 1200, false, true, 2},
    };
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> c(
        xcb_connect(m_display.toLocal8Bit().constData(), nullptr), xcb_disconnect);
    ASSERT_FALSE(xcb_connection_has_error(c.get()));
    const xcb_window_t target = makeWindow(c.get(), "Target", false);
    std::free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));

    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DroppingWindowManager::setMinimized(c.get(), target, k.minimized);
        DroppingWindowManager manager(m_display, k.drops, k.showsAtRequest);
        ASSERT_TRUE(manager.ok()) << "another client manages the display";
        x11::Connection display(m_display);
        ASSERT_TRUE(display.isOpen()) << display.error().toStdString();
        ASSERT_TRUE(display.hasWindowManager());
        ASSERT_EQ(display.isMinimized(target), k.minimized);

        EXPECT_EQ(display.activate(target, k.timeoutMs), k.activated);
        EXPECT_EQ(display.activeWindow() == target, k.namedActive);
        EXPECT_EQ(display.isMinimized(target), k.minimized && !k.activated);
        EXPECT_TRUE(QTest::qWaitFor([&] { return manager.requests() >= k.requestsAtLeast; }, kLongWaitMs))
            << manager.requests() << " requests";
    }
}

} // namespace

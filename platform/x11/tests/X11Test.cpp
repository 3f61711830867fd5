#include "FakeKeyboard.h"
#include "HotKey.h"
#include "X11Connection.h"

#include <QDialog>
#include <QFileInfo>
#include <QPixmap>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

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

// The window manager lists a window once it manages it.
bool waitListed(x11::Connection& display, WindowId window)
{
    return QTest::qWaitFor([&] { return display.topLevelWindows().contains(window); }, 5000);
}

TEST(X11Windows, ListsTopLevelWindowsWithCaptionsTopmostFirst)
{
    x11::Connection display;
    ASSERT_TRUE(display.isOpen()) << display.error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return display.hasWindowManager(); }, 5000))
        << "the x11 tests run under a window manager";

    auto first = showWindow(QStringLiteral("Orbette first window"));
    auto second = showWindow(QStringLiteral("Orbette second window \u00e9"));
    ASSERT_TRUE(waitListed(display, idOf(*first)));
    ASSERT_TRUE(waitListed(display, idOf(*second)));
    ASSERT_TRUE(display.activate(idOf(*second), 5000));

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
    EXPECT_TRUE(QTest::qWaitFor([&] { return !display.topLevelWindows().contains(gone); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !display.exists(gone); }, 5000));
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

    ASSERT_TRUE(QTest::qWaitFor([&] { return !display.icon(idOf(*main), 16).isNull(); }, 3000));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return display.isMinimized(idOf(*back)); }, 5000));
    EXPECT_TRUE(display.isVisible(idOf(*back))) << "a minimised window still counts as shown";

    EXPECT_TRUE(display.activate(idOf(*back), 5000));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return otherPressed.count() == 1; }, 3000));
    EXPECT_EQ(pressed.count(), 0);
    other.release();

    ASSERT_EQ(x11::testing::pressChord({x11::testing::kControlL, x11::testing::kShiftL, x11::testing::kQ}),
              QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pressed.count() == 1; }, 3000));

    key.release();
    EXPECT_TRUE(rival.grab(x11::testing::kQ, x11::HotKey::Control | x11::HotKey::Shift))
        << rival.error().toStdString();
}

// A display of our own with no window manager: the server's window tree
// stands in for the manager's lists.
class WithoutWindowManager : public testing::Test {
protected:
    void SetUp() override
    {
        for (int n = 171; n < 200 && m_display.isEmpty(); ++n)
            if (!QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) &&
                !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                m_display = QStringLiteral(":%1").arg(n);
        ASSERT_FALSE(m_display.isEmpty()) << "no free display number";
        m_server.start(QStringLiteral("Xvfb"), {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
        ASSERT_TRUE(m_server.waitForStarted(5000)) << "Xvfb did not start";
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + m_display.mid(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 5000));
        QTest::qWait(100);
    }
    void TearDown() override
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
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

    EXPECT_TRUE(display.activate(lower, 5000));
    EXPECT_EQ(display.activeWindow(), lower);
    EXPECT_EQ(display.topLevelWindows().value(0), lower);
    xcb_disconnect(c);
}

} // namespace

// The main window's floating windows (the speaker notes, the level meter, the command
// console) on a real X server with a window manager: where they open against the main
// window, and that one the user dragged away opens where it was left.
#include "Deadline.h"
#include "WaitUntil.h"
#include "ShellTestSupport.h"

#include "CaptureEngine.h"
#include "FFMPEG.h"
#include "FakeCaptureCatalogue.h"
#include "MainFrmCapture.h"
#include "SpeakerNotesFrm.h"
#include "VUMeterForm.h"
#include "WindowPlacement.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <unistd.h>

using namespace shelltest;

inline void PrintTo(const QRect& r, std::ostream* out)
{
    *out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

// Drags with the left mouse button through the XTest extension, as a user does; "" when
// the X server took the fake input, else why not.
QString dragMouse(const QPoint& from, const QPoint& to)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return QStringLiteral("cannot connect to the X display");
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto send = [&](uint8_t type, uint8_t detail, const QPoint& at) {
        xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, root, qint16(at.x()), qint16(at.y()), 0);
        xcb_flush(c);
        usleep(20000); // the window manager follows the pointer step by step
    };
    send(XCB_MOTION_NOTIFY, 0, from);
    send(XCB_BUTTON_PRESS, 1, from);
    constexpr int kSteps = 12;
    for (int step = 1; step <= kSteps; ++step)
        send(XCB_MOTION_NOTIFY, 0, from + (to - from) * step / kSteps);
    xcb_generic_error_t* failure
        = xcb_request_check(c, xcb_test_fake_input_checked(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0));
    const QString error = failure ? QStringLiteral("the X server refused the fake mouse input") : QString();
    std::free(failure);
    xcb_disconnect(c);
    return error;
}

class FloatingWindowPlacementTest : public ShellTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb")
            << "needs an X server with a window manager: QT_QPA_PLATFORM=xcb and DISPLAY, as tools/test.sh "
               "gives the x11 tests";
        ShellTest::SetUp();
        available = QGuiApplication::primaryScreen()->availableGeometry();
        writeSettings();
        deadline.step("starting the main window", 60);
        MainFrm& w = start();
        ASSERT_TRUE(w.startUpDone());
        dialogs->newProjectAnswers.push_back(FakeDialogs::newProject(QStringLiteral("Talk"), 2));
        ASSERT_TRUE(w.NewProject());
        ASSERT_TRUE(mapped(&w)) << state(&w);
        // The meter's commands as the main window's capture code runs them, over no devices.
        meterCode = std::make_unique<MainFrmCapture>(
            w, std::make_unique<CaptureEngine>(std::make_shared<FakeCaptureCatalogue>(), QStringLiteral("ffmpeg")));
        deadline.done();
    }

    void TearDown() override
    {
        meterCode.reset();
        ShellTest::TearDown();
    }

    struct Floating {
        const char* name;
        std::function<QWidget*()> open;
    };
    // The floating windows, each opened as its command opens it.
    QList<Floating> floatingWindows()
    {
        MainFrm& w = *window;
        return {
            {"Speaker Notes", [&w] {
                 w.ExpandSpeakerNotes_Click();
                 return static_cast<QWidget*>(w.speakerNotesWindow());
             }},
            {"VU Meter", [this] {
                 meterCode->menuToolsVUMeter_Click();
                 return static_cast<QWidget*>(meterCode->vuMeter());
             }},
            {"command window", [&w] {
                 w.menuFileH264_Click();
                 return static_cast<QWidget*>(w.findChild<FFMPEG*>());
             }},
        };
    }

    static QRect frameOf(const QWidget* window)
    {
        return window->geometry().marginsAdded(window->windowHandle()->frameMargins());
    }

    // Waits until the window manager mapped and framed the window; the machine may be
    // busy.
    static bool mapped(QWidget* window)
    {
        return testsupport::waitUntil(
            [window] {
                const QWindow* handle = window->windowHandle();
                return window->isVisible() && handle && handle->isExposed() && !handle->frameMargins().isNull();
            },
            kWindowManagerMs);
    }
    static std::string state(const QWidget* window)
    {
        const QWindow* handle = window->windowHandle();
        return testing::PrintToString(window->geometry()) + (window->isVisible() ? " visible" : " hidden")
            + (handle && handle->isExposed() ? " exposed" : " not exposed")
            + (handle && !handle->frameMargins().isNull() ? " framed" : " not framed");
    }
    static constexpr int kWindowManagerMs = 30000;
    // What the window manager does once a window is framed.
    static void settle() { testsupport::runEventsFor(300); }

    // Puts the main window's frame at `frame` and waits until the window manager did.
    void placeOwner(const QRect& frame)
    {
        WindowPlacement::moveFrameTo(window.get(), frame);
        window->activateWindow();
        EXPECT_TRUE(testsupport::waitUntil([&] { return frameOf(window.get()) == frame; }, kWindowManagerMs))
            << testing::PrintToString(frameOf(window.get())) << " wanted " << testing::PrintToString(frame);
        settle();
    }

    QWidget* openAndWait(const Floating& floating)
    {
        QWidget* opened = floating.open();
        EXPECT_NE(opened, nullptr);
        if (!opened)
            return nullptr;
        if (!mapped(opened)) {
            ADD_FAILURE() << "not mapped: " << state(opened);
            return nullptr;
        }
        settle();
        return opened;
    }

    static void closeAndWait(QWidget* floating)
    {
        QPointer<QWidget> closing = floating;
        closing->close();
        EXPECT_TRUE(testsupport::waitUntil([&] { return !closing || !closing->isVisible(); }, kWindowManagerMs));
        settle();
    }

    // The parts of the main window a floating window must never cover: its title and
    // menu bars, and the Record, Screen and Play buttons.
    QList<std::pair<QString, QRect>> partsToKeepClear() const
    {
        const QRect owner = frameOf(window.get());
        const QWidget* menu = window->menuBar();
        QList<std::pair<QString, QRect>> parts {{QStringLiteral("title and menu bars"),
            QRect(owner.topLeft(), QPoint(owner.right(), menu->mapToGlobal(QPoint(0, menu->height() - 1)).y()))}};
        for (const char* name : {"recButton", "scRecButton", "playButton"}) {
            const auto* button = window->findChild<QAbstractButton*>(QLatin1String(name));
            if (button && button->isVisible())
                parts.append({QLatin1String(name), QRect(button->mapToGlobal(QPoint(0, 0)), button->size())});
        }
        return parts;
    }

    // The window lies wholly on the screen, beside the main window (over it where there is
    // no room beside it), and clear of the main window's bars and buttons.
    void expectBesideOrOverTheOwner(const QWidget* floating)
    {
        const QRect frame = frameOf(floating);
        const QRect owner = frameOf(window.get());
        EXPECT_TRUE(available.contains(frame)) << testing::PrintToString(frame);
        EXPECT_TRUE(frame.intersects(owner.adjusted(-1, -1, 1, 1)))
            << testing::PrintToString(frame) << " away from " << testing::PrintToString(owner);
        for (const auto& [what, part] : partsToKeepClear())
            EXPECT_FALSE(frame.intersects(part))
                << testing::PrintToString(frame) << " covers the " << qPrintable(what) << " at "
                << testing::PrintToString(part);
        const bool roomBeside = owner.left() - available.left() >= frame.width()
            || available.right() - owner.right() >= frame.width()
            || owner.top() - available.top() >= frame.height()
            || available.bottom() - owner.bottom() >= frame.height();
        if (roomBeside)
            EXPECT_FALSE(frame.intersects(owner))
                << testing::PrintToString(frame) << " over " << testing::PrintToString(owner);
    }

    Deadline deadline;
    QRect available;
    std::unique_ptr<MainFrmCapture> meterCode;
};

// Wherever the main window stands, each floating window opens beside or over it, on the
// screen and clear of its bars and buttons.
TEST_F(FloatingWindowPlacementTest, FloatingWindowsOpenBesideOrOverTheMainWindowClearOfItsBars)
{
    struct Case {
        const char* what;
        QRect owner;
    };
    const int narrowHeight = std::min(780, available.height() - 40);
    const Case cases[] = {
        {"narrow window in the middle",
            {available.center().x() - 190, available.top() + 20, 380, narrowHeight}},
        {"window filling the screen", available},
        {"wide window moved away from the top left",
            {available.left() + 80, available.top() + 60, std::min(1030, available.width() - 100),
                std::min(757, available.height() - 100)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        deadline.step(c.what, 120);
        placeOwner(c.owner);
        for (const Floating& floating : floatingWindows()) {
            SCOPED_TRACE(floating.name);
            QWidget* opened = openAndWait(floating);
            ASSERT_NE(opened, nullptr);
            expectBesideOrOverTheOwner(opened);
            closeAndWait(opened);
        }
    }
    deadline.done();
}

// A floating window left where it opened follows the main window; one the user dragged
// away opens where it was left, even after the main window moved. The places are the
// program's: each test runs in a program of its own.
TEST_F(FloatingWindowPlacementTest, AWindowTheUserMovedOpensWhereItWasLeft)
{
    const QRect ownerAt(available.left() + 80, available.top() + 60, std::min(1030, available.width() - 100),
        std::min(757, available.height() - 100));
    const QRect ownerMoved = ownerAt.translated(-60, -40);
    for (const Floating& floating : floatingWindows()) {
        SCOPED_TRACE(floating.name);
        deadline.step(floating.name, 120);
        placeOwner(ownerAt);
        QWidget* opened = openAndWait(floating);
        ASSERT_NE(opened, nullptr);
        const QRect first = frameOf(opened);
        closeAndWait(opened);

        placeOwner(ownerMoved);
        opened = openAndWait(floating);
        ASSERT_NE(opened, nullptr);
        const QRect followed = frameOf(opened);
        EXPECT_NE(followed.topLeft(), first.topLeft()) << testing::PrintToString(followed);
        expectBesideOrOverTheOwner(opened);

        // The title bar's middle, dragged towards the middle of the screen, where the
        // window stays wholly on it.
        const QPoint grip(followed.center().x(), followed.top() + opened->windowHandle()->frameMargins().top() / 2);
        const QPoint by(followed.center().x() > available.center().x() ? -150 : 150,
            followed.center().y() > available.center().y() ? -90 : 90);
        ASSERT_EQ(dragMouse(grip, grip + by), QString());
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return frameOf(opened).topLeft() != followed.topLeft(); }, kWindowManagerMs))
            << "the window manager did not move the window";
        settle();
        const QRect left = frameOf(opened);
        EXPECT_GT((left.topLeft() - followed.topLeft()).manhattanLength(), 100) << testing::PrintToString(left);
        closeAndWait(opened);

        placeOwner(ownerAt);
        opened = openAndWait(floating);
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(frameOf(opened).topLeft(), left.topLeft())
            << testing::PrintToString(frameOf(opened)) << " left at " << testing::PrintToString(left);
        closeAndWait(opened);
    }
    deadline.done();
}

} // namespace

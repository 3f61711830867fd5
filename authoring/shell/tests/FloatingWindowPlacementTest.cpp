// The main window's floating windows (the speaker notes, the level meter, the command
// console) and its tips on a real X server with a window manager: where they open against
// the main window and each other, that one the user dragged away opens where it was left,
// and that they stay in front of the main window.
#include "Deadline.h"
#include "SlidesTestSupport.h"
#include "WaitUntil.h"

#include "CaptureEngine.h"
#include "FFMPEG.h"
#include "Atoms.h"
#include "FakeCaptureCatalogue.h"
#include "FakeKeyboard.h"
#include "FakePointer.h"
#include "MainFrmCapture.h"
#include "SpeakerNotesFrm.h"
#include "TipDialog.h"
#include "VUMeterForm.h"
#include "WindowPlacement.h"
#include "X11Connection.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <unistd.h>

using namespace slidetest;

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

// Clicks the left mouse button at `at` through the XTest extension, as a user does; "" when
// the X server took the fake input, else why not.
QString clickMouse(const QPoint& at)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return QStringLiteral("cannot connect to the X display");
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, qint16(at.x()), qint16(at.y()), 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_generic_error_t* failure
        = xcb_request_check(c, xcb_test_fake_input_checked(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0));
    const QString error = failure ? QStringLiteral("the X server refused the fake mouse input") : QString();
    std::free(failure);
    xcb_disconnect(c);
    return error;
}

class FloatingWindowPlacementTest : public SlidesTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb")
            << "needs an X server with a window manager: QT_QPA_PLATFORM=xcb and DISPLAY, as tools/test.sh "
               "gives the x11 tests";
        SlidesTest::SetUp();
        importer->slides = {slideText("Welcome", "First point", "Greet them."), slideText("Sales Results")};
        available = QGuiApplication::primaryScreen()->availableGeometry();
        deadline.step("starting the main window", 60);
        MainFrm& w = startSlides(withTips ? QStringLiteral("<TIPS>True</TIPS>") : QString());
        ASSERT_TRUE(w.startUpDone());
        // A project opens with the window hidden and shows it again: a window the window
        // manager has not mapped yet would be withdrawn while it maps it.
        if (w.isVisible())
            ASSERT_TRUE(mapped(&w)) << state(&w);
        // The meter's commands as the main window's capture code runs them, over no devices.
        meterCode = std::make_unique<MainFrmCapture>(
            w, std::make_unique<CaptureEngine>(std::make_shared<FakeCaptureCatalogue>(), QStringLiteral("ffmpeg")));
        deadline.done();
    }

    void TearDown() override
    {
        meterCode.reset();
        SlidesTest::TearDown();
    }

    // A new project, with slides from a deck (the window the presenter records in) or
    // without (a narrow window), shown once the window manager framed it.
    void openProject(const QString& name, bool deck)
    {
        if (window->project().slides)
            prompter->answers.push_back(QMessageBox::No); // the project before is not saved
        ASSERT_TRUE(newProject(*window, name, deck ? dir.filePath("deck.pptx") : QString()))
            << qPrintable(prompter->messages().join("\n"));
        ASSERT_TRUE(mapped(window.get())) << state(window.get());
        settle();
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

    // The main window's frame `by` from the top left of the screen, at the window's size in
    // the design where the screen has room for it (else as large as the screen allows),
    // moved no further than the screen has room for.
    QRect movedAway(const QPoint& by) const
    {
        const QMargins margins = window->windowHandle()->frameMargins();
        const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize())
            + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
        const QSize size = QSize(1030, 757).boundedTo(available.size() - QSize(100, 100)).expandedTo(least);
        return QRect(available.topLeft()
                + QPoint(std::clamp(by.x(), 0, available.width() - size.width()),
                    std::clamp(by.y(), 0, available.height() - size.height())),
            size);
    }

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
    // menu bars, the bar of buttons (help, Record, Screen, Play, Next), the slide list's
    // Previous and Next, the Load button and the notes' font size and Expand button.
    QList<std::pair<QString, QRect>> partsToKeepClear() const
    {
        const QRect owner = frameOf(window.get());
        const QWidget* menu = window->menuBar();
        QList<std::pair<QString, QRect>> parts {{QStringLiteral("title and menu bars"),
            QRect(owner.topLeft(), QPoint(owner.right(), menu->mapToGlobal(QPoint(0, menu->height() - 1)).y()))}};
        for (const char* name :
            {"controlBar", "PrevPPT", "NextPPT", "Command1", "FontSizeSlider", "ExpandSpeakerNotes"}) {
            // The main window's own: the console's button has a name of these too.
            for (const QWidget* part : window->findChildren<QWidget*>(QLatin1String(name)))
                if (part->window() == window.get() && part->isVisible())
                    parts.append({QLatin1String(name), QRect(part->mapToGlobal(QPoint(0, 0)), part->size())});
        }
        return parts;
    }

    // Whether a frame of `size` fits somewhere on the screen clear of every one of `parts`,
    // looked for place by place.
    bool roomClearOf(const QSize& size, const QList<QRect>& parts) const
    {
        for (int y = available.top(); y + size.height() - 1 <= available.bottom(); y += 2)
            for (int x = available.left(); x + size.width() - 1 <= available.right(); x += 2) {
                const QRect place(QPoint(x, y), size);
                if (std::none_of(parts.cbegin(), parts.cend(), [&place](const QRect& r) { return place.intersects(r); }))
                    return true;
            }
        return false;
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

    // Drags the window by the middle of its title bar towards the middle of the screen,
    // where it stays wholly on it, as a user does: its frame where it was left; none when
    // the window manager did not move it.
    QRect dragAway(QWidget* opened)
    {
        const QRect before = frameOf(opened);
        const QPoint grip(before.center().x(), before.top() + opened->windowHandle()->frameMargins().top() / 2);
        const QPoint by(before.center().x() > available.center().x() ? -150 : 150,
            before.center().y() > available.center().y() ? -90 : 90);
        // A busy window manager can miss a drag, as a user sees: the user drags again.
        bool moved = false;
        for (int drag = 0; drag < 3 && !moved; ++drag) {
            const QString error = dragMouse(grip, grip + by);
            if (!error.isEmpty()) {
                ADD_FAILURE() << qPrintable(error);
                return {};
            }
            moved = testsupport::waitUntil(
                [&] { return frameOf(opened).topLeft() != before.topLeft(); }, kWindowManagerMs / 3);
        }
        if (!moved) {
            ADD_FAILURE() << "the window manager did not move the window in three drags";
            return {};
        }
        settle();
        const QRect left = frameOf(opened);
        EXPECT_GT((left.topLeft() - before.topLeft()).manhattanLength(), 100) << testing::PrintToString(left);
        return left;
    }

    // The main window's least frame size.
    QSize leastFrameSize() const
    {
        const QMargins margins = window->windowHandle()->frameMargins();
        return window->minimumSizeHint().expandedTo(window->minimumSize())
            + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    }

    // The window is in front of the main window as the window manager stacks them.
    static bool aboveTheOwner(x11::Connection& display, const QWidget* window, const QWidget* owner)
    {
        const QList<x11::WindowId> stack = display.topLevelWindows();
        const auto at = [&stack](const QWidget* w) { return stack.indexOf(x11::WindowId(w->winId())); };
        return at(window) >= 0 && at(owner) >= 0 && at(window) < at(owner);
    }

    // Shown and framed, as the window manager reports it once the window moved.
    void waitFramed(QWidget* tips)
    {
        EXPECT_TRUE(mapped(tips)) << state(tips);
        settle();
    }

    void openAllWhereverTheMainWindowStands();

    bool withTips = false;
    Deadline deadline;
    QRect available;
    std::unique_ptr<MainFrmCapture> meterCode;
};

class FloatingWindowsWithTipsTest : public FloatingWindowPlacementTest {
protected:
    void SetUp() override
    {
        withTips = true;
        FloatingWindowPlacementTest::SetUp();
    }
};

// Wherever the main window stands, each floating window opens beside or over it, on the
// screen and clear of its bars and buttons.
TEST_F(FloatingWindowPlacementTest, FloatingWindowsOpenBesideOrOverTheMainWindowClearOfItsBars)
{
    struct Case {
        const char* what;
        bool deck;
        std::function<QRect()> owner; // the main window's frame; none: where it puts itself
    };
    const Case cases[] = {
        {"narrow window, as it opens", false, {}},
        {"narrow window moved to the left", false,
            [&] {
                return QRect(available.left() + 40, available.top() + 30, 380, std::min(757, available.height() - 60));
            }},
        {"window with slides, as it opens", true, {}},
        {"window with slides filling the screen", true, [&] { return available; }},
        {"window with slides moved away from the top left", true, [&] { return movedAway({80, 60}); }},
    };
    int projects = 0;
    bool deck = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        deadline.step(c.what, 120);
        if (projects == 0 || c.deck != deck)
            ASSERT_NO_FATAL_FAILURE(openProject(QStringLiteral("Talk %1").arg(++projects), deck = c.deck));
        if (c.owner)
            placeOwner(c.owner());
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
    ASSERT_NO_FATAL_FAILURE(openProject(QStringLiteral("Talk"), true));
    const QRect ownerAt = movedAway({80, 60});
    const QRect ownerMoved = movedAway({20, 20});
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

        const QRect left = dragAway(opened);
        ASSERT_FALSE(left.isNull());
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

// The floating windows (and the tips, where they are on) opened together, with the main
// window as it opens, at its least size in each corner of the screen, and maximised: none
// ever covers the main window's bars and buttons, and none covers those opened before it
// where the screen has room for that.
void FloatingWindowPlacementTest::openAllWhereverTheMainWindowStands()
{
    ASSERT_NO_FATAL_FAILURE(openProject(QStringLiteral("Talk"), true));
    TipDialog* tips = window->tipDialog();
    ASSERT_NE(tips, nullptr);
    const QSize least = leastFrameSize();
    struct Case {
        const char* what;
        std::function<QRect()> owner; // the main window's frame; none: as it opens
        bool maximised;
    };
    const Case cases[] = {
        {"as it opens", {}, false},
        {"least size at the top left", [&] { return QRect(available.topLeft(), least); }, false},
        {"least size at the top right",
            [&] { return QRect(QPoint(available.right() - least.width() + 1, available.top()), least); }, false},
        {"least size at the bottom left",
            [&] { return QRect(QPoint(available.left(), available.bottom() - least.height() + 1), least); }, false},
        {"least size at the bottom right",
            [&] { return QRect(available.bottomRight() - QPoint(least.width() - 1, least.height() - 1), least); },
            false},
        {"maximised", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        deadline.step(c.what, 120);
        if (c.owner)
            placeOwner(c.owner());
        if (c.maximised) {
            window->showMaximized();
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return window->isMaximized() && frameOf(window.get()).size() == available.size(); },
                kWindowManagerMs))
                << testing::PrintToString(frameOf(window.get()));
            settle();
        }
        // The tips as the main window shows them there.
        QList<std::pair<QString, QWidget*>> opened;
        if (withTips) {
            if (!tips->isVisible())
                window->menuViewShowTips_Click();
            waitFramed(tips);
            opened.append({QStringLiteral("Tips"), tips});
        }
        for (const Floating& floating : floatingWindows()) {
            QWidget* shown = openAndWait(floating);
            ASSERT_NE(shown, nullptr) << floating.name;
            opened.append({QLatin1String(floating.name), shown});
        }
        // Each window never covers the bars and buttons; it covers none of the windows opened
        // before it where the screen has room for that.
        const QList<std::pair<QString, QRect>> parts = partsToKeepClear();
        QList<QRect> taken;
        for (const auto& [what, part] : parts)
            taken << part;
        for (qsizetype i = 0; i < opened.size(); ++i) {
            const auto& [name, shown] = opened.at(i);
            const QRect frame = frameOf(shown);
            EXPECT_TRUE(available.contains(frame)) << qPrintable(name) << " at " << testing::PrintToString(frame);
            for (const auto& [what, part] : parts)
                EXPECT_FALSE(frame.intersects(part))
                    << qPrintable(name) << " at " << testing::PrintToString(frame) << " covers the "
                    << qPrintable(what) << " at " << testing::PrintToString(part);
            if (roomClearOf(frame.size(), taken)) {
                for (qsizetype j = 0; j < i; ++j)
                    EXPECT_FALSE(frame.intersects(frameOf(opened.at(j).second)))
                        << qPrintable(name) << " at " << testing::PrintToString(frame) << " covers "
                        << qPrintable(opened.at(j).first) << " at "
                        << testing::PrintToString(frameOf(opened.at(j).second));
            }
            taken << frame;
        }
        for (qsizetype i = withTips ? 1 : 0; i < opened.size(); ++i)
            closeAndWait(opened.at(i).second);
    }
    deadline.done();
}

// Without room beside the main window (at its least size in the corner of a small
// screen, say), the command window goes over the others before it goes over the bars.
TEST_F(FloatingWindowPlacementTest, FloatingWindowsOpenClearOfEachOtherAndNeverOverTheBars)
{
    openAllWhereverTheMainWindowStands();
}

TEST_F(FloatingWindowsWithTipsTest, FloatingWindowsAndTipsOpenClearOfEachOtherAndOfTheBars)
{
    openAllWhereverTheMainWindowStands();
}

// The tips and the floating windows belong to the main window, and the window manager
// minimises a window with those it owns: it offers them only their close box, no minimise
// that would minimise the main window and all its windows with it, also once closed with
// that box and opened again; the main window keeps its own.
TEST_F(FloatingWindowsWithTipsTest, TheMainWindowsOwnWindowsOfferOnlyTheirCloseBox)
{
    ASSERT_NO_FATAL_FAILURE(openProject(QStringLiteral("Talk"), true));
    TipDialog* tips = window->tipDialog();
    ASSERT_NE(tips, nullptr);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_atom_t allowedActions = x11::testing::atom(c, "_NET_WM_ALLOWED_ACTIONS");
    // Whether the window manager offers the action on the window.
    const auto offers = [&](const QWidget* w, const char* action) {
        bool found = false;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, xcb_window_t(w->winId()), allowedActions, XCB_ATOM_ATOM, 0, 64), nullptr);
        if (reply && reply->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            const xcb_atom_t wanted = x11::testing::atom(c, action);
            found = std::find(atoms, atoms + xcb_get_property_value_length(reply) / 4, wanted)
                != atoms + xcb_get_property_value_length(reply) / 4;
        }
        std::free(reply);
        return found;
    };
    // What the window asks any window manager that follows the Motif hints for: its
    // functions and its decorations (MWM_FUNC_* and MWM_DECOR_*), each when the hints' flags
    // say they are given; all functions and decorations when the window has no hints.
    const xcb_atom_t motifHints = x11::testing::atom(c, "_MOTIF_WM_HINTS");
    struct Asked {
        quint32 functions = 1, decorations = 1; // MWM_FUNC_ALL, MWM_DECOR_ALL
    };
    const auto asked = [&](const QWidget* w) {
        Asked a;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, xcb_window_t(w->winId()), motifHints, XCB_GET_PROPERTY_TYPE_ANY, 0, 5), nullptr);
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 12) {
            const auto* hints = static_cast<const quint32*>(xcb_get_property_value(reply));
            if (hints[0] & 1)
                a.functions = hints[1];
            if (hints[0] & 2)
                a.decorations = hints[2];
        }
        std::free(reply);
        return a;
    };
    const auto expectOffers = [&](const QWidget* w, bool minimise) {
        EXPECT_TRUE(offers(w, "_NET_WM_ACTION_CLOSE"));
        EXPECT_EQ(offers(w, "_NET_WM_ACTION_MINIMIZE"), minimise);
        EXPECT_EQ(offers(w, "_NET_WM_ACTION_MAXIMIZE_VERT"), minimise);
        const Asked a = asked(w);
        // MWM_FUNC_ALL (1) means all but those named.
        const auto hasFunction = [&](quint32 f) { return bool(a.functions & 1) != bool(a.functions & f); };
        const auto hasDecoration = [&](quint32 d) { return bool(a.decorations & 1) != bool(a.decorations & d); };
        EXPECT_TRUE(hasFunction(0x20)) << "close; functions " << a.functions;
        EXPECT_EQ(hasFunction(0x08), minimise) << "minimise; functions " << a.functions;
        EXPECT_EQ(hasFunction(0x10), minimise) << "maximise; functions " << a.functions;
        EXPECT_EQ(hasDecoration(0x20), minimise) << "minimise button; decorations " << a.decorations;
        EXPECT_EQ(hasDecoration(0x40), minimise) << "maximise button; decorations " << a.decorations;
    };
    expectOffers(window.get(), true);

    QList<Floating> owned {{"Tips", [&] {
                                if (!tips->isVisible())
                                    window->menuViewShowTips_Click();
                                return static_cast<QWidget*>(tips);
                            }}};
    owned += floatingWindows();
    for (const Floating& o : owned) {
        SCOPED_TRACE(o.name);
        deadline.step(o.name, 120);
        QPointer<QWidget> shown = openAndWait(o);
        ASSERT_NE(shown, nullptr);
        expectOffers(shown, false);
        ASSERT_EQ(x11::testing::askToClose(xcb_window_t(shown->winId())), QString());
        ASSERT_TRUE(testsupport::waitUntil([&] { return !shown || !shown->isVisible(); }, kWindowManagerMs));
        settle();
        shown = openAndWait(o);
        ASSERT_NE(shown, nullptr);
        expectOffers(shown, false);
    }
    xcb_disconnect(c);
    deadline.done();
}

// The tips closed with their close box are off, as Hide Tips leaves them: the first click
// on "?" shows them again.
TEST_F(FloatingWindowsWithTipsTest, TipsClosedWithTheirCloseBoxShowAtTheFirstClickOnHelp)
{
    ASSERT_NO_FATAL_FAILURE(openProject(QStringLiteral("Talk"), true));
    TipDialog* tips = window->tipDialog();
    ASSERT_NE(tips, nullptr);
    waitFramed(tips);
    QAction* showTips = window->menuByName(QStringLiteral("menuViewShowTips"));
    ASSERT_NE(showTips, nullptr);
    EXPECT_EQ(showTips->text(), QStringLiteral("Hide Tips"));

    deadline.step("closing the tips with the close box", 60);
    ASSERT_EQ(x11::testing::askToClose(xcb_window_t(tips->winId())), QString());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !tips->isVisible(); }, kWindowManagerMs));
    EXPECT_EQ(showTips->text(), QStringLiteral("Show Tips"));

    deadline.step("clicking the help button", 60);
    const QWidget* help = window->findChild<QWidget*>(QStringLiteral("helpButton"));
    ASSERT_NE(help, nullptr);
    ASSERT_EQ(x11::testing::clickAt(help->mapToGlobal(help->rect().center())), QString());
    EXPECT_TRUE(mapped(tips)) << state(tips);
    EXPECT_EQ(showTips->text(), QStringLiteral("Hide Tips"));
    deadline.done();
}

// The tips follow the main window as the window manager moves it, until the user moves
// them: then they stay where they were left, until they are shown again.
TEST_F(FloatingWindowsWithTipsTest, TheTipsFollowTheMainWindowUntilTheUserMovesThem)
{
    ASSERT_NO_FATAL_FAILURE(openProject(QStringLiteral("Talk"), true));
    TipDialog* tips = window->tipDialog();
    ASSERT_NE(tips, nullptr);
    waitFramed(tips);
    const QRect ownerAt = movedAway({80, 60});
    placeOwner(ownerAt);
    const QRect first = frameOf(tips);

    deadline.step("moving the main window", 60);
    placeOwner(movedAway({20, 20}));
    EXPECT_TRUE(testsupport::waitUntil([&] { return frameOf(tips) != first; }, kWindowManagerMs))
        << "the tips stayed at " << testing::PrintToString(first);
    settle();
    for (const auto& [what, part] : partsToKeepClear())
        EXPECT_FALSE(frameOf(tips).intersects(part))
            << testing::PrintToString(frameOf(tips)) << " covers the " << qPrintable(what);

    deadline.step("dragging the tips away", 60);
    const QRect left = dragAway(tips);
    ASSERT_FALSE(left.isNull());
    placeOwner(ownerAt);
    EXPECT_EQ(frameOf(tips), left) << "moved from where the user left them";

    deadline.step("showing the tips again", 60);
    window->menuViewShowTips_Click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !tips->isVisible(); }, kWindowManagerMs));
    window->menuViewShowTips_Click();
    waitFramed(tips);
    EXPECT_EQ(frameOf(tips), first) << "not placed against the main window again";
    deadline.done();
}

// A project opens with the main window hidden, and the window manager lets go of the windows
// a hidden window owns: once the main window shows again they are its own again, so that a
// click on it keeps them in front of it.
TEST_F(FloatingWindowsWithTipsTest, TheMainWindowsWindowsStayInFrontOfItAfterAProjectOpens)
{
    ASSERT_NO_FATAL_FAILURE(openProject(QStringLiteral("Talk"), true));
    TipDialog* tips = window->tipDialog();
    ASSERT_NE(tips, nullptr);
    waitFramed(tips);
    QList<std::pair<QString, QWidget*>> owned {{QStringLiteral("Tips"), tips}};
    const QList<Floating> floating = floatingWindows();
    for (const Floating& f : {floating.at(1), floating.at(2)}) {
        QWidget* shown = openAndWait(f);
        ASSERT_NE(shown, nullptr) << f.name;
        owned.append({QLatin1String(f.name), shown});
    }

    deadline.step("opening another project", 120);
    ASSERT_NO_FATAL_FAILURE(openProject(QStringLiteral("Talk 2"), true));
    x11::Connection display;
    ASSERT_TRUE(display.isOpen()) << display.error().toStdString();
    const auto id = [](const QWidget* w) { return x11::WindowId(w->winId()); };
    QTreeWidget* list = window->slideIndexList();
    ASSERT_EQ(x11::testing::clickAt(list->viewport()->mapToGlobal(list->viewport()->rect().center())), QString());
    EXPECT_TRUE(testsupport::waitUntil([&] { return display.activeWindow() == id(window.get()); }, kWindowManagerMs))
        << "the click did not bring the main window to the front";
    settle();
    for (const auto& [name, shown] : owned) {
        ASSERT_TRUE(shown->isVisible()) << qPrintable(name);
        EXPECT_EQ(display.owner(id(shown)), id(window.get())) << qPrintable(name);
        EXPECT_TRUE(aboveTheOwner(display, shown, window.get())) << qPrintable(name) << " went behind the main window";
    }
    deadline.done();
}

// The notes and the level meter belong to the main window: the window manager keeps them
// in front of it when the presenter clicks it, and as a take starts the notes window comes
// to the front with its Next taking the keys.
TEST_F(FloatingWindowPlacementTest, TheNotesAndTheMeterStayInFrontAndTheNotesTakeTheKeysAsATakeStarts)
{
    ASSERT_NO_FATAL_FAILURE(openProject(QStringLiteral("Talk"), true));
    x11::Connection display;
    ASSERT_TRUE(display.isOpen()) << display.error().toStdString();
    const QList<Floating> floating = floatingWindows();
    QWidget* notes = openAndWait(floating.at(0));
    ASSERT_NE(notes, nullptr);
    QWidget* meter = openAndWait(floating.at(1));
    ASSERT_NE(meter, nullptr);
    const auto id = [](const QWidget* w) { return x11::WindowId(w->winId()); };
    EXPECT_EQ(display.owner(id(notes)), id(window.get()));
    EXPECT_EQ(display.owner(id(meter)), id(window.get()));

    // A click on the slide list brings the main window to the front.
    deadline.step("clicking the main window", 60);
    QTreeWidget* list = window->slideIndexList();
    const QPoint onList = list->viewport()->mapToGlobal(list->viewport()->rect().center());
    ASSERT_EQ(clickMouse(onList), QString());
    EXPECT_TRUE(testsupport::waitUntil([&] { return display.activeWindow() == id(window.get()); }, kWindowManagerMs))
        << "the click did not bring the main window to the front";
    settle();
    EXPECT_TRUE(aboveTheOwner(display, notes, window.get())) << "the notes went behind the main window";
    EXPECT_TRUE(aboveTheOwner(display, meter, window.get())) << "the meter went behind the main window";

    deadline.step("starting a take", 60);
    window->ToggleRecording();
    ASSERT_TRUE(window->isRecording()) << qPrintable(prompter->messages().join("\n"));
    auto* next = notes->findChild<QPushButton*>(QStringLiteral("Next_Vid"));
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            return display.activeWindow() == id(notes) && QApplication::activeWindow() == notes && next->hasFocus();
        },
        kWindowManagerMs))
        << "active: " << display.activeWindow() << ", the notes' " << id(notes)
        << (next->hasFocus() ? "; Next has the focus" : "; Next has not the focus");
    EXPECT_TRUE(aboveTheOwner(display, notes, window.get()));
    EXPECT_TRUE(aboveTheOwner(display, meter, window.get()));

    // The focused Next takes Return as it takes Space: the take goes on to the next slide.
    deadline.step("pressing Return on Next", 60);
    ASSERT_EQ(window->project().slides->GetCurrentIndex(), 1);
    ASSERT_EQ(x11::testing::pressChord({x11::testing::kReturn}), QString());
    EXPECT_TRUE(testsupport::waitUntil([&] { return window->project().slides->GetCurrentIndex() == 2; },
        kWindowManagerMs))
        << "on slide " << window->project().slides->GetCurrentIndex();
    EXPECT_TRUE(window->isRecording());
    window->ToggleRecording();
    EXPECT_FALSE(window->isRecording());
    deadline.done();
}

// A floating window the user left partly off the screen comes back onto it clear of the
// main window's bars, buttons and the notes' controls, not merely pushed onto the screen
// over them.
TEST_F(FloatingWindowPlacementTest, APlaceLeftPartlyOffTheScreenComesBackClearOfTheControls)
{
    ASSERT_NO_FATAL_FAILURE(openProject(QStringLiteral("Talk"), true));
    const auto* expand = window->findChild<QWidget*>(QStringLiteral("ExpandSpeakerNotes"));
    ASSERT_NE(expand, nullptr);
    const QRect expandAt(expand->mapToGlobal(QPoint(0, 0)), expand->size());
    const QList<Floating> floating = floatingWindows();
    struct Case {
        const Floating& floating;
        bool offTheBottom; // else off the right
    };
    for (const Case& c : {Case {floating.at(1), false}, Case {floating.at(0), true}}) {
        SCOPED_TRACE(c.floating.name);
        deadline.step(c.floating.name, 120);
        QWidget* opened = openAndWait(c.floating);
        ASSERT_NE(opened, nullptr);
        const QSize size = frameOf(opened).size();
        // Across the Expand button's row or column, a third of it past the screen's edge.
        const QRect left = c.offTheBottom
            ? QRect(QPoint(expandAt.right() - size.width() / 2, available.bottom() - size.height() / 3), size)
            : QRect(QPoint(available.right() - size.width() / 3, expandAt.center().y() - size.height() / 2), size);
        WindowPlacement::moveFrameTo(opened, left);
        ASSERT_TRUE(testsupport::waitUntil([&] { return frameOf(opened) == left; }, kWindowManagerMs))
            << testing::PrintToString(frameOf(opened)) << " wanted " << testing::PrintToString(left);
        settle();
        closeAndWait(opened);

        opened = openAndWait(c.floating);
        ASSERT_NE(opened, nullptr);
        const QRect back = frameOf(opened);
        EXPECT_TRUE(available.contains(back)) << testing::PrintToString(back);
        for (const auto& [what, part] : partsToKeepClear())
            EXPECT_FALSE(back.intersects(part)) << testing::PrintToString(back) << " covers the " << qPrintable(what)
                                                << " at " << testing::PrintToString(part);
        closeAndWait(opened);
    }
    deadline.done();
}

} // namespace

// A screen recording started from the main window's screen record button, recorded by the
// screen capture library on the X display and stopped by its hot key, becomes the take of
// the current slide.
#include "Deadline.h"
#include "SlidesTestSupport.h"

#include "Atoms.h"
#include "CaptureEngine.h"
#include "CaptureFormBase.h"
#include "FakeCaptureCatalogue.h"
#include "FakeKeyboard.h"
#include "FakePointer.h"
#include "MainFrmCapture.h"
#include "PictureGaps.h"
#include "Process.h"
#include "TriStateButton.h"
#include "VUMeterForm.h"
#include "WindowPlacement.h"
#include "X11Connection.h"
#include "ChildLimits.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <sys/types.h>

using namespace slidetest;

namespace {

double probeDuration(const QString& file)
{
    process::RunOptions options;
    options.program = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffprobe");
    options.arguments = {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file};
    options.captureOutput = true;
    testsupport::boundByProgress(options);
    return QString::fromUtf8(process::runAndWait(options).standardOutput).trimmed().toDouble();
}

// The recorder of the screen capture window, once there is one.
ScreenRecorder* captureRecorder()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<CaptureFormBase*>(top))
            return window->recorder();
    return nullptr;
}

QTreeWidget* captureWindowList()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowTitle() == QLatin1String("Screen Capture"))
            return top->findChild<QTreeWidget*>();
    return nullptr;
}

QString pressStopKey()
{
    return x11::testing::pressChord({x11::testing::kControlL, x11::testing::kShiftL, x11::testing::kQ});
}

// Shown and framed by the window manager.
bool framed(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    return window->isVisible() && handle && handle->isExposed() && !handle->frameMargins().isNull();
}

// The window manager shows the window, not minimised, and the window takes itself for shown.
bool shownAgain(x11::Connection& display, const QWidget* window)
{
    const x11::WindowId id = x11::WindowId(window->winId());
    return display.isVisible(id) && !display.isMinimized(id) && !window->isMinimized();
}

// The display's window manager (openbox names its process on the root window), paused
// while it exists and carried on when it goes: requests made meanwhile wait for it, as
// they do for a manager busy elsewhere.
class PausedWindowManager {
public:
    explicit PausedWindowManager(x11::Connection& display)
    {
        xcb_connection_t* c = display.raw();
        const char name[] = "_OPENBOX_PID";
        xcb_intern_atom_reply_t* atom
            = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            xcb_get_property_reply_t* pid = xcb_get_property_reply(
                c, xcb_get_property(c, 0, display.root(), atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            if (pid && xcb_get_property_value_length(pid) == 4)
                pid_ = pid_t(*static_cast<const std::uint32_t*>(xcb_get_property_value(pid)));
            std::free(pid);
        }
        std::free(atom);
        if (pid_ > 0 && ::kill(pid_, SIGSTOP) != 0)
            pid_ = 0;
        // Carried on after a while whatever becomes of this test program: a window manager
        // left paused would hold up every later test on the display.
        // Without this program's output, which the test runner reads to its end.
        if (pid_ > 0) {
            QProcess guard;
            guard.setProgram(QStringLiteral("/bin/sh"));
            guard.setArguments(
                {QStringLiteral("-c"), QStringLiteral("sleep %1; kill -CONT %2").arg(kLongestPauseS).arg(pid_)});
            guard.setStandardInputFile(QProcess::nullDevice());
            guard.setStandardOutputFile(QProcess::nullDevice());
            guard.setStandardErrorFile(QProcess::nullDevice());
            guard.startDetached();
        }
    }
    ~PausedWindowManager()
    {
        if (pid_ > 0)
            ::kill(pid_, SIGCONT);
    }
    bool paused() const { return pid_ > 0; }
    static constexpr int kLongestPauseS = 45;

    // Ends the paused manager's connection to the display, as a manager that crashes or
    // restarts loses it: what it was asked and had not read yet is lost with it. Another
    // manager takes its place (the display's later tests need one), a program of its own that
    // lives as long as the display. "" once it runs, else why not.
    QString replaceLosingWhatItHolds(x11::Connection& display)
    {
        xcb_connection_t* c = display.raw();
        const xcb_atom_t check = x11::testing::atom(c, "_NET_SUPPORTING_WM_CHECK");
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, display.root(), check, XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t managers = XCB_NONE;
        if (reply && xcb_get_property_value_length(reply) == 4)
            managers = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        std::free(reply);
        if (managers == XCB_NONE)
            return QStringLiteral("the window manager names no window of its own");
        xcb_generic_error_t* failure = xcb_request_check(c, xcb_kill_client_checked(c, managers));
        std::free(failure);
        // Carried on, it finds its connection gone and ends.
        if (pid_ > 0)
            ::kill(pid_, SIGCONT);
        pid_ = 0;
        if (!QTest::qWaitFor([&] { return !display.hasWindowManager(); }, 30000))
            return QStringLiteral("the window manager is still there");
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty())
            return QStringLiteral("openbox is not on the PATH");
        QProcess manager;
        manager.setProgram(openbox);
        manager.setArguments({QStringLiteral("--sm-disable"), QStringLiteral("--replace")});
        manager.setStandardInputFile(QProcess::nullDevice());
        manager.setStandardOutputFile(QProcess::nullDevice());
        manager.setStandardErrorFile(QProcess::nullDevice());
        if (!manager.startDetached())
            return QStringLiteral("openbox could not be started");
        if (!QTest::qWaitFor([&] { return display.hasWindowManager(); }, 30000))
            return QStringLiteral("the new window manager did not start");
        return {};
    }

private:
    pid_t pid_ = 0;
};

class ScreenRecordingTest : public SlidesTest {
protected:
    // The window on the test display, where a window manager runs, with the build's apps/
    // and a new project "Screen". With `waitFramed`, shown and framed by the window manager
    // first: a project opens with the window hidden and shows it again, and a window not
    // mapped yet would be withdrawn while it is mapped.
    void startOnDisplay(bool waitFramed, const QString& local = {})
    {
        ASSERT_TRUE(display.isOpen()) << display.error().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return display.hasWindowManager(); }, 30000))
            << "no window manager runs on the test display";
        ASSERT_TRUE(QFile::link(QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps"), dir.filePath("apps")));
        MainFrm& w = startSlides(local);
        const auto framedNow = [&w] { return framed(&w); };
        if (waitFramed && w.isVisible()) {
            ASSERT_TRUE(QTest::qWaitFor(framedNow, 60000)) << "the window is not shown as it starts";
        }
        ASSERT_TRUE(newProject(w, "Screen"));
        if (waitFramed) {
            ASSERT_TRUE(QTest::qWaitFor(framedNow, 60000)) << "the window is not shown as the project opens";
        }
    }

    // Chooses the list's first row, "Full screen capture" (the test's prompter confirms), and
    // waits until ffmpeg has recorded `seconds`: on a busy machine it may start late and
    // record less than the time that passes.
    void recordFullScreen(QTreeWidget* list, double seconds)
    {
        QTreeWidgetItem* full = list->topLevelItemCount() > 0 ? list->topLevelItem(0) : nullptr;
        ASSERT_NE(full, nullptr);
        ASSERT_EQ(full->text(0), "Full screen capture");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(full).center());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return window->findChild<QLabel*>("scrcapMessage")->isVisible(); }, 30000))
            << qPrintable(prompter->messages().join("\n"));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            ScreenRecorder* recorder = captureRecorder();
            return recorder && recorder->captureTime() >= seconds;
        }, 30000));
    }

    x11::Connection display;
};

TEST_F(ScreenRecordingTest, AScreenRecordingStoppedByTheHotKeyBecomesTheSlidesTake)
{
    ASSERT_NO_FATAL_FAILURE(startOnDisplay(false));
    MainFrm& w = *window;
    SlideShow& s = slides(w);
    const short capIndex = w.project().capIndex;
    auto* record = w.findChild<TriStateButton*>("scRecButton");
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->isEnabled());
    QElapsedTimer wall;
    wall.start();
    record->click();
    ASSERT_TRUE(w.isScreenCapturing());
    QTreeWidget* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (list = captureWindowList()) != nullptr; }, 30000));
    ASSERT_NO_FATAL_FAILURE(recordFullScreen(list, 2.0));
    // Looked at while the recording is finished (the chooser gone, the take not attached
    // yet): the window, minimised for the recording, is asked back from the start of it, so
    // that the presenter sees it, busy, rather than an empty desktop.
    const QPointer<QWidget> chooser = list->window();
    bool finishing = false;
    bool askedBack = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!finishing && w.isScreenCapturing() && chooser && !chooser->isVisible()) {
            finishing = true;
            askedBack = !w.isMinimized();
        }
    });
    look.start(5);
    ASSERT_EQ(pressStopKey(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isScreenCapturing(); }, 15000));
    look.stop();
    EXPECT_TRUE(finishing) << "the recording was not seen being finished";
    EXPECT_TRUE(askedBack) << "the window stayed minimised while the recording was finished";
    // The take ends at the hot key: it is no longer than the time since Record.
    const double sinceRecord = wall.elapsed() / 1000.0;

    const QString take = QString::number(capIndex) + QStringLiteral(".avi");
    EXPECT_EQ(s.GetRawVideoFilename(1), take);
    EXPECT_TRUE(s.IsVideoFileNameRelative(1));
    EXPECT_EQ(s.GetVideoType(1), 1);
    EXPECT_EQ(s.GetStartTime(1), 0);
    EXPECT_GT(s.GetEndTime(1), 0.3);
    EXPECT_LT(s.GetEndTime(1), sinceRecord + 0.25);
    EXPECT_EQ(w.project().capIndex, capIndex + 1);
    // As long as the take, to a picture's time or (on a busy machine) the longest time
    // between two of its pictures.
    const QString taken = w.GetMediaPath() + QLatin1Char('/') + take;
    EXPECT_NEAR(probeDuration(taken), s.GetEndTime(1),
                std::max(0.15, testsupport::longestPictureGap(QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffprobe"), taken)));
    // The clip project has a new slide for the next recording; the window is back.
    EXPECT_EQ(s.count(), 2);
    // The window manager reports the restored state when it has carried it out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isMinimized(); }, 30000));
    EXPECT_FALSE(w.findChild<QLabel*>("scrcapMessage")->isVisible());
    EXPECT_TRUE(w.findChild<TriStateButton*>("recButton")->isEnabled());
}

// With the user's data folder on a full or a read-only disk, no note can be kept of a screen
// recording being made, so that one cut short by the program's end would not be found again:
// the window says so, with the system's reason, before the recording starts (not over it),
// and the recording becomes the slide's take all the same.
TEST_F(ScreenRecordingTest, AScreenRecordingThatCannotBeNotedIsMadeAndTheWindowSaysWhyBeforeItStarts)
{
    for (const UnwritableDataHome::Case& c : UnwritableDataHome::kCases) {
        SCOPED_TRACE(c.name);
        const UnwritableDataHome home(c);
        ASSERT_EQ(home.error(), QString());
        // A run of its own: the window says it once a run.
        window.reset();
        QFile::remove(dir.filePath("apps"));
        ASSERT_TRUE(QDir(mediaRoot + "/Screen").removeRecursively());
        prompter->prompts.clear();
        clearEvents();
        ASSERT_NO_FATAL_FAILURE(startOnDisplay(false));
        MainFrm& w = *window;
        const short capIndex = w.project().capIndex;
        w.findChild<TriStateButton*>("scRecButton")->click();
        QTreeWidget* list = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (list = captureWindowList()) != nullptr; }, 30000));
        auto* chooser = qobject_cast<CaptureFormBase*>(list->window());
        ASSERT_NE(chooser, nullptr);
        QObject::connect(chooser, &CaptureFormBase::FullScreenCaptureStart, [] { logEvent("recording starts"); });
        ASSERT_NO_FATAL_FAILURE(recordFullScreen(list, 2.0)); // the last second is cut off
        ASSERT_EQ(pressStopKey(), QString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isScreenCapturing(); }, 15000));

        EXPECT_EQ(prompter->messages().filter(QStringLiteral("If Orbette ends")), QStringList{home.told()});
        EXPECT_LT(indexOfEvent("prompt:" + home.told()), indexOfEvent("recording starts"))
            << qPrintable(events().join("\n"));
        const QString take = QString::number(capIndex) + QStringLiteral(".avi");
        EXPECT_EQ(slides(w).GetRawVideoFilename(1), take);
        EXPECT_GT(probeDuration(w.GetMediaPath() + QLatin1Char('/') + take), 0.3);
        // The capture window unloads itself a moment after the recording, its stop key with it.
        ASSERT_TRUE(QTest::qWaitFor([] { return captureRecorder() == nullptr; }, 30000));
    }
}

// The window manager is still carrying out the minimising of a full-screen recording
// when the recording ends (here it is paused throughout, as a busy one may lag): the
// window is shown again once the manager has minimised it, not left minimised because the
// toolkit took it for shown. A manager that loses what it was asked (it crashes or
// restarts before it reads the request to show the window, and the one that follows it
// keeps the window minimised): the window is asked again until it is shown and active.
TEST_F(ScreenRecordingTest, AWindowManagerLateToMinimiseOrLosingTheRequestStillGivesTheWindowBack)
{
    struct Case {
        const char* name;
        bool loses; // the manager loses the request to show the window; else it is late
    };
    const Case cases[] = {
        {"a manager late to carry out what it was asked", false},
        {"a manager that loses the request to show the window", true},
    };
    ASSERT_NO_FATAL_FAILURE(startOnDisplay(true));
    MainFrm& w = *window;
    const x11::WindowId id = x11::WindowId(w.winId());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int slide = slides(w).GetCurrentIndex();
        w.findChild<TriStateButton*>("scRecButton")->click();
        QTreeWidget* list = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (list = captureWindowList()) != nullptr; }, 30000));
        Deadline deadline;
        deadline.step("recording the screen while the window manager is paused", 60);
        {
            std::unique_ptr<PausedWindowManager> manager;
            // Late: paused before the window is minimised. Losing: once it has minimised it.
            if (!c.loses)
                manager = std::make_unique<PausedWindowManager>(display);
            ASSERT_NO_FATAL_FAILURE(recordFullScreen(list, 2.0));
            if (c.loses) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return display.isMinimized(id); }, 30000));
                manager = std::make_unique<PausedWindowManager>(display);
            }
            ASSERT_TRUE(manager->paused()) << "the display's window manager (openbox) could not be paused";
            ASSERT_EQ(pressStopKey(), QString());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isScreenCapturing(); }, 15000));
            if (c.loses) {
                ASSERT_EQ(manager->replaceLosingWhatItHolds(display), QString());
            }
            // Carried on: the manager now minimises the window, as it was asked at the start.
        }
        deadline.step("the window manager carrying out what it was asked", 90);
        EXPECT_EQ(slides(w).GetVideoType(slide), 1);
        // A window mapped now is managed once the manager has done all it was asked before.
        xcb_connection_t* conn = display.raw();
        const xcb_window_t probe = xcb_generate_id(conn);
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, probe, display.root(), 0, 0, 10, 10, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(conn, probe);
        xcb_flush(conn);
        EXPECT_TRUE(QTest::qWaitFor([&] { return display.topLevelWindows().contains(probe); }, 30000))
            << "the window manager did not take a new window";
        xcb_destroy_window(conn, probe);
        xcb_flush(conn);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownAgain(display, &w) && display.activeWindow() == id; }, 30000))
            << (display.isMinimized(id) ? "the window manager shows the window minimised" : "")
            << (w.isMinimized() ? "; the window takes itself for minimised" : "")
            << (display.activeWindow() != id ? "; the window is not the active one" : "");
        // The capture window unloads itself a moment after the recording.
        EXPECT_TRUE(QTest::qWaitFor([] { return captureRecorder() == nullptr; }, 30000));
        deadline.done();
    }
}

// The screen capture's chooser opens over the main window as its dialogs do, clear of its
// title bar, menu bar and buttons; the stop key pressed at any moment after OK ends the
// recording (before it has begun: it does not begin) and gives the window back.
TEST_F(ScreenRecordingTest, TheStopKeyAtAnyMomentAfterOkGivesTheWindowBack)
{
    ASSERT_NO_FATAL_FAILURE(startOnDisplay(true));
    MainFrm& w = *window;
    auto* record = w.findChild<TriStateButton*>("scRecButton");
    ASSERT_NE(record, nullptr);
    for (int delayMs : {0, 5, 50, 300, 1000}) {
        SCOPED_TRACE(std::to_string(delayMs) + " ms after OK");
        ASSERT_TRUE(record->isEnabled());
        const QRect owner = WindowPlacement::frameOf(&w);
        // The parts of the window that a dialog over it leaves clear.
        QList<QRect> keepClear = {QRect(owner.topLeft(), QPoint(owner.right(), w.geometry().top() - 1))};
        for (const QWidget* part : {static_cast<const QWidget*>(w.menuBar()), static_cast<const QWidget*>(record),
                 static_cast<const QWidget*>(w.findChild<TriStateButton*>("recButton"))})
            keepClear << QRect(part->mapToGlobal(QPoint(0, 0)), part->size());
        record->click();
        QTreeWidget* list = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (list = captureWindowList()) != nullptr; }, 30000));
        QWidget* chooser = list->window();
        ASSERT_TRUE(QTest::qWaitFor([&] { return framed(chooser); }, 30000));
        const QRect place = WindowPlacement::frameOf(chooser);
        EXPECT_TRUE(WindowPlacement::availableArea(&w).contains(place)) << testing::PrintToString(place);
        // Centred over the window, but where the screen's edge holds it back.
        const QRect centred = WindowPlacement::centredFrame(place.size(), owner, WindowPlacement::availableArea(&w));
        EXPECT_LE((place.topLeft() - centred.topLeft()).manhattanLength(), 16)
            << testing::PrintToString(place) << " over " << testing::PrintToString(owner);
        for (const QRect& part : keepClear)
            EXPECT_FALSE(place.intersects(part)) << testing::PrintToString(place) << " covers "
                                                 << testing::PrintToString(part);

        QString keyError = QStringLiteral("the stop key was not pressed");
        QTimer press;
        press.setSingleShot(true);
        QObject::connect(&press, &QTimer::timeout, [&] { keyError = pressStopKey(); });
        press.start(delayMs);
        // The confirmation is answered OK by the test's prompter.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isScreenCapturing(); }, 30000)) << "the recording went on";
        EXPECT_EQ(keyError, QString());
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownAgain(display, &w) && captureRecorder() == nullptr; }, 30000))
            << "the window is not given back";
        EXPECT_FALSE(w.findChild<QLabel*>("scrcapMessage")->isVisible());
        EXPECT_TRUE(w.findChild<TriStateButton*>("recButton")->isEnabled());
    }
}

// The screen capture's chooser is owned by the main window, as its dialogs are: the window
// manager keeps it above the main window while it is open, also when the user clicks the main
// window. Minimised for the recording it belongs to no window, so that the manager does not
// minimise the main window with it.
TEST_F(ScreenRecordingTest, TheChooserStaysAboveTheMainWindowWhileItIsOpen)
{
    ASSERT_NO_FATAL_FAILURE(startOnDisplay(true));
    MainFrm& w = *window;
    const auto mainId = x11::WindowId(w.winId());
    w.findChild<TriStateButton*>("scRecButton")->click();
    QTreeWidget* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (list = captureWindowList()) != nullptr; }, 30000));
    QWidget* chooser = list->window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return framed(chooser); }, 30000));
    const auto chooserId = x11::WindowId(chooser->winId());
    EXPECT_TRUE(QTest::qWaitFor([&] { return display.owner(chooserId) == mainId; }, 10000))
        << "the chooser belongs to window " << display.owner(chooserId);
    // Uppermost of the two from the top of the stacking order down.
    const auto above = [&] {
        const QList<x11::WindowId> stack = display.topLevelWindows();
        const qsizetype chooserAt = stack.indexOf(chooserId);
        return chooserAt >= 0 && stack.indexOf(mainId) > chooserAt;
    };
    EXPECT_TRUE(QTest::qWaitFor(above, 10000));

    // A click on the main window's title bar, which the chooser leaves clear: the window
    // manager raises the main window, and its chooser with it.
    const QRect owner = WindowPlacement::frameOf(&w);
    const QPoint titleBar(owner.center().x(), (owner.top() + w.geometry().top()) / 2);
    ASSERT_FALSE(WindowPlacement::frameOf(chooser).contains(titleBar));
    ASSERT_EQ(x11::testing::clickAt(titleBar), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return display.activeWindow() == mainId; }, 10000))
        << "the click did not reach the main window";
    testsupport::runEventsFor(300); // what the window manager does after the click
    EXPECT_TRUE(above()) << "the chooser went behind the main window";

    // Recording: the chooser, minimised, belongs to none.
    ASSERT_NO_FATAL_FAILURE(recordFullScreen(list, 0.3));
    EXPECT_EQ(display.owner(chooserId), 0u);
    ASSERT_EQ(pressStopKey(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isScreenCapturing(); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownAgain(display, &w); }, 30000)) << "the window is not given back";
}

// A click on the screen record button made through the X server as soon as the window is back
// after a recording of another window, stopped by bringing the chooser back, opens the chooser
// again: the first click acts.
TEST_F(ScreenRecordingTest, AClickOnScreenRightAfterARecordingEndsOpensTheChooser)
{
    ASSERT_NO_FATAL_FAILURE(startOnDisplay(true));
    MainFrm& w = *window;
    auto* record = w.findChild<TriStateButton*>("scRecButton");
    ASSERT_NE(record, nullptr);
    // The window the presenter records.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Another application"));
    other.setGeometry(40, 40, 200, 120);
    other.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return framed(&other); }, 30000));
    const auto clickOnScreen = [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return record->isEnabled() && shownAgain(display, &w); }, 30000));
        ASSERT_EQ(x11::testing::clickAt(record->mapToGlobal(record->rect().center())), QString());
    };
    ASSERT_NO_FATAL_FAILURE(clickOnScreen());
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        QTreeWidget* list = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (list = captureWindowList()) != nullptr; }, 30000))
            << "the click on Screen opened nothing";
        QWidget* chooser = list->window();
        ASSERT_TRUE(QTest::qWaitFor([&] { return framed(chooser); }, 30000));
        QTreeWidgetItem* row = nullptr;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == QLatin1String("Another application"))
                row = list->topLevelItem(i);
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
        ASSERT_TRUE(QTest::qWaitFor([&] {
            ScreenRecorder* recorder = captureRecorder();
            return recorder && recorder->captureTime() >= 0.5;
        }, 30000));
        // Brought back as from the task bar: the recording stops.
        ASSERT_TRUE(QTest::qWaitFor([&] { return chooser->isMinimized(); }, 30000));
        display.activate(x11::WindowId(chooser->winId()), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isScreenCapturing(); }, 30000)) << "the recording went on";
        ASSERT_NO_FATAL_FAILURE(clickOnScreen());
    }
}

// The screen capture's commands with the capture code's own level meter.
class MeterCapture : public ClockCapture {
public:
    MainFrmCapture* meterCode = nullptr;
    bool closeMeter() override { return meterCode->closeMeter(); }
    void openMeter() override { meterCode->openMeter(); }
};

// The level meter, closed as a screen recording starts, comes back where it was however the
// recording ends: stopped once it runs, stopped before it began, or the chooser closed.
TEST_F(ScreenRecordingTest, TheMeterClosedForAScreenRecordingComesBackWhereItWas)
{
    enum class Ending { StopKeyOnceItRuns, StopKeyAtOk, ChooserClosed };
    struct Case {
        const char* name;
        Ending ending;
    };
    const Case cases[] = {
        {"stopped once it runs", Ending::StopKeyOnceItRuns},
        {"stopped before it began", Ending::StopKeyAtOk},
        {"the chooser closed", Ending::ChooserClosed},
    };
    auto meters = std::make_shared<MeterCapture>();
    capture = meters;
    // With the tips, which open beside the window where a new meter would go first.
    ASSERT_NO_FATAL_FAILURE(startOnDisplay(true, QStringLiteral("<TIPS>True</TIPS>")));
    MainFrm& w = *window;
    MainFrmCapture meterCode(
        w, std::make_unique<CaptureEngine>(std::make_shared<FakeCaptureCatalogue>(), QStringLiteral("ffmpeg")));
    meters->meterCode = &meterCode;
    meterCode.menuToolsVUMeter_Click();
    ASSERT_NE(meterCode.vuMeter(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return framed(meterCode.vuMeter()); }, 30000));
    testsupport::runEventsFor(300); // what the window manager does once a window is framed
    const QRect before = WindowPlacement::frameOf(meterCode.vuMeter());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.findChild<TriStateButton*>("scRecButton")->click();
        QTreeWidget* list = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (list = captureWindowList()) != nullptr; }, 30000));
        EXPECT_FALSE(meterCode.vuMeter() && meterCode.vuMeter()->isVisible())
            << "the meter stays open while the screen is recorded";
        if (c.ending == Ending::StopKeyOnceItRuns) {
            ASSERT_NO_FATAL_FAILURE(recordFullScreen(list, 0.5));
            ASSERT_EQ(pressStopKey(), QString());
        } else if (c.ending == Ending::StopKeyAtOk) {
            QTimer press;
            press.setSingleShot(true);
            QObject::connect(&press, &QTimer::timeout, [] { EXPECT_EQ(pressStopKey(), QString()); });
            press.start(0);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return framed(list->window()); }, 30000));
            ASSERT_EQ(x11::testing::askToClose(x11::WindowId(list->window()->winId())), QString());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isScreenCapturing(); }, 30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownAgain(display, &w); }, 30000)) << "the window is not given back";
        ASSERT_TRUE(QTest::qWaitFor([&] { return meterCode.vuMeter() && framed(meterCode.vuMeter()); }, 30000))
            << "the meter did not come back";
        testsupport::runEventsFor(300);
        const QRect after = WindowPlacement::frameOf(meterCode.vuMeter());
        EXPECT_LE((after.topLeft() - before.topLeft()).manhattanLength(), 8)
            << testing::PrintToString(after) << ", was " << testing::PrintToString(before);
    }
}

} // namespace

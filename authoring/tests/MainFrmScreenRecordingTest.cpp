// A screen recording started from the main window's screen record button, recorded by the
// screen capture library on the X display and stopped by its hot key, becomes the take of
// the current slide.
#include "Deadline.h"
#include "SlidesTestSupport.h"

#include "CaptureFormBase.h"
#include "FakeKeyboard.h"
#include "PictureGaps.h"
#include "Process.h"
#include "TriStateButton.h"
#include "X11Connection.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/types.h>

using namespace slidetest;

namespace {

double probeDuration(const QString& file)
{
    process::RunOptions options;
    options.program = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffprobe");
    options.arguments = {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file};
    options.captureOutput = true;
    options.timeoutMs = 60000;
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

private:
    pid_t pid_ = 0;
};

TEST_F(SlidesTest, AScreenRecordingStoppedByTheHotKeyBecomesTheSlidesTake)
{
    x11::Connection display;
    ASSERT_TRUE(display.isOpen()) << display.error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return display.hasWindowManager(); }, 30000))
        << "no window manager runs on the test display";
    ASSERT_TRUE(QFile::link(QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps"), dir.filePath("apps")));
    MainFrm& w = startSlides();
    ASSERT_TRUE(newProject(w, "Screen"));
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
    QTreeWidgetItem* full = list->topLevelItemCount() > 0 ? list->topLevelItem(0) : nullptr;
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(full->text(0), "Full screen capture");
    // The confirmation is answered OK by the test's prompter.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(full).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.findChild<QLabel*>("scrcapMessage")->isVisible(); }, 30000))
        << qPrintable(prompter->messages().join("\n"));

    // Two seconds recorded, as ffmpeg counts them: on a busy machine it may start
    // late and record less than the time that passes.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        ScreenRecorder* recorder = captureRecorder();
        return recorder && recorder->captureTime() >= 2.0;
    }, 30000));
    ASSERT_EQ(x11::testing::pressChord({x11::testing::kControlL, x11::testing::kShiftL, x11::testing::kQ}), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isScreenCapturing(); }, 15000));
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

// The window manager is still carrying out the minimising of a full-screen recording
// when the recording ends (here it is paused throughout, as a busy one may lag): the
// window is shown again once the manager has minimised it, not left minimised because the
// toolkit took it for shown.
TEST_F(SlidesTest, AWindowManagerLateToMinimiseStillGivesTheWindowBack)
{
    x11::Connection display;
    ASSERT_TRUE(display.isOpen()) << display.error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return display.hasWindowManager(); }, 30000))
        << "no window manager runs on the test display";
    ASSERT_TRUE(QFile::link(QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps"), dir.filePath("apps")));
    MainFrm& w = startSlides();
    // Shown and framed by the window manager: a project opens with the window hidden and
    // shows it again, and a window not mapped yet would be withdrawn while it is mapped.
    const auto framed = [&w] {
        const QWindow* handle = w.windowHandle();
        return w.isVisible() && handle && handle->isExposed() && !handle->frameMargins().isNull();
    };
    if (w.isVisible())
        ASSERT_TRUE(QTest::qWaitFor(framed, 60000)) << "the window is not shown as it starts";
    ASSERT_TRUE(newProject(w, "Screen"));
    const x11::WindowId id = x11::WindowId(w.winId());
    ASSERT_TRUE(QTest::qWaitFor(framed, 60000)) << "the window is not shown as the project opens";
    w.findChild<TriStateButton*>("scRecButton")->click();
    QTreeWidget* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (list = captureWindowList()) != nullptr; }, 30000));
    QTreeWidgetItem* full = list->topLevelItem(0);
    ASSERT_NE(full, nullptr);
    Deadline deadline;
    deadline.step("recording the screen while the window manager is paused", 60);
    {
        auto manager = std::make_unique<PausedWindowManager>(display);
        ASSERT_TRUE(manager->paused()) << "the display's window manager (openbox) could not be paused";
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(full).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.findChild<QLabel*>("scrcapMessage")->isVisible(); }, 30000))
            << qPrintable(prompter->messages().join("\n"));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            ScreenRecorder* recorder = captureRecorder();
            return recorder && recorder->captureTime() >= 2.0;
        }, 30000));
        ASSERT_EQ(x11::testing::pressChord({x11::testing::kControlL, x11::testing::kShiftL, x11::testing::kQ}),
            QString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isScreenCapturing(); }, 15000));
        // Carried on: the manager now minimises the window, as it was asked at the start.
    }
    deadline.step("the window manager carrying out what it was asked", 90);
    EXPECT_EQ(slides(w).GetVideoType(1), 1);
    // A window mapped now is managed once the manager has done all it was asked before.
    xcb_connection_t* c = display.raw();
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, display.root(), 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, probe);
    xcb_flush(c);
    EXPECT_TRUE(QTest::qWaitFor([&] { return display.topLevelWindows().contains(probe); }, 30000))
        << "the window manager did not take a new window";
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return display.isVisible(id) && !display.isMinimized(id) && !w.isMinimized(); }, 30000))
        << (display.isMinimized(id) ? "the window manager shows the window minimised" : "")
        << (w.isMinimized() ? "; the window takes itself for minimised" : "");
    deadline.done();
}

} // namespace

// A screen recording started from the main window's screen record button, recorded by the
// screen capture library on the X display and stopped by its hot key, becomes the take of
// the current slide.
#include "SlidesTestSupport.h"

#include "CaptureFormBase.h"
#include "FakeKeyboard.h"
#include "PictureGaps.h"
#include "Process.h"
#include "TriStateButton.h"
#include "X11Connection.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>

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

} // namespace

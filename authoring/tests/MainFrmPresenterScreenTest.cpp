// The main window on the X display as the presenter left it: the preview as chosen in the
// capture options after the window's own work took its place, with the slide list in its
// place throughout; and the busy pointer while the window works.
#include "SlidesTestSupport.h"
#include "WaitUntil.h"

#include "CaptureEngine.h"
#include "ClipBuilder.h"
#include "FakeCaptureCatalogue.h"
#include "FakePointer.h"
#include "MainFrmCapture.h"
#include "TriStateButton.h"
#include "WaitWindows.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace slidetest;

namespace {

// Hands back one file that is not a script as every video: it plays as it is, nothing is
// rendered.
class PlayedFile : public ClipBuilder {
public:
    explicit PlayedFile(QString file)
        : file_(std::move(file))
    {
    }
    void SetXML(const QString&, const QString&) override { }
    QString CreateMainScript(QString& name, const QString&, double&, short, short, const QString&) override
    {
        name = file_;
        return file_;
    }
    QString CreateEmbeddedScript(QString& name, double&, const QString&, bool) override
    {
        name = file_;
        return file_;
    }
    QString CreatePost(const QString&, QString&, const QString& mainScript) override { return mainScript; }
    double duration() const override { return 40; }
    double intro_duration() const override { return 0; }

private:
    QString file_;
};

// Stands in for the screen capture library: the test raises its events.
class ScreenRecordingStandIn : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void StartCapture(QString&, QString&) { }

signals:
    void ScreenCaptureStart();
    void ScreenCaptureComplete(double duration);
};

// Where the middle of the widget is on the screen as the X server has its window now: the
// toolkit learns of a move by the window manager only after it.
QPoint middleOnScreen(const QWidget* widget)
{
    const QWidget* top = widget->window();
    const QPoint inTop = widget->mapTo(top, widget->rect().center());
    QPoint at = top->mapToGlobal(inTop);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(c)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_translate_coordinates_reply_t* moved = xcb_translate_coordinates_reply(c,
            xcb_translate_coordinates(c, xcb_window_t(top->winId()), screen->root, std::int16_t(inTop.x()),
                std::int16_t(inTop.y())),
            nullptr);
        if (moved)
            at = QPoint(moved->dst_x, moved->dst_y);
        std::free(moved);
    }
    xcb_disconnect(c);
    return at;
}

// Shown and framed by the window manager: where the toolkit places the window's parts on the
// screen is where they are.
bool framed(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    return window->isVisible() && handle && handle->isExposed() && !handle->frameMargins().isNull();
}

class PresenterScreen : public SlidesTest {
protected:
    QPointer<ScreenRecordingStandIn> screenRecording;

    // The window shown on the display with its own capture code (on devices the test sets),
    // a project of 40 timed slides, the 30th current.
    MainFrm& start()
    {
        const QString played = dir.filePath("played.mp4");
        QFile file(played);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("stand-in");
        file.close();
        builders = [played] { return std::unique_ptr<ClipBuilder>(new PlayedFile(played)); };
        writeSettings(4);
        MainFrmServices s = services();
        s.slideImporter = importer;
        s.capture = nullptr;
        s.captureEngine = [] {
            return std::make_unique<CaptureEngine>(std::make_shared<FakeCaptureCatalogue>(), QStringLiteral("ffmpeg"));
        };
        s.clipBuilders = builders;
        s.players = [this](QVideoWidget*) -> std::unique_ptr<MediaPlayer> {
            auto player = std::make_unique<FakeMediaPlayer>();
            player->durationOnOpen = 200;
            players.append(player.get());
            return player;
        };
        s.screenCaptures = [this](const QString&) {
            screenRecording = new ScreenRecordingStandIn;
            return screenRecording.data();
        };
        window = std::make_unique<MainFrm>(s);
        EXPECT_TRUE(testsupport::waitUntil([this] { return window->startUpDone(); }, 60000));
        MainFrm& w = *window;
        // A project opens with the window hidden and shows it again: the window is mapped first.
        w.show();
        EXPECT_TRUE(testsupport::waitUntil([&w] { return framed(&w); }, 30000));
        EXPECT_TRUE(newProject(w, "Talk"));
        SlideShow& slides = this->slides(w);
        slides.SetSize(0);
        for (int n = 0; n < 40; ++n)
            slides.AddSlide({}, false, QStringLiteral("S%1").arg(n + 1), {}, {}, n * 5.0, n * 5.0 + 5,
                QStringLiteral("1.avi"), true, 0, 0, 0);
        w.slideIndexList()->clear();
        w.LoadSlideIndex(1);
        slides.ShowSlide(30);
        w.show();
        EXPECT_TRUE(testsupport::waitUntil([&w] { return framed(&w); }, 30000));
        return w;
    }
};

// With the preview on or off in Capture > Options > Preview, the preview's place stays while
// Trim is open (Cancel, OK), while the project plays and while the screen is recorded, and
// the slide list stays where it is. After it the preview is back as the presenter chose it:
// with its picture, or as the "No picture" box, and the choice in the menu is untouched.
TEST_F(PresenterScreen, ThePreviewStaysAsChosenAndTheSlideListStaysPut)
{
    enum class Work { TrimCancel, TrimOk, PlayStop, ScreenRecording };
    struct Case {
        const char* name;
        Work work;
    };
    const Case works[] = {
        {"Trim, Cancel", Work::TrimCancel},
        {"Trim, OK", Work::TrimOk},
        {"Play, Stop", Work::PlayStop},
        {"a screen recording", Work::ScreenRecording},
    };
    MainFrm& w = start();
    MainFrmCapture* code = w.captureCode();
    ASSERT_NE(code, nullptr);
    QAction* choice = w.menuByName("menuOptionsPreviewEnablePreview");
    ASSERT_NE(choice, nullptr);
    QWidget* preview = w.findChild<QWidget*>("ltmmCapture");
    ASSERT_NE(preview, nullptr);
    auto* notice = w.findChild<QLabel*>("scrcapMessage");
    ASSERT_NE(notice, nullptr);
    auto* video = w.findChild<QWidget*>("MediaPlayer1");
    ASSERT_NE(video, nullptr);
    QTreeWidget* list = w.slideIndexList();
    ASSERT_TRUE(preview->isVisible());

    for (const bool on : {true, false}) {
        if (choice->isChecked() != on)
            choice->trigger(); // as the presenter chooses it in the menu
        ASSERT_EQ(code->engine().Preview(), on);
        for (const Case& c : works) {
            SCOPED_TRACE(std::string(c.name) + (on ? ", preview on" : ", preview off"));
            ASSERT_TRUE(preview->isVisible());
            // (The window manager may still be fitting the window to the screen as the test
            // begins: each row starts from where the column is then.)
            const ColumnPlaces before = columnPlaces(w, preview, list);
            ASSERT_GT(before.scrolled, 0);
            // What stands in the preview's place meanwhile, and where the list is then.
            QWidget* standIn = nullptr;
            ColumnPlaces during;
            bool previewShownDuring = true;
            const auto lookDuring = [&] {
                previewShownDuring = preview->isVisible();
                during = columnPlaces(w, standIn ? standIn : preview, list);
            };
            switch (c.work) {
            case Work::TrimCancel:
            case Work::TrimOk:
                dialogs->trimAnswers.push_back({c.work == Work::TrimOk, 0, 0});
                dialogs->onTrim = lookDuring;
                w.menuPopupSlideIndexTrimVideo_Click();
                dialogs->onTrim = nullptr;
                break;
            case Work::PlayStop:
                standIn = video;
                w.TogglePlayback();
                ASSERT_TRUE(w.isPlaying());
                lookDuring();
                w.TogglePlayback();
                ASSERT_FALSE(w.isPlaying());
                break;
            case Work::ScreenRecording:
                standIn = notice;
                prompter->answers.push_back(QMessageBox::Ok); // the slide's take is recorded over
                w.findChild<TriStateButton*>("scRecButton")->click();
                ASSERT_TRUE(screenRecording);
                emit screenRecording->ScreenCaptureStart();
                ASSERT_TRUE(notice->isVisible());
                lookDuring();
                emit screenRecording->ScreenCaptureComplete(5);
                ASSERT_FALSE(w.isScreenCapturing());
                slides(w).ShowSlide(30); // a new slide may have been made current
                break;
            }
            EXPECT_FALSE(previewShownDuring);
            EXPECT_EQ(during.list, before.list) << "the slide list moved meanwhile";
            EXPECT_EQ(during.scrolled, before.scrolled);
            EXPECT_EQ(during.preview, before.preview) << "the preview's place is not kept";
            // Back as chosen, in its place, the choice untouched.
            EXPECT_TRUE(preview->isVisible());
            EXPECT_EQ(columnPlaces(w, preview, list), before);
            EXPECT_EQ(code->engine().Preview(), on);
            EXPECT_EQ(choice->isChecked(), on);
            EXPECT_FALSE(notice->isVisible());
            EXPECT_FALSE(video->isVisible());
        }
    }
}

// A device slow to let go as the take stops: the stop holds the window's thread, without
// waiting, until the busy pointer shows over the window (or for long, when it never does).
class SlowToStop : public ClockCapture {
public:
    bool signShown = false;
    void StopCapture() override
    {
        ClockCapture::StopCapture();
        const QDeadlineTimer bound(10000);
        while (!waiting::busySignShows() && !bound.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        signShown = waiting::busySignShows();
    }
};

// Stop clicked through the X server while the device is slow to let the take go: the busy
// pointer shows while the window cannot answer, and goes once it answers again. (The test
// waits as the program does, sleeping until the next event.)
TEST_F(PresenterScreen, ATakeStoppingOnASlowDeviceShowsTheBusyPointer)
{
    auto slow = std::make_shared<SlowToStop>();
    capture = slow;
    MainFrm& w = startSlides();
    w.show();
    ASSERT_TRUE(testsupport::waitUntil([&w] { return framed(&w); }, 30000));
    ASSERT_TRUE(newProject(w, "Talk"));
    w.show();
    ASSERT_TRUE(testsupport::waitUntil([&w] { return framed(&w); }, 30000));
    const auto clickOn = [&w](const char* name) {
        auto* button = w.findChild<TriStateButton*>(QLatin1String(name));
        ASSERT_TRUE(button && button->isVisible() && button->isEnabled()) << name;
        ASSERT_EQ(x11::testing::clickAt(middleOnScreen(button)), QString());
    };
    ASSERT_NO_FATAL_FAILURE(clickOn("recButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return w.isRecording(); }, 30000)) << "the take did not start";
    ASSERT_TRUE(testsupport::waitUntil([&] { return !waiting::busySignShows(); }, 30000));
    ASSERT_NO_FATAL_FAILURE(clickOn("stopButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !w.isRecording(); }, 30000)) << "the take did not stop";
    EXPECT_TRUE(slow->signShown) << "no busy pointer while the take stopped";
    EXPECT_TRUE(testsupport::waitUntil([&] { return !waiting::busySignShows(); }, 30000)) << "the busy pointer stays";
    EXPECT_NE(w.windowHandle()->cursor().shape(), Qt::WaitCursor);
}

} // namespace

#include "MainFrmPresenterScreenTest.moc"

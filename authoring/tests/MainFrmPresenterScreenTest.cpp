// The main window on the X display as the presenter left it: the preview as chosen in the
// capture options after the window's own work took its place, with the slide list in its
// place throughout.
#include "SlidesTestSupport.h"

#include "CaptureEngine.h"
#include "ClipBuilder.h"
#include "FakeCaptureCatalogue.h"
#include "MainFrmCapture.h"
#include "TriStateButton.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include <memory>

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
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w, 30000));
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
    const ColumnPlaces before = columnPlaces(w, preview, list);
    ASSERT_GT(before.scrolled, 0);

    for (const bool on : {true, false}) {
        if (choice->isChecked() != on)
            choice->trigger(); // as the presenter chooses it in the menu
        ASSERT_EQ(code->engine().Preview(), on);
        for (const Case& c : works) {
            SCOPED_TRACE(std::string(c.name) + (on ? ", preview on" : ", preview off"));
            ASSERT_TRUE(preview->isVisible());
            ASSERT_EQ(columnPlaces(w, preview, list), before);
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

} // namespace

#include "MainFrmPresenterScreenTest.moc"

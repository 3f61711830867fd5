#include "DeadShare.h"
#include "Deadline.h"
#include "FactsReading.h"
#include "FakeMediaPlayer.h"
#include "MediaProbe.h"
#include "PostTestSupport.h"
#include "SharedMedia.h"
#include "SlowStorage.h"
#include "SuiteSetup.h"
#include "TrimVideo.h"
#include "UserInput.h"
#include "testing/ScriptedPrompter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A slide's clip: 20 s of a 40 s, 25 frames-a-second file, from 10 s to 30 s.
class TrimVideoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_setup.run([] {
            qputenv("ORBETTE_APP_DIR", ORBETTE_BUILD_APP_DIR);
            s_dir = new QTemporaryDir;
            ASSERT_TRUE(s_dir->isValid());
            // A copy of the run's clip, made once for all its test processes.
            static const SharedMedia clip(
                QStringLiteral("orbette-trim-test-media-%1"),
                {{"take.avi", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "40", "-c:v", "mpeg4"}}});
            const QString copied = clip.copy("take.avi", s_dir->filePath("take 1.avi"));
            ASSERT_EQ(copied, QString()) << copied.toStdString();
        });
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_setup.succeeded());
        prompter = new ScriptedPrompter;
        previous = Prompter::install(std::unique_ptr<Prompter>(prompter));
    }
    void TearDown() override
    {
        dialog.reset();
        Prompter::install(std::move(previous));
    }
    // Opens the dialog on the clip with the given marks; false when it refused.
    bool open(double markIn, double markOut, double clipEnd = 30)
    {
        dialog = std::make_unique<TrimVideo>([this](QVideoWidget*) {
            auto p = std::make_unique<FakeMediaPlayer>();
            p->durationOnOpen = 40;
            player = p.get();
            return p;
        });
        dialog->Init(s_dir->filePath("take 1.avi"), 10, clipEnd, markIn, markOut);
        return dialog->Form_Load();
    }
    QLineEdit* box(const char* name) { return dialog->findChild<QLineEdit*>(QLatin1String(name)); }
    bool enabled(const char* name) { return dialog->findChild<QPushButton*>(QLatin1String(name))->isEnabled(); }
    void type(const char* name, const QString& text)
    {
        box(name)->setText(text);
        emit box(name)->editingFinished();
    }

    static inline SuiteSetup s_setup;
    static inline QTemporaryDir* s_dir = nullptr;
    std::unique_ptr<TrimVideo> dialog;
    FakeMediaPlayer* player = nullptr;
    ScriptedPrompter* prompter = nullptr;
    std::unique_ptr<Prompter> previous;
};

TEST_F(TrimVideoTest, OpensWithTheSlidesMarks)
{
    ASSERT_TRUE(open(0, 0));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("  Trim Video - take 1.avi"));
    EXPECT_EQ(box("markInText")->text(), QString());
    EXPECT_EQ(box("markOutText")->text(), QString());
    EXPECT_FALSE(enabled("btnStart"));
    EXPECT_FALSE(enabled("btnEnd"));
    EXPECT_EQ(dialog->findChild<QSlider*>("timeSlider")->maximum(), 200);
    EXPECT_DOUBLE_EQ(player->position(), 10.0); // the clip's start
    dialog->okCmd_Click();
    EXPECT_TRUE(dialog->accepted);
    EXPECT_EQ(dialog->markIn, 0);
    EXPECT_EQ(dialog->markOut, 0);

    ASSERT_TRUE(open(5, 0));
    EXPECT_EQ(box("markInText")->text(), QStringLiteral("00:00:05.0"));
    EXPECT_EQ(box("markOutText")->text(), QString());
    EXPECT_TRUE(enabled("btnStart"));
    EXPECT_EQ(dialog->selectionStart(), 50);
    dialog->okCmd_Click();
    EXPECT_EQ(dialog->markIn, 5);
    EXPECT_EQ(dialog->markOut, 0);
}

// Tabbing through a mark's box keeps the mark as it was, not as its tenths show it.
TEST_F(TrimVideoTest, LeavingABoxUnchangedKeepsTheExactMark)
{
    ASSERT_TRUE(open(5.37, 12.68));
    EXPECT_EQ(box("markInText")->text(), QStringLiteral("00:00:05.3"));
    emit box("markInText")->editingFinished();
    emit box("markOutText")->editingFinished();
    dialog->okCmd_Click();
    EXPECT_DOUBLE_EQ(dialog->markIn, 5.37);
    EXPECT_DOUBLE_EQ(dialog->markOut, 12.68);
}

TEST_F(TrimVideoTest, MarksBySliderAndFrameSteps)
{
    ASSERT_TRUE(open(0, 0));
    auto* slider = dialog->findChild<QSlider*>("timeSlider");
    dialog->timeSlider_Scroll(35); // 3.5 s into the clip
    EXPECT_DOUBLE_EQ(player->position(), 13.5);
    dialog->btnSelStart_Click();
    EXPECT_DOUBLE_EQ(dialog->markIn, 3.5);
    EXPECT_EQ(box("markInText")->text(), QStringLiteral("00:00:03.5"));
    // Two frames of a 25 frames-a-second file on: 0.08 s.
    dialog->btnNext_Click();
    dialog->btnNext_Click();
    EXPECT_NEAR(player->position(), 13.58, 1e-9);
    dialog->timeSlider_Scroll(120);
    dialog->btnPrev_Click();
    EXPECT_NEAR(player->position(), 21.96, 1e-9);
    dialog->btnSelEnd_Click();
    EXPECT_NEAR(dialog->markOut, 11.96, 1e-9);
    EXPECT_EQ(box("markOutText")->text(), QStringLiteral("00:00:11.9"));
    EXPECT_EQ(dialog->selectionStart(), 35);
    EXPECT_EQ(dialog->selectionLength(), 85);
    EXPECT_TRUE(enabled("btnEnd"));
    dialog->btnStart_Click();
    EXPECT_DOUBLE_EQ(player->position(), 13.5);
    EXPECT_EQ(slider->value(), 35);

    // Frame steps stay inside the clip.
    dialog->timeSlider_Scroll(200);
    dialog->btnNext_Click();
    EXPECT_DOUBLE_EQ(player->position(), 30.0);
    dialog->timeSlider_Scroll(0);
    dialog->btnPrev_Click();
    EXPECT_DOUBLE_EQ(player->position(), 10.0);
    // A mark-start before the clip gives 0; it is after the mark-out no more.
    player->setPosition(5);
    dialog->btnSelStart_Click();
    EXPECT_EQ(dialog->markIn, 0);
    EXPECT_EQ(dialog->selectionStart(), 0);
    // A mark-end at or before the mark-in empties the box; OK then gives no mark-out.
    player->setPosition(10);
    dialog->btnSelEnd_Click();
    EXPECT_EQ(box("markOutText")->text(), QString());
    dialog->okCmd_Click();
    EXPECT_EQ(dialog->markOut, 0);
}

TEST_F(TrimVideoTest, TypedMarks)
{
    ASSERT_TRUE(open(0, 0));
    type("markInText", "0:00:12.5");
    EXPECT_DOUBLE_EQ(dialog->markIn, 12.5);
    EXPECT_EQ(box("markInText")->text(), QStringLiteral("00:00:12.5"));
    type("markInText", "12"); // not a time code: the mark comes back
    EXPECT_EQ(box("markInText")->text(), QStringLiteral("00:00:12.5"));
    type("markOutText", "12");
    EXPECT_EQ(box("markOutText")->text(), QString());
    type("markOutText", "00:00:10.0"); // before the mark-in: refused
    EXPECT_EQ(box("markOutText")->text(), QString());
    type("markOutText", "00:00:25.0"); // beyond the 20-second clip: refused
    EXPECT_EQ(box("markOutText")->text(), QString());
    type("markOutText", "00:00:15.0");
    EXPECT_DOUBLE_EQ(dialog->markOut, 15);
    EXPECT_EQ(dialog->selectionLength(), 25);
    type("markInText", "00:00:16.0"); // at or after the mark-out: refused
    EXPECT_DOUBLE_EQ(dialog->markIn, 12.5);
    EXPECT_EQ(box("markInText")->text(), QStringLiteral("00:00:12.5"));
    type("markInText", ""); // clears both marks
    EXPECT_EQ(dialog->markIn, 0);
    EXPECT_EQ(dialog->markOut, 0);
    EXPECT_EQ(box("markOutText")->text(), QString());
    EXPECT_FALSE(enabled("btnStart"));
    EXPECT_FALSE(enabled("btnEnd"));
}

TEST_F(TrimVideoTest, ClipsItCannotTrimAreRefusedWithAMessage)
{
    EXPECT_TRUE(open(0, 0, 10 + 3000));
    prompter->prompts.clear();
    EXPECT_FALSE(open(0, 0, 10 + 3300)); // longer than the slider counts
    ASSERT_EQ(prompter->prompts.size(), 1);
    EXPECT_EQ(prompter->prompts.front().text, QStringLiteral("Orbette is unable to trim the requested video"));
    EXPECT_FALSE(dialog->accepted);

    dialog = std::make_unique<TrimVideo>([](QVideoWidget*) { return std::make_unique<FakeMediaPlayer>(); });
    dialog->Init(s_dir->filePath("missing.avi"), 0, 5, 0, 0);
    EXPECT_FALSE(dialog->Form_Load());
}

// A clip on a share that stopped answering is never looked at on the window's thread: its
// reading, which the progress window's Cancel ends, gives up once its storage has not
// answered for the stall limit, and the dialog says it cannot trim the clip.
TEST_F(TrimVideoTest, AClipOnAShareThatStoppedAnsweringIsRefusedOnceItsStorageIsSilent)
{
    DeadShare share;
    ASSERT_TRUE(share.isValid()) << share.error().toStdString();
    constexpr int kStall = 2;
    avs::MediaProbe::setStallSeconds(kStall);
    const auto restore = qScopeGuard([] { avs::MediaProbe::setStallSeconds(0); });
    dialog = std::make_unique<TrimVideo>([](QVideoWidget*) { return std::make_unique<FakeMediaPlayer>(); });
    dialog->Init(share.filePath("take 1.avi"), 10, 30, 0, 0);
    Deadline deadline;
    deadline.step("the dialog over a dead share", 30);
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(dialog->Form_Load());
    EXPECT_LT(took.elapsed(), (kStall + 5) * 1000);
    deadline.done();
    ASSERT_EQ(prompter->prompts.size(), 1);
    EXPECT_EQ(prompter->prompts.front().text, QStringLiteral("Orbette is unable to trim the requested video"));
    EXPECT_FALSE(dialog->accepted);
}

// The clip is read on a thread of its own, under a progress window that says so: while its
// storage does not answer, the windows repaint and their timers run, and the progress
// window's Cancel ends the reading within moments; the dialog then stays closed, and the
// user hears that the trim marks are unchanged.
TEST_F(TrimVideoTest, TheReadingOfTheClipShowsItsProgressAndItsCancelEndsIt)
{
    QTemporaryDir own;
    ASSERT_TRUE(own.isValid());
    const QString clip = own.filePath("take 1.avi");
    ASSERT_TRUE(QFile::copy(s_dir->filePath("take 1.avi"), clip)); // a file no reading has seen
    testsupport::SlowStorage storage(testsupport::SlowStorage::Pace::StopsAfter, 4096);
    FactsReading::setStorage(storage.function());
    const auto restore = qScopeGuard([] { FactsReading::setStorage({}); });
    dialog = std::make_unique<TrimVideo>([](QVideoWidget*) { return std::make_unique<FakeMediaPlayer>(); });
    dialog->Init(clip, 10, 30, 0, 0);

    QString shown;
    bool loaded = true;
    Deadline deadline;
    deadline.step("the reading of the clip", 60);
    const testsupport::StalledInput seen = testsupport::inputWhileStalled(
        storage, [&] { loaded = dialog->Form_Load(); }, [] { return static_cast<QWidget*>(shownProgress()); },
        [&](QWidget* window) {
            shown = static_cast<QProgressDialog*>(window)->labelText();
            testsupport::userinput::click(window->findChild<QPushButton*>());
        });
    deadline.done();
    storage.release();
    ASSERT_TRUE(testsupport::answeredAndEndedSoon(seen));
    EXPECT_EQ(shown, QStringLiteral("Reading take 1.avi..."));
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(dialog->accepted);
    EXPECT_EQ(shownProgress(), nullptr);
    // A cancel is no failure to report: the user hears what was kept.
    EXPECT_EQ(prompter->messages(),
              QStringList {QStringLiteral("Reading take 1.avi was cancelled.\nThe slide's trim marks are unchanged.")});
    EXPECT_EQ(prompter->prompts.value(0).icon, Prompter::Icon::Information);
}

} // namespace

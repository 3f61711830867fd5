/*
 * Drives the main window's slide handling from outside and checks what it leaves behind. A test
 * first scripts the outside world (deck importer, dialogs, message prompter, capture device, media
 * player), then calls the window's handlers or sends it keys, and last compares the slide show,
 * the list rows, the stored files and the log of events. Answers are queued before the action that
 * uses them, and device settings such as a refusal are made before the window is started. Where
 * slides are changed directly through the slide show, the list is loaded again or its row updated
 * before the cells are read.
 */
#include "SlidesTestSupport.h"

#include "Automation.h"
#include "PluginInterface.h"
#include "PostHost.h"
#include "Process.h"
#include "SlideShow.h"
#include "SpeakerNotesFrm.h"
#include "SpecialFiles.h"
#include "TipDialog.h"
#include "WindowPlacement.h"
#include "ChildLimits.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

using namespace slidetest;

namespace {

// Slides count from 1 and list rows from 0, so n = 1 reads row 0. The row must exist: topLevelItem
// returns null outside the list. The number of the row's picture is kept as user data in column 0.
int rowIcon(MainFrm& w, int n) { return w.slideIndexList()->topLevelItem(n - 1)->data(0, Qt::UserRole).toInt(); }
// Takes the same 1-based slide number. Column 1 holds the slide's number, 2 its label and 3 its
// length.
QString cell(MainFrm& w, int n, int column) { return w.slideIndexList()->topLevelItem(n - 1)->text(column); }

// Fixture for tests that start from a deck of three slides. A test may still change the importer's
// slides, colours or failure before it starts the import.
class DeckSlides : public SlidesTest {
protected:
    void SetUp() override
    {
        // The base comes first, as the lines after it write through importer, which this class
        // does not create.
        SlidesTest::SetUp();
        // The three differ on purpose: a slide with text and notes, one with a title alone, and
        // one whose notes are given but empty.
        importer->slides = {slideText("Welcome", "First point", "Greet them."), slideText("Sales Results"),
            slideText("Slide 3", "Just a box", "")};
        // One plain colour a slide, so that a single pixel tells which picture is on screen: red
        // is slide 1, green is slide 2.
        importer->colours = {Qt::red, Qt::green, Qt::blue};
    }
    // Five slides timed one after the other in one recording, 10 s each.
    void timeFive(SlideShow& s)
    {
        // Drops the slides that came with the deck, so that the count afterwards is five and not
        // eight.
        s.SetSize(0);
        // n = 0 gives 0 to 10 s and n = 4 gives 40 to 50 s, so slide k ends at k * 10. The slides
        // share one video file and have no picture name, which the reload test relies on.
        for (int n = 0; n < 5; ++n)
            s.AddSlide({}, false, QStringLiteral("S%1").arg(n + 1), {}, {}, n * 10, n * 10 + 10, "1.avi", true, 0, 0, 0);
    }
};

TEST_F(DeckSlides, ANewProjectWithADeckShowsTheSlidesWithTheirPictures)
{
    MainFrm& w = startSlides();
    ASSERT_TRUE(newProject(w, "Talk", dir.filePath("deck.pptx")));
    SlideShow& s = slides(w);
    ASSERT_EQ(s.count(), 3);
    EXPECT_EQ(w.slideIndexList()->topLevelItemCount(), 3);
    EXPECT_EQ(w.slideIndexList()->headerItem()->text(2), "Label");
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(cell(w, n, 1), QString::number(n));
        // The stored name is relative to the media folder and starts with a folder named after the
        // picture size. The file itself is looked for by putting the media path in front.
        EXPECT_EQ(s.GetRawFilename(n), QStringLiteral("640_480/Slide%1.jpg").arg(n));
        EXPECT_TRUE(s.IsFileNameRelative(n));
        EXPECT_TRUE(QFile::exists(w.GetMediaPath() + QStringLiteral("/640_480/Slide%1.jpg").arg(n)));
        // Picture 2 is the one for a slide without an end time, which is also why the length cell
        // is empty.
        EXPECT_EQ(rowIcon(w, n), 2);
        EXPECT_EQ(cell(w, n, 3), "");
    }
    EXPECT_EQ(cell(w, 1, 2), "Welcome");
    EXPECT_EQ(s.GetText(1), "First point");
    EXPECT_EQ(s.GetSpeakerNotes(1), "Greet them.");
    EXPECT_EQ(s.GetCurrentIndex(), 1);
    EXPECT_EQ(w.findChild<QLabel*>("Label")->text(), "Welcome");
    EXPECT_EQ(w.speakerNotesBox()->toPlainText(), "Greet them.");
    const QImage shown = w.shownPicture();
    ASSERT_EQ(shown.size(), QSize(640, 480));
    // The middle of a 640 by 480 picture. JPEG is lossy, so the test asks for a strong red and not
    // for exactly 255.
    EXPECT_GT(shown.pixelColor(320, 240).red(), 200);
    EXPECT_TRUE(w.IsSlidesDirty());
    EXPECT_EQ(w.GetSyncFormat(), "jpg");
    // Nothing of the import is left beside the pictures.
    EXPECT_EQ(QDir(w.GetMediaPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList {"640_480"});

    w.NextPPT_Click();
    EXPECT_EQ(w.findChild<QLabel*>("Label")->text(), "Sales Results");
    EXPECT_GT(w.shownPicture().pixelColor(320, 240).green(), 200);
    // Row 1 is slide 2: the selection in the list has to follow Next, not just the picture and the
    // label.
    EXPECT_TRUE(w.slideIndexList()->topLevelItem(1)->isSelected());
}

// The slide pane widens the window while the deck is still being read: the window, shown
// small in the middle of the screen, must not reach past the screen's edges then.
TEST_F(DeckSlides, TheWindowStaysOnTheScreenWhileTheDeckIsRead)
{
    MainFrm& w = startSlides();
    w.show();
    QRect whileReading;
    QRect fitted;
    // Runs inside newProject while the import is under way, the moment at which the widened window
    // has to be measured. After newProject returns it would be too late.
    importer->duringExport = [&] {
        whileReading = WindowPlacement::frameOf(&w);
        // The frame is fitted at its own size, so a result equal to the measured frame is taken as
        // proof that it already lay within the screen.
        fitted = WindowPlacement::fitFrame(whileReading, WindowPlacement::availableArea(&w), whileReading.size());
    };
    ASSERT_TRUE(newProject(w, "Talk", dir.filePath("deck.pptx")));
    // Guards the comparison at the end: had the hook never run, both rectangles would be default
    // ones and would compare equal.
    ASSERT_TRUE(whileReading.isValid());
    EXPECT_GT(whileReading.width(), 800) << "the slide pane is shown while the deck is read";
    EXPECT_EQ(whileReading, fitted);
}

// The tips window grows after it is shown when a step needs more lines than the last: it
// must stay wholly on the screen and clear of the slide list, the slide and the notes'
// controls at every step.
TEST_F(DeckSlides, TheTipsWindowStaysOnTheScreenAtEveryStep)
{
    // The settings text turns the tips on, so that the tips window opens along with the new
    // project.
    MainFrm& w = startSlides(QStringLiteral("<TIPS>True</TIPS>"));
    w.show();
    ASSERT_TRUE(newProject(w, "Talk", dir.filePath("deck.pptx")));
    TipDialog* tips = w.tipDialog();
    ASSERT_TRUE(tips && tips->isVisible());
    const QRect available = WindowPlacement::availableArea(&w);
    const QSize first = tips->size();
    // Goes up through the steps and back down, so that the place is checked after a change to a
    // longer text as well as to a shorter one.
    for (const short step : {1, 2, 3, 2, 1}) {
        SCOPED_TRACE(step);
        tips->SetTip(step);
        // Lets pending layout and move events take effect before the frame is read. Without it the
        // old geometry could be measured.
        QApplication::processEvents();
        const QRect frame = WindowPlacement::frameOf(tips);
        EXPECT_TRUE(available.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                               << frame.height();
        for (const char* part : {"SlideIndexList", "PictureFrame", "FontSizeSlider", "ExpandSpeakerNotes"}) {
            const QWidget* widget = w.findChild<QWidget*>(QLatin1String(part));
            ASSERT_NE(widget, nullptr) << part;
            // The part's rectangle is turned into screen coordinates, since the frame of a
            // top-level window is given in those.
            EXPECT_FALSE(frame.intersects(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()))) << part;
        }
    }
    // Read when the loop is back at step 1. It passes only if the window is still taller there
    // than when it was first shown.
    EXPECT_GT(tips->height(), first.height()) << "no step made the window grow: the test shows nothing";
}

TEST_F(DeckSlides, ADeckThatGivesNoSlidesCreatesNoProjectAndSaysWhy)
{
    // The reason is the tail of the message: the importer's own words when it failed, or a
    // sentence about the empty deck when it read the file without finding a slide.
    const struct {
        const char* what;
        QString failure; // the importer's; empty: the deck is read and holds no slides
        QString reason;
    } cases[] = {
        {"unreadable", "LibreOffice did not finish converting deck.pptx within 180 seconds.",
            "LibreOffice did not finish converting deck.pptx within 180 seconds."},
        {"empty", {}, "The deck " + QDir::toNativeSeparators(dir.filePath("deck.pptx")) + " has no slides."},
    };
    MainFrm& w = startSlides();
    // An open project is needed here, so that the checks at the end can tell that a failed
    // creation left it alone.
    ASSERT_TRUE(newProject(w, "Before"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        importer->failure = c.failure;
        // Cleared in both cases. Whether failure is set decides which of the two reasons is given.
        importer->slides.clear();
        w.SetModified(false); // no question about saving the open project first
        prompter->prompts.clear();
        clearEvents();
        // After the message the dialog comes again; cancelling it leaves the open project.
        EXPECT_FALSE(newProject(w, "Talk", dir.filePath("deck.pptx")));
        ASSERT_EQ(prompter->messages().size(), 1);
        EXPECT_EQ(prompter->messages().first().toStdString(),
            ("The project Talk was not created: the slides of " + QDir::toNativeSeparators(dir.filePath("deck.pptx"))
                + " could not be imported. " + c.reason)
                .toStdString());
        EXPECT_EQ(eventsStartingWith("dialog:newproject").size(), 2);
        // The dialog comes back with what was typed.
        ASSERT_GE(dialogs->newProjectShownWith.size(), 2);
        // The last showing is the one after the message. It must carry the choices of the failed
        // attempt, the deck's path included, so that the user need not enter them again.
        const ShellDialogs::NewProjectChoice again = dialogs->newProjectShownWith.last();
        EXPECT_EQ(again.projectType, 1);
        EXPECT_EQ(again.projectName, "Talk");
        EXPECT_EQ(again.MediaType, 2);
        EXPECT_EQ(again.syncType, 1);
        EXPECT_EQ(again.syncFile, dir.filePath("deck.pptx"));
        // The showing before it is the first of this attempt and must start out blank. In the
        // second case this also proves that the entries of the first case were not carried over.
        EXPECT_EQ(dialogs->newProjectShownWith.at(dialogs->newProjectShownWith.size() - 2).projectType, 0);
        EXPECT_FALSE(QFileInfo::exists(mediaRoot + "/Talk"));
        EXPECT_EQ(w.GetProjectName(), "Before");
        // The project Before was made without a deck, so it holds a single clip slide. A count of
        // 0 or 3 would mean that the failed import had touched it.
        EXPECT_EQ(slides(w).count(), 1);
        EXPECT_EQ(slides(w).GetLabel(1), "Clip 1");
        EXPECT_TRUE(QFileInfo(w.GetMediaPath()).isDir());
    }
}

// With no project open (a project named on the command line that could not be opened, say),
// Record and Ctrl+R say why nothing records.
TEST_F(SlidesTest, WithoutAProjectRecordSaysWhy)
{
    MainFrm& w = startSlides();
    ASSERT_EQ(w.GetProjectName(), QString());
    auto* record = w.findChild<QAbstractButton*>(QStringLiteral("recButton"));
    // Checked here because the first case clicks the button through this pointer.
    ASSERT_NE(record, nullptr);
    const struct {
        const char* how;
        std::function<void()> run;
    } cases[] = {
        {"the button", [&] { record->click(); }},
        {"Ctrl+R", [&] { QTest::keyClick(w.slideIndexList(), Qt::Key_R, Qt::ControlModifier); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Emptied for each way of recording, since the whole list of messages is compared below
        // and a leftover one would fail the next case.
        prompter->prompts.clear();
        clearEvents();
        c.run();
        EXPECT_EQ(prompter->messages(),
            QStringList {QStringLiteral("There is no project to record into. Open a project or start a new one "
                                        "from the File menu first.")});
        EXPECT_FALSE(w.isRecording());
        // The message alone is not enough: the capture device must not have been started either.
        EXPECT_TRUE(eventsStartingWith("capture:start").isEmpty());
    }
}

TEST_F(SlidesTest, WithoutSlidesRecordPlayNextAndBuildSayWhatIsMissing)
{
    MainFrm& w = startSlides();
    ASSERT_TRUE(openProjectWithoutSlides(w, 1));

    // The action is the word that the message puts in for %1, so "move to" gives "There is no
    // slide to move to". It differs by command, not by whether a button, a handler or a key was
    // used.
    const struct {
        const char* action;
        std::function<void()> run;
    } cases[] = {
        {"record", [&] { w.ToggleRecording(); }},
        {"record", [&] { QTest::keyClick(w.slideIndexList(), Qt::Key_R, Qt::ControlModifier); }},
        {"play", [&] { w.TogglePlayback(); }},
        {"move to", [&] { w.NextPPT_Click(); }},
        {"move to", [&] { QTest::keyClick(w.slideIndexList(), Qt::Key_Space); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        prompter->prompts.clear();
        clearEvents();
        c.run();
        EXPECT_EQ(prompter->messages(),
            QStringList {QStringLiteral("There is no slide to %1: the project has no slides. Load Slides on the File "
                                        "menu adds the slides of a presentation.")
                             .arg(c.action)});
        EXPECT_FALSE(w.isRecording());
        EXPECT_FALSE(w.isPlaying());
        EXPECT_TRUE(eventsStartingWith("capture:start").isEmpty());
        // None of the commands may add a slide to make up for the missing one.
        EXPECT_EQ(slides(w).count(), 0);
    }
    // A plug-in's build asks the window for the video: the call fails with the reason.
    for (const char* member : {"CreateVideo", "CreateMultimedia"}) {
        SCOPED_TRACE(member);
        // Made anew for each member, so that nothing of the first call can reach the second.
        QVariantList lengths {0.0, 0.0};
        const automation::CallResult built = automation::invoke(w.pluginHost(), member, lengths);
        EXPECT_EQ(built.status, automation::CallStatus::Failed);
        EXPECT_EQ(built.error.toStdString(), "There is nothing to build: the project has no slides");
    }
}

TEST_F(DeckSlides, LoadSlidesAgainReplacesPicturesOnlyWhenEverythingWorked)
{
    MainFrm& w = startSlides();
    ASSERT_TRUE(newProject(w, "Talk", dir.filePath("deck.pptx")));
    SlideShow& s = slides(w);
    // Swaps the three imported slides for five timed ones. The pictures of the first import stay
    // on disk, so there are files that a bad reload could spoil.
    timeFive(s);
    w.slideIndexList()->clear();
    // The slides were replaced behind the list's back, so the rows are built again. The argument
    // makes slide 5 the current one, which matters once the reload cuts the show down to three.
    w.LoadSlideIndex(5);
    const QString picture1 = w.GetMediaPath() + "/640_480/Slide1.jpg";
    // Keeps the bytes of the first picture, as a replaced file could have the same name and even
    // the same size.
    const QByteArray before = [&] { QFile f(picture1); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    // Other colours than the first import, so that a picture written by the reload cannot match
    // the old bytes.
    importer->colours = {Qt::yellow, Qt::cyan, Qt::magenta};
    const QString deck2 = dir.filePath("deck2.pptx");

    // The format dialog closed by its frame: no import at all.
    w.ReloadPPT(deck2);
    EXPECT_EQ(eventsStartingWith("import " + deck2).size(), 0);

    // A failing conversion: told why; slides and pictures as they were.
    importer->failure = "LibreOffice could not convert deck2.pptx: it wrote no file";
    // The format answer that leads to PNG pictures in this test, whereas the first import wrote
    // JPG. The new files therefore have names of their own and are easy to spot.
    dialogs->conversionAnswers.push_back(2);
    w.ReloadPPT(deck2);
    // Has to hold before last() is called, which needs a list that is not empty.
    ASSERT_FALSE(prompter->messages().isEmpty());
    EXPECT_TRUE(prompter->messages().last().contains("it wrote no file"));
    EXPECT_EQ(s.count(), 5);
    importer->failure.clear();

    // Fewer slides than the list, and No: nothing changes, no new picture is left.
    prompter->answers.push_back(QMessageBox::No);
    // The deck has three slides and the list five, so after the format is chosen the window asks
    // before it drops two.
    dialogs->conversionAnswers.push_back(2);
    w.ReloadPPT(deck2);
    EXPECT_TRUE(prompter->messages().last().startsWith("The number of slides being imported is less"));
    EXPECT_EQ(s.count(), 5);
    // Still empty, as timeFive gave the slides no picture. A name here would mean that the refused
    // import was partly applied.
    EXPECT_EQ(s.GetRawFilename(1), "");
    EXPECT_FALSE(QFile::exists(w.GetMediaPath() + "/640_480/Slide1.png"));
    QFile kept(picture1);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), before);
    // Hidden entries are listed as well, so a temporary folder left by the import would be found.
    EXPECT_EQ(QDir(w.GetMediaPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList {"640_480"});

    // Yes: three slides keep their times and get PNG pictures.
    prompter->answers.push_back(QMessageBox::Yes);
    dialogs->conversionAnswers.push_back(2);
    w.ReloadPPT(deck2);
    ASSERT_EQ(s.count(), 3);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(s.GetRawFilename(n), QStringLiteral("640_480/Slide%1.png").arg(n));
        // The times come from timeFive (slide 2 still ends at 20 s) while the picture and the
        // label come from the new deck.
        EXPECT_EQ(s.GetEndTime(n), n * 10.0);
        EXPECT_EQ(rowIcon(w, n), 1);
    }
    // The label was S2 until now: a reload takes over the deck's titles along with its pictures.
    EXPECT_EQ(s.GetLabel(2), "Sales Results");
    EXPECT_EQ(w.GetSyncFormat(), "png");
    EXPECT_EQ(w.GetSyncFile(), deck2);
    EXPECT_EQ(w.slideIndexList()->topLevelItemCount(), 3);
    EXPECT_EQ(s.GetCurrentIndex(), 3); // slide 5 was shown: clamped to the new count
    EXPECT_EQ(eventsStartingWith("dialog:pptconversion").last(), "dialog:pptconversion 2");

    // A deck with no slides at all is refused with a message that says so, and the three stay.
    importer->slides.clear();
    dialogs->conversionAnswers.push_back(2);
    w.ReloadPPT(deck2);
    EXPECT_EQ(prompter->messages().last(),
        "The slides of " + QDir::toNativeSeparators(deck2) + " were not imported. The deck "
            + QDir::toNativeSeparators(deck2) + " has no slides.");
    EXPECT_EQ(s.count(), 3);
    // The end time is checked beside the count, since three fresh slides without times would also
    // give a count of 3.
    EXPECT_EQ(s.GetEndTime(3), 30.0);
}

TEST_F(DeckSlides, RowsShowKindAndLengthOfEachSlide)
{
    MainFrm& w = startSlides();
    ASSERT_TRUE(newProject(w, "Talk", dir.filePath("deck.pptx")));
    SlideShow& s = slides(w);
    s.SetSize(0);
    // One row is a slide and what the list must make of it. The picture follows the type once
    // there is an end time (type 0 gives 1, type 1 gives 3, type 2 gives 4); without one it is 2.
    // The length is end minus start, or the distance between the offsets when trimmed: 8 - 2 = 6
    // gives 0:00:06.
    struct Row {
        double start, end, startOffset, endOffset;
        short type;
        int icon;
        const char* length;
        bool trimmed;
    } const rows[] = {
        {0, 0, 0, 0, 0, 2, "", false},
        {0, 75, 0, 0, 0, 1, "0:01:15", false},
        {0, 10, 0, 0, 1, 3, "0:00:10", false},
        {0, 10, 2, 8, 2, 4, "0:00:06", true},
        {30, 0, 0, 0, 0, 2, "", false}, // started, never ended
    };
    for (const Row& r : rows)
        s.AddSlide({}, false, "x", {}, {}, r.start, r.end, "f.avi", true, r.type, r.startOffset, r.endOffset);
    // AddSlide was called on the slide show directly, so the rows are rebuilt before they are
    // read.
    w.slideIndexList()->clear();
    w.LoadSlideIndex(1);
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        const Row& r = rows[n - 1];
        EXPECT_EQ(rowIcon(w, n), r.icon);
        EXPECT_EQ(cell(w, n, 3), r.length);
        // The colour matters only where a length is written: one colour marks a trimmed length and
        // grey a full one. Rows with an empty cell are skipped.
        if (*r.length) {
            EXPECT_EQ(w.slideIndexList()->topLevelItem(n - 1)->foreground(3).color(),
                r.trimmed ? QColor(200, 150, 80) : QColor(192, 192, 192));
        }
    }
    // A kind the list does not know keeps the picture the row had.
    s.SetVideoFilename(2, "g.avi", true, 7);
    // The new end time proves that the row was really updated: the length goes from 0:01:15 to
    // 0:01:30 while the picture stays.
    s.SetEndTime(2, 90);
    w.UpdateSlideIndex(2);
    EXPECT_EQ(rowIcon(w, 2), 1);
    EXPECT_EQ(cell(w, 2, 3), "0:01:30");
}

TEST_F(DeckSlides, RecordingTimesTheSlidesWithTheCaptureClock)
{
    MainFrm& w = startSlides();
    ASSERT_TRUE(newProject(w, "Talk", dir.filePath("deck.pptx")));
    SlideShow& s = slides(w);
    // Five untimed slides take the place of the deck's three, so that there is room to start at 3,
    // step to 4 and jump to 5.
    s.SetSize(0);
    for (int n = 1; n <= 5; ++n)
        s.AddSlide({}, false, QStringLiteral("S%1").arg(n), {}, {}, 0, 0, {}, false, 0, 0, 0);
    w.slideIndexList()->clear();
    w.LoadSlideIndex(3);
    // Read before the recording. Stopping must raise it by exactly one, however many slides the
    // recording covered.
    const short capIndex = w.project().capIndex;

    w.ToggleRecording();
    ASSERT_TRUE(capture->capturing);
    EXPECT_EQ(s.GetStartTime(3), 0);
    // The file name is set as soon as the recording starts, not when it ends, and is relative like
    // the picture names.
    EXPECT_EQ(s.GetRawVideoFilename(3), "7.avi");
    EXPECT_TRUE(s.IsVideoFileNameRelative(3));

    // The fake capture's clock is set by hand, so the slide times below are exact and do not
    // depend on how fast the test runs.
    capture->elapsed = 42.7;
    w.NextPPT_Click();
    EXPECT_EQ(s.GetEndTime(3), 42.7);
    // One reading of the clock ends slide 3 and starts slide 4, so the two meet without a gap.
    // Both point into the same file.
    EXPECT_EQ(s.GetStartTime(4), 42.7);
    EXPECT_EQ(s.GetRawVideoFilename(4), "7.avi");
    EXPECT_EQ(s.GetVideoType(4), 0);
    EXPECT_EQ(rowIcon(w, 3), 1);
    EXPECT_EQ(cell(w, 3, 3), "0:00:42"); // whole seconds

    // Previous changes the slide shown but no time.
    w.PrevPPT_Click();
    EXPECT_EQ(s.GetCurrentIndex(), 3);
    EXPECT_EQ(s.GetEndTime(3), 42.7);

    // A click on slide 5 closes the slide on screen and opens slide 5 at the same time.
    capture->elapsed = 50;
    w.slideIndexList()->setCurrentItem(w.slideIndexList()->topLevelItem(4));
    w.SlideIndexList_Click();
    // Previous had brought slide 3 back on screen, so it is slide 3 that is closed again: its end
    // moves from 42.7 to 50.
    EXPECT_EQ(s.GetEndTime(3), 50);
    EXPECT_EQ(s.GetStartTime(5), 50);
    EXPECT_FALSE(w.findChild<QAbstractButton*>("nextButton")->isEnabled()); // the deck's last slide

    // Space on the deck's last slide stops the recording instead of moving on.
    capture->elapsed = 61.5;
    QTest::keyClick(w.slideIndexList(), Qt::Key_Space);
    EXPECT_FALSE(capture->capturing);
    EXPECT_FALSE(w.isRecording());
    EXPECT_EQ(s.GetEndTime(5), 61.5);
    EXPECT_EQ(w.project().capIndex, capIndex + 1);
    EXPECT_TRUE(w.project().modified);
    EXPECT_TRUE(w.IsVideoDirty());
    EXPECT_EQ(s.GetCurrentIndex(), 5);
    // Next was off only because the recording had reached the last slide. Once it has stopped the
    // button must work again, though the slide is the same.
    EXPECT_TRUE(w.findChild<QAbstractButton*>("nextButton")->isEnabled());
}

TEST_F(DeckSlides, ARecordingThatCannotStartLeavesTheSlideAsItWas)
{
    // Makes the fake capture refuse to start, giving this text as its reason.
    capture->refusal = "No video capture device is selected.";
    MainFrm& w = startSlides();
    ASSERT_TRUE(newProject(w, "Talk", dir.filePath("deck.pptx")));
    SlideShow& s = slides(w);
    // Content from an earlier recording. Starting to record writes a file name and a start time
    // into the slide, so these values tell whether a refused start was undone.
    s.SetVideoFilename(1, "old.avi", true, 0);
    s.SetStartTime(1, 3);
    s.SetEndTime(1, 9);
    w.ToggleRecording();
    EXPECT_FALSE(w.isRecording());
    EXPECT_EQ(s.GetRawVideoFilename(1), "old.avi");
    EXPECT_EQ(s.GetStartTime(1), 3);
    EXPECT_EQ(s.GetEndTime(1), 9);
    // The record-over question, answered OK, then the reason.
    ASSERT_EQ(prompter->messages().size(), 2);
    EXPECT_EQ(prompter->messages().first(),
        "You are about to record over existing content. Click OK to continue or Cancel to abort");
    EXPECT_EQ(prompter->messages().last(), "No video capture device is selected.");
}

TEST_F(SlidesTest, ClipProjectsAppendAClipSlideAfterTheLastOneAndNeverReplaceOne)
{
    MainFrm& w = startSlides();
    // Without a deck the project begins with one clip slide instead of imported ones.
    ASSERT_TRUE(newProject(w, "Clips"));
    SlideShow& s = slides(w);
    ASSERT_EQ(s.count(), 1);
    EXPECT_EQ(cell(w, 1, 2), "Clip 1");

    // Recording on the last clip: Next at 30 s appends clip 2, which starts at 30.
    w.ToggleRecording();
    capture->elapsed = 30;
    // On the last clip Next has no slide to go to, so it makes one. The 30 s reading ends clip 1
    // and starts clip 2.
    w.NextPPT_Click();
    ASSERT_EQ(s.count(), 2);
    EXPECT_EQ(s.GetLabel(2), "Clip 2");
    EXPECT_EQ(cell(w, 2, 2), "Clip 2");
    EXPECT_EQ(s.GetEndTime(1), 30);
    EXPECT_EQ(s.GetStartTime(2), 30);
    w.ToggleRecording();

    // AddClipSlide on slide 1 of 3 appends slide 4 and keeps slide 2 and the current one.
    ASSERT_EQ(s.count(), 3); // the stop moved on to a new clip slide
    // The current slide must not be the last one here: with slides 2 and 3 behind it, a new slide
    // put in the wrong place would overwrite or shift slide 2.
    s.ShowSlide(1);
    // Kept from the slide itself, so the check holds whatever time the stop gave it.
    const double end2 = s.GetEndTime(2);
    w.AddClipSlide();
    EXPECT_EQ(s.count(), 4);
    EXPECT_EQ(s.GetLabel(4), "Clip 4");
    EXPECT_EQ(s.GetEndTime(2), end2);
    EXPECT_EQ(s.GetCurrentIndex(), 1);
    EXPECT_EQ(w.slideIndexList()->topLevelItemCount(), 4);
}

TEST_F(SlidesTest, AnImportedFileIsTimedByItsPlayPosition)
{
    MainFrm& w = startSlides();
    ShellDialogs::NewProjectChoice choice = FakeDialogs::newProject("Imported", 4);
    // The choice is built and queued here instead of through newProject, since it also has to name
    // the file to import.
    choice.importFile = dir.filePath("talk.mp4");
    dialogs->newProjectAnswers.push_back(choice);
    ASSERT_TRUE(w.NewProject());
    SlideShow& s = slides(w);
    w.ToggleRecording();
    ASSERT_TRUE(w.isRecording());
    // The player is made by the window, so there must be one before last() is called.
    ASSERT_FALSE(players.isEmpty());
    FakeMediaPlayer* play = players.last();
    EXPECT_EQ(play->openedPath(), dir.filePath("talk.mp4"));
    // Moves the play position to 8 s. With an imported file this position stands where the capture
    // clock stands in a live recording, and it ends slide 1 and starts slide 2.
    play->advance(8);
    w.NextPPT_Click();
    EXPECT_EQ(s.GetEndTime(1), 8);
    EXPECT_EQ(s.GetStartTime(2), 8);
    EXPECT_EQ(s.GetVideoFilename(2), dir.filePath("talk.mp4"));
    // The imported file is used where it lies, so its full path is stored, unlike the relative
    // names of recorded files.
    EXPECT_FALSE(s.IsVideoFileNameRelative(2));
    EXPECT_EQ(s.GetVideoType(2), 2);
}

TEST_F(DeckSlides, KeysMoveAndRecordOnlyWhereTheyShould)
{
    MainFrm& w = startSlides();
    ASSERT_TRUE(newProject(w, "Talk", dir.filePath("deck.pptx")));
    SlideShow& s = slides(w);
    // Space moves to the next slide from the list, but in the notes box it must stay a character.
    // It lands in front of the text, as the cursor is at the start.
    QTest::keyClick(w.speakerNotesBox(), Qt::Key_Space);
    EXPECT_EQ(s.GetCurrentIndex(), 1); // typed into the notes
    EXPECT_EQ(w.speakerNotesBox()->toPlainText(), " Greet them.");
    QTest::keyClick(w.slideIndexList(), Qt::Key_Space);
    EXPECT_EQ(s.GetCurrentIndex(), 2);
    // With Shift added it is another shortcut and must not record. Only the plain Ctrl+R that
    // follows does.
    QTest::keyClick(w.slideIndexList(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(w.isRecording());
    QTest::keyClick(w.slideIndexList(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(w.isRecording());
    QTest::keyClick(w.slideIndexList(), Qt::Key_Escape);
    EXPECT_FALSE(w.isRecording());
}

TEST_F(DeckSlides, RenamingMarksTheProjectChangedOnlyWhenTheTextChanged)
{
    MainFrm& w = startSlides();
    ASSERT_TRUE(newProject(w, "Talk", dir.filePath("deck.pptx")));
    SlideShow& s = slides(w);
    // Both marks are cleared first, so that what is seen later comes from the renaming and not
    // from creating the project.
    w.SetModified(false);
    w.SetSlidesDirty(false);

    w.menuPopupSlideIndexChangeLabel_Click();
    // isVisibleTo asks whether the box would be seen if the window were, so the answer does not
    // depend on the window being on screen.
    ASSERT_TRUE(w.relabelBox()->isVisibleTo(&w));
    EXPECT_EQ(w.relabelBox()->text(), "Welcome");
    // Losing the focus is what commits the label. The handler is called directly, with the text
    // untouched, so the box closes and nothing is marked as changed.
    w.slideRelabel_LostFocus();
    EXPECT_FALSE(w.project().modified);
    EXPECT_FALSE(w.relabelBox()->isVisibleTo(&w));

    w.menuPopupSlideIndexChangeLabel_Click();
    w.relabelBox()->setText("Hello all");
    w.slideRelabel_LostFocus();
    EXPECT_EQ(s.GetLabel(1), "Hello all");
    EXPECT_EQ(cell(w, 1, 2), "Hello all");
    EXPECT_EQ(w.findChild<QLabel*>("Label")->text(), "Hello all");
    EXPECT_TRUE(w.project().modified);
    EXPECT_TRUE(w.IsSlidesDirty());

    // An empty label is stored as it is.
    w.menuPopupSlideIndexChangeLabel_Click();
    w.relabelBox()->clear();
    w.slideRelabel_LostFocus();
    EXPECT_EQ(s.GetLabel(1), "");
}

TEST_F(DeckSlides, NotesTypedInEitherBoxReachTheSlideAndTheOtherBox)
{
    MainFrm& w = startSlides();
    ASSERT_TRUE(newProject(w, "Talk", dir.filePath("deck.pptx")));
    SlideShow& s = slides(w);
    w.SetModified(false);
    w.SetSlidesDirty(false);
    SpeakerNotesFrm& floating = w.speakerNotesFrm();
    EXPECT_EQ(floating.SpeakerNotes()->toPlainText(), "Greet them.");

    // setPlainText sends the same change signal as typing, so it takes the path of a real edit:
    // into the slide, across to the other box and into the change marks.
    w.speakerNotesBox()->setPlainText("Main box");
    EXPECT_EQ(s.GetSpeakerNotes(1), "Main box");
    EXPECT_EQ(floating.SpeakerNotes()->toPlainText(), "Main box");
    EXPECT_TRUE(w.project().modified);
    EXPECT_TRUE(w.IsSlidesDirty());

    floating.SpeakerNotes()->setPlainText("Floating box");
    EXPECT_EQ(s.GetSpeakerNotes(1), "Floating box");
    EXPECT_EQ(w.speakerNotesBox()->toPlainText(), "Floating box");

    // Showing another slide is not an edit: slide 2 gets no notes of slide 1.
    w.SetModified(false);
    w.NextPPT_Click();
    EXPECT_EQ(s.GetSpeakerNotes(2), "");
    EXPECT_EQ(floating.SpeakerNotes()->toPlainText(), "");
    EXPECT_FALSE(w.project().modified);

    // Each slider sizes its own box only.
    const int floatingSize = floating.SpeakerNotes()->font().pointSize();
    w.fontSizeSlider()->setValue(18);
    EXPECT_EQ(w.speakerNotesBox()->font().pointSize(), 18);
    EXPECT_EQ(floating.SpeakerNotes()->font().pointSize(), floatingSize);
    floating.FontSizeSlider()->setValue(30);
    EXPECT_EQ(floating.SpeakerNotes()->font().pointSize(), 30);
    EXPECT_EQ(w.speakerNotesBox()->font().pointSize(), 18);

    floating.show();
    // Asks for less than the smallest size allowed: the window has to stop at its minimum.
    floating.resize(100, 100);
    EXPECT_GE(floating.width(), SpeakerNotesFrm::MinimumSize.width());
    EXPECT_GE(floating.height(), SpeakerNotesFrm::MinimumSize.height());
    // The floating window's button moves the slide show of the main window, here from slide 2 to
    // 3.
    QTest::mouseClick(floating.Next_Vid(), Qt::LeftButton);
    EXPECT_EQ(s.GetCurrentIndex(), 3);
}

// A focused button of the notes window takes Return and Enter as it takes Space: once a
// press, however long the key is held.
TEST(SpeakerNotesWindow, AFocusedButtonTakesReturnAsItTakesSpace)
{
    SpeakerNotesFrm notes;
    notes.show();
    int nexts = 0;
    QObject::connect(&notes, &SpeakerNotesFrm::nextClicked, [&nexts] { ++nexts; });
    QPushButton* next = notes.Next_Vid();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        next->setFocus();
        nexts = 0;
        // The values are the auto-repeat flag: one real press, then two repeats as from a key held
        // down, before the single release. The events are built by hand because QTest::keyClick
        // sends a press and a release each time and no repeats.
        for (const bool held : {false, true, true}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), held);
            QApplication::sendEvent(next, &press);
        }
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(next, &release);
        // Counted only after the release, since a button acts on Space when the key comes up. A
        // count of 3 would mean that the repeats had clicked too.
        EXPECT_EQ(nexts, 1);
    }
    // Return in the notes box is a new line.
    notes.SpeakerNotes()->setFocus();
    nexts = 0;
    QTest::keyClick(notes.SpeakerNotes(), Qt::Key_Return);
    // The notes box has the focus now, so Return must not reach the Next button.
    EXPECT_EQ(nexts, 0);
    EXPECT_EQ(notes.SpeakerNotes()->toPlainText(), QStringLiteral("\n"));
}

TEST_F(DeckSlides, ClearAndTrimChangeTheSlidesMedia)
{
    MainFrm& w = startSlides();
    ASSERT_TRUE(newProject(w, "Talk", dir.filePath("deck.pptx")));
    SlideShow& s = slides(w);
    s.SetVideoFilename(1, "1.avi", true, 0);
    s.SetEndTime(1, 10);
    // The slide was changed directly, so its row is brought up to date by hand.
    w.UpdateSlideIndex(1);

    // An accepted trim with its two marks. On a slide of 10 s the marks 2 and 8 leave 6 s, which
    // is the length the row then gives.
    dialogs->trimAnswers.push_back({true, 2, 8});
    w.menuPopupSlideIndexTrimVideo_Click();
    EXPECT_EQ(s.GetAdjustedStartTime(1), 2);
    EXPECT_EQ(s.GetAdjustedEndTime(1), 8);
    EXPECT_EQ(cell(w, 1, 3), "0:00:06");
    EXPECT_EQ(w.slideIndexList()->topLevelItem(0)->foreground(3).color(), QColor(200, 150, 80));
    dialogs->trimAnswers.push_back({true, 0, 0}); // both marks empty: no trim
    w.menuPopupSlideIndexTrimVideo_Click();
    EXPECT_FALSE(s.IsTrimmed(1));

    // The slide has a recording, so clearing it asks first. Cancel must keep the end time, and OK
    // then takes away the time, the file name and the length.
    prompter->answers.push_back(QMessageBox::Cancel);
    w.menuPopupSlideIndexClearSlide_Click();
    EXPECT_EQ(s.GetEndTime(1), 10);
    prompter->answers.push_back(QMessageBox::Ok);
    w.menuPopupSlideIndexClearSlide_Click();
    EXPECT_EQ(s.GetEndTime(1), 0);
    EXPECT_EQ(s.GetRawVideoFilename(1), "");
    EXPECT_EQ(rowIcon(w, 1), 2);
    EXPECT_EQ(cell(w, 1, 3), "");
    EXPECT_EQ(prompter->messages().size(), 2);
    w.menuPopupSlideIndexClearSlide_Click(); // untimed: cleared without a question
    EXPECT_EQ(prompter->messages().size(), 2);
}

// Trim turns the preview off while it is open: the preview's place stays, so that the slide
// list, and the rows it shows, stay where they are behind the dialog and after it.
TEST_F(DeckSlides, TheSlideListStaysInPlaceWhileTrimIsOpen)
{
    // Replaces the usual fake by one with a preview widget. This has to happen before startSlides,
    // so that the window is built with it.
    auto previewCapture = std::make_shared<PreviewCapture>();
    capture = previewCapture;
    importer->slides.clear();
    // Forty slides make the list longer than its view, so that a change of the scroll position can
    // be noticed.
    for (int n = 1; n <= 40; ++n)
        importer->slides.append(slideText(QStringLiteral("Slide %1").arg(n)));
    MainFrm& w = startSlides();
    ASSERT_TRUE(newProject(w, "Talk", dir.filePath("deck.pptx")));
    SlideShow& s = slides(w);
    // Far enough down for the list to have scrolled. The slide then gets a video and an end time,
    // so that it has something to trim.
    s.ShowSlide(30);
    s.SetVideoFilename(30, "1.avi", true, 0);
    s.SetEndTime(30, 10);
    w.UpdateSlideIndex(30);
    QWidget* preview = previewCapture->preview;
    ASSERT_NE(preview, nullptr);
    QTreeWidget* list = w.slideIndexList();
    ASSERT_TRUE(preview->isVisible());
    const ColumnPlaces before = columnPlaces(w, preview, list);
    // With nothing scrolled, a list that jumps back to its top would go unnoticed.
    ASSERT_GT(before.scrolled, 0);
    ASSERT_GT(before.preview.height(), 240) << "the preview shares the column with the list";

    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        // Both runs give empty marks, so OK leaves the slide untrimmed too and the two ways out
        // can be held against the same places.
        dialogs->trimAnswers.push_back({ok, 0, 0});
        // Starts as true so that the check below fails if the dialog, and with it the hook, never
        // ran.
        bool previewOpen = true;
        ColumnPlaces whileOpen;
        // Measures the column while the dialog is open. After the click handler returns, the
        // preview is already back.
        dialogs->onTrim = [&] {
            previewOpen = preview->isVisible();
            whileOpen = columnPlaces(w, preview, list);
        };
        w.menuPopupSlideIndexTrimVideo_Click();
        EXPECT_FALSE(previewOpen) << "the preview stays on while Trim is open";
        EXPECT_EQ(whileOpen, before);
        EXPECT_TRUE(preview->isVisible());
        EXPECT_EQ(columnPlaces(w, preview, list), before);
    }
}

TEST_F(DeckSlides, RightClickOffersTheMenuOnlyWhenIdle)
{
    MainFrm& w = startSlides();
    ASSERT_TRUE(newProject(w, "Talk", dir.filePath("deck.pptx")));
    QTreeWidget* list = w.slideIndexList();
    // Gives the list a known size, so that the rows have places that a click can hit.
    list->resize(300, 300);
    const QPoint row2 = list->visualItemRect(list->topLevelItem(1)).center();
    // A right click first makes the row under the pointer the current slide, so the menu acts on
    // the row that was clicked.
    w.SlideIndexList_RightClick(row2);
    EXPECT_EQ(slides(w).GetCurrentIndex(), 2);
    EXPECT_FALSE(w.menuByName("menuPopupSlideIndexTrimVideo")->isEnabled()); // no media
    // Hidden again, so that the check during the recording cannot mistake the first menu for a new
    // one.
    w.slideIndexMenu()->hide();
    w.ToggleRecording();
    const QPoint row3 = list->visualItemRect(list->topLevelItem(2)).center();
    w.SlideIndexList_RightClick(row3);
    // Slide 3 was clicked but slide 2 stays: while recording, a change of slide would also change
    // the times.
    EXPECT_EQ(slides(w).GetCurrentIndex(), 2);
    EXPECT_FALSE(w.slideIndexMenu()->isVisible());
}

} // namespace

namespace {

// A file the player cannot open goes through the transcoder; its output becomes the
// slide's media. A conversion that fails changes nothing.
TEST_F(DeckSlides, ImportConvertsAFileThePlayerCannotOpen)
{
    // Set before the window starts, so that the players it makes refuse to open a file.
    playerError = QStringLiteral("no decoder for this file");
    MainFrm& w = startSlides();
    ASSERT_TRUE(newProject(w, "Talk", dir.filePath("deck.pptx")));
    const QString converted = w.GetMediaPath() + QStringLiteral("/talk.avi");
    process::RunOptions make;
    // A real two-second clip is made with ffmpeg to serve as the converter's output. Its length is
    // what the slide's end time is compared with later.
    make.program = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg");
    make.arguments = QStringList {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
        "testsrc=size=160x120:rate=15", "-t", "2", "-c:v", "msmpeg4v2", converted};
    testsupport::boundByProgress(make);
    ASSERT_TRUE(process::runAndWait(make).succeeded());
    const QString camera = dir.filePath(QStringLiteral("talk.mov"));
    const QString other = dir.filePath(QStringLiteral("other.mov"));
    for (const QString& name : {camera, other}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Plain text under a movie's name, which is 11 bytes long. These are regular files that
        // exist but cannot be played.
        ASSERT_EQ(file.write("not a movie"), 11);
    }

    prompter->files = {camera};
    w.menuPopupSlideIndexImportVideo_Click(); // the conversion fails: no answer
    EXPECT_TRUE(events().contains("dialog:transcode " + camera + " " + w.GetMediaPath()));
    EXPECT_EQ(prompter->messages().last(), QStringLiteral("Could not load the selected file. No changes occurred"));
    EXPECT_EQ(slides(w).GetEndTime(1), 0);

    // A conversion that the user cancelled is no failure of the file: they hear what was kept.
    prompter->files = {camera};
    // An empty path with the second value set means that the user cancelled, while no answer at
    // all counts as a failed conversion. The two lead to different messages.
    dialogs->transcodeAnswers.push_back({QString(), true});
    w.menuPopupSlideIndexImportVideo_Click();
    EXPECT_EQ(prompter->messages().last(), QStringLiteral("Converting talk.mov was cancelled.\nThe slide is unchanged."));
    EXPECT_EQ(prompter->prompts.last().icon, Prompter::Icon::Information);
    EXPECT_EQ(slides(w).GetEndTime(1), 0);

    prompter->files = {camera};
    dialogs->transcodeAnswers.push_back({converted});
    // Runs when the converter is called and clears the error of the newest player, so that the
    // file refused before conversion can be opened after it.
    dialogs->onTranscode = [this] { players.back()->errorOnOpen.clear(); };
    w.menuPopupSlideIndexImportVideo_Click();
    EXPECT_EQ(slides(w).GetRawVideoFilename(1), converted);
    EXPECT_NEAR(slides(w).GetEndTime(1), 2.0, 0.1);
    // An empty slide took the file without a question.
    EXPECT_FALSE(prompter->messages().join('\n').contains("record over"));

    // Importing over the slide's content asks in an import's words; Cancel keeps it.
    prompter->files = {other};
    prompter->answers.push_back(QMessageBox::Cancel);
    w.menuPopupSlideIndexImportVideo_Click();
    EXPECT_EQ(prompter->messages().last(),
        QStringLiteral("This slide already has content. Importing the file replaces it. Click OK to continue or "
                       "Cancel to abort"));
    EXPECT_EQ(slides(w).GetRawVideoFilename(1), converted);

    // A pipe or a device is refused with the reason before the player or the converter sees it.
    const QString pipe = dir.filePath(QStringLiteral("pipe.mov"));
    ASSERT_TRUE(testsupport::makePipe(pipe));
    // Opening a pipe to read waits until someone writes to it, which would hang the test. The
    // watchdog steps in after 5000 ms, and the last check makes sure it never had to.
    testsupport::PipeWatchdog watchdog(pipe, 5000);
    for (const QString& name : {pipe, QStringLiteral("/dev/zero")}) {
        // The count before the import, since the log still holds the conversions from above. An
        // equal count afterwards means the converter was not asked again.
        const int transcodes = int(events().filter(QStringLiteral("dialog:transcode")).size());
        prompter->files = {name};
        w.menuPopupSlideIndexImportVideo_Click();
        EXPECT_EQ(prompter->messages().last(),
            QStringLiteral("The file cannot be imported: %1 is not a regular file.").arg(name));
        EXPECT_EQ(events().filter(QStringLiteral("dialog:transcode")).size(), transcodes);
        EXPECT_EQ(slides(w).GetRawVideoFilename(1), converted);
    }
    EXPECT_FALSE(watchdog.fired()) << "the import waited in open() for a writer of the pipe";
}

// File > Post Processing hands the project's documents to the editor and keeps what it stores.
TEST_F(DeckSlides, PostProcessingStoresTheEditorsDocument)
{
    MainFrm& w = startSlides();
    ASSERT_TRUE(newProject(w, "Talk", dir.filePath("deck.pptx")));
    w.SetModified(false);
    // Plays the part of the editor: it stores a document through the host and returns 1, which the
    // window takes as accepted.
    dialogs->onPost = [](PostHost& host) {
        host.SetPost(QStringLiteral("<POST version='1'/>"));
        return short(1);
    };
    w.menuFilePost_Click();
    EXPECT_TRUE(events().contains("dialog:post 0"));
    // Asserted before the entries are read by index, which needs them to exist.
    ASSERT_EQ(dialogs->postInputs.size(), 3);
    EXPECT_TRUE(dialogs->postInputs[0].startsWith("<CONCAT"));
    EXPECT_TRUE(dialogs->postInputs[1].contains("SEQUENCES"));
    EXPECT_EQ(w.GetPost(), QStringLiteral("<POST version='1'/>"));
    // A stored document changes the project and also the video that is built from it, so both
    // marks are expected.
    EXPECT_TRUE(w.project().modified);
    EXPECT_TRUE(w.IsVideoDirty());

    w.SetModified(false);
    // Without the hook the editor stores nothing and counts as cancelled, so the mark cleared just
    // before has to stay clear.
    dialogs->onPost = {};
    w.menuFilePost_Click(); // Cancel
    EXPECT_FALSE(w.project().modified);
}

} // namespace

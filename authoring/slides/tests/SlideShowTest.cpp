/*
 * Checks the slide list from three sides: the values it works out for a slide, the changes it
 * allows, and what ShowSlide draws. Slides are numbered from 1; reading a number that has no slide
 * gives a neutral value, while changing one fails. Tests call the methods directly or by name
 * through automation::invoke, which reports an error as a failed result. For drawing, a fixture
 * connects the show to FakeSlideView, which keeps the last picture, its position and the texts it
 * was sent.
 */
#include "SlideShow.h"
#include "SlideView.h"

#include "Automation.h"

#include <QImage>
#include <QTemporaryDir>


#include <gtest/gtest.h>

namespace {

class FakeSlideView : public SlideView {
public:
    struct Info {
        short index;
        QString label, text, notes;
    };

    QSize frame {800, 600};
    QImage picture; // null when cleared or never set
    QPoint pictureAt;
    int pictureChanges = 0;
    QList<Info> infos;

    QSize pictureFrameSize() const override { return frame; }
    void setPicture(const QImage& image, const QPoint& topLeft) override
    {
        picture = image;
        pictureAt = topLeft;
        ++pictureChanges;
    }
    void clearPicture() override
    {
        picture = QImage();
        ++pictureChanges;
    }
    void ShowSlideInfo(
        short index, const QString& label, const QString& text, const QString& notes, bool) override
    {
        infos.append({index, label, text, notes});
    }
};

// Appends behind the slides already there; the label takes its number from the count before the
// call, so the first one is Slide 1.
void addTimedSlide(SlideShow& show, const QString& video, double start, double end,
    double startOffset = 0, double endOffset = 0)
{
    show.AddSlide({}, false, QStringLiteral("Slide %1").arg(show.count() + 1), {}, {}, start, end,
        video, true, 0, startOffset, endOffset);
}

TEST(SlideShowTest, NewShowAnswersNeutralValuesForEverySlide)
{
    SlideShow show;
    EXPECT_EQ(show.count(), 0);
    EXPECT_EQ(show.GetSize(), 0);
    EXPECT_EQ(show.GetCurrentIndex(), 0);
    // In an empty show even 1, the first valid slide number, has no slide behind it, just like 0
    // and -1.
    for (short n : {short(-1), short(0), short(1)}) {
        EXPECT_EQ(show.GetLabel(n), QString()) << n;
        EXPECT_EQ(show.GetFilename(n), QString()) << n;
        EXPECT_EQ(show.GetVideoFilename(n), QString()) << n;
        EXPECT_EQ(show.GetEndTime(n), 0) << n;
        EXPECT_EQ(show.GetAdjustedEndTime(n), 0) << n;
        EXPECT_EQ(show.GetVideoType(n), 0) << n;
        EXPECT_FALSE(show.IsFileNameRelative(n)) << n;
        EXPECT_FALSE(show.IsTrimmed(n)) << n;
    }
}

struct TimesCase {
    double start, end, startOffset, endOffset;
    double adjustedStart, adjustedEnd;
    bool trimmed;
};

// Both offsets count from the start time: 10 to 30 with offsets 1 and 2.5 plays from 11 to 12.5, a
// duration of 1.5. A zero or negative end offset leaves the end time as it is. A negative start
// offset still moves the start, from 10 to 9, but does not count as a trim.
TEST(SlideShowTest, AdjustedTimesDurationAndTrim)
{
    const TimesCase cases[] = {
        {10, 20, 0, 0, 10, 20, false}, {10, 20, 2, 0, 12, 20, true},
        {10, 20, 0, 2.5, 10, 12.5, true}, // the end offset counts from the start time
        {10, 30, 1, 2.5, 11, 12.5, true},
        {10, 20, 0, -1, 10, 20, false}, // negative offsets are no trim
        {10, 20, -1, 0, 9, 20, false},
        {10, 0, 0, 0, 10, 0, false}, // started, never ended: negative duration
    };
    for (const TimesCase& c : cases) {
        SlideShow show;
        addTimedSlide(show, QStringLiteral("a.avi"), c.start, c.end, c.startOffset, c.endOffset);
        SCOPED_TRACE(testing::Message()
            << c.start << " " << c.end << " " << c.startOffset << " " << c.endOffset);
        EXPECT_DOUBLE_EQ(show.GetAdjustedStartTime(1), c.adjustedStart);
        EXPECT_DOUBLE_EQ(show.GetAdjustedEndTime(1), c.adjustedEnd);
        EXPECT_DOUBLE_EQ(show.GetDuration(1), c.adjustedEnd - c.adjustedStart);
        EXPECT_EQ(show.IsTrimmed(1), c.trimmed);
    }
}

struct BreakCase {
    const char* what;
    QString secondVideo;
    double secondStart;
    double firstEndOffset;
    bool breakAfterFirst;
};

// There is a break when the next slide uses another file or does not start where this one's
// adjusted end lies. With an end offset of 8 the first slide stops at 8 while the second starts at
// 10, so a clip ends between them. File names are compared with regard to case.
TEST(SlideShowTest, BreakAfterSlide)
{
    const BreakCase cases[] = {
        {"continues exactly", QStringLiteral("a.avi"), 10, 0, false},
        {"starts later", QStringLiteral("a.avi"), 10.5, 0, true},
        {"other file", QStringLiteral("b.avi"), 10, 0, true},
        {"file name differs in case", QStringLiteral("A.avi"), 10, 0, true},
        {"first slide trimmed at the end", QStringLiteral("a.avi"), 10, 8, true},
    };
    for (const BreakCase& c : cases) {
        SlideShow show;
        addTimedSlide(show, QStringLiteral("a.avi"), 0, 10, 0, c.firstEndOffset);
        addTimedSlide(show, c.secondVideo, c.secondStart, 20);
        EXPECT_EQ(show.HasBreak_Out(1), c.breakAfterFirst) << c.what;
        EXPECT_TRUE(show.HasBreak_Out(2)) << c.what << ": the last slide always ends a clip";
    }
    // Slides without times or a video have no clip to end, so the first of them reports no break.
    SlideShow untimed;
    untimed.AddSlide({}, false, {}, {}, {}, 0, 0, {}, false, 0, 0, 0);
    untimed.AddSlide({}, false, {}, {}, {}, 0, 0, {}, false, 0, 0, 0);
    EXPECT_FALSE(untimed.HasBreak_Out(1));
}

// Names are resolved when they are read, not when the slide is added, so setting the media folder
// later changes the paths of slides that already exist. Names marked as not relative come back as
// given.
TEST(SlideShowTest, RelativeNamesResolveAgainstTheMediaFolder)
{
    SlideShow show;
    show.AddSlide(
        QStringLiteral("s1.jpg"), true, {}, {}, {}, 0, 0, QStringLiteral("1.avi"), true, 1, 0, 0);
    show.AddSlide(QStringLiteral("/abs/s2.jpg"), false, {}, {}, {}, 0, 0,
        QStringLiteral("/abs/x.mp4"), false, 2, 0, 0);
    EXPECT_EQ(show.GetFilename(1), QStringLiteral("/s1.jpg")); // empty media folder
    show.SetMediaPath(QStringLiteral("/media/Talk"));
    EXPECT_EQ(show.GetFilename(1), QStringLiteral("/media/Talk/s1.jpg"));
    EXPECT_EQ(show.GetVideoFilename(1), QStringLiteral("/media/Talk/1.avi"));
    EXPECT_EQ(show.GetRawVideoFilename(1), QStringLiteral("1.avi"));
    EXPECT_EQ(show.GetFilename(2), QStringLiteral("/abs/s2.jpg"));
    EXPECT_EQ(show.GetVideoFilename(2), QStringLiteral("/abs/x.mp4"));
}

// SetSlide replaces the picture, label and texts and leaves times, offsets and video as they were.
// NewSlide resets those as well, so the slot is ready for a new recording.
TEST(SlideShowTest, SetSlideKeepsTheRecordingNewSlideClearsIt)
{
    SlideShow show;
    show.AddSlide(QStringLiteral("old.jpg"), true, QStringLiteral("Old"), QStringLiteral("t"),
        QStringLiteral("n"), 1, 9, QStringLiteral("v.avi"), true, 1, 2, 3);

    show.SetSlide(1, QStringLiteral("new.jpg"), false, QStringLiteral("New"), QStringLiteral("t2"),
        QStringLiteral("n2"));
    EXPECT_EQ(show.GetRawFilename(1), QStringLiteral("new.jpg"));
    EXPECT_FALSE(show.IsFileNameRelative(1));
    EXPECT_EQ(show.GetLabel(1), QStringLiteral("New"));
    EXPECT_EQ(show.GetSpeakerNotes(1), QStringLiteral("n2"));
    EXPECT_EQ(show.GetStartTime(1), 1);
    EXPECT_EQ(show.GetEndTime(1), 9);
    EXPECT_EQ(show.GetStartOffset(1), 2);
    EXPECT_EQ(show.GetEndOffset(1), 3);
    EXPECT_EQ(show.GetRawVideoFilename(1), QStringLiteral("v.avi"));
    EXPECT_TRUE(show.IsVideoFileNameRelative(1));
    EXPECT_EQ(show.GetVideoType(1), 1);

    // Going past the end grows the list, here from one slide to four, with slots 2 and 3 left
    // empty.
    show.SetSlide(4, QStringLiteral("four.jpg"), true, QStringLiteral("Four"), {}, {});
    EXPECT_EQ(show.count(), 4);
    EXPECT_EQ(show.GetLabel(3), QString()); // an empty slot in between
    EXPECT_EQ(show.GetLabel(4), QStringLiteral("Four"));

    show.NewSlide(1, QStringLiteral("clip.jpg"), true, QStringLiteral("Clip 1"), {}, {});
    EXPECT_EQ(show.GetLabel(1), QStringLiteral("Clip 1"));
    EXPECT_EQ(show.GetEndTime(1), 0);
    EXPECT_EQ(show.GetRawVideoFilename(1), QString());
    EXPECT_EQ(show.GetVideoType(1), 0);
    EXPECT_FALSE(show.IsTrimmed(1));

    // Shrinking drops the slides beyond the new size, so slide 4 reads as neutral again.
    show.SetSize(2);
    EXPECT_EQ(show.count(), 2);
    EXPECT_EQ(show.GetLabel(4), QString());
    show.SetSize(0);
    EXPECT_EQ(show.count(), 0);
    EXPECT_EQ(show.GetLabel(1), QString());
}

TEST(SlideShowTest, ChangingASlideThatDoesNotExistFailsAndChangesNothing)
{
    SlideShow show;
    show.SetSize(2); // slots without slides
    // AddSlide goes behind the empty slots, so this becomes slide 3.
    show.AddSlide({}, false, QStringLiteral("Three"), {}, {}, 0, 5, {}, false, 0, 0, 0);

    struct Call {
        const char* member;
        QVariantList args;
    };
    // Numbers 1 and 2 are slots without a slide, 4 lies past the end, and 0 and -1 lie before the
    // first; the calls must fail in all of these cases.
    const Call calls[] = {
        {"SetLabel", {1, QStringLiteral("x")}},
        {"SetLabel", {4, QStringLiteral("x")}},
        {"SetEndTime", {-1, 3.0}},
        {"ClearSlideContent", {2}},
        {"SetVideoFilename", {0, QStringLiteral("a.avi"), true, 1}},
    };
    for (const Call& call : calls) {
        const automation::CallResult result = automation::invoke(&show, call.member, call.args);
        EXPECT_EQ(result.status, automation::CallStatus::Failed) << call.member;
        EXPECT_FALSE(result.error.isEmpty()) << call.member;
    }
    // The failed calls must not have grown the list or touched the one real slide.
    EXPECT_EQ(show.count(), 3);
    EXPECT_EQ(show.GetLabel(3), QStringLiteral("Three"));
    EXPECT_EQ(show.GetEndTime(3), 5);
}

TEST(SlideShowTest, MoreSlidesThanTheCountHoldsIsAnOverflow)
{
    SlideShow show;
    // The largest size still works; adding one more must throw and leave the count alone.
    show.SetSize(SlideShow::MaxSlides);
    EXPECT_THROW(show.AddSlide({}, false, {}, {}, {}, 0, 0, {}, false, 0, 0, 0), automation::Error);
    EXPECT_EQ(show.count(), SlideShow::MaxSlides);
    EXPECT_THROW(show.SetSize(SlideShow::MaxSlides + 1), automation::Error);
    EXPECT_THROW(show.SetSize(-1), automation::Error);
}

TEST(SlideShowTest, PluginsCallMembersByName)
{
    SlideShow show;
    show.SetMediaPath(QStringLiteral("/m"));
    // The plug-in passes plain integers and doubles; the show converts them.
    const QVariantList add {QStringLiteral("p.jpg"), true, QStringLiteral("Intro"),
        QStringLiteral("Body"), QStringLiteral("Say hello"), 0, 12.5, QStringLiteral("1.avi"), true,
        0, 0, 0};
    ASSERT_TRUE(automation::invoke(&show, QStringLiteral("AddSlide"), add)) << "AddSlide";

    struct Expect {
        const char* member;
        QVariant value;
    };
    const Expect expected[] = {
        {"GetLabel", QStringLiteral("Intro")}, {"GetText", QStringLiteral("Body")},
        {"GetSpeakerNotes", QStringLiteral("Say hello")},
        {"GetFilename", QStringLiteral("/m/p.jpg")},
        {"getendtime", 12.5}, // names match without regard to case
    };
    for (const Expect& e : expected) {
        const automation::CallResult result = automation::invoke(&show, e.member, {1});
        ASSERT_TRUE(result) << e.member << ": " << result.error.toStdString();
        EXPECT_EQ(result.value, e.value) << e.member;
    }
    const automation::CallResult count = automation::invoke(&show, QStringLiteral("count"));
    ASSERT_TRUE(count);
    EXPECT_EQ(count.value.toInt(), 1);
    // A call with an argument missing is told apart from one that ran and failed.
    EXPECT_EQ(automation::invoke(&show, QStringLiteral("GetLabel"), {}).status,
        automation::CallStatus::BadArguments);
}

// The four slides cover the cases of drawing: a picture smaller than the 800 by 600 frame, one
// wider than it, a file that does not exist, and no picture name at all.
class ShowSlideTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QImage(200, 100, QImage::Format_RGB32).save(dir.filePath(QStringLiteral("small.png")));
        QImage(1000, 50, QImage::Format_RGB32).save(dir.filePath(QStringLiteral("wide.png")));
        show.SetMediaPath(dir.path());
        show.setView(&view);
        show.AddSlide(QStringLiteral("small.png"), true, QStringLiteral("One"),
            QStringLiteral("t1"), QStringLiteral("n1"), 0, 0, {}, false, 0, 0, 0);
        show.AddSlide(QStringLiteral("wide.png"), true, QStringLiteral("Two"), {}, {}, 0, 0, {},
            false, 0, 0, 0);
        show.AddSlide(QStringLiteral("missing.png"), true, QStringLiteral("Three"), {},
            QStringLiteral("n3"), 0, 0, {}, false, 0, 0, 0);
        show.AddSlide({}, false, QStringLiteral("Four"), {}, {}, 0, 0, {}, false, 0, 0, 0);
    }

    QTemporaryDir dir;
    FakeSlideView view;
    // Declared after view, so it is destroyed first and the pointer given to setView stays valid
    // for as long as the show lives.
    SlideShow show;
};

// Numbers outside 1 to 4 are moved to the nearest end: 0 and -3 show slide 1, and 9 shows slide 4.
// NextSlide and PrevSlide likewise stop at the ends rather than wrapping round.
TEST_F(ShowSlideTest, KeepsTheIndexWithinTheSlides)
{
    const struct {
        short asked, shown;
    } cases[] = {{0, 1}, {-3, 1}, {2, 2}, {4, 4}, {9, 4}};
    for (const auto& c : cases) {
        show.ShowSlide(c.asked);
        EXPECT_EQ(show.GetCurrentIndex(), c.shown) << c.asked;
        ASSERT_FALSE(view.infos.isEmpty());
        EXPECT_EQ(view.infos.last().index, c.shown) << c.asked;
    }
    show.ShowSlide(4);
    show.NextSlide();
    EXPECT_EQ(show.GetCurrentIndex(), 4);
    show.ShowSlide(1);
    show.PrevSlide();
    EXPECT_EQ(show.GetCurrentIndex(), 1);
}

// Half of the space left over goes to the left and the top: (800 - 200) / 2 = 300 and (600 - 100)
// / 2 = 250. For the wide picture (800 - 1000) / 2 would be -100, so the left edge is held at 0,
// while (600 - 50) / 2 = 275 is used as it is.
TEST_F(ShowSlideTest, CentresThePictureInTheFrame)
{
    show.ShowSlide(1);
    EXPECT_EQ(view.picture.size(), QSize(200, 100));
    EXPECT_EQ(view.pictureAt, QPoint(300, 250));
    show.ShowSlide(2); // wider than the frame: left edge at 0, still centred vertically
    EXPECT_EQ(view.pictureAt, QPoint(0, 275));
    EXPECT_EQ(view.infos.last().label, QStringLiteral("Two"));
}

TEST_F(ShowSlideTest, UnreadablePictureEmptiesTheBoxButShowsTheTexts)
{
    show.ShowSlide(1);
    // Makes sure there is a picture to lose; otherwise an empty box after slide 3 would prove
    // nothing.
    ASSERT_EQ(view.picture.size(), QSize(200, 100));
    show.ShowSlide(3);
    EXPECT_TRUE(view.picture.isNull()); // not slide 1's picture
    EXPECT_EQ(view.infos.last().label, QStringLiteral("Three"));
    EXPECT_EQ(view.infos.last().notes, QStringLiteral("n3"));
    show.ShowSlide(4); // no picture at all: the box is emptied
    EXPECT_TRUE(view.picture.isNull());
}

} // namespace

// The programs run in GuardedApplication, the other test programs in a plain
// QApplication; this one has a main() of its own below, which the linker
// takes in place of the shared test main.

#include "WaitUntil.h"
#include "SlidesTestSupport.h"

#include "GuardedApplication.h"
#include "SlideShow.h"
#include "clsForward.h"

#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <new>

using namespace slidetest;

namespace {

class EventLoopGuard : public SlidesTest {
protected:
    // Waits, within a bound, for the message the guard shows.
    QStringList shownMessages()
    {
        // Returns as soon as one message is there. If none comes within 5 seconds the list is
        // empty, so the caller's size check fails instead of the test hanging.
        testsupport::waitUntil([this] { return !prompter->messages().isEmpty(); }, 5000);
        return prompter->messages();
    }
};

TEST_F(EventLoopGuard, AnErrorThrownIntoTheEventLoopIsShownAndTheWindowStaysUsable)
{
    // Three slides make number 9 out of range below, which the expected text "no slide 9 of 3"
    // relies on.
    importer->slides = {slideText("One"), slideText("Two"), slideText("Three")};
    MainFrm& w = startSlides();
    ASSERT_TRUE(newProject(w, "Talk", dir.filePath("deck.pptx")));
    SlideShow& s = slides(w);
    clsForward forward;
    forward.Set_Destination(&w, "NoSuchMember");

    // Each delivery only queues its work, so the error is raised later, inside the event loop, and
    // not in the body of this test.
    const struct {
        const char* what;
        std::function<void()> deliver;
        QString reason;
    } cases[] = {
        {"a late-bound call that fails", [&] { QTimer::singleShot(0, &forward, &clsForward::My_Default_Method); },
            "NoSuchMember"},
        {"the slide list refusing a slide it does not have",
            [&] { QMetaObject::invokeMethod(&s, [&s] { s.SetLabel(9, "x"); }, Qt::QueuedConnection); },
            "Subscript out of range: there is no slide 9 of 3"},
        {"no memory", [&] { QTimer::singleShot(0, &w, [] { throw std::bad_alloc(); }); },
            "There is not enough memory for it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The wait ends at any message, so one left from the case before would end it too early.
        prompter->prompts.clear();
        c.deliver();
        const QStringList messages = shownMessages();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.first().startsWith("The last action could not be completed: ")) << qPrintable(messages.first());
        EXPECT_TRUE(messages.first().contains(c.reason)) << qPrintable(messages.first());

        // The window goes on answering.
        s.ShowSlide(1);
        // Space moves on from slide 1 to slide 2, which shows that key events still reach the
        // window after the error.
        QTest::keyClick(w.slideIndexList(), Qt::Key_Space);
        EXPECT_EQ(s.GetCurrentIndex(), 2);
        EXPECT_EQ(s.GetLabel(2), "Two");
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform while the application object is built, so this has to come first. A
    // platform or display that is already set is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    GuardedApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // GoogleTest returns 0 when tests were only skipped, so the count is checked separately.
    if (::testing::UnitTest::GetInstance()->skipped_test_count() > 0) {
        std::fprintf(stderr, "error: a skipped test counts as failed\n");
        return 1;
    }
    return status;
}

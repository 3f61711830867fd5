#include "WindowPlacement.h"

#include "AudioCaptureVolumeDialog.h"
#include "CaptureEngine.h"
#include "FakeCaptureCatalogue.h"
#include "SkewDialog.h"
#include "SyncDialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace {

using WindowPlacement::fitFrame;
using WindowPlacement::placeClearOf;

const QRect kLarge(0, 0, 1280, 1024);
const QRect kSmall(0, 0, 1024, 768);

// Frames as the program's windows asked for them, with a 25-pixel title bar and
// 5-pixel borders, and where each must end up on the two screens.
TEST(WindowPlacement, FramesAreBroughtWhollyOntoTheScreen)
{
    struct Case {
        const char* what;
        QRect frame;
        QSize minimum;
        QRect onLarge, onSmall;
    };
    const Case cases[] = {
        {"deck window with its client at the top", {120, -25, 1040, 792}, {}, {120, 0, 1040, 792},
            {0, 0, 1024, 768}},
        {"capture list below the bottom edge", {300, 700, 410, 520}, {}, {300, 504, 410, 520},
            {300, 248, 410, 520}},
        {"meter off the right and bottom", {1100, 900, 260, 330}, {}, {1020, 694, 260, 330},
            {764, 438, 260, 330}},
        {"left of the screen", {-40, 100, 300, 200}, {}, {0, 100, 300, 200}, {0, 100, 300, 200}},
        {"already on the screen", {10, 10, 375, 400}, {}, {10, 10, 375, 400}, {10, 10, 375, 400}},
        {"larger than the screen can take", {-10, 300, 1100, 900}, {1060, 820}, {0, 124, 1100, 900},
            {0, 0, 1060, 820}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fitFrame(c.frame, kLarge, c.minimum), c.onLarge);
        EXPECT_EQ(fitFrame(c.frame, kSmall, c.minimum), c.onSmall);
    }
    // Where a panel takes the top of the screen, the title bar goes below it.
    EXPECT_EQ(fitFrame({0, -25, 400, 300}, QRect(0, 28, 1024, 740)), QRect(0, 28, 400, 300));
}

// The tips window goes beside the main window where the screen has room, else inside
// it, and never over the preview or the slide list.
TEST(WindowPlacement, TipsGoClearOfThePreviewAndTheSlideList)
{
    const QSize tips(312, 214);
    struct Case {
        const char* what;
        QRect screen;
        QRect owner;
        QRect expected;
    };
    const Case cases[] = {
        {"narrow window, room on its right", kLarge, {452, 108, 375, 792}, {827, 108, 312, 214}},
        {"narrow window on the small screen", kSmall, {324, 0, 375, 768}, {699, 0, 312, 214}},
        {"deck window, room below", kLarge, {120, 0, 1040, 792}, {120, 792, 312, 214}},
        {"deck window filling the small screen", kSmall, {0, 0, 1024, 768}, {712, 554, 312, 214}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The preview and the slide list fill the left column below the control bar.
        const QRect preview(c.owner.x() + 5, c.owner.y() + 90, 355, 266);
        const QRect list(c.owner.x() + 5, preview.bottom() + 1, 355, c.owner.height() - 90 - 266 - 40);
        const QRect place = placeClearOf(tips, c.owner, {{preview, list}}, c.screen);
        EXPECT_EQ(place.size(), tips);
        EXPECT_TRUE(c.screen.contains(place)) << testing::PrintToString(place);
        EXPECT_FALSE(place.intersects(preview)) << testing::PrintToString(place);
        EXPECT_FALSE(place.intersects(list)) << testing::PrintToString(place);
        EXPECT_EQ(place, c.expected);
    }
    // The deck window filling the small screen, with the slide and the notes' controls
    // (font size and Expand) at its bottom right: the tips go over the notes, left of them.
    {
        const QRect owner = kSmall;
        const QRect preview(5, 90, 355, 266);
        const QRect list(5, 356, 355, 380);
        const QRect slide(369, 43, 644, 484);
        const QRect fontSize(970, 665, 16, 40);
        const QRect expand(939, 710, 80, 26);
        const QRect place = placeClearOf(tips, owner, {{preview, list, slide, fontSize, expand}}, kSmall);
        EXPECT_TRUE(kSmall.contains(place)) << testing::PrintToString(place);
        for (const QRect& part : {preview, list, slide, fontSize, expand})
            EXPECT_FALSE(place.intersects(part)) << testing::PrintToString(place) << " over " << testing::PrintToString(part);
        EXPECT_EQ(place, QRect(627, 554, 312, 214));
    }
    // No place is clear: the one that covers least, still on the screen.
    const QRect everything(0, 0, 1024, 700);
    const QRect least = placeClearOf(tips, kSmall, {{everything}}, kSmall);
    EXPECT_TRUE(kSmall.contains(least));
    EXPECT_EQ(least, QRect(712, 554, 312, 214));
}

// The main window at its least size in the bottom right corner of the small screen: no
// room beside it and nothing inside it clear of the preview, the list and the slide. The
// tips stay clear of the title and menu bars, the buttons and the notes' controls, where a
// corner of the screen would lie over the bars.
TEST(WindowPlacement, WithoutRoomTheTipsStayClearOfTheBarsAndButtons)
{
    const QSize tips(312, 214);
    const QRect owner(15, 126, 1008, 637);
    const QRect bars(owner.left(), owner.top(), owner.width(), 50);
    const QRect buttons(owner.left() + 5, bars.bottom() + 1, 998, 40);
    const QRect fontSize(970, 680, 16, 40);
    const QRect expand(939, 726, 80, 26);
    const QRect preview(owner.left() + 5, buttons.bottom() + 1, 355, 266);
    const QRect list(owner.left() + 5, preview.bottom() + 1, 355, 250);
    const QRect slide(380, buttons.bottom() + 1, 644, 488);
    const QList<QRect> keepClear {bars, buttons, fontSize, expand};
    const QRect place = placeClearOf(tips, owner, {keepClear, {preview, list, slide}}, kSmall);
    EXPECT_TRUE(kSmall.contains(place)) << testing::PrintToString(place);
    for (const QRect& part : keepClear)
        EXPECT_FALSE(place.intersects(part)) << testing::PrintToString(place) << " over " << testing::PrintToString(part);
    EXPECT_TRUE(place.intersects(owner)) << testing::PrintToString(place) << " away from the window";
}

// The main window at its least size at the bottom left of the small screen, with floating
// windows open over it: a window that finds no clear place never goes over the title and
// menu bars or the buttons, however little of them it would cover; of the places clear of
// those, it takes the one that covers least of the other windows, then of the preview, the
// slide list and the slide.
TEST(WindowPlacement, TheBarsAndButtonsCountBeforeTheOtherWindows)
{
    const QRect owner(0, 106, 1010, 662);
    const QList<QRect> barsAndButtons {
        {0, 106, 1010, 43}, // title and menu bars
        {5, 150, 350, 36}, // Record, Screen, Play, Next
        {5, 715, 350, 23}, // the slide list's Previous and Next
        {925, 640, 80, 22}, // Load
        {955, 668, 20, 40}, // font size
        {925, 715, 80, 23}, // Expand
    };
    const QRect preview(5, 191, 350, 256);
    const QRect list(5, 453, 350, 256);
    const QRect slide(361, 149, 644, 484);
    const QRect notes(588, 145, 422, 385);
    const QRect meter(160, 454, 195, 314);
    const QRect console(0, 186, 562, 345);
    struct Case {
        const char* what;
        QSize size;
        QList<QRect> windows;
        QList<QRect> contents;
        QRect expected;
    };
    const Case cases[] = {
        {"the command window beside the notes and the meter", {562, 345}, {notes, meter}, {}, {0, 186, 562, 345}},
        {"the command window with the others over most of the window", {562, 345},
            {{500, 150, 510, 560}, {0, 186, 499, 520}}, {}, {355, 423, 562, 345}},
        {"the tips with the notes, the meter and the command window", {302, 209}, {notes, meter, console},
            {preview, list, slide}, {355, 559, 302, 209}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect place = placeClearOf(c.size, owner, {barsAndButtons, c.windows, c.contents}, kSmall);
        EXPECT_EQ(place.size(), c.size);
        EXPECT_TRUE(kSmall.contains(place)) << testing::PrintToString(place);
        for (const QRect& part : barsAndButtons)
            EXPECT_FALSE(place.intersects(part)) << testing::PrintToString(place) << " over " << testing::PrintToString(part);
        EXPECT_EQ(place, c.expected);
    }
}

// A floating window left partly off the screen comes back onto it near where it was, clear
// of the main window's controls that pushing it onto the screen would cover: the meter
// left past the right edge across the Expand button, the notes past the bottom edge over it.
TEST(WindowPlacement, APlacePartlyOffTheScreenComesBackClearOfTheControls)
{
    const QRect expand(1070, 730, 80, 26);
    const QRect fontSize(1100, 680, 16, 40);
    const QRect bars(125, 0, 1032, 75);
    const QList<QRect> keepClear {bars, fontSize, expand};
    struct Case {
        const char* what;
        QRect left;
    };
    const Case cases[] = {
        {"meter past the right edge", {1177, 468, 205, 344}},
        {"notes past the bottom edge", {850, 821, 432, 415}},
        {"meter at the top right corner, over the bars", {1200, -20, 205, 344}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect back = WindowPlacement::bringBackClearOf(c.left, {keepClear}, kLarge);
        EXPECT_EQ(back.size(), c.left.size());
        EXPECT_TRUE(kLarge.contains(back)) << testing::PrintToString(back);
        for (const QRect& part : keepClear)
            EXPECT_FALSE(back.intersects(part)) << testing::PrintToString(back) << " over " << testing::PrintToString(part);
        // Near where it was: moved no further than onto the screen and past the controls.
        const QRect fitted = fitFrame(c.left, kLarge);
        EXPECT_LE((back.topLeft() - fitted.topLeft()).manhattanLength(), 500) << testing::PrintToString(back);
    }
    // Wholly on the screen, where the user left it, even over the controls.
    const QRect overExpand(1000, 600, 205, 344);
    EXPECT_EQ(WindowPlacement::bringBackClearOf(overExpand, {keepClear}, kLarge), overExpand);
}

// A window shown anywhere opens on the available area of its screen.
TEST(WindowPlacement, ShownWindowsAreKeptOnTheirScreen)
{
    WindowPlacement::keepAllWindowsOnScreen();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget below;
    below.setGeometry(available.x() + 20, available.bottom() - 50, 200, 150);
    below.show();
    EXPECT_TRUE(available.contains(below.frameGeometry())) << testing::PrintToString(below.frameGeometry());
    EXPECT_LE(below.frameGeometry().left(), available.x() + 20); // moved up, not sideways
    EXPECT_EQ(below.frameGeometry().bottom(), available.bottom());

    QWidget popup(nullptr, Qt::Popup); // menus and lists place themselves
    popup.setGeometry(available.right() - 10, available.y() + 10, 100, 100);
    popup.show();
    EXPECT_EQ(popup.x(), available.right() - 10);
}

// Windows narrower than their title are widened to show all of it: the title in a title
// bar's bold type, with room for the bar's icon, its three buttons and its ends, which
// take openbox 107 pixels.
TEST(WindowPlacement, WindowsShowTheirWholeTitle)
{
    CaptureEngine engine(std::make_shared<FakeCaptureCatalogue>(), QStringLiteral("ffmpeg"));
    const struct {
        const char* title;
        std::function<std::unique_ptr<QWidget>()> make;
    } cases[] = {
        {"Adjust Slide Sync", [] { return std::make_unique<SkewDialog>(); }},
        {"Adjust Audio Sync", [] { return std::make_unique<SyncDialog>(); }},
        {"Audio Capture Volume", [&engine] { return std::make_unique<AudioCaptureVolumeDialog>(engine); }},
    };
    QFont bold = QApplication::font();
    bold.setBold(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const std::unique_ptr<QWidget> window = c.make();
        window->show();
        EXPECT_EQ(window->windowTitle(), QString::fromLatin1(c.title));
        EXPECT_GE(window->width(), QFontMetrics(bold).horizontalAdvance(window->windowTitle()) + 110);
        window->resize(100, window->height()); // the user cannot make it narrower either
        EXPECT_GE(window->width(), QFontMetrics(bold).horizontalAdvance(window->windowTitle()) + 110);
    }
}

} // namespace

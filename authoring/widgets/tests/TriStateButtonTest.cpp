/*
 * Drives a TriStateButton with synthetic Qt events and checks its size, the picture it shows and
 * the signals it emits. The fixture writes the signals as strings into events and, except for
 * KeyUp, notes the face seen at that moment in faces, so a test can compare the order of signals
 * and the state behind them. Tests of sizes and stored properties build a bare button instead.
 * Pixmaps and widgets need a QApplication, which has to exist before a test constructs either.
 */
#include "TriStateButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

QPixmap picture(int width, int height, Qt::GlobalColor color)
{
    QPixmap pixmap(width, height);
    pixmap.fill(color);
    return pixmap;
}

// The three pictures share one size and differ in colour, so comparing images tells which face is
// shown. Members are initialised before SetUp() runs, so the pixmaps are ready there although they
// are declared after the button.
class TriStateButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        button.setImageUp(up);
        button.setImageDown(down);
        button.setImageDisabled(disabled);
        button.show();

        // The slots run during the emit, so currentFace() gives the face at the moment of the
        // signal, not the one left once the event has been handled.
        connect(&button, &TriStateButton::MouseDown, [this](short b, short s, float, float) {
            events << QStringLiteral("MouseDown %1 %2").arg(b).arg(s);
            faces << button.currentFace();
        });
        connect(&button, &TriStateButton::MouseUp, [this](short b, short s, float, float) {
            events << QStringLiteral("MouseUp %1 %2").arg(b).arg(s);
            faces << button.currentFace();
        });
        connect(&button, &QAbstractButton::clicked, [this] {
            events << QStringLiteral("Click");
            faces << button.currentFace();
        });
        connect(&button, &TriStateButton::KeyUp,
                [this](int key, short s) { events << QStringLiteral("KeyUp %1 %2").arg(key).arg(s); });
    }
    // The fixture is not a QObject, so it needs this way to QObject::connect. No context object is
    // passed: the slots capture the fixture and stay connected as long as the button lives.
    static void connect(TriStateButton* sender, auto signal, auto slot)
    {
        QObject::connect(sender, signal, slot);
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton which,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Qt lists the buttons held after the event: a press includes its own button, a release no
        // longer does. A move with a held button doesn't fit this rule and has to be built by
        // hand.
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(which)
                                                                        : Qt::NoButton;
        QMouseEvent event(type, at, button.mapToGlobal(at), which, held, modifiers);
        QApplication::sendEvent(&button, &event);
    }

    TriStateButton button;
    QPixmap up = picture(32, 24, Qt::green);
    QPixmap down = picture(32, 24, Qt::red);
    QPixmap disabled = picture(32, 24, Qt::gray);
    QStringList events;
    QList<TriStateButton::Face> faces;
};

using Face = TriStateButton::Face;

TEST(TriStateButtonSize, TakesTheSizeOfItsFirstPicture)
{
    const struct {
        const char* name;
        QSize up, down, disabled;  // empty: not set
        QSize expected;
    } cases[] = {
        {"UpOnly", {32, 24}, {}, {}, {32, 24}},
        {"UpWins", {32, 24}, {50, 50}, {60, 60}, {32, 24}},
        {"DownBeforeDisabled", {}, {40, 30}, {60, 60}, {40, 30}},
        {"DisabledOnly", {}, {}, {20, 10}, {20, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TriStateButton button;
        button.resize(200, 100);  // the host's size gives way to the picture
        // The setters run in the order up, down, disabled. In UpWins the later 50 by 50 and 60 by
        // 60 pictures must leave 32 by 24 in place.
        if (!c.up.isEmpty())
            button.setImageUp(picture(c.up.width(), c.up.height(), Qt::green));
        if (!c.down.isEmpty())
            button.setImageDown(picture(c.down.width(), c.down.height(), Qt::red));
        if (!c.disabled.isEmpty())
            button.setImageDisabled(picture(c.disabled.width(), c.disabled.height(), Qt::gray));
        EXPECT_EQ(button.size(), c.expected);
        // Once a picture is set, a resize by the host must have no effect, and sizeHint() must
        // agree so that layouts ask for the same size.
        button.resize(300, 300);
        EXPECT_EQ(button.size(), c.expected);
        EXPECT_EQ(button.sizeHint(), c.expected);
    }
}

TEST(TriStateButtonSize, ADensePictureCoversTheSizeItStandsFor)
{
    TriStateButton button;
    QPixmap dense = picture(64, 48, Qt::green);
    // At a ratio of 2 the 64 by 48 device pixels stand for 32 by 24 logical ones, the unit of
    // widget sizes.
    dense.setDevicePixelRatio(2.0);
    button.setImageUp(dense);
    EXPECT_EQ(button.size(), QSize(32, 24));
    EXPECT_EQ(button.sizeHint(), QSize(32, 24));
}

TEST(TriStateButtonSize, WithoutPicturesTheHostsSizeStands)
{
    TriStateButton button;
    button.resize(90, 40);
    EXPECT_EQ(button.size(), QSize(90, 40));
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(TriStateButtonTest, ShowsThePressedPictureOnlyWhileTheMouseIsDown)
{
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.currentFace(), Face::Up);  // hovering changes nothing

    mouse(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    // QPixmap has no equality operator, so the pixels are compared as images.
    EXPECT_EQ(button.currentPicture().toImage(), down.toImage());
    mouse(QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton);
    EXPECT_EQ(button.currentPicture().toImage(), up.toImage());

    EXPECT_EQ(events, QStringList({"MouseDown 1 0", "MouseUp 1 0", "Click"}));
    // The second entry shows that the up picture is back before MouseUp is emitted, not after it.
    EXPECT_EQ(faces, QList<Face>({Face::Down, Face::Up, Face::Up}));
}

TEST_F(TriStateButtonTest, ReleasedOutsideRestoresWithoutAClick)
{
    mouse(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    // No button causes a move, hence NoButton, while the left one is listed as held. The point
    // (100, 100) lies outside the 32 by 24 button.
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 100), button.mapToGlobal(QPointF(100, 100)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &move);
    EXPECT_EQ(button.currentFace(), Face::Down);  // still held
    mouse(QEvent::MouseButtonRelease, {100, 100}, Qt::LeftButton);
    EXPECT_EQ(button.currentFace(), Face::Up);
    EXPECT_EQ(events, QStringList({"MouseDown 1 0", "MouseUp 1 0"}));
}

// The second number adds up the modifiers: Shift 1, Control 2, Alt 4, so Shift with Control gives
// 3. The left button counts as 1 and the right as 2, and the right one gives no Click.
TEST_F(TriStateButtonTest, ReportsButtonsAndShiftStates)
{
    mouse(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::ShiftModifier);
    mouse(QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::ShiftModifier);
    mouse(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
    // Released without modifiers after a press with two: the expected 0 means MouseUp reads its
    // own event instead of keeping the state of the press.
    mouse(QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton);
    mouse(QEvent::MouseButtonPress, {5, 5}, Qt::RightButton, Qt::AltModifier);
    mouse(QEvent::MouseButtonRelease, {5, 5}, Qt::RightButton);
    EXPECT_EQ(events, QStringList({"MouseDown 1 1", "MouseUp 1 1", "Click", "MouseDown 1 3",
                                   "MouseUp 1 0", "Click", "MouseDown 2 4", "MouseUp 2 0"}));
}

TEST_F(TriStateButtonTest, DisabledShowsTheDisabledPictureAndRaisesNothing)
{
    button.setEnabled(false);
    EXPECT_EQ(button.currentFace(), Face::Disabled);
    EXPECT_EQ(button.currentPicture().toImage(), disabled.toImage());
    mouse(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton);
    EXPECT_TRUE(events.isEmpty());

    // The ignored press must leave no trace: enabled again, the button shows Up.
    button.setEnabled(true);
    EXPECT_EQ(button.currentFace(), Face::Up);
    EXPECT_EQ(button.currentPicture().toImage(), up.toImage());
}

TEST_F(TriStateButtonTest, KeyUpCarriesTheKey)
{
    EXPECT_TRUE(button.focusPolicy() & Qt::TabFocus);
    // sendEvent() delivers to the button whether or not it has focus, so the focus policy needs
    // its own check above.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F5, Qt::ShiftModifier);
    QApplication::sendEvent(&button, &release);
    EXPECT_EQ(events, QStringList({QStringLiteral("KeyUp %1 1").arg(int(Qt::Key_F5))}));
}

TEST(TriStateButtonProperties, KeepsTheStoredOnlyProperties)
{
    TriStateButton button;
    EXPECT_EQ(button.BackColor(), QColor(0, 0, 0));
    EXPECT_EQ(button.BorderStyle(), 0);
    button.setBackColor(Qt::blue);
    button.setBorderStyle(1);
    // Set through C++ but read by name: property() returns an invalid QVariant for an unknown
    // name, so this also checks that both are exposed under these names.
    EXPECT_EQ(button.property("BackColor").value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(button.property("BorderStyle").toInt(), 1);
}

}  // namespace

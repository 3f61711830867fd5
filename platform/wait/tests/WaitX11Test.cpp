#include "Wait.h"
#include "WaitWindows.h"

#include "InputAim.h"

#include "FakeKeyboard.h"
#include "FakePointer.h"
#include "WaitUntil.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <qpa/qplatformnativeinterface.h>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

class Window : public QWidget {
public:
    Window()
    {
        button = new QPushButton(QStringLiteral("Act"), this);
        button->setGeometry(10, 10, 180, 60);
        QObject::connect(button, &QPushButton::clicked, this,
                         [this] { log << QStringLiteral("click at depth %1").arg(waiting::depth()); });
        resize(200, 80);
    }
    QStringList log;
    QPushButton* button;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        log << QStringLiteral("close at depth %1").arg(waiting::depth());
        QWidget::closeEvent(event);
    }
};

// Shown, framed by the window manager and active, so that a click lands on it. The windows
// of other programs on the same display (tests running beside these) would take a click made
// where they open over it: the window is kept above them.
void showActive(QWidget& window, QPoint at)
{
    window.setWindowFlag(Qt::WindowStaysOnTopHint);
    window.move(at);
    window.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.isVisible() && window.windowHandle()->isExposed(); },
                                       30000));
    window.activateWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.isActiveWindow(); }, 30000));
    testsupport::runEventsFor(100);
}

QPoint centreOf(QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

constexpr xcb_keysym_t kEscape = 0xff1b;

// One reading of the X server's clock, as the program takes it, whose answer came back
// `lateMs` late: the server read its clock at the last moment.
waiting::held::ClockReading readingOfTheServersClock(qint64 lateMs)
{
    const qint64 before = waiting::held::now();
    void* answer = QGuiApplication::platformNativeInterface()->nativeResourceForScreen(
        QByteArrayLiteral("gettimestamp"), QGuiApplication::primaryScreen());
    const qint64 after = waiting::held::now();
    return {before - lateMs, qint64(static_cast<quint32>(reinterpret_cast<quintptr>(answer))), after};
}

// The window that has the keyboard as the X server sees it, or 0 when it cannot be asked.
xcb_window_t keyboardFocus()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t focus = 0;
    if (!xcb_connection_has_error(c)) {
        if (xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)) {
            focus = reply->focus;
            std::free(reply);
        }
    }
    xcb_disconnect(c);
    return focus;
}

} // namespace

TEST(WaitX11Test, AClickAndACloseMadeThroughTheServerDuringAWaitComeAfterIt)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Window window;
    showActive(window, QPoint(100, 100));

    waiting::Loop loop;
    QString sent;
    QTimer::singleShot(0, [&] {
        sent = x11::testing::clickAt(centreOf(window.button));
        if (sent.isEmpty())
            sent = x11::testing::askToClose(window.winId());
        // The server has the click and the window manager the request; the wait goes on
        // until both have surely reached us, and ends only then.
        QTimer::singleShot(1500, [&] { loop.quit(); });
    });
    ASSERT_TRUE(loop.exec());
    ASSERT_EQ(sent, QString());
    EXPECT_TRUE(window.log.isEmpty()) << window.log.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(window.isVisible());

    ASSERT_TRUE(testsupport::waitUntil([&] { return window.log.size() == 2; }, 30000))
        << window.log.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(window.log, (QStringList{QStringLiteral("click at depth 0"), QStringLiteral("close at depth 0")}));
}

TEST(WaitX11Test, TheCancelOfAMarkedProgressWindowEndsTheWaitAndTheMainWindowRefusesInput)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Window window;
    showActive(window, QPoint(100, 100));

    waiting::Loop loop;
    QDialog progress;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &progress);
    cancel->setGeometry(10, 10, 180, 60);
    progress.resize(200, 80);
    QObject::connect(cancel, &QPushButton::clicked, [&] { loop.quit(); });
    waiting::LetThrough letThrough(&progress);
    showActive(progress, QPoint(500, 300));

    QString sent;
    QTimer::singleShot(0, [&] {
        sent = x11::testing::clickAt(centreOf(window.button));
        if (sent.isEmpty())
            sent = x11::testing::clickAt(centreOf(cancel));
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] { loop.quit(); });
    limit.start(30000);
    EXPECT_TRUE(loop.exec());
    ASSERT_EQ(sent, QString());
    EXPECT_TRUE(limit.isActive()) << "Cancel did not end the wait";
    progress.hide();
    testsupport::runEventsFor(300);
    EXPECT_TRUE(window.log.isEmpty()) << window.log.join(QStringLiteral("; ")).toStdString();
}

// Keys pressed on the keyboard while the program waits go to the window that has the keyboard
// then, when it is the window the user was in as the work began; pressed after the window the
// user was in closed (an editor's OK starts the work), they go nowhere.
TEST(WaitX11Test, AKeyMadeDuringAWaitGoesOnlyWhereTheUserWas)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    struct Case {
        const char* name;
        bool throughTheEditor;
        bool windowStays;
    };
    const Case cases[] = {
        {"Escape in the window that started the work", false, false},
        {"Escape after the editor whose OK started the work closed", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The windows of other programs on the display (tests running beside this one) may
        // take the keyboard at any moment: a case whose key the server gave elsewhere runs again.
        bool done = false;
        for (int attempt = 0; attempt < 5 && !done; ++attempt) {
            QDialog window;
            window.setWindowTitle(QStringLiteral("Statistics"));
            auto* act = new QPushButton(QStringLiteral("Act"), &window);
            act->setGeometry(10, 10, 180, 60);
            window.resize(200, 80);
            QDialog editor;
            editor.setWindowTitle(QStringLiteral("Editor"));
            auto* ok = new QPushButton(QStringLiteral("OK"), &editor);
            ok->setGeometry(10, 10, 180, 60);
            editor.resize(200, 80);
            QObject::connect(ok, &QPushButton::clicked, &editor, &QDialog::accept);
            QString sent;
            bool waited = false;
            bool keyElsewhere = false;
            QObject::connect(act, &QPushButton::clicked, [&] {
                if (c.throughTheEditor) {
                    editor.move(450, 300);
                    QTimer::singleShot(0, [&] {
                        if (testsupport::waitUntil([&] { return editor.isActiveWindow(); }, 30000))
                            sent = x11::testing::clickAt(centreOf(ok));
                        else
                            sent = QStringLiteral("the editor did not come up");
                    });
                    editor.exec();
                }
                // The work waits; the user presses Escape meanwhile, and the wait goes on until
                // the key has surely reached the program.
                QTimer::singleShot(0, [&] {
                    if (!sent.isEmpty())
                        return;
                    // The window that started the work must have the keyboard throughout.
                    const bool oursBefore = c.throughTheEditor || keyboardFocus() == window.winId();
                    sent = x11::testing::pressChord({kEscape});
                    keyElsewhere = !oursBefore || (!c.throughTheEditor && keyboardFocus() != window.winId());
                });
                waiting::pause(1500);
                waited = true;
            });
            showActive(window, QPoint(100, 100));
            ASSERT_EQ(x11::testing::clickAt(centreOf(act)), QString());
            ASSERT_TRUE(testsupport::waitUntil([&] { return waited; }, 60000));
            ASSERT_EQ(sent, QString());
            testsupport::runEventsFor(500);
            if (keyElsewhere)
                continue;
            EXPECT_EQ(window.isVisible(), c.windowStays);
            done = true;
        }
        EXPECT_TRUE(done) << "the keyboard was never the program's when the key was pressed";
    }
}

// A key is placed on the program's clock through the X server's: an answer of the server's
// clock that came late places every key up to as much before the moment it was made, and the
// allowance holds that much. Return pressed just after the default button was disabled is
// refused, even though it is placed before that, where the button was enabled; what the user
// types next reaches the window.
TEST(WaitX11Test, ReturnPressedAfterItsButtonWasDisabledIsRefusedWhateverTheServersClockSays)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The windows of other programs on the display (tests running beside this one) may take
    // the keyboard at any moment: a key the server gave elsewhere is pressed again.
    bool done = false;
    for (int attempt = 0; attempt < 5 && !done; ++attempt) {
        QDialog window;
        window.setWindowTitle(QStringLiteral("Statistics"));
        auto* edit = new QLineEdit(&window);
        edit->setGeometry(10, 10, 180, 30);
        auto* target = new QPushButton(QStringLiteral("Target"), &window);
        target->setGeometry(10, 50, 180, 30);
        target->setDefault(true);
        target->setFocusPolicy(Qt::NoFocus);
        QStringList log;
        QObject::connect(target, &QPushButton::clicked, [&] { log << QStringLiteral("target clicked"); });
        QObject::connect(edit, &QLineEdit::textEdited, [&](const QString& text) { log << "typed " + text; });
        window.resize(200, 90);
        showActive(window, QPoint(100, 100));
        edit->setFocus();

        // The server's time came a second after it was asked for: its clock is taken as half
        // a second further ahead of ours than it is, give or take half a second.
        ASSERT_NE(readingOfTheServersClock(0).server, 0);
        waiting::held::placeServerClock({readingOfTheServersClock(1000)});
        waiting::Loop loop;
        QString sent;
        bool keyElsewhere = false;
        QTimer::singleShot(0, [&] {
            // The work disables the button; the user presses Return right after, then types.
            target->setEnabled(false);
            const bool oursBefore = keyboardFocus() == window.winId();
            sent = x11::testing::pressChord({x11::testing::kReturn});
            if (sent.isEmpty())
                sent = x11::testing::pressChord({x11::testing::kQ});
            keyElsewhere = !oursBefore || keyboardFocus() != window.winId();
            // The wait goes on until the key has surely reached the program; the button is
            // enabled again as the work ends.
            QTimer::singleShot(1500, [&] {
                target->setEnabled(true);
                loop.quit();
            });
        });
        ASSERT_TRUE(loop.exec());
        ASSERT_EQ(sent, QString());
        testsupport::runEventsFor(500);
        // The server's clock as it is, for what follows.
        waiting::held::placeServerClock({readingOfTheServersClock(0)});
        if (keyElsewhere)
            continue;
        EXPECT_EQ(log, QStringList{QStringLiteral("typed q")}) << log.join(QStringLiteral("; ")).toStdString();
        done = true;
    }
    EXPECT_TRUE(done) << "the keyboard was never the program's when the key was pressed";
}

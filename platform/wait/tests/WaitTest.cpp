#include "Wait.h"
#include "WaitWindows.h"

#include "InputAim.h"

#include "UserInput.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <qpa/qwindowsysteminterface.h>
#include <qpa/qwindowsysteminterface_p.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace ui = testsupport::userinput;

namespace {

// A window whose controls write down what reaches them, and when: during a wait or after.
class Window : public QWidget {
public:
    Window()
    {
        auto* layout = new QVBoxLayout(this);
        button = new QPushButton(QStringLiteral("Act"), this);
        edit = new QLineEdit(this);
        layout->addWidget(button);
        layout->addWidget(edit);
        QObject::connect(button, &QPushButton::clicked, this,
                         [this] { log << QStringLiteral("click at depth %1").arg(waiting::depth()); });
        resize(200, 120);
    }
    QStringList log;
    int paints = 0;
    QPushButton* button;
    QLineEdit* edit;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        log << QStringLiteral("close at depth %1").arg(waiting::depth());
        QWidget::closeEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::white);
    }
};

void showAndSettle(QWidget& window)
{
    window.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.isVisible() && window.windowHandle(); }, 10000));
    testsupport::runEventsFor(50);
}

// Runs `during` from a timer once the wait has begun, then ends the wait when `until` holds
// (checked by the wait's own timers), or after a limit only a fault reaches.
bool waitWhile(const std::function<void()>& during, const std::function<bool()>& until = [] { return true; })
{
    waiting::Loop loop;
    bool sent = false;
    QTimer::singleShot(0, [&] {
        during();
        sent = true;
    });
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (sent && until())
            loop.quit();
    });
    check.start(20);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] { loop.quit(); });
    limit.start(30000);
    return loop.exec();
}

} // namespace

TEST(WaitTest, InputMadeDuringAWaitIsHandledAfterItInTheOrderItWasMade)
{
    Window window;
    showAndSettle(window);
    window.edit->setFocus();

    int paintsBefore = 0;
    int paintsDuring = 0;
    ASSERT_TRUE(waitWhile(
        [&] {
            ui::key(window.edit, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            ui::click(window.button);
            ui::closeWindow(&window);
            paintsBefore = window.paints;
            window.update();
        },
        [&] {
            // The windows still repaint while input waits.
            paintsDuring = window.paints;
            return paintsDuring > paintsBefore;
        }));
    EXPECT_GT(paintsDuring, paintsBefore);
    EXPECT_TRUE(window.log.isEmpty()) << window.log.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(window.edit->text(), QString());
    EXPECT_TRUE(window.isVisible());

    ASSERT_TRUE(testsupport::waitUntil([&] { return window.log.size() == 2; }, 10000));
    EXPECT_EQ(window.edit->text(), QStringLiteral("a"));
    EXPECT_EQ(window.log, (QStringList{QStringLiteral("click at depth 0"), QStringLiteral("close at depth 0")}));
    EXPECT_FALSE(window.isVisible());
}

TEST(WaitTest, EveryFormOfWaitHoldsInputAndEnds)
{
    struct Form {
        const char* name;
        std::function<bool()> run;
    };
    Window window;
    showAndSettle(window);
    const std::vector<Form> forms{
        {"pause", [] { return waiting::pause(150); }},
        {"until", [] {
             QElapsedTimer clock;
             clock.start();
             return waiting::until([&] { return clock.elapsed() >= 150; }, 10);
         }},
        {"pump", [] {
             QElapsedTimer clock;
             clock.start();
             while (clock.elapsed() < 150)
                 waiting::pump();
             return true;
         }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        window.log.clear();
        QTimer::singleShot(0, [&] { ui::click(window.button); });
        int depthDuring = -1;
        QTimer::singleShot(50, [&] { depthDuring = waiting::depth(); });
        EXPECT_TRUE(form.run());
        EXPECT_EQ(depthDuring, 1);
        EXPECT_TRUE(window.log.isEmpty()) << window.log.join(QStringLiteral("; ")).toStdString();
        EXPECT_TRUE(testsupport::waitUntil([&] { return !window.log.isEmpty(); }, 10000));
        EXPECT_EQ(window.log, QStringList{QStringLiteral("click at depth 0")});
    }
}

TEST(WaitTest, AClickThatStartsAWaitMakesTheNextClickWaitForIt)
{
    Window window;
    showAndSettle(window);
    QStringList order;
    int clicks = 0;
    QObject::disconnect(window.button, &QPushButton::clicked, nullptr, nullptr);
    QObject::connect(window.button, &QPushButton::clicked, [&] {
        const int n = ++clicks;
        order << QStringLiteral("start %1").arg(n);
        if (n == 1) {
            // The second click is made while the first one's work waits.
            QTimer::singleShot(0, [&] { ui::click(window.button); });
            waiting::pause(200);
        }
        order << QStringLiteral("end %1").arg(n);
    });
    ui::click(window.button);
    ASSERT_TRUE(testsupport::waitUntil([&] { return order.size() == 4; }, 10000));
    EXPECT_EQ(order, (QStringList{QStringLiteral("start 1"), QStringLiteral("end 1"), QStringLiteral("start 2"),
                                  QStringLiteral("end 2")}));
}

namespace {

// A progress window with a Cancel that ends the wait.
struct Progress {
    explicit Progress(waiting::Loop& loop)
    {
        dialog = std::make_unique<QDialog>();
        cancel = new QPushButton(QStringLiteral("Cancel"), dialog.get());
        QObject::connect(cancel, &QPushButton::clicked, [&loop] { loop.quit(); });
        dialog->resize(160, 60);
    }
    std::unique_ptr<QDialog> dialog;
    QPushButton* cancel;
};

} // namespace

TEST(WaitTest, AMarkedProgressWindowTakesInputWhileTheOthersRefuseIt)
{
    struct Case {
        const char* name;
        bool showBeforeTheWait;
    };
    for (const Case& c : {Case{"shown before", true}, Case{"shown during", false}}) {
        SCOPED_TRACE(c.name);
        Window window;
        showAndSettle(window);
        waiting::Loop loop;
        Progress progress(loop);
        waiting::LetThrough letThrough(progress.dialog.get());
        EXPECT_EQ(progress.dialog->windowModality(), Qt::ApplicationModal);
        if (c.showBeforeTheWait)
            showAndSettle(*progress.dialog);
        else
            QTimer::singleShot(0, [&] { progress.dialog->show(); });
        // Once the progress is up, a click on the main window, then one on Cancel.
        QTimer::singleShot(0, [&] {
            testsupport::waitUntil([&] { return progress.dialog->isVisible(); }, 10000);
            testsupport::runEventsFor(50);
            ui::click(window.button);
            ui::closeWindow(&window);
            ui::click(progress.cancel);
        });
        QTimer limit;
        limit.setSingleShot(true);
        bool limitReached = false;
        QObject::connect(&limit, &QTimer::timeout, [&] {
            limitReached = true;
            loop.quit();
        });
        limit.start(30000);
        EXPECT_TRUE(loop.exec());
        EXPECT_FALSE(limitReached) << "Cancel did not end the wait";
        progress.dialog->hide();
        testsupport::runEventsFor(100);
        // What the main window was sent while the progress was up was refused, not kept.
        EXPECT_TRUE(window.log.isEmpty()) << window.log.join(QStringLiteral("; ")).toStdString();
        EXPECT_TRUE(window.isVisible());
    }
}

TEST(WaitTest, AModalDialogThatIsNotMarkedHasItsInputHeld)
{
    // A dialog's OK that calls a service: a second press made during the call comes after it.
    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    dialog.resize(100, 60);
    QStringList order;
    int presses = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] {
        const int n = ++presses;
        order << QStringLiteral("start %1").arg(n);
        if (n == 1) {
            QTimer::singleShot(0, [&] { ui::click(ok); });
            waiting::pause(200);
        }
        order << QStringLiteral("end %1").arg(n);
    });
    showAndSettle(dialog);
    ui::click(ok);
    ASSERT_TRUE(testsupport::waitUntil([&] { return order.size() == 4; }, 10000));
    EXPECT_EQ(order, (QStringList{QStringLiteral("start 1"), QStringLiteral("end 1"), QStringLiteral("start 2"),
                                  QStringLiteral("end 2")}));
}

TEST(WaitTest, InputHeldForAWindowThatClosedMeanwhileGoesNowhere)
{
    // A dialog's OK that calls a service and then closes the dialog: a second press, or
    // Return, made during the call meets a dialog that is gone.
    struct Case {
        const char* name;
        std::function<void(QPushButton*)> again;
    };
    const Case cases[] = {
        {"click", [](QPushButton* ok) { ui::click(ok); }},
        {"Return", [](QPushButton* ok) { ui::key(ok, Qt::Key_Return); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog dialog;
        dialog.setWindowModality(Qt::ApplicationModal);
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        ok->setDefault(true);
        dialog.resize(100, 60);
        int presses = 0;
        QObject::connect(ok, &QPushButton::clicked, [&] {
            if (++presses == 1) {
                QTimer::singleShot(0, [&] { c.again(ok); });
                waiting::pause(200);
            }
            dialog.accept();
        });
        showAndSettle(dialog);
        ok->setFocus();
        ui::click(ok);
        ASSERT_TRUE(testsupport::waitUntil([&] { return presses > 0 && !dialog.isVisible(); }, 10000));
        testsupport::runEventsFor(100);
        EXPECT_EQ(presses, 1);
    }
}

TEST(WaitTest, AWaitEndsWhenTheApplicationQuits)
{
    // As in a program, the wait runs inside the application's own loop: quitting ends the
    // wait, then that loop, and leaves the application as it was for what follows.
    Window window;
    showAndSettle(window);
    std::optional<bool> waited;
    bool limitReached = false;
    Qt::CursorShape pointerAfter = Qt::BusyCursor;
    QTimer::singleShot(0, [&] {
        waiting::Loop loop;
        // Long enough for the busy sign to show before the application quits.
        QTimer::singleShot(waiting::kBusySignDelayMs * 2, [] { QCoreApplication::exit(0); });
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [&] {
            limitReached = true;
            loop.quit();
        });
        limit.start(30000);
        waited = loop.exec();
        pointerAfter = window.windowHandle()->cursor().shape();
    });
    QCoreApplication::exec();
    ASSERT_TRUE(waited.has_value());
    EXPECT_FALSE(*waited);
    EXPECT_FALSE(limitReached);
    EXPECT_EQ(pointerAfter, Qt::ArrowCursor) << "the busy sign outlived the wait";
}

// Work that a timer starts runs outside every wait: at once when none is in progress,
// otherwise after the outermost one, even while the program keeps making short waits (a
// poll every few milliseconds), and never once its context has gone.
TEST(WaitTest, WorkDueDuringAWaitRunsAfterIt)
{
    struct Case {
        const char* name;
        bool inWait;        // asked for from inside a wait
        bool nested;        // from a pump inside that wait
        bool contextGoes;   // its context destroyed before the wait ends
    };
    const Case cases[] = {
        {"outside any wait", false, false, false},
        {"inside a wait", true, false, false},
        {"inside a pump inside a wait", true, true, false},
        {"its context gone first", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList log;
        auto context = std::make_unique<QObject>();
        const auto ask = [&] {
            waiting::afterWaits(context.get(), [&] { log << QStringLiteral("ran at depth %1").arg(waiting::depth()); });
            log << QStringLiteral("asked");
        };
        if (!c.inWait) {
            ask();
        } else {
            ASSERT_TRUE(waitWhile([&] {
                if (c.nested) {
                    QTimer::singleShot(0, [&] { ask(); });
                    waiting::pump();
                } else {
                    ask();
                }
                if (c.contextGoes)
                    context.reset();
            }));
        }
        // The program keeps making short waits: a poll of 2 ms every 5 ms.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [] { waiting::pause(2); });
        poll.start(5);
        testsupport::waitUntil([&] { return log.size() == 2; }, c.contextGoes ? 300 : 10000);
        poll.stop();
        if (c.contextGoes)
            EXPECT_EQ(log, QStringList{QStringLiteral("asked")});
        else if (c.inWait)
            EXPECT_EQ(log, (QStringList{QStringLiteral("asked"), QStringLiteral("ran at depth 0")}));
        else
            EXPECT_EQ(log, (QStringList{QStringLiteral("ran at depth 0"), QStringLiteral("asked")}));
    }
}

namespace {

// A window as the statistics report has them: a dialog with a button that starts work, a
// control that the user clicks meanwhile, a text box, and an editor that the work may open
// first; everything that reaches them is written down.
class Desk : public QDialog {
public:
    Desk()
    {
        setWindowTitle(QStringLiteral("Desk"));
        auto* layout = new QVBoxLayout(this);
        act = new QPushButton(QStringLiteral("Act"), this);
        target = new QPushButton(QStringLiteral("Target"), this);
        edit = new QLineEdit(this);
        for (QWidget* w : {static_cast<QWidget*>(act), static_cast<QWidget*>(target), static_cast<QWidget*>(edit)})
            layout->addWidget(w);
        // The text box keeps the keyboard when the buttons are clicked.
        for (QPushButton* b : {act, target}) {
            b->setAutoDefault(false);
            b->setFocusPolicy(Qt::NoFocus);
        }
        QObject::connect(target, &QPushButton::clicked, this, [this] { log << QStringLiteral("target clicked"); });
        QObject::connect(this, &QDialog::rejected, this, [this] { log << QStringLiteral("desk closed"); });
        QObject::connect(edit, &QLineEdit::textEdited, this, [this](const QString& t) { log << "typed " + t; });
        resize(240, 160);

        editor.setWindowTitle(QStringLiteral("Editor"));
        editor.setModal(true);
        editorOk = new QPushButton(QStringLiteral("OK"), &editor);
        QObject::connect(editorOk, &QPushButton::clicked, &editor, &QDialog::accept);
        editor.resize(160, 80);
    }
    QStringList log;
    QPushButton* act;
    QPushButton* target;
    QLineEdit* edit;
    QDialog editor;
    QPushButton* editorOk;
};

// Runs `during` once a wait has begun, from inside it; the wait ends once `during` has run
// and the input it made has been sent. (Time passes inside it through waits, which hold
// the input as the outer one does.)
void waitWith(const std::function<void()>& during)
{
    ASSERT_TRUE(waitWhile(during));
}

// Returns once the clock that stamps the user's input has gone on to its next millisecond,
// without serving any event.
void nextMillisecond()
{
    const QElapsedTimer& events = QWindowSystemInterfacePrivate::eventTime;
    const qint64 start = events.elapsed();
    while (events.elapsed() == start) {
    }
}

// A box that the work opens after its wait, which takes the keyboard while the work goes on;
// the user closes it with the mouse once it is up.
void boxAfterTheWait(Desk& desk)
{
    QDialog box(&desk);
    box.setWindowTitle(QStringLiteral("Box"));
    auto* ok = new QPushButton(QStringLiteral("OK"), &box);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &box, [&] {
        desk.log << QStringLiteral("box answered by key");
        box.accept();
    });
    box.resize(120, 60);
    QTimer::singleShot(300, &box, [&] {
        desk.log << QStringLiteral("box closed by the user");
        box.reject();
    });
    box.show();
    waiting::until([&] { return box.isActiveWindow(); });
    box.exec();
}

} // namespace

// Input held during a wait is handled after it, on the window as the work left it: it acts
// where the user aimed it, and nowhere else.
TEST(WaitTest, HeldInputActsOnlyWhereItWasAimed)
{
    struct Case {
        const char* name;
        std::function<void(Desk&)> work;  // what a click on Act does
        QStringList expected;
    };
    const Case cases[] = {
        {"a click on a control that was disabled for the wait",
         [](Desk& d) {
             d.target->setEnabled(false);
             waitWith([&] { ui::click(d.target); });
             d.target->setEnabled(true);
         },
         {}},
        {"a click on a control enabled again before it",
         [](Desk& d) {
             d.target->setEnabled(false);
             waitWith([&] {
                 d.target->setEnabled(true);
                 waiting::pause(20);
                 ui::click(d.target);
             });
         },
         {QStringLiteral("target clicked")}},
        {"a click on a control disabled only after it",
         [](Desk& d) {
             waitWith([&] {
                 ui::click(d.target);
                 waiting::pause(20);
                 d.target->setEnabled(false);
                 d.target->setEnabled(true);
             });
         },
         {QStringLiteral("target clicked")}},
        {"a click on a control disabled the moment after it",
         [](Desk& d) {
             waitWith([&] {
                 ui::click(d.target);
                 nextMillisecond();
                 d.target->setEnabled(false);
                 waiting::pause(20);
                 d.target->setEnabled(true);
             });
         },
         {QStringLiteral("target clicked")}},
        {"a click on a window closed and opened again meanwhile",
         [](Desk& d) {
             d.editor.setModal(false);
             d.editor.show();
             QObject::connect(d.editorOk, &QPushButton::clicked, &d, [&] { d.log << QStringLiteral("editor OK"); });
             waitWith([&] {
                 ui::click(d.editorOk);
                 waiting::pause(20);
                 d.editor.hide();
                 d.editor.show();
             });
         },
         {}},
        {"Escape after the editor the user was in closed",
         [](Desk& d) {
             QTimer::singleShot(0, &d, [&] {
                 testsupport::waitUntil([&] { return d.editor.isVisible() && d.editor.isActiveWindow(); }, 10000);
                 ui::click(d.editorOk);
             });
             d.editor.exec();
             waitWith([] { ui::keyToKeyboard(Qt::Key_Escape); });
         },
         {}},
        {"Escape in a window the work opened before its wait",
         [](Desk& d) {
             QObject::connect(&d.editor, &QDialog::rejected, &d, [&] { d.log << QStringLiteral("editor closed"); });
             d.editor.show();
             // The window manager gives it the keyboard while the work goes on.
             waiting::until([&] { return d.editor.isActiveWindow(); });
             waitWith([] { ui::keyToKeyboard(Qt::Key_Escape); });
         },
         {QStringLiteral("editor closed")}},
        {"a key made in a window that did not have the keyboard then",
         [](Desk& d) {
             QObject::connect(&d.editor, &QDialog::rejected, &d, [&] { d.log << QStringLiteral("editor closed"); });
             d.editor.setModal(false);
             d.editor.show();
             waiting::until([&] { return d.editor.isActiveWindow(); });
             // The keyboard back in the desk as far as the program knows; the window system
             // names the editor as the window the key was made in.
             d.activateWindow();
             waiting::until([&] { return d.isActiveWindow(); });
             waitWith([&] { ui::key(d.editorOk, Qt::Key_Escape); });
         },
         {QStringLiteral("editor closed")}},
        {"Return while the default button was disabled",
         [](Desk& d) {
             d.target->setDefault(true);
             d.target->setEnabled(false);
             waitWith([] { ui::keyToKeyboard(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")); });
             d.target->setEnabled(true);
         },
         {}},
        {"typing in the window the user stays in",
         [](Desk& d) { waitWith([] { ui::keyToKeyboard(Qt::Key_A, Qt::NoModifier, QStringLiteral("a")); }); },
         {QStringLiteral("typed a")}},
        {"Return before a box the work opens after its wait",
         [](Desk& d) {
             waitWith([] { ui::keyToKeyboard(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")); });
             boxAfterTheWait(d);
         },
         {QStringLiteral("box closed by the user")}},
    };
    testsupport::userinput::KeyboardFallback windowManager;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        QObject::connect(desk.act, &QPushButton::clicked, &desk, [&] { c.work(desk); });
        showAndSettle(desk);
        desk.edit->setFocus();
        ui::click(desk.act);
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return waiting::depth() == 0 && QWindowSystemInterface::windowSystemEventsQueued() == 0; }, 10000));
        testsupport::runEventsFor(400);
        EXPECT_EQ(desk.log, c.expected) << desk.log.join(QStringLiteral("; ")).toStdString();
    }
}

// While the program waits for longer than a moment, its windows show the busy pointer, and
// afterwards what they showed before; a window that takes input during the wait keeps its own.
TEST(WaitTest, TheBusyPointerShowsWhileTheProgramWaitsLongerThanAMoment)
{
    using Shape = Qt::CursorShape;
    struct Case {
        const char* name;
        int waitMs;
        bool nested;
        bool progress;
        Shape before;
        Shape during;
    };
    const int longWait = waiting::kBusySignDelayMs * 3;
    const Case cases[] = {
        {"a short wait", waiting::kBusySignDelayMs / 3, false, false, Qt::ArrowCursor, Qt::ArrowCursor},
        {"a long wait", longWait, false, false, Qt::ArrowCursor, Qt::WaitCursor},
        {"a long wait over a pointer of the window's own", longWait, false, false, Qt::IBeamCursor, Qt::WaitCursor},
        {"waits one inside another", longWait, true, false, Qt::ArrowCursor, Qt::WaitCursor},
        {"a wait under a progress window", longWait, false, true, Qt::ArrowCursor, Qt::WaitCursor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        showAndSettle(window);
        if (c.before != Qt::ArrowCursor)
            window.windowHandle()->setCursor(c.before);
        waiting::Loop loop;
        Progress progress(loop);
        std::optional<waiting::LetThrough> letThrough;
        if (c.progress)
            letThrough.emplace(progress.dialog.get());
        Shape during = Qt::BlankCursor;
        Shape progressDuring = Qt::BlankCursor;
        Shape afterInner = Qt::BlankCursor;
        // The progress window comes up during the wait, as it does 500 ms into the work.
        QTimer::singleShot(c.waitMs / 4, [&] {
            if (c.progress)
                progress.dialog->show();
        });
        QTimer::singleShot(c.waitMs * 3 / 4, [&] {
            if (c.nested) {
                waiting::pause(waiting::kBusySignDelayMs / 3);
                afterInner = window.windowHandle()->cursor().shape();
            }
            during = window.windowHandle()->cursor().shape();
            if (c.progress)
                progressDuring = progress.dialog->windowHandle()->cursor().shape();
            loop.quit();
        });
        EXPECT_TRUE(loop.exec());
        testsupport::runEventsFor(20);
        EXPECT_EQ(during, c.during);
        if (c.nested)
            EXPECT_EQ(afterInner, c.during) << "the sign ended with the inner wait";
        if (c.progress)
            EXPECT_EQ(progressDuring, Qt::ArrowCursor) << "the progress window showed the busy pointer";
        EXPECT_EQ(window.windowHandle()->cursor().shape(), c.before) << "the pointer was not given back";
    }
}

// Work that waits in many short waits, each too short for the sign (a stop that polls its
// child process: a moment blocked on the child, then the events served; a delay made of short
// pauses), is busy for all of them together: the busy pointer shows once they have lasted
// longer than a moment, as over one long wait, and goes once the program waits for the user.
TEST(WaitTest, TheBusyPointerShowsOverManyShortWaitsAsOverOneLongOne)
{
    struct Case {
        const char* name;
        std::function<void()> shortWait;
    };
    const Case cases[] = {
        {"a child polled between served events",
         [] {
             QThread::msleep(50);
             waiting::pump();
         }},
        {"short pauses", [] { waiting::pause(20); }},
        {"short waits until a condition", [] { waiting::until([n = 0]() mutable { return ++n > 2; }, 5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        showAndSettle(window);
        std::optional<Qt::CursorShape> late;
        // Started from an event, as a click's handler starts its work.
        QTimer::singleShot(0, [&] {
            QElapsedTimer busy;
            busy.start();
            while (busy.elapsed() < waiting::kBusySignDelayMs * 3) {
                c.shortWait();
                if (busy.elapsed() > waiting::kBusySignDelayMs * 2)
                    late = window.windowHandle()->cursor().shape();
            }
        });
        ASSERT_TRUE(testsupport::waitUntil([&] { return late.has_value(); }, 30000));
        testsupport::runEventsFor(50);
        EXPECT_EQ(late.value_or(Qt::BlankCursor), Qt::WaitCursor);
        EXPECT_EQ(window.windowHandle()->cursor().shape(), Qt::ArrowCursor) << "the pointer was not given back";
    }
}

// A wait that shows a progress window refuses all input for the other windows: what was made
// before the progress window came up as well as what is made while it is up. Nothing of it
// acts after the wait (a second import or a take started behind the user's back).
TEST(WaitTest, InputMadeBeforeAProgressWindowCameUpIsRefusedWithTheRest)
{
    Window window;
    showAndSettle(window);
    waiting::Loop loop;
    Progress progress(loop);
    waiting::LetThrough letThrough(progress.dialog.get());
    QTimer::singleShot(0, [&] {
        ui::click(window.button);
        QTimer::singleShot(100, [&] {
            progress.dialog->show();
            testsupport::waitUntil([&] { return progress.dialog->isVisible(); }, 10000);
            testsupport::runEventsFor(50);
            ui::click(window.button);
            ui::click(progress.cancel);
        });
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] { loop.quit(); });
    limit.start(30000);
    EXPECT_TRUE(loop.exec());
    EXPECT_TRUE(limit.isActive()) << "Cancel did not end the wait";
    EXPECT_TRUE(window.log.isEmpty()) << window.log.join(QStringLiteral("; ")).toStdString();
    progress.dialog->hide();
    testsupport::waitUntil([] { return QWindowSystemInterface::windowSystemEventsQueued() == 0; }, 10000);
    testsupport::runEventsFor(200);
    EXPECT_TRUE(window.log.isEmpty()) << window.log.join(QStringLiteral("; ")).toStdString();
}

// A progress window that has the keyboard as the next step of the work begins (it came up for
// the step before, and closes by itself as the work ends) is not where the user types: what
// the user types meanwhile into the window the work leaves them in reaches it after the wait.
TEST(WaitTest, KeysTypedAfterAProgressWindowThatHadTheKeyboardClosedReachTheUsersWindow)
{
    testsupport::userinput::KeyboardFallback windowManager;
    Desk desk;
    showAndSettle(desk);
    desk.edit->setFocus();
    waiting::Loop loop;
    Progress progress(loop);
    waiting::LetThrough letThrough(progress.dialog.get());
    progress.dialog->show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return progress.dialog->isActiveWindow(); }, 10000));
    // The thread waits for input with the progress window in front, then the work goes on.
    testsupport::runEventsFor(50);
    QTimer::singleShot(0, [&] {
        waitWith([&] {
            progress.dialog->hide();
            waiting::until([&] { return desk.isActiveWindow(); });
            ui::keyToKeyboard(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            ui::keyToKeyboard(Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
        });
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return desk.log.size() >= 2; }, 10000))
        << desk.log.join(QStringLiteral("; ")).toStdString();
    testsupport::runEventsFor(100);
    EXPECT_EQ(desk.log, (QStringList{QStringLiteral("typed a"), QStringLiteral("typed ab")}));
}

// On X11 input is stamped with the server's clock, placed on ours through the difference of
// the two as read by asking the server for its time. Whatever the readings (an answer that
// came back late, clocks that count whole milliseconds at any fraction of one), an input
// made after a change of the program's is placed no earlier than the allowance before it:
// a click made after its control was disabled is never taken for one made while it was
// enabled.
TEST(WaitTest, TheServersClockIsPlacedOnOursWithinTheAllowance)
{
    using waiting::held::ClockReading;
    // Readings of a server whose clock is `difference` ms ahead of ours; each answer takes
    // `there` ms to come, and `back` ms to be read.
    struct Reading {
        double at;
        double there;
        double back;
    };
    struct Case {
        const char* name;
        double difference;
        QList<Reading> readings;
    };
    const Case cases[] = {
        {"one prompt answer", 1234.37, {{10.2, 0.05, 0.05}}},
        {"one late answer", 1234.37, {{10.2, 0.1, 9.6}}},
        {"a late answer, then a prompt one", -57.91, {{10.9, 8.3, 0.2}, {20.4, 0.3, 0.3}}},
        {"a prompt answer, then a late one", 77.5, {{10.99, 0.01, 0.02}, {20.4, 6.3, 0.3}}},
        {"only late answers", 3.3, {{1.0, 3.1, 0.2}, {5.0, 0.4, 4.9}, {12.7, 2.2, 2.2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<ClockReading> readings;
        for (const Reading& r : c.readings) {
            const double serverRead = r.at + r.there;
            readings.append({qint64(std::floor(r.at)), qint64(std::floor(serverRead + c.difference)),
                             qint64(std::floor(serverRead + r.back))});
        }
        const waiting::held::ClockOffset found = waiting::held::offsetFrom(readings);
        // Every change at any fraction of a millisecond, and inputs made from that moment on.
        for (double change = 100.0; change < 102.0; change += 0.07) {
            for (double after = 0.0; after < 1.5; after += 0.11) {
                const qint64 changeAt = qint64(std::floor(change));
                const qint64 stamp = qint64(std::floor(change + after + c.difference));
                const qint64 madeAt = stamp - found.offset;
                ASSERT_GE(madeAt + found.uncertainty, changeAt)
                    << "made " << after << " ms after a change at " << change;
            }
        }
        // And the allowance no wider than the readings warrant.
        double tightest = 1e9;
        for (const Reading& r : c.readings)
            tightest = std::min(tightest, r.there + r.back);
        EXPECT_LE(found.uncertainty, tightest / 2 + 3);
    }
}

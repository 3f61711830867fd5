#include "Wait.h"
#include "WaitWindows.h"

#include "UserInput.h"
#include "WaitUntil.h"

#include <QDialog>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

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
    waiting::Loop loop;
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] { loop.quit(); });
    limit.start(30000);
    EXPECT_FALSE(loop.exec());
    EXPECT_TRUE(limit.isActive());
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

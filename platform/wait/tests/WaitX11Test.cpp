#include "Wait.h"
#include "WaitWindows.h"

#include "FakePointer.h"
#include "WaitUntil.h"

#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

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

// Shown, framed by the window manager and active, so that a click lands on it.
void showActive(QWidget& window, QPoint at)
{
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

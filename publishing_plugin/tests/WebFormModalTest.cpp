// The order form is modal from the moment it shows, page and all: a second click on
// Upgrade, made while the order was being asked for (and so held until then), meets the
// form and is refused, instead of asking for a second order behind it.

#include "WebEngineForTests.h"

#include "UserInput.h"
#include "Wait.h"
#include "WaitUntil.h"
#include "WebForm.h"

#include <QGuiApplication>
#include <QApplication>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>
#include <QWebEngineView>

#include <gtest/gtest.h>

TEST(WebFormModalTest, ASecondUpgradeMadeDuringTheOrderMeetsTheForm)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "needs an X server: QT_QPA_PLATFORM=xcb and DISPLAY, as tools/test.sh gives the x11 tests";
    // An order address that answers nothing: the page shows the browser's own error.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("https://127.0.0.1:%1/upgrade").arg(closed.serverPort());
    closed.close();

    QWidget window;
    auto* upgrade = new QPushButton(QStringLiteral("Upgrade"), &window);
    upgrade->setGeometry(10, 10, 160, 40);
    window.resize(300, 80);
    window.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); },
                                       30000));
    int orders = 0;
    int formsShown = 0;
    bool formWasModal = false;
    QObject::connect(upgrade, &QPushButton::clicked, [&] {
        ++orders;
        if (orders == 1) {
            // The second click comes while the order is asked for.
            testsupport::userinput::click(upgrade);
            waiting::pause(200);
        }
        WebForm form(&window);
        form.Init(QStringLiteral("SO-%1").arg(orders), nullptr, address);
        // The form stays up until its page has come (or failed) and the queued input has
        // been handled, then closes as the user would close it.
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &form, [&] {
            if (!form.isVisible() || !form.browser() || form.browser()->page()->isLoading())
                return;
            formWasModal = QApplication::activeModalWidget() == &form || form.isModal();
            look.stop();
            QTimer::singleShot(500, &form, &QDialog::reject);
        });
        look.start(50);
        ++formsShown;
        form.exec();
    });
    testsupport::userinput::click(upgrade);
    ASSERT_TRUE(testsupport::waitUntil([&] { return formsShown >= 1 && !QApplication::activeModalWidget(); }, 60000));
    testsupport::runEventsFor(500);
    EXPECT_EQ(orders, 1) << "the second click reached the window under the form";
    EXPECT_EQ(formsShown, 1);
    EXPECT_TRUE(formWasModal);
}

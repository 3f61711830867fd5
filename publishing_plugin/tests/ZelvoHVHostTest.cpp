// The plug-in file "ZelvoHV.so" in the authoring program's main window:
// found in plugins/, loaded as "ZelvoHV.plugin", its "Halvora" menu and the
// Build button, its two pages in the Settings dialog; the main window while
// Project Options waits for the service.

#include "ShellTestSupport.h"

#include "HeldAnswer.h"
#include "PluginInterface.h"
#include "ServiceEmulator.h"
#include "Settings.h"
#include "ShownProgress.h"
#include "UserDuringWait.h"

#include <QAbstractButton>
#include <QAction>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

using namespace shelltest;

class ZelvoHVHostTest : public ShellTest {
protected:
    MainFrm& startWithPublishingPlugin()
    {
        installPlugin(ZELVOHV_PLUGIN_FILE, QStringLiteral("ZelvoHV"));
        writeSettings(4, QStringLiteral("<HALVORA/><ENCODER><FLASH_100>1</FLASH_100></ENCODER>"));
        MainFrm& w = start();
        EXPECT_EQ(w.pluginHost()->pluginCount(), 1) << qPrintable(prompter->messages().join("\n"));
        EXPECT_TRUE(prompter->messages().isEmpty()) << qPrintable(prompter->messages().join("\n"));
        return w;
    }
};

TEST_F(ZelvoHVHostTest, TheHalvoraMenuAndTheBuildButtonReachExecute)
{
    MainFrm& w = startWithPublishingPlugin();
    QAction* menu = w.menuByName(QStringLiteral("menuPlugin0"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->text(), QStringLiteral("Halvora"));

    // Without an account the project options ask for one (Cancel here); without a
    // project (so without slides) the publish stops at the render with its reason; the
    // other two are not available yet.
    const QString noAccount = QStringLiteral(
        "Your account is not properly set up. Click OK to go to the Account Setup Screen");
    const QString noRender = QStringLiteral("CreateVideo: There is nothing to build: the project has no slides");
    const struct {
        const char* caption;
        const char* tag;
        QString message;
        bool separator;
    } items[] = {
        {"Project Options...", "0.HalvoraProperties", noAccount, false},
        {"Publish...", "0.HalvoraBuild", noRender, false},
        {"Statistics...", "0.HalvoraStatistics",
         QStringLiteral("Statistics will be available after this project has been published"),
         false},
        {"", "", QString(), true},
        {"Status...", "0.HalvoraStatus", noAccount, false},
    };
    for (short i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        QAction* item = w.pluginMenuItem(0, i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->property("Tag").toString(), QString::fromLatin1(items[i].tag));
        if (items[i].separator) {
            EXPECT_TRUE(item->isSeparator());
            EXPECT_EQ(item->text(), QString());  // a plain line, no titled section
            continue;
        }
        EXPECT_EQ(item->text(), QString::fromLatin1(items[i].caption));
        prompter->prompts.clear();
        prompter->answers.push_back(QMessageBox::Cancel);
        item->trigger();
        prompter->answers.clear();
        EXPECT_TRUE(prompter->messages().contains(items[i].message))
            << qPrintable(prompter->messages().join('\n'));
    }
    EXPECT_EQ(w.pluginMenuItem(0, 5), nullptr);

    // The Build button runs "Publish..." and is enabled again when it ends.
    ASSERT_FALSE(w.buildButton()->isHidden());
    prompter->prompts.clear();
    prompter->answers.push_back(QMessageBox::Cancel);
    w.buildButton()->click();
    EXPECT_TRUE(prompter->messages().contains(noRender))
        << qPrintable(prompter->messages().join('\n'));
    EXPECT_TRUE(w.buildButton()->isEnabled());
}

TEST_F(ZelvoHVHostTest, TheSettingsDialogOpensOnTheAccountPage)
{
    MainFrm& w = startWithPublishingPlugin();
    {
        Settings dialog;
        dialog.Init(w.pluginHost(), false);
        auto* tabs = dialog.findChild<QTabBar*>(QStringLiteral("settingsTabStrip"));
        ASSERT_NE(tabs, nullptr);
        QStringList labels;
        for (int i = 0; i < tabs->count(); ++i)
            labels << tabs->tabText(i);
        ASSERT_EQ(labels.size(), 3) << qPrintable(labels.join(','));
        EXPECT_EQ(labels.mid(1), (QStringList{QStringLiteral("Halvora Account"),
                                              QStringLiteral("Encoder Defaults")}));
        EXPECT_EQ(tabs->currentIndex(), 1);
        const QList<QWidget*> frames = dialog.findChildren<QWidget*>(QStringLiteral("settingsFrame"));
        EXPECT_EQ(frames.size(), 2);
        dialog.reject();
    }
    EXPECT_TRUE(prompter->messages().isEmpty()) << qPrintable(prompter->messages().join("\n"));
}

TEST_F(ZelvoHVHostTest, WhileProjectOptionsLoadsTheMainWindowWaitsForIt)
{
    // Halvora > Project Options with an account on the service emulator. While the
    // dialog loads (the theme's fields held back by the service), the presenter closes
    // the main window and opens the Halvora menu again: both come once the dialog is up,
    // modal, and are refused. The presenter then cancels the dialog; the main window
    // stays, with one session that was logged out and no box.
    ServiceEmulator emulator;
    ASSERT_TRUE(emulator.start()) << emulator.errorString().toStdString();
    installPlugin(ZELVOHV_PLUGIN_FILE, QStringLiteral("ZelvoHV"));
    writeSettings(4, QStringLiteral("<HALVORA><ACCOUNT selected='true' key='6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01'>"
                                    "<NAME>Sales</NAME><URL>%1</URL><USERNAME>presenter@example.com</USERNAME>"
                                    "<PASSWORD>%2</PASSWORD></ACCOUNT></HALVORA>")
                         .arg(emulator.baseUrl(),
                              QString::fromLatin1(QCryptographicHash::hash("secret", QCryptographicHash::Md5).toHex())));
    MainFrm& w = start();
    ASSERT_EQ(w.pluginHost()->pluginCount(), 1) << qPrintable(prompter->messages().join("\n"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return w.isVisible() && w.windowHandle(); }, 10000));
    QAction* halvora = w.menuByName(QStringLiteral("menuPlugin0"));
    ASSERT_NE(halvora, nullptr);
    auto* bar = w.findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->actionGeometry(halvora).isValid());
    ASSERT_TRUE(emulator.clearJournal());

    namespace ui = testsupport::userinput;
    HeldAnswer held(emulator, QStringLiteral("getThemeDataRecord"), [&] {
        ui::closeWindow(&w);
        ui::click(bar, bar->actionGeometry(halvora).center());
    });
    ASSERT_TRUE(held.scripted()) << emulator.errorString().toStdString();
    int dialogsShown = -1;
    duringwait::User user;
    // Once the dialog is up (after the login's own window), the presenter cancels it.
    user.until<QDialog>([&](QDialog* d) {
        if (d->objectName() != QLatin1String("HVProjectInfo"))
            return false;
        dialogsShown = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            dialogsShown += top->objectName() == QLatin1String("HVProjectInfo") && top->isVisible() ? 1 : 0;
        ui::click(d->findChild<QPushButton*>(QStringLiteral("CancelButton")));
        return true;
    });
    // Windows that show no progress for a limit that only a fault reaches are closed.
    bool hung = false;
    shownprogress::Quiet quiet;
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (!quiet.hung(QString::number(user.stepsLeft())))
            return;
        hung = true;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible())
                d->done(QDialog::Rejected);
    });
    watchdog.start(200);
    w.pluginMenuItem(0, 0)->trigger();  // Project Options...
    watchdog.stop();
    testsupport::runEventsFor(100);
    EXPECT_FALSE(hung);
    EXPECT_TRUE(held.arrived());
    EXPECT_TRUE(user.done());
    EXPECT_EQ(dialogsShown, 1);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(unloaded);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(duringwait::windowsLeftOpen().isEmpty()) << qPrintable(duringwait::windowsLeftOpen().join(' '));
    QStringList ops;
    for (const QJsonValue& entry : emulator.journal())
        ops << entry[QStringLiteral("operation")].toString();
    const QString sessions = duringwait::sessionsOneAfterAnother(ops, 1);
    EXPECT_TRUE(sessions.isEmpty()) << qPrintable(sessions);
    EXPECT_TRUE(prompter->messages().isEmpty()) << qPrintable(prompter->messages().join("\n"));
}

// The authoring program on a real X server: a fresh installation starts with
// the Settings dialog, carrying the plug-in's page, before any project.
#include "WaitUntil.h"
#include "ShellTestSupport.h"

#include "PluginInterface.h"
#include "TipDialog.h"
#include "WindowPlacement.h"
#include "Process.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTabBar>
#include <QTreeWidget>
#include <QTimer>
#include <QWindow>

using namespace shelltest;

namespace {

class OrbetteStartTest : public ShellTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb")
            << "needs an X server: QT_QPA_PLATFORM=xcb and DISPLAY, as tools/test.sh gives the x11 tests";
        ShellTest::SetUp();
        installPlugin(SHELL_TEST_PLUGIN_FILE, QStringLiteral("ShellTestPlugin"));
    }
};

// Waits while the events run, up to a bound.
template <typename Condition> bool waitFor(Condition done, int ms)
{
    return testsupport::waitUntil(done, ms);
}

TEST_F(OrbetteStartTest, ProgramShowsTheSettingsDialogFirst)
{
    const QString eventsFile = dir.filePath(QStringLiteral("plugin-events.txt"));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORBETTE_APP_DIR"), dir.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("SHELL_TEST_PLUGIN_EVENTS"), eventsFile);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ORBETTE_BUILD_APP_DIR) + QStringLiteral("/Orbette"), {});
    ASSERT_TRUE(program.waitForStarted(10000)) << qPrintable(program.errorString());

    // The plug-in's settings page is asked for when the Settings dialog opens.
    const auto pluginEvents = [&eventsFile] {
        QFile file(eventsFile);
        return file.open(QIODevice::ReadOnly)
            ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
            : QStringList();
    };
    const bool settingsShown
        = waitFor([&] { return pluginEvents().contains(QStringLiteral("LoadSettings")); }, 30000);
    const bool stillRunning = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished(10000);

    ASSERT_TRUE(settingsShown) << qPrintable(pluginEvents().join('\n')) << "\n"
                               << program.readAllStandardError().constData();
    EXPECT_TRUE(stillRunning);
    const QStringList seen = pluginEvents();
    EXPECT_TRUE(seen.first().startsWith(QStringLiteral("Initialize:0")))
        << qPrintable(seen.join('\n'));
    // No project exists while the Settings dialog is up.
    for (const QString& event : seen)
        EXPECT_FALSE(event.startsWith(QStringLiteral("OnProjectLoad"))) << qPrintable(event);
}

TEST_F(OrbetteStartTest, FirstStartWithTheRealDialogsOpensTheFirstProject)
{
    // The real dialogs are shown on the X server and answered as a user would.
    QStringList dialogsSeen;
    QString pluginTab;
    QHash<QString, std::pair<QRect, QRect>> opened; // each dialog's frame and its owner's
    QTimer answerer;
    answerer.setInterval(50);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()
            || dialogsSeen.value(dialogsSeen.size() - 1)
                == modal->objectName() + "@" + QString::number(quintptr(modal)))
            return;
        // Looked at once the window manager has shown and framed it: on a busy machine
        // a tick may come before the dialog has its place.
        const QWindow* handle = modal->windowHandle();
        if (!handle || !handle->isExposed() || handle->frameMargins().isNull())
            return;
        dialogsSeen.append(modal->objectName() + "@" + QString::number(quintptr(modal)));
        logEvent(QStringLiteral("modal:") + modal->objectName());
        // Where it opened, and over what: the owner's frame where it is shown.
        const QWidget* owner = modal->parentWidget() ? modal->parentWidget()->window() : nullptr;
        opened[modal->objectName()] = {WindowPlacement::frameOf(modal),
            owner && owner->isVisible() ? WindowPlacement::frameOf(owner) : QRect()};
        if (modal->objectName() == QLatin1String("Settings")) {
            if (auto* tabs = modal->findChild<QTabBar*>(QStringLiteral("settingsTabStrip")))
                pluginTab = tabs->tabText(tabs->count() - 1);
            modal->findChild<QLineEdit*>(QStringLiteral("mediaPath"))->setText(mediaRoot);
        } else if (modal->objectName() == QLatin1String("ProjectDlg")) {
            modal->findChild<QLineEdit*>(QStringLiteral("newProjectName"))
                ->setText(QStringLiteral("First Talk"));
        }
        auto* ok = modal->findChild<QAbstractButton*>(QStringLiteral("OKButton"));
        if (ok && ok->isEnabled())
            ok->click();
        else
            QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
    });
    answerer.start();

    MainFrmServices services; // the real screen, dialogs and links
    window = std::make_unique<MainFrm>(std::move(services));
    QObject::connect(window.get(), &MainFrm::unloaded, [this] { unloaded = true; });
    ASSERT_FALSE(window->startRefused()) << "the X server's screen is below 1024x768";
    ASSERT_TRUE(waitFor([this] { return window->startUpDone() && window->isVisible(); }, 30000))
        << qPrintable(events().join('\n'));

    // Each dialog opened wholly on the screen, centred over its owner, or over the
    // screen while its owner was still hidden.
    const QRect screenArea = window->screen()->availableGeometry();
    for (const QString& dialog : {QStringLiteral("Settings"), QStringLiteral("ProjectDlg")}) {
        ASSERT_TRUE(opened.contains(dialog)) << qPrintable(dialog);
        const auto [frame, owner] = opened.value(dialog);
        const QRect over = owner.isValid() ? owner : screenArea;
        EXPECT_TRUE(screenArea.contains(frame)) << qPrintable(dialog) << " " << testing::PrintToString(frame);
        EXPECT_LE((frame.center() - over.center()).manhattanLength(), 12)
            << qPrintable(dialog) << " " << testing::PrintToString(frame) << " over " << testing::PrintToString(over);
    }
    EXPECT_TRUE(opened.value(QStringLiteral("ProjectDlg")).second.isValid()) << "the main window shows behind it";

    EXPECT_LT(indexOfEvent("Initialize:0"), indexOfEvent("modal:Settings"));
    EXPECT_LT(indexOfEvent("modal:Settings"), indexOfEvent("modal:ProjectDlg"));
    EXPECT_EQ(pluginTab, "Tester");
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("orbette.xml"))));
    EXPECT_EQ(window->GetProjectName(), "First Talk");
    EXPECT_EQ(window->GetMediaPath(), mediaRoot + "/First Talk");
    EXPECT_EQ(eventsStartingWith("OnProjectLoad"), QStringList { "OnProjectLoad:First Talk" });
    EXPECT_TRUE(window->menuByName("menuPlugin0")->isVisible());

    // The main window lies wholly on the screen, title bar included (as the window
    // manager reports its frame, or as large as window managers draw one), and the tips
    // stand clear of the preview and the slide list.
    const QRect available = window->screen()->availableGeometry();
    TipDialog* tips = window->tipDialog();
    ASSERT_NE(tips, nullptr);
    // Framed once the window manager reports the frame to the window itself (a widget's
    // frameGeometry() may keep the frame it read before the manager had framed it).
    EXPECT_TRUE(waitFor([&] {
        return tips->isVisible() && tips->windowHandle() && !tips->windowHandle()->frameMargins().isNull();
    }, 30000)) << "shown " << tips->isVisible();
    waitFor([] { return false; }, 300); // what the window manager does after framing
    const QRect mainFrame = WindowPlacement::frameOf(window.get());
    const QRect tipsFrame = WindowPlacement::frameOf(tips);
    EXPECT_GT(mainFrame.height(), window->height());
    EXPECT_TRUE(available.contains(mainFrame)) << testing::PrintToString(mainFrame);
    EXPECT_TRUE(available.contains(tipsFrame)) << testing::PrintToString(tipsFrame);
    for (QWidget* part : {window->findChild<QWidget*>(QStringLiteral("ltmmCapture")),
             static_cast<QWidget*>(window->slideIndexList())}) {
        ASSERT_NE(part, nullptr);
        if (!part->isVisible())
            continue;
        const QRect onScreen(part->mapToGlobal(QPoint(0, 0)), part->size());
        EXPECT_FALSE(tipsFrame.intersects(onScreen)) << qPrintable(part->objectName());
    }

    // Leaving the unsaved new project asks; No ends the program.
    prompter->answers.push_back(QMessageBox::No);
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(unloaded);
    EXPECT_EQ(
        prompter->messages(), QStringList { "Would you like to save the project before closing?" });
    EXPECT_TRUE(events().last().startsWith(QStringLiteral("Release")));
    answerer.stop();
}

} // namespace

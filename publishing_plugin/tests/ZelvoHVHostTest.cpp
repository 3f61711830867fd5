// The plug-in file "ZelvoHV.so" in the authoring program's main window:
// found in plugins/, loaded as "ZelvoHV.plugin", its "Halvora" menu and the
// Build button, its two pages in the Settings dialog.

#include "ShellTestSupport.h"

#include "PluginInterface.h"
#include "Settings.h"

#include <QAbstractButton>
#include <QAction>
#include <QTabBar>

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

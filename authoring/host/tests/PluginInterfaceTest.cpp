#include "ShellTestSupport.h"

#include "Automation.h"
#include "ClipBuilder.h"
#include "PluginInterface.h"
#include "TriStateButton.h"

#include <QAction>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QWidget>

using namespace shelltest;

namespace {

// A script builder that writes nothing and reports fixed lengths.
class FixedLengthBuilder : public ClipBuilder {
public:
    void SetXML(const QString&, const QString&) override { }
    QString CreateMainScript(
        QString& name, const QString&, double&, short, short, const QString&) override
    {
        name = QStringLiteral("/media/") + name + QStringLiteral(".avs");
        return name;
    }
    QString CreateEmbeddedScript(QString& name, double&, const QString&, bool) override
    {
        name = QStringLiteral("/media/") + name;
        return name;
    }
    QString CreatePost(const QString&, QString& name, const QString&) override
    {
        name = QStringLiteral("/media/") + name + QStringLiteral(".avs");
        return name;
    }
    double duration() const override { return 42.5; }
    double intro_duration() const override { return 3.25; }
};

class PluginInterfaceTest : public ShellTest {
protected:
    // The window with the test plug-in loaded and no project (start-up mode 4).
    MainFrm& startWithPlugin(const QString& extraSettings = {})
    {
        installPlugin(SHELL_TEST_PLUGIN_FILE, QStringLiteral("ShellTestPlugin"));
        writeSettings(4, extraSettings);
        MainFrm& w = start();
        EXPECT_EQ(w.pluginHost()->pluginCount(), 1) << qPrintable(prompter->messages().join("\n"));
        return w;
    }

    QStringList executed() const
    {
        return automation::invoke(window->pluginHost()->plugin(0), QStringLiteral("executed"))
            .value.toStringList();
    }

    void press(QWidget* button, Qt::KeyboardModifiers modifiers)
    {
        const QPointF at(button->width() / 2.0, button->height() / 2.0);
        QMouseEvent down(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton,
            Qt::LeftButton, modifiers);
        QApplication::sendEvent(button, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton,
            Qt::NoButton, modifiers);
        QApplication::sendEvent(button, &up);
    }
};

TEST_F(PluginInterfaceTest, PluginBuildsItsMenuAndClaimsTheBuildButtonBeforeSettingsAreRead)
{
    MainFrm& w = startWithPlugin();

    // At Initialize there is no project yet, and plug-ins come before settings.
    EXPECT_EQ(eventsStartingWith("Initialize"), QStringList { "Initialize:0 title='' slides=no" });
    EXPECT_TRUE(prompter->messages().isEmpty()) << qPrintable(prompter->messages().join("\n"));

    QAction* menu = w.menuByName("menuPlugin0");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->text(), "Tester");
    EXPECT_FALSE(w.menuByName("menuPlugin1")->isVisible());

    // The first item reuses the designed "DUMMY" element; the others follow it.
    QAction* first = w.pluginMenuItem(0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), "Run...");
    EXPECT_EQ(first->property("Tag").toString(), "0.TesterRun");
    EXPECT_EQ(w.menuByName("MENUPLUGIN0ALL"), first);
    QAction* separator = w.pluginMenuItem(0, 1);
    ASSERT_NE(separator, nullptr);
    EXPECT_TRUE(separator->isSeparator());
    EXPECT_TRUE(separator->property("Tag").toString().isEmpty());
    EXPECT_EQ(w.pluginMenuItem(0, 3)->property("Tag").toString(), "0.Tester'Label");
    EXPECT_EQ(w.pluginMenuItem(0, 4), nullptr);
    EXPECT_EQ(w.pluginMenuItem(7, 0), nullptr);

    EXPECT_FALSE(w.buildButton()->isHidden());
}

TEST_F(PluginInterfaceTest, MenuClicksAndTheBuildButtonRunThePluginsActions)
{
    MainFrm& w = startWithPlugin();

    w.pluginMenuItem(0, 2)->trigger();
    w.buildButton()->click();
    w.pluginHost()->pluginMenuClick("0.Direct.Extra"); // only the text after the first point
    EXPECT_EQ(executed(), (QStringList { "TesterHidden", "TesterRun", "Direct" }));

    w.pluginHost()->pluginMenuClick(QString());
    EXPECT_EQ(prompter->messages(), QStringList { "Action not available" });

    // A plug-in index that names no plug-in reaches the user as a failure.
    w.pluginHost()->pluginMenuClick("3.TesterRun");
    EXPECT_EQ(prompter->messages().size(), 2);
    EXPECT_EQ(executed().size(), 3);
}

TEST_F(PluginInterfaceTest, ShiftAloneOnBuildMarksTheVideoForRendering)
{
    MainFrm& w = startWithPlugin();
    struct Case {
        Qt::KeyboardModifiers modifiers;
        bool marksVideo;
    } const cases[] = {
        { Qt::NoModifier, false },
        { Qt::ShiftModifier, true },
        { Qt::ShiftModifier | Qt::ControlModifier, false },
    };
    for (const Case& c : cases) {
        w.SetVideoDirty(false);
        press(w.buildButton(), c.modifiers);
        EXPECT_EQ(w.IsVideoDirty(), c.marksVideo) << int(c.modifiers);
    }
    EXPECT_EQ(executed().size(), 3); // every press ran the build as well
}

TEST_F(PluginInterfaceTest, SettingsFileRelabelsOrHidesPluginItemsByActionWord)
{
    // The quote in the action word would break a query made by splicing it in.
    MainFrm& w
        = startWithPlugin(QStringLiteral("<MENUS><MENU id='TesterHidden' hidden='true'/><MENU "
                                         "id=\"Tester'Label\" label='New label'/>"
                                         "<MENU id='TesterRun' label=''/></MENUS>"));

    EXPECT_FALSE(w.pluginMenuItem(0, 2)->isVisible());
    EXPECT_EQ(w.pluginMenuItem(0, 3)->text(), "New label");
    EXPECT_TRUE(w.pluginMenuItem(0, 3)->isVisible());
    EXPECT_EQ(w.pluginMenuItem(0, 0)->text(), "Run..."); // an empty label changes nothing
    // The plug-in's caption variable receives the label the host used.
    EXPECT_TRUE(events().contains("item:Tester'Label=New label"));
    EXPECT_TRUE(events().contains("item:TesterRun=Run..."));
}

TEST_F(PluginInterfaceTest, LibrariesThatFailToLoadAreReportedAndTheNextTakesTheirIndex)
{
    installPlugin(SHELL_REFUSING_PLUGIN_FILE, QStringLiteral("AFirstRefusing"));
    writeFile(QStringLiteral("plugins/BBroken.so"), "not a library");
    installPlugin(SHELL_TEST_PLUGIN_FILE, QStringLiteral("CWorking"));
    writeFile(QStringLiteral("plugins/readme.txt"), "not a plug-in");
    writeSettings();

    MainFrm& w = start();

    ASSERT_EQ(w.pluginHost()->pluginCount(), 1);
    EXPECT_EQ(eventsStartingWith("Initialize"), QStringList { "Initialize:0 title='' slides=no" });
    const QStringList messages = prompter->messages();
    ASSERT_EQ(messages.size(), 2) << qPrintable(messages.join("\n"));
    EXPECT_EQ(messages.at(0), "Failed to load AFirstRefusing.plugin: refuses to start");
    EXPECT_TRUE(messages.at(1).startsWith("Failed to load BBroken.plugin: "))
        << qPrintable(messages.at(1));
    EXPECT_EQ(w.menuByName("menuPlugin0")->text(), "Tester");
}

TEST_F(PluginInterfaceTest, WithoutPluginsNothingIsLoadedOrSaid)
{
    writeSettings();
    MainFrm& w = start();
    EXPECT_EQ(w.pluginHost()->pluginCount(), 0);
    EXPECT_TRUE(prompter->messages().isEmpty());
    EXPECT_TRUE(w.buildButton()->isHidden());
    w.pluginHost()->pluginMenuClick("0.TesterRun"); // no plug-ins: nothing to route to
    EXPECT_TRUE(prompter->messages().isEmpty());
}

TEST_F(PluginInterfaceTest, SettingsPagesLiveFromLoadToUnload)
{
    MainFrm& w = startWithPlugin();
    PluginInterface& host = *w.pluginHost();

    QList<PluginSetting>& pages = host.LoadPluginSettings();
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.at(0).tabLabel, "Tester");
    EXPECT_EQ(pages.at(0).priority, 5);
    ASSERT_TRUE(pages.at(0).childHwnd);
    EXPECT_EQ(pages.at(0).childHwnd->objectName(), "testerPage");

    host.SavePluginSettings();
    host.UnloadPluginSettings();
    EXPECT_TRUE(pages.isEmpty());
    EXPECT_EQ(eventsStartingWith("LoadSettings").size(), 1);
    EXPECT_EQ(eventsStartingWith("SaveSettings").size(), 1);
    EXPECT_EQ(eventsStartingWith("UnloadSettings").size(), 1);

    // A page must be a widget.
    QObject notAWidget;
    const automation::CallResult added = automation::invoke(&host, "AddSettingsTab",
        QVariantList { "Bad", QVariant::fromValue<QObject*>(&notAWidget) });
    EXPECT_EQ(added.status, automation::CallStatus::Failed);
}

// A settings reset asked for from a plug-in's own command shuts the program
// down while that command still runs: the host and the plug-in stay until it
// has returned, and go then.
TEST_F(PluginInterfaceTest, ASettingsResetFromAPluginsCommandOutlivesTheCommand)
{
    MainFrm& w = startWithPlugin();
    dialogs->settingsAnswers.push_back({ 0, true });
    const QPointer<PluginInterface> host(w.pluginHost());
    clearEvents();

    host->pluginMenuClick("0.TesterSettings");

    EXPECT_TRUE(unloaded);
    EXPECT_EQ(w.pluginHost(), nullptr);
    EXPECT_EQ(eventsStartingWith("settings returned"),
        QStringList { "settings returned host=alive plugin=alive" })
        << qPrintable(events().join("\n"));
    EXPECT_LT(indexOfEvent("Release"), indexOfEvent("settings returned"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(host.isNull());
}

TEST_F(PluginInterfaceTest, PluginsReachTheProjectByName)
{
    writeSettings();
    MainFrm& w = start();
    ASSERT_TRUE(w.NewDefaultProject());
    QObject* host = w.pluginHost();

    const auto call = [host](const char* member, QVariantList args = {}) {
        const automation::CallResult result
            = automation::invoke(host, QString::fromLatin1(member), args);
        EXPECT_TRUE(result.ok()) << member << ": " << qPrintable(result.error);
        return result.value;
    };

    EXPECT_EQ(call("GetProjectTitle").toString(), "Untitled-1");
    call("SetProjectTitle", { "Quarterly" });
    call("SetPresenter", { "Robin" });
    call("SetDescription", { "Numbers" });
    call("SetVideoDirty", { false });
    EXPECT_EQ(w.GetProjectTitle(), "Quarterly");
    EXPECT_FALSE(call("IsVideoDirty").toBool());
    EXPECT_TRUE(call("IsSlidesDirty").toBool());
    EXPECT_EQ(call("GetMediaType").toInt(), 2);
    EXPECT_EQ(call("getmediapath").toString(), mediaRoot + "/Untitled-1");
    EXPECT_TRUE(
        call("GetAppVersion").toString().contains(QRegularExpression("^\\d+\\.\\d+\\.\\d+$")));
    EXPECT_EQ(call("GetAppPath").toString(), dir.path());

    QObject* slides = call("GetSlideShow").value<QObject*>();
    ASSERT_NE(slides, nullptr);
    EXPECT_EQ(automation::invoke(slides, "count").value.toInt(), 1);

    QObject* snapshot = call("GetProjectSettings").value<QObject*>();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->property("projectTitle").toString(), "Quarterly");
    EXPECT_EQ(snapshot->property("presenterName").toString(), "Robin");
    EXPECT_EQ(snapshot->property("MediaType").toInt(), 2);
    EXPECT_FALSE(snapshot->property("dirtyVideo").toBool());
    w.SetProjectTitle("Later");
    EXPECT_EQ(snapshot->property("projectTitle").toString(), "Quarterly"); // a snapshot

    // Setters through the host leave the modified flag alone.
    w.SetModified(false);
    call("SetProjectTitle", { "Again" });
    EXPECT_FALSE(w.project().modified);

    // Optional arguments take their defaults; a build request without a
    // script builder fails with a reason instead of an empty path.
    EXPECT_TRUE(automation::invoke(host, "GetSequenceXML").ok());
    QVariantList lengths { 0.0, 0.0 };
    const automation::CallResult video = automation::invoke(host, "CreateVideo", lengths);
    EXPECT_EQ(video.status, automation::CallStatus::Failed);
    EXPECT_FALSE(video.error.isEmpty());
}

TEST_F(PluginInterfaceTest, BuildRequestsHandTheirLengthsBackThroughTheArguments)
{
    writeSettings();
    MainFrmServices s = services();
    s.clipBuilders = [] { return std::make_unique<FixedLengthBuilder>(); };
    window = std::make_unique<MainFrm>(std::move(s));
    ASSERT_TRUE(window->NewDefaultProject());

    for (const char* member : { "CreateVideo", "CreateMultimedia" }) {
        QVariantList lengths { 0.0, 0.0 };
        const automation::CallResult built
            = automation::invoke(window->pluginHost(), member, lengths);
        ASSERT_TRUE(built.ok()) << member << ": " << qPrintable(built.error);
        EXPECT_EQ(built.value.toString(), "/media/post.avs") << member;
        EXPECT_DOUBLE_EQ(lengths.at(0).toDouble(), 42.5) << member;
        EXPECT_DOUBLE_EQ(lengths.at(1).toDouble(), 3.25) << member;
    }
}

TEST_F(PluginInterfaceTest, SaveGlobalSettingWritesThroughTheHost)
{
    writeSettings();
    MainFrm& w = start();
    const automation::CallResult saved = automation::invoke(
        w.pluginHost(), "SaveGlobalSetting", QVariantList { "MRU/THEME", "Blue & <Gold>" });
    ASSERT_TRUE(saved.ok()) << qPrintable(saved.error);
    EXPECT_EQ(w.LoadGlobalSetting("MRU/THEME", {}), "Blue & <Gold>");
}

} // namespace

// Build (the Halvora publish) while the program waits for the service: the publish
// window's Cancel, Escape and close box stop the run during its waits; everything else
// the user does meanwhile is refused by the modal windows or handled after the wait, so
// that one Build gives one publish. Also the quota check's upgrade prompt.
//
// Each case runs Build from a stand-in of the main window (its Build button follows the
// plug-in's SetBuildState), holds one answer of the service back and makes one input
// while it is held; the windows are then finished as a user finishes them.

#include "PublishFixture.h"

#include "HeldAnswer.h"
#include "UserDuringWait.h"

#include "HVProjectInfo.h"
#include "QuotaGate.h"
#include "TriStateButton.h"
#include "UpgradePrompt.h"

#include <QApplication>
#include <QJsonObject>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

namespace ui = testsupport::userinput;
using duringwait::MainWindow;
using duringwait::User;
using publishfixture::quota;

class PublishWaitTest : public PublishTest {
protected:
    void SetUp() override
    {
        PublishTest::SetUp();
        if (HasFatalFailure())
            return;
        auto owned = std::make_unique<duringwait::BoxPrompter>();
        prompter = owned.get();
        scripted_ = Prompter::install(std::move(owned));
    }
    void TearDown() override
    {
        host.buildState = nullptr;
        main.reset();
        if (scripted_)
            Prompter::install(std::move(scripted_));
        PublishTest::TearDown();
    }

    // The emulator as it starts (with `quotas` for the account), the project's record
    // with its old link, the plug-in's windows shown modally as by default (with short
    // waits, and a stand-in for the order form), and the main window shown.
    void startOver(const QJsonArray& quotas = {})
    {
        resetEmulator(serviceState());
        ASSERT_FALSE(HasFatalFailure());
        if (!quotas.isEmpty())
            setAccount({{"quotas", quotas}});
        writeRecord(publishfixture::videoEntries());
        ASSERT_FALSE(HasFatalFailure());
        prompter->prompts.clear();
        host.calls.clear();
        outcomes.clear();
        orderForms = 0;
        plugin::Windows windows;
        windows.showSetup = [](HVProjectInfo& dialog) {
            dialog.setPollIntervalMs(20);
            dialog.exec();
        };
        onPublishWindow = nullptr;
        windows.showPublish = [this](HVBuild& window) {
            shorten(window);
            window.setStartDelayMs(10);
            if (onPublishWindow)
                onPublishWindow(window);
            window.exec();
            outcomes << window.outcome();
        };
        windows.quota.showOrderForm = [this](const QString&, const QString&) {
            ++orderForms;
            QDialog form;
            form.setObjectName(QStringLiteral("orderForm"));
            form.resize(300, 200);
            form.exec();
        };
        owner->setWindows(windows);
        main = std::make_unique<MainWindow>(QStringLiteral("Build"), [this] { owner->Execute(plugin::kBuild); });
        host.buildState = [this](bool enabled) { main->button->setEnabled(enabled); };
        ASSERT_TRUE(main->showAndSettle());
        ASSERT_TRUE(emulator()->clearJournal());
    }

    // What holds after every case: one Build, one session, no request inside another, no
    // time-out or other box but `told` (given as information), the main window there and
    // its Build button given back, no window left open.
    void expectOneCleanBuild(const QStringList& told = {})
    {
        EXPECT_EQ(main->runs, 1);
        EXPECT_TRUE(main->isVisible());
        EXPECT_TRUE(main->button->isEnabled());
        EXPECT_EQ(host.calls.filter(QStringLiteral("SetBuildState")),
                  (QStringList{"SetBuildState(false)", "SetBuildState(true)"}));
        const QString sessions = duringwait::sessionsOneAfterAnother(operations(), 1);
        EXPECT_TRUE(sessions.isEmpty()) << sessions.toStdString();
        EXPECT_EQ(prompter->messages(), told);
        for (const ScriptedPrompter::Prompt& prompt : prompter->prompts)
            EXPECT_EQ(prompt.icon, Prompter::Icon::Information) << prompt.text.toStdString();
        EXPECT_TRUE(duringwait::windowsLeftOpen().isEmpty()) << duringwait::windowsLeftOpen().join(u' ').toStdString();
    }

    // The synchronisation documents of the project's data record on the service, by template.
    static QJsonObject serviceSyncData()
    {
        const QJsonObject body{};
        const QJsonObject state = emulator()->controlAction(QStringLiteral("state"), &body);
        for (const QJsonValue& record : state[QStringLiteral("state")][QStringLiteral("dataRecords")].toArray())
            if (record[QStringLiteral("project")].toString() == QLatin1String("PRJ-1001-0001"))
                return record[QStringLiteral("syncData")].toObject();
        return {};
    }

    std::unique_ptr<MainWindow> main;
    QList<HVBuild::Outcome> outcomes;
    // Runs on the publish window before it is shown.
    std::function<void(HVBuild&)> onPublishWindow;
    int orderForms = 0;

private:
    std::unique_ptr<Prompter> scripted_;
};

namespace {

HVBuild* publishWindow()
{
    return duringwait::shownWindow<HVBuild>();
}

// What the user does on the main window while Build waits: a second Build (its button
// is disabled meanwhile), keys, its close box.
struct MainWindowInput {
    const char* name;
    std::function<void(MainWindow*)> make;
};

const std::vector<MainWindowInput>& mainWindowInputs()
{
    static const std::vector<MainWindowInput> list{
        {"Build again", [](MainWindow* m) { ui::click(m->button); }},
        {"Return on the main window", [](MainWindow* m) { ui::key(m, Qt::Key_Return); }},
        {"Escape on the main window", [](MainWindow* m) { ui::key(m, Qt::Key_Escape); }},
        {"the main window's close box", [](MainWindow* m) { ui::closeWindow(m); }},
    };
    return list;
}

// What cancels the publish window: its Cancel, Escape and its close box.
struct PublishWindowInput {
    const char* name;
    std::function<void(HVBuild*)> make;
};

const std::vector<PublishWindowInput>& cancellingInputs()
{
    static const std::vector<PublishWindowInput> list{
        {"Cancel", [](HVBuild* w) { ui::click(w->cmdCancel()); }},
        {"Escape", [](HVBuild* w) { ui::key(w, Qt::Key_Escape); }},
        {"the close box", [](HVBuild* w) { ui::closeWindow(w); }},
    };
    return list;
}

// The user closes a finished publish window with OK.
bool okOnceFinished(HVBuild* window)
{
    if (window->outcome() != HVBuild::Outcome::Published && window->outcome() != HVBuild::Outcome::Failed)
        return false;
    ui::click(window->cmdOK());
    return true;
}

}  // namespace

// What the user is told when their Cancel stopped a publish: whether the presentation on
// the service is as it was, or incomplete until the next Build.
const QString kPresentationUnchanged =
    QStringLiteral("Publishing was cancelled.\nThe presentation on Halvora is unchanged.");
const QString kPresentationIncomplete = QStringLiteral(
    "Publishing was cancelled.\nThe presentation on Halvora is incomplete: the next Build completes it.");

// The calls of the run, from the asset folder to the deployment's status (before the
// last step, whose link is stored once it comes), one test each.
class PublishRunWait : public PublishWaitTest, public ::testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Calls, PublishRunWait,
                         ::testing::Values("createFolder", "clearFolder_Async", "getProcessPercentComplete",
                                           "getComponents", "addAsset_XML", "createDataRecord", "deploy",
                                           "getDeploymentStatusList_Array"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_P(PublishRunWait, CancelEscapeAndTheCloseBoxStopThePublish)
{
    const char* const call = GetParam();
    for (const PublishWindowInput& input : cancellingInputs()) {
        const QString name = QStringLiteral("%1 held, %2").arg(QLatin1String(call), QLatin1String(input.name));
        SCOPED_TRACE(name.toStdString());
        startOver();
        ASSERT_FALSE(HasFatalFailure());
        HeldAnswer held(*emulator(), QString::fromLatin1(call), [&] { input.make(publishWindow()); });
        ASSERT_TRUE(held.scripted()) << emulator()->errorString().toStdString();
        User user;  // nothing to finish: the stopped run closes its window
        EXPECT_TRUE(duringwait::runCommand(*main, user)) << "the command did not end";
        EXPECT_TRUE(held.arrived());
        // Only the asset folder's creation comes before anything the presentation shows.
        expectOneCleanBuild({QLatin1String(call) == QLatin1String("createFolder") ? kPresentationUnchanged
                                                                                   : kPresentationIncomplete});
        EXPECT_EQ(outcomes, QList<HVBuild::Outcome>{HVBuild::Outcome::Cancelled});
        const QStringList ops = operations();
        EXPECT_FALSE(ops.contains(QStringLiteral("getDeploymentInfo"))) << ops.join(u' ').toStdString();
        EXPECT_EQ(savedRecord().linkUrl(), "http://old.example.com/talk");
    }
}

// Build's calls as it logs in, checks the quotas, checks the templates before its run,
// and during its run, one test each.
class PublishBuildWait : public PublishWaitTest, public ::testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Calls, PublishBuildWait,
                         ::testing::Values("userLogin", "getQuotaList_Array", "hasTemplateAccess",
                                           "getThemeDataRecord", "createFolder", "addAsset_XML",
                                           "getDeploymentStatusList_Array", "getDeploymentInfo"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_P(PublishBuildWait, BuildAgainAndTheMainWindowGiveOnePublish)
{
    // A second Build (the button is disabled, then the publish window is modal), keys and
    // the main window's close box: one publish, which the user then closes with OK; the
    // main window stays.
    const char* const call = GetParam();
    for (const MainWindowInput& input : mainWindowInputs()) {
        const QString name = QStringLiteral("%1 held, %2").arg(QLatin1String(call), QLatin1String(input.name));
        SCOPED_TRACE(name.toStdString());
        startOver();
        ASSERT_FALSE(HasFatalFailure());
        HeldAnswer held(*emulator(), QString::fromLatin1(call), [&] { input.make(main.get()); });
        ASSERT_TRUE(held.scripted()) << emulator()->errorString().toStdString();
        User user;
        user.until<HVBuild>(okOnceFinished);
        EXPECT_TRUE(duringwait::runCommand(*main, user)) << "the command did not end";
        EXPECT_TRUE(held.arrived());
        expectOneCleanBuild();
        EXPECT_EQ(main->closeRequests, 0);
        EXPECT_EQ(outcomes, QList<HVBuild::Outcome>{HVBuild::Outcome::Published});
        const QStringList ops = operations();
        for (const char* op : {"createFolder", "deploy", "setDeploymentVersionDuration"})
            EXPECT_EQ(ops.count(QLatin1String(op)), 1) << op << ": " << ops.join(u' ').toStdString();
        EXPECT_TRUE(savedRecord().linkUrl().startsWith(emulator()->baseUrl()));
    }
}

// A publish cancelled while its data record is being registered: the service may have
// replaced the record already, without its synchronisation data. The user is told that the
// presentation is incomplete, and the next Build completes it.
TEST_F(PublishWaitTest, APublishCancelledAtItsDataRecordIsToldIncompleteAndTheNextBuildCompletesIt)
{
    startOver();
    ASSERT_FALSE(HasFatalFailure());
    {
        HeldAnswer held(*emulator(), QStringLiteral("createDataRecord"), [] { ui::click(publishWindow()->cmdCancel()); });
        ASSERT_TRUE(held.scripted()) << emulator()->errorString().toStdString();
        User user;
        EXPECT_TRUE(duringwait::runCommand(*main, user)) << "the command did not end";
        ASSERT_TRUE(held.arrived());
    }
    expectOneCleanBuild({kPresentationIncomplete});
    EXPECT_EQ(outcomes, QList<HVBuild::Outcome>{HVBuild::Outcome::Cancelled});
    EXPECT_EQ(savedRecord().linkUrl(), "http://old.example.com/talk");
    EXPECT_TRUE(serviceSyncData().isEmpty()) << "the service kept the record: the case is not what it should be";

    prompter->prompts.clear();
    outcomes.clear();
    User user;
    user.until<HVBuild>(okOnceFinished);
    EXPECT_TRUE(duringwait::runCommand(*main, user)) << "the command did not end";
    EXPECT_EQ(outcomes, QList<HVBuild::Outcome>{HVBuild::Outcome::Published});
    EXPECT_EQ(prompter->messages(), QStringList());
    EXPECT_FALSE(serviceSyncData().isEmpty());
    EXPECT_TRUE(savedRecord().linkUrl().startsWith(emulator()->baseUrl()));
}

// The publish window comes up with the user perhaps still typing: Return and Space typed
// into it, before its run starts or while it waits, stop nothing.
TEST_F(PublishWaitTest, ReturnAndSpaceTypedIntoThePublishWindowStopNothing)
{
    const struct {
        const char* name;
        int key;
        const char* text;
        const char* held; // the call the keys are typed during; none: before the run starts
    } rows[] = {
        {"Return before the run", Qt::Key_Return, "", nullptr},
        {"Space before the run", Qt::Key_Space, " ", nullptr},
        {"Return while the folder is made", Qt::Key_Return, "", "createFolder"},
        {"Space while the folder is made", Qt::Key_Space, " ", "createFolder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        startOver();
        ASSERT_FALSE(HasFatalFailure());
        const auto type = [&row] {
            HVBuild* window = publishWindow();
            ASSERT_NE(window, nullptr);
            ui::key(window, row.key, Qt::NoModifier, QString::fromLatin1(row.text));
        };
        std::optional<HeldAnswer> held;
        if (row.held) {
            held.emplace(*emulator(), QString::fromLatin1(row.held), type);
            ASSERT_TRUE(held->scripted()) << emulator()->errorString().toStdString();
        } else {
            // The keys come once the window has the keyboard, before its start timer fires.
            onPublishWindow = [&type](HVBuild& window) {
                window.setStartDelayMs(500);
                QTimer::singleShot(0, &window, [&window, &type] {
                    testsupport::waitUntil([&window] { return QApplication::activeWindow() == &window; }, 5000);
                    EXPECT_EQ(window.outcome(), HVBuild::Outcome::NotRun);
                    type();
                });
            };
        }
        User user;
        user.until<HVBuild>(okOnceFinished);
        EXPECT_TRUE(duringwait::runCommand(*main, user)) << "the command did not end";
        if (held) {
            EXPECT_TRUE(held->arrived());
        }
        expectOneCleanBuild();
        EXPECT_EQ(outcomes, QList<HVBuild::Outcome>{HVBuild::Outcome::Published});
    }
}

// The publish window's Cancel, Escape or close box used before its run starts: the run never
// starts, nothing is sent to the service, and the user is told it is as it was.
TEST_F(PublishWaitTest, ACancelBeforeTheRunStartsSendsNothing)
{
    for (const PublishWindowInput& input : cancellingInputs()) {
        SCOPED_TRACE(input.name);
        startOver();
        ASSERT_FALSE(HasFatalFailure());
        bool made = false;
        // The input comes once the window has the keyboard, before its start timer fires.
        onPublishWindow = [&](HVBuild& window) {
            window.setStartDelayMs(500);
            QTimer::singleShot(0, &window, [&] {
                testsupport::waitUntil([&window] { return QApplication::activeWindow() == &window; }, 5000);
                EXPECT_EQ(window.outcome(), HVBuild::Outcome::NotRun);
                made = true;
                input.make(&window);
            });
        };
        User user; // nothing to finish: the cancelled window closes itself
        EXPECT_TRUE(duringwait::runCommand(*main, user)) << "the command did not end";
        ASSERT_TRUE(made);
        expectOneCleanBuild({kPresentationUnchanged});
        EXPECT_EQ(outcomes, QList<HVBuild::Outcome>{HVBuild::Outcome::Cancelled});
        const QStringList ops = operations();
        for (const char* op : {"createFolder", "clearFolder_Async", "addAsset_XML", "createDataRecord", "deploy"})
            EXPECT_FALSE(ops.contains(QLatin1String(op))) << op << ": " << ops.join(u' ').toStdString();
        EXPECT_EQ(savedRecord().linkUrl(), "http://old.example.com/talk");
    }
}

TEST_F(PublishWaitTest, WhileTheUpgradeIsOrderedTheUsersInputWaitsForTheOrderForm)
{
    // On the free package the quota check invites to upgrade; Upgrade asks the service
    // for a service order and then shows the order form. What the user does while the
    // order is asked for is refused by the order form, which comes up once: one order,
    // one form, then the publish goes on.
    for (const MainWindowInput& input : mainWindowInputs()) {
        SCOPED_TRACE(input.name);
        startOver({quota(QStringLiteral("WH"), 30, 60, QStringLiteral("MINUTES"), true)});
        ASSERT_FALSE(HasFatalFailure());
        HeldAnswer held(*emulator(), QStringLiteral("initiateServiceOrder"), [&] { input.make(main.get()); });
        ASSERT_TRUE(held.scripted()) << emulator()->errorString().toStdString();
        int promptsShown = 0;
        User user;
        user.then<UpgradePrompt>([&](UpgradePrompt* prompt) {
            ++promptsShown;
            ui::click(prompt->upgradeButton);
        });
        user.then<QDialog>([](QDialog* form) {
            ASSERT_EQ(form->objectName(), "orderForm");
            ui::key(form, Qt::Key_Escape);
        });
        user.until<HVBuild>(okOnceFinished);
        EXPECT_TRUE(duringwait::runCommand(*main, user)) << "the command did not end";
        EXPECT_TRUE(held.arrived());
        expectOneCleanBuild();
        EXPECT_EQ(promptsShown, 1);
        EXPECT_EQ(orderForms, 1);
        EXPECT_EQ(main->closeRequests, 0);
        const QStringList ops = operations();
        EXPECT_EQ(ops.count(QStringLiteral("initiateServiceOrder")), 1) << ops.join(u' ').toStdString();
        EXPECT_EQ(outcomes, QList<HVBuild::Outcome>{HVBuild::Outcome::Published});
    }
}

TEST_F(PublishWaitTest, ClosingTheMainWindowWhileBuildSetsTheProjectUpEndsTheBuild)
{
    // Without a record Build opens Project Options first; the presenter presses OK and,
    // while the project is created, closes the main window. The close comes once Project
    // Options has closed: the host lets the plug-in go, and Build ends there (no quota
    // check, no publish window) with its session logged out.
    startOver();
    ASSERT_FALSE(HasFatalFailure());
    QFile::remove(recordPath());
    host.title = QStringLiteral("New Talk");  // not on the account yet
    main->closed = [this] { owner->Release(); };
    HeldAnswer held(*emulator(), QStringLiteral("createProject"), [&] { ui::closeWindow(main.get()); });
    ASSERT_TRUE(held.scripted()) << emulator()->errorString().toStdString();
    User user;
    user.then<HVProjectInfo>([](HVProjectInfo* d) { ui::click(d->okButton()); });
    EXPECT_TRUE(duringwait::runCommand(*main, user)) << "the command did not end";
    EXPECT_TRUE(held.arrived());
    EXPECT_EQ(main->closeRequests, 1);
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(QFile::exists(recordPath()));  // the set-up was done
    const QStringList ops = operations();
    EXPECT_FALSE(ops.contains(QStringLiteral("getQuotaList_Array"))) << ops.join(u' ').toStdString();
    EXPECT_TRUE(outcomes.isEmpty());
    const QString sessions = duringwait::sessionsOneAfterAnother(ops, 1);
    EXPECT_TRUE(sessions.isEmpty()) << sessions.toStdString();
    EXPECT_TRUE(prompter->messages().isEmpty()) << prompter->messages().join(u'|').toStdString();
    EXPECT_TRUE(duringwait::windowsLeftOpen().isEmpty()) << duringwait::windowsLeftOpen().join(u' ').toStdString();
}

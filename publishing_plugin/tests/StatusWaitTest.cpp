// The status window while it waits for the service: each answer that the window waits
// for when it opens or acts is held back by the emulator, and the user clicks, presses a
// key or closes a window meanwhile. Nothing may start inside the wait; the input is
// handled after it, on the window as the wait left it, or refused where a modal window
// covers the window it was made on.

#include "PublishFixture.h"

#include "HeldInputChecks.h"
#include "HVProjectStatus.h"
#include "ProjectList.h"
#include "UndeployProgress.h"

#include <QGroupBox>
#include <QPushButton>
#include <QTreeWidget>

namespace {

namespace input = testsupport::userinput;
using heldinput::settle;

const QString kOldTalk = QStringLiteral("PRJ-1001-0003");

// The calls of the window's refresh, and of the panel of the open (published) project.
const QStringList kRefresh{QStringLiteral("getServiceOrderPeriod"), QStringLiteral("getQuotaList_Array"),
                           QStringLiteral("areDeploymentsDisabled"), QStringLiteral("getProjectListByType_Array")};
const QStringList kPanel{QStringLiteral("getProjectTemplateList_Array"), QStringLiteral("getLimitedPageViewTime")};
const QStringList kLoad = kRefresh + kPanel;
// The account read again after an order.
const QStringList kAccount{QStringLiteral("getServiceOrderPeriod"), QStringLiteral("getQuotaList_Array"),
                           QStringLiteral("areDeploymentsDisabled")};

// What the user starts, and what the user does while the window waits.
enum class Act { Open, Upgrade, Remove, Refresh, Unpublish, Statistics };
enum class Input { Refresh, Upgrade, Remove, Close, MainWindow, Escape, EscapeOnProgress, CloseBox };

struct Expected {
    QStringList operations;  // the requests since the action started, in order
    bool statusOpen = true;
    int orders = 0;          // order forms shown
    int confirmations = 0;   // Yes/No questions asked
    int statistics = 0;      // statistics dialogs shown
    bool oldTalkListed = true;
    // Instead of `operations`, for requests whose number depends on the service's pace.
    std::function<bool(const QStringList&)> operationsMatch;
};

struct StatusCase {
    const char* id;
    Act act;
    const char* held;  // the operation whose answer is held back
    Input input;
    Expected expected;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.id; }

}  // namespace

class StatusWaitTest : public PublishTest, public ::testing::WithParamInterface<StatusCase> {
protected:
    void SetUp() override
    {
        PublishTest::SetUp();
        if (HasFatalFailure())
            return;
        UndeployProgress::pollIntervalMs = 5;
        setAccount({{"quotas", QJsonArray{publishfixture::quota("VIEWERHOURS", 45, 60, "MINUTES")}},
                    {"serviceOrderPeriod", QJsonArray{"2007-03-01T12:00:00Z", "2007-03-31T12:00:00Z"}}});
        addUnpublishedProject();
        connect();

        // The authoring program's window, under the status window.
        mainWindow.resize(400, 300);
        record = new QPushButton(QStringLiteral("Record"), &mainWindow);
        record->setGeometry(20, 20, 200, 60);
        QObject::connect(record, &QPushButton::clicked, [this] { ++recordClicks; });
        mainWindow.show();
        ASSERT_TRUE(testsupport::waitUntil([this] { return mainWindow.windowHandle() && mainWindow.isVisible(); },
                                           30000));
    }
    void TearDown() override
    {
        status.reset();
        UndeployProgress::pollIntervalMs = 3000;
        PublishTest::TearDown();
    }

    void addUnpublishedProject()
    {
        const QJsonObject noBody;
        QJsonArray projects = emulator()->controlAction(QStringLiteral("state"), &noBody)[QStringLiteral("state")]
                                  [QStringLiteral("projects")]
                                      .toArray();
        ASSERT_FALSE(projects.isEmpty());
        projects.append(QJsonObject{{"guid", kOldTalk},
                                    {"account", 1001},
                                    {"name", "Old Talk"},
                                    {"type", "O"},
                                    {"description", ""},
                                    {"creator", "presenter@example.com"},
                                    {"created", "2006-12-01T10:00:00Z"},
                                    {"modified", QJsonValue::Null},
                                    {"eventStart", QJsonValue::Null},
                                    {"eventEnd", QJsonValue::Null},
                                    {"deploymentDefID", 1},
                                    {"deploymentPath", ""}});
        ASSERT_TRUE(emulator()->setState(QJsonObject{{"projects", projects}}));
    }

    // The status window as the plug-in shows it: modal over the authoring program's window.
    // The order form stands in modal for the browser window, and the user closes it.
    void openStatus()
    {
        status = std::make_unique<HVProjectStatus>();
        HVProjectStatus::Windows windows;
        windows.showOrderForm = [this](WebForm& form) {
            ++orders;
            heldinput::showOrderFormClosedByTheUser(form);
        };
        windows.showStats = [this](StatsDlg&) { ++statistics; };
        windows.showEmail = [](QWidget*, HVService*, const QString&, const QString&, const QString&,
                               const QString&) {};
        status->setWindows(windows);
        status->Init(owner.get(), service.get(), owner->settings(), mediaPath());
        status->setWindowModality(Qt::ApplicationModal);
        status->show();
    }

    bool listed(const QString& name) const
    {
        const QTreeWidget* list = status->projList->list();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(ProjectList::NameColumn) == name)
                return true;
        return false;
    }

    QWidget* control(Input which)
    {
        switch (which) {
        case Input::Refresh: return status->cmdRefresh;
        case Input::Upgrade: return status->Upgrade[0];
        case Input::Remove: return status->RemoveProject;
        case Input::CloseBox: return status->cmdClose;
        default: return nullptr;
        }
    }

    void makeInput(Input which)
    {
        switch (which) {
        case Input::Refresh:
        case Input::Upgrade:
        case Input::Remove:
        case Input::CloseBox:
            input::click(control(which));
            break;
        case Input::Close:
            input::closeWindow(status.get());
            break;
        case Input::MainWindow:
            input::click(record);
            break;
        case Input::Escape:
            input::key(status.get(), Qt::Key_Escape);
            break;
        case Input::EscapeOnProgress: {
            QWidget* progress = QApplication::activeModalWidget();
            ASSERT_NE(progress, nullptr);
            ASSERT_NE(progress, status.get());
            input::key(progress, Qt::Key_Escape);
            break;
        }
        }
    }

    QWidget mainWindow;
    std::unique_ptr<HVProjectStatus> status;
    QPushButton* record = nullptr;
    int recordClicks = 0;
    int orders = 0;
    int statistics = 0;
};

TEST_P(StatusWaitTest, InputDuringAWaitIsHandledAfterIt)
{
    const StatusCase& c = GetParam();
    const QString held = QString::fromLatin1(c.held);
    std::unique_ptr<HeldAnswer> hold;
    const auto holdNow = [&] {
        hold = std::make_unique<HeldAnswer>(*emulator(), held, [&] { makeInput(c.input); });
        ASSERT_TRUE(hold->scripted()) << emulator()->errorString().toStdString();
    };

    if (c.act == Act::Open) {
        holdNow();
        openStatus();
    } else {
        openStatus();
        ASSERT_TRUE(settle([&] { return operations() == kLoad; })) << qPrintable(operations().join(' '));
        if (c.act == Act::Remove) {
            status->projList->SelectProject(kOldTalk);
            ASSERT_TRUE(settle([&] { return status->RemoveProject->isEnabled(); }));
        }
        ASSERT_TRUE(emulator()->clearJournal());
        prompter->prompts.clear();
        holdNow();
        QWidget* start = nullptr;
        switch (c.act) {
        case Act::Upgrade: start = status->Upgrade[0]; break;
        case Act::Remove: start = status->RemoveProject; break;
        case Act::Refresh: start = status->cmdRefresh; break;
        case Act::Unpublish: start = status->Unpublish; break;
        case Act::Statistics: start = status->ShowStats; break;
        case Act::Open: break;
        }
        ASSERT_TRUE(start && start->isEnabled() && start->isVisible());
        input::click(start);
    }
    if (HasFatalFailure())
        return;

    const Expected& e = c.expected;
    const bool settled = heldinput::settleRequests([&] { return hold->arrived(); }, [this] { return operations(); }, [&](const QStringList& ops) {
        return e.operationsMatch ? e.operationsMatch(ops) : ops.size() >= e.operations.size();
    });
    ASSERT_TRUE(settled) << qPrintable(operations().join(' '));

    EXPECT_TRUE(hold->arrived()) << "the input was not made during the wait";
    EXPECT_TRUE(hold->released());
    if (e.operationsMatch)
        EXPECT_TRUE(e.operationsMatch(operations())) << qPrintable(operations().join(' '));
    else
        EXPECT_EQ(operations(), e.operations);
    heldinput::expectNoRefusalNorTimeOut(*prompter);
    EXPECT_EQ(status->isVisible(), e.statusOpen);
    EXPECT_EQ(orders, e.orders);
    EXPECT_EQ(heldinput::questions(*prompter), e.confirmations) << qPrintable(prompter->messages().join('\n'));
    EXPECT_EQ(statistics, e.statistics);
    EXPECT_EQ(recordClicks, 0) << "the authoring window took a click under the status window";
    if (e.statusOpen) {
        EXPECT_TRUE(status->quotaFrame->isVisibleTo(status.get()));
        EXPECT_EQ(listed(QStringLiteral("Old Talk")), e.oldTalkListed);
        EXPECT_TRUE(listed(QStringLiteral("Quarterly Review")));
    }
    // No window is left but the authoring program's, and the status window while it is open.
    heldinput::expectNoOtherWindow({&mainWindow, status.get()});
}

namespace {

// One unpublish (its polls as many as the service takes), then the project chosen
// again and the account read again.
bool oneUnpublish(const QStringList& ops)
{
    return ops.count(QStringLiteral("undeployProject_Async")) == 1
           && ops.count(QStringLiteral("clearFolder_Async")) == 1
           && ops.mid(ops.size() - 4)
                  == QStringList{QStringLiteral("getProjectListByType_Array"),
                                 QStringLiteral("getProjectTemplateList_Array"),
                                 QStringLiteral("getQuotaList_Array"), QStringLiteral("areDeploymentsDisabled")};
}

const QStringList kOrder = QStringList{QStringLiteral("initiateServiceOrder")} + kAccount;
const QStringList kRemove{QStringLiteral("deleteProject"), QStringLiteral("getProjectListByType_Array")};

const StatusCase kCases[] = {
    // Opening: the refresh, the open project's panel.
    {"OpeningPeriod_Refresh", Act::Open, "getServiceOrderPeriod", Input::Refresh, {.operations = kLoad + kLoad}},
    {"OpeningProjectList_Refresh", Act::Open, "getProjectListByType_Array", Input::Refresh,
     {.operations = kLoad + kLoad}},
    {"OpeningQuotas_MainWindow", Act::Open, "getQuotaList_Array", Input::MainWindow, {.operations = kLoad}},
    {"OpeningPanel_Escape", Act::Open, "getProjectTemplateList_Array", Input::Escape,
     {.operations = kLoad, .statusOpen = false}},
    {"OpeningDeployments_Close", Act::Open, "areDeploymentsDisabled", Input::Close,
     {.operations = kLoad, .statusOpen = false}},
    {"OpeningViewerTime_Upgrade", Act::Open, "getLimitedPageViewTime", Input::Upgrade,
     {.operations = kLoad + kOrder, .orders = 1}},
    // Upgrade: the order form opens modal once the order is started.
    {"Upgrade_UpgradeAgainThenTheOrderFormClosed", Act::Upgrade, "initiateServiceOrder", Input::Upgrade,
     {.operations = kOrder, .orders = 1}},
    {"Upgrade_CloseTheStatusWindow", Act::Upgrade, "initiateServiceOrder", Input::Close,
     {.operations = kOrder, .orders = 1}},
    {"Upgrade_MainWindow", Act::Upgrade, "initiateServiceOrder", Input::MainWindow,
     {.operations = kOrder, .orders = 1}},
    // Remove > Yes: the removed project leaves the list, and Remove is off.
    {"Remove_RemoveAgain", Act::Remove, "deleteProject", Input::Remove,
     {.operations = kRemove, .confirmations = 1, .oldTalkListed = false}},
    {"Remove_Escape", Act::Remove, "deleteProject", Input::Escape,
     {.operations = kRemove, .statusOpen = false, .confirmations = 1}},
    // Refresh.
    {"Refresh_Upgrade", Act::Refresh, "getQuotaList_Array", Input::Upgrade,
     {.operations = kLoad + kOrder, .orders = 1}},
    {"Refresh_RefreshAgain", Act::Refresh, "getProjectListByType_Array", Input::Refresh,
     {.operations = kLoad + kLoad}},
    // The unpublish window is modal and has no cancel: input on the windows below it is
    // refused, and its own Escape does nothing.
    {"Unpublish_CloseTheStatusWindow", Act::Unpublish, "isProcessComplete", Input::CloseBox,
     {.confirmations = 1, .operationsMatch = oneUnpublish}},
    {"Unpublish_Remove", Act::Unpublish, "isProcessComplete", Input::Remove,
     {.confirmations = 1, .operationsMatch = oneUnpublish}},
    {"Unpublish_EscapeOnTheProgress", Act::Unpublish, "undeployProject_Async", Input::EscapeOnProgress,
     {.confirmations = 1, .operationsMatch = oneUnpublish}},
    {"Unpublish_MainWindow", Act::Unpublish, "clearFolder_Async", Input::MainWindow,
     {.confirmations = 1, .operationsMatch = oneUnpublish}},
    // Statistics, then Close.
    {"Statistics_Close", Act::Statistics, "getProjectTemplateList_Array", Input::CloseBox,
     {.operations = {QStringLiteral("getProjectTemplateList_Array")}, .statusOpen = false, .statistics = 1}},
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Table, StatusWaitTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StatusCase>& info) {
                             return std::string(info.param.id);
                         });

// The statistics viewer's window while it waits for the service: its start-up load and
// its actions, each answer held back by the emulator while the user clicks, presses a key
// or closes the window. The input is handled after the wait, on the loaded window;
// closing the window during the load ends the program after the load, with the logout.

#include "PublishFixture.h"

#include "HeldInputChecks.h"
#include "ProjectList.h"
#include "StatsMainFrm.h"

#include <QGroupBox>
#include <QPushButton>
#include <QTreeWidget>

namespace {

namespace input = testsupport::userinput;

// The viewer's login, and its refresh (no project is chosen at start).
const QStringList kLogin{QStringLiteral("isCompatible"), QStringLiteral("getChallenge"), QStringLiteral("userLogin"),
                         QStringLiteral("getVersion"), QStringLiteral("selectAccountByGuid")};
const QStringList kRefresh{QStringLiteral("getServiceOrderPeriod"), QStringLiteral("getQuotaList_Array"),
                           QStringLiteral("areDeploymentsDisabled"), QStringLiteral("getProjectListByType_Array")};
const QStringList kLoad = kLogin + kRefresh;
const QStringList kOrder{QStringLiteral("initiateServiceOrder"), QStringLiteral("getServiceOrderPeriod"),
                         QStringLiteral("getQuotaList_Array"), QStringLiteral("areDeploymentsDisabled")};
const QStringList kLogout{QStringLiteral("userLogout")};

enum class Act { Load, Upgrade, Refresh };
enum class Input { Refresh, Upgrade, Close, Escape };

struct ViewerCase {
    const char* id;
    Act act;
    const char* held;
    Input input;
    QStringList operations;  // the requests since the action started, in order
    bool windowOpen = true;
    int orders = 0;
};

void PrintTo(const ViewerCase& c, std::ostream* os) { *os << c.id; }

}  // namespace

class StatsViewerWaitTest : public PublishTest, public ::testing::WithParamInterface<ViewerCase> {
protected:
    void SetUp() override
    {
        PublishTest::SetUp();
        if (HasFatalFailure())
            return;
        setAccount({{"quotas", QJsonArray{publishfixture::quota("VIEWERHOURS", 45, 60, "MINUTES")}},
                    {"serviceOrderPeriod", QJsonArray{"2007-03-01T12:00:00Z", "2007-03-31T12:00:00Z"}}});
        ASSERT_TRUE(emulator()->clearJournal());
        window = std::make_unique<MainFrm>();
        HVProjectStatus::Windows windows;
        windows.showOrderForm = [this](WebForm& form) {
            ++orders;
            heldinput::showOrderFormClosedByTheUser(form);
        };
        window->setWindows(windows);
    }
    void TearDown() override
    {
        window.reset();
        PublishTest::TearDown();
    }

    void makeInput(Input which)
    {
        switch (which) {
        case Input::Refresh: input::click(window->cmdRefresh); break;
        case Input::Upgrade: input::click(window->Upgrade[0]); break;
        case Input::Close: input::closeWindow(window.get()); break;
        case Input::Escape: input::key(window.get(), Qt::Key_Escape); break;
        }
    }

    std::unique_ptr<MainFrm> window;
    int orders = 0;
};

TEST_P(StatsViewerWaitTest, InputDuringAWaitIsHandledAfterIt)
{
    const ViewerCase& c = GetParam();
    std::unique_ptr<HeldAnswer> hold;
    const auto holdNow = [&] {
        hold = std::make_unique<HeldAnswer>(*emulator(), QString::fromLatin1(c.held), [&] { makeInput(c.input); });
        ASSERT_TRUE(hold->scripted()) << emulator()->errorString().toStdString();
    };

    // The program shows its window, then loads it.
    window->show();
    if (c.act == Act::Load) {
        holdNow();
        window->Form_Load(dir.path());
    } else {
        window->Form_Load(dir.path());
        ASSERT_TRUE(heldinput::settle([&] { return operations() == kLoad; })) << qPrintable(operations().join(' '));
        ASSERT_TRUE(emulator()->clearJournal());
        holdNow();
        QPushButton* start = c.act == Act::Upgrade ? window->Upgrade[0] : window->cmdRefresh;
        ASSERT_TRUE(start->isEnabled() && start->isVisible());
        input::click(start);
    }
    if (HasFatalFailure())
        return;

    ASSERT_TRUE(heldinput::settleRequests([&] { return hold->arrived(); }, [this] { return operations(); },
                                          [&](const QStringList& ops) { return ops.size() >= c.operations.size(); }))
        << qPrintable(operations().join(' '));
    EXPECT_TRUE(hold->arrived()) << "the input was not made during the wait";
    EXPECT_EQ(operations(), c.operations);
    heldinput::expectNoRefusalNorTimeOut(*prompter);
    EXPECT_EQ(orders, c.orders);
    EXPECT_EQ(window->isVisible(), c.windowOpen);
    if (c.windowOpen) {
        EXPECT_NE(window->service(), nullptr);
        EXPECT_TRUE(window->quotaFrame->isVisibleTo(window.get()));
        EXPECT_TRUE(window->Upgrade[0]->isVisibleTo(window.get()));
        EXPECT_GT(window->projList->list()->topLevelItemCount(), 0);
        heldinput::expectNoOtherWindow({window.get()});
    } else {
        // Logged out, and no window left: the program ends.
        EXPECT_EQ(window->service(), nullptr);
        heldinput::expectNoOtherWindow({});
    }
}

namespace {

const ViewerCase kCases[] = {
    // The start-up load.
    // During the login the modal "Contacting Halvora" window covers the viewer's.
    {"LoadLogin_Refresh", Act::Load, "userLogin", Input::Refresh, kLoad},
    {"LoadPeriod_Close", Act::Load, "getServiceOrderPeriod", Input::Close, kLoad + kLogout, false},
    {"LoadProjectList_Close", Act::Load, "getProjectListByType_Array", Input::Close, kLoad + kLogout, false},
    {"LoadProjectList_Refresh", Act::Load, "getProjectListByType_Array", Input::Refresh, kLoad + kRefresh},
    {"LoadQuotas_Escape", Act::Load, "getQuotaList_Array", Input::Escape, kLoad},
    {"LoadDeployments_Upgrade", Act::Load, "areDeploymentsDisabled", Input::Upgrade, kLoad + kOrder, true, 1},
    // Upgrade: the order form opens modal once the order is started.
    {"Upgrade_UpgradeAgain", Act::Upgrade, "initiateServiceOrder", Input::Upgrade, kOrder, true, 1},
    {"Upgrade_Close", Act::Upgrade, "initiateServiceOrder", Input::Close, kOrder, true, 1},
    // Refresh.
    {"Refresh_RefreshAgain", Act::Refresh, "getProjectListByType_Array", Input::Refresh, kRefresh + kRefresh},
    {"Refresh_Close", Act::Refresh, "getQuotaList_Array", Input::Close, kRefresh + kLogout, false},
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Table, StatsViewerWaitTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ViewerCase>& info) { return std::string(info.param.id); });

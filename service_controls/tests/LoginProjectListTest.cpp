// The login control and the project list against the emulator.

#include "Login.h"
#include "ProjectList.h"

#include "Automation.h"
#include "ContactWatcher.h"
#include "EmulatorFixture.h"
#include "HeldInput.h"
#include "InZone.h"
#include "ListCells.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

namespace {

// Builds the state for the emulator's reset: one user, kUser, with the given password and account
// ids. The order of the ids is kept, and the account list of the login control is expected to show
// them in that order.
QJsonObject userWithAccounts(const QJsonArray& accounts, const QString& password)
{
    return {{QStringLiteral("users"),
             QJsonArray{QJsonObject{{QStringLiteral("username"), kUser},
                                    {QStringLiteral("password"), password},
                                    {QStringLiteral("accounts"), accounts}}}}};
}

}  // namespace

// gtest builds a new fixture for each test, so each one starts with a fresh control. Within a test
// the same control is used throughout, also across repeated calls of Init.
class LoginTest : public EmulatorTest {
protected:
    // Looks a child widget up by its object name, so renaming a child in the control means
    // renaming it here too. The check is an EXPECT because ASSERT can only be used in a function
    // that returns void.
    template <class T>
    T* child(const char* name)
    {
        T* found = login.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Types the user's entries and clicks Login; the Connect window is answered.
    void typeAndLogin(const QString& password)
    {
        login.setLoginURL(emulator()->baseUrl());
        login.setUserName(kUser);
        login.setPassword(password);
        // Has to exist before the click. The click runs the login before it returns, and the
        // watcher is there to answer the window that opens meanwhile. Callers can therefore count
        // the signals as soon as this method returns.
        ContactWatcher watcher;
        child<QPushButton>("login")->click();
    }

    Login login;
};

TEST_F(LoginTest, initNeedsAnApplicationNameBeforeLoginShows)
{
    login.show();
    EXPECT_FALSE(child<QPushButton>("login")->isVisible());
    // An empty name is refused with one message and leaves the control usable: the second Init,
    // with a name, succeeds on the same object.
    login.Init(&service, QString());
    // Comparing the whole list also proves that no second message was given.
    EXPECT_EQ(prompter->messages(),
              QStringList{"Please supply a valid application name to the Login component"});
    EXPECT_FALSE(child<QPushButton>("login")->isVisible());
    login.Init(&service, QStringLiteral("ORBETTE"));
    EXPECT_TRUE(child<QPushButton>("login")->isVisible());

    // The address row hides and the user panel moves up; it comes back.
    login.SetControlShowLoginURL(false);
    EXPECT_FALSE(child<QLineEdit>("hvUrl")->isVisible());
    // Read while the address row is hidden, since the next call moves the panel down again.
    const int up = child<QWidget>("upFrame")->y();
    login.SetControlShowLoginURL(true);
    EXPECT_TRUE(child<QLineEdit>("hvUrl")->isVisible());
    // 360 and 840 twips.
    EXPECT_EQ(up, 360 * login.logicalDpiY() / 1440);
    // There are 1440 twips to an inch, so the pixels depend on the screen: at 96 dpi, 360 twips
    // give 24 pixels and 840 give 56. The integer division rounds down.
    EXPECT_EQ(child<QWidget>("upFrame")->y(), 840 * login.logicalDpiY() / 1440);
}

// With two accounts, Success has to wait until the user has chosen one; with a single account it
// comes with the login itself and the choice is never shown.
TEST_F(LoginTest, twoAccountsWaitForTheChoiceOneIsTakenAtOnce)
{
    struct Case {
        QJsonArray accounts;
        int successAfterLogin;
        QStringList shown;
    };
    const Case cases[] = {
        {QJsonArray{1002, 1001}, 0, {"Second Account", "Example Presentations"}},
        {QJsonArray{1001}, 1, {"Example Presentations"}},
    };
    // Both cases run on the same control, so the second pass also checks that Reset and Init bring
    // it back from a finished login.
    for (const Case& c : cases) {
        ASSERT_TRUE(emulator()->reset(userWithAccounts(c.accounts, kPassword)));
        login.Reset();
        login.show();
        login.Init(&service, QStringLiteral("ORBETTE"));
        // The spies are made anew in each pass, so their counts start at zero.
        QSignalSpy success(&login, &Login::Success);
        QSignalSpy failure(&login, &Login::Failure);
        typeAndLogin(kPassword);
        EXPECT_EQ(success.count(), c.successAfterLogin);
        EXPECT_EQ(failure.count(), 0);
        auto* accounts = child<QComboBox>("accountsList");
        QStringList names;
        for (int i = 0; i < accounts->count(); ++i)
            names << accounts->itemText(i);
        // The names follow the order of the user's accounts: 1002 comes first, so "Second Account"
        // is at the top and is the current entry.
        EXPECT_EQ(names, c.shown);
        EXPECT_EQ(accounts->currentIndex(), 0);
        if (c.successAfterLogin == 0) {
            EXPECT_TRUE(child<QGroupBox>("selectAccountFrame")->isVisible());
            // Drops the requests of the login, so that what is found below comes from the click
            // alone.
            ASSERT_TRUE(emulator()->clearJournal());
            child<QPushButton>("selectAccountCmd")->click();
            EXPECT_EQ(success.count(), 1);
            const QList<QJsonObject> selected = requests(QStringLiteral("selectAccount"));
            ASSERT_EQ(selected.size(), 1);
            // The second parameter carries the account id. Nothing was picked in the box, so the
            // first entry is sent, which is 1002.
            EXPECT_EQ(selected[0][QStringLiteral("params")].toArray()[1][QStringLiteral("value")].toString(),
                      QStringLiteral("1002"));
        }
        // From here on both cases must agree: whether the account was chosen or taken at once,
        // both panels are gone and the session is set up.
        EXPECT_FALSE(child<QGroupBox>("selectAccountFrame")->isVisible());
        EXPECT_FALSE(child<QGroupBox>("loginFrame")->isVisible());
        EXPECT_EQ(service.sourceSystem(), QStringLiteral("ORBETTE"));
        EXPECT_TRUE(refusedRequests().isEmpty()) << refusedRequests().join('\n').toStdString();
    }
}

// After a refusal the panel stays open with the typed name and password still in it, so that the
// user can correct them and try again.
TEST_F(LoginTest, aRefusedLoginKeepsTheTypedTextsAndFailsOnce)
{
    login.show();
    login.Init(&service, QStringLiteral("ORBETTE"));
    QSignalSpy success(&login, &Login::Success);
    QSignalSpy failure(&login, &Login::Failure);
    typeAndLogin(QStringLiteral("wrong"));
    EXPECT_EQ(failure.count(), 1);
    EXPECT_EQ(success.count(), 0);
    EXPECT_TRUE(child<QGroupBox>("loginFrame")->isVisible());
    EXPECT_EQ(login.userName(), kUser);
    EXPECT_EQ(login.Password(), QStringLiteral("wrong"));
}

TEST_F(LoginTest, theSavedDesignHoldsNoPasswordAndProxyIsFixedAtRunTime)
{
    // A control with nothing changed saves nothing; only values that were set turn up in the map.
    EXPECT_TRUE(login.WriteProperties().isEmpty());
    login.setPassword(QStringLiteral("secret"));
    login.setUserName(QStringLiteral("me"));
    login.SetControlShowLoginURL(false);
    const QVariantMap saved = login.WriteProperties();
    // The password was set as well but must not be among the keys. A QVariantMap returns its keys
    // in ascending order, so the order of the setters above does not matter.
    EXPECT_EQ(saved.keys(), (QStringList{"ShowLoginURL", "UserName"}));

    Login loaded;
    // A password found in a saved design is ignored on reading, while the other two values are
    // taken over.
    loaded.ReadProperties({{"UserName", "me"}, {"Password", "stored"}, {"ShowLoginURL", false}});
    EXPECT_EQ(loaded.userName(), QStringLiteral("me"));
    EXPECT_EQ(loaded.Password(), QString());
    EXPECT_FALSE(loaded.ShowLoginURL());

    // The proxy setting can be changed only in design mode. At run time the setter throws and
    // leaves the value as it was; after setUserMode(false) the same call works.
    EXPECT_THROW(loaded.setUseProxy(true), automation::Error);
    EXPECT_FALSE(loaded.UseProxy());
    loaded.setUserMode(false);
    loaded.setUseProxy(true);
    EXPECT_TRUE(loaded.UseProxy());
    EXPECT_TRUE(automation::isRegistered(QStringLiteral("ZelvoWebServiceControls.Login")));
}

class ProjectListTest : public EmulatorTest {
protected:
    // The expected dates are written in the US English form, so the default locale is fixed here
    // and does not depend on the machine.
    void SetUp() override
    {
        EmulatorTest::SetUp();
        openSession();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
    ProjectList projects;
};

TEST_F(ProjectListTest, fillsMarksPublishedProjectsAndSortsDatesByValue)
{
    // The time of day in the list depends on the time zone. Berlin is one hour ahead of UTC in
    // January, so the 1:00:00 PM expected below is 12:00 UTC.
    InZone zone("Europe/Berlin");
    projects.setShowPublished(true);
    projects.setShowCreated(false);
    projects.Init(&service);
    QTreeWidget* list = projects.list();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(listColumn(list, ProjectList::NameColumn),
              (QStringList{"Quarterly Review", "Product Launch"}));
    // Quarterly Review has a deployed template; Product Launch none.
    EXPECT_FALSE(list->topLevelItem(0)->icon(0).isNull());
    // Only the presence of an icon in the first column is checked, since the icon is the marker.
    EXPECT_TRUE(list->topLevelItem(1)->icon(0).isNull());
    // A hidden column is still filled.
    EXPECT_EQ(list->columnWidth(ProjectList::CreatedColumn), 0);
    EXPECT_FALSE(list->topLevelItem(0)->text(ProjectList::CreatedColumn).isEmpty());
    EXPECT_EQ(list->topLevelItem(0)->text(ProjectList::ModifiedColumn),
              QStringLiteral("1/15/07 1:00:00 PM"));
    // A project without a modification date has an empty cell, which matters for the sorting
    // below.
    EXPECT_EQ(list->topLevelItem(1)->text(ProjectList::ModifiedColumn), QString());

    // Sorting by Modified: the undated row sorts before every dated one.
    emit list->header()->sectionClicked(ProjectList::ModifiedColumn);  // descending
    EXPECT_EQ(listColumn(list, 0), (QStringList{"Quarterly Review", "Product Launch"}));
    emit list->header()->sectionClicked(ProjectList::ModifiedColumn);  // ascending
    // The first click gives the same order as the fill did, so only this second one shows that
    // rows really move. From here on Quarterly Review is row 1.
    EXPECT_EQ(listColumn(list, 0), (QStringList{"Product Launch", "Quarterly Review"}));
    EXPECT_EQ(list->topLevelItem(1)->text(ProjectList::ModifiedColumn),
              QStringLiteral("1/15/07 1:00:00 PM"));

    // Selecting by guid is exact; the click hands over the row's record.
    QSignalSpy clicks(&projects, &ProjectList::ProjectClick);
    // The guid differs from the real one only in case. It must select nothing and send no signal.
    projects.SelectProject(QStringLiteral("prj-1001-0001"));
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(projects.GetSelectedProject(), nullptr);
    projects.SelectProject(QStringLiteral("PRJ-1001-0001"));
    ASSERT_EQ(clicks.count(), 1);
    ProjectInfo* selected = projects.GetSelectedProject();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->name(), QStringLiteral("Quarterly Review"));
    // The signal carries the very object that GetSelectedProject returns, not a copy of it.
    EXPECT_EQ(clicks[0][0].value<ProjectInfo*>(), selected);

    // The marker follows the service; a failed question removes it.
    ASSERT_TRUE(emulator()->inject(QStringLiteral("hasDeployedTemplate"), QStringLiteral("http500")));
    // Quarterly Review had the marker until now. Both rows are checked, because a failed answer
    // must not leave an old marker on either of them.
    projects.UpdateSelected();
    EXPECT_TRUE(list->topLevelItem(1)->icon(0).isNull() && list->topLevelItem(0)->icon(0).isNull());

    // Refresh after a failing list leaves the list empty.
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getProjectList_Array"), QStringLiteral("http500")));
    service.ShowAlerts(false);
    projects.Refresh();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    // The selection goes together with the rows: once the list is empty there is no selected
    // project.
    EXPECT_EQ(projects.GetSelectedProject(), nullptr);
}

TEST_F(ProjectListTest, typeCodeAndSavedDesign)
{
    // With a type code the list is fetched by another operation, which the journal shows was
    // called exactly once.
    projects.Init(&service, QStringLiteral("O"));
    ASSERT_EQ(requests(QStringLiteral("getProjectListByType_Array")).size(), 1);
    EXPECT_EQ(projects.list()->topLevelItemCount(), 1);
    // Never asked to show the marker: no row has one.
    EXPECT_TRUE(projects.list()->topLevelItem(0)->icon(0).isNull());

    // Filling the list does not count as a change of the design, so there is still nothing to
    // save.
    EXPECT_TRUE(projects.WriteProperties().isEmpty());
    ProjectList loaded;
    // Both values differ from the defaults, so both are written out again below. A column is
    // hidden by giving it the width 0; the untouched Created column keeps its width.
    loaded.ReadProperties({{"ShowEventDate", false}, {"ShowPublished", true}});
    EXPECT_EQ(loaded.list()->columnWidth(ProjectList::EventDateColumn), 0);
    EXPECT_GT(loaded.list()->columnWidth(ProjectList::CreatedColumn), 0);
    EXPECT_EQ(loaded.WriteProperties(),
              (QVariantMap{{"ShowEventDate", false}, {"ShowPublished", true}}));

    ProjectList unconnected;
    EXPECT_THROW(unconnected.Init(nullptr), automation::Error);
}

// The project list while it waits for the service, in a main window with a Refresh button of
// its own: input made during the held answer of a fill, a refresh or the published question
// acts as the same input made after the wait.
namespace {

// The call under test, whose request to the service is held.
enum class ListAction { Init, Refresh, UpdateSelected };
// What the user does during the wait, or after it in the run used for comparison.
enum class ListInput { Row, RefreshThenRow, RefreshButton, Return, CloseWindow };

struct ListRow {
    const char* name;
    ListAction action;
    // The service operation whose answer is held back. It has to be one that the action really
    // requests, or there would be no wait to make the input in.
    const char* held;
    ListInput input;
};

// gtest prints the parameter of a failed test with this operator. It stands in the same namespace
// as the type so that it is found by argument lookup.
std::ostream& operator<<(std::ostream& out, const ListRow& row)
{
    return out << row.name;
}

const ListRow kListRows[] = {
    {"InitRowClicked", ListAction::Init, "getProjectList_Array", ListInput::Row},
    {"InitCloseWindow", ListAction::Init, "getProjectList_Array", ListInput::CloseWindow},
    {"RefreshRowClicked", ListAction::Refresh, "getProjectList_Array", ListInput::Row},
    {"RefreshRefreshThenRow", ListAction::Refresh, "getProjectList_Array", ListInput::RefreshThenRow},
    {"RefreshTwice", ListAction::Refresh, "getProjectList_Array", ListInput::RefreshButton},
    {"RefreshReturn", ListAction::Refresh, "getProjectList_Array", ListInput::Return},
    {"RefreshCloseWindow", ListAction::Refresh, "getProjectList_Array", ListInput::CloseWindow},
    {"UpdateSelectedRowClicked", ListAction::UpdateSelected, "hasDeployedTemplate", ListInput::Row},
    {"UpdateSelectedRefreshThenRow", ListAction::UpdateSelected, "hasDeployedTemplate", ListInput::RefreshThenRow},
    {"UpdateSelectedCloseWindow", ListAction::UpdateSelected, "hasDeployedTemplate", ListInput::CloseWindow},
};

}  // namespace

// Each test makes two complete runs of the same row, each with a new window and a reset emulator,
// and compares what they leave behind.
class ProjectListWaitTest : public EmulatorTest, public ::testing::WithParamInterface<ListRow> {
protected:
    // Needed when a failed ASSERT ends a run before its finish step. After a normal run the window
    // is already gone and the call changes nothing.
    void TearDown() override { closeWindow(); }

    void openWindow()
    {
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Projects"));
        window->resize(800, 400);
        // The window owns the list and the button as their parent, so these pointers are valid
        // only as long as the window is.
        projects = new ProjectList(window.get());
        projects->setShowPublished(true);
        projects->setGeometry(0, 0, 800, 340);
        refresh = new QPushButton(QStringLiteral("Refresh"), window.get());
        // Lies below the list, which ends at y 340, so a click on one can never hit the other.
        refresh->setGeometry(10, 350, 100, 40);
        QObject::connect(refresh, &QPushButton::clicked, projects, &ProjectList::Refresh);
        // Keeps names instead of pointers, because the texts of two runs are compared and each run
        // has its own record objects.
        QObject::connect(projects, &ProjectList::ProjectClick,
                         [this](ProjectInfo* pi) { clicked << pi->name(); });
        window->show();
        // Input can only reach a window that is really on the screen, so this waits up to ten
        // seconds for it.
        ASSERT_TRUE(testsupport::waitUntil(
            [this] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 10000));
        heldinput::pointerInto(window.get());
    }

    void closeWindow()
    {
        // Deletes the list along with the window, hence the null pointer on the next line. The
        // clicks are cleared so that the second run starts with none.
        window.reset();
        projects = nullptr;
        clicked.clear();
    }

    void start(ListAction action)
    {
        ASSERT_TRUE(emulator()->reset()) << emulator()->errorString().toStdString();
        openSession();
        service.ShowAlerts(true);
        openWindow();
        // A failed ASSERT in openWindow only leaves openWindow, so it has to be asked for here
        // before going on.
        if (HasFatalFailure())
            return;
        // The list is filled for every action, ListAction::Init included; there the action itself
        // is a second fill of a list that already has rows.
        projects->Init(&service);
        ASSERT_EQ(projects->list()->topLevelItemCount(), 2);
        // The place is kept, not the item, since the rows may be replaced while the answer is
        // held. It is in viewport coordinates, which is why the click goes to the viewport.
        secondRow = projects->list()->visualItemRect(projects->list()->topLevelItem(1)).center();
        if (action == ListAction::UpdateSelected)
            projects->SelectProject(QStringLiteral("PRJ-1001-0001"));
        // Everything the preparation caused is dropped last, including the click from
        // SelectProject just above, so the outcome holds only the action and the input.
        clicked.clear();
        prompter->prompts.clear();
        ASSERT_TRUE(emulator()->clearJournal());
    }

    void act(ListAction action)
    {
        switch (action) {
        case ListAction::Init: projects->Init(&service); break;
        case ListAction::Refresh: projects->Refresh(); break;
        case ListAction::UpdateSelected: projects->UpdateSelected(); break;
        }
    }

    // Describes one run as a set of steps. The lambdas copy the row but read the widgets through
    // this when they are called, because start creates the widgets only then.
    heldinput::Run run(const ListRow& row)
    {
        namespace input = testsupport::userinput;
        heldinput::Run r;
        r.start = [this, row] { start(row.action); };
        r.act = [this, row] { act(row.action); };
        const auto clickRow = [this] { input::click(projects->list()->viewport(), secondRow); };
        const auto clickRefresh = [this] { input::click(refresh); };
        switch (row.input) {
        case ListInput::Row: r.input = {clickRow}; break;
        case ListInput::RefreshThenRow: r.input = {clickRefresh, clickRow}; break;
        case ListInput::RefreshButton: r.input = {clickRefresh}; break;
        case ListInput::Return:
            r.input = {[this] { input::key(window.get(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")); }};
            break;
        case ListInput::CloseWindow: r.input = {[this] { input::closeWindow(window.get()); }}; break;
        }
        r.settle = [] { ASSERT_TRUE(heldinput::settle()); };
        // Puts everything that can be seen afterwards into lines of text, so two runs can be
        // compared as a whole and a failure shows which line differs. Requests are listed in
        // order, so an extra, missing or swapped one shows up.
        r.outcome = [this] {
            QStringList lines;
            for (const QJsonValue& entry : emulator()->journal())
                lines << entry[QStringLiteral("operation")].toString()
                             + (entry[QStringLiteral("accepted")].toBool() ? QString() : QStringLiteral(" REFUSED"));
            lines << QStringLiteral("rows: ") + listColumn(projects->list(), ProjectList::NameColumn).join(QLatin1Char(','));
            ProjectInfo* selected = projects->GetSelectedProject();
            lines << QStringLiteral("selected: ") + (selected ? selected->name() : QStringLiteral("none"));
            // One character per row: with only the first of two projects published, the line ends
            // in "P-".
            QStringList marked;
            for (int i = 0; i < projects->list()->topLevelItemCount(); ++i)
                marked << (projects->list()->topLevelItem(i)->icon(0).isNull() ? QStringLiteral("-") : QStringLiteral("P"));
            lines << QStringLiteral("published: ") + marked.join(QString());
            lines << QStringLiteral("clicked: ") + clicked.join(QLatin1Char(','));
            lines << heldinput::shownWindows();
            lines << QStringLiteral("boxes: ") + prompter->messages().join(QStringLiteral(" | "));
            return lines;
        };
        r.finish = [this] { closeWindow(); };
        return r;
    }

    std::unique_ptr<QWidget> window;
    ProjectList* projects = nullptr;
    QPushButton* refresh = nullptr;
    QPoint secondRow;
    QStringList clicked;
};

TEST_P(ProjectListWaitTest, InputDuringAWaitActsAsAfterIt)
{
    const ListRow& row = GetParam();
    // The run with the input made after the wait sets the expectation; the second run makes the
    // same input while the answer is held and must end the same way.
    const QStringList after = heldinput::after(run(row));
    ASSERT_FALSE(HasFatalFailure());
    const QStringList during = heldinput::during(run(row), *emulator(), QString::fromLatin1(row.held));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(during.join(QLatin1Char('\n')).toStdString(), after.join(QLatin1Char('\n')).toStdString());
    // Comparing is not enough here: a message box shown in both runs would pass as equal.
    EXPECT_TRUE(prompter->messages().isEmpty()) << prompter->messages().join(QLatin1Char('|')).toStdString();
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Rows, ProjectListWaitTest, ::testing::ValuesIn(kListRows),
                         [](const ::testing::TestParamInfo<ListRow>& info) { return std::string(info.param.name); });

// The login control while it waits for the service: input made during a held answer acts as
// the same input made after it, or not at all while the Connect window is up (it is modal
// and refuses input to the other windows, as its Cancel stays live).
namespace {

enum class LoginAction { Login, SelectAccount };
// None appears in no row of the table; it stands for the comparison run of a refused input.
enum class LoginInput { None, LoginButton, ReturnInPassword, SelectButton, CloseWindow };

struct LoginRow {
    const char* name;
    LoginAction action;
    const char* held;
    LoginInput input;
    // Set where the input must have no effect at all. The result is then compared with a run
    // without any input.
    bool refused = false;
};

std::ostream& operator<<(std::ostream& out, const LoginRow& row)
{
    return out << row.name;
}

// The first four rows wait during the login itself, with the Connect window up, so their input is
// refused. The last three wait for the chosen account and their input counts.
const LoginRow kLoginRows[] = {
    {"LoginTwice", LoginAction::Login, "userLogin", LoginInput::LoginButton, true},
    {"LoginReturnInPassword", LoginAction::Login, "userLogin", LoginInput::ReturnInPassword, true},
    {"LoginSelectAccount", LoginAction::Login, "getUserAccounts", LoginInput::SelectButton, true},
    {"LoginCloseWindow", LoginAction::Login, "getUserAccounts", LoginInput::CloseWindow, true},
    {"SelectAccountTwice", LoginAction::SelectAccount, "selectAccount", LoginInput::SelectButton},
    {"SelectAccountLogin", LoginAction::SelectAccount, "selectAccount", LoginInput::LoginButton},
    {"SelectAccountCloseWindow", LoginAction::SelectAccount, "selectAccount", LoginInput::CloseWindow},
};

}  // namespace

class LoginWaitTest : public EmulatorTest, public ::testing::WithParamInterface<LoginRow> {
protected:
    // Destroys a control left over from a run that a failed ASSERT cut short.
    void TearDown() override { login.reset(); }

    template <class T>
    T* child(const char* name)
    {
        T* found = login->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    void start(LoginAction action)
    {
        // Two accounts make the login stop at the choice, so that SelectAccount has something to
        // choose and no Success is heard before the action.
        ASSERT_TRUE(emulator()->reset(userWithAccounts(QJsonArray{1002, 1001}, kPassword)));
        prompter->prompts.clear();
        login = std::make_unique<Login>();
        login->setWindowTitle(QStringLiteral("Login"));
        QObject::connect(login.get(), &Login::Success, [this] { heard << QStringLiteral("Success"); });
        QObject::connect(login.get(), &Login::Failure, [this] { heard << QStringLiteral("Failure"); });
        login->show();
        ASSERT_TRUE(testsupport::waitUntil(
            [this] { return login->windowHandle() && login->windowHandle()->isExposed(); }, 10000));
        heldinput::pointerInto(login.get());
        login->Init(&service, QStringLiteral("ORBETTE"));
        login->setLoginURL(emulator()->baseUrl());
        login->setUserName(kUser);
        login->setPassword(kPassword);
        // The Return key is sent to the window as a whole, so the focus decides that the password
        // field gets it.
        child<QLineEdit>("hvPassword")->setFocus();
        if (action == LoginAction::SelectAccount) {
            child<QPushButton>("login")->click();
            ASSERT_TRUE(child<QGroupBox>("selectAccountFrame")->isVisible());
        }
        // Where the buttons are now, for clicks made there later.
        loginAt = child<QPushButton>("login")->mapTo(login.get(), child<QPushButton>("login")->rect().center());
        selectAt = child<QPushButton>("selectAccountCmd")
                       ->mapTo(login.get(), child<QPushButton>("selectAccountCmd")->rect().center());
        ASSERT_TRUE(emulator()->clearJournal());
    }

    heldinput::Run run(const LoginRow& row, bool withInput)
    {
        namespace input = testsupport::userinput;
        heldinput::Run r;
        r.start = [this, row] { start(row.action); };
        // The action is triggered on the button directly; only the input made during or after the
        // wait goes through the simulated mouse and keyboard.
        r.act = [this, row] {
            child<QPushButton>(row.action == LoginAction::Login ? "login" : "selectAccountCmd")->click();
        };
        // Without input the step list stays empty, whatever the row says.
        switch (withInput ? row.input : LoginInput::None) {
        case LoginInput::None: break;
        case LoginInput::LoginButton: r.input = {[this] { input::click(login.get(), loginAt); }}; break;
        case LoginInput::SelectButton: r.input = {[this] { input::click(login.get(), selectAt); }}; break;
        case LoginInput::ReturnInPassword:
            r.input = {[this] { input::key(login.get(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")); }};
            break;
        case LoginInput::CloseWindow: r.input = {[this] { input::closeWindow(login.get()); }}; break;
        }
        // A run has settled only when no Connect window is visible any more; otherwise it could
        // turn up in the list of shown windows in one run and not in the other.
        r.settle = [] {
            ASSERT_TRUE(heldinput::settle([] {
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (qobject_cast<ContactHV*>(window) && window->isVisible())
                        return false;
                return true;
            }));
        };
        r.outcome = [this] {
            QStringList lines;
            for (const QJsonValue& entry : emulator()->journal())
                lines << entry[QStringLiteral("operation")].toString()
                             + (entry[QStringLiteral("accepted")].toBool() ? QString() : QStringLiteral(" REFUSED"));
            // The two visibility values are written as 1 or 0, for instance "login panel 1,
            // account panel 0".
            lines << QStringLiteral("login panel %1, account panel %2, accounts %3")
                         .arg(child<QGroupBox>("loginFrame")->isVisible())
                         .arg(child<QGroupBox>("selectAccountFrame")->isVisible())
                         .arg(child<QComboBox>("accountsList")->count());
            lines << QStringLiteral("signals: ") + heard.join(QLatin1Char(','));
            lines << heldinput::shownWindows();
            lines << QStringLiteral("boxes: ") + prompter->messages().join(QStringLiteral(" | "));
            return lines;
        };
        // The control goes first and the signals are cleared after it, so nothing heard up to its
        // end is carried over into the next run.
        r.finish = [this] {
            login.reset();
            heard.clear();
        };
        return r;
    }

    std::unique_ptr<Login> login;
    QStringList heard;
    QPoint loginAt;
    QPoint selectAt;
};

TEST_P(LoginWaitTest, InputDuringAWaitActsAsAfterIt)
{
    const LoginRow& row = GetParam();
    // For LoginTwice, refused is true, so this run has no second click; for SelectAccountTwice it
    // is false and the second click is made after the wait. The held run below always makes the
    // input.
    const QStringList after = heldinput::after(run(row, !row.refused));
    ASSERT_FALSE(HasFatalFailure());
    const QStringList during = heldinput::during(run(row, true), *emulator(), QString::fromLatin1(row.held));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(during.join(QLatin1Char('\n')).toStdString(), after.join(QLatin1Char('\n')).toStdString());
    EXPECT_TRUE(prompter->messages().isEmpty()) << prompter->messages().join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, LoginWaitTest, ::testing::ValuesIn(kLoginRows),
                         [](const ::testing::TestParamInfo<LoginRow>& info) { return std::string(info.param.name); });

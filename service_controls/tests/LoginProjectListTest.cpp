// The login control and the project list against the emulator.

#include "Login.h"
#include "ProjectList.h"

#include "Automation.h"
#include "ContactWatcher.h"
#include "EmulatorFixture.h"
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

QJsonObject userWithAccounts(const QJsonArray& accounts, const QString& password)
{
    return {{QStringLiteral("users"),
             QJsonArray{QJsonObject{{QStringLiteral("username"), kUser},
                                    {QStringLiteral("password"), password},
                                    {QStringLiteral("accounts"), accounts}}}}};
}

}  // namespace

class LoginTest : public EmulatorTest {
protected:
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
        ContactWatcher watcher;
        child<QPushButton>("login")->click();
    }

    Login login;
};

TEST_F(LoginTest, initNeedsAnApplicationNameBeforeLoginShows)
{
    login.show();
    EXPECT_FALSE(child<QPushButton>("login")->isVisible());
    login.Init(&service, QString());
    EXPECT_EQ(prompter->messages(),
              QStringList{"Please supply a valid application name to the Login component"});
    EXPECT_FALSE(child<QPushButton>("login")->isVisible());
    login.Init(&service, QStringLiteral("ORBETTE"));
    EXPECT_TRUE(child<QPushButton>("login")->isVisible());

    // The address row hides and the user panel moves up; it comes back.
    login.SetControlShowLoginURL(false);
    EXPECT_FALSE(child<QLineEdit>("hvUrl")->isVisible());
    const int up = child<QWidget>("upFrame")->y();
    login.SetControlShowLoginURL(true);
    EXPECT_TRUE(child<QLineEdit>("hvUrl")->isVisible());
    // 360 and 840 twips.
    EXPECT_EQ(up, 360 * login.logicalDpiY() / 1440);
    EXPECT_EQ(child<QWidget>("upFrame")->y(), 840 * login.logicalDpiY() / 1440);
}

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
    for (const Case& c : cases) {
        ASSERT_TRUE(emulator()->reset(userWithAccounts(c.accounts, kPassword)));
        login.Reset();
        login.show();
        login.Init(&service, QStringLiteral("ORBETTE"));
        QSignalSpy success(&login, &Login::Success);
        QSignalSpy failure(&login, &Login::Failure);
        typeAndLogin(kPassword);
        EXPECT_EQ(success.count(), c.successAfterLogin);
        EXPECT_EQ(failure.count(), 0);
        auto* accounts = child<QComboBox>("accountsList");
        QStringList names;
        for (int i = 0; i < accounts->count(); ++i)
            names << accounts->itemText(i);
        EXPECT_EQ(names, c.shown);
        EXPECT_EQ(accounts->currentIndex(), 0);
        if (c.successAfterLogin == 0) {
            EXPECT_TRUE(child<QGroupBox>("selectAccountFrame")->isVisible());
            ASSERT_TRUE(emulator()->clearJournal());
            child<QPushButton>("selectAccountCmd")->click();
            EXPECT_EQ(success.count(), 1);
            const QList<QJsonObject> selected = requests(QStringLiteral("selectAccount"));
            ASSERT_EQ(selected.size(), 1);
            EXPECT_EQ(selected[0][QStringLiteral("params")].toArray()[1][QStringLiteral("value")].toString(),
                      QStringLiteral("1002"));
        }
        EXPECT_FALSE(child<QGroupBox>("selectAccountFrame")->isVisible());
        EXPECT_FALSE(child<QGroupBox>("loginFrame")->isVisible());
        EXPECT_EQ(service.sourceSystem(), QStringLiteral("ORBETTE"));
        EXPECT_TRUE(refusedRequests().isEmpty()) << refusedRequests().join('\n').toStdString();
    }
}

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
    EXPECT_TRUE(login.WriteProperties().isEmpty());
    login.setPassword(QStringLiteral("secret"));
    login.setUserName(QStringLiteral("me"));
    login.SetControlShowLoginURL(false);
    const QVariantMap saved = login.WriteProperties();
    EXPECT_EQ(saved.keys(), (QStringList{"ShowLoginURL", "UserName"}));

    Login loaded;
    loaded.ReadProperties({{"UserName", "me"}, {"Password", "stored"}, {"ShowLoginURL", false}});
    EXPECT_EQ(loaded.userName(), QStringLiteral("me"));
    EXPECT_EQ(loaded.Password(), QString());
    EXPECT_FALSE(loaded.ShowLoginURL());

    EXPECT_THROW(loaded.setUseProxy(true), automation::Error);
    EXPECT_FALSE(loaded.UseProxy());
    loaded.setUserMode(false);
    loaded.setUseProxy(true);
    EXPECT_TRUE(loaded.UseProxy());
    EXPECT_TRUE(automation::isRegistered(QStringLiteral("ZelvoWebServiceControls.Login")));
}

class ProjectListTest : public EmulatorTest {
protected:
    void SetUp() override
    {
        EmulatorTest::SetUp();
        openSession();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
    ProjectList projects;
};

TEST_F(ProjectListTest, fillsMarksPublishedProjectsAndSortsDatesByValue)
{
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
    EXPECT_TRUE(list->topLevelItem(1)->icon(0).isNull());
    // A hidden column is still filled.
    EXPECT_EQ(list->columnWidth(ProjectList::CreatedColumn), 0);
    EXPECT_FALSE(list->topLevelItem(0)->text(ProjectList::CreatedColumn).isEmpty());
    EXPECT_EQ(list->topLevelItem(0)->text(ProjectList::ModifiedColumn),
              QStringLiteral("1/15/07 1:00:00 PM"));
    EXPECT_EQ(list->topLevelItem(1)->text(ProjectList::ModifiedColumn), QString());

    // Sorting by Modified: the undated row sorts before every dated one.
    emit list->header()->sectionClicked(ProjectList::ModifiedColumn);  // descending
    EXPECT_EQ(listColumn(list, 0), (QStringList{"Quarterly Review", "Product Launch"}));
    emit list->header()->sectionClicked(ProjectList::ModifiedColumn);  // ascending
    EXPECT_EQ(listColumn(list, 0), (QStringList{"Product Launch", "Quarterly Review"}));
    EXPECT_EQ(list->topLevelItem(1)->text(ProjectList::ModifiedColumn),
              QStringLiteral("1/15/07 1:00:00 PM"));

    // Selecting by guid is exact; the click hands over the row's record.
    QSignalSpy clicks(&projects, &ProjectList::ProjectClick);
    projects.SelectProject(QStringLiteral("prj-1001-0001"));
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(projects.GetSelectedProject(), nullptr);
    projects.SelectProject(QStringLiteral("PRJ-1001-0001"));
    ASSERT_EQ(clicks.count(), 1);
    ProjectInfo* selected = projects.GetSelectedProject();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->name(), QStringLiteral("Quarterly Review"));
    EXPECT_EQ(clicks[0][0].value<ProjectInfo*>(), selected);

    // The marker follows the service; a failed question removes it.
    ASSERT_TRUE(emulator()->inject(QStringLiteral("hasDeployedTemplate"), QStringLiteral("http500")));
    projects.UpdateSelected();
    EXPECT_TRUE(list->topLevelItem(1)->icon(0).isNull() && list->topLevelItem(0)->icon(0).isNull());

    // Refresh after a failing list leaves the list empty.
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getProjectList_Array"), QStringLiteral("http500")));
    service.ShowAlerts(false);
    projects.Refresh();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_EQ(projects.GetSelectedProject(), nullptr);
}

TEST_F(ProjectListTest, typeCodeAndSavedDesign)
{
    projects.Init(&service, QStringLiteral("O"));
    ASSERT_EQ(requests(QStringLiteral("getProjectListByType_Array")).size(), 1);
    EXPECT_EQ(projects.list()->topLevelItemCount(), 1);
    // Never asked to show the marker: no row has one.
    EXPECT_TRUE(projects.list()->topLevelItem(0)->icon(0).isNull());

    EXPECT_TRUE(projects.WriteProperties().isEmpty());
    ProjectList loaded;
    loaded.ReadProperties({{"ShowEventDate", false}, {"ShowPublished", true}});
    EXPECT_EQ(loaded.list()->columnWidth(ProjectList::EventDateColumn), 0);
    EXPECT_GT(loaded.list()->columnWidth(ProjectList::CreatedColumn), 0);
    EXPECT_EQ(loaded.WriteProperties(),
              (QVariantMap{{"ShowEventDate", false}, {"ShowPublished", true}}));

    ProjectList unconnected;
    EXPECT_THROW(unconnected.Init(nullptr), automation::Error);
}

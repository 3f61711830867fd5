// The statistics viewer's window against the emulator, logged in with the
// account stored in the program folder's "orbette.xml".

#include "PublishFixture.h"

#include "StatsMainFrm.h"

#include "CMD5.h"
#include "ContactWatcher.h"
#include "Collection.h"
#include "HVEmailLink.h"
#include "HVService.h"
#include "ProjectList.h"
#include "QuotaBar.h"
#include "UndeployProgress.h"
#include "Wait.h"
#include "WebForm.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

using publishfixture::quota;

class StatsViewerTest : public PublishTest {
protected:
    void SetUp() override
    {
        PublishTest::SetUp();
        if (HasFatalFailure())
            return;
        UndeployProgress::pollIntervalMs = 5;
        setAccount({{"quotas", QJsonArray{quota("VIEWERHOURS", 45, 60, "MINUTES")}},
                    {"serviceOrderPeriod", QJsonArray{"2007-03-01T12:00:00Z", "2007-03-31T12:00:00Z"}}});
        ASSERT_TRUE(emulator()->clearJournal());
    }
    void TearDown() override
    {
        UndeployProgress::pollIntervalMs = 3000;
        PublishTest::TearDown();
    }

    QStringList ops()
    {
        QStringList names;
        for (const QJsonValue& entry : emulator()->journal())
            names << entry[QStringLiteral("operation")].toString();
        return names;
    }

    // The stored account with `password` (none when empty) and the account
    // element's extra `attributes`, and `local` under SETTINGS/LOCAL.
    void storeAccount(const QString& password, const QString& attributes = QString(),
                      const QString& local = QString())
    {
        QFile file(dir.filePath(QStringLiteral("orbette.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QString passwordElement =
            password.isEmpty() ? QString()
                               : QStringLiteral("<PASSWORD>%1</PASSWORD>").arg(CMD5().MD5(password));
        file.write(QStringLiteral("<SETTINGS><LOCAL><LOGGING>off</LOGGING>%1</LOCAL><HALVORA>"
                                  "<ACCOUNT selected='true' key='%2' %3><NAME>Sales</NAME>"
                                  "<URL>%4</URL><USERNAME>presenter@example.com</USERNAME>%5"
                                  "</ACCOUNT></HALVORA></SETTINGS>")
                       .arg(local, QString::fromLatin1(kAccountGuid).mid(1, 36), attributes,
                            emulator()->baseUrl(), passwordElement)
                       .toUtf8());
    }
    void storeAccountWithoutPassword() { storeAccount(QString()); }

    QByteArray settingsBytes() const
    {
        QFile file(dir.filePath(QStringLiteral("orbette.xml")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static bool shown(QWidget* w) { return w->isVisibleTo(w->window()); }
};

TEST_F(StatsViewerTest, LogsInWithTheStoredAccountAndShowsQuotasAndProjects)
{
    MainFrm window;
    ASSERT_TRUE(window.Form_Load(dir.path()));
    ASSERT_NE(window.service(), nullptr);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Presentation Statistics"));
    ASSERT_NE(window.quotas(), nullptr);
    EXPECT_TRUE(window.QuotaBars[0]->isVisibleTo(&window));
    EXPECT_FALSE(window.accountBillingPeriod->text().isEmpty());
    EXPECT_GT(window.projList->list()->topLevelItemCount(), 0);
    EXPECT_EQ(window.projList->GetSelectedProject(), nullptr);
    EXPECT_TRUE(window.projList->isEnabled());
    EXPECT_FALSE(window.cmdRetry->isVisibleTo(&window));
    EXPECT_FALSE(window.pStorage->isVisibleTo(&window));

    emulator()->clearJournal();
    window.close();
    EXPECT_TRUE(ops().endsWith(QStringLiteral("userLogout"))) << qPrintable(ops().join(' '));
    EXPECT_EQ(window.service(), nullptr);
}

TEST_F(StatsViewerTest, AFailedLoginLeavesTheWindowDisabledWithRetry)
{
    storeAccountWithoutPassword();
    MainFrm window;
    prompter->prompts.clear();
    EXPECT_FALSE(window.Form_Load(dir.path()));
    // OK on the not-set-up message says where the account is set up.
    ASSERT_EQ(prompter->prompts.size(), 2);
    EXPECT_TRUE(prompter->prompts[0].text.startsWith(QStringLiteral("Your account is not properly set up")));
    EXPECT_EQ(prompter->prompts[1].title, QStringLiteral("Account Setup"));
    EXPECT_FALSE(ops().contains(QStringLiteral("userLogin")));
    EXPECT_EQ(window.service(), nullptr);
    EXPECT_FALSE(window.projList->isEnabled());
    EXPECT_FALSE(window.quotaFrame->isEnabled());
    EXPECT_FALSE(shown(window.quotaFrame));
    EXPECT_FALSE(window.cmdRefresh->isEnabled());
    EXPECT_TRUE(window.cmdRetry->isVisibleTo(&window));
    EXPECT_TRUE(window.cmdRetry->isEnabled());
    EXPECT_EQ(window.projList->list()->topLevelItemCount(), 0);

    // Retry with the account mended logs in and fills the window.
    writeSettings(QString());
    window.cmdRetry->click();
    ASSERT_NE(window.service(), nullptr);
    EXPECT_TRUE(window.projList->isEnabled());
    EXPECT_TRUE(shown(window.quotaFrame));
    EXPECT_FALSE(window.cmdRetry->isVisibleTo(&window));
    EXPECT_GT(window.projList->list()->topLevelItemCount(), 0);
}

TEST_F(StatsViewerTest, EachLoginFailureHasItsAnswer)
{
    const QString setup = QStringLiteral("Account Setup");
    const QString upgrade = QStringLiteral("Upgrade Required");
    const QString notActivated = QStringLiteral("Account Not Activated");
    const QJsonObject incompatible{{QStringLiteral("compatible"), false}};
    const QString ownUpgrade = QStringLiteral("<UPGRADE>https://upgrade.example.com/new</UPGRADE>");
    struct Case {
        const char* name;
        QString password;
        QString attributes;
        QString local;
        QJsonObject state;
        std::deque<QMessageBox::StandardButton> answers;
        QStringList titles;  // of the viewer's own boxes, in order
        QStringList opened;
        bool reasonShown = false;  // by the service client's window, before its OK
    } cases[] = {
        {"not set up, cancel", QString(), QString(), QString(), {}, {QMessageBox::Cancel},
         {QStringLiteral("OrbetteStats")}, {}},
        {"wrong password", QStringLiteral("wrong"), QString(), QString(), {}, {}, {setup}, {}, true},
        {"incompatible, upgrade", QStringLiteral("secret"), QString(), QString(), incompatible,
         {QMessageBox::Yes}, {upgrade}, {QStringLiteral("https://www.zelvo.com/orbette/download/")}},
        {"incompatible, own upgrade page", QStringLiteral("secret"), QString(), ownUpgrade,
         incompatible, {QMessageBox::Yes}, {upgrade}, {QStringLiteral("https://upgrade.example.com/new")}},
        {"incompatible, no upgrade", QStringLiteral("secret"), QString(), QString(), incompatible,
         {QMessageBox::No}, {upgrade}, {}},
        {"unactivated, wrong password", QStringLiteral("wrong"), QStringLiteral("activated='false'"),
         QString(), {}, {}, {notActivated}, {}, true},
        {"unactivated, incompatible", QStringLiteral("secret"), QStringLiteral("activated='false'"),
         QString(), incompatible, {}, {notActivated}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetEmulator(serviceState());
        if (!c.state.isEmpty())
            ASSERT_TRUE(emulator()->setState(c.state));
        storeAccount(c.password, c.attributes, c.local);
        prompter->prompts.clear();
        prompter->answers = c.answers;
        opened.clear();
        MainFrm window;
        ContactWatcher watcher;
        EXPECT_FALSE(window.Form_Load(dir.path()));
        EXPECT_EQ(window.service(), nullptr);
        EXPECT_TRUE(window.cmdRetry->isVisibleTo(&window));
        EXPECT_EQ(!watcher.labelAtOk.isEmpty(), c.reasonShown) << qPrintable(watcher.labelAtOk);
        // The service client's own alerts ("Halvora") come first.
        QStringList titles;
        for (const auto& prompt : prompter->prompts)
            if (prompt.title != QStringLiteral("Halvora"))
                titles << prompt.title;
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(opened, c.opened);
    }
}

// The user's Cancel of the contact window ends the login with one word that it was
// cancelled, as information: an account not activated yet is no reason to say more.
TEST_F(StatsViewerTest, ALoginTheUserCancelledIsToldOnceAsInformation)
{
    resetEmulator(serviceState());
    // The login answer comes far later than the user's Cancel.
    ASSERT_TRUE(emulator()->inject(QStringLiteral("userLogin"), QStringLiteral("stall"), 1,
                                   {{QStringLiteral("seconds"), 10}}));
    storeAccount(QStringLiteral("secret"), QStringLiteral("activated='false'"));
    prompter->prompts.clear();
    bool cancelled = false;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* contact = qobject_cast<ContactHV*>(widget);
            if (!contact || !contact->isVisible() || cancelled || waiting::depth() == 0)
                continue;
            cancelled = true;
            contact->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        }
    });
    presser.start(10);
    MainFrm window;
    EXPECT_FALSE(window.Form_Load(dir.path()));
    presser.stop();
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(window.service(), nullptr);
    EXPECT_EQ(prompter->messages(),
              QStringList{QStringLiteral("Contacting Halvora was cancelled.\nNothing was changed.")});
    EXPECT_EQ(prompter->prompts.value(0).icon, Prompter::Icon::Information);
}

TEST_F(StatsViewerTest, LoggingInLeavesTheSettingsFileAsItWas)
{
    // No keyring: the digest stays where it is.
    ScopedMemoryKeyring keyring;
    keyring->running = false;
    storeAccount(QStringLiteral("secret"), QStringLiteral("activated='false'"),
                 QStringLiteral("<PRESENTER>Pat Doe</PRESENTER>"));
    const QByteArray before = settingsBytes();
    MainFrm window;
    ASSERT_TRUE(window.Form_Load(dir.path()));
    EXPECT_EQ(window.GetPresenter(), QStringLiteral("Pat Doe"));
    // Close logs out as the window's close box does.
    emulator()->clearJournal();
    window.cmdClose->click();
    EXPECT_EQ(ops(), QStringList{QStringLiteral("userLogout")});
    EXPECT_EQ(settingsBytes(), before);
}

TEST_F(StatsViewerTest, ACorruptSettingsFileIsReportedUnderTheProgramsName)
{
    QFile file(dir.filePath(QStringLiteral("orbette.xml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("<SETTINGS><LOCAL>");
    file.close();
    MainFrm window;
    prompter->prompts.clear();
    prompter->answers = {QMessageBox::Ok, QMessageBox::Cancel};
    EXPECT_FALSE(window.Form_Load(dir.path()));
    ASSERT_EQ(prompter->prompts.size(), 2);
    EXPECT_EQ(prompter->prompts[0].text, QStringLiteral("Project settings file is corrupt"));
    EXPECT_EQ(prompter->prompts[0].title, QStringLiteral("OrbetteStats"));
    EXPECT_TRUE(prompter->prompts[1].text.startsWith(QStringLiteral("Your account is not properly set up")));
}

TEST_F(StatsViewerTest, TallerWithQuotasThanWithout)
{
    MainFrm window;
    window.show();
    ASSERT_TRUE(window.Form_Load(dir.path()));
    EXPECT_TRUE(shown(window.quotaFrame));
    const int withQuotas = window.height();
    EXPECT_GE(withQuotas, MainFrm::kHeightWithQuotas);

    setAccount({{"quotas", QJsonArray{}}});
    window.cmdRefresh->click();
    EXPECT_FALSE(shown(window.quotaFrame));
    EXPECT_LT(window.height(), withQuotas);
    EXPECT_GE(window.height(), MainFrm::kHeightWithoutQuotas);

    setAccount({{"quotas", QJsonArray{quota("VIEWERHOURS", 45, 60, "MINUTES")}}});
    window.cmdRefresh->click();
    EXPECT_EQ(window.height(), withQuotas);

    // Escape leaves the program's main window open.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&window, &escape);
    EXPECT_TRUE(window.isVisible());
    EXPECT_NE(window.service(), nullptr);
}

// Every action of the project panel and the quota rows, against the emulator.
TEST_F(StatsViewerTest, EveryActionOfTheWindow)
{
    storeAccount(QStringLiteral("secret"), QString(), QStringLiteral("<PRESENTER>Pat Doe</PRESENTER>"));
    MainFrm window;
    QStringList stats, orders;
    bool unpublished = false;
    bool invited = false;
    HVProjectStatus::Windows windows;
    windows.showUnpublish = [&](UndeployProgress& progress) { unpublished = progress.RunJob(); };
    windows.showStats = [&](StatsDlg& dialog) {
        stats << dialog.deploymentGuid() + QLatin1Char(' ') +
                     dialog.start().toUTC().toString(Qt::ISODate);
    };
    windows.showOrderForm = [&](WebForm& form) {
        orders << QString::fromLatin1(WebForm::OrderBody(form.serviceOrder(), form.quotaItems())) +
                      QLatin1Char(' ') + form.orderUrl();
    };
    // The real invitation window, driven instead of shown: one invitation.
    windows.showEmail = [&](QWidget* parent, HVService* hvs, const QString& link,
                            const QString& appPath, const QString& title,
                            const QString& presenter) {
        invited = true;
        HVEmailLink invitation(parent);
        invitation.Init(hvs, link, appPath, title, presenter);
        invitation.Form_Load();
        invitation.addRow(Contact{QStringLiteral("Ann"), QStringLiteral("Lee"),
                                  QStringLiteral("ann@example.com")},
                          true);
        invitation.sendCmd_Click();
    };
    window.setWindows(windows);
    ASSERT_TRUE(window.Form_Load(dir.path()));

    // The chosen project's panel: the lobby's address, the presentation's times.
    window.projList->SelectProject(QStringLiteral("PRJ-1001-0001"));
    ASSERT_NE(window.projList->GetSelectedProject(), nullptr);
    EXPECT_EQ(window.presentationUrl->text(),
              QStringLiteral("http://presentations.example.com/quarterly/index.html"));
    EXPECT_EQ(window.duration->text(), QStringLiteral("00:30:00"));
    EXPECT_FALSE(window.pViewerHours->text().isEmpty());
    for (QPushButton* b : {window.urlLink, window.emailLink, window.ShowStats, window.Unpublish})
        EXPECT_TRUE(b->isEnabled()) << qPrintable(b->objectName());
    EXPECT_FALSE(window.RemoveProject->isEnabled());

    window.urlLink->click();
    EXPECT_EQ(opened, QStringList{window.presentationUrl->text()});

    // E-mail: the invitation goes out through the service with the stored presenter.
    window.emailLink->click();
    ASSERT_TRUE(invited);
    const QJsonArray sent = sentEmails();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0][QStringLiteral("to")].toString(), QStringLiteral("ann@example.com"));
    EXPECT_TRUE(sent[0][QStringLiteral("msg")].toString().contains(QStringLiteral("Pat Doe")))
        << qPrintable(sent[0][QStringLiteral("msg")].toString());

    // Statistics of the deployed presentation, from the project's creation.
    window.ShowStats->click();
    EXPECT_EQ(stats, QStringList{QStringLiteral("DEP-P1-PRES-1 2007-01-10T09:30:00Z")});

    // Upgrade: a service order posted to the row's order page.
    emulator()->clearJournal();
    window.Upgrade[0]->click();
    ASSERT_EQ(orders.size(), 1);
    EXPECT_EQ(orders[0], QStringLiteral("so=SO-1001-0001&quota=VIEWERHOURS%2A45%2AMINUTES "
                                        "https://order.example.com/upgrade"));
    EXPECT_EQ(requests(QStringLiteral("initiateServiceOrder")).size(), 1);

    // Unpublish: undeployed and the folder cleared; the project stays, unpublished.
    emulator()->clearJournal();
    window.Unpublish->click();
    EXPECT_TRUE(unpublished);
    EXPECT_EQ(requests(QStringLiteral("undeployProject_Async")).size(), 1);
    EXPECT_EQ(requests(QStringLiteral("clearFolder_Async")).size(), 1);
    ASSERT_NE(window.projList->GetSelectedProject(), nullptr);
    EXPECT_TRUE(window.presentationUrl->text().isEmpty());
    EXPECT_EQ(window.duration->text(), QStringLiteral("--:--:--"));
    EXPECT_EQ(window.pViewerHours->text(), QStringLiteral("--:--:--"));
    EXPECT_FALSE(window.Unpublish->isEnabled());
    ASSERT_TRUE(window.RemoveProject->isEnabled());

    // Remove: the project leaves the service and the list.
    window.RemoveProject->click();
    EXPECT_EQ(requests(QStringLiteral("deleteProject")).size(), 1);
    EXPECT_EQ(window.projList->GetSelectedProject(), nullptr);
    const QTreeWidget* list = window.projList->list();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        EXPECT_NE(list->topLevelItem(i)->text(0), QStringLiteral("Quarterly Review"));
}

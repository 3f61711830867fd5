// The status window, the unpublish progress, the order form, the upgrade
// prompt and the quota bar against the emulator, with the windows they open
// replaced through their hooks; and the status and statistics commands.
#include "PublishFixture.h"

#include "Collection.h"
#include "HVEmailLink.h"
#include "HVProjectStatus.h"
#include "ProjectList.h"
#include "Quota.h"
#include "QuotaBar.h"
#include "UndeployProgress.h"
#include "WebForm.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QWebEngineHttpRequest>

namespace {

using publishfixture::quota;
using publishfixture::unlimitedQuota;

// The value of a request's parameter in the journal.
QString param(const QJsonObject& request, const QString& name)
{
    // The first parameter of that name wins. Going through QVariant lets a number or a boolean in
    // the journal come back as text too. A missing parameter and an empty one both give an empty
    // string.
    for (const QJsonValue& p : request[QStringLiteral("params")].toArray())
        if (p[QStringLiteral("name")].toString() == name)
            return p[QStringLiteral("value")].toVariant().toString();
    return QString();
}

}  // namespace

// Drives one HVProjectStatus against the emulator. open() puts in hooks that stand where the
// window would show another one, and they write what they were handed into the members below, so a
// test clicks a button and then reads the record. The account may still be changed between SetUp
// and open(), because the window reads it when it loads.
class StatusWindowTest : public PublishTest {
protected:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp ends only that function, so its failure is asked for
        // before anything here uses the emulator or the service.
        PublishTest::SetUp();
        if (HasFatalFailure())
            return;
        // The interval is static and so shared by every test in the program. It is shortened to
        // keep the unpublish polls quick, and TearDown puts 3000 back.
        UndeployProgress::pollIntervalMs = 5;
        // Both quotas are three quarters used, 45 of 60 and 1.5 of 2, but in different units. The
        // second also gets a plain http order page, which its Upgrade button is judged by.
        setAccount({{"quotas", QJsonArray{quota("VIEWERHOURS", 45, 60, "MINUTES"),
                                          quota("WH", 1.5, 2, "HOURS", false, "http://order.example.com")}},
                    {"serviceOrderPeriod", QJsonArray{"2007-03-01T12:00:00Z", "2007-03-31T12:00:00Z"}}});
        connect();
    }
    void TearDown() override
    {
        // The window was given bare pointers to the fixture's owner and service, so it goes before
        // the base class tears down.
        status.reset();
        UndeployProgress::pollIntervalMs = 3000;
        PublishTest::TearDown();
    }

    // The window over the connected service, opened as its start timer does.
    void open()
    {
        // Each call makes a fresh window and destroys the one before, so a test may open more than
        // once.
        status = std::make_unique<HVProjectStatus>();
        HVProjectStatus::Windows windows;
        windows.showUnpublish = [this](UndeployProgress& progress) {
            // RunJob returns only when the job has succeeded or failed. The outcome is copied out
            // because the tests look at it after the hook has returned.
            unpublished = progress.RunJob();
            unpublishError = progress.errorText;
            unpublishBar = progress.Progress->value();
        };
        windows.showStats = [this](StatsDlg& dialog) {
            // The start is put into UTC first, so the recorded text does not depend on the time
            // zone of the machine running the tests.
            stats << dialog.deploymentGuid() + QLatin1Char(' ') +
                         dialog.start().toUTC().toString(Qt::ISODate);
        };
        windows.showOrderForm = [this](WebForm& form) {
            // Records the body built from the form's own order and quota items, then a space and
            // the address, without posting anything.
            orders << QString::fromLatin1(WebForm::OrderBody(form.serviceOrder(), form.quotaItems())) +
                          QLatin1Char(' ') + form.orderUrl();
        };
        windows.showEmail = [this](QWidget*, HVService* hvs, const QString& link,
                                   const QString& appPath, const QString& title,
                                   const QString& presenter) {
            // The service is recorded by comparing pointers: "service" means the window passed on
            // the very object it was given in Init.
            mails << QStringList{hvs == service.get() ? "service" : "other", link, appPath, title,
                                 presenter}.join(QLatin1Char('|'));
        };
        status->setWindows(windows);
        status->Init(owner.get(), service.get(), owner->settings(), mediaPath());
        // The timer's handler is called directly, so the projects, quotas and panel are loaded
        // when open() returns and no test has to wait for an event loop.
        status->Timer1_Timer();
    }

    // The window itself is never shown here, so isVisible() would be false for each child.
    // isVisibleTo() tells whether the child would appear if the window did.
    bool shown(QWidget* w) const { return w->isVisibleTo(status.get()); }
    int rows() const { return status->projList->list()->topLevelItemCount(); }

    std::unique_ptr<HVProjectStatus> status;
    bool unpublished = false;
    QString unpublishError;
    // Stays -1 if the unpublish hook never ran, which a bar at 0 could not be told from.
    int unpublishBar = -1;
    QStringList stats, orders, mails;
};

TEST_F(StatusWindowTest, ShowsTheQuotasThePeriodAndTheOpenProject)
{
    open();
    EXPECT_TRUE(shown(status->quotaFrame));
    EXPECT_EQ(status->accountBillingPeriod->text(),
              QStringLiteral("Current Billing Period: March 01, 2007 - March 31, 2007"));
    // Two quotas fill the first two rows. The third row stays hidden, and so does the note about
    // further quotas.
    EXPECT_TRUE(shown(status->QuotaBars[0]));
    EXPECT_TRUE(shown(status->QuotaBars[1]));
    EXPECT_FALSE(shown(status->QuotaBars[2]));
    EXPECT_FALSE(shown(status->moreQuotas));
    EXPECT_EQ(status->QuotaBars[0]->description(), QStringLiteral("VIEWERHOURS"));
    // 45 MINUTES reads as 00:45:00 and the limit of 60 as 01:00:00. 45 / 60 gives 75, and the
    // second row reaches the same figure from 1.5 / 2 hours.
    EXPECT_EQ(status->QuotaBars[0]->quotaUsed(), QStringLiteral("00:45:00"));
    EXPECT_EQ(status->QuotaBars[0]->quotaLimit(), QStringLiteral("01:00:00"));
    EXPECT_EQ(status->QuotaBars[0]->percentUsed(), 75.0f);
    EXPECT_EQ(status->QuotaBars[1]->percentUsed(), 75.0f);
    // Only a secure order page can be ordered from.
    EXPECT_TRUE(status->Upgrade[0]->isEnabled());
    // SetUp gave this quota an http address, while the first one orders from an https page.
    EXPECT_FALSE(status->Upgrade[1]->isEnabled());

    // The open project (hv.xml) is chosen and its panel filled.
    ASSERT_GE(rows(), 1);
    ASSERT_NE(status->projList->GetSelectedProject(), nullptr);
    EXPECT_EQ(status->projList->GetSelectedProject()->guid(), QStringLiteral("PRJ-1001-0001"));
    EXPECT_EQ(status->presentationUrl->text(),
              QStringLiteral("http://presentations.example.com/quarterly/index.html"));
    EXPECT_EQ(status->duration->text(), QStringLiteral("00:30:00"));
    EXPECT_EQ(status->pStorage->text(), QStringLiteral("5.24"));
    EXPECT_FALSE(status->pViewerHours->text().isEmpty());
    for (QPushButton* b : {status->urlLink, status->emailLink, status->ShowStats, status->Unpublish})
        EXPECT_TRUE(b->isEnabled()) << qPrintable(b->objectName());
    // Unpublish and Remove exclude each other: a project that is still published has to be
    // unpublished before it can be removed.
    EXPECT_FALSE(status->RemoveProject->isEnabled());
    EXPECT_EQ(requests(QStringLiteral("getLimitedPageViewTime")).size(), 1);

    status->urlLink_Click();
    EXPECT_EQ(opened, QStringList{status->presentationUrl->text()});
    status->emailLink_Click();
    ASSERT_EQ(mails.size(), 1);
    // The arg() overload with several strings fills all the places in one pass, so a percent sign
    // inside the link or the path is not taken for another place.
    EXPECT_EQ(mails[0].toStdString(), QStringLiteral("service|%1|%2|Quarterly Review|%3")
                                          .arg(status->presentationUrl->text(), dir.path(),
                                               QStringLiteral("Pat"))
                                          .toStdString());
}

TEST_F(StatusWindowTest, TheServicesOwnQuotasReadAsTimes)
{
    // The quotas the emulator starts with, as a presenter meets them: amounts in the
    // service's unit words, which the rows show as hours, minutes and seconds.
    resetEmulator();
    // The assertions inside resetEmulator end only that function, so a failed reset is caught here
    // before the state is read.
    ASSERT_FALSE(HasFatalFailure());
    const QJsonObject noBody;
    // The defaults are read before the next reset replaces them. Only their quotas are carried
    // over into the fixture's own state, so its projects are there for the window to list.
    const QJsonObject defaults =
        emulator()->controlAction(QStringLiteral("state"), &noBody)[QStringLiteral("state")].toObject();
    const QJsonArray accounts = defaults[QStringLiteral("accounts")].toArray();
    ASSERT_FALSE(accounts.isEmpty());
    const QJsonArray quotas = accounts[0][QStringLiteral("quotas")].toArray();
    ASSERT_GE(quotas.size(), 1);
    resetEmulator(serviceState());
    setAccount({{"quotas", quotas}});
    // SetUp connected before the two resets, so the test connects again to the state it has just
    // built.
    connect();
    open();

    // A month counts as 30 days (30 * 86400 = 2592000) and a year as 365 (365 * 86400 = 31536000).
    const QMap<QString, qint64> seconds{{"SECONDS", 1},           {"MINUTES", 60},      {"HOURS", 3600},
                                        {"DAYS", 86400},          {"MONTHS", 2592000},  {"YEARS", 31536000}};
    // Works out the expected text apart from the window's own code. 1.5 HOURS is 5400 seconds and
    // gives 01:30:00. Hours do not wrap into days: 2 DAYS is 172800 seconds and gives 48:00:00.
    // The width of 2 is a minimum, so 100 hours keeps its three digits.
    const auto clock = [](double total) {
        const qint64 s = qRound64(total);
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600, 2, 10, QLatin1Char('0'))
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    };
    bool webHosting = false;
    // Quotas past the last row have no bar to compare with, so the loop ends at whichever runs out
    // first.
    for (qsizetype i = 0; i < quotas.size() && i < HVProjectStatus::kQuotaRows; ++i) {
        const QJsonObject q = quotas[i].toObject();
        const QString units = q[QStringLiteral("units")].toString();
        SCOPED_TRACE(q[QStringLiteral("name")].toString().toStdString() + " in " + units.toStdString());
        // The const map gives 0 for a word it does not know, which would make the expected time
        // 00:00:00, so an unknown unit stops the test instead.
        ASSERT_TRUE(seconds.contains(units));
        webHosting = webHosting || q[QStringLiteral("type")].toString() == QLatin1String("WH");
        EXPECT_EQ(status->QuotaBars[i]->description(), q[QStringLiteral("name")].toString());
        // An amount of 0 would read 00:00:00 in any unit and prove nothing about the conversion.
        EXPECT_GT(q[QStringLiteral("used")].toDouble(), 0);
        EXPECT_EQ(status->QuotaBars[i]->quotaUsed(), clock(q[QStringLiteral("used")].toDouble() * seconds[units]));
        if (!q[QStringLiteral("limit")].isNull())
            EXPECT_EQ(status->QuotaBars[i]->quotaLimit(), clock(q[QStringLiteral("limit")].toDouble() * seconds[units]));
    }
    // Makes sure a WH quota was among the rows checked, so the test cannot pass on defaults that
    // lack one.
    EXPECT_TRUE(webHosting);
}

TEST_F(StatusWindowTest, AQuotaWithoutALimitShowsAsUnlimited)
{
    // Changed after SetUp has connected but before the window loads. The unlimited quota comes
    // first, to show that it does not upset the row after it.
    setAccount({{"quotas", QJsonArray{unlimitedQuota("WH", 90, "MINUTES"),
                                      quota("VIEWERHOURS", 45, 60, "MINUTES")}}});
    open();
    EXPECT_EQ(status->QuotaBars[0]->quotaUsed(), QStringLiteral("01:30:00"));
    EXPECT_EQ(status->QuotaBars[0]->quotaLimit(), QStringLiteral("Unlimited"));
    // With no limit there is nothing to take a share of, so 90 minutes used still leaves the bar
    // at 0 and its level at Normal.
    EXPECT_EQ(status->QuotaBars[0]->percentUsed(), 0.0f);
    EXPECT_EQ(status->QuotaBars[0]->level(), QuotaBar::Level::Normal);
    EXPECT_EQ(status->QuotaBars[1]->quotaLimit(), QStringLiteral("01:00:00"));
    EXPECT_EQ(status->QuotaBars[1]->percentUsed(), 75.0f);
}

TEST_F(StatusWindowTest, UnpublishUndeploysThenClearsTheFolderPublishNames)
{
    open();
    // Opening the window made calls of its own. They are dropped so that the counts below belong
    // to the unpublish alone.
    emulator()->clearJournal();
    // The click runs the confirmation, the job in the hook and the reload of the list before it
    // returns, so the results can be read at once.
    status->Unpublish->click();
    EXPECT_TRUE(unpublished) << qPrintable(unpublishError);
    EXPECT_EQ(unpublishBar, 100);
    const QList<QJsonObject> folders = requests(QStringLiteral("createFolder"));
    ASSERT_EQ(folders.size(), 1);
    // The expected path comes from the title through the publishing code's own function. If
    // unpublish named the folder another way, it would clear the wrong one or nothing.
    EXPECT_EQ(param(folders[0], QStringLiteral("folderPath")),
              *PublishDocuments::ServiceFolderPath(QStringLiteral("Quarterly Review")));
    EXPECT_EQ(requests(QStringLiteral("clearFolder_Async")).size(), 1);
    EXPECT_TRUE(prompter->messages().contains(
        QStringLiteral("Are you sure you want to Unpublish the selected project?")));
    // The project stays on the service, chosen again, now unpublished.
    ASSERT_NE(status->projList->GetSelectedProject(), nullptr);
    EXPECT_TRUE(status->presentationUrl->text().isEmpty());
    EXPECT_EQ(status->duration->text(), QStringLiteral("--:--:--"));
    EXPECT_FALSE(status->Unpublish->isEnabled());
    // The swap of the buttons: with nothing deployed there is nothing to unpublish, and removal is
    // now allowed.
    EXPECT_TRUE(status->RemoveProject->isEnabled());

    // Remove then takes it off the list.
    status->RemoveProject->click();
    EXPECT_EQ(requests(QStringLiteral("deleteProject")).size(), 1);
    EXPECT_EQ(status->projList->GetSelectedProject(), nullptr);
    // The title is looked for in each remaining row, because other projects may still be listed.
    for (int i = 0; i < rows(); ++i)
        EXPECT_NE(status->projList->list()->topLevelItem(i)->text(0), QStringLiteral("Quarterly Review"));
}

TEST_F(StatusWindowTest, EmailLinkInvitesThroughTheServiceWithThePresentationsLink)
{
    open();
    // The real invitation window, as the default opens it, driven instead of shown.
    HVProjectStatus::Windows windows;
    bool driven = false;
    // Takes the place of showing the window: it loads the form, adds one chosen contact and
    // presses Send. This lambda and the hook below hold references to locals, so the click must
    // come while this test body is running.
    HVEmailLink::ShowWindow drive = [&driven](HVEmailLink& window) {
        driven = true;
        // Called by hand because the window is never shown.
        window.Form_Load();
        window.addRow(Contact{QStringLiteral("Ann"), QStringLiteral("Lee"),
                              QStringLiteral("ann@example.com")},
                      true);
        window.sendCmd_Click();
    };
    windows.showEmail = [&drive](QWidget* parent, HVService* hvs, const QString& link,
                                 const QString& appPath, const QString& title,
                                 const QString& presenter) {
        HVEmailLink window(parent);
        window.Init(hvs, link, appPath, title, presenter);
        drive(window);
    };
    // This set carries only the email hook and takes the place of the recorders open() put in, so
    // the test presses no other button.
    status->setWindows(windows);
    status->emailLink->click();
    ASSERT_TRUE(driven);
    const QJsonArray sent = sentEmails();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0][QStringLiteral("to")].toString(), QStringLiteral("ann@example.com"));
    // The link is made personal for the recipient by a query parameter, in which the @ of the
    // address has to be written as %40.
    EXPECT_TRUE(sent[0][QStringLiteral("msg")].toString().contains(
        QStringLiteral("http://presentations.example.com/quarterly/index.html?email=ann%40example.com")))
        << qPrintable(sent[0][QStringLiteral("msg")].toString());
}

TEST_F(StatusWindowTest, AFailedUndeployStopsBeforeTheAssetsAndSaysWhy)
{
    // The three places an undeploy can fail: the process finishes but reports false, the call that
    // starts it faults, or the poll for completion faults. The lambdas return nothing because
    // ASSERT_TRUE needs a void function.
    struct Case {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"result false",
         [] { ASSERT_TRUE(emulator()->setState(QJsonObject{
                  {"process", QJsonObject{{"results", QJsonObject{{"undeployProject", false}}}}}})); }},
        {"start fault", [] { ASSERT_TRUE(emulator()->inject(QStringLiteral("undeployProject_Async"),
                                                            QStringLiteral("fault"))); }},
        {"poll fault", [] { ASSERT_TRUE(emulator()->inject(QStringLiteral("isProcessComplete"),
                                                           QStringLiteral("fault"))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UndeployProgress progress;
        // The job is run on its own, without the status window, so each case starts from a new
        // progress object and an empty error text.
        progress.Init(service.get(), QStringLiteral("PRJ-1001-0001"), QStringLiteral("Quarterly Review"));
        c.arrange();
        emulator()->clearJournal();
        EXPECT_FALSE(progress.RunJob());
        EXPECT_FALSE(progress.errorText.isEmpty());
        // The undeploy comes first and the files go only after it succeeds. A deployment that may
        // still be live must not lose its assets, so neither folder call may appear.
        EXPECT_TRUE(requests(QStringLiteral("createFolder")).isEmpty());
        EXPECT_TRUE(requests(QStringLiteral("clearFolder_Async")).isEmpty());
        EXPECT_LT(progress.Progress->value(), 100);
        // Empties the process state between cases, so the false result set up by the first one
        // does not decide the others.
        ASSERT_TRUE(emulator()->setState(QJsonObject{{"process", QJsonObject{}}}));
    }
}

TEST_F(StatusWindowTest, StatisticsAndTheOrderForm)
{
    open();
    status->ShowStats->click();
    EXPECT_EQ(stats, QStringList{QStringLiteral("DEP-P1-PRES-1 2007-01-10T09:30:00Z")});

    // Cleared so that the two reads counted below can only be the ones that follow the order.
    emulator()->clearJournal();
    status->Upgrade[0]->click();
    ASSERT_EQ(orders.size(), 1);
    // Each quota goes out as type, amount used and units joined by asterisks, which are encoded as
    // %2A. Both quotas are in the body although only the first row's button was pressed; the
    // address is that row's.
    EXPECT_EQ(orders[0], QStringLiteral("so=SO-1001-0001&quota=VIEWERHOURS%2A45%2AMINUTES"
                                        "&quota=WH%2A1.5%2AHOURS https://order.example.com/upgrade"));
    // The account is read again after the order.
    EXPECT_EQ(requests(QStringLiteral("getServiceOrderPeriod")).size(), 1);
    EXPECT_EQ(requests(QStringLiteral("getQuotaList_Array")).size(), 1);
}

TEST_F(StatusWindowTest, MoreQuotasThanRowsNoPeriodNoQuotas)
{
    // Four quotas for three rows, one with a limit of 0, one in a unit that is not a time, and an
    // empty array where the two ends of the period would be.
    setAccount({{"quotas", QJsonArray{quota("A", 1, 10, "HOURS"), quota("B", 95, 100, "HOURS"),
                                      quota("C", 5, 0, "HOURS"), quota("D", 1, 2, "PAGES")}},
                {"serviceOrderPeriod", QJsonArray{}}});
    open();
    for (int i = 0; i < HVProjectStatus::kQuotaRows; ++i)
        EXPECT_TRUE(shown(status->QuotaBars[i]));
    EXPECT_TRUE(shown(status->moreQuotas));
    // 4 quotas less 3 rows leaves 1, which takes the singular wording.
    EXPECT_EQ(status->moreQuotas->text(), QStringLiteral("1 more quota is not shown here."));
    // 5 used of a limit of 0 counts as full instead of dividing by zero. This differs from a quota
    // with no limit at all, which stays at 0.
    EXPECT_EQ(status->QuotaBars[2]->percentUsed(), 100.0f);  // limit 0
    EXPECT_EQ(status->accountBillingPeriod->text(),
              QStringLiteral("Current Billing Period: not available"));
    // Viewer time needs the period: not asked for.
    EXPECT_EQ(status->pViewerHours->text(), QStringLiteral("--:--:--"));
    EXPECT_TRUE(requests(QStringLiteral("getLimitedPageViewTime")).isEmpty());
    // The duration does not depend on the billing period, so it is still filled in.
    EXPECT_EQ(status->duration->text(), QStringLiteral("00:30:00"));
    // The order lists every quota, including the one without a row.
    status->Upgrade[0]->click();
    ASSERT_EQ(orders.size(), 1);
    EXPECT_TRUE(orders[0].contains(QStringLiteral("&quota=D%2A1%2APAGES"))) << qPrintable(orders[0]);

    setAccount({{"quotas", QJsonArray{}}});
    status->cmdRefresh->click();
    // With no quotas left the whole frame is hidden, not just its rows.
    EXPECT_FALSE(shown(status->quotaFrame));
    // Refresh keeps the chosen project.
    ASSERT_NE(status->projList->GetSelectedProject(), nullptr);
    EXPECT_TRUE(status->Unpublish->isEnabled());
}

TEST_F(StatusWindowTest, DisabledDeploymentsRefuseUnpublishAndRemove)
{
    setAccount({{"deploymentsDisabled", true}});
    open();
    EXPECT_TRUE(status->deploymentsDisabled());
    emulator()->clearJournal();
    // The handlers are called directly, so the refusal inside them is tested whatever state the
    // buttons are in. Each gives one message, hence two, and nothing reaches the service.
    status->Unpublish_Click();
    status->RemoveProject_Click();
    EXPECT_EQ(prompter->messages().filter(QStringLiteral("viewer hour limit")).size(), 2);
    EXPECT_TRUE(requests(QStringLiteral("undeployProject_Async")).isEmpty());
    EXPECT_TRUE(requests(QStringLiteral("deleteProject")).isEmpty());
}

TEST_F(StatusWindowTest, WithoutAPublishRecordNothingIsChosen)
{
    // Removed before the window loads. Without the record the open presentation cannot be matched
    // to a project, so the list is filled but nothing in it is selected.
    QFile::remove(recordPath());
    open();
    EXPECT_GE(rows(), 1);
    EXPECT_EQ(status->projList->GetSelectedProject(), nullptr);
    for (QPushButton* b : {status->urlLink, status->emailLink, status->ShowStats,
                           status->Unpublish, status->RemoveProject})
        EXPECT_FALSE(b->isEnabled()) << qPrintable(b->objectName());
}

// A Refresh whose reading of the projects gets no answer in time says so once: the plug-in's
// service object keeps its alerts off, so the window says it; the viewer's keeps them on, so
// the service object does. The projects and the panel read before are not shown as if still so.
TEST_F(StatusWindowTest, ARefreshThatGetsNoAnswerSaysSoAndShowsNothingReadBefore)
{
    // Both settings must end in exactly one message. Two would mean that the service object and
    // the window each spoke, and none that each left it to the other.
    for (const bool alerts : {false, true}) {
        SCOPED_TRACE(alerts ? "alerts on" : "alerts off");
        open();
        ASSERT_GE(rows(), 1);
        ASSERT_FALSE(status->presentationUrl->text().isEmpty());
        service->ShowAlerts(alerts);
        // Drops anything said while opening, so the count below covers the refresh only.
        prompter->prompts.clear();
        // The answer is held back for 3 seconds, well past the 1000 ms allowed below, so the call
        // is sure to time out.
        ASSERT_TRUE(emulator()->inject(QStringLiteral("getProjectListByType_Array"), QStringLiteral("stall"), 1,
                                       {{QStringLiteral("seconds"), 3}}));
        service->setDefaultTimeoutMs(1000);
        status->cmdRefresh->click();
        // Put back straight after the refresh, because the service object is shared and the next
        // pass opens its window with it.
        service->setDefaultTimeoutMs(HVService::kDefaultTimeoutMs);
        const QStringList boxes = prompter->messages();
        ASSERT_EQ(boxes.size(), 1) << boxes.join(u'|').toStdString();
        EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("The Halvora service did not answer within 1 second")))
            << boxes.first().toStdString();
        EXPECT_EQ(rows(), 0);
        // The boxes are blank here. The dashes stand for a value that is not available, as with
        // viewer hours without a period; blank means that no project was read.
        for (const QLineEdit* box : {status->presentationUrl, status->duration, status->pViewerHours})
            EXPECT_TRUE(box->text().isEmpty()) << box->objectName().toStdString() << ": " << box->text().toStdString();
        for (const QPushButton* b : {status->urlLink, status->emailLink, status->ShowStats, status->Unpublish,
                                     status->RemoveProject})
            EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        // The account's status was read: it stays.
        EXPECT_TRUE(shown(status->quotaFrame));
    }
}

// ---- the status and statistics commands ------------------------------------------

class StatusCommandTest : public PublishTest {
protected:
    void SetUp() override
    {
        PublishTest::SetUp();
        if (HasFatalFailure())
            return;
        plugin::Windows windows;
        windows.showStatus = [this](HVProjectStatus& window) {
            // Stands in for the start timer, which would fire only once the window was shown.
            window.Timer1_Timer();
            const ProjectInfo* pi = window.projList->GetSelectedProject();
            statusSeen << (pi ? pi->guid() : QStringLiteral("none"));
            statusSeen << window.presentationUrl->text();
        };
        windows.showStats = [this](StatsDlg& dialog) { statsSeen << dialog.deploymentGuid(); };
        owner->setWindows(windows);
        // Comes last, so that operations() lists only what the command under test asked for.
        ASSERT_TRUE(emulator()->clearJournal());
    }
    QStringList statusSeen, statsSeen;
};

TEST_F(StatusCommandTest, StatusShowsTheWindowOnTheOpenProjectAndLogsOut)
{
    owner->Execute(plugin::kStatus);
    EXPECT_EQ(statusSeen, (QStringList{QStringLiteral("PRJ-1001-0001"),
                                       QStringLiteral("http://presentations.example.com/quarterly/index.html")}));
    // The logout has to be the last call, so it must come after the window has finished with the
    // service.
    EXPECT_TRUE(operations().endsWith(QStringLiteral("userLogout")));
}

TEST_F(StatusCommandTest, StatisticsOfTheOpenProject)
{
    owner->Execute(plugin::kStatistics);
    EXPECT_EQ(statsSeen, QStringList{QStringLiteral("DEP-P1-PRES-1")});
    EXPECT_TRUE(operations().endsWith(QStringLiteral("userLogout")));

    // Never published: told so, without a login.
    QFile::remove(recordPath());
    emulator()->clearJournal();
    prompter->prompts.clear();
    owner->Execute(plugin::kStatistics);
    // Still 1 from the first command: the second opened no statistics window.
    EXPECT_EQ(statsSeen.size(), 1);
    EXPECT_TRUE(operations().isEmpty());
    ASSERT_EQ(prompter->prompts.size(), 1);
    EXPECT_EQ(prompter->prompts[0].title, QStringLiteral("Statistics Not Yet Available"));
}

TEST_F(StatusCommandTest, TheQuotaGateOpensTheStatusWindow)
{
    connect();
    // 70 of 60 minutes puts the account over its limit, which is what makes the gate stop.
    setAccount({{"quotas", QJsonArray{quota("VIEWERHOURS", 70, 60, "MINUTES")}}});
    plugin::Windows windows;
    windows.showStatus = [this](HVProjectStatus& window) {
        window.Timer1_Timer();
        statusSeen << window.QuotaBars[0]->description();
    };
    // Answers Ok to whatever the gate asks, and that answer leads on to the status window.
    windows.quota.prompt = [](int, const QString&, const QString&, bool) {
        return QuotaGate::Windows::Answer::Ok;
    };
    owner->setWindows(windows);
    // Still blocked after the status window has been seen, since looking at it does not lower the
    // usage.
    EXPECT_EQ(owner->CheckQuotas(service.get()), QuotaGate::Blocked);
    EXPECT_EQ(statusSeen, QStringList{QStringLiteral("VIEWERHOURS")});
}

// ---- the parts -----------------------------------------------------------------

TEST(QuotaBarTest, ColoursAndText)
{
    // Warning starts above 76 and Critical above 90, so 76 is still Normal and 90 still Warning.
    // The level is judged on the exact figure, while the bar takes it rounded and held to 0 to
    // 100: 76.5 fills 77 and 150 fills 100. The text keeps the figure as given, even -5%.
    const struct {
        float percent;
        QuotaBar::Level level;
        int bar;
        const char* text;
    } cases[] = {
        {0, QuotaBar::Level::Normal, 0, "0%"},
        {76, QuotaBar::Level::Normal, 76, "76%"},
        {76.5f, QuotaBar::Level::Warning, 77, "76.5%"},
        {90, QuotaBar::Level::Warning, 90, "90%"},
        {90.5f, QuotaBar::Level::Critical, 91, "90.5%"},
        {150, QuotaBar::Level::Critical, 100, "150%"},
        {-5, QuotaBar::Level::Normal, 0, "-5%"},
    };
    QuotaBar bar;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        bar.setPercentUsed(c.percent);
        EXPECT_EQ(bar.level(), c.level);
        // Reads back the bar's whole number, not the figure that was set: 90.5 comes back as 91.
        EXPECT_EQ(bar.percentUsed(), float(c.bar));
        EXPECT_EQ(bar.percentUsedText->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(bar.used->styleSheet().contains(QStringLiteral("#ff0000")),
                  c.level == QuotaBar::Level::Critical);
    }
    // At the Normal level the bar has no style sheet of its own and keeps the platform's look.
    bar.setPercentUsed(50);
    EXPECT_TRUE(bar.used->styleSheet().isEmpty());
    bar.setDescription(QStringLiteral("Storage"));
    EXPECT_EQ(bar.description(), QStringLiteral("Storage"));
}

TEST(WebFormTest, TheOrderIsFormEncodedInTheCLocaleAndOnlyPostedOverHttps)
{
    // German writes 1234.5 with a decimal comma, so the items are built under that locale to show
    // that it does not reach the order. The default holds for the whole process and is set to C
    // before the checks.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Collection quotas;
    auto* q = new Quota;
    q->setQuotatype(QStringLiteral("WH"));
    q->setUsed(1234.5);
    q->setUnits(QStringLiteral("MB & more"));
    quotas.Add(QVariant::fromValue<QObject*>(q));
    const QStringList items = WebForm::QuotaItems(&quotas);
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(items, QStringList{QStringLiteral("WH*1234.5*MB & more")});
    // The items stay plain until here, where each value is encoded. Without that, the & in the
    // units or in the order number would start a new field. A space becomes %20, not a plus sign.
    EXPECT_EQ(WebForm::OrderBody(QStringLiteral("SO 1&x=2"), items),
              QByteArray("so=SO%201%26x%3D2&quota=WH%2A1234.5%2AMB%20%26%20more"));
    // With no quotas the body is the order number alone, with no trailing separator.
    EXPECT_EQ(WebForm::OrderBody(QStringLiteral("SO-1"), {}), QByteArray("so=SO-1"));

    const QWebEngineHttpRequest request = WebForm::OrderRequest(
        QUrl(QStringLiteral("https://order.example.com/x")), QByteArray("so=1"));
    EXPECT_EQ(request.method(), QWebEngineHttpRequest::Post);
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_EQ(request.postData(), QByteArray("so=1"));

    for (const char* address : {"http://order.example.com/x", "DENY", "", "https://", "ftp://a/b",
                                "javascript:alert(1)"})
        EXPECT_FALSE(WebForm::IsOrderAddress(QString::fromLatin1(address))) << address;
    EXPECT_TRUE(WebForm::IsOrderAddress(QStringLiteral("https://order.example.com/upgrade?a=1")));

    // A refused address posts nothing and says why.
    WebForm form;
    form.Init(QStringLiteral("SO-1"), nullptr, QStringLiteral("http://order.example.com/x"));
    EXPECT_FALSE(form.DoWebPost());
    // No browser is created for a refused address, so nothing could have been sent.
    EXPECT_EQ(form.browser(), nullptr);
    EXPECT_TRUE(form.statusText()->text().contains(QStringLiteral("https")));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Upgrade Account"));
}

TEST_F(StatusWindowTest, OutsideThePlugInThereIsNoFolderForInvitations)
{
    // As the quota gate opens it on its own: no plug-in, no settings.
    HVProjectStatus window;
    // The presentation's path is still given, so the open project is found and chosen, as the
    // enabled Unpublish button shows.
    window.Init(nullptr, service.get(), nullptr, mediaPath());
    window.Timer1_Timer();
    EXPECT_TRUE(window.Unpublish->isEnabled());
    EXPECT_FALSE(window.emailLink->isEnabled());
}

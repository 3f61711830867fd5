/*
 * Shows the state of a hosting account and runs the actions on its projects. The first show starts
 * a timer whose refresh reads the billing period, then the quotas, then the project list; a click
 * in that list reads the project's templates, fills the boxes and decides which buttons work.
 * These steps share the service pointer, the period dates, the quotas and the disabled flag, so
 * Init must come before the window is shown, and the period before a project's viewer time.
 * Actions that change the account read it again and find the project by its guid.
 */
#include "HVProjectStatus.h"

#include "Automation.h"
#include "BusyCursor.h"
#include "Collection.h"
#include "HVEmailLink.h"
#include "HVService.h"
#include "PluginModule1.h"
#include "ProjectList.h"
#include "Prompter.h"
#include "PublishDocuments.h"
#include "Quota.h"
#include "QuotaBar.h"
#include "Settings.h"
#include "StatsControl.h"
#include "TemplateInfo.h"
#include "UndeployProgress.h"
#include "Wait.h"
#include "WebForm.h"
#include "hvProject.h"
#include "plugin.h"

#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Shown by refuseWhileDisabled in place of the confirmation question, so neither Unpublish nor
// Remove gets as far as asking the service.
const QString kDisabledMessage = QStringLiteral(
    "Because your viewer hour limit has been exceeded, your projects temporarily do not exist "
    "on Halvora. Therefore, until you are within your limit (by either upgrading your account "
    "or waiting until your next billing period begins) Unpublish or Remove project is not "
    "possible.");
// Stands in the duration and viewer hours boxes when the presentation is not deployed, and for
// viewer hours also when the billing period is unknown.
const QString kNoTime = QStringLiteral("--:--:--");

// Lets the window repaint between the steps of a refresh; the user's input waits for
// the end of the action, as it does during each service call.
void pump() { waiting::pump(); }

// The box belongs to `parent`, which deletes it. It is read-only rather than disabled, so its text
// can still be selected and copied.
QLineEdit* readOnlyBox(QWidget* parent, const char* name)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setReadOnly(true);
    return box;
}

// A template may come without deployment info, or with info whose guid is empty; both count as not
// deployed. Callers can therefore pass the pointer unchecked.
bool isDeployed(const DeploymentInfo* d) { return d && !d->deploymentGuid().isEmpty(); }

}  // namespace

// ---- StatsDlg --------------------------------------------------------------------

StatsDlg::StatsDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("StatsDlg"));
    setWindowTitle(QStringLiteral("Statistics"));
    StatsControl1 = new StatsControl(this);
    StatsControl1->setObjectName(QStringLiteral("StatsControl1"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(StatsControl1);
    resize(820, 640);
}

void StatsDlg::Init(HVService* hvs, const QString& deploymentGuid, const QDateTime& start_dt,
                    const QDateTime& end_dt)
{
    // The guid and the start are kept for the accessors; the end goes to the control alone.
    deploymentGuid_ = deploymentGuid;
    start_ = start_dt;
    StatsControl1->Init(hvs, deploymentGuid, start_dt, end_dt);
}

// ---- HVProjectStatus ----------------------------------------------------------------

HVProjectStatus::Windows HVProjectStatus::defaultWindows()
{
    // The first three callbacks get a dialog that the caller has built and initialised, and run it
    // until it is closed; the caller then destroys it. The e-mail callback differs: it builds its
    // dialog itself from plain values.
    Windows windows;
    windows.showUnpublish = [](UndeployProgress& dialog) { dialog.exec(); };
    windows.showStats = [](StatsDlg& dialog) { dialog.exec(); };
    windows.showOrderForm = [](WebForm& dialog) { dialog.exec(); };
    windows.showEmail = [](QWidget* parent, HVService* hvs, const QString& link,
                           const QString& appPath, const QString& title,
                           const QString& presenter) {
        HVEmailLink dialog(parent);
        dialog.Init(hvs, link, appPath, title, presenter);
        HVEmailLink::defaultShow()(dialog);
    };
    return windows;
}

// Fills each gap from the defaults, so a test may replace a single callback. The click handlers
// call these without checking, and calling an empty std::function throws std::bad_function_call.
void HVProjectStatus::setWindows(Windows windows)
{
    const Windows defaults = defaultWindows();
    if (!windows.showUnpublish)
        windows.showUnpublish = defaults.showUnpublish;
    if (!windows.showStats)
        windows.showStats = defaults.showStats;
    if (!windows.showOrderForm)
        windows.showOrderForm = defaults.showOrderForm;
    if (!windows.showEmail)
        windows.showEmail = defaults.showEmail;
    windows_ = std::move(windows);
}

// Builds the widgets without needing a service: the quota rows start hidden and the project
// buttons disabled, until a refresh and a project click supply data. The widgets are owned through
// their Qt parents, so the destructor has nothing to delete by hand.
HVProjectStatus::HVProjectStatus(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("HVProjectStatus"));
    setWindowTitle(QStringLiteral("Status"));

    // Account status: the billing period and one row per quota.
    quotaFrame = new QGroupBox(QStringLiteral("Account Status"), this);
    quotaFrame->setObjectName(QStringLiteral("quotaFrame"));
    accountBillingPeriod = new QLabel(QStringLiteral("Current Billing Period:"), quotaFrame);
    accountBillingPeriod->setObjectName(QStringLiteral("accountBillingPeriod"));
    // Row 0 holds the period, row 1 the headings, rows 2 to 4 the three quota bars, and row 5 the
    // note on quotas that do not fit.
    auto* quotaGrid = new QGridLayout(quotaFrame);
    quotaGrid->addWidget(accountBillingPeriod, 0, 0, 1, 2);
    auto* headings = new QHBoxLayout;
    headings->setContentsMargins(0, 0, 0, 0);
    headings->addSpacing(140);
    for (const char* heading : {"Used", "Total"}) {
        auto* label = new QLabel(QString::fromLatin1(heading), quotaFrame);
        label->setMinimumWidth(64);
        label->setAlignment(Qt::AlignCenter);
        headings->addWidget(label);
    }
    headings->addStretch(1);
    quotaGrid->addLayout(headings, 1, 0);
    for (int i = 0; i < kQuotaRows; ++i) {
        QuotaBars[i] = new QuotaBar(quotaFrame);
        QuotaBars[i]->setObjectName(QStringLiteral("QuotaBar%1").arg(i));
        QuotaBars[i]->hide();
        Upgrade[i] = new QPushButton(QStringLiteral("Upgrade"), quotaFrame);
        Upgrade[i]->setObjectName(QStringLiteral("Upgrade%1").arg(i));
        Upgrade[i]->hide();
        // The row number is captured by value. Upgrade_Click turns it into a position in quotas_,
        // so rows and quotas must stay in the same order.
        connect(Upgrade[i], &QPushButton::clicked, this, [this, i] { Upgrade_Click(i); });
        quotaGrid->addWidget(QuotaBars[i], 2 + i, 0);
        quotaGrid->addWidget(Upgrade[i], 2 + i, 1);
    }
    moreQuotas = new QLabel(quotaFrame);
    moreQuotas->setObjectName(QStringLiteral("moreQuotas"));
    moreQuotas->hide();
    quotaGrid->addWidget(moreQuotas, 2 + kQuotaRows, 0, 1, 2);
    quotaGrid->setColumnStretch(0, 1);

    // The account's projects.
    auto* Frame1 = new QGroupBox(QStringLiteral("Project List"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    projList = new ProjectList(Frame1);
    projList->setObjectName(QStringLiteral("projList"));
    projList->setShowPublished(true);
    auto* listLayout = new QVBoxLayout(Frame1);
    listLayout->addWidget(projList);
    connect(projList, &ProjectList::ProjectClick, this, &HVProjectStatus::projList_ProjectClick);

    // The chosen project.
    ProjectFrame = new QGroupBox(QStringLiteral("Project Status"), this);
    ProjectFrame->setObjectName(QStringLiteral("ProjectFrame"));
    presentationUrl = readOnlyBox(ProjectFrame, "presentationUrl");
    urlLink = new QPushButton(QStringLiteral("View the Presentation"), ProjectFrame);
    urlLink->setObjectName(QStringLiteral("urlLink"));
    urlLink->setFlat(true);
    urlLink->setCursor(Qt::PointingHandCursor);
    urlLink->setStyleSheet(QStringLiteral("QPushButton:enabled { color: #0645ad; "
                                          "text-decoration: underline; }"));
    emailLink = new QPushButton(QStringLiteral("Email Link"), ProjectFrame);
    emailLink->setObjectName(QStringLiteral("emailLink"));
    duration = readOnlyBox(ProjectFrame, "duration");
    pViewerHours = readOnlyBox(ProjectFrame, "pViewerHours");
    pStorage = readOnlyBox(ProjectFrame, "pStorage");
    summaryTotalHits = readOnlyBox(ProjectFrame, "summaryTotalHits");
    summaryUniqueHits = readOnlyBox(ProjectFrame, "summaryUniqueHits");
    totalViewLength = readOnlyBox(ProjectFrame, "totalViewLength");
    ShowStats = new QPushButton(QStringLiteral("Statistics"), ProjectFrame);
    ShowStats->setObjectName(QStringLiteral("ShowStats"));
    Unpublish = new QPushButton(QStringLiteral("Unpublish"), ProjectFrame);
    Unpublish->setObjectName(QStringLiteral("Unpublish"));
    RemoveProject = new QPushButton(QStringLiteral("Remove"), ProjectFrame);
    RemoveProject->setObjectName(QStringLiteral("RemoveProject"));

    auto* panel = new QGridLayout(ProjectFrame);
    panel->addWidget(new QLabel(QStringLiteral("URL"), ProjectFrame), 0, 0);
    panel->addWidget(presentationUrl, 0, 1, 1, 3);
    auto* linkRow = new QHBoxLayout;
    linkRow->addWidget(urlLink);
    linkRow->addStretch(1);
    linkRow->addWidget(emailLink);
    panel->addLayout(linkRow, 1, 1, 1, 3);
    // The grid has six columns: caption, box and unit in 0 to 2 on the left, and the same in 3 to
    // 5 on the right. A field at column 3 thus gets its box in 4 and its unit in 5.
    const struct {
        const char* caption;
        QLineEdit* box;
        const char* unit;
        int row, column;
    } fields[] = {
        {"Duration", duration, "hh:mm:ss", 2, 0},
        {"Viewer Hours", pViewerHours, "hh:mm:ss", 3, 0},
        {"Storage", pStorage, "MB", 4, 0},
        {"Total Views", summaryTotalHits, "", 2, 3},
        {"Unique Visitors", summaryUniqueHits, "", 3, 3},
        {"Total View Length", totalViewLength, "hh:mm:ss", 4, 3},
    };
    for (const auto& field : fields) {
        panel->addWidget(new QLabel(QString::fromLatin1(field.caption), ProjectFrame), field.row,
                         field.column);
        panel->addWidget(field.box, field.row, field.column + 1);
        panel->addWidget(new QLabel(QString::fromLatin1(field.unit), ProjectFrame), field.row,
                         field.column + 2);
    }
    // Views are not counted by this window: those boxes stay as they are cleared.
    for (QLineEdit* box : {summaryTotalHits, summaryUniqueHits, totalViewLength})
        box->setEnabled(false);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(ShowStats);
    actions->addWidget(Unpublish);
    actions->addWidget(RemoveProject);
    panel->addLayout(actions, 5, 0, 1, 6);

    cmdRefresh = new QPushButton(QStringLiteral("Refresh"), this);
    cmdRefresh->setObjectName(QStringLiteral("cmdRefresh"));
    cmdClose = new QPushButton(QStringLiteral("Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(cmdRefresh);
    bottom->addWidget(cmdClose);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(quotaFrame);
    layout->addWidget(Frame1, 1);
    layout->addWidget(ProjectFrame);
    layout->addLayout(bottom);
    resize(720, 640);

    connect(cmdRefresh, &QPushButton::clicked, this, &HVProjectStatus::cmdRefresh_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(urlLink, &QPushButton::clicked, this, &HVProjectStatus::urlLink_Click);
    connect(emailLink, &QPushButton::clicked, this, &HVProjectStatus::emailLink_Click);
    connect(ShowStats, &QPushButton::clicked, this, &HVProjectStatus::ShowStats_Click);
    connect(Unpublish, &QPushButton::clicked, this, &HVProjectStatus::Unpublish_Click);
    connect(RemoveProject, &QPushButton::clicked, this, &HVProjectStatus::RemoveProject_Click);

    // Serves the first refresh after a show; the 200 ms give the window a chance to paint before
    // the service calls begin.
    Timer1 = new QTimer(this);
    Timer1->setInterval(200);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &HVProjectStatus::Timer1_Timer);
    // Has to come after the buttons are created, since it dereferences each of them.
    DisableProjectButtons();
}

HVProjectStatus::~HVProjectStatus() = default;

void HVProjectStatus::Init(plugin* owner, HVService* hvs, Settings* settings,
                           const QString& mediaPath)
{
    // Nothing is read from the service here; clearing started_ makes the next show begin with a
    // fresh refresh. The plugin and the service are held through QPointer and turn null if they
    // are destroyed, while `settings` is a plain pointer and must stay alive as long as the window
    // uses it.
    plugin_ = owner;
    hvs_ = hvs;
    settings_ = settings;
    mediaPath_ = mediaPath;
    deploymentsDisabled_ = false;
    started_ = false;
}

void HVProjectStatus::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A show event also arrives when the window is shown again after being hidden, so started_
    // lets just the first one after Init start the timer.
    if (!started_) {
        started_ = true;
        Timer1->start();
    }
}

void HVProjectStatus::Timer1_Timer()
{
    // Set here too, so that a direct call before the window is shown does not lead to a second
    // first refresh.
    started_ = true;
    RefreshStatus();
    if (mediaPath_.isEmpty())
        return;
    // The selection has to follow the refresh, which is what loads the list. A media folder
    // without hv.xml, a record that does not load or one without a guid leaves the selection
    // alone.
    hvProject record;
    const QString path = QDir(mediaPath_).filePath(QStringLiteral("hv.xml"));
    if (QFileInfo::exists(path) && record.Load(path) && !record.guid().isEmpty())
        projList->SelectProject(record.guid());
}

// Within this class projList_ProjectClick is the one place that enables these buttons, so after
// this call they stay off until a project is clicked or selected.
void HVProjectStatus::DisableProjectButtons()
{
    for (QPushButton* button : {emailLink, RemoveProject, Unpublish, ShowStats, urlLink})
        button->setEnabled(false);
}

QString HVProjectStatus::BillingPeriodText(const Collection* period)
{
    const QString caption = QStringLiteral("Current Billing Period: ");
    // The period arrives as two items, the start first. A missing collection, fewer items or an
    // invalid date all end in the same "not available" caption.
    if (!period || period->Count() < 2)
        return caption + QStringLiteral("not available");
    const QDateTime start = period->Item(1).toDateTime();
    const QDateTime end = period->Item(2).toDateTime();
    if (!start.isValid() || !end.isValid())
        return caption + QStringLiteral("not available");
    // The C locale gives English month names, matching the English caption, whatever the system
    // language is. The day has two digits, so the fifth appears as 05.
    const QLocale c = QLocale::c();
    return caption + c.toString(start.date(), QStringLiteral("MMMM dd, yyyy")) +
           QStringLiteral(" - ") + c.toString(end.date(), QStringLiteral("MMMM dd, yyyy"));
}

QString HVProjectStatus::StorageText(double bytes)
{
    // A megabyte here is 1,000,000 bytes, so dividing by 10,000 gives hundredths of one. For
    // 12,345,678 bytes that is 1234.5678, which rounds to 1235 and prints as 12.35. The 'g' format
    // drops trailing zeros, so 5,000,000 bytes prints as 5.
    const double hundredths = std::nearbyint(bytes / 10000.0);
    return QString::number(hundredths / 100.0, 'g', 15);
}

void HVProjectStatus::readBillingPeriod()
{
    // The old dates go first, so a failed read leaves them invalid and projList_ProjectClick shows
    // no viewer time instead of one for a stale period.
    periodStart_ = QDateTime();
    periodEnd_ = QDateTime();
    std::unique_ptr<Collection> period(hvs_ ? hvs_->getServiceOrderPeriod(QString()) : nullptr);
    accountBillingPeriod->setText(BillingPeriodText(period.get()));
    // An item that is no date leaves an invalid value here; projList_ProjectClick tests both dates
    // before it uses them.
    if (period && period->Count() >= 2) {
        periodStart_ = period->Item(1).toDateTime();
        periodEnd_ = period->Item(2).toDateTime();
    }
}

void HVProjectStatus::RefreshStatus()
{
    // Shared by the first refresh and the Refresh button. Without a service the period and quota
    // steps still run, which shows the period as not available and hides the quota frame; the
    // project list is then left alone.
    deploymentsDisabled_ = false;
    // A refresh asked for before the start timer has fired takes the place of that first one, so
    // the service is not read twice in a row.
    Timer1->stop();
    BusyCursor busy;
    // Clearing the last error makes the test at the end speak of this refresh and not of an
    // earlier call.
    if (hvs_)
        hvs_->clearLastError();
    pump();
    readBillingPeriod();
    pump();
    ShowAccountStatus();
    pump();
    if (!hvs_)
        return;
    projList->Init(hvs_, QStringLiteral("O"));
    // A refresh that did not reach the service says so, and shows nothing of the project read
    // before as if it were still so.
    if (hvs_->lastFailureUnanswered()) {
        for (QLineEdit* box : {presentationUrl, duration, pViewerHours, pStorage})
            box->clear();
        hvs_->showLastFailure();
    }
}

void HVProjectStatus::ShowAccountStatus()
{
    deploymentsDisabled_ = false;
    // The former collection is destroyed here, so pointers taken from it must not be used after
    // this call. A null or empty list hides the rows and the whole frame, and with it the billing
    // period label inside.
    quotas_.reset(hvs_ ? hvs_->getQuotaList(QString()) : nullptr);
    const int count = quotas_ ? quotas_->Count() : 0;
    for (int i = 0; i < kQuotaRows; ++i) {
        // Row i shows item i + 1, since the collection counts from 1. With two quotas the third
        // row gets null and is hidden.
        const Quota* q = i < count ? quotas_->itemAs<Quota>(i + 1) : nullptr;
        QuotaBars[i]->setVisible(q != nullptr);
        Upgrade[i]->setVisible(q != nullptr);
        if (!q)
            continue;
        QuotaBars[i]->setDescription(q->name());
        // Used and limit are brought to seconds from the quota's own units before formatting. The
        // percentage further down works on the raw figures, since both are in the same unit.
        QuotaBars[i]->setQuotaUsed(Module1::FormatDuration(Module1::ToSeconds(q->used(), q->units())));
        if (q->unlimited()) {
            QuotaBars[i]->setQuotaLimit(QStringLiteral("Unlimited"));
            QuotaBars[i]->setPercentUsed(0.0f);
        } else {
            QuotaBars[i]->setQuotaLimit(
                Module1::FormatDuration(Module1::ToSeconds(q->limit(), q->units())));
            // A zero limit counts as fully used, which also avoids a division by zero. Otherwise
            // 30 used of 120 gives 25, and 150 of 120 gives 125, which is passed on uncapped.
            QuotaBars[i]->setPercentUsed(
                q->limit() == 0 ? 100.0f : float(std::nearbyint(q->used() * 100.0 / q->limit())));
        }
        // An order needs a secure order page.
        const bool orderable = WebForm::IsOrderAddress(q->failAction());
        Upgrade[i]->setEnabled(orderable);
        Upgrade[i]->setToolTip(orderable ? QString()
                                         : QStringLiteral("The service offers no secure order "
                                                          "page for this quota."));
    }
    // With five quotas and three rows the note reports 2 more.
    if (count > kQuotaRows) {
        const int hidden = count - kQuotaRows;
        moreQuotas->setText(hidden == 1
                                ? QStringLiteral("1 more quota is not shown here.")
                                : QStringLiteral("%1 more quotas are not shown here.").arg(hidden));
    }
    moreQuotas->setVisible(count > kQuotaRows);
    quotaFrame->setVisible(count > 0);
    // refuseWhileDisabled tests this flag later without asking the service again, so the flag is
    // as recent as the last call of this method. Without a service it is false.
    deploymentsDisabled_ = hvs_ && hvs_->areDeploymentsDisabled();
}

void HVProjectStatus::projList_ProjectClick(ProjectInfo* pi)
{
    BusyCursor busy;
    // The buttons go off before the service is asked, so no action can start on the project shown
    // before. Without a project or a service they stay off.
    DisableProjectButtons();
    pump();
    if (!pi || !hvs_)
        return;
    // The returned collection is owned here and lives to the end of the method; t and d point into
    // it.
    std::unique_ptr<Collection> templates(hvs_->getProjectTemplateList(pi->guid(), true));
    QString url;
    bool lobbyFound = false;
    double size = 0;
    const int count = templates ? templates->Count() : 0;
    for (int i = 1; i <= count; ++i) {
        const TemplateInfo* t = templates->itemAs<TemplateInfo>(i);
        if (!t)
            continue;
        const DeploymentInfo* d = t->deploymentInfo();
        // A deployed template with flag B supplies the address whatever its position. After a P
        // template it overwrites url; before one it sets lobbyFound, which keeps the P template's
        // link out.
        if (t->flags().contains(QLatin1Char('B')) && isDeployed(d)) {
            url = d->link();
            lobbyFound = true;
        }
        if (t->flags().contains(QLatin1Char('P'))) {
            if (isDeployed(d)) {
                if (!lobbyFound)
                    url = d->link();
                // Duration and viewer time come from the P template even when the address is that
                // of the B template.
                duration->setText(Module1::FormatDuration(d->duration()));
                if (periodStart_.isValid() && periodEnd_.isValid())
                    pViewerHours->setText(Module1::FormatDuration(hvs_->getLimitedPageViewTime(
                        d->deploymentGuid(), periodStart_, periodEnd_, true)));
                else
                    pViewerHours->setText(kNoTime);
            } else {
                summaryTotalHits->clear();
                summaryUniqueHits->clear();
                totalViewLength->clear();
                duration->setText(kNoTime);
                pViewerHours->setText(kNoTime);
            }
        }
        // Any deployment info adds to the storage, even one with an empty guid, so a project
        // without an address can still show a size above zero.
        if (d)
            size += d->size();
    }
    // The address alone decides whether the project counts as published. With one it can be
    // viewed, measured and unpublished; without one it can be removed. Unpublish and Remove are
    // therefore not enabled together.
    const bool published = !url.isEmpty();
    presentationUrl->setText(url);
    for (QPushButton* button : {Unpublish, ShowStats, urlLink})
        button->setEnabled(published);
    // The contacts and messages live in the application folder.
    emailLink->setEnabled(published && settings_ && !settings_->GetAppPath().isEmpty());
    RemoveProject->setEnabled(!published);
    pStorage->setText(StorageText(size));
}

void HVProjectStatus::cmdRefresh_Click()
{
    // The guid is copied before the refresh, because the list is loaded again and the old
    // ProjectInfo may be gone by then.
    const ProjectInfo* selected = projList->GetSelectedProject();
    const QString guid = selected ? selected->guid() : QString();
    RefreshStatus();
    // Switched off between the refresh and the new selection, so that actions return through
    // projList_ProjectClick, based on what the service reports now.
    DisableProjectButtons();
    if (!guid.isEmpty())
        projList->SelectProject(guid);
}

void HVProjectStatus::urlLink_Click()
{
    // The box doubles as the store of the chosen project's address: projList_ProjectClick fills
    // it, and this method and emailLink_Click read it back.
    PublishDocuments::OpenWebAddress(presentationUrl->text());
}

void HVProjectStatus::emailLink_Click()
{
    // A missing selection, plugin or settings object does not stop the invitation; the title,
    // presenter or folder is then passed empty.
    const ProjectInfo* pi = projList->GetSelectedProject();
    QString presenter;
    try {
        if (plugin_)
            presenter = plugin_->GetPresenter();
    } catch (const automation::Error&) {
        // The host could not be asked; the user can still type the name.
    }
    windows_.showEmail(this, hvs_, presentationUrl->text(),
                       settings_ ? settings_->GetAppPath() : QString(), pi ? pi->name() : QString(),
                       presenter);
}

void HVProjectStatus::ShowStats_Click()
{
    const ProjectInfo* pi = projList->GetSelectedProject();
    if (!pi || !hvs_)
        return;
    // Declared outside the block so that the list outlives the busy cursor, which has to be gone
    // before a dialog opens.
    std::unique_ptr<Collection> templates;
    {
        BusyCursor busy;
        templates.reset(hvs_->getProjectTemplateList(pi->guid(), true));
    }
    const int count = templates ? templates->Count() : 0;
    for (int i = 1; i <= count; ++i) {
        const TemplateInfo* t = templates->itemAs<TemplateInfo>(i);
        // A project with two deployed P templates gets two dialogs, and with the default callback
        // the second opens once the first is closed.
        if (!t || !t->flags().contains(QLatin1Char('P')) || !isDeployed(t->deploymentInfo()))
            continue;
        StatsDlg dialog(this);
        // Starting at the project's creation makes the report cover its whole life instead of the
        // one day that a null start would give.
        dialog.Init(hvs_, t->deploymentInfo()->deploymentGuid(), pi->created(), QDateTime());
        windows_.showStats(dialog);
    }
}

bool HVProjectStatus::refuseWhileDisabled()
{
    // A result of true means the caller must stop; the user has then already been told why.
    if (!deploymentsDisabled_)
        return false;
    Prompter::instance().message(this, kDisabledMessage, QString());
    return true;
}

const ProjectInfo* HVProjectStatus::confirmedProject(const QString& question, const QString& caption)
{
    // Tested before the question, so that nobody confirms something that is then refused. A
    // non-null result also assures the callers that hvs_ was set, which RemoveProject_Click relies
    // on when it calls the service.
    if (refuseWhileDisabled())
        return nullptr;
    const ProjectInfo* pi = projList->GetSelectedProject();
    if (!pi || !hvs_)
        return nullptr;
    if (Prompter::instance().message(this, question, caption, QMessageBox::Yes | QMessageBox::No,
                                     Prompter::Icon::Question) != QMessageBox::Yes)
        return nullptr;
    return pi;
}

void HVProjectStatus::Unpublish_Click()
{
    const ProjectInfo* pi = confirmedProject(
        QStringLiteral("Are you sure you want to Unpublish the selected project?"),
        QStringLiteral("Unpublish Confirmation"));
    if (!pi)
        return;
    // Copied out now, since pi may no longer be valid once the list has been refreshed.
    const QString guid = pi->guid();
    {
        // The block destroys the progress window before the list is read again.
        UndeployProgress progress(this);
        progress.Init(hvs_, guid, pi->name());
        windows_.showUnpublish(progress);
    }
    pump();
    // The outcome of the dialog is not examined: list and quotas are read again in either case, so
    // the window shows what the service reports after a success, a failure or a cancel alike.
    projList->Refresh();
    projList->SelectProject(guid);
    ShowAccountStatus();
}

void HVProjectStatus::RemoveProject_Click()
{
    const ProjectInfo* pi = confirmedProject(
        QStringLiteral("Removing the selected project will remove the project from Halvora "
                       "but will not remove it from the local drive. Do you wish to "
                       "continue?"),
        QStringLiteral("Remove from Halvora Confirmation"));
    if (!pi)
        return;
    const QString guid = pi->guid();
    // When the service does not delete the project, the list, the selection and the buttons stay
    // as they were.
    if (!hvs_->deleteProject(guid))
        return;
    pump();
    // Off at once, so that Remove cannot be used again for the deleted project; a later project
    // click sets the button anew.
    RemoveProject->setEnabled(false);
    projList->Refresh();
    projList->SelectProject(guid);
}

void HVProjectStatus::Upgrade_Click(int index)
{
    if (!hvs_ || !quotas_)
        return;
    // `index` is the row counted from 0, so row 2 is item 3 of the collection.
    const Quota* quota = quotas_->itemAs<Quota>(index + 1);
    if (!quota)
        return;
    const QString serviceOrder = hvs_->initiateServiceOrder();
    {
        // The form is built from quotas_, and `quota` points into it, so the form has to be closed
        // and destroyed before ShowAccountStatus replaces that collection.
        WebForm form(this);
        form.Init(serviceOrder, settings_, quota->failAction(), WebForm::QuotaItems(quotas_.get()));
        windows_.showOrderForm(form);
    }
    pump();
    // An order can change both the period and the limits, so both are read again, whether or not
    // the user completed it.
    readBillingPeriod();
    ShowAccountStatus();
}

#pragma once

// "Status": the hosting account's quotas and current billing period, the
// account's projects, and for the chosen project its publishing state
// (address, duration, viewer time, storage) with the actions that fit it:
// view, invite by e-mail, statistics, unpublish, remove; and an upgrade of
// a quota through the order form. The caller hands over a connected service
// object, which the window never logs in or out.
//
// StatsDlg ("Statistics") shows the audience report of one deployment.

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class Collection;
class HVService;
class ProjectInfo;
class ProjectList;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QuotaBar;
class Settings;
class StatsControl;
class UndeployProgress;
class WebForm;
class plugin;

class StatsDlg : public QDialog {
    Q_OBJECT
public:
    explicit StatsDlg(QWidget* parent = nullptr);
    // A null end is now, a null start one day before it.
    void Init(HVService* hvs, const QString& deploymentGuid, const QDateTime& start_dt,
              const QDateTime& end_dt);

    StatsControl* StatsControl1 = nullptr;
    QString deploymentGuid() const { return deploymentGuid_; }
    QDateTime start() const { return start_; }

private:
    QString deploymentGuid_;
    QDateTime start_;
};

class HVProjectStatus : public QDialog {
    Q_OBJECT
public:
    // How the window shows the windows it opens. The defaults show them
    // modally; tests replace them.
    struct Windows {
        std::function<void(UndeployProgress&)> showUnpublish;
        std::function<void(StatsDlg&)> showStats;
        std::function<void(WebForm&)> showOrderForm;
        // The e-mail invitations for the presentation at `link`.
        std::function<void(QWidget* parent, HVService* hvs, const QString& link,
                           const QString& appPath, const QString& title,
                           const QString& presenter)>
            showEmail;
    };
    static Windows defaultWindows();

    // Rows of quota bars.
    static constexpr int kQuotaRows = 3;

    explicit HVProjectStatus(QWidget* parent = nullptr);
    ~HVProjectStatus() override;

    void setWindows(Windows windows);

    // `owner` gives the presenter's name and may be null; `settings` gives
    // the application folder; `mediaPath` the open project's media folder.
    void Init(plugin* owner, HVService* hvs, Settings* settings, const QString& mediaPath);

    // Re-reads the quotas and the deployments flag and lays out the quota rows.
    void ShowAccountStatus();

    // The actions, as the buttons run them.
    void cmdRefresh_Click();
    void urlLink_Click();
    void emailLink_Click();
    void ShowStats_Click();
    void Unpublish_Click();
    void RemoveProject_Click();
    void Upgrade_Click(int index);
    void projList_ProjectClick(ProjectInfo* pi);
    // The first refresh, as the start timer runs it once the window is on screen.
    void Timer1_Timer();

    bool deploymentsDisabled() const { return deploymentsDisabled_; }
    const Collection* quotas() const { return quotas_.get(); }

    QGroupBox* quotaFrame = nullptr;
    QLabel* accountBillingPeriod = nullptr;
    std::array<QuotaBar*, kQuotaRows> QuotaBars{};
    std::array<QPushButton*, kQuotaRows> Upgrade{};
    QLabel* moreQuotas = nullptr;
    ProjectList* projList = nullptr;
    QGroupBox* ProjectFrame = nullptr;
    QLineEdit* presentationUrl = nullptr;
    QPushButton* urlLink = nullptr;
    QPushButton* emailLink = nullptr;
    QLineEdit* duration = nullptr;
    QLineEdit* pViewerHours = nullptr;
    QLineEdit* pStorage = nullptr;
    QLineEdit* summaryTotalHits = nullptr;
    QLineEdit* summaryUniqueHits = nullptr;
    QLineEdit* totalViewLength = nullptr;
    QPushButton* ShowStats = nullptr;
    QPushButton* Unpublish = nullptr;
    QPushButton* RemoveProject = nullptr;
    QPushButton* cmdRefresh = nullptr;
    QPushButton* cmdClose = nullptr;

    // The billing period's caption for the dates read (none: not available).
    static QString BillingPeriodText(const Collection* period);
    // A deployment's storage in megabytes with at most two decimals.
    static QString StorageText(double bytes);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void RefreshStatus();
    void DisableProjectButtons();
    void readBillingPeriod();
    bool refuseWhileDisabled();
    // The selected project once the user has said Yes to `question`; none while
    // deployments are disabled, without a selection or on No.
    const ProjectInfo* confirmedProject(const QString& question, const QString& caption);

    QPointer<plugin> plugin_;
    QPointer<HVService> hvs_;
    Settings* settings_ = nullptr;
    QString mediaPath_;
    std::unique_ptr<Collection> quotas_;
    QDateTime periodStart_;
    QDateTime periodEnd_;
    bool deploymentsDisabled_ = false;
    bool started_ = false;
    QTimer* Timer1 = nullptr;
    Windows windows_ = defaultWindows();
};

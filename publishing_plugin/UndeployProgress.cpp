#include "UndeployProgress.h"

#include "HVService.h"
#include "ProcessWait.h"
#include "Prompter.h"
#include "PublishDocuments.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

int UndeployProgress::pollIntervalMs = 3000;

UndeployProgress::UndeployProgress(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UndeployProgress"));
    setWindowTitle(QStringLiteral(" Unpublish Progress"));
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    progressCaption = new QLabel(QStringLiteral("Undeploying Project"), this);
    progressCaption->setObjectName(QStringLiteral("progressCaption"));
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    subProgressCaption = new QLabel(this);
    subProgressCaption->setObjectName(QStringLiteral("subProgressCaption"));
    SubProgress = new QProgressBar(this);
    SubProgress->setObjectName(QStringLiteral("SubProgress"));
    for (QProgressBar* bar : {Progress, SubProgress}) {
        bar->setRange(0, 100);
        bar->setValue(0);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(progressCaption);
    layout->addWidget(Progress);
    layout->addWidget(subProgressCaption);
    layout->addWidget(SubProgress);
    setMinimumWidth(380);
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &UndeployProgress::Timer1_Timer);
}

void UndeployProgress::Init(HVService* hvs, const QString& projectGuid,
                            const QString& projectName)
{
    hvs_ = hvs;
    projectGuid_ = projectGuid;
    projectName_ = projectName;
    result = false;
    errorText.clear();
    started_ = false;
}

void UndeployProgress::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!started_) {
        started_ = true;
        Timer1->start();
    }
}

void UndeployProgress::reject()
{
    // No cancel: the window closes when the service has ended the work.
    if (!running_)
        QDialog::reject();
}

void UndeployProgress::Timer1_Timer()
{
    Timer1->stop();
    running_ = true;
    RunJob();
    QCoreApplication::processEvents();
    running_ = false;
    if (!result)
        Prompter::instance().message(
            this, QStringLiteral("The project could not be unpublished. %1").arg(errorText),
            QStringLiteral("Unpublish"), QMessageBox::Ok, Prompter::Icon::Warning);
    done(result ? Accepted : Rejected);
}

bool UndeployProgress::fail(const QString& reason)
{
    errorText = reason;
    result = false;
    return false;
}

bool UndeployProgress::RunJob()
{
    result = false;
    errorText.clear();
    if (!hvs_)
        return fail(QStringLiteral("No connection to the service."));
    // The assets stay while the presentation is still deployed: a failed
    // undeploy leaves the project as it was.
    if (!RunUndeploy())
        return false;
    QCoreApplication::processEvents();
    if (!RunClearAssets())
        return false;
    result = true;
    return true;
}

void UndeployProgress::showProgress(const ProcessProgress& progress)
{
    Progress->setValue(progress.value);
    if (progress.stepValue >= 0) {
        SubProgress->setValue(progress.stepValue);
        subProgressCaption->setText(progress.stepCaption);
    }
}

namespace {

QString serviceReason(HVService& hvs, const QString& fallback)
{
    return hvs.lastErrMsg().isEmpty() ? fallback : hvs.lastErrMsg();
}

}  // namespace

bool UndeployProgress::RunUndeploy()
{
    ProcessWait::Plan plan = ProcessWait::projectUndeployment();
    plan.intervalMs = pollIntervalMs;
    hvs_->setLastErrMsg(QString());
    progressCaption->setText(plan.caption);
    const QString token = hvs_->undeployProject_Async(projectGuid_);
    if (token.isEmpty())
        return fail(serviceReason(*hvs_, QStringLiteral("The service did not start the undeploy.")));
    ProcessWait wait(*hvs_, token, plan);
    connect(&wait, &ProcessWait::progressChanged, this, &UndeployProgress::showProgress);
    if (wait.run() != ProcessWait::Outcome::Completed)
        return fail(wait.reason());
    if (!hvs_->undeployProject_Result(token))
        return fail(serviceReason(*hvs_, QStringLiteral("The service did not undeploy the project.")));
    Progress->setValue(50);
    return true;
}

bool UndeployProgress::RunClearAssets()
{
    ProcessWait::Plan plan = ProcessWait::assetUnpublishing();
    plan.intervalMs = pollIntervalMs;
    progressCaption->setText(plan.caption);
    SubProgress->hide();
    subProgressCaption->hide();
    const std::optional<QString> folderPath = PublishDocuments::ServiceFolderPath(projectName_);
    if (!folderPath)
        return fail(QStringLiteral("The project's name \"%1\" names no asset folder.").arg(projectName_));
    hvs_->setLastErrMsg(QString());
    const int folder = hvs_->createAssetFolder(*folderPath);
    if (folder == 0)
        return fail(serviceReason(*hvs_, QStringLiteral("The project's asset folder was not found.")));
    const QString token = hvs_->clearAssetFolder_Async(folder);
    if (token.isEmpty())
        return fail(serviceReason(*hvs_, QStringLiteral("The service did not start emptying the asset folder.")));
    ProcessWait wait(*hvs_, token, plan);
    connect(&wait, &ProcessWait::progressChanged, this, &UndeployProgress::showProgress);
    if (wait.run() != ProcessWait::Outcome::Completed)
        return fail(wait.reason());
    Progress->setValue(100);
    QCoreApplication::processEvents();
    return true;
}

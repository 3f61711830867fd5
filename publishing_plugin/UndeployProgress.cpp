/*
 * Runs two service processes in a fixed order, the undeploy and then the emptying of the asset
 * folder. Both steps work alike: start the process and get a token, wait on that token with
 * ProcessWait, and leave through fail() at the first thing that goes wrong. Init has to supply the
 * service before RunJob; the outcome is left in result and errorText, from which jobEnded builds
 * its box.
 */
#include "UndeployProgress.h"

#include "HVService.h"
#include "ProcessWait.h"
#include "Prompter.h"
#include "PublishDocuments.h"
#include "Wait.h"

#include <QLabel>
#include <QProgressBar>

// In milliseconds and shared by all windows of this class; each step copies it into its plan.
int UndeployProgress::pollIntervalMs = 3000;

UndeployProgress::UndeployProgress(QWidget* parent)
    : ProcessProgressDialog(QStringLiteral(" Unpublish Progress"),
                            QStringLiteral("Undeploying Project"), parent)
{
    setObjectName(QStringLiteral("UndeployProgress"));
}

void UndeployProgress::Init(HVService* hvs, const QString& projectGuid,
                            const QString& projectName)
{
    // Kept as a plain pointer, so the service has to outlive the job.
    hvs_ = hvs;
    projectGuid_ = projectGuid;
    projectName_ = projectName;
    rearm();
}

void UndeployProgress::jobEnded()
{
    if (!result)
        Prompter::instance().message(
            this, QStringLiteral("The project could not be unpublished. %1").arg(errorText),
            QStringLiteral("Unpublish"), QMessageBox::Ok, Prompter::Icon::Warning);
}

// Returns false in every case, so that a step can record its reason and leave in one statement.
bool UndeployProgress::fail(const QString& reason)
{
    errorText = reason;
    result = false;
    return false;
}

bool UndeployProgress::RunJob()
{
    // Reset first, so that a second run does not show the outcome or the error text of the one
    // before.
    result = false;
    errorText.clear();
    if (!hvs_)
        return fail(QStringLiteral("No connection to the service."));
    // The assets stay while the presentation is still deployed: a failed
    // undeploy leaves the project as it was.
    if (!RunUndeploy())
        return false;
    waiting::pump();
    if (!RunClearAssets())
        return false;
    result = true;
    return true;
}

namespace {

// Prefers the service's own words. The steps empty the last message before they start, so that an
// old error is not reported as the reason for a new failure.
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
    connect(&wait, &ProcessWait::progressChanged, this, &ProcessProgressDialog::showProgress);
    if (wait.run() != ProcessWait::Outcome::Completed)
        return fail(wait.reason());
    // A completed process is not yet a success: the service is asked for the result under the same
    // token.
    if (!hvs_->undeployProject_Result(token))
        return fail(serviceReason(*hvs_, QStringLiteral("The service did not undeploy the project.")));
    // Each of the two steps counts for half of the main bar.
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
    // Worked out before the service is asked for a folder, so a name that yields no path ends the
    // step here.
    const std::optional<QString> folderPath = PublishDocuments::ServiceFolderPath(projectName_);
    if (!folderPath)
        return fail(QStringLiteral("The project's name \"%1\" names no asset folder.").arg(projectName_));
    hvs_->setLastErrMsg(QString());
    const int folder = hvs_->createAssetFolder(*folderPath);
    // 0 means no folder, and emptying is not started with it.
    if (folder == 0)
        return fail(serviceReason(*hvs_, QStringLiteral("The project's asset folder was not found.")));
    const QString token = hvs_->clearAssetFolder_Async(folder);
    if (token.isEmpty())
        return fail(serviceReason(*hvs_, QStringLiteral("The service did not start emptying the asset folder.")));
    ProcessWait wait(*hvs_, token, plan);
    connect(&wait, &ProcessWait::progressChanged, this, &ProcessProgressDialog::showProgress);
    if (wait.run() != ProcessWait::Outcome::Completed)
        return fail(wait.reason());
    Progress->setValue(100);
    waiting::pump();
    return true;
}

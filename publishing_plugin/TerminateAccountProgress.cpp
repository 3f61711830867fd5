#include "TerminateAccountProgress.h"

#include "HVAccountService.h"
#include "ProcessWait.h"

int TerminateAccountProgress::pollIntervalMs = 3000;

TerminateAccountProgress::TerminateAccountProgress(QWidget* parent)
    : ProcessProgressDialog(QStringLiteral(" Terminate Account Progress"),
                            QStringLiteral("Terminating User Account"), parent)
{
}

void TerminateAccountProgress::Init(HVAccountService* hvs)
{
    hvs_ = hvs;
    rearm();
}

void TerminateAccountProgress::showProcessMessage(const QString& message)
{
    if (const std::optional<ProcessMessage> parsed = ProcessMessage::parse(message))
        if (const std::optional<ProcessProgress> shown = ProcessWait::accountTermination().show(*parsed))
            showProgress(*shown);
}

void TerminateAccountProgress::RunTermination()
{
    result = false;
    if (!hvs_) {
        errorText = QStringLiteral("No connection to the service.");
        return;
    }
    hvs_->setLastErrMsg(QString());
    const QString token = hvs_->terminateUserAccount_Async();
    if (token.isEmpty()) {
        errorText = hvs_->lastErrMsg().isEmpty()
                        ? QStringLiteral("The service did not start the termination.")
                        : hvs_->lastErrMsg();
        return;
    }
    ProcessWait::Plan plan = ProcessWait::accountTermination();
    plan.intervalMs = pollIntervalMs;
    ProcessWait wait(*hvs_, token, plan);
    connect(&wait, &ProcessWait::progressChanged, this, &TerminateAccountProgress::showProgress);
    if (wait.run() != ProcessWait::Outcome::Completed) {
        errorText = wait.reason();
        return;
    }
    result = hvs_->terminateUserAccount_Result(token);
    if (!result)
        errorText = hvs_->lastErrMsg().isEmpty()
                        ? QStringLiteral("The service reported that the account was not terminated.")
                        : hvs_->lastErrMsg();
}

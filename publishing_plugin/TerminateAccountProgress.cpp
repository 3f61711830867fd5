#include "TerminateAccountProgress.h"

#include "HVAccountService.h"
#include "ProcessWait.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>


int TerminateAccountProgress::pollIntervalMs = 3000;

TerminateAccountProgress::TerminateAccountProgress(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral(" Terminate Account Progress"));
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    progressCaption = new QLabel(QStringLiteral("Terminating User Account"), this);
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
    Timer1->setSingleShot(false);
    connect(Timer1, &QTimer::timeout, this, &TerminateAccountProgress::Timer1_Timer);
}

void TerminateAccountProgress::Init(HVAccountService* hvs)
{
    hvs_ = hvs;
    result = false;
    errorText.clear();
    started_ = false;
}

void TerminateAccountProgress::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!started_) {
        started_ = true;
        result = false;
        Timer1->start();
    }
}

void TerminateAccountProgress::reject()
{
    // No cancel: the window closes when the service has ended the work.
    if (!running_)
        QDialog::reject();
}

void TerminateAccountProgress::Timer1_Timer()
{
    Timer1->stop();
    running_ = true;
    RunTermination();
    QCoreApplication::processEvents();
    running_ = false;
    done(result ? Accepted : Rejected);
}

void TerminateAccountProgress::showProcessMessage(const QString& message)
{
    if (const std::optional<ProcessMessage> parsed = ProcessMessage::parse(message))
        if (const std::optional<ProcessProgress> shown = ProcessWait::accountTermination().show(*parsed))
            showProgress(*shown);
}

void TerminateAccountProgress::showProgress(const ProcessProgress& progress)
{
    Progress->setValue(progress.value);
    if (progress.stepValue >= 0) {
        SubProgress->setValue(progress.stepValue);
        subProgressCaption->setText(progress.stepCaption);
    }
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

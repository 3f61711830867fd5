#include "TerminateAccountProgress.h"

#include "HVAccountService.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

int TerminateAccountProgress::pollIntervalMs = 3000;

namespace {

// The percentage of one "caption:percent" part, or nothing.
std::optional<int> percentOf(const QStringList& fields)
{
    if (fields.size() < 2)
        return std::nullopt;
    bool ok = false;
    const int percent = fields.at(1).trimmed().toInt(&ok);
    if (!ok || percent < 0 || percent > 100)
        return std::nullopt;
    return percent;
}

}  // namespace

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
    if (message.isEmpty())
        return;
    const QStringList parts = message.split(QLatin1Char(';'));
    if (const std::optional<int> overall = percentOf(parts.at(0).split(QLatin1Char(':'))))
        Progress->setValue(*overall);
    if (parts.size() > 1) {
        const QStringList step = parts.at(1).split(QLatin1Char(':'));
        if (const std::optional<int> percent = percentOf(step)) {
            SubProgress->setValue(*percent);
            subProgressCaption->setText(step.at(0));
        }
    }
}

void TerminateAccountProgress::pause()
{
    QCoreApplication::processEvents();
    QEventLoop loop;
    QTimer::singleShot(pollIntervalMs, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::processEvents();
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
    for (;;) {
        showProcessMessage(hvs_->getProcessMessage(token));
        const bool done = hvs_->isProcessComplete(token);
        if (!hvs_->lastErrMsg().isEmpty()) {
            errorText = hvs_->lastErrMsg();
            return;
        }
        if (done)
            break;
        pause();
    }
    result = hvs_->terminateUserAccount_Result(token);
    if (!result)
        errorText = hvs_->lastErrMsg().isEmpty()
                        ? QStringLiteral("The service reported that the account was not terminated.")
                        : hvs_->lastErrMsg();
}

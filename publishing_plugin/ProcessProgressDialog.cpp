#include "ProcessProgressDialog.h"

#include "ProcessWait.h"
#include "Wait.h"
#include "WaitWindows.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

ProcessProgressDialog::ProcessProgressDialog(const QString& title, const QString& caption,
                                             QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    progressCaption = new QLabel(caption, this);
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
    connect(Timer1, &QTimer::timeout, this, &ProcessProgressDialog::Timer1_Timer);
}

void ProcessProgressDialog::rearm()
{
    result = false;
    errorText.clear();
    started_ = false;
}

void ProcessProgressDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!started_) {
        started_ = true;
        result = false;
        Timer1->start();
    }
}

void ProcessProgressDialog::reject()
{
    // No cancel: the window closes when the service has ended the work, and a job
    // about to start is not dropped by an Escape pressed before it.
    if (!running_ && !Timer1->isActive())
        QDialog::reject();
}

void ProcessProgressDialog::Timer1_Timer()
{
    Timer1->stop();
    running_ = true;
    {
        // The window stays the user's during the job: it offers nothing that starts
        // work (it has no cancel), and clicks on the windows below it are refused as
        // under any modal window, instead of being held for after it has closed.
        waiting::LetThrough ownInput(this);
        runJob();
        waiting::pump();
    }
    running_ = false;
    jobEnded();
    done(result ? Accepted : Rejected);
}

void ProcessProgressDialog::showProgress(const ProcessProgress& progress)
{
    Progress->setValue(progress.value);
    if (progress.stepValue >= 0) {
        SubProgress->setValue(progress.stepValue);
        subProgressCaption->setText(progress.stepCaption);
    }
}

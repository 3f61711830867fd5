#include "WorkProgress.h"

#include "Cancelling.h"

#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

WorkProgress::WorkProgress(QWidget* owner, const QString& title, const QString& work)
    : window_(new QProgressDialog(work + QStringLiteral("..."), QString(), 0, 0, owner))
{
    window_->setObjectName(QStringLiteral("workProgress"));
    window_->setWindowTitle(title);
    // The window comes up while the user may still be typing into the one below: only a
    // click on Cancel, Escape or the close box stops the work.
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), window_);
    cancelling::clickOnly(cancel);
    window_->setCancelButton(cancel);
    window_->setAutoReset(false);
    window_->setAutoClose(false);
    // The bar is set directly: the window's own setValue() would serve the events, user
    // input included, outside the wait.
    bar_ = new QProgressBar(window_);
    bar_->setRange(0, 0);
    window_->setBar(bar_);
    // Marked before it is shown: it comes up modal, from a timer that runs inside the wait.
    letThrough_.emplace(window_.data());
    QTimer::singleShot(kShowAfterMs, window_.data(), [window = window_.data()] {
        if (!window->wasCanceled())
            window->show();
    });
}

WorkProgress::~WorkProgress()
{
    letThrough_.reset();
    delete window_.data();
}

bool WorkProgress::cancelRequested() const
{
    return !window_ || window_->wasCanceled();
}

void WorkProgress::setProgress(qint64 done, qint64 total)
{
    if (!bar_)
        return;
    constexpr int kSteps = 1000;
    if (total <= 0) {
        bar_->setRange(0, 0);
        return;
    }
    bar_->setRange(0, kSteps);
    bar_->setValue(int(qBound<qint64>(0, done, total) * kSteps / total));
}

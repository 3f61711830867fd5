#include "WorkProgress.h"

#include <QProgressDialog>
#include <QTimer>

WorkProgress::WorkProgress(QWidget* owner, const QString& title, const QString& text)
    : window_(new QProgressDialog(text, QStringLiteral("Cancel"), 0, 0, owner))
{
    window_->setObjectName(QStringLiteral("workProgress"));
    window_->setWindowTitle(title);
    window_->setAutoReset(false);
    window_->setAutoClose(false);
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

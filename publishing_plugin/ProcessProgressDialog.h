#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QTimer;
struct ProcessProgress;

// A progress window for work that the hosting service runs as processes:
// a caption, an overall bar, a step caption and a step bar. Shortly after it
// is first shown it runs the job once (runJob), then closes itself with the
// job's result. It has no cancel.
class ProcessProgressDialog : public QDialog {
    Q_OBJECT
public:
    bool result = false;
    // Why the job failed.
    QString errorText;

    QLabel* progressCaption = nullptr;
    QProgressBar* Progress = nullptr;
    QLabel* subProgressCaption = nullptr;
    QProgressBar* SubProgress = nullptr;

    // Shows what a process wait reports: the overall bar, and the step's
    // bar and caption when the report has a step.
    void showProgress(const ProcessProgress& progress);

protected:
    ProcessProgressDialog(const QString& title, const QString& caption, QWidget* parent);

    // Re-arms the start for the next showing.
    void rearm();
    // The work; sets result and errorText.
    virtual void runJob() = 0;
    // After the job, before the window closes (a failure box, say).
    virtual void jobEnded() {}

    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void Timer1_Timer();

    QTimer* Timer1 = nullptr;
    bool running_ = false;
    bool started_ = false;
};

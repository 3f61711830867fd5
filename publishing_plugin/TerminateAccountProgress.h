#pragma once

#include <QDialog>
#include <QString>

class HVAccountService;
class QLabel;
class QProgressBar;
class QTimer;
struct ProcessProgress;

// " Terminate Account Progress": runs the service's termination of the
// logged-in account, polls it and shows its progress, then closes itself.
// It has no cancel. The caller reads result (true: the account is gone) and,
// after a failure, errorText.
class TerminateAccountProgress : public QDialog {
    Q_OBJECT
public:
    // Pause between two polls of the service.
    static int pollIntervalMs;

    explicit TerminateAccountProgress(QWidget* parent = nullptr);

    // The client logged in to the account's server.
    void Init(HVAccountService* hvs);

    bool result = false;
    // Why a termination failed: the client's error, or that it did not start.
    QString errorText;

    // Shows one process message ("caption:percent[;caption:percent]") as the
    // termination's wait reads it: the first part moves the overall bar, the
    // second the step bar and caption. A message whose first part carries no
    // whole number changes nothing; a second part without one leaves the step.
    void showProcessMessage(const QString& message);
    void showProgress(const ProcessProgress& progress);

    QLabel* progressCaption = nullptr;
    QProgressBar* Progress = nullptr;
    QLabel* subProgressCaption = nullptr;
    QProgressBar* SubProgress = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void Timer1_Timer();
    void RunTermination();

    HVAccountService* hvs_ = nullptr;
    QTimer* Timer1 = nullptr;
    bool running_ = false;
    bool started_ = false;
};

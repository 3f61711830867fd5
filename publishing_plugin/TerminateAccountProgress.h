#pragma once

#include "ProcessProgressDialog.h"

class HVAccountService;

// " Terminate Account Progress": runs the service's termination of the
// logged-in account, polls it and shows its progress, then closes itself.
// It has no cancel. The caller reads result (true: the account is gone) and,
// after a failure, errorText.
class TerminateAccountProgress : public ProcessProgressDialog {
    Q_OBJECT
public:
    // Pause between two polls of the service.
    static int pollIntervalMs;

    explicit TerminateAccountProgress(QWidget* parent = nullptr);

    // The client logged in to the account's server.
    void Init(HVAccountService* hvs);

    // Shows one process message ("caption:percent[;caption:percent]") as the
    // termination's wait reads it: the first part moves the overall bar, the
    // second the step bar and caption. A message whose first part carries no
    // whole number changes nothing; a second part without one leaves the step.
    void showProcessMessage(const QString& message);

protected:
    void runJob() override { RunTermination(); }

private:
    void RunTermination();

    HVAccountService* hvs_ = nullptr;
};

#pragma once

#include "ProcessProgressDialog.h"

class HVService;

// " Unpublish Progress": takes one project off the hosting service. It first
// undeploys the project, then empties the project's asset folder (named from
// the project's name as a publish names it), shows the progress of both
// service processes, and closes itself. It has no cancel. When a step fails
// the job stops there and the window tells why; the caller reads result
// (true: both steps done) and errorText.
class UndeployProgress : public ProcessProgressDialog {
    Q_OBJECT
public:
    // Pause between two polls of the service.
    static int pollIntervalMs;

    explicit UndeployProgress(QWidget* parent = nullptr);

    void Init(HVService* hvs, const QString& projectGuid, const QString& projectName);

    // The job as the window runs it once it is on screen; without the
    // closing and without the failure box (tests call it directly).
    bool RunJob();

protected:
    void runJob() override { RunJob(); }
    void jobEnded() override;

private:
    bool RunUndeploy();
    bool RunClearAssets();
    bool fail(const QString& reason);

    HVService* hvs_ = nullptr;
    QString projectGuid_;
    QString projectName_;
};

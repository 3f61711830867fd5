#pragma once

#include <QDialog>
#include <QString>

class HVService;
class QLabel;
class QProgressBar;
class QTimer;
struct ProcessProgress;

// " Unpublish Progress": takes one project off the hosting service. It first
// undeploys the project, then empties the project's asset folder (named from
// the project's name as a publish names it), shows the progress of both
// service processes, and closes itself. It has no cancel. When a step fails
// the job stops there and the window tells why; the caller reads result
// (true: both steps done) and errorText.
class UndeployProgress : public QDialog {
    Q_OBJECT
public:
    // Pause between two polls of the service.
    static int pollIntervalMs;

    explicit UndeployProgress(QWidget* parent = nullptr);

    void Init(HVService* hvs, const QString& projectGuid, const QString& projectName);

    bool result = false;
    QString errorText;

    QLabel* progressCaption = nullptr;
    QProgressBar* Progress = nullptr;
    QLabel* subProgressCaption = nullptr;
    QProgressBar* SubProgress = nullptr;

    // The job as the window runs it once it is on screen; without the
    // closing and without the failure box (tests call it directly).
    bool RunJob();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void Timer1_Timer();
    bool RunUndeploy();
    bool RunClearAssets();
    void showProgress(const ProcessProgress& progress);
    bool fail(const QString& reason);

    HVService* hvs_ = nullptr;
    QString projectGuid_;
    QString projectName_;
    QTimer* Timer1 = nullptr;
    bool running_ = false;
    bool started_ = false;
};

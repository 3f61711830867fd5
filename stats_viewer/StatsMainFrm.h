#pragma once

// "Presentation Statistics": the statistics viewer's main window. It reads the
// account that the authoring program stores in "orbette.xml" of the program's
// folder, logs in once and shows the status window's quotas, billing period,
// projects and actions. When the login fails the window stays without
// account data, disabled, with Retry; closing it logs out.

#include "HVProjectStatus.h"
#include "Settings.h"

#include <memory>

class HVService;
class QPushButton;

class MainFrm : public HVProjectStatus {
    Q_OBJECT
public:
    explicit MainFrm(QWidget* parent = nullptr);
    ~MainFrm() override;

    // Reads the settings from `appPath` and logs in; true when connected.
    bool Form_Load(const QString& appPath);
    // A new connected service for the stored account, or null after the
    // messages that say why not.
    std::unique_ptr<HVService> ConnectToHV();

    // The presenter's name stored in the settings file; empty when absent.
    QString GetPresenter() const;

    HVService* service() const { return hvs_.get(); }
    Settings* settings() { return &settings_; }

    QPushButton* cmdRetry = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool login();
    void setConnected(bool connected);

    QString appPath_;
    Settings settings_;
    std::unique_ptr<HVService> hvs_;
    bool initialised_ = false;
};

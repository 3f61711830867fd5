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
    // Window heights without and with the account's quotas, at 15 twips a pixel.
    static constexpr int kHeightWithoutQuotas = 407;  // 6105 twips
    static constexpr int kHeightWithQuotas = 557;     // 8355 twips

    explicit MainFrm(QWidget* parent = nullptr);
    ~MainFrm() override;

    // Reads the settings from `appPath` and logs in; true when connected.
    bool Form_Load(const QString& appPath);
    // A new connected service for the stored account, or null after the
    // messages that say why not.
    std::unique_ptr<HVService> ConnectToHV();

    // As the status window's, with the invitations carrying the presenter
    // stored by the authoring program.
    void setWindows(Windows windows);

    // The presenter's name stored in the settings file; empty when absent.
    QString GetPresenter() const { return presenter_; }

    HVService* service() const { return hvs_.get(); }
    Settings* settings() { return &settings_; }

    QPushButton* cmdRetry = nullptr;

public slots:
    // Close ends the program as closing the window does.
    void done(int result) override;

protected:
    // The viewer fills the window during its load: no start timer.
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape does not end the program: this is its main window.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void readSettings();
    bool login();
    void logout();
    void setConnected(bool connected);
    void fitHeight();
    // After a login that only a mended account can make succeed.
    void pointToAccountSetup();

    QString appPath_;
    QString presenter_;
    QString upgradeAddress_;
    Settings settings_;
    std::unique_ptr<HVService> hvs_;
};

#pragma once

#include "PluginSetting.h"

#include <QDialog>
#include <QList>

class PluginSettingsHost;
class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QTabBar;

// "Orbette Settings": the program's local settings on the "General" tab and
// every plug-in's settings pages under tabs of their own. Made afresh for
// each showing; the caller reads DialogResult and Restart after it closed.
class Settings : public QDialog {
    Q_OBJECT
public:
    explicit Settings(QWidget* parent = nullptr);
    ~Settings() override;

    // 0 while open; 1 after OK; 2 after Cancel or the close box. A reset
    // leaves 0.
    short DialogResult = 0;
    // True after a completed reset to the installation defaults: the caller
    // must then shut the program down.
    bool Restart = false;

    // The plug-in host (may be null: no plug-in pages) and whether the open
    // project has unsaved changes (which blocks the reset). Opens the dialog's
    // contents: takes the plug-ins' pages in and reads the settings file.
    void Init(PluginSettingsHost* plugins, bool dirty);
    // Kept for the edition code; nothing in the dialog depends on it.
    void ShowEncoderSettings(bool flag);

    void done(int r) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void openContents();
    void takePluginPages();
    void fillGeneralPage();
    void selectTab(int index);
    void updateOkButton();
    void browseMediaPath();
    void save();
    void resetDefaults();
    void returnPluginPages();
    void reportPluginFailure(const QString& description);

    QTabBar* settingsTabStrip_ = nullptr;
    QFrame* pluginFrameContainer_ = nullptr;
    QStackedLayout* pages_ = nullptr;
    QList<QFrame*> pluginFrame_;
    QLineEdit* mediaPath_ = nullptr;
    QLineEdit* presenterName_ = nullptr;
    QComboBox* startupCombo_ = nullptr;
    QComboBox* captureMenuCombo_ = nullptr;
    QComboBox* syncMethodCombo_ = nullptr;
    QPushButton* okButton_ = nullptr;

    PluginSettingsHost* plugins_ = nullptr;
    bool dirty_ = false;
    bool encoderSettings_ = true;
    bool opened_ = false;
    bool pagesTaken_ = false;
    QList<PluginSetting> pluginSettings_;
};

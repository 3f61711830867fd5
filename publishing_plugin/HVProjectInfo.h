#pragma once

// The set-up dialog "Project Options": the project's profile, its theme (with
// the theme's data record as a form), the encodings to produce and the
// deployment environment on the service. OK sets the project up on the
// service and writes the local publish record "hv.xml" into the media folder.

#include "hvProject.h"

#include "HVService.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <memory>

class DataRecordManager;

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Settings;
class ThemeFrm;
class ThemeInfo;
class WebImage;
class plugin;

class HVProjectInfo : public QDialog {
    Q_OBJECT
public:
    static constexpr int kEncodingCount = 15;
    struct Encoding {
        const char* box;        // the check box's name
        const char* caption;
        int frame;              // 0 wm, 1 quicktime, 2 flash, 3 podcast
        const char* label;      // the data-record entry
    };
    // In the order every walk over the boxes takes.
    static const std::array<Encoding, kEncodingCount> kEncodings;
    // The entries the form leaves to the dialog's own controls.
    static QStringList ignoreList();

    explicit HVProjectInfo(QWidget* parent = nullptr);
    ~HVProjectInfo() override;

    // Keeps the four; the caller keeps the service object and shows the dialog.
    void Init(plugin* host, HVService* hvs, Settings* settings, const QString& mediaPath);

    // 1 when OK completed the set-up, 2 after Cancel; unchanged otherwise.
    short result = 0;

    // The first theme of the list `methodStr` that suits the project; null when none.
    std::shared_ptr<ThemeInfo> GetFirstTheme(const QString& methodStr);
    // What the dialog says when the service offers no theme for this project.
    QString noSuitableThemeText() const;

    // Fills the dialog (runs when it is first shown after Init).
    void Form_Load();
    void selectTheme_Click();
    void OKButton_Click();
    void CancelButton_Click();

    // The pause between polls of the theme preparation (tests shorten it).
    void setPollIntervalMs(int ms) { pollIntervalMs_ = ms; }

    // For tests and the windows that follow.
    const hvProject& project() const { return proj_; }
    std::shared_ptr<ThemeInfo> chosenTheme() const { return chosenTheme_; }
    ThemeFrm* themePicker() const { return themePicker_; }
    DataRecordManager* dataRecord1() const { return dataRecord1_; }
    QCheckBox* encodingBox(int index) const { return boxes_[index]; }
    QLineEdit* presentationName() const { return presentationName_; }
    QLineEdit* presenterName() const { return presenterName_; }
    QLineEdit* description() const { return description_; }
    QLabel* themeName() const { return themeName_; }
    QLabel* themeDesc() const { return themeDesc_; }
    QLabel* themeDimensions() const { return themeDimensions_; }
    // Shown when the service offers no theme that suits the project.
    QLabel* noThemeNote() const { return noThemeNote_; }
    WebImage* themeWebImage() const { return themeWebImage_; }
    QComboBox* depEnvList() const { return depEnvList_; }
    QLabel* deployToLabel() const { return deployToLabel_; }
    QLabel* progessCaption() const { return progessCaption_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* selectThemeButton() const { return selectTheme_; }
    QGroupBox* encodingFrame(int frame) const { return frames_[frame]; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;
    void done(int r) override;

private:
    QString GetThemeRequirements() const;
    static bool ThemeMatches(const QString& xml, const QString& requirements);
    void ShowThemeInfo();
    void ShowThemeDataRecord();
    void ApplyThemeFormats();
    void ApplyStoredFormats();
    void LoadDeploymentEnvironments(short currentID);
    bool defaultFor(int index) const;
    bool prepareTheme();
    void failSetup(bool offline);
    void forgetUnsavedProject();
    QString recordPath() const;

    QPointer<plugin> plugin_;
    QPointer<HVService> hvs_;
    Settings* settings_ = nullptr;
    QString mediaPath_;
    hvProject proj_;
    std::shared_ptr<ThemeInfo> chosenTheme_;
    // A project this dialog created on the service that no saved record names yet.
    QString unsavedProjectGuid_;
    bool loaded_ = false;
    // The service's full theme list was read and no theme in it suits the project.
    bool noThemeFits_ = false;
    bool busy_ = false;  // OK at work
    int pollIntervalMs_ = 3000;

    QLineEdit* presentationName_;
    QLineEdit* presenterName_;
    QLineEdit* description_;
    WebImage* themeWebImage_;
    QLabel* themeName_;
    QLabel* themeDesc_;
    QLabel* themeDimensions_;
    QLabel* noThemeNote_;
    QPushButton* selectTheme_;
    DataRecordManager* dataRecord1_;
    QComboBox* depEnvList_;
    QLabel* deployToLabel_;
    std::array<QGroupBox*, 4> frames_{};
    std::array<QCheckBox*, kEncodingCount> boxes_{};
    QLabel* progessCaption_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    ThemeFrm* themePicker_;
};

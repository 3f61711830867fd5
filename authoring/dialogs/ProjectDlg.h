#pragma once

#include "ProjectChoice.h"

#include <QDialog>
#include <QString>

#include <functional>

class ProjectDlgHost;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "Project": starts a new project (name, media type, slide synchronisation)
// or picks an existing project file. Made afresh for each showing; creates
// nothing on disk. The caller reads the public fields after it closed.
class ProjectDlg : public QDialog {
    Q_OBJECT
public:
    explicit ProjectDlg(QWidget* parent = nullptr);

    short DialogResult = 0;  // 1 after OK; 2 after Cancel or the close box (2 from Init on)
    short projectType = 0;   // 1 new project, 2 existing project
    // New project: the name box; existing project: the project file's full path.
    QString projectName;
    short MediaType = 0;     // 1 audio only, 2 audio and video, 3 screen capture, 4 file import
    short syncType = 0;      // 0 none, 1 slides from a deck
    QString syncFile;        // the deck, with syncType 1
    QString importFile;      // the media file, with MediaType 4

    // Whether slides can be imported from a deck on this computer.
    using PowerPointCheck = std::function<bool()>;

    // Loads the dialog: asks `host` once for the capture devices, checks
    // once whether slides can be imported, and preselects the choices.
    // `host` must outlive the dialog.
    void Init(ProjectDlgHost& host,
              PowerPointCheck powerPointInstalled = &ProjectDlg::IsPowerPointInstalled);

    // The choices, as the fields above hold them.
    ProjectChoice choice() const;
    // After Init: the dialog filled with an earlier choice that the program could
    // not carry out (a deck it could not read, say), so that nothing must be typed
    // again. Media types this computer does not offer stay as Init chose.
    void Restore(const ProjectChoice& earlier);

    // Slide import needs LibreOffice ("soffice" or "libreoffice") and
    // "pdftoppm" on the PATH.
    static bool IsPowerPointInstalled();

    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void disableNewProjectPart();
    void updateControls();
    void browseImportFile();
    void browsePowerPoint();
    void browseProject();
    void okClicked();
    static void clear(QRadioButton* option);

    ProjectDlgHost* host_ = nullptr;
    bool powerPointInstalled_ = false;

    QRadioButton* NewProject_ = nullptr;
    QLabel* NewProjectClick_ = nullptr;
    QGroupBox* newFrame_ = nullptr;
    QLineEdit* newProjectName_ = nullptr;
    QGroupBox* TypeFrame_ = nullptr;
    QRadioButton* AudioVideo_ = nullptr;
    QRadioButton* Audio_ = nullptr;
    QRadioButton* Screen_ = nullptr;
    QRadioButton* FileImport_ = nullptr;
    QLineEdit* FileImportName_ = nullptr;
    QPushButton* fileImportBrowse_ = nullptr;
    QLabel* NoAudio_ = nullptr;
    QLabel* NoScreen_ = nullptr;
    QGroupBox* SyncFrame_ = nullptr;
    QRadioButton* SyncNone_ = nullptr;
    QRadioButton* SyncPPT_ = nullptr;
    QLineEdit* PowerPointName_ = nullptr;
    QPushButton* pptBrowse_ = nullptr;
    QLabel* NoPPT_ = nullptr;
    QRadioButton* ExistingProject_ = nullptr;
    QLabel* ExistingProjectClick_ = nullptr;
    QGroupBox* existingFrame_ = nullptr;
    QLineEdit* existingProjectName_ = nullptr;
    QPushButton* btnBrowse_ = nullptr;
    QPushButton* OKButton_ = nullptr;
};

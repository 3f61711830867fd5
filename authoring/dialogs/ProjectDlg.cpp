#include "ProjectDlg.h"

#include "Module1.h"
#include "ProjectDlgHost.h"

#include "Prompter.h"
#include "StorageCall.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

QLabel* warningLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setStyleSheet(QStringLiteral("color: red;"));
    label->hide();
    return label;
}

QPushButton* browseButton(const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(QObject::tr("&Browse..."), parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

ProjectDlg::ProjectDlg(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ProjectDlg"));
    setWindowTitle(tr("Project"));
    setModal(true);
    buildControls();
}

void ProjectDlg::buildControls()
{
    // New or existing: the option and its caption sit above their frame, so
    // that disabling a frame's contents never disables the way back to it.
    NewProject_ = named(new QRadioButton(this), "NewProject");
    NewProjectClick_ = named(new QLabel(tr("New Project"), this), "NewProjectClick");
    ExistingProject_ = named(new QRadioButton(this), "ExistingProject");
    ExistingProjectClick_ = named(new QLabel(tr("Existing Project"), this), "ExistingProjectClick");
    auto* projectGroup = new QButtonGroup(this);
    projectGroup->addButton(NewProject_);
    projectGroup->addButton(ExistingProject_);
    NewProjectClick_->installEventFilter(this);
    ExistingProjectClick_->installEventFilter(this);

    newFrame_ = named(new QGroupBox(this), "NewProjectFrame");
    auto* nameLabel = new QLabel(tr("Name"), newFrame_);
    newProjectName_ = named(new QLineEdit(newFrame_), "newProjectName");
    nameLabel->setBuddy(newProjectName_);

    TypeFrame_ = named(new QGroupBox(tr("Media Type"), newFrame_), "TypeFrame");
    AudioVideo_ = named(new QRadioButton(tr("Audio and Video Capture"), TypeFrame_), "AudioVideo");
    Audio_ = named(new QRadioButton(tr("Audio Capture  Only"), TypeFrame_), "Audio");
    Screen_ = named(new QRadioButton(tr("Screen Capture"), TypeFrame_), "Screen");
    FileImport_ = named(new QRadioButton(tr("File Import"), TypeFrame_), "FileImport");
    FileImportName_ = named(new QLineEdit(TypeFrame_), "FileImportName");
    fileImportBrowse_ = browseButton(QStringLiteral("fileImportBrowse"), TypeFrame_);
    NoAudio_ = warningLabel(QStringLiteral("NoAudio"), tr("No Audio capture device detected"),
                            TypeFrame_);
    NoScreen_ = warningLabel(QStringLiteral("NoScreen"), tr("No Screen capture device detected"),
                             TypeFrame_);
    auto* mediaGroup = new QButtonGroup(this);
    for (QRadioButton* option : {AudioVideo_, Audio_, Screen_, FileImport_})
        mediaGroup->addButton(option);
    AudioVideo_->setChecked(true);
    auto* typeLayout = new QGridLayout(TypeFrame_);
    typeLayout->addWidget(AudioVideo_, 0, 0);
    typeLayout->addWidget(Audio_, 1, 0);
    typeLayout->addWidget(NoAudio_, 1, 1);
    typeLayout->addWidget(Screen_, 2, 0);
    typeLayout->addWidget(NoScreen_, 2, 1);
    typeLayout->addWidget(FileImport_, 3, 0);
    auto* importRow = new QHBoxLayout;
    importRow->addWidget(FileImportName_, 1);
    importRow->addWidget(fileImportBrowse_);
    typeLayout->addLayout(importRow, 4, 0, 1, 2);

    SyncFrame_ = named(new QGroupBox(tr("Synchronization"), newFrame_), "SyncFrame");
    SyncNone_ = named(new QRadioButton(tr("None"), SyncFrame_), "SyncNone");
    SyncPPT_ = named(new QRadioButton(tr("PowerPoint"), SyncFrame_), "SyncPPT");
    PowerPointName_ = named(new QLineEdit(SyncFrame_), "PowerPointName");
    pptBrowse_ = browseButton(QStringLiteral("pptBrowse"), SyncFrame_);
    NoPPT_ = warningLabel(QStringLiteral("NoPPT"), tr("PowerPoint Application not installed"),
                          SyncFrame_);
    auto* syncGroup = new QButtonGroup(this);
    syncGroup->addButton(SyncNone_);
    syncGroup->addButton(SyncPPT_);
    SyncNone_->setChecked(true);
    auto* syncLayout = new QGridLayout(SyncFrame_);
    syncLayout->addWidget(SyncNone_, 0, 0);
    syncLayout->addWidget(SyncPPT_, 1, 0);
    syncLayout->addWidget(NoPPT_, 1, 1);
    auto* pptRow = new QHBoxLayout;
    pptRow->addWidget(PowerPointName_, 1);
    pptRow->addWidget(pptBrowse_);
    syncLayout->addLayout(pptRow, 2, 0, 1, 2);

    auto* newLayout = new QGridLayout(newFrame_);
    newLayout->addWidget(nameLabel, 0, 0);
    newLayout->addWidget(newProjectName_, 0, 1);
    newLayout->addWidget(TypeFrame_, 1, 0, 1, 2);
    newLayout->addWidget(SyncFrame_, 2, 0, 1, 2);

    existingFrame_ = named(new QGroupBox(this), "ExistingProjectFrame");
    existingProjectName_ = named(new QLineEdit(existingFrame_), "existingProjectName");
    btnBrowse_ = browseButton(QStringLiteral("btnBrowse"), existingFrame_);
    auto* existingLayout = new QHBoxLayout(existingFrame_);
    existingLayout->addWidget(existingProjectName_, 1);
    existingLayout->addWidget(btnBrowse_);

    OKButton_ = named(new QPushButton(tr("OK"), this), "OKButton");
    OKButton_->setDefault(true);
    OKButton_->setEnabled(false);
    auto* cancel = named(new QPushButton(tr("Cancel"), this), "CancelButton");
    cancel->setAutoDefault(false);

    auto* newCaption = new QHBoxLayout;
    newCaption->addWidget(NewProject_);
    newCaption->addWidget(NewProjectClick_, 1);
    auto* existingCaption = new QHBoxLayout;
    existingCaption->addWidget(ExistingProject_);
    existingCaption->addWidget(ExistingProjectClick_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton_);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(newCaption);
    layout->addWidget(newFrame_);
    layout->addLayout(existingCaption);
    layout->addWidget(existingFrame_);
    layout->addLayout(buttons);

    for (QRadioButton* option : {NewProject_, ExistingProject_, FileImport_, SyncNone_, SyncPPT_})
        connect(option, &QRadioButton::clicked, this, &ProjectDlg::updateControls);
    connect(newProjectName_, &QLineEdit::textChanged, this, &ProjectDlg::updateControls);
    connect(PowerPointName_, &QLineEdit::textChanged, this, &ProjectDlg::updateControls);
    connect(fileImportBrowse_, &QPushButton::clicked, this, &ProjectDlg::browseImportFile);
    connect(pptBrowse_, &QPushButton::clicked, this, &ProjectDlg::browsePowerPoint);
    connect(btnBrowse_, &QPushButton::clicked, this, &ProjectDlg::browseProject);
    connect(OKButton_, &QPushButton::clicked, this, &ProjectDlg::okClicked);
    connect(cancel, &QPushButton::clicked, this, &ProjectDlg::reject);
}

bool ProjectDlg::IsPowerPointInstalled()
{
    const bool office = !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()
        || !QStandardPaths::findExecutable(QStringLiteral("libreoffice")).isEmpty();
    return office && !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty();
}

void ProjectDlg::Init(ProjectDlgHost& host, PowerPointCheck powerPointInstalled)
{
    host_ = &host;
    powerPointInstalled_ = powerPointInstalled && powerPointInstalled();
    NoPPT_->setVisible(!powerPointInstalled_);

    DialogResult = 2;
    disableNewProjectPart();

    if (!host_->HasAudioDevice()) {
        NoAudio_->setVisible(true);
        Screen_->setChecked(true);
    }
    if (!host_->HasScreenDevice()) {
        NoScreen_->setVisible(true);
        clear(Screen_);
    }
    if (!Audio_->isChecked() && !AudioVideo_->isChecked() && !Screen_->isChecked())
        FileImport_->setChecked(true);

    NewProject_->setChecked(true);
    updateControls();
}

ProjectChoice ProjectDlg::choice() const
{
    return { DialogResult, projectType, projectName, MediaType, syncType, syncFile, importFile };
}

void ProjectDlg::Restore(const ProjectChoice& earlier)
{
    if (earlier.projectType == 2) {
        ExistingProject_->setChecked(true);
        existingProjectName_->setText(earlier.projectName);
    } else if (earlier.projectType == 1) {
        NewProject_->setChecked(true);
        updateControls();
        newProjectName_->setText(earlier.projectName);
        QRadioButton* const media[] = { nullptr, Audio_, AudioVideo_, Screen_, FileImport_ };
        if (earlier.MediaType >= 1 && earlier.MediaType <= 4 && media[earlier.MediaType]->isEnabled())
            media[earlier.MediaType]->setChecked(true);
        FileImportName_->setText(earlier.importFile);
        if (earlier.syncType == 1 && SyncPPT_->isEnabled())
            SyncPPT_->setChecked(true);
        PowerPointName_->setText(earlier.syncFile);
    }
    updateControls();
}

void ProjectDlg::clear(QRadioButton* option)
{
    // An exclusive group keeps one option checked; it must let go for a moment.
    QButtonGroup* group = option->group();
    if (group)
        group->setExclusive(false);
    option->setChecked(false);
    if (group)
        group->setExclusive(true);
}

void ProjectDlg::disableNewProjectPart()
{
    EnableControls(this, false, newFrame_);
    EnableControls(this, false, TypeFrame_, true);
    EnableControls(this, false, SyncFrame_, true);
    NewProjectClick_->setEnabled(true);
    ExistingProjectClick_->setEnabled(true);
}

void ProjectDlg::updateControls()
{
    if (NewProject_->isChecked()) {
        EnableControls(this, false, existingFrame_);
        EnableControls(this, true, newFrame_);
        EnableControls(this, true, TypeFrame_, true);
        EnableControls(this, true, SyncFrame_, true);
        // Screen capture and file import are only ever preselected for want of devices.
        if (!NoAudio_->isHidden())
            Audio_->setEnabled(false);
        Screen_->setEnabled(false);
        FileImport_->setEnabled(false);
        FileImportName_->setEnabled(FileImport_->isChecked());
        fileImportBrowse_->setEnabled(FileImport_->isChecked());
        if (!powerPointInstalled_) {
            SyncNone_->setChecked(true);
            SyncPPT_->setEnabled(false);
        }
        PowerPointName_->setEnabled(SyncPPT_->isChecked());
        pptBrowse_->setEnabled(SyncPPT_->isChecked());

        const bool syncReady = SyncNone_->isChecked()
            || (SyncPPT_->isChecked() && !PowerPointName_->text().isEmpty());
        const bool mediaChosen = Audio_->isChecked() || AudioVideo_->isChecked()
            || Screen_->isChecked() || FileImport_->isChecked();
        OKButton_->setEnabled(!newProjectName_->text().isEmpty() && syncReady && mediaChosen);
    } else if (ExistingProject_->isChecked()) {
        EnableControls(this, true, existingFrame_);
        disableNewProjectPart();
        OKButton_->setEnabled(!existingProjectName_->text().isEmpty());
    }
    NewProjectClick_->setEnabled(true);
    ExistingProjectClick_->setEnabled(true);
}

bool ProjectDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease
        && (watched == NewProjectClick_ || watched == ExistingProjectClick_)) {
        (watched == NewProjectClick_ ? NewProject_ : ExistingProject_)->setChecked(true);
        updateControls();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ProjectDlg::browseImportFile()
{
    FileImportName_->setText(host_ ? host_->GetVideoFilename() : QString());
    updateControls();
}

void ProjectDlg::browsePowerPoint()
{
    PowerPointName_->setText(host_ ? host_->GetPowerpointFileName() : QString());
    updateControls();
}

void ProjectDlg::browseProject()
{
    existingProjectName_->setText(host_ ? host_->GetOpenProjectFileName() : QString());
    updateControls();
}

void ProjectDlg::okClicked()
{
    const bool newProject = NewProject_->isChecked();
    const QString unreadable = newProject && FileImport_->isChecked() && !FileImportName_->text().isEmpty()
        ? storage::whyUnreadable(FileImportName_->text())
        : QString();
    if (!unreadable.isEmpty()) {
        Prompter::instance().message(this, tr("The file to import cannot be used: %1").arg(unreadable),
            QGuiApplication::applicationDisplayName(), QMessageBox::Ok, Prompter::Icon::Warning);
        return;
    }

    DialogResult = 1;
    if (newProject) {
        projectType = 1;
        projectName = newProjectName_->text();
        if (Audio_->isChecked())
            MediaType = 1;
        else if (AudioVideo_->isChecked())
            MediaType = 2;
        else if (Screen_->isChecked())
            MediaType = 3;
        else if (FileImport_->isChecked()) {
            MediaType = 4;
            importFile = FileImportName_->text();
        }
        if (SyncNone_->isChecked()) {
            syncType = 0;
        } else if (SyncPPT_->isChecked()) {
            syncType = 1;
            syncFile = PowerPointName_->text();
        }
    } else {
        projectType = 2;
        projectName = existingProjectName_->text();
    }
    accept();
}

void ProjectDlg::reject()
{
    DialogResult = 2;
    QDialog::reject();
}

#include "Settings.h"

#include "GetDirectory.h"
#include "Module1.h"
#include "PluginSettingsHost.h"
#include "SettingsFile.h"
#include "SettingsKey.h"

#include "Automation.h"
#include "Prompter.h"


#include <QComboBox>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

const char* const StartupItems[] = {"Show Project Dialog", "Open last opened project",
                                    "Open new blank project"};

QString title()
{
    return QGuiApplication::applicationDisplayName();
}

void tell(QWidget* parent, const QString& text)
{
    Prompter::instance().message(parent, text, title(), QMessageBox::Ok);
}

// Selects the item whose text matches ignoring case; without a match the
// selection stays as it was.
void selectMatching(QComboBox* combo, const QString& text)
{
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).compare(text, Qt::CaseInsensitive) == 0) {
            combo->setCurrentIndex(i);
            return;
        }
    }
}

QString localPath(const char* key)
{
    return QStringLiteral("SETTINGS/") + QString::fromUtf8(key);
}

}  // namespace

Settings::Settings(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Settings"));
    setWindowTitle(tr("Orbette Settings"));
    setModal(true);
    buildControls();
}

Settings::~Settings()
{
    // Destroying the dialog would destroy the pages still parented to it.
    returnPluginPages();
}

void Settings::buildControls()
{
    settingsTabStrip_ = new QTabBar(this);
    settingsTabStrip_->setObjectName(QStringLiteral("settingsTabStrip"));
    settingsTabStrip_->addTab(tr("General"));

    pluginFrameContainer_ = new QFrame(this);
    pluginFrameContainer_->setObjectName(QStringLiteral("pluginFrameContainer"));
    pages_ = new QStackedLayout(pluginFrameContainer_);

    auto* general = new QFrame(pluginFrameContainer_);
    general->setObjectName(QStringLiteral("pluginFrame"));
    general->setProperty("index", 0);
    pluginFrame_.append(general);
    pages_->addWidget(general);

    auto* local = new QGroupBox(tr("Local Settings"), general);
    local->setObjectName(QStringLiteral("localSettingsFrame"));
    startupCombo_ = new QComboBox(local);
    startupCombo_->setObjectName(QStringLiteral("startupCombo"));
    for (const char* item : StartupItems)
        startupCombo_->addItem(tr(item));
    startupCombo_->setCurrentIndex(-1);
    mediaPath_ = new QLineEdit(local);
    mediaPath_->setObjectName(QStringLiteral("mediaPath"));
    // Wide enough to show a media folder in a home folder whole, not only its end.
    mediaPath_->setMinimumWidth(mediaPath_->fontMetrics().averageCharWidth() * 60);
    auto* browse = new QPushButton(tr("&Browse..."), local);
    browse->setObjectName(QStringLiteral("mediaPathBrowse"));
    browse->setAutoDefault(false);
    auto* mediaRow = new QHBoxLayout;
    mediaRow->addWidget(mediaPath_, 1);
    mediaRow->addWidget(browse);
    auto* localForm = new QFormLayout(local);
    localForm->addRow(tr("At startup"), startupCombo_);
    localForm->addRow(tr("Media Path"), mediaRow);

    presenterName_ = new QLineEdit(general);
    presenterName_->setObjectName(QStringLiteral("presenterName"));
    captureMenuCombo_ = new QComboBox(general);
    captureMenuCombo_->setObjectName(QStringLiteral("captureMenuCombo"));
    captureMenuCombo_->addItems({QStringLiteral("Simple"), QStringLiteral("Advanced")});
    captureMenuCombo_->setCurrentIndex(-1);
    syncMethodCombo_ = new QComboBox(general);
    syncMethodCombo_->setObjectName(QStringLiteral("syncMethodCombo"));
    syncMethodCombo_->addItems({QStringLiteral("AVI"), QStringLiteral("DirectShow")});
    syncMethodCombo_->setCurrentIndex(-1);
    auto* resetButton = new QPushButton(tr("Reset Factory Defaults"), general);
    resetButton->setObjectName(QStringLiteral("resetDefaults"));
    resetButton->setAutoDefault(false);

    auto* generalForm = new QFormLayout;
    generalForm->addRow(tr("Presenter Name"), presenterName_);
    generalForm->addRow(tr("Capture Menu"), captureMenuCombo_);
    generalForm->addRow(tr("Sync Method"), syncMethodCombo_);
    auto* generalLayout = new QVBoxLayout(general);
    generalLayout->addWidget(local);
    generalLayout->addLayout(generalForm);
    generalLayout->addWidget(resetButton, 0, Qt::AlignLeft);
    generalLayout->addStretch(1);

    okButton_ = new QPushButton(tr("OK"), this);
    okButton_->setObjectName(QStringLiteral("OKButton"));
    okButton_->setDefault(true);
    auto* cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("CancelButton"));
    cancelButton->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(settingsTabStrip_);
    layout->addWidget(pluginFrameContainer_, 1);
    layout->addLayout(buttons);

    connect(settingsTabStrip_, &QTabBar::currentChanged, this, &Settings::selectTab);
    connect(mediaPath_, &QLineEdit::textChanged, this, &Settings::updateOkButton);
    connect(browse, &QPushButton::clicked, this, &Settings::browseMediaPath);
    connect(resetButton, &QPushButton::clicked, this, &Settings::resetDefaults);
    connect(okButton_, &QPushButton::clicked, this, &Settings::save);
    connect(cancelButton, &QPushButton::clicked, this, &Settings::reject);
    updateOkButton();
}

void Settings::Init(PluginSettingsHost* plugins, bool dirty)
{
    plugins_ = plugins;
    dirty_ = dirty;
    openContents();
}

void Settings::ShowEncoderSettings(bool flag)
{
    encoderSettings_ = flag;
}

void Settings::showEvent(QShowEvent* event)
{
    // Shown without Init: no plug-in pages, but the settings must still be read.
    openContents();
    QDialog::showEvent(event);
}

void Settings::openContents()
{
    if (opened_)
        return;
    opened_ = true;
    takePluginPages();
    fillGeneralPage();
}

void Settings::takePluginPages()
{
    if (!plugins_)
        return;
    QList<PluginSetting>* records = nullptr;
    try {
        records = &plugins_->LoadPluginSettings();
    } catch (const automation::Error& e) {
        reportPluginFailure(e.description());
    }
    pagesTaken_ = true;  // even a failed load must be answered by an unload
    if (!records)
        return;

    int best = 0;
    short bestPriority = 0;
    for (int position = 1; position <= records->size(); ++position) {
        PluginSetting& record = (*records)[position - 1];
        settingsTabStrip_->addTab(record.tabLabel);
        if (record.priority > bestPriority) {
            best = position;
            bestPriority = record.priority;
        }
        auto* frame = new QFrame(pluginFrameContainer_);
        frame->setObjectName(QStringLiteral("pluginFrame"));
        frame->setProperty("index", int(pluginFrame_.size()));
        auto* frameLayout = new QVBoxLayout(frame);
        frameLayout->setContentsMargins(0, 0, 0, 0);
        pluginFrame_.append(frame);
        pages_->addWidget(frame);

        if (QWidget* page = record.childHwnd) {
            QWidget* previousParent = page->parentWidget();
            page->setParent(frame);
            frameLayout->addWidget(page);
            page->show();
            if (!record.originalOwner)
                record.originalOwner = previousParent;
        } else {
            qWarning() << "Settings page" << record.tabLabel << "has no window";
        }
        pluginSettings_.append(record);
    }
    settingsTabStrip_->setCurrentIndex(best);
    selectTab(best);
}

void Settings::fillGeneralPage()
{
    startupCombo_->setCurrentIndex(0);

    pugi::xml_document document;
    SettingsFile file;
    if (file.Load(document)) {
        using namespace SettingsKeys;
        mediaPath_->setText(GetNodeText(
            SelectSingleNode(document, localPath(MediaPath.path)), QString()));
        presenterName_->setText(GetNodeText(
            SelectSingleNode(document, localPath(Presenter.path)), QString()));

        bool isNumber = false;
        const int type =
            GetXmlAttribute(SelectSingleNode(document, QStringLiteral("SETTINGS/LOCAL/STARTUP")),
                            QString::fromUtf8(StartupTypeAttribute), QStringLiteral("1"))
                .trimmed()
                .toInt(&isNumber);
        if (isNumber && type >= 0 && type <= 3)
            startupCombo_->setCurrentIndex(type - 1);

        selectMatching(captureMenuCombo_,
                       GetNodeText(SelectSingleNode(document, localPath(CaptureOptions.path)),
                                   QStringLiteral("Simple")));
        selectMatching(syncMethodCombo_,
                       GetNodeText(SelectSingleNode(document, localPath(SyncType.path)),
                                   QString::fromUtf8(SyncType.defaultValue)));
    } else {
        qWarning() << "Settings dialog opens with defaults:" << file.lastError();
    }

    // A list left without a choice would write an empty value on OK: it
    // shows its first entry, the default, instead.
    for (QComboBox* list : {captureMenuCombo_, syncMethodCombo_})
        if (list->currentIndex() < 0)
            list->setCurrentIndex(0);
    if (mediaPath_->text().isEmpty())
        mediaPath_->setText(SettingsFile::DefaultMediaRoot());
    if (presenterName_->text().isEmpty())
        presenterName_->setText(CurrentUserName());
    updateOkButton();
}

void Settings::selectTab(int index)
{
    if (index >= 0 && index < pages_->count())
        pages_->setCurrentIndex(index);
}

void Settings::updateOkButton()
{
    okButton_->setEnabled(!mediaPath_->text().isEmpty());
}

void Settings::browseMediaPath()
{
    const QString folder = BrowseForFolder(this, tr("Select a Media Folder"), mediaPath_->text());
    if (!folder.isEmpty())
        mediaPath_->setText(folder);
}

void Settings::save()
{
    if (mediaPath_->text().isEmpty())
        return;
    const QString media = mediaPath_->text();
    const QString presenter = presenterName_->text();
    const QString startup = QString::number(startupCombo_->currentIndex() + 1);
    const QString captureMenu = captureMenuCombo_->currentText();
    const QString syncMethod = syncMethodCombo_->currentText();

    SettingsFile file;
    const bool saved = file.Modify(
        [&](pugi::xml_document& document) {
            pugi::xml_node settings = document.document_element();
            // A new file starts with the local settings in their installed order,
            // and the start-up tips on.
            if (!settings.first_child() && !settings.first_attribute()) {
                SetXmlPathText(document, QStringLiteral("SETTINGS/LOCAL/MEDIAPATH"), media);
                SetXmlPathText(document, QStringLiteral("SETTINGS/LOCAL/TIPS"), QStringLiteral("1"));
            }
            settings.remove_attribute(SettingsKeys::ShowAttribute);
            SetXmlPathText(document, QStringLiteral("SETTINGS/LOCAL/MEDIAPATH"), media);
            SetXmlPathText(document, QStringLiteral("SETTINGS/LOCAL/PRESENTER"), presenter);
            pugi::xml_node startupElement =
                EnsureXmlPath(document, QStringLiteral("SETTINGS/LOCAL/STARTUP"));
            pugi::xml_attribute type = startupElement.attribute(SettingsKeys::StartupTypeAttribute);
            if (!type)
                type = startupElement.append_attribute(SettingsKeys::StartupTypeAttribute);
            type.set_value(startup.toUtf8().constData());
            SetXmlPathText(document, QStringLiteral("SETTINGS/LOCAL/CAPTUREOPTIONS"), captureMenu);
            SetXmlPathText(document, QStringLiteral("SETTINGS/LOCAL/SYNCTYPE"), syncMethod);
        },
        true);
    if (!saved) {
        tell(this, tr("The settings could not be saved: %1").arg(file.lastError()));
        return;
    }

    DialogResult = 1;
    if (plugins_) {
        try {
            plugins_->SavePluginSettings();
        } catch (const automation::Error& e) {
            reportPluginFailure(e.description());
        }
    }
    accept();
}

void Settings::reject()
{
    DialogResult = 2;
    QDialog::reject();
}

void Settings::done(int r)
{
    returnPluginPages();
    QDialog::done(r);
}

void Settings::resetDefaults()
{
    if (dirty_) {
        tell(this, tr("Restoring factory defaults requires that you first save your current project"));
        return;
    }
    const QString question =
        tr("Restoring to factory defaults requires that Orbette shuts itself down after the "
           "settings have been reset.")
        + QLatin1Char('\n')
        + tr("Resetting will clear any stored account information so be sure to have account "
             "information available at restart.")
        + QLatin1Char('\n')
        + tr("Are you sure you want to reset all settings to their installation defaults?");
    if (Prompter::instance().message(this, question, title(), QMessageBox::Yes | QMessageBox::No,
                                     Prompter::Icon::Question)
        != QMessageBox::Yes)
        return;

    SettingsFile file;
    QString failure;
    // Without installation defaults the settings stay as they are, and the
    // reset is reported as failed.
    if (!file.RestoreDefaults())
        failure = file.lastError();
    const QString captureSettings = file.folder() + QStringLiteral("/CaptureSettings.xml");
    if (failure.isEmpty() && QFileInfo::exists(captureSettings) && !QFile::remove(captureSettings))
        failure = tr("Cannot remove %1").arg(captureSettings);
    if (!failure.isEmpty()) {
        tell(this, tr("Orbette settings reset failed.") + QLatin1Char('\n') + failure);
        return;
    }

    tell(this, tr("Orbette settings have been reset to their installation defaults. Orbette will "
                  "now shut down. You may restart Orbette at any time"));
    Restart = true;
    QDialog::done(QDialog::Rejected);  // through done(): DialogResult stays 0
}

void Settings::returnPluginPages()
{
    if (!pagesTaken_)
        return;
    pagesTaken_ = false;
    for (const PluginSetting& record : std::as_const(pluginSettings_)) {
        if (QWidget* page = record.childHwnd) {
            page->hide();
            page->setParent(record.originalOwner);
        }
    }
    pluginSettings_.clear();
    try {
        plugins_->UnloadPluginSettings();
    } catch (const automation::Error& e) {
        reportPluginFailure(e.description());
    }
}

void Settings::reportPluginFailure(const QString& description)
{
    tell(this, tr("A plug-in's settings failed: %1").arg(description));
}

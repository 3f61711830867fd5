// The main window's side of the plug-ins (menus, Build button, project
// accessors), of the settings, the tips window and the small dialogs.
#include "MainFrm.h"

#include "Automation.h"
#include "CaptureControl.h"
#include "ClipBuilder.h"
#include "Module1.h"
#include "MultimediaDlg.h"
#include "OrbetteProjectSettings.h"
#include "PluginInterface.h"
#include "Prompter.h"
#include "SettingsFile.h"
#include "ShellDialogs.h"
#include "SlideShow.h"
#include "TipDialog.h"
#include "TriStateButton.h"

#include <QAction>
#include <QDebug>
#include <QMenu>
#include <QPushButton>

// ---- Plug-in menus and the Build button ------------------------------------

QAction* MainFrm::pluginMenuItem(short pluginIndex, short itemIndex) const
{
    // The Build button passes its stored pair in unchecked, so an index that matches no plug-in
    // must give null here. An item number past the end also gives null, through the default of
    // value().
    if (pluginIndex < 0 || pluginIndex >= short(pluginItems_.size()))
        return nullptr;
    return pluginItems_[size_t(pluginIndex)].value(itemIndex, nullptr);
}

QAction* MainFrm::newPluginMenuItem(short pluginIndex)
{
    if (pluginIndex < 0 || pluginIndex >= short(pluginItems_.size()))
        return nullptr;
    QList<QAction*>& items = pluginItems_[size_t(pluginIndex)];
    // A first entry still captioned DUMMY is handed out instead of a new action. The caller must
    // give it another caption, or the next call returns the same action again.
    if (!items.isEmpty() && items.first()->text() == QLatin1String("DUMMY"))
        return items.first();
    QAction* item = pluginMenus_[size_t(pluginIndex)]->addAction(QString());
    item->setObjectName(QStringLiteral("menuPlugin%1All").arg(pluginIndex));
    // The number is taken before the append below, so the first item gets 0, the second 1: the
    // same position that pluginMenuItem expects. The object name carries the plug-in's number
    // alone and is shared by its items.
    item->setProperty("index", int(items.size()));
    connect(item, &QAction::triggered, this, [this, item] { pluginMenuItem_Click(item); });
    items.append(item);
    return item;
}

// The Tag is read at the click, not when the item is made, so it can be set or changed after
// newPluginMenuItem has returned the action.
void MainFrm::pluginMenuItem_Click(QAction* item)
{
    if (plugins_)
        plugins_->pluginMenuClick(item->property("Tag").toString());
}

// Stores the pair of numbers, not the action. The item is looked up at each click, so the pair may
// be set before the item exists.
void MainFrm::SetBuildButtonAction(short pluginIndex, short subItemIndex)
{
    buildPluginIndex_ = pluginIndex;
    buildItemIndex_ = subItemIndex;
    BuildButton->show();
}

void MainFrm::BuildButton_Click()
{
    // The item's Tag goes straight to the plug-ins without triggering the action, so the button's
    // own enabled state decides whether a click counts, not that of the menu item.
    QAction* item = pluginMenuItem(buildPluginIndex_, buildItemIndex_);
    if (item && plugins_)
        plugins_->pluginMenuClick(item->property("Tag").toString());
}

bool MainFrm::isBuildButtonEnabled() const { return BuildButton->isEnabled(); }

void MainFrm::setBuildButtonEnabled(bool enabled) { BuildButton->setEnabled(enabled); }

bool MainFrm::buildButtonAction(short& pluginIndex, short& itemIndex) const
{
    // A negative plug-in index means that no action has been chosen. The caller's two variables
    // are then left as they were, so the result must be tested before they are used.
    if (buildPluginIndex_ < 0)
        return false;
    pluginIndex = buildPluginIndex_;
    itemIndex = buildItemIndex_;
    return true;
}

void MainFrm::setPluginMenuItemEnabled(short pluginIndex, short itemIndex, bool enabled)
{
    if (QAction* item = pluginMenuItem(pluginIndex, itemIndex))
        item->setEnabled(enabled);
}

void MainFrm::setPlayButtonEnabled(bool enabled) { playButton->setEnabled(enabled); }

void MainFrm::OnProjectUpdate(const QString& updateType, bool curVal)
{
    if (plugins_)
        plugins_->OnProjectUpdate(updateType, curVal);
}

void MainFrm::SaveGlobalSetting(const QString& key, const QString& value)
{
    // A settings file that does not load takes nothing, as always; one that
    // cannot be written is told.
    SettingsFile settings;
    if (!settings.SaveGlobalSetting(key, value) && settings.writeFailed())
        Prompter::instance().message(this, settings.lastError(), {}, QMessageBox::Ok, Prompter::Icon::Warning);
}

QString MainFrm::LoadGlobalSetting(const QString& settingPath, const QString& defaultValue) const
{
    return SettingsFile().LoadGlobalSetting(settingPath, defaultValue);
}

// ---- The project as plug-ins see it ----------------------------------------

QObject* MainFrm::GetSlideShow() const { return project_.slides.get(); }

QObject* MainFrm::GetProjectSettings(QObject* owner) const
{
    // Each call makes a new object, filled from the project as it is at that moment.
    auto* snapshot = new OrbetteProjectSettings(owner);
    snapshot->fillFrom(project_);
    return snapshot;
}

QString MainFrm::CreateVideo(double& duration, double& intro_duration, bool isPreview)
{
    return build_->CreateVideo(duration, intro_duration, isPreview);
}

QString MainFrm::CreateMultimedia(double& duration, double& intro_duration)
{
    return build_->CreateMultimedia(duration, intro_duration);
}

QString MainFrm::GetSequenceXML(double introDuration)
{
    return build_->GetSequenceXML(introDuration);
}

bool MainFrm::hasContent() { return build_->hasContent(); }

void MainFrm::SetBuildState(bool val) { build_->SetBuildState(val); }

void MainFrm::ShowUpgradeScreen() { services_.dialogs->OpenLink(settings_.upgradeAddress); }

void MainFrm::ShowFAQ(const QString& faqID)
{
    // The id is joined to the address with nothing between them, so the address in the settings
    // must already end in whatever separates the two.
    services_.dialogs->OpenLink(settings_.feedbackAddress + faqID);
}

// ---- Settings ----------------------------------------------------------------

SettingsWindow::DialogOutcome MainFrm::ShowSettingsDialog()
{
    return services_.dialogs->ShowSettingsDialog(
        this, plugins_.get(), project_.modified, showEncoderSettings_);
}

void MainFrm::ReadSettings()
{
    // tipsOn_ is the window's working copy, which the menu toggles. When the settings cannot be
    // read it keeps the value it had.
    if (SettingsFile().ReadSettings(settings_, this))
        tipsOn_ = settings_.tipsOn;
}

void MainFrm::ShowCaptureOptionMenus() { services_.capture->ShowCaptureOptionMenus(); }

// ---- Tips ----------------------------------------------------------------------

void MainFrm::DisableTips()
{
    // Sets the flag instead of flipping it, so a second call leaves the tips off. The flag comes
    // first because the three calls below read it.
    tipsOn_ = false;
    UpdateTipsCaption();
    ShowTipsWindow();
    WriteTipsSetting();
}

void MainFrm::menuViewShowTips_Click()
{
    tipsOn_ = !tipsOn_;
    UpdateTipsCaption();
    ShowTipsWindow();
    WriteTipsSetting();
}

void MainFrm::UpdateTipsCaption()
{
    // The caption names what the next click will do, not the present state: with tips on it reads
    // "Hide Tips".
    SetMenuCaption(QStringLiteral("menuViewShowTips"),
        tipsOn_ ? QStringLiteral("Hide Tips") : QStringLiteral("Show Tips"));
}

void MainFrm::ShowTipsWindow()
{
    // Without a tips window the flag, the caption and the stored setting still change.
    if (!tipDialog_)
        return;
    if (tipsOn_)
        tipDialog_->show();
    else
        tipDialog_->hide();
}

void MainFrm::WriteTipsSetting()
{
    SettingsFile settings;
    const bool saved = settings.Modify([this](pugi::xml_document& document) {
        SetXmlPathText(document, QStringLiteral("SETTINGS/LOCAL/TIPS"),
            tipsOn_ ? QStringLiteral("True") : QStringLiteral("False"));
    });
    // The choice holds for this run either way.
    if (!saved && settings.writeFailed())
        Prompter::instance().message(this, settings.lastError(), {}, QMessageBox::Ok, Prompter::Icon::Warning);
    else if (!saved)
        qWarning().noquote() << "Tips setting not stored:" << settings.lastError();
}

// ---- Skew and sync -------------------------------------------------------------

void MainFrm::menuToolsSkew_Click()
{
    const ShellDialogs::OffsetChoice choice
        = services_.dialogs->ShowSkewDialog(this, project_.skew);
    // Any other result leaves the project untouched.
    if (choice.result != 1)
        return;
    // The slide timing of the built video depends on it.
    if (choice.value != project_.skew)
        project_.videoDirty = true;
    // The comparison above needs the old value, so the assignment comes after it. Confirming an
    // unchanged skew marks the project as modified but does not make the video dirty.
    project_.skew = choice.value;
    project_.modified = true;
}

void MainFrm::menuToolsMultimedia_Click()
{
    // The dialog gets functions rather than finished texts, so each one reads the project when it
    // is called. They hold this window's pointer and must not be called after it is gone.
    MultimediaPreviewSource preview;
    preview.newBuilder = [this] {
        std::unique_ptr<ClipBuilder> builder = services_.clipBuilders();
        // A missing builder becomes an exception, so whoever calls newBuilder gets a usable
        // builder or an error text, not null.
        if (!builder)
            throw automation::Error(QStringLiteral("The script builder is not available"));
        return builder;
    };
    preview.concatXML = [this] { return build_->GetConcatXML(); };
    preview.sequenceXML = [this] { return build_->GetSequenceXML(0); };
    preview.postXML = [this] { return project_.post; };
    const ShellDialogs::MultimediaChoice choice = services_.dialogs->ShowMultimediaDialog(
        this, project_.multimedia, project_.mediaType, preview);
    if (choice.DialogResult != 1)
        return;
    SetMultimedia(choice.xml);
    project_.modified = true;
}

void MainFrm::menuToolsSync_Click()
{
    const ShellDialogs::OffsetChoice choice
        = services_.dialogs->ShowSyncDialog(this, project_.sync);
    if (choice.result != 1)
        return;
    // Handled as the skew is: compare first, then store, so that the video becomes dirty only on a
    // real change.
    if (choice.value != project_.sync)
        project_.videoDirty = true;
    project_.sync = choice.value;
    project_.modified = true;
}

#include "PluginInterface.h"

#include "AppPath.h"
#include "Automation.h"
#include "MainFrm.h"
#include "Module1.h"
#include "OrbetteProjectSettings.h"
#include "Prompter.h"
#include "SettingsFile.h"

#include <QAction>
#include <QDebug>
#include <QWidget>

#include <algorithm>

PluginInterface::PluginInterface(QObject* parent)
    : QObject(parent)
{
}

PluginInterface::~PluginInterface() = default;

void PluginInterface::Init(QObject* formref) { window_ = qobject_cast<MainFrm*>(formref); }

MainFrm& PluginInterface::window() const
{
    if (!window_)
        throw automation::Error(QStringLiteral("The plug-in host has no main window"));
    return *window_;
}

QObject* PluginInterface::plugin(int index) const
{
    return index >= 0 && index < pluginCount() ? plugins_[size_t(index)].get() : nullptr;
}

void PluginInterface::reportLoadFailure(const QString& progId, const QString& reason)
{
    qWarning().noquote() << "Plug-in" << progId << "not loaded:" << reason;
    Prompter::instance().message(
        window_, QStringLiteral("Failed to load %1: %2").arg(progId, reason), {}, QMessageBox::Ok);
}

void PluginInterface::LoadPlugins()
{
    // Only the application's own folder: a plug-in runs with the program's rights.
    QStringList files
        = ListFiles(::GetAppPath() + QStringLiteral("/plugins"), QStringLiteral("so"), true);
    // The file system lists in no particular order; name order keeps plug-in
    // indexes, and so the menus they own, the same from one start to the next.
    std::sort(files.begin(), files.end());
    for (const QString& file : files) {
        const QString progId = GetBaseName(file) + QStringLiteral(".plugin");
        QString reason;
        if (!automation::loadLibrary(file, &reason)) {
            reportLoadFailure(progId, reason);
            continue;
        }
        std::unique_ptr<QObject> object(automation::createObject(progId, &reason));
        if (!object) {
            reportLoadFailure(progId, reason);
            continue;
        }
        const short index = short(plugins_.size());
        plugins_.push_back(std::move(object));
        const automation::CallResult result
            = automation::invoke(plugins_.back().get(), QStringLiteral("Initialize"),
                QVariantList { QVariant::fromValue<QObject*>(this), QVariant::fromValue(index) });
        if (!result) {
            // The position is given to the next plug-in.
            plugins_.pop_back();
            reportLoadFailure(progId, result.error);
        }
    }
}

void PluginInterface::pluginMenuClick(const QString& tag)
{
    if (tag.isEmpty()) {
        Prompter::instance().message(
            window_, QStringLiteral("Action not available"), {}, QMessageBox::Ok);
        return;
    }
    if (plugins_.empty())
        return;
    const QStringList parts = tag.split(QLatin1Char('.'));
    bool isNumber = false;
    const short index = parts.value(0).toShort(&isNumber);
    QObject* target = isNumber ? plugin(index) : nullptr;
    const automation::CallResult result
        = automation::invoke(target, QStringLiteral("Execute"), QVariantList { parts.value(1) });
    if (!result) {
        // The user chose a command, so a failure is the user's to hear about.
        Prompter::instance().message(window_, result.error, {}, QMessageBox::Ok);
    }
}

void PluginInterface::OnProjectLoad()
{
    for (const auto& object : plugins_)
        automation::invoke(object.get(), QStringLiteral("OnProjectLoad"));
}

void PluginInterface::OnProjectUpdate(const QString& updateType, bool curVal)
{
    for (const auto& object : plugins_)
        automation::invoke(
            object.get(), QStringLiteral("OnProjectUpdate"), QVariantList { updateType, curVal });
}

void PluginInterface::ReleasePlugins()
{
    for (const auto& object : plugins_)
        automation::invoke(object.get(), QStringLiteral("Release"));
}

void PluginInterface::CreateMenu(const QString& caption, short pluginIndex, bool Enabled)
{
    QAction* menu = window().menuByName(QStringLiteral("menuPlugin%1").arg(pluginIndex));
    if (!menu)
        return;
    menu->setText(caption);
    menu->setVisible(true);
    menu->setEnabled(Enabled);
}

QObject* PluginInterface::CreateMenuItem(
    QString& caption, short pluginIndex, const QString& funcName, bool Enabled)
{
    bool hidden = false;
    SettingsFile settings;
    // The action word is a value, not part of the query.
    const SettingsFile::Element override = settings.GetGlobalSettingElement(
        QStringLiteral("/MENUS/MENU[@id=$id]"), { { QStringLiteral("id"), funcName } });
    if (override) {
        const QString label = GetXmlAttribute(override.node, QStringLiteral("label"));
        if (!label.isEmpty())
            caption = label;
        hidden = GetXmlAttribute(override.node, QStringLiteral("hidden")).toUpper()
            == QLatin1String("TRUE");
    }

    QAction* item = window().newPluginMenuItem(pluginIndex);
    if (!item)
        return nullptr;
    const bool separator = caption == QLatin1String("-");
    item->setSeparator(separator);
    item->setVisible(!hidden);
    item->setEnabled(Enabled);
    // A separator with a text is drawn as a titled section ("-" beside the line).
    item->setText(separator ? QString() : caption);
    if (!funcName.isEmpty())
        item->setProperty("Tag", QStringLiteral("%1.%2").arg(pluginIndex).arg(funcName));
    return item;
}

QObject* PluginInterface::GetMenuItem(short pluginIndex, short itemIndex)
{
    return window().pluginMenuItem(pluginIndex, itemIndex);
}

void PluginInterface::MakeMenuHidden(const QString& menuName, bool opt)
{
    window().MakeMenuHidden(menuName, opt);
}

void PluginInterface::MakeMenuDisabled(const QString& menuName, bool opt)
{
    window().MakeMenuDisabled(menuName, opt);
}

void PluginInterface::SetBuildButtonAction(short pluginIndex, short subItemIndex)
{
    window().SetBuildButtonAction(pluginIndex, subItemIndex);
}

void PluginInterface::SaveGlobalSetting(const QString& settingPath, const QString& settingValue)
{
    SettingsFile settings;
    if (!settings.SaveGlobalSetting(settingPath, settingValue))
        throw automation::Error(settings.lastError());
}

void PluginInterface::AddSettingsTab(
    const QString& tabLabel, QObject* childHwnd, short priority, short pluginIndex, short tabIndex)
{
    auto* widget = qobject_cast<QWidget*>(childHwnd);
    if (childHwnd && !widget)
        throw automation::Error(
            QStringLiteral("The settings page %1 is not a widget").arg(tabLabel));
    PluginSetting page;
    page.tabLabel = tabLabel;
    page.childHwnd = widget;
    page.pluginIndex = pluginIndex;
    page.tabIndex = tabIndex;
    page.priority = priority;
    settingPages_.append(page);
}

namespace {

// Calls `member` on every plug-in; the first failure is raised once all
// have been called, so one broken plug-in does not keep the others' pages
// from being saved or released.
void callEveryPlugin(const std::vector<std::unique_ptr<QObject>>& plugins, const QString& member)
{
    QString firstFailure;
    for (const auto& object : plugins) {
        const automation::CallResult result = automation::invoke(object.get(), member);
        if (!result && firstFailure.isEmpty())
            firstFailure = result.error;
    }
    if (!firstFailure.isEmpty())
        throw automation::Error(firstFailure);
}

} // namespace

QList<PluginSetting>& PluginInterface::LoadPluginSettings()
{
    settingPages_.clear();
    callEveryPlugin(plugins_, QStringLiteral("LoadSettings"));
    return settingPages_;
}

void PluginInterface::UnloadPluginSettings()
{
    struct DropPages {
        QList<PluginSetting>& pages;
        ~DropPages() { pages.clear(); }
    } drop { settingPages_ };
    callEveryPlugin(plugins_, QStringLiteral("UnloadSettings"));
}

void PluginInterface::SavePluginSettings()
{
    callEveryPlugin(plugins_, QStringLiteral("SaveSettings"));
}

QString PluginInterface::GetAppPath() { return ::GetAppPath(); }

QString PluginInterface::GetAppVersion()
{
    return QStringLiteral("%1.%2.%3")
        .arg(ORBETTE_VERSION_MAJOR)
        .arg(ORBETTE_VERSION_MINOR)
        .arg(ORBETTE_VERSION_PATCH);
}

QString PluginInterface::GetMediaPath() { return window().GetMediaPath(); }
QString PluginInterface::GetSyncFile() { return window().GetSyncFile(); }
QObject* PluginInterface::GetSlideShow() { return window().GetSlideShow(); }

QObject* PluginInterface::GetProjectSettings() { return window().GetProjectSettings(this); }

QString PluginInterface::CreateVideo(double& duration, double& intro_duration)
{
    return window().CreateVideo(duration, intro_duration, false);
}

QString PluginInterface::CreateMultimedia(double& duration, double& intro_duration)
{
    return window().CreateMultimedia(duration, intro_duration);
}

QString PluginInterface::GetSequenceXML(double introDuration)
{
    return window().GetSequenceXML(introDuration);
}

bool PluginInterface::IsVideoDirty() { return window().IsVideoDirty(); }
bool PluginInterface::IsSlidesDirty() { return window().IsSlidesDirty(); }
void PluginInterface::SetVideoDirty(bool val) { window().SetVideoDirty(val); }
void PluginInterface::SetSlidesDirty(bool val) { window().SetSlidesDirty(val); }
QString PluginInterface::GetProjectTitle() { return window().GetProjectTitle(); }
QString PluginInterface::GetPresenter() { return window().GetPresenter(); }
QString PluginInterface::GetDescription() { return window().GetDescription(); }
void PluginInterface::SetProjectTitle(const QString& title) { window().SetProjectTitle(title); }
void PluginInterface::SetPresenter(const QString& presenter) { window().SetPresenter(presenter); }
void PluginInterface::SetDescription(const QString& desc) { window().SetDescription(desc); }
short PluginInterface::GetMediaType() { return window().GetMediaType(); }
short PluginInterface::GetSyncType() { return window().GetSyncType(); }
QString PluginInterface::GetSyncFormat() { return window().GetSyncFormat(); }
bool PluginInterface::hasContent() { return window().hasContent(); }
void PluginInterface::DoSave() { window().DoSave(); }
bool PluginInterface::HasWME() { return window().HasWME(); }
void PluginInterface::ShowSettingsDialog() { window().GlobalSettings(); }
void PluginInterface::ShowUpgradeScreen() { window().ShowUpgradeScreen(); }
void PluginInterface::ShowFAQ(const QString& faqID) { window().ShowFAQ(faqID); }
void PluginInterface::SetBuildState(bool val) { window().SetBuildState(val); }

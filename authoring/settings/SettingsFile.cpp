/*
 * Reads and writes the XML settings file in the given folder, or in the application's folder when
 * none is given. Each operation loads the file afresh, so no parsed document is kept between
 * calls. Single settings are changed through Modify, which holds a lock file while it loads,
 * changes and saves; RestoreDefaults takes the same lock before it replaces the whole file.
 * Failures leave their reason in lastError_, while ReadSettings also shows a message and fills in
 * fallbacks for missing values.
 */
#include "SettingsFile.h"

#include "AppPath.h"
#include "Automation.h"
#include "FileLock.h"
#include "MenuOverrideTarget.h"
#include "Module1.h"
#include "Prompter.h"
#include "ReadableFile.h"
#include "SafeFile.h"
#include "SettingsValues.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLockFile>

#include <exception>

namespace {

const char* const kFileName = "orbette.xml";
const char* const kDefaultsName = "orbette.bak";

// Settings writes take milliseconds; a writer that holds the lock longer than
// this has hung, and giving up with a reason beats freezing the window.
constexpr int kLockWaitMs = 10000;

// Setting paths are given relative to the root element: "LOCAL/UI" becomes "SETTINGS/LOCAL/UI",
// which is then looked up from the document.
QString settingsXPath(const QString& settingPath)
{
    return QStringLiteral("SETTINGS/") + settingPath;
}

// The separator that stands before a hidden item and goes with it.
QString separatorBefore(const QString& id)
{
    // A new entry is needed here when an item with its own separator can be hidden; for ids not
    // listed the result is empty and only the item itself is hidden.
    static const struct {
        const char* item;
        const char* separator;
    } pairs[] = {{"menuOptions", "N38"},
                 {"menuFileSettings", "N15"},
                 {"menuFileLoadSlides", "N0"},
                 {"menuViewShowTips", "N88"},
                 {"menuHelpAbout", "N36"}};
    for (const auto& pair : pairs)
        if (id.compare(QLatin1String(pair.item), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(pair.separator);
    return {};
}

void applyMenuOverrides(const pugi::xml_node& settings, MenuOverrideTarget& menus)
{
    for (const pugi::xpath_node& hit : settings.select_nodes("MENUS/MENU")) {
        const pugi::xml_node menu = hit.node();
        const QString id = GetXmlAttribute(menu, QStringLiteral("id"));
        // Only "true", in any case, hides an item; "1" or "yes" does not. An entry that is not
        // hidden leaves the item's visibility alone rather than showing it.
        const bool hidden =
            GetXmlAttribute(menu, QStringLiteral("hidden"), QStringLiteral("false")).toUpper()
            == QLatin1String("TRUE");
        // One faulty entry must not keep the others from being applied.
        try {
            // If one of these calls throws, the remaining steps of the same entry, such as its
            // caption, are skipped and the loop goes on with the next entry.
            if (hidden) {
                menus.MakeMenuHidden(id, true);
                const QString separator = separatorBefore(id);
                if (!separator.isEmpty())
                    menus.MakeMenuHidden(separator, true);
            }
            // Without a label the item keeps its caption, as plug-in items do.
            if (menu.attribute("label"))
                menus.SetMenuCaption(id, GetXmlAttribute(menu, QStringLiteral("label")));
        } catch (const std::exception& e) {
            qWarning() << "Menu override" << id << "not applied:" << e.what();
        }
    }
}

}  // namespace

SettingsFile::SettingsFile(const QString& folder)
    : folder_(folder.isEmpty() ? GetAppPath() : folder)
{
}

QString SettingsFile::filePath() const
{
    return folder_ + QLatin1Char('/') + QLatin1String(kFileName);
}

QString SettingsFile::defaultsPath() const
{
    return folder_ + QLatin1Char('/') + QLatin1String(kDefaultsName);
}

bool SettingsFile::fail(const QString& reason)
{
    lastError_ = reason;
    return false;
}

bool SettingsFile::Load(pugi::xml_document& document)
{
    // Clears the reason of an earlier call, so after a successful load lastError_ is empty.
    lastError_.clear();
    QFile file;
    Unreadable why;
    // A non-empty result counts as failure here, and why then supplies the reason for the message.
    if (!openReadable(file, filePath(), &why).isEmpty())
        return fail(QStringLiteral("Cannot read %1: %2").arg(filePath(), why.reason));
    const QByteArray bytes = file.readAll();
    // parse_ws_pcdata_single keeps a text of blanks when it is the element's only content, so a
    // setting whose value is a single blank is not read back as empty.
    const pugi::xml_parse_result parsed =
        document.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()),
                             pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!parsed)
        return fail(QStringLiteral("%1 is not well-formed: %2 at offset %3")
                        .arg(filePath(), QString::fromUtf8(parsed.description()))
                        .arg(parsed.offset));
    // Callers take the SETTINGS child without checking it again, so a well-formed file with
    // another root must fail here.
    if (!document.child("SETTINGS"))
        return fail(QStringLiteral("%1 has no SETTINGS element").arg(filePath()));
    return true;
}

bool SettingsFile::writeAtomically(const QByteArray& bytes)
{
    QString reason;
    if (!SafeFile::writeWhole(filePath(), bytes, &reason))
        return fail(QStringLiteral("Cannot save %1: %2").arg(filePath(), reason));
    return true;
}

bool SettingsFile::save(const pugi::xml_document& document)
{
    // Indents by two spaces, so the file stays readable for someone who edits it by hand.
    return writeAtomically(XmlBytes(document, pugi::format_default, "  "));
}

bool SettingsFile::Modify(const Change& change, bool createWhenUnloadable)
{
    // Set again only when the lock or the save fails, which lets a caller tell a failed write from
    // a file that could not be loaded or a change that was refused.
    writeFailed_ = false;
    QLockFile lock(filePath() + QStringLiteral(".lock"));
    // The lock is taken before loading, not just before saving: two writers that both loaded the
    // old file would otherwise each save their own change and lose the other's. It is released
    // when lock goes out of scope, on every way out.
    const QString lockFailure = takeLock(lock, kLockWaitMs);
    if (!lockFailure.isEmpty()) {
        qWarning() << "Settings not saved:" << lockFailure;
        writeFailed_ = true;
        return fail(QStringLiteral("Cannot save %1: %2").arg(filePath(), lockFailure));
    }

    pugi::xml_document document;
    if (!Load(document)) {
        if (!createWhenUnloadable)
            return false;
        // A failed load can leave part of a tree behind, or a whole one with a different root; the
        // reset makes sure the new file holds nothing but SETTINGS.
        document.reset();
        document.append_child("SETTINGS");
    }
    try {
        // A change that throws automation::Error leaves the file untouched, since saving comes
        // afterwards.
        change(document);
    } catch (const automation::Error& e) {
        return fail(e.description());
    }
    if (!save(document)) {
        qWarning() << "Settings not saved:" << lastError_;
        writeFailed_ = true;
        return false;
    }
    // A failed load that was made good by a new document has left its reason behind, which must
    // not outlast the successful save.
    lastError_.clear();
    return true;
}

bool SettingsFile::SaveGlobalSetting(const QString& settingPath, const QString& settingValue,
                                     const QVariantMap& variables)
{
    return Modify([&](pugi::xml_document& document) {
        SetXmlPathText(document, settingsXPath(settingPath), settingValue, variables);
    });
}

bool SettingsFile::SaveGlobalSetting(const SettingsKey& key, const QString& settingValue)
{
    return SaveGlobalSetting(QString::fromUtf8(key.path), settingValue);
}

QString SettingsFile::LoadGlobalSetting(const QString& settingPath,
                                        const QString& defaultSettingValue,
                                        const QVariantMap& variables)
{
    const Element element = GetGlobalSettingElement(settingPath, variables);
    // Three outcomes are kept apart: an unloadable file gives an empty text, a missing element
    // gives the default, and an element that exists gives its text, even when that is empty. A
    // path that raises an error counts as a missing element, with the reason in lastError_.
    if (!element.document)
        return {};
    if (!element)
        return defaultSettingValue;
    return GetNodeText(element.node);
}

QString SettingsFile::LoadGlobalSetting(const SettingsKey& key)
{
    return LoadGlobalSetting(QString::fromUtf8(key.path), QString::fromUtf8(key.defaultValue));
}

SettingsFile::Element SettingsFile::GetGlobalSettingElement(const QString& settingPath,
                                                           const QVariantMap& variables)
{
    // The document is shared with the returned Element because a pugixml node only points into its
    // tree and would dangle once the document is gone.
    auto document = std::make_shared<pugi::xml_document>();
    if (!Load(*document))
        return {};
    try {
        return {document, SelectSingleNode(*document, settingsXPath(settingPath), variables)};
    } catch (const automation::Error& e) {
        fail(e.description());
        // The document is returned even though the lookup failed, which tells the caller that the
        // file itself was loaded.
        return {document, {}};
    }
}

bool SettingsFile::SaveMRUProjectPath(const QString& lastProjectFolder)
{
    return SaveGlobalSetting(SettingsKeys::MruProjectPath, lastProjectFolder);
}

bool SettingsFile::SaveMRUProject(const QString& lastProjectFile)
{
    return SaveGlobalSetting(SettingsKeys::MruProject, lastProjectFile);
}

bool SettingsFile::SettingsDialogNeeded()
{
    pugi::xml_document document;
    // A file that cannot be loaded calls for the dialog as well; a file without the attribute does
    // not.
    if (!Load(document))
        return true;
    return GetXmlAttribute(document.child("SETTINGS"), QString::fromLatin1(SettingsKeys::ShowAttribute),
                           QStringLiteral("false"))
               .toLower()
        == QLatin1String("true");
}

bool SettingsFile::ReadSettings(SettingsValues& values, MenuOverrideTarget* menus)
{
    pugi::xml_document document;
    // On failure values is left exactly as the caller passed it, without any defaults filled in.
    if (!Load(document)) {
        qWarning() << "Settings not read:" << lastError_;
        Prompter::instance().message(nullptr, QStringLiteral("The settings file cannot be used. %1.").arg(lastError_),
                                     QGuiApplication::applicationDisplayName(), QMessageBox::Ok,
                                     Prompter::Icon::Warning);
        return false;
    }
    const pugi::xml_node settings = document.child("SETTINGS");
    // The default stands in only for a missing element. One that is present but empty gives "", so
    // settings that must not be empty are checked again further on.
    const auto text = [&settings](const SettingsKey& key) {
        const pugi::xml_node element = settings.first_element_by_path(key.path);
        return element ? GetNodeText(element) : QString::fromUtf8(key.defaultValue);
    };
    const auto fallback = [](const SettingsKey& key) { return QString::fromUtf8(key.defaultValue); };

    values.mediaRoot = text(SettingsKeys::MediaPath);
    values.caption = text(SettingsKeys::Caption);
    if (values.caption.isEmpty())
        values.caption = fallback(SettingsKeys::Caption);
    values.tipsOn = ToBoolean(text(SettingsKeys::Tips), true);
    values.advancedCaptureMenus = text(SettingsKeys::CaptureOptions).toUpper() == QLatin1String("ADVANCED");
    values.interfaceFormat = GetXmlAttribute(settings.first_element_by_path("LOCAL/UI"),
                                             QString::fromLatin1(SettingsKeys::UiFormatAttribute));
    bool startupOk = false;
    // Blanks around the number are tolerated, so " 2 " gives 2. Text such as "abc", or a number
    // too large for a short such as 40000, fails to convert and gives mode 1.
    const short startup = GetXmlAttribute(settings.first_element_by_path("LOCAL/STARTUP"),
                                          QString::fromLatin1(SettingsKeys::StartupTypeAttribute),
                                          QStringLiteral("1"))
                              .trimmed()
                              .toShort(&startupOk);
    values.startupMode = startupOk ? startup : 1;
    values.helpAddress = text(SettingsKeys::Help);
    // Only the value in memory is replaced; the file keeps the retired address until something
    // writes that setting.
    if (values.helpAddress == QLatin1String(SettingsKeys::RetiredHelpAddress))
        values.helpAddress = fallback(SettingsKeys::Help);
    values.upgradeAddress = text(SettingsKeys::Upgrade);
    values.feedbackAddress = text(SettingsKeys::Feedback);
    values.reportBugAddress = text(SettingsKeys::ReportBug);
    values.presenter = text(SettingsKeys::Presenter);
    values.lastProjectFolder = text(SettingsKeys::MruProjectPath);
    values.lastProjectFile = text(SettingsKeys::MruProject);

    // A caller without menus passes null and still gets all the values.
    if (menus)
        applyMenuOverrides(settings, *menus);

    // The picture size is fixed and does not come from the file.
    values.slidePictureSize = QSize(640, 480);
    // These two fallbacks are computed at run time, so they cannot stand in the keys as constant
    // defaults. They apply whenever the text is empty, whether it came from the file or from the
    // key's default.
    if (values.mediaRoot.isEmpty())
        values.mediaRoot = DefaultMediaRoot();
    if (values.presenter.isEmpty())
        values.presenter = CurrentUserName();
    return true;
}

bool SettingsFile::RestoreDefaults()
{
    // The same lock file as in Modify, so the reset cannot fall between another writer's load and
    // save and then be overwritten by the older settings.
    QLockFile lock(filePath() + QStringLiteral(".lock"));
    const QString lockFailure = takeLock(lock, kLockWaitMs);
    if (!lockFailure.isEmpty())
        return fail(QStringLiteral("Cannot reset %1: %2").arg(filePath(), lockFailure));
    lastError_.clear();
    // Without the installation copy there is nothing to reset to; the user's
    // settings stay as they are.
    if (!QFileInfo::exists(defaultsPath()))
        return fail(QStringLiteral("Cannot reset the settings: the installation defaults %1 are missing")
                        .arg(defaultsPath()));
    QFile defaults;
    Unreadable why;
    if (!openReadable(defaults, defaultsPath(), &why).isEmpty())
        return fail(QStringLiteral("Cannot read %1: %2").arg(defaultsPath(), why.reason));
    // Copied through a temporary file, so a reader never meets a missing or half file.
    return writeAtomically(defaults.readAll());
}

QString SettingsFile::DefaultMediaRoot()
{
    return GetUserDataPath() + QStringLiteral("/media");
}

bool SettingsFile::ToBoolean(const QString& text, bool fallback)
{
    // After the two words any number is accepted, with zero as false: "0" and "0.0" give false,
    // "-1" gives true. Other text, such as "yes" or an empty string, gives the fallback.
    const QString value = text.trimmed();
    if (value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    return isNumber ? number != 0 : fallback;
}

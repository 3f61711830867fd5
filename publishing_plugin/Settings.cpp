#include "Settings.h"

#include "CredentialStore.h"
#include "PluginModule1.h"
#include "Prompter.h"
#include "PluginSettingsFile.h"
#include "XmlTextHelpers.h"

#include <QDebug>
#include <QFile>

const std::array<const char*, Settings::EncoderDefaultCount> Settings::kEncoderElements = {
    "WM_28",    "WM_56",    "WM_100",    "WM_300",        "H264_28",
    "H264_56",  "H264_100", "H264_300",  "FLASH_28",      "FLASH_56",
    "FLASH_100", "FLASH_300", "PODCAST_AUDIO", "PODCAST_VIDEO", "MOBILE_WMV"};

namespace {

const char* const kSelectedAccount = "SETTINGS/HALVORA/ACCOUNT[@selected='true']";

// A stored switch: a number (0 is off) or "true"/"false" in any letter case;
// anything else is off.
bool toSwitch(const QString& text)
{
    const QString value = text.trimmed();
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    if (isNumber)
        return number != 0;
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString textAt(const pugi::xml_document& document, const char* path, const QString& defaultValue)
{
    return Module1::NodeTextOr(document.select_node(path).node(), defaultValue).toString();
}

}  // namespace

void Settings::ReadSettings(const QString& m_appPath)
{
    // A missing file is not a corrupt one: on the first start the plug-in is
    // loaded before the program has written its settings file.
    if (ReadSettingsQuietly(m_appPath))
        return;
    const QString unloadable = PluginSettingsFile::unloadableText(settingsFilePath());
    if (!unloadable.isEmpty())
        Prompter::instance().message(nullptr, unloadable, QStringLiteral("ZelvoHV"), QMessageBox::Ok);
}

bool Settings::ReadSettingsQuietly(const QString& m_appPath)
{
    appPath_ = m_appPath;
    pugi::xml_document document;
    if (!PluginSettingsFile::load(settingsFilePath(), document))
        return false;

    loginValid_ = false;
    loginActivated_ = false;
    if (const pugi::xml_node account = document.select_node(kSelectedAccount).node()) {
        // A missing mark counts as activated: older files have none.
        loginActivated_ = Module1::GetAttributeOr(account, QStringLiteral("activated"),
                                                  QStringLiteral("true"))
                          == QLatin1String("true");
        accountKey_ = Module1::GetAttributeOr(account, QStringLiteral("key"), QString());
        hvPath_ = GetNodeText(account.child("URL"));
        accountName_ = GetNodeText(account.child("NAME"));
        userName_ = GetNodeText(account.child("USERNAME"));
        password_ = AccountPassword::read(account);
        loginValid_ = !userName_.isEmpty() && !hvPath_.isEmpty() && !password_.isEmpty();
        if (!password_.isEmpty() && !AccountPassword::isInKeyring(account))
            keepDigestPrivate();
    }

    mediaPath_ = textAt(document, "SETTINGS/LOCAL/MEDIAPATH", QString());
    logging_ = textAt(document, "SETTINGS/LOCAL/LOGGING", QStringLiteral("off")).toLower()
               == QLatin1String("on");
    mruThemeGuid_ = textAt(document, "SETTINGS/MRU/THEME", QString());
    // An empty or unreadable id (the installation defaults hold an empty
    // element) means none, as a missing one does.
    bool isNumber = false;
    const short id = textAt(document, "SETTINGS/MRU/DEPLOYMENTENVIRONMENTID", QStringLiteral("-1"))
                         .trimmed()
                         .toShort(&isNumber);
    mruDeploymentEnvironmentID_ = isNumber ? id : short(-1);
    for (int i = 0; i < EncoderDefaultCount; ++i) {
        const QByteArray path = QByteArrayLiteral("SETTINGS/ENCODER/") + kEncoderElements[size_t(i)];
        encoder_[size_t(i)] = toSwitch(textAt(document, path.constData(), QStringLiteral("False")));
    }
    return true;
}

QString Settings::bareAccountKey(const QString& typed)
{
    QString key = typed.trimmed();
    if (key.startsWith(QLatin1Char('{')) && key.endsWith(QLatin1Char('}')))
        key = key.mid(1, key.size() - 2).trimmed();
    return key;
}

void Settings::keepDigestPrivate()
{
    // Moved into the keyring when one takes it; otherwise the file that
    // holds it is kept from other users.
    const QString key = accountKey_;
    const QString user = userName_;
    const QString digest = password_;
    bool moved = false;
    PluginSettingsFile::modify(settingsFilePath(), [&](pugi::xml_document& document) {
        pugi::xml_node account = PluginSettingsFile::findAccount(document, key, user);
        if (!account || AccountPassword::isInKeyring(account)
            || GetNodeText(account.child("PASSWORD")) != digest)
            return false;
        moved = AccountPassword::store(account, digest);
        return moved;
    });
    if (!moved && !AccountPassword::RestrictToOwner(settingsFilePath()))
        qWarning().noquote() << "Cannot keep" << settingsFilePath() << "to its owner";
}

bool Settings::SetAccountActivated()
{
    const QString key = accountKey_;
    const QString user = userName_;
    const bool saved = PluginSettingsFile::modify(settingsFilePath(), [&](pugi::xml_document& document) {
        pugi::xml_node account = PluginSettingsFile::findAccount(document, key, user);
        if (!account)
            return false;
        pugi::xml_attribute activated = account.attribute("activated");
        if (!activated)
            activated = account.append_attribute("activated");
        activated.set_value("true");
        return true;
    });
    if (saved)
        loginActivated_ = true;
    return saved;
}

bool Settings::SaveMRUDeploymentEnvironmentID(short depID)
{
    mruDeploymentEnvironmentID_ = depID;
    return PluginSettingsFile::modify(settingsFilePath(), [depID](pugi::xml_document& document) {
        Module1::SetNodeText(document, QStringLiteral("SETTINGS/MRU/DEPLOYMENTENVIRONMENTID"),
                             QString::number(depID));
        return true;
    });
}

bool Settings::SaveMRUTheme(const QString& themeGuid)
{
    mruThemeGuid_ = themeGuid;
    return PluginSettingsFile::modify(settingsFilePath(), [&themeGuid](pugi::xml_document& document) {
        Module1::SetNodeText(document, QStringLiteral("SETTINGS/MRU/THEME"), themeGuid);
        return true;
    });
}

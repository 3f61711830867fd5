#include "PluginSettingsFile.h"

#include "Prompter.h"
#include "SafeFile.h"
#include "XmlTextHelpers.h"

#include <QDebug>
#include <QFile>
#include <QLockFile>

namespace PluginSettingsFile {

bool load(const QString& path, pugi::xml_document& document)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    return document.load_buffer(bytes.constData(), size_t(bytes.size()),
                                pugi::parse_default | pugi::parse_ws_pcdata_single)
           && document.child("SETTINGS");
}

bool modify(const QString& path, const std::function<bool(pugi::xml_document&)>& change)
{
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(10000)) {
        qWarning().noquote() << "Settings not saved: the settings file is locked:" << path;
        return false;
    }
    pugi::xml_document document;
    if (!load(path, document) || !change(document))
        return false;
    QString reason;
    if (!SafeFile::writeWhole(path, XmlBytes(document, pugi::format_default, "  "), &reason)) {
        qWarning().noquote() << "Settings not saved:" << path << reason;
        Prompter::instance().message(nullptr, QStringLiteral("Cannot save %1: %2").arg(path, reason),
                                     QStringLiteral("ZelvoHV"), QMessageBox::Ok);
        return false;
    }
    return true;
}

pugi::xml_node findAccount(const pugi::xml_node& document, const QString& key,
                           const QString& userName)
{
    pugi::xpath_variable_set variables;
    variables.set("key", key.toUtf8().constData());
    variables.set("user", userName.toUtf8().constData());
    const pugi::xpath_query query(
        "SETTINGS/HALVORA/ACCOUNT[string(@key)=$key and string(USERNAME)=$user]", &variables);
    return query.evaluate_node(document).node();
}

}  // namespace PluginSettingsFile

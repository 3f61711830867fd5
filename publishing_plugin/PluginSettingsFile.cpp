#include "PluginSettingsFile.h"

#include "FileLock.h"
#include "Prompter.h"
#include "ReadableFile.h"
#include "SafeFile.h"
#include "XmlTextHelpers.h"

#include <QDebug>
#include <QFile>
#include <QLockFile>

namespace PluginSettingsFile {

bool parse(const QString& path, pugi::xml_document& document, unsigned int options)
{
    QFile file;
    if (!openReadable(file, path).isEmpty())
        return false;
    const QByteArray bytes = file.readAll();
    return bool(document.load_buffer(bytes.constData(), size_t(bytes.size()), options));
}

bool load(const QString& path, pugi::xml_document& document)
{
    return parse(path, document, pugi::parse_default | pugi::parse_ws_pcdata_single)
           && document.child("SETTINGS");
}

QString unloadableText(const QString& path)
{
    Unreadable why;
    QFile file;
    const QString reason = openReadable(file, path, &why);
    if (why.kind == Unreadable::Kind::Missing)
        return {};
    if (why.kind == Unreadable::Kind::NotRegular)
        return QStringLiteral("The settings file cannot be used: %1").arg(reason);
    return QStringLiteral("Project settings file is corrupt");
}

bool modify(const QString& path, const std::function<bool(pugi::xml_document&)>& change)
{
    const auto refuse = [&path](const QString& reason) {
        qWarning().noquote() << "Settings not saved:" << path << reason;
        Prompter::instance().message(nullptr, QStringLiteral("Cannot save %1: %2").arg(path, reason),
                                     QStringLiteral("ZelvoHV"), QMessageBox::Ok);
        return false;
    };
    QLockFile lock(path + QStringLiteral(".lock"));
    const QString locked = takeLock(lock, 10000);
    if (!locked.isEmpty())
        return refuse(locked);
    pugi::xml_document document;
    if (!load(path, document) || !change(document))
        return false;
    QString reason;
    if (!SafeFile::writeWhole(path, XmlBytes(document, pugi::format_default, "  "), &reason))
        return refuse(reason);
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

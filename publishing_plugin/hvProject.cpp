#include "hvProject.h"

#include "PluginSettingsFile.h"
#include "Prompter.h"
#include "SafeFile.h"
#include "XmlTextHelpers.h"

#include <QDebug>
#include <QFile>

namespace hvprojectfile {

bool appendElement(pugi::xml_node parent, const QString& xml)
{
    pugi::xml_document fragment;
    const QByteArray bytes = xml.toUtf8();
    if (!fragment.load_buffer(bytes.constData(), size_t(bytes.size()),
                              pugi::parse_default | pugi::parse_ws_pcdata_single))
        return false;
    const pugi::xml_node element = fragment.document_element();
    return element && parent.append_copy(element);
}

bool save(const pugi::xml_document& document, const QString& path, QString* error)
{
    QString reason;
    if (SafeFile::writeWhole(path, XmlBytes(document), &reason))
        return true;
    if (error)
        *error = QStringLiteral("Cannot write %1: %2").arg(path, reason);
    return false;
}

bool load(pugi::xml_document& document, const QString& path)
{
    return PluginSettingsFile::parse(path, document, pugi::parse_default | pugi::parse_ws_pcdata_single);
}

void reportCorrupt(const QString& reason)
{
    qWarning().noquote() << "hv.xml not written:" << reason;
    Prompter::instance().message(nullptr, QStringLiteral("HV Project file is corrupt "),
                                 QStringLiteral("ZelvoHV"), QMessageBox::Ok);
}

void reportUnwritable(const QString& reason)
{
    qWarning().noquote() << "hv.xml not written:" << reason;
    Prompter::instance().message(nullptr, reason, QStringLiteral("ZelvoHV"), QMessageBox::Ok);
}

}  // namespace hvprojectfile

#include "hvProject.h"

#include "Prompter.h"
#include "XmlTextHelpers.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>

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
    const QByteArray bytes = XmlBytes(document);
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return false;
}

bool load(pugi::xml_document& document, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    return bool(document.load_buffer(bytes.constData(), size_t(bytes.size()),
                                     pugi::parse_default | pugi::parse_ws_pcdata_single));
}

void reportCorrupt(const QString& reason)
{
    qWarning().noquote() << "hv.xml not written:" << reason;
    Prompter::instance().message(nullptr, QStringLiteral("HV Project file is corrupt "),
                                 QStringLiteral("ZelvoHV"), QMessageBox::Ok);
}

}  // namespace hvprojectfile

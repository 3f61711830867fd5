#pragma once

// The local publish record "hv.xml" in a project's media folder: the guid of
// the project on the hosting service, the deployment environment chosen for
// it, the public link of its last deployment, its templates, its theme and
// its data record. The file's presence tells that the project was set up.
//
// The templates, the theme and the data record are the service client's
// record classes; this record only carries their documents (each record
// writes its element with getXML and reads it back with readXML). The
// record types are parameters so that the record stays apart from how the
// client builds them: TemplateT offers flags(); every type offers
// QString getXML() and readXML(const pugi::xml_node&).
//
// The file is built through the DOM: a value (the link comes from the
// service) is always an attribute value and can never add elements.

#include "Automation.h"
#include "DataRecord.h"
#include "PluginModule1.h"
#include "TemplateInfo.h"
#include "XmlTextHelpers.h"

#include <QDebug>
#include <QList>
#include <QString>

#include <pugixml.hpp>

#include <memory>

namespace hvprojectfile {

// Parses a record's element text and appends its element to `parent`;
// false when the text is not one well-formed element.
bool appendElement(pugi::xml_node parent, const QString& xml);
// Writes the document to `path` through a temporary file, so a failure
// leaves the old file whole. False with `error` set on failure.
bool save(const pugi::xml_document& document, const QString& path, QString* error);
// Loads `path`; false when it is missing or not well-formed.
bool load(pugi::xml_document& document, const QString& path);
// The message for a record that does not make a well-formed document.
void reportCorrupt(const QString& reason);
// The message for a file that cannot be written; `reason` names the file.
void reportUnwritable(const QString& reason);

// A new empty record. The client's theme and data record start without lists
// and cannot write themselves until they have them, so theirs get empty lists.
template <class T>
std::shared_ptr<T> newRecord()
{
    return std::make_shared<T>();
}
template <>
inline std::shared_ptr<ThemeInfo> newRecord<ThemeInfo>()
{
    auto record = std::make_shared<ThemeInfo>();
    record->setThemeTemplateList(new Collection);
    return record;
}
template <>
inline std::shared_ptr<DataRecord> newRecord<DataRecord>()
{
    auto record = std::make_shared<DataRecord>();
    record->setEntries(new Collection);
    record->setTemplateGuidList(new Collection);
    return record;
}

}  // namespace hvprojectfile

template <class TemplateT, class ThemeT, class DataRecordT>
class BasicHvProject {
public:
    using TemplateList = QList<std::shared_ptr<TemplateT>>;

    QString guid() const { return guid_; }
    void setGuid(const QString& value) { guid_ = value; }
    short deploymentEnvironmentID() const { return deploymentEnvironmentID_; }
    void setDeploymentEnvironmentID(short value) { deploymentEnvironmentID_ = value; }
    QString linkUrl() const { return linkUrl_; }
    void setLinkUrl(const QString& value) { linkUrl_ = value; }
    // The object fields hand out and take the objects themselves.
    std::shared_ptr<ThemeT> theme() const { return theme_; }
    void setTheme(std::shared_ptr<ThemeT> value) { theme_ = std::move(value); }
    std::shared_ptr<TemplateList> templateList() const { return templateList_; }
    void setTemplateList(std::shared_ptr<TemplateList> value) { templateList_ = std::move(value); }
    std::shared_ptr<DataRecordT> dr() const { return dr_; }
    void setDr(std::shared_ptr<DataRecordT> value)
    {
        dr_ = std::move(value);
        drStored_ = true;
    }
    // Whether the data record holds stored entries (read from a file, or set):
    // a new record has none, while a stored record may hold an empty list.
    bool hasStoredEntries() const { return drStored_ && dr_ && dr_->entries(); }

    // The first template whose flags hold "P" (case-sensitive); null when none.
    std::shared_ptr<TemplateT> getPresentationTemplate() const { return templateFlagged('P'); }
    // The first template whose flags hold "B"; null when none.
    std::shared_ptr<TemplateT> getLobbyTemplate() const { return templateFlagged('B'); }

    // The HVPROJECT element as one line of text without declaration; "" when
    // a record's element is not well-formed.
    QString getXML() const
    {
        pugi::xml_document document;
        if (!build(document, nullptr))
            return QString();
        return QString::fromUtf8(XmlBytes(document));
    }

    // Fills the record from an HVPROJECT element. The templates read replace
    // the list; the theme and the data record read themselves when their
    // elements are present and stay as they were otherwise.
    void readXML(const pugi::xml_node& element)
    {
        linkUrl_ = Module1::GetAttributeOr(element, QStringLiteral("link"), QString());
        guid_ = Module1::GetAttributeOr(element, QStringLiteral("guid"), QString());
        bool isNumber = false;
        const short id = Module1::GetAttributeOr(element, QStringLiteral("deploymentEnvironmentID"),
                                                 QStringLiteral("-1"))
                             .trimmed()
                             .toShort(&isNumber);
        deploymentEnvironmentID_ = isNumber ? id : short(-1);

        auto templates = std::make_shared<TemplateList>();
        for (const pugi::xpath_node& found : element.select_nodes("TEMPLATES/TEMPLATE")) {
            auto record = std::make_shared<TemplateT>();
            record->readXML(found.node());
            templates->append(record);
        }
        templateList_ = templates;
        if (const pugi::xml_node theme = element.child("THEME"))
            theme_->readXML(theme);
        if (const pugi::xml_node record = element.child("DATARECORD")) {
            dr_->readXML(record);
            drStored_ = true;
        }
    }

    // True when the file parsed as XML; an HVPROJECT root then fills the
    // record (any other root leaves it unchanged). False for a missing or
    // malformed file, or one whose records do not read (a WIDTH that is no
    // number, say), which leaves the record unchanged.
    bool Load(const QString& path)
    {
        pugi::xml_document document;
        if (!hvprojectfile::load(document, path))
            return false;
        if (const pugi::xml_node root = document.child("HVPROJECT")) {
            // Read into a new record first: the readers stop at the first value
            // they cannot take, and this record must not be left half read.
            try {
                BasicHvProject probe;
                probe.readXML(root);
            } catch (const automation::Error& error) {
                qWarning().noquote() << "hv.xml not read:" << error.description();
                return false;
            }
            readXML(root);
        }
        return true;
    }

    // Writes the record to `path`. A record that does not make a well-formed
    // document ("HV Project file is corrupt "), or a file that cannot be
    // written (its name and the reason), is reported and the old file stays.
    bool Save(const QString& path) const
    {
        pugi::xml_document document;
        QString reason;
        if (!build(document, &reason)) {
            hvprojectfile::reportCorrupt(reason);
            return false;
        }
        if (!hvprojectfile::save(document, path, &reason)) {
            hvprojectfile::reportUnwritable(reason);
            return false;
        }
        return true;
    }

private:
    std::shared_ptr<TemplateT> templateFlagged(QChar letter) const
    {
        for (const std::shared_ptr<TemplateT>& record : *templateList_)
            if (record && record->flags().contains(letter))
                return record;
        return nullptr;
    }

    bool build(pugi::xml_document& document, QString* reason) const
    {
        pugi::xml_node root = document.append_child("HVPROJECT");
        root.append_attribute("guid").set_value(guid_.toUtf8().constData());
        root.append_attribute("deploymentEnvironmentID").set_value(int(deploymentEnvironmentID_));
        root.append_attribute("link").set_value(linkUrl_.toUtf8().constData());
        pugi::xml_node templates = root.append_child("TEMPLATES");
        for (const std::shared_ptr<TemplateT>& record : *templateList_)
            if (!hvprojectfile::appendElement(templates, record->getXML()))
                return fail(reason, QStringLiteral("a template"));
        if (!hvprojectfile::appendElement(root, theme_->getXML()))
            return fail(reason, QStringLiteral("the theme"));
        if (!hvprojectfile::appendElement(root, dr_->getXML()))
            return fail(reason, QStringLiteral("the data record"));
        return true;
    }

    static bool fail(QString* reason, const QString& what)
    {
        if (reason)
            *reason = QStringLiteral("The document of %1 is not well-formed.").arg(what);
        return false;
    }

    QString guid_;
    short deploymentEnvironmentID_ = -1;
    QString linkUrl_;
    std::shared_ptr<ThemeT> theme_ = hvprojectfile::newRecord<ThemeT>();
    std::shared_ptr<TemplateList> templateList_ = std::make_shared<TemplateList>();
    std::shared_ptr<DataRecordT> dr_ = hvprojectfile::newRecord<DataRecordT>();
    bool drStored_ = false;
};

// The record over the service client's own template, theme and data record.
using hvProject = BasicHvProject<TemplateInfo, ThemeInfo, DataRecord>;

#pragma once

// Templates and themes of the service. TemplateInfo and ThemeInfo write and
// read themselves as the TEMPLATE and THEME documents that the publishing
// plug-in keeps in its local publish record.

#include "Collection.h"
#include "DateConverter.h"
#include "ProjectRecords.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <pugixml.hpp>

class TemplateInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime created READ created WRITE setCreated)
    Q_PROPERTY(bool createdOccurs MEMBER createdOccurs_)
    Q_PROPERTY(DeploymentInfo* DeploymentInfo READ deploymentInfo WRITE setDeploymentInfo)
    Q_PROPERTY(bool deploymentInfoOccurs MEMBER deploymentInfoOccurs_)
    Q_PROPERTY(QString description READ description WRITE setDescription)
    Q_PROPERTY(bool descriptionOccurs MEMBER descriptionOccurs_)
    Q_PROPERTY(QString flags READ flags WRITE setFlags)
    Q_PROPERTY(bool flagsOccurs MEMBER flagsOccurs_)
    Q_PROPERTY(QString folderName READ folderName WRITE setFolderName)
    Q_PROPERTY(bool folderNameOccurs MEMBER folderNameOccurs_)
    Q_PROPERTY(QString guid READ guid WRITE setGuid)
    Q_PROPERTY(bool guidOccurs MEMBER guidOccurs_)
    Q_PROPERTY(int height MEMBER height_)
    Q_PROPERTY(QString iconUrl READ iconUrl WRITE setIconUrl)
    Q_PROPERTY(bool iconUrlOccurs MEMBER iconUrlOccurs_)
    Q_PROPERTY(int liveType MEMBER liveType_)
    Q_PROPERTY(QDateTime modified READ modified WRITE setModified)
    Q_PROPERTY(bool modifiedOccurs MEMBER modifiedOccurs_)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(bool nameOccurs MEMBER nameOccurs_)
    Q_PROPERTY(QString templateType READ templateType WRITE setTemplateType)
    Q_PROPERTY(bool templateTypeOccurs MEMBER templateTypeOccurs_)
    Q_PROPERTY(int width MEMBER width_)
    Q_PROPERTY(QString metadataXML READ metadataXML WRITE setMetadataXML)
    Q_PROPERTY(bool metadataXMLOccurs MEMBER metadataXMLOccurs_)
public:
    explicit TemplateInfo(QObject* parent = nullptr) : QObject(parent) {}

    QDateTime created() const { return created_; }
    void setCreated(const QDateTime& v) { created_ = v; createdOccurs_ = true; }
    bool createdOccurs() const { return createdOccurs_; }
    ::DeploymentInfo* deploymentInfo() const { return deploymentInfo_; }
    // A record without a parent becomes the template's own.
    void setDeploymentInfo(::DeploymentInfo* v);
    bool deploymentInfoOccurs() const { return deploymentInfoOccurs_; }
    QString description() const { return description_; }
    void setDescription(const QString& v) { description_ = v; descriptionOccurs_ = true; }
    bool descriptionOccurs() const { return descriptionOccurs_; }
    QString flags() const { return flags_; }
    void setFlags(const QString& v) { flags_ = v; flagsOccurs_ = true; }
    bool flagsOccurs() const { return flagsOccurs_; }
    QString folderName() const { return folderName_; }
    void setFolderName(const QString& v) { folderName_ = v; folderNameOccurs_ = true; }
    bool folderNameOccurs() const { return folderNameOccurs_; }
    QString guid() const { return guid_; }
    void setGuid(const QString& v) { guid_ = v; guidOccurs_ = true; }
    bool guidOccurs() const { return guidOccurs_; }
    int height() const { return height_; }
    void setHeight(int v) { height_ = v; }
    QString iconUrl() const { return iconUrl_; }
    void setIconUrl(const QString& v) { iconUrl_ = v; iconUrlOccurs_ = true; }
    bool iconUrlOccurs() const { return iconUrlOccurs_; }
    int liveType() const { return liveType_; }
    void setLiveType(int v) { liveType_ = v; }
    QDateTime modified() const { return modified_; }
    void setModified(const QDateTime& v) { modified_ = v; modifiedOccurs_ = true; }
    bool modifiedOccurs() const { return modifiedOccurs_; }
    QString name() const { return name_; }
    void setName(const QString& v) { name_ = v; nameOccurs_ = true; }
    bool nameOccurs() const { return nameOccurs_; }
    QString templateType() const { return templateType_; }
    void setTemplateType(const QString& v) { templateType_ = v; templateTypeOccurs_ = true; }
    bool templateTypeOccurs() const { return templateTypeOccurs_; }
    int width() const { return width_; }
    void setWidth(int v) { width_ = v; }
    QString metadataXML() const { return metadataXML_; }
    void setMetadataXML(const QString& v) { metadataXML_ = v; metadataXMLOccurs_ = true; }
    bool metadataXMLOccurs() const { return metadataXMLOccurs_; }

    // The text of the metadata item `name` (a child element of the METADATA
    // root of metadataXML); "" when there is none or metadataXML does not
    // parse. The name is looked up as an element name, never as a path.
    Q_INVOKABLE QString GetMetadata(const QString& name) const;
    // The TEMPLATE document.
    Q_INVOKABLE QString getXML() const;
    // Fills the document's fields from a TEMPLATE element. Throws
    // automation::Error for a null element or a WIDTH or HEIGHT that is not a
    // 32-bit number.
    void readXML(const pugi::xml_node& e);
    Q_INVOKABLE void readXML(const QString& xml);

private:
    QDateTime created_ = hvsc::DateConverter::zeroDate();
    bool createdOccurs_ = false;
    QPointer<::DeploymentInfo> deploymentInfo_;
    bool deploymentInfoOccurs_ = false;
    QString description_;
    bool descriptionOccurs_ = false;
    QString flags_;
    bool flagsOccurs_ = false;
    QString folderName_;
    bool folderNameOccurs_ = false;
    QString guid_;
    bool guidOccurs_ = false;
    int height_ = 0;
    QString iconUrl_;
    bool iconUrlOccurs_ = false;
    int liveType_ = 0;
    QDateTime modified_ = hvsc::DateConverter::zeroDate();
    bool modifiedOccurs_ = false;
    QString name_;
    bool nameOccurs_ = false;
    QString templateType_;
    bool templateTypeOccurs_ = false;
    int width_ = 0;
    QString metadataXML_;
    bool metadataXMLOccurs_ = false;
};

// One template of a theme.
class ThemeTemplate : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool required MEMBER required_)
    Q_PROPERTY(QString templateGuid READ templateGuid WRITE setTemplateGuid)
    Q_PROPERTY(bool templateGuidOccurs MEMBER templateGuidOccurs_)
public:
    explicit ThemeTemplate(QObject* parent = nullptr) : QObject(parent) {}

    bool required() const { return required_; }
    void setRequired(bool v) { required_ = v; }
    QString templateGuid() const { return templateGuid_; }
    void setTemplateGuid(const QString& v) { templateGuid_ = v; templateGuidOccurs_ = true; }
    bool templateGuidOccurs() const { return templateGuidOccurs_; }

private:
    bool required_ = false;
    QString templateGuid_;
    bool templateGuidOccurs_ = false;
};

class ThemeInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime created READ created WRITE setCreated)
    Q_PROPERTY(bool createdOccurs MEMBER createdOccurs_)
    Q_PROPERTY(QString description READ description WRITE setDescription)
    Q_PROPERTY(bool descriptionOccurs MEMBER descriptionOccurs_)
    Q_PROPERTY(QString guid READ guid WRITE setGuid)
    Q_PROPERTY(bool guidOccurs MEMBER guidOccurs_)
    Q_PROPERTY(int height MEMBER height_)
    Q_PROPERTY(QString lgIconUrl READ lgIconUrl WRITE setLgIconUrl)
    Q_PROPERTY(bool lgIconUrlOccurs MEMBER lgIconUrlOccurs_)
    Q_PROPERTY(QDateTime modified READ modified WRITE setModified)
    Q_PROPERTY(bool modifiedOccurs MEMBER modifiedOccurs_)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString xml MEMBER xml_)
    Q_PROPERTY(bool nameOccurs MEMBER nameOccurs_)
    Q_PROPERTY(QString smIconUrl READ smIconUrl WRITE setSmIconUrl)
    Q_PROPERTY(bool smIconUrlOccurs MEMBER smIconUrlOccurs_)
    Q_PROPERTY(Collection* themeTemplateList READ themeTemplateList WRITE setThemeTemplateList)
    Q_PROPERTY(bool themeTemplateListOccurs MEMBER themeTemplateListOccurs_)
    Q_PROPERTY(int width MEMBER width_)
public:
    explicit ThemeInfo(QObject* parent = nullptr) : QObject(parent) {}

    QDateTime created() const { return created_; }
    void setCreated(const QDateTime& v) { created_ = v; createdOccurs_ = true; }
    bool createdOccurs() const { return createdOccurs_; }
    QString description() const { return description_; }
    void setDescription(const QString& v) { description_ = v; descriptionOccurs_ = true; }
    bool descriptionOccurs() const { return descriptionOccurs_; }
    QString guid() const { return guid_; }
    void setGuid(const QString& v) { guid_ = v; guidOccurs_ = true; }
    bool guidOccurs() const { return guidOccurs_; }
    int height() const { return height_; }
    void setHeight(int v) { height_ = v; }
    QString lgIconUrl() const { return lgIconUrl_; }
    void setLgIconUrl(const QString& v) { lgIconUrl_ = v; lgIconUrlOccurs_ = true; }
    bool lgIconUrlOccurs() const { return lgIconUrlOccurs_; }
    QDateTime modified() const { return modified_; }
    void setModified(const QDateTime& v) { modified_ = v; modifiedOccurs_ = true; }
    bool modifiedOccurs() const { return modifiedOccurs_; }
    QString name() const { return name_; }
    void setName(const QString& v) { name_ = v; nameOccurs_ = true; }
    QString xml() const { return xml_; }
    void setXml(const QString& v) { xml_ = v; }
    bool nameOccurs() const { return nameOccurs_; }
    QString smIconUrl() const { return smIconUrl_; }
    void setSmIconUrl(const QString& v) { smIconUrl_ = v; smIconUrlOccurs_ = true; }
    bool smIconUrlOccurs() const { return smIconUrlOccurs_; }
    Collection* themeTemplateList() const { return themeTemplateList_; }
    void setThemeTemplateList(Collection* list);
    bool themeTemplateListOccurs() const { return themeTemplateListOccurs_; }
    int width() const { return width_; }
    void setWidth(int v) { width_ = v; }

    // The THEME document; throws automation::Error when themeTemplateList was
    // never assigned.
    Q_INVOKABLE QString getXML() const;
    // Fills the document's fields from a THEME element with a new template
    // list. Throws automation::Error for a null element, a WIDTH or HEIGHT
    // that is not a 32-bit number or a "required" mark that is not a flag.
    void readXML(const pugi::xml_node& e);
    Q_INVOKABLE void readXML(const QString& xml);

private:
    QDateTime created_ = hvsc::DateConverter::zeroDate();
    bool createdOccurs_ = false;
    QString description_;
    bool descriptionOccurs_ = false;
    QString guid_;
    bool guidOccurs_ = false;
    int height_ = 0;
    QString lgIconUrl_;
    bool lgIconUrlOccurs_ = false;
    QDateTime modified_ = hvsc::DateConverter::zeroDate();
    bool modifiedOccurs_ = false;
    QString name_;
    QString xml_;
    bool nameOccurs_ = false;
    QString smIconUrl_;
    bool smIconUrlOccurs_ = false;
    QPointer<Collection> themeTemplateList_;
    bool themeTemplateListOccurs_ = false;
    int width_ = 0;
};

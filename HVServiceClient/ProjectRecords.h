#pragma once

// The project, deployment and component records: what the project, template,
// deployment and component operations return, and the metadata items that a
// caller attaches to an asset. Each optional field has a companion flag
// (its name followed by "Occurs") that its setter raises; nothing else
// changes a companion except its own setter.

#include "Collection.h"
#include "DateConverter.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

// A hosted project (getProjectInfo, getProjectList).
class ProjectInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime created READ created WRITE setCreated)
    Q_PROPERTY(bool createdOccurs MEMBER createdOccurs_)
    Q_PROPERTY(QString creator READ creator WRITE setCreator)
    Q_PROPERTY(bool creatorOccurs MEMBER creatorOccurs_)
    Q_PROPERTY(int deploymentDefID MEMBER deploymentDefID_)
    Q_PROPERTY(QString deploymentPath READ deploymentPath WRITE setDeploymentPath)
    Q_PROPERTY(bool deploymentPathOccurs MEMBER deploymentPathOccurs_)
    Q_PROPERTY(QString description READ description WRITE setDescription)
    Q_PROPERTY(bool descriptionOccurs MEMBER descriptionOccurs_)
    Q_PROPERTY(QDateTime eventEnd READ eventEnd WRITE setEventEnd)
    Q_PROPERTY(bool eventEndOccurs MEMBER eventEndOccurs_)
    Q_PROPERTY(QDateTime eventStart READ eventStart WRITE setEventStart)
    Q_PROPERTY(bool eventStartOccurs MEMBER eventStartOccurs_)
    Q_PROPERTY(QString guid READ guid WRITE setGuid)
    Q_PROPERTY(bool guidOccurs MEMBER guidOccurs_)
    Q_PROPERTY(QString linkedProjectGuid READ linkedProjectGuid WRITE setLinkedProjectGuid)
    Q_PROPERTY(bool linkedProjectGuidOccurs MEMBER linkedProjectGuidOccurs_)
    Q_PROPERTY(QString linkedProjectName READ linkedProjectName WRITE setLinkedProjectName)
    Q_PROPERTY(bool linkedProjectNameOccurs MEMBER linkedProjectNameOccurs_)
    Q_PROPERTY(QDateTime modified READ modified WRITE setModified)
    Q_PROPERTY(bool modifiedOccurs MEMBER modifiedOccurs_)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(bool nameOccurs MEMBER nameOccurs_)
    Q_PROPERTY(QString notes READ notes WRITE setNotes)
    Q_PROPERTY(bool notesOccurs MEMBER notesOccurs_)
    Q_PROPERTY(QString typeID READ typeID WRITE setTypeID)
    Q_PROPERTY(bool typeIDOccurs MEMBER typeIDOccurs_)
    Q_PROPERTY(bool hasDeployedTemplate MEMBER hasDeployedTemplate_)
public:
    explicit ProjectInfo(QObject* parent = nullptr) : QObject(parent) {}

    QDateTime created() const { return created_; }
    void setCreated(const QDateTime& v) { created_ = v; createdOccurs_ = true; }
    bool createdOccurs() const { return createdOccurs_; }
    QString creator() const { return creator_; }
    void setCreator(const QString& v) { creator_ = v; creatorOccurs_ = true; }
    bool creatorOccurs() const { return creatorOccurs_; }
    int deploymentDefID() const { return deploymentDefID_; }
    void setDeploymentDefID(int v) { deploymentDefID_ = v; }
    QString deploymentPath() const { return deploymentPath_; }
    void setDeploymentPath(const QString& v) { deploymentPath_ = v; deploymentPathOccurs_ = true; }
    bool deploymentPathOccurs() const { return deploymentPathOccurs_; }
    QString description() const { return description_; }
    void setDescription(const QString& v) { description_ = v; descriptionOccurs_ = true; }
    bool descriptionOccurs() const { return descriptionOccurs_; }
    QDateTime eventEnd() const { return eventEnd_; }
    void setEventEnd(const QDateTime& v) { eventEnd_ = v; eventEndOccurs_ = true; }
    bool eventEndOccurs() const { return eventEndOccurs_; }
    QDateTime eventStart() const { return eventStart_; }
    void setEventStart(const QDateTime& v) { eventStart_ = v; eventStartOccurs_ = true; }
    bool eventStartOccurs() const { return eventStartOccurs_; }
    QString guid() const { return guid_; }
    void setGuid(const QString& v) { guid_ = v; guidOccurs_ = true; }
    bool guidOccurs() const { return guidOccurs_; }
    QString linkedProjectGuid() const { return linkedProjectGuid_; }
    void setLinkedProjectGuid(const QString& v) { linkedProjectGuid_ = v; linkedProjectGuidOccurs_ = true; }
    bool linkedProjectGuidOccurs() const { return linkedProjectGuidOccurs_; }
    QString linkedProjectName() const { return linkedProjectName_; }
    void setLinkedProjectName(const QString& v) { linkedProjectName_ = v; linkedProjectNameOccurs_ = true; }
    bool linkedProjectNameOccurs() const { return linkedProjectNameOccurs_; }
    QDateTime modified() const { return modified_; }
    void setModified(const QDateTime& v) { modified_ = v; modifiedOccurs_ = true; }
    bool modifiedOccurs() const { return modifiedOccurs_; }
    QString name() const { return name_; }
    void setName(const QString& v) { name_ = v; nameOccurs_ = true; }
    bool nameOccurs() const { return nameOccurs_; }
    QString notes() const { return notes_; }
    void setNotes(const QString& v) { notes_ = v; notesOccurs_ = true; }
    bool notesOccurs() const { return notesOccurs_; }
    QString typeID() const { return typeID_; }
    void setTypeID(const QString& v) { typeID_ = v; typeIDOccurs_ = true; }
    bool typeIDOccurs() const { return typeIDOccurs_; }
    bool hasDeployedTemplate() const { return hasDeployedTemplate_; }
    void setHasDeployedTemplate(bool v) { hasDeployedTemplate_ = v; }

private:
    QDateTime created_ = hvsc::DateConverter::zeroDate();
    bool createdOccurs_ = false;
    QString creator_;
    bool creatorOccurs_ = false;
    int deploymentDefID_ = 0;
    QString deploymentPath_;
    bool deploymentPathOccurs_ = false;
    QString description_;
    bool descriptionOccurs_ = false;
    QDateTime eventEnd_ = hvsc::DateConverter::zeroDate();
    bool eventEndOccurs_ = false;
    QDateTime eventStart_ = hvsc::DateConverter::zeroDate();
    bool eventStartOccurs_ = false;
    QString guid_;
    bool guidOccurs_ = false;
    QString linkedProjectGuid_;
    bool linkedProjectGuidOccurs_ = false;
    QString linkedProjectName_;
    bool linkedProjectNameOccurs_ = false;
    QDateTime modified_ = hvsc::DateConverter::zeroDate();
    bool modifiedOccurs_ = false;
    QString name_;
    bool nameOccurs_ = false;
    QString notes_;
    bool notesOccurs_ = false;
    QString typeID_;
    bool typeIDOccurs_ = false;
    bool hasDeployedTemplate_ = false;
};

// The deployment of one template (getDeploymentInfo, and inside a TemplateInfo).
// Sizes and the duration are 32-bit, so a long presentation is not cut short.
class DeploymentInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool deployed MEMBER deployed_)
    Q_PROPERTY(QDateTime deploymentDate READ deploymentDate WRITE setDeploymentDate)
    Q_PROPERTY(bool deploymentDateOccurs MEMBER deploymentDateOccurs_)
    Q_PROPERTY(QString deploymentGuid READ deploymentGuid WRITE setDeploymentGuid)
    Q_PROPERTY(bool deploymentGuidOccurs MEMBER deploymentGuidOccurs_)
    Q_PROPERTY(int duration MEMBER duration_)
    Q_PROPERTY(int height MEMBER height_)
    Q_PROPERTY(QString link READ link WRITE setLink)
    Q_PROPERTY(bool linkOccurs MEMBER linkOccurs_)
    Q_PROPERTY(bool liveEnabled MEMBER liveEnabled_)
    Q_PROPERTY(QString loginFlag READ loginFlag WRITE setLoginFlag)
    Q_PROPERTY(bool loginFlagOccurs MEMBER loginFlagOccurs_)
    Q_PROPERTY(QString loginUrl READ loginUrl WRITE setLoginUrl)
    Q_PROPERTY(bool loginUrlOccurs MEMBER loginUrlOccurs_)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(bool nameOccurs MEMBER nameOccurs_)
    Q_PROPERTY(QString versionGuid READ versionGuid WRITE setVersionGuid)
    Q_PROPERTY(bool versionGuidOccurs MEMBER versionGuidOccurs_)
    Q_PROPERTY(int width MEMBER width_)
    Q_PROPERTY(int size MEMBER size_)
public:
    explicit DeploymentInfo(QObject* parent = nullptr) : QObject(parent) {}

    bool deployed() const { return deployed_; }
    void setDeployed(bool v) { deployed_ = v; }
    QDateTime deploymentDate() const { return deploymentDate_; }
    void setDeploymentDate(const QDateTime& v) { deploymentDate_ = v; deploymentDateOccurs_ = true; }
    bool deploymentDateOccurs() const { return deploymentDateOccurs_; }
    QString deploymentGuid() const { return deploymentGuid_; }
    void setDeploymentGuid(const QString& v) { deploymentGuid_ = v; deploymentGuidOccurs_ = true; }
    bool deploymentGuidOccurs() const { return deploymentGuidOccurs_; }
    int duration() const { return duration_; }
    void setDuration(int v) { duration_ = v; }
    int height() const { return height_; }
    void setHeight(int v) { height_ = v; }
    QString link() const { return link_; }
    void setLink(const QString& v) { link_ = v; linkOccurs_ = true; }
    bool linkOccurs() const { return linkOccurs_; }
    bool liveEnabled() const { return liveEnabled_; }
    void setLiveEnabled(bool v) { liveEnabled_ = v; }
    QString loginFlag() const { return loginFlag_; }
    void setLoginFlag(const QString& v) { loginFlag_ = v; loginFlagOccurs_ = true; }
    bool loginFlagOccurs() const { return loginFlagOccurs_; }
    QString loginUrl() const { return loginUrl_; }
    void setLoginUrl(const QString& v) { loginUrl_ = v; loginUrlOccurs_ = true; }
    bool loginUrlOccurs() const { return loginUrlOccurs_; }
    QString name() const { return name_; }
    void setName(const QString& v) { name_ = v; nameOccurs_ = true; }
    bool nameOccurs() const { return nameOccurs_; }
    QString versionGuid() const { return versionGuid_; }
    void setVersionGuid(const QString& v) { versionGuid_ = v; versionGuidOccurs_ = true; }
    bool versionGuidOccurs() const { return versionGuidOccurs_; }
    int width() const { return width_; }
    void setWidth(int v) { width_ = v; }
    int size() const { return size_; }
    void setSize(int v) { size_ = v; }

private:
    bool deployed_ = false;
    QDateTime deploymentDate_ = hvsc::DateConverter::zeroDate();
    bool deploymentDateOccurs_ = false;
    QString deploymentGuid_;
    bool deploymentGuidOccurs_ = false;
    int duration_ = 0;
    int height_ = 0;
    QString link_;
    bool linkOccurs_ = false;
    bool liveEnabled_ = false;
    QString loginFlag_;
    bool loginFlagOccurs_ = false;
    QString loginUrl_;
    bool loginUrlOccurs_ = false;
    QString name_;
    bool nameOccurs_ = false;
    QString versionGuid_;
    bool versionGuidOccurs_ = false;
    int width_ = 0;
    int size_ = 0;
};

// The progress of one deployment (getDeploymentStatusList). `state` and
// `progress` are texts at the interface and 16-bit numbers inside: a text that
// is not such a number is refused and leaves the stored number unchanged.
class DeploymentStatusInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString versionGuid MEMBER versionGuid_)
    Q_PROPERTY(QString state READ state WRITE setState)
    Q_PROPERTY(QString progress READ progress WRITE setProgress)
public:
    // State codes that callers test.
    enum StateCode { Finished = 1, Running = 2, Failed = 3 };

    explicit DeploymentStatusInfo(QObject* parent = nullptr) : QObject(parent) {}

    QString versionGuid() const { return versionGuid_; }
    void setVersionGuid(const QString& v) { versionGuid_ = v; }
    QString state() const { return QString::number(state_); }
    // Throw automation::Error for a text that is not a 16-bit number.
    void setState(const QString& v);
    QString progress() const { return QString::number(progress_); }
    void setProgress(const QString& v);
    qint16 stateCode() const { return state_; }
    qint16 progressPercent() const { return progress_; }

    // The 16-bit number a decimal text stands for (rounded); nothing when the
    // text is not a number or the number does not fit.
    static std::optional<qint16> toNumber(const QString& text);

private:
    QString versionGuid_;
    qint16 state_ = 0;
    qint16 progress_ = 0;
};

// An environment a project can be deployed to (getDeploymentEnvironmentList).
class DeploymentEnvironmentInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name MEMBER name_)
    Q_PROPERTY(int id MEMBER id_)
    Q_PROPERTY(bool mustUsePath MEMBER mustUsePath_)
public:
    explicit DeploymentEnvironmentInfo(QObject* parent = nullptr) : QObject(parent) {}

    QString name() const { return name_; }
    void setName(const QString& v) { name_ = v; }
    qint16 id() const { return id_; }
    void setId(qint16 v) { id_ = v; }
    bool mustUsePath() const { return mustUsePath_; }
    void setMustUsePath(bool v) { mustUsePath_ = v; }

private:
    QString name_;
    qint16 id_ = 0;
    bool mustUsePath_ = false;
};

// A named property of a template's component.
class Property : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString assetDependencies READ assetDependencies WRITE setAssetDependencies)
    Q_PROPERTY(bool assetDependenciesOccurs MEMBER assetDependenciesOccurs_)
    Q_PROPERTY(QString assetID READ assetID WRITE setAssetID)
    Q_PROPERTY(bool assetIDOccurs MEMBER assetIDOccurs_)
    Q_PROPERTY(bool manageable MEMBER manageable_)
    Q_PROPERTY(QString manageid READ manageid WRITE setManageid)
    Q_PROPERTY(bool manageidOccurs MEMBER manageidOccurs_)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(bool nameOccurs MEMBER nameOccurs_)
    Q_PROPERTY(QString value READ value WRITE setValue)
    Q_PROPERTY(bool valueOccurs MEMBER valueOccurs_)
public:
    explicit Property(QObject* parent = nullptr) : QObject(parent) {}

    QString assetDependencies() const { return assetDependencies_; }
    void setAssetDependencies(const QString& v) { assetDependencies_ = v; assetDependenciesOccurs_ = true; }
    bool assetDependenciesOccurs() const { return assetDependenciesOccurs_; }
    QString assetID() const { return assetID_; }
    void setAssetID(const QString& v) { assetID_ = v; assetIDOccurs_ = true; }
    bool assetIDOccurs() const { return assetIDOccurs_; }
    bool manageable() const { return manageable_; }
    void setManageable(bool v) { manageable_ = v; }
    QString manageid() const { return manageid_; }
    void setManageid(const QString& v) { manageid_ = v; manageidOccurs_ = true; }
    bool manageidOccurs() const { return manageidOccurs_; }
    QString name() const { return name_; }
    void setName(const QString& v) { name_ = v; nameOccurs_ = true; }
    bool nameOccurs() const { return nameOccurs_; }
    QString value() const { return value_; }
    void setValue(const QString& v) { value_ = v; valueOccurs_ = true; }
    bool valueOccurs() const { return valueOccurs_; }

private:
    QString assetDependencies_;
    bool assetDependenciesOccurs_ = false;
    QString assetID_;
    bool assetIDOccurs_ = false;
    bool manageable_ = false;
    QString manageid_;
    bool manageidOccurs_ = false;
    QString name_;
    bool nameOccurs_ = false;
    QString value_;
    bool valueOccurs_ = false;
};

// A component of a template with its properties (getComponents).
class Component : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString className READ className WRITE setClassName)
    Q_PROPERTY(bool classNameOccurs MEMBER classNameOccurs_)
    Q_PROPERTY(QString guid READ guid WRITE setGuid)
    Q_PROPERTY(bool guidOccurs MEMBER guidOccurs_)
    Q_PROPERTY(QString label READ label WRITE setLabel)
    Q_PROPERTY(bool labelOccurs MEMBER labelOccurs_)
    Q_PROPERTY(Collection* properties READ properties WRITE setProperties)
    Q_PROPERTY(bool propertiesOccurs MEMBER propertiesOccurs_)
public:
    explicit Component(QObject* parent = nullptr) : QObject(parent) {}

    QString className() const { return className_; }
    void setClassName(const QString& v) { className_ = v; classNameOccurs_ = true; }
    bool classNameOccurs() const { return classNameOccurs_; }
    QString guid() const { return guid_; }
    void setGuid(const QString& v) { guid_ = v; guidOccurs_ = true; }
    bool guidOccurs() const { return guidOccurs_; }
    QString label() const { return label_; }
    void setLabel(const QString& v) { label_ = v; labelOccurs_ = true; }
    bool labelOccurs() const { return labelOccurs_; }
    // A list without a parent becomes the component's own; one that has a
    // parent stays shared with it.
    Collection* properties() const { return properties_; }
    void setProperties(Collection* list);
    bool propertiesOccurs() const { return propertiesOccurs_; }

    // The value of the first property whose name equals `name` without regard
    // to case; "" when none does. Throws automation::Error when `properties`
    // was never assigned.
    Q_INVOKABLE QString getPropertyValue(const QString& name) const;

private:
    QString className_;
    bool classNameOccurs_ = false;
    QString guid_;
    bool guidOccurs_ = false;
    QString label_;
    bool labelOccurs_ = false;
    QPointer<Collection> properties_;
    bool propertiesOccurs_ = false;
};

// One label and data pair that a caller attaches to an asset it uploads.
class Metadata : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString label MEMBER label_)
    Q_PROPERTY(QString data MEMBER data_)
public:
    explicit Metadata(QObject* parent = nullptr) : QObject(parent) {}

    QString label() const { return label_; }
    void setLabel(const QString& v) { label_ = v; }
    QString data() const { return data_; }
    void setData(const QString& v) { data_ = v; }

private:
    QString label_;
    QString data_;
};

namespace hvsc {

// Stores `list` into a record's list field: a list without a parent becomes
// the record's child, one that already has an owner stays shared.
void adoptList(QObject* record, QPointer<Collection>& field, Collection* list);

// The list a record method walks; throws automation::Error naming `what` when
// the field was never assigned.
Collection& requireList(const QPointer<Collection>& field, const char* what);

}  // namespace hvsc

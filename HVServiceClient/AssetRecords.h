/*
 * Holds the values of assets, folders and files to upload as QObject records whose fields can be
 * reached by property name as well as by C++ accessor. The setters only store: they check nothing,
 * compute nothing and emit no signal. Representation is the record with traffic in both
 * directions, since the upload reads its description of a file and writes the result of the
 * sending back into the same object.
 */
#pragma once

// The asset records: what the asset library operations return (HVAsset,
// HVFolderNode) and the files of an asset that the publishing plug-in hands to the
// upload (Representation). Plain fields: no companion flags.

#include "DateConverter.h"

#include <QDateTime>
#include <QObject>
#include <QString>

// An asset of the asset library (getAssets, getAssetsByName).
class HVAsset : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString guid READ guid WRITE setGuid)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString description READ description WRITE setDescription)
    Q_PROPERTY(QString thumbnail READ thumbnail WRITE setThumbnail)
    Q_PROPERTY(QDateTime created READ created WRITE setCreated)
    Q_PROPERTY(QString typeIcon READ typeIcon WRITE setTypeIcon)
    Q_PROPERTY(QString typeText READ typeText WRITE setTypeText)
public:
    // As a QObject the record cannot be copied, so it is handed around by pointer; with a parent
    // it is deleted together with that parent.
    explicit HVAsset(QObject* parent = nullptr) : QObject(parent) {}

    QString guid() const { return guid_; }
    void setGuid(const QString& v) { guid_ = v; }
    QString name() const { return name_; }
    void setName(const QString& v) { name_ = v; }
    QString description() const { return description_; }
    void setDescription(const QString& v) { description_ = v; }
    QString thumbnail() const { return thumbnail_; }
    void setThumbnail(const QString& v) { thumbnail_ = v; }
    QDateTime created() const { return created_; }
    void setCreated(const QDateTime& v) { created_ = v; }
    QString typeIcon() const { return typeIcon_; }
    void setTypeIcon(const QString& v) { typeIcon_ = v; }
    QString typeText() const { return typeText_; }
    void setTypeText(const QString& v) { typeText_ = v; }

private:
    QString guid_;
    QString name_;
    QString description_;
    QString thumbnail_;
    // A record whose date was not set returns zeroDate(), and no flag tells this apart from a date
    // that was set to the same value.
    QDateTime created_ = hvsc::DateConverter::zeroDate();
    QString typeIcon_;
    QString typeText_;
};

// A folder of the asset library (getAssetFolderTree).
class HVFolderNode : public QObject {
    Q_OBJECT
    Q_PROPERTY(int id READ id WRITE setId)
    Q_PROPERTY(int parentID READ parentID WRITE setParentID)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(int parentCount READ parentCount WRITE setParentCount)
    Q_PROPERTY(QString rights READ rights WRITE setRights)
public:
    explicit HVFolderNode(QObject* parent = nullptr) : QObject(parent) {}

    int id() const { return id_; }
    void setId(int v) { id_ = v; }
    // The folder above is named by number, not by pointer, so setting it neither links nor moves
    // any node.
    int parentID() const { return parentID_; }
    void setParentID(int v) { parentID_ = v; }
    QString name() const { return name_; }
    void setName(const QString& v) { name_ = v; }
    int parentCount() const { return parentCount_; }
    void setParentCount(int v) { parentCount_ = v; }
    QString rights() const { return rights_; }
    void setRights(const QString& v) { rights_ = v; }

private:
    int id_ = 0;
    int parentID_ = 0;
    QString name_;
    int parentCount_ = 0;
    QString rights_;
};

// One file of an asset to upload: the caller sets where it is and what it is, the
// upload sets the rest. The size is 64-bit, so that a file of 2 GiB or more keeps it.
class Representation : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString guid READ guid WRITE setGuid)
    Q_PROPERTY(QString localPath READ localPath WRITE setLocalPath)
    Q_PROPERTY(QString filename READ filename WRITE setFilename)
    Q_PROPERTY(QString repType READ repType WRITE setRepType)
    Q_PROPERTY(QString fileType READ fileType WRITE setFileType)
    Q_PROPERTY(int bw READ bw WRITE setBw)
    Q_PROPERTY(QString metadataLabel READ metadataLabel WRITE setMetadataLabel)
    Q_PROPERTY(QString Metadata READ metadata WRITE setMetadata)
    Q_PROPERTY(int width READ width WRITE setWidth)
    Q_PROPERTY(int height READ height WRITE setHeight)
    Q_PROPERTY(qint64 size READ size WRITE setSize)
    Q_PROPERTY(bool invalid READ invalid WRITE setInvalid)
public:
    explicit Representation(QObject* parent = nullptr) : QObject(parent) {}

    // Written by the managed upload with the identifier from the upload page, or with an empty
    // string when the file was not sent.
    QString guid() const { return guid_; }
    void setGuid(const QString& v) { guid_ = v; }
    QString localPath() const { return localPath_; }
    void setLocalPath(const QString& v) { localPath_ = v; }
    // Has two meanings after an upload. The managed flow stores the file's name with blanks turned
    // into underscores; the unmanaged flow stores the address the page answered with, and
    // registration then reads it as the URL.
    QString filename() const { return filename_; }
    void setFilename(const QString& v) { filename_ = v; }
    QString repType() const { return repType_; }
    void setRepType(const QString& v) { repType_ = v; }
    QString fileType() const { return fileType_; }
    void setFileType(const QString& v) { fileType_ = v; }
    int bw() const { return bw_; }
    void setBw(int v) { bw_ = v; }
    QString metadataLabel() const { return metadataLabel_; }
    void setMetadataLabel(const QString& v) { metadataLabel_ = v; }
    // The property is called Metadata with a capital M, and the upload asks for it by that
    // spelling, while the accessor and the member use a small m.
    QString metadata() const { return metadata_; }
    void setMetadata(const QString& v) { metadata_ = v; }
    int width() const { return width_; }
    void setWidth(int v) { width_ = v; }
    int height() const { return height_; }
    void setHeight(int v) { height_ = v; }
    // Filled by the unmanaged upload after the number has been compared with the size of the local
    // file; the managed upload does not write it.
    qint64 size() const { return size_; }
    void setSize(qint64 v) { size_ = v; }
    // Registration leaves out the records that have this set. Both upload flows write it for each
    // file they try, true on failure and false on success, so a record can be used for another
    // attempt.
    bool invalid() const { return invalid_; }
    void setInvalid(bool v) { invalid_ = v; }

private:
    QString guid_;
    QString localPath_;
    QString filename_;
    QString repType_;
    QString fileType_;
    // Zero is also what the document gets when the caller sets nothing, as bw, width and height
    // are written in either case.
    int bw_ = 0;
    QString metadataLabel_;
    QString metadata_;
    int width_ = 0;
    int height_ = 0;
    qint64 size_ = 0;
    bool invalid_ = false;
};

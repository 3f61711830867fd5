#pragma once

// A data record: the field values with which the service fills the templates
// of one presentation. `DataRecord` holds its entries and the guids of the
// templates it serves, and writes and reads itself as the DATARECORD document
// that the publishing plug-in keeps in its local publish record.

#include "Collection.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <pugixml.hpp>

// The value of one entry.
class DataRecordEntryValue : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString value MEMBER value_)
    Q_PROPERTY(QStringList valueArray MEMBER valueArray_)
    Q_PROPERTY(QString assetGuid MEMBER assetGuid_)
    Q_PROPERTY(QString assetDependencies MEMBER assetDependencies_)
public:
    explicit DataRecordEntryValue(QObject* parent = nullptr) : QObject(parent) {}

    QString value() const { return value_; }
    void setValue(const QString& v) { value_ = v; }
    QStringList valueArray() const { return valueArray_; }
    void setValueArray(const QStringList& v) { valueArray_ = v; }
    QString assetGuid() const { return assetGuid_; }
    void setAssetGuid(const QString& v) { assetGuid_ = v; }
    QString assetDependencies() const { return assetDependencies_; }
    void setAssetDependencies(const QString& v) { assetDependencies_ = v; }

private:
    QString value_;
    QStringList valueArray_;
    QString assetGuid_;
    QString assetDependencies_;
};

// One labelled field of a data record. A new entry has an empty guid list
// (and guidListOccurs True).
class DataRecordEntry : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString buttonText READ buttonText WRITE setButtonText)
    Q_PROPERTY(bool buttonTextOccurs MEMBER buttonTextOccurs_)
    Q_PROPERTY(QString description READ description WRITE setDescription)
    Q_PROPERTY(bool descriptionOccurs MEMBER descriptionOccurs_)
    Q_PROPERTY(bool escaped MEMBER escaped_)
    Q_PROPERTY(QString ext READ ext WRITE setExt)
    Q_PROPERTY(bool extOccurs MEMBER extOccurs_)
    Q_PROPERTY(QString format READ format WRITE setFormat)
    Q_PROPERTY(bool formatOccurs MEMBER formatOccurs_)
    Q_PROPERTY(Collection* guidList READ guidList WRITE setGuidList)
    Q_PROPERTY(bool guidListOccurs MEMBER guidListOccurs_)
    Q_PROPERTY(bool hidden MEMBER hidden_)
    Q_PROPERTY(QString label READ label WRITE setLabel)
    Q_PROPERTY(bool labelOccurs MEMBER labelOccurs_)
    Q_PROPERTY(QString src READ src WRITE setSrc)
    Q_PROPERTY(bool srcOccurs MEMBER srcOccurs_)
    Q_PROPERTY(QString typeName READ typeName WRITE setTypeName)
    Q_PROPERTY(bool typeNameOccurs MEMBER typeNameOccurs_)
    Q_PROPERTY(DataRecordEntryValue* value READ value WRITE setValue)
    Q_PROPERTY(bool valueOccurs MEMBER valueOccurs_)
    Q_PROPERTY(int width READ width WRITE setWidth)
    Q_PROPERTY(bool widthOccurs MEMBER widthOccurs_)
    Q_PROPERTY(int height READ height WRITE setHeight)
    Q_PROPERTY(bool heightOccurs MEMBER heightOccurs_)
public:
    explicit DataRecordEntry(QObject* parent = nullptr);

    QString buttonText() const { return buttonText_; }
    void setButtonText(const QString& v) { buttonText_ = v; buttonTextOccurs_ = true; }
    bool buttonTextOccurs() const { return buttonTextOccurs_; }
    QString description() const { return description_; }
    void setDescription(const QString& v) { description_ = v; descriptionOccurs_ = true; }
    bool descriptionOccurs() const { return descriptionOccurs_; }
    bool escaped() const { return escaped_; }
    void setEscaped(bool v) { escaped_ = v; }
    QString ext() const { return ext_; }
    void setExt(const QString& v) { ext_ = v; extOccurs_ = true; }
    bool extOccurs() const { return extOccurs_; }
    QString format() const { return format_; }
    void setFormat(const QString& v) { format_ = v; formatOccurs_ = true; }
    bool formatOccurs() const { return formatOccurs_; }
    Collection* guidList() const { return guidList_; }
    void setGuidList(Collection* list);
    bool guidListOccurs() const { return guidListOccurs_; }
    bool hidden() const { return hidden_; }
    void setHidden(bool v) { hidden_ = v; }
    QString label() const { return label_; }
    void setLabel(const QString& v) { label_ = v; labelOccurs_ = true; }
    bool labelOccurs() const { return labelOccurs_; }
    QString src() const { return src_; }
    void setSrc(const QString& v) { src_ = v; srcOccurs_ = true; }
    bool srcOccurs() const { return srcOccurs_; }
    QString typeName() const { return typeName_; }
    void setTypeName(const QString& v) { typeName_ = v; typeNameOccurs_ = true; }
    bool typeNameOccurs() const { return typeNameOccurs_; }
    DataRecordEntryValue* value() const { return value_; }
    // A value object without a parent becomes the entry's own.
    void setValue(DataRecordEntryValue* v);
    bool valueOccurs() const { return valueOccurs_; }
    int width() const { return width_; }
    void setWidth(int v) { width_ = static_cast<qint16>(v); widthOccurs_ = true; }
    bool widthOccurs() const { return widthOccurs_; }
    int height() const { return height_; }
    void setHeight(int v) { height_ = static_cast<qint16>(v); heightOccurs_ = true; }
    bool heightOccurs() const { return heightOccurs_; }

    // Whether `guid` is one of guidList's items (exact match).
    Q_INVOKABLE bool hasGuid(const QString& guid) const;

private:
    QString buttonText_;
    bool buttonTextOccurs_ = false;
    QString description_;
    bool descriptionOccurs_ = false;
    bool escaped_ = false;
    QString ext_;
    bool extOccurs_ = false;
    QString format_;
    bool formatOccurs_ = false;
    QPointer<Collection> guidList_;
    bool guidListOccurs_ = false;
    bool hidden_ = false;
    QString label_;
    bool labelOccurs_ = false;
    QString src_;
    bool srcOccurs_ = false;
    QString typeName_;
    bool typeNameOccurs_ = false;
    QPointer<DataRecordEntryValue> value_;
    bool valueOccurs_ = false;
    qint16 width_ = 0;
    bool widthOccurs_ = false;
    qint16 height_ = 0;
    bool heightOccurs_ = false;
};

class DataRecord : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString guid MEMBER guid_)
    Q_PROPERTY(QStringList assets MEMBER assets_)
    Q_PROPERTY(QString name MEMBER name_)
    Q_PROPERTY(Collection* entries READ entries WRITE setEntries)
    Q_PROPERTY(Collection* templateGuidList READ templateGuidList WRITE setTemplateGuidList)
public:
    explicit DataRecord(QObject* parent = nullptr) : QObject(parent) {}

    QString guid() const { return guid_; }
    void setGuid(const QString& v) { guid_ = v; }
    QStringList assets() const { return assets_; }
    void setAssets(const QStringList& v) { assets_ = v; }
    QString name() const { return name_; }
    void setName(const QString& v) { name_ = v; }
    // Lists without a parent become the record's own; others stay shared.
    Collection* entries() const { return entries_; }
    void setEntries(Collection* list);
    Collection* templateGuidList() const { return templateGuidList_; }
    void setTemplateGuidList(Collection* list);

    // The methods below throw automation::Error when a list they walk, or a
    // value object they need, was never assigned.

    // Sets value and asset guid of every entry labelled `label` (exact match).
    Q_INVOKABLE void SetEntryValue(const QString& label, const QString& value,
                                   const QString& guid = QString());
    // The last entry labelled `label`, or nullptr.
    Q_INVOKABLE DataRecordEntry* GetEntry(const QString& label) const;
    // The value of GetEntry(label), "" when there is none.
    Q_INVOKABLE QString GetEntryValue(const QString& label) const;
    // The DATARECORD document.
    Q_INVOKABLE QString getXML() const;
    // Fills the record from a DATARECORD element (new lists; earlier lists are
    // let go, not emptied). Throws automation::Error for a null element or an
    // escaped or hidden mark that is not a flag.
    void readXML(const pugi::xml_node& e);
    // The same for a document given as text.
    Q_INVOKABLE void readXML(const QString& xml);

private:
    QString guid_;
    QStringList assets_;
    QString name_;
    QPointer<Collection> entries_;
    QPointer<Collection> templateGuidList_;
};

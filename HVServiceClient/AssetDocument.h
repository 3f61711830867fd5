#pragma once

// The ASSET document that registers an uploaded asset with the service: its
// type, folder, name, description, metadata, the files it is made of and, for
// a zoom file, its parent asset. Built through the DOM, so that no name,
// metadata text or file name can add elements or break the document; for
// ordinary values the bytes are those the service has always received (one
// line, attributes of ASSET in single quotes, each REPRESENTATION on lines
// of its own with tabs and CR LF, their attributes in double quotes).

#include <QDateTime>
#include <QString>

#include <pugixml.hpp>

namespace hvsc {

class AssetDocument {
public:
    // One file of the asset, as the upload left it.
    struct File {
        QString repType;
        QString fileType;
        QString metadataLabel;
        QString metadata;  // line breaks are dropped
        int bw = 0;
        int width = 0;
        int height = 0;
        // A stored file: the identifier the upload page returned, and the
        // name (without folders) the file had here.
        QString guid;
        QString filename;
        // An unmanaged file: its public address and size.
        QString url;
        qint64 size = 0;
    };

    AssetDocument(const QString& assetType, int folderId);

    void setPreventDmp(bool on) { preventDmp_ = on; }
    void setParentGuid(const QString& guid) { parentGuid_ = guid; }
    void setName(const QString& name) { name_ = name; }
    void setDescription(const QString& description) { description_ = description; }
    // The moment written as ACTIVEDATE (local time); now when never set.
    void setActiveDate(const QDateTime& local) { activeDate_ = local; }

    // A METADATA element of the asset; label and data kept as given (line
    // breaks too), in the order of the calls.
    void addMetadata(const QString& label, const QString& data);
    void addStoredFile(const File& file);
    void addUnmanagedFile(const File& file);

    QByteArray toXml() const;

    // ACTIVEDATE's one form, whatever the user's regional settings:
    // month/day/year and the 12-hour time, e.g. "12/5/2007 3:04:05 PM".
    static QString formatActiveDate(const QDateTime& local);

private:
    pugi::xml_node addRepresentation(const File& file, bool unmanaged);

    QString type_;
    int folderId_ = 0;
    bool preventDmp_ = false;
    QString parentGuid_;
    QString name_;
    QString description_;
    QDateTime activeDate_;
    pugi::xml_document metadata_;        // METADATA elements, in order
    pugi::xml_document representations_; // REPRESENTATION elements with their layout
};

}  // namespace hvsc

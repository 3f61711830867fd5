#pragma once

// A file record of an asset with the properties that the upload reads and
// fills by name, as the callers' representation records carry them.

#include <QObject>
#include <QString>

class TestRepresentation : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString guid MEMBER guid)
    Q_PROPERTY(QString localPath MEMBER localPath)
    Q_PROPERTY(QString filename MEMBER filename)
    Q_PROPERTY(QString repType MEMBER repType)
    Q_PROPERTY(QString fileType MEMBER fileType)
    Q_PROPERTY(int bw MEMBER bw)
    Q_PROPERTY(QString metadataLabel MEMBER metadataLabel)
    Q_PROPERTY(QString Metadata MEMBER metadata)
    Q_PROPERTY(int width MEMBER width)
    Q_PROPERTY(int height MEMBER height)
    Q_PROPERTY(qint64 size MEMBER size)
    Q_PROPERTY(bool invalid MEMBER invalid)
public:
    using QObject::QObject;

    QString guid;
    QString localPath;
    QString filename;
    QString repType = QStringLiteral("VIDEO");
    QString fileType = QStringLiteral("WMV");
    int bw = 0;
    QString metadataLabel;
    QString metadata;
    int width = 0;
    int height = 0;
    qint64 size = 0;
    bool invalid = false;
};

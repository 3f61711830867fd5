#pragma once

#include <QObject>
#include <QString>

class Project;

// A snapshot of the open project for plug-ins, made by GetProjectSettings;
// it does not follow later changes of the project.
class OrbetteProjectSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString projectFile MEMBER projectFile)
    Q_PROPERTY(QString projectName MEMBER projectName)
    Q_PROPERTY(QString projectTitle MEMBER projectTitle)
    Q_PROPERTY(QString presenterName MEMBER presenterName)
    Q_PROPERTY(QString description MEMBER description)
    Q_PROPERTY(short MediaType MEMBER MediaType)
    Q_PROPERTY(QString importFile MEMBER importFile)
    Q_PROPERTY(QString mediaPath MEMBER mediaPath)
    Q_PROPERTY(short syncType MEMBER syncType)
    Q_PROPERTY(QString syncFileName MEMBER syncFileName)
    Q_PROPERTY(QString syncFormat MEMBER syncFormat)
    Q_PROPERTY(bool dirtyVideo MEMBER dirtyVideo)
    Q_PROPERTY(bool dirtySlides MEMBER dirtySlides)
    Q_PROPERTY(QString titleXML MEMBER titleXML)
    Q_PROPERTY(QString Post MEMBER Post)
    Q_PROPERTY(QString Multimedia MEMBER Multimedia)
    Q_PROPERTY(double skew MEMBER skew)
    Q_PROPERTY(double sync MEMBER sync)
public:
    explicit OrbetteProjectSettings(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    // Filled field by field from the project.
    void fillFrom(const Project& project);

    QString projectFile;
    QString projectName;
    QString projectTitle;
    QString presenterName;
    QString description;
    short MediaType = 0;
    QString importFile;
    QString mediaPath;
    short syncType = 0;
    QString syncFileName;
    QString syncFormat;
    bool dirtyVideo = false;
    bool dirtySlides = false;
    QString titleXML; // the window keeps no title document: always empty
    QString Post;
    QString Multimedia;
    double skew = 0;
    double sync = 0;
};

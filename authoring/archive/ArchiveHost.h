#pragma once

#include <QString>

class Project;
class QWidget;

// What the project archive commands need from the main window.
class ArchiveHost {
public:
    virtual ~ArchiveHost() = default;

    // The owner of the dialogs and of the progress window; may be null.
    virtual QWidget* archiveOwner() = 0;
    // The open project's fields, read again after saveProjectForArchive.
    virtual const Project& archiveProject() const = 0;
    // Saves the open project as File > Save does (Save As for a project that
    // was never saved). False when the user cancelled or the save failed; the
    // window has told the user about a failure already.
    virtual bool saveProjectForArchive() = 0;
    // Opens the project file at the path without asking to save the open
    // project, as opening a given path does. The window reports a failure.
    virtual bool openArchivedProject(const QString& projectFile) = 0;
    // The media root from the settings, under which projects' media folders lie.
    virtual QString archiveMediaRoot() const = 0;
};

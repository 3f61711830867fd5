#pragma once

#include "SettingsWindow.h"

#include <QString>

class MainFrm;
class PluginInterface;
class QWidget;

// The modal dialogs and links that the main window opens. Each call creates,
// shows and releases its dialog and hands back what the caller reads of it,
// so that tests can answer with a fake.
class ShellDialogs {
public:
    // What the new-project dialog reports.
    struct NewProjectChoice {
        short DialogResult = 2; // 1 after OK, 2 after Cancel or the close box
        short projectType = 0; // 1 new project, 2 existing project
        QString projectName; // the name, or the project file's path for projectType 2
        short MediaType = 0; // 1 audio, 2 audio and video, 3 screen, 4 file import
        short syncType = 0; // 0 none, 1 PowerPoint
        QString syncFile;
        QString importFile;
    };
    // What the skew or sync dialog reports.
    struct OffsetChoice {
        short result = 2; // 1 after OK, 2 after Cancel or the close box
        double value = 0; // seconds, -1 to 1; meaningful after OK
    };

    virtual ~ShellDialogs() = default;

    virtual SettingsWindow::DialogOutcome ShowSettingsDialog(
        QWidget* owner, PluginInterface* plugins, bool dirty, bool showEncoderSettings)
        = 0;
    virtual NewProjectChoice ShowNewProjectDialog(MainFrm* owner) = 0;
    virtual OffsetChoice ShowSkewDialog(QWidget* owner, double skew) = 0;
    virtual OffsetChoice ShowSyncDialog(QWidget* owner, double sync) = 0;
    virtual void ShowAboutBox(QWidget* owner) = 0;
    // Opens a web or mail address in the user's programs; others are refused.
    virtual void OpenLink(const QString& address) = 0;
};

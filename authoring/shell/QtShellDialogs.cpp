#include "QtShellDialogs.h"

#include "AboutFrm.h"
#include "LinkOpener.h"
#include "MainFrm.h"
#include "PluginInterface.h"
#include "ProjectDlg.h"
#include "Settings.h"
#include "SkewDialog.h"
#include "SyncDialog.h"

SettingsWindow::DialogOutcome QtShellDialogs::ShowSettingsDialog(
    QWidget* owner, PluginInterface* plugins, bool dirty, bool showEncoderSettings)
{
    Settings dialog(owner);
    dialog.ShowEncoderSettings(showEncoderSettings);
    dialog.Init(plugins, dirty);
    dialog.exec();
    return { dialog.DialogResult, dialog.Restart };
}

ShellDialogs::NewProjectChoice QtShellDialogs::ShowNewProjectDialog(MainFrm* owner)
{
    ProjectDlg dialog(owner);
    dialog.Init(*owner);
    dialog.exec();
    NewProjectChoice choice;
    choice.DialogResult = dialog.DialogResult;
    choice.projectType = dialog.projectType;
    choice.projectName = dialog.projectName;
    choice.MediaType = dialog.MediaType;
    choice.syncType = dialog.syncType;
    choice.syncFile = dialog.syncFile;
    choice.importFile = dialog.importFile;
    return choice;
}

ShellDialogs::OffsetChoice QtShellDialogs::ShowSkewDialog(QWidget* owner, double skew)
{
    SkewDialog dialog(owner);
    dialog.Init(skew);
    dialog.exec();
    return { dialog.result, dialog.skew };
}

ShellDialogs::OffsetChoice QtShellDialogs::ShowSyncDialog(QWidget* owner, double sync)
{
    SyncDialog dialog(owner);
    dialog.Init(sync);
    dialog.exec();
    return { dialog.result, dialog.sync };
}

void QtShellDialogs::ShowAboutBox(QWidget* owner)
{
    AboutFrm about(owner);
    about.exec();
}

void QtShellDialogs::OpenLink(const QString& address) { ::OpenLink(address); }

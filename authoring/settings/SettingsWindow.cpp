/*
 * Decides when the Settings dialog appears, at start-up or on command, and what its outcome leads
 * to: a fresh read, updated capture menus, or an unload after a reset.
 */
#include "SettingsWindow.h"

#include "SettingsFile.h"

#include <QDebug>
#include <QFile>

bool SettingsWindow::LoadSettings()
{
    if (SettingsFile().SettingsDialogNeeded() && ShowSettingsDialog().DialogResult != 1)
        return false;
    ReadSettings();
    return true;
}

void SettingsWindow::GlobalSettings()
{
    const DialogOutcome outcome = ShowSettingsDialog();
    if (outcome.Restart) {
        // The flag goes up before UnloadWindow, so code that runs during the unload can already
        // see it.
        SetSettingsReset();
        // The capture settings of the old defaults must not outlive the reset.
        const QString mediaFolder = MediaFolder();
        if (!mediaFolder.isEmpty()) {
            const QString captureSettings = mediaFolder + QStringLiteral("/CaptureSettings.xml");
            if (QFile::exists(captureSettings) && !QFile::remove(captureSettings))
                qWarning() << "Cannot remove" << captureSettings;
        }
        UnloadWindow();
        return;
    }
    if (outcome.DialogResult == 1)
        ReadSettings();
    ShowCaptureOptionMenus();
}

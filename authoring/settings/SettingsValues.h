#pragma once

#include <QSize>
#include <QString>

// The settings the main window keeps after reading the settings file; they
// change only by reading the file again, except the last-project values (set
// by the project dialogs before they are saved) and the tips flag.
struct SettingsValues {
    QString mediaRoot;        // never empty after a read
    QString caption;          // never empty after a read
    bool tipsOn = true;
    bool advancedCaptureMenus = false;
    QString interfaceFormat;  // "tavrel_simple": the customer edition
    short startupMode = 1;    // 1 new-project dialog, 2 last project, 3 default project
    QString helpAddress;
    QString upgradeAddress;
    QString feedbackAddress;
    QString reportBugAddress;
    QString presenter;        // never empty after a read
    QString lastProjectFolder;
    QString lastProjectFile;
    QSize slidePictureSize;   // of slides exported from a deck: 640 x 480 after a read
};

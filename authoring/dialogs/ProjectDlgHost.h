#pragma once

#include <QString>

// What the Project dialog needs of the main window: the capture devices
// present, and the file dialogs for the three kinds of file it asks for.
// Each file dialog returns the chosen path, or "" when cancelled.
class ProjectDlgHost {
public:
    virtual ~ProjectDlgHost() = default;

    virtual bool HasAudioDevice() = 0;
    virtual bool HasScreenDevice() = 0;
    // A media file to import.
    virtual QString GetVideoFilename() = 0;
    // A slide deck whose slides are imported.
    virtual QString GetPowerpointFileName() = 0;
    // An existing project file.
    virtual QString GetOpenProjectFileName() = 0;
};

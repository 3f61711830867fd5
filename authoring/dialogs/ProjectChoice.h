#pragma once

#include <QString>

// What the new-project dialog "Project" reports.
struct ProjectChoice {
    short DialogResult = 2; // 1 after OK, 2 after Cancel or the close box
    short projectType = 0; // 1 new project, 2 existing project; 0 none
    QString projectName; // the name, or the project file's path for projectType 2
    short MediaType = 0; // 1 audio, 2 audio and video, 3 screen, 4 file import
    short syncType = 0; // 0 none, 1 slides from a deck
    QString syncFile; // the deck, with syncType 1
    QString importFile; // the media file, with MediaType 4
};

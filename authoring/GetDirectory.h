#pragma once

#include <QString>

class QWidget;

// The folder picker, through the prompter, starting at `initialFolder`.
// Returns the chosen folder's path, or "" when cancelled.
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& initialFolder);

/*
 * Hands the request to the shared Prompter and returns its answer unchanged.
 */
#include "GetDirectory.h"

#include "Prompter.h"

QString BrowseForFolder(QWidget* owner, const QString& title, const QString& initialFolder)
{
    return Prompter::instance().chooseFolder(owner, title, initialFolder);
}

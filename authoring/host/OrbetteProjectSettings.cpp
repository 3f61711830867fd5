/*
 * Copies a project's paths, texts, sync data, dirty flags and timing offsets into the settings
 * object, replacing the values of an earlier fill.
 */
#include "OrbetteProjectSettings.h"

#include "Project.h"

void OrbetteProjectSettings::fillFrom(const Project& project)
{
    projectFile = project.projectFilePath;
    projectName = project.projectName;
    projectTitle = project.title;
    presenterName = project.presenter;
    description = project.description;
    MediaType = project.mediaType;
    importFile = project.importFile;
    mediaPath = project.mediaPath;
    syncType = project.syncType;
    syncFileName = project.syncFile;
    syncFormat = project.syncFormat;
    dirtyVideo = project.videoDirty;
    dirtySlides = project.slidesDirty;
    // Not taken from the project; emptied so that no text from an earlier fill remains.
    titleXML.clear();
    Post = project.post;
    Multimedia = project.multimedia;
    skew = project.skew;
    sync = project.sync;
}

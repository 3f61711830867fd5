#pragma once

#include <QString>

// The application folder: the running program's folder, or the folder named
// by the environment variable ORBETTE_APP_DIR when it is set (tests point it
// at temporary folders). No trailing "/".
QString GetAppPath();

// A path under the application folder ("apps/ffmpeg", "plugins").
QString AppFile(const QString& relative);

// The user's own data folder for the suite (files the programs make for the user, such
// as the post-production samples): "orbette" under the user's data location
// ($XDG_DATA_HOME, else ~/.local/share). Not created here. No trailing "/".
QString GetUserDataPath();

// Where the claims of the recordings being written are kept (RecordingClaim): "recordings"
// in the user's data folder.
QString GetRecordingClaimsPath();

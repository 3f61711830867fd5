#pragma once

#include <QString>

// The number of a project's next take, camera or screen: the first from `from` on that no
// file in `mediaPath` bears, under either of the names a take is written as ("<n>.avi",
// "<n>.mpg") or the working name of either. A file there, whatever it holds, is a take of an
// earlier run (one ended from outside before it counted its take leaves the project's number
// to it): its number is passed over, so that the file is left as it is. -1, with `why` set,
// when every number up to the last a project keeps is taken.
short freeCaptureIndex(const QString& mediaPath, short from, QString* why = nullptr);

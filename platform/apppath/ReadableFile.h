#pragma once

#include <QString>

// Why the file at `path`, one the user chose to open or import, cannot be
// read: "<path> does not exist.", "<path> is not a regular file." (a folder,
// a device such as /dev/zero, a pipe) or "<path> cannot be read: <reason>".
// Empty when it is a regular file that can be opened for reading.
QString whyUnreadable(const QString& path);

#pragma once

#include <QByteArray>

// Small files that name what a writer of ours holds (lock files, claims).

// Makes `name` in the folder `dir`, holding `bytes` from the moment it appears, and, with
// `locked`, locked (flock, exclusive) from then on too. Returns the open file with `locked`,
// otherwise closes it and returns 0; -1 with errno on failure (EEXIST: the name is taken;
// EWOULDBLOCK: another process holds the new file's lock).
int makeWhole(int dir, const QByteArray& name, const QByteArray& bytes, bool locked);


// The whole of the open regular file `fd`, read from where it stands; empty when it is
// anything else or larger than `limit` bytes.
QByteArray readSmallFile(int fd, qsizetype limit);

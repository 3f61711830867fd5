#pragma once

#include <QDeadlineTimer>
#include <QString>

class QLockFile;

// Takes `lock` (a lock file beside the file it guards) within `waitMs`
// milliseconds, polling in short steps: QLockFile's own waiting doubles its
// sleep and can starve a waiter while another program writes again and again.
// An empty lock file left by a writer killed before it named itself there is
// removed once it is a second old.
// Returns "" once the lock is held, otherwise why not: "another program kept
// the file locked", "No space left on device" (a full disk has no room even
// for the lock file), "the lock file cannot be created (no permission)" or
// "the lock file cannot be created".
QString takeLock(QLockFile& lock, int waitMs);

// Takes the lock (flock, exclusive) of the open file `fd` once nothing else holds
// it (no other process, nor another open file of it, as when every process that
// inherited it has ended), trying until `until`. Whether it was taken.
bool takeFreedLock(int fd, const QDeadlineTimer& until);

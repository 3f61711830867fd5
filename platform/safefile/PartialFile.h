#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// What is written under a temporary name beside its final place (a file being
// saved, encoded or rendered; a folder being unpacked) is a partial file:
//
//     .<target's file name>.orbette-<token>[.<suffix>]
//
// where <token> is random (twelve of [0-9a-z]); a very long target name is cut
// short so that the whole name stays within the file system's 255 bytes. Beside
// it lies its lock file ".orbette-<token>.lock", which names it. The writer makes
// the lock file before anything else, whole and locked (flock) from the moment
// it appears, and holds the lock for as long as anything writes the partial
// file: a program that writes it for us inherits the lock (lockDescriptor()).
// The kernel ends the lock when the last process holding it ends, however it
// ends and in whatever PID namespace it runs. A partial folder holds a mark
// ".orbette-<token>.mark" that names it, written before anything else goes in.
//
// removeLeftovers() takes away a partial file or folder only when a whole lock
// file names it and its lock can be taken: proof that this program made it and
// that its writer is gone. Nothing is removed on a name alone; process ids play
// no part. When the program is ended from outside (SIGTERM, SIGINT, SIGHUP:
// process::whenEnded), what it holds under partial names goes before it ends.
//
// A target that is a symbolic link is written through it, as a save writes
// through a link: the work goes beside the file the link leads to (through any
// further links) and replaces that file, and the link stays as it is.
class PartialFile {
public:
    PartialFile() = default;
    // Takes away what dead writers left in the folder of `target` (of the file its
    // links lead to, for a link), then claims a partial name there: its lock file
    // is made and locked. A loop of links fails the claim. `suffix`
    // ("mp4", letters and digits only) ends the name, for programs that choose
    // what they write by the name's suffix. isValid() says whether the claim
    // succeeded.
    explicit PartialFile(const QString& target, const QString& suffix = {});
    // discard()
    ~PartialFile();
    PartialFile(PartialFile&& other) noexcept;
    PartialFile& operator=(PartialFile&& other) noexcept;
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // Whether the lock is held: the claim succeeded and was neither committed nor
    // discarded.
    bool isValid() const { return lock_ >= 0; }
    // Why the claim or the commit failed, the reason alone ("Permission denied").
    QString errorString() const { return error_; }
    // Where to write until the work is complete.
    QString path() const { return path_; }
    // The target as it was given.
    QString target() const { return target_; }
    // The file that commit() replaces: the target, or where the links it names
    // lead; its folder holds path().
    QString finalPath() const { return finalPath_; }
    // The lock, opened close-on-exec; -1 when not held. A program that writes
    // path() for us keeps it open while it runs (process::keepInChild), so that
    // the lock ends with the writing even when we end first.
    int lockDescriptor() const { return lock_; }

    // Makes path() a folder (its permissions those of any new folder) and writes
    // its mark into it before anything else. False, with errorString(), when it
    // cannot.
    bool makeFolder();

    // Gives the partial file its target's name, replacing a file of that name; a
    // folder takes the name only while nothing bears it. Then the mark and the lock
    // file go and the lock ends. False, with errorString(), when the rename fails:
    // the partial file then stays, still locked, until discard().
    bool commit();

    // Removes what is still under the partial name (a folder with everything in
    // it, following no link), then the lock file; the lock ends.
    void discard();

    // discard() on a thread of its own, returning at once: for a partial file whose
    // storage stopped answering, which goes once that storage answers. `then` runs on
    // that thread after it. Nothing else waits for it: no claim, commit or discard, nor
    // the ending of the program (which leaves it for a later claim). The program joins
    // these threads as it exits (it could not end before that storage lets its calls go
    // anyway).
    static void discardWhenAnswered(PartialFile partial, std::function<void()> then = {});

    // Whether a file or folder name is that of a partial file, its lock file or a
    // folder's mark.
    static bool isPartial(const QString& fileName);

    // Removes from `folder` (not from its sub-folders) each partial file or folder
    // whose lock file is whole and whose lock can be taken, and then that lock
    // file; a lock file whose partial file is already gone goes too. A partial
    // folder goes with all it holds only when its mark is in it; without the mark
    // it goes only when empty. No symbolic link is followed. Returns how many lock
    // files went with what they guarded; whatever cannot be removed stays for a
    // later writer.
    static int removeLeftovers(const QString& folder);

private:
    // `listed`: the partial file is among the live ones (of this program's ending), whose
    // lock the caller holds; else no other thread knows it and no lock is held.
    void discardHeld(bool listed = true);
    void release(bool listed = true);
    // Removes every partial file and folder of this program that is still claimed,
    // with its lock file, once no program that writes it for us holds its lock any
    // more (bounded); from then on no claim, commit or discard goes ahead.
    static void removeAllLive();

    QString target_;
    QString finalPath_;
    QString path_;
    QString error_;
    QByteArray name_; // the partial file's name in its folder
    QByteArray token_;
    int folder_ = -1; // the folder it lies in
    int lock_ = -1;
    bool madeFolder_ = false;
};

// A folder for the time of some work, made in `parent` as a partial folder named
// after `stem` (".<stem>.orbette-<token>") and never committed: it goes with
// everything in it when the object goes, when the program is ended from outside,
// or, when the program died without a say, in the next claim of a partial name in
// `parent` (its lock is then free).
class WorkFolder {
public:
    WorkFolder(const QString& parent, const QString& stem);

    // Whether the folder was made.
    bool isValid() const { return folder_.isValid(); }
    // Why it could not be made, the reason alone.
    QString errorString() const { return error_; }
    // The folder; empty when it could not be made.
    QString path() const { return isValid() ? folder_.path() : QString(); }
    // Its lock, as PartialFile::lockDescriptor(): a program that works in the folder
    // for us keeps it, so that the folder stays while that program runs.
    int lockDescriptor() const { return folder_.lockDescriptor(); }

private:
    PartialFile folder_;
    QString error_;
};

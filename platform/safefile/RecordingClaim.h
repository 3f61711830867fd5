#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// A recording is claimed for the time it is written, whether under a working name
// (".<name>.recording.<suffix>", hidden, beside the file it becomes) or under its own: a
// claim file in a folder of the user's ("<token>.claim") names the file, whole and locked
// (flock) from the moment it appears. The writer holds the lock, and so does the program
// that writes the file for us (it inherits lockDescriptor()), so the lock ends only when the
// last of them ends, however it ends. The claim goes once the recording is done with
// (release()).
//
// keepCutShortRecordings() finds the claims still there whose lock can be taken (proof that
// this program made the file and that nothing writes it any more): a recording cut short by
// the program's end. It gives a working file a visible name, and says what it found: such a
// recording is kept, never left hidden nor removed.
class RecordingClaim {
public:
    RecordingClaim() = default;
    // Claims `workingFile` (an absolute path) in `claimsFolder`, made when missing.
    // isValid() says whether the claim was made.
    RecordingClaim(const QString& claimsFolder, const QString& workingFile);
    // The lock ends; the claim stays until release(), so that what is still under the
    // working name is kept at the next start.
    ~RecordingClaim();
    RecordingClaim(const RecordingClaim&) = delete;
    RecordingClaim& operator=(const RecordingClaim&) = delete;

    bool isValid() const { return lock_ >= 0; }
    // Why the claim could not be made: the folder and the system's error, as in 'no note of it
    // can be kept in "/home/pat/.local/share/orbette/recordings" (No space left on device)'.
    QString errorString() const { return error_; }
    // The lock, opened close-on-exec, for the program that writes the file to keep open.
    int lockDescriptor() const { return lock_; }
    // The working file is done with (given its final name, or removed): the claim goes.
    void release();

    // The working name of a recording whose final name is `target`.
    static QString workingName(const QString& target);
    // Of `target` and its working name, the first that something bears (a link that leads
    // nowhere too); "" when neither is there. A recording is made only under names that are
    // free: one that is there belongs to another recording, and is never replaced.
    static QString nameThere(const QString& target);

private:
    QString claim_;
    QString error_;
    int lock_ = -1;
};

struct KeptRecording {
    QString file;      // the name it was given
    QDateTime cutShort; // when it was last written
};

// Finds each recording whose writer is gone (its claim in `claimsFolder` can be locked). One
// under its working name is given a visible name beside it, "<name> (recovered).<suffix>"
// ("<name> (recovered 2).<suffix>", ... while that is taken: no file is replaced); one under
// its own name keeps it. Its claim goes; so does a claim whose file is gone. Returns what it
// kept, each once.
QList<KeptRecording> keepCutShortRecordings(const QString& claimsFolder);

// One sentence that says what was kept: 'A recording cut short on 2026-12-16 at 20:41 was
// kept as "/media/1 (recovered).avi".'
QString describeKeptRecording(const KeptRecording& kept);

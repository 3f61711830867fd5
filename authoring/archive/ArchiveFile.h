#pragma once

#include <QString>

#include <functional>

// How much an archive may unpack to. Project media is mostly compressed
// already, so an archive that unpacks to many times its own size is a
// bomb rather than a project; and the unpacked files must leave some room
// on the target's file system.
struct UnpackLimits {
    qint64 maxRatio = 100;                      // unpacked bytes per archive byte
    qint64 minAllowed = 16 * 1024 * 1024;       // allowed whatever the ratio
    qint64 reserve = 64 * 1024 * 1024;          // left free on the target's file system
};

// The project archive file (".oar"): a zip holding a project's media folder
// with its sub-folders, and the project file under its bare name at the top.
class ArchiveFile {
public:
    // Bytes of file data done so far out of the total. Called after every
    // block, so a caller can let its windows repaint from here.
    using Progress = std::function<void(qint64 done, qint64 total)>;

    // Writes the archive at archivePath: every file and folder under
    // mediaFolder at its place relative to it, then projectFile (when not
    // empty) under its bare name. A media file of that same name at the top
    // of the media folder is left out, the project file replacing it, and so
    // is whatever is still being written, or was left half-written by a killed
    // program, under a temporary name, with its lock file (see PartialFile). Links to
    // files are packed as the files they lead to; any other link or special
    // file fails the export. The archive appears only once it is complete: on
    // failure nothing is left behind and a file that was at archivePath stays
    // as it was. Returns "" on success, otherwise why it failed.
    static QString Pack(const QString& archivePath, const QString& mediaFolder,
        const QString& projectFile, const Progress& progress = {});

    // Unpacks the archive into targetFolder, which must not exist yet. Every
    // entry is checked before anything is written: the archive is refused
    // when an entry is a link or a special file, or when its name is absolute
    // or climbs out with "..", or when the sizes its entries state add up to
    // more than the limits allow or the target's file system has free; the
    // bytes actually unpacked are held to the same bound. Unpacking goes to a fresh folder beside the
    // target that takes the target's name only when everything is out; on
    // failure it is removed, so the target never holds a partial project.
    // Returns "" on success, otherwise why it failed.
    static QString Unpack(const QString& archivePath, const QString& targetFolder,
        const Progress& progress = {}, const UnpackLimits& limits = {});
};

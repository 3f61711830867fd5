#pragma once

class ArchiveHost;

// The File menu's project archive commands. The archive (".oar") holds the
// project's media folder with its sub-folders and the project file at its
// top; importing unpacks it into a new folder under the media root, named
// after the archive, and opens the project file of that name from there.
class ProjectArchive {
public:
    // Export Project...: makes sure the project is saved (asking first), asks
    // for a folder and writes <folder>/<project name>.oar there, asking before
    // replacing an existing file. Every outcome but a cancel is reported in a
    // message. True when the archive was written.
    static bool ExportProject(ArchiveHost& host);

    // Import Project...: asks for an archive and unpacks it into
    // <media root>/<archive base name>; when that folder exists, it offers
    // the first free "<base name>-<n>" instead, and the project takes that
    // name (its file renamed to match). An archive with entries that would
    // land outside the folder is refused whole. The unpacked project file is
    // pointed at the unpacked media folder, then opened through the host,
    // and the user is told where the project went. True when it was opened.
    static bool ImportProject(ArchiveHost& host);
};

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
    // <media root>/<archive base name>, which must not exist yet; an archive
    // with entries that would land outside that folder is refused whole. The
    // unpacked project file <base name>.hvo is pointed at the unpacked media
    // folder, then opened through the host. True when the project was opened.
    static bool ImportProject(ArchiveHost& host);
};

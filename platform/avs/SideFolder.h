#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <memory>

class WorkFolder;

namespace avs {

// The folder for the files a rendering command refers to besides its sources: the filter
// graph (which would not fit on a command line for a large script) and the subtitle files.
// A work folder (WorkFolder) in the system's temporary folder, made on the first file and
// removed with the object, or when the program is ended from outside; or a named
// folder that is kept, so that a printed command still finds its files. Thread-safe.
class SideFolder {
public:
    // A temporary folder under the system's temporary folder.
    SideFolder();
    // The named folder (made when missing), kept afterwards.
    explicit SideFolder(const QString& keptFolder);
    ~SideFolder();

    SideFolder(const SideFolder&) = delete;
    SideFolder& operator=(const SideFolder&) = delete;

    // Writes a new file named after stem ("graph" gives "graph-3.txt" with suffix "txt")
    // and returns its absolute path. Throws ScriptError when it cannot be written.
    QString write(const QString& stem, const QString& suffix, const QByteArray& contents);
    // A free name for a file that its user makes later (a named pipe), in the same pattern.
    QString reserve(const QString& stem, const QString& suffix);

    // The folder's absolute path; empty while a temporary folder is not made yet.
    QString path() const;

private:
    QString folder(); // makes it when needed; under the lock

    mutable QMutex m_mutex;
    std::unique_ptr<WorkFolder> m_temporary;
    QString m_kept;
    int m_next = 0;
};

} // namespace avs

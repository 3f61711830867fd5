#include "ProjectArchive.h"

#include "ArchiveFile.h"
#include "ArchiveHost.h"
#include "GetDirectory.h"
#include "Module1.h"
#include "Project.h"
#include "Prompter.h"
#include "ReadableFile.h"
#include "SafeFile.h"
#include "Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProgressDialog>

#include <pugixml.hpp>


namespace {

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

void tell(QWidget* owner, const QString& text, Prompter::Icon icon)
{
    Prompter::instance().message(owner, text, {}, QMessageBox::Ok, icon);
}

// The hourglass while the archive is written or read, and a progress window
// that shows when that takes a while. Both go before any message appears.
class Busy {
public:
    Busy(QWidget* owner, const QString& label)
        : dialog_(label, QString(), 0, Steps, owner)
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        dialog_.setCancelButton(nullptr);
        // Not modal: a modal progress window would serve every event, the user's clicks
        // too, each time it moves. The windows repaint through the wait instead, and the
        // user's input waits for the end of the work.
        dialog_.setWindowModality(Qt::NonModal);
        dialog_.setMinimumDuration(500);
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
    }
    ~Busy() { end(); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

    ArchiveFile::Progress progress()
    {
        return [this](qint64 done, qint64 total) {
            dialog_.setValue(total > 0 ? int(done * Steps / total) : 0);
            waiting::pump();
        };
    }
    void end()
    {
        if (ended_)
            return;
        ended_ = true;
        dialog_.close();
        QGuiApplication::restoreOverrideCursor();
    }

private:
    static constexpr int Steps = 1000;
    QProgressDialog dialog_;
    bool ended_ = false;
};

// The open project goes into the archive as last saved, so unsaved changes are
// saved first or left out knowingly; a project that was never saved has no
// file to pack and must be saved.
bool saveFirst(ArchiveHost& host)
{
    QWidget* owner = host.archiveOwner();
    const Project& project = host.archiveProject();
    if (project.projectFilePath.isEmpty()) {
        const auto answer = Prompter::instance().message(owner,
            QStringLiteral("The project has never been saved. It must be saved "
                           "before it can be "
                           "exported. Save it now?"),
            {}, QMessageBox::Ok | QMessageBox::Cancel, Prompter::Icon::Question);
        if (answer != QMessageBox::Ok)
            return false;
        return host.saveProjectForArchive() && !host.archiveProject().projectFilePath.isEmpty();
    }
    if (project.modified) {
        const auto answer = Prompter::instance().message(owner,
            QStringLiteral("The project has unsaved changes. Do you want to save them before "
                           "exporting? Otherwise the export holds the project as last saved."),
            {}, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, Prompter::Icon::Question);
        if (answer == QMessageBox::Yes)
            return host.saveProjectForArchive();
        return answer == QMessageBox::No;
    }
    return true;
}

// A full path that lay inside the exporting machine's media folder, moved into
// the unpacked one.
QString moved(const QString& path, const QString& from, const QString& to)
{
    if (from.isEmpty())
        return path;
    for (const QChar separator : { QLatin1Char('/'), QLatin1Char('\\') }) {
        if (path.startsWith(from + separator)) {
            QString rest = path.mid(from.size() + 1);
            rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
            return to + QLatin1Char('/') + rest;
        }
    }
    return path;
}

void moveText(pugi::xml_node element, const QString& from, const QString& to)
{
    const QString before = QString::fromUtf8(element.text().get());
    const QString after = moved(before, from, to);
    if (after != before)
        element.text().set(after.toUtf8().constData());
}

// The unpacked project file still names the media folder of the machine that
// exported it, which may not exist here or, worse, may be another project's
// folder. It is pointed at the unpacked folder before it is opened, together
// with the full paths of slide files and the import file that lay inside the
// old folder. A project imported under another name takes that name too.
// A file that is missing or not a project file is left for the open to
// report. Returns "" or why the file could not be changed.
QString pointAtMediaFolder(
    const QString& projectFile, const QString& mediaFolder, const QString& newName)
{
    QFile file;
    // A file too large to be a project is left for the open to refuse.
    if (!openReadable(file, projectFile).isEmpty() || file.size() > Project::MaxFileSize)
        return {};
    const QByteArray bytes = file.readAll();
    file.close();
    pugi::xml_document document;
    if (!document.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_full))
        return {};
    const pugi::xml_node root = document.child("PROJECT");
    pugi::xml_node media = root.child("SETTINGS").child("MEDIA");
    if (!media)
        return {};

    if (!newName.isEmpty()) {
        pugi::xml_node name = root.child("SETTINGS").child("NAME");
        if (!name)
            name = root.child("SETTINGS").append_child("NAME");
        while (name.first_child())
            name.remove_child(name.first_child());
        name.append_child(pugi::node_cdata).set_value(newName.toUtf8().constData());
    }

    const QString oldFolder = QString::fromUtf8(media.text().get());
    const QString newFolder = QDir::cleanPath(QFileInfo(mediaFolder).absoluteFilePath());
    while (media.first_child())
        media.remove_child(media.first_child());
    media.append_child(pugi::node_pcdata).set_value(newFolder.toUtf8().constData());

    pugi::xml_attribute importFile = media.attribute("importFile");
    if (importFile) {
        importFile.set_value(moved(QString::fromUtf8(importFile.value()), oldFolder, newFolder)
                                 .toUtf8()
                                 .constData());
    }
    for (pugi::xml_node slide : root.child("SLIDES").children("SLIDE")) {
        for (const char* name : { "FILENAME", "VIDEO" }) {
            const pugi::xml_node element = slide.child(name);
            if (element && std::string_view(element.attribute("relativePath").value()) != "true")
                moveText(element, oldFolder, newFolder);
        }
    }

    QString reason;
    if (!SafeFile::writeWhole(projectFile, XmlBytes(document), &reason)) {
        return QStringLiteral("The project file %1 could not be pointed at its "
                              "media folder: %2")
            .arg(shown(projectFile), reason);
    }
    return {};
}

// The first of "<name>-2", "<name>-3", ... that names nothing under the root.
QString freeFolderName(const QString& root, const QString& name)
{
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1-%2").arg(name).arg(n);
        const QFileInfo info(QDir(root).filePath(candidate));
        if (!info.exists() && !info.isSymLink())
            return candidate;
    }
}

} // namespace

bool ProjectArchive::ExportProject(ArchiveHost& host)
{
    QWidget* owner = host.archiveOwner();
    if (host.archiveProject().mediaPath.isEmpty())
        return false;
    if (!saveFirst(host))
        return false;
    // Saving may have renamed the project and moved its media folder.
    const Project& project = host.archiveProject();

    const QString folder = BrowseForFolder(
        owner, QStringLiteral("Select the folder where the export will be saved"), {});
    if (folder.isEmpty())
        return false;
    const QString archivePath = QDir(folder).filePath(project.projectName + QStringLiteral(".oar"));

    const QFileInfo existing(archivePath);
    if (existing.exists() || existing.isSymLink()) {
        const auto answer = Prompter::instance().message(owner,
            QStringLiteral("The file %1 already exists. Do you wish to overwrite?")
                .arg(shown(archivePath)),
            {}, QMessageBox::Yes | QMessageBox::No, Prompter::Icon::Question);
        if (answer != QMessageBox::Yes)
            return false;
    }

    Busy busy(owner, QStringLiteral("Exporting the project..."));
    const QString why = ArchiveFile::Pack(
        archivePath, project.mediaPath, project.projectFilePath, busy.progress());
    busy.end();
    if (!why.isEmpty()) {
        tell(owner, QStringLiteral("Export failed: ") + why, Prompter::Icon::Critical);
        return false;
    }
    tell(owner, QStringLiteral("Project exported to ") + shown(archivePath),
        Prompter::Icon::Information);
    return true;
}

bool ProjectArchive::ImportProject(ArchiveHost& host)
{
    QWidget* owner = host.archiveOwner();
    const QString archivePath = ShowOpenDialog(owner, QStringLiteral("Import"),
        QStringLiteral("oar"), QStringLiteral("Orbette Archive|*.oar|"), {});
    if (archivePath.isEmpty())
        return false;
    const QString baseName = GetBaseName(archivePath);
    const QString mediaRoot = host.archiveMediaRoot();

    QString why;
    if (mediaRoot.isEmpty())
        why = QStringLiteral("No media folder is set in the settings.");
    else if (baseName.isEmpty() || baseName == QLatin1String(".")
        || baseName == QLatin1String(".."))
        why = QStringLiteral("The archive's file name %1 gives no folder name to "
                             "unpack it into.")
                  .arg(QFileInfo(archivePath).fileName());
    // A folder of that name may hold this very project or another one: the
    // archive goes into a free folder under a new name, if the user agrees.
    QString name = baseName;
    if (why.isEmpty()) {
        const QFileInfo taken(QDir(mediaRoot).filePath(baseName));
        if (taken.exists() || taken.isSymLink()) {
            name = freeFolderName(mediaRoot, baseName);
            const auto answer = Prompter::instance().message(owner,
                QStringLiteral("The folder %1 already exists. Import the project as \"%2\" "
                               "into %3 instead?")
                    .arg(shown(taken.filePath()), name, shown(QDir(mediaRoot).filePath(name))),
                {}, QMessageBox::Yes | QMessageBox::No, Prompter::Icon::Question);
            if (answer != QMessageBox::Yes)
                return false;
        }
    }
    const QString target = QDir(mediaRoot).filePath(name);
    QString projectFile = QDir(target).filePath(baseName + QStringLiteral(".hvo"));
    if (why.isEmpty()) {
        Busy busy(owner, QStringLiteral("Importing the project..."));
        why = ArchiveFile::Unpack(archivePath, target, busy.progress());
        if (why.isEmpty() && name != baseName && QFileInfo(projectFile).isFile()) {
            const QString renamed = QDir(target).filePath(name + QStringLiteral(".hvo"));
            if (QFile::rename(projectFile, renamed))
                projectFile = renamed;
            else
                why = QStringLiteral("The project file %1 could not be renamed to %2.")
                          .arg(shown(projectFile), shown(renamed));
        }
        if (why.isEmpty())
            why = pointAtMediaFolder(projectFile, target, name != baseName ? name : QString());
    }
    if (!why.isEmpty()) {
        tell(owner, QStringLiteral("Import failed: ") + why, Prompter::Icon::Critical);
        return false;
    }
    if (!host.openArchivedProject(projectFile))
        return false;
    tell(owner, QStringLiteral("Project imported to ") + shown(target), Prompter::Icon::Information);
    return true;
}

// The project's life in the main window: new, open, default project, save,
// save as, the media root and each project's media folder.
#include "MainFrm.h"

#include "TriStateButton.h"

#include "CaptureControl.h"
#include "MediaProbe.h"
#include "Module1.h"
#include "PluginInterface.h"
#include "Prompter.h"
#include "SettingsFile.h"
#include "ShellDialogs.h"
#include "SlideImporter.h"
#include "SlideShow.h"
#include "StorageCall.h"
#include "Wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSlider>
#include <QTreeWidget>

#include <optional>

namespace {

// The windows repaint after a step; the user's input waits until the step is done, as in
// every wait, so that no click acts on a project half made.
void letWindowsRun() { waiting::pump(); }

void tell(QWidget* owner, const QString& text, Prompter::Icon icon = Prompter::Icon::None)
{
    Prompter::instance().message(owner, text, {}, QMessageBox::Ok, icon);
}

// A project name becomes a folder name; one that cleans to nothing is refused.
QString safeProjectName(QString name)
{
    // MakeSafeName changes its argument in place, which is why the name is taken by value.
    // Trimming turns a name of blanks into an empty one, the case the callers test for.
    MakeSafeName(name);
    return name.trimmed();
}

QString unusableNameMessage(const QString& name)
{
    return QStringLiteral(
        "The name \"%1\" cannot be used for a project: it must hold a letter or a digit.")
        .arg(name);
}

// Copies a folder with everything in it into a folder that must not exist
// yet: an existing folder of that name may belong to another project. Made on
// the thread of a storage call (StorageCall.h).
bool copyFolderNow(const QString& from, const QString& to, QString* error)
{
    if (!QFileInfo(from).isDir()) {
        *error = QStringLiteral("the media folder %1 does not exist")
                     .arg(QDir::toNativeSeparators(from));
        return false;
    }
    // This test has to come before mkpath, which also succeeds for a folder that is already there
    // and would let two projects mix their files.
    if (QFileInfo::exists(to)) {
        *error = QStringLiteral("the folder %1 already exists; it may belong to another project")
                     .arg(QDir::toNativeSeparators(to));
        return false;
    }
    if (!QDir().mkpath(to)) {
        *error
            = QStringLiteral("the folder %1 cannot be created").arg(QDir::toNativeSeparators(to));
        return false;
    }
    const QDir source(from);
    // Hidden and system entries are listed too, so that the copy lacks nothing the source folder
    // holds.
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The path below the source is kept: with /m/A copied to /m/B, the file /m/A/cap/1.avi
        // goes to /m/B/cap/1.avi.
        const QString target = to + QLatin1Char('/') + source.relativeFilePath(path);
        const QFileInfo info = it.fileInfo();
        // QFile::copy does not create folders, so a subfolder has to be made in its own turn
        // before the files in it are copied.
        const bool copied = info.isDir() ? QDir().mkpath(target) : QFile::copy(path, target);
        if (!copied) {
            *error = QStringLiteral("%1 cannot be copied to %2")
                         .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(target));
            // The first failure ends the copy. What was copied before it stays in the target
            // folder.
            return false;
        }
    }
    return true;
}

// copyFolderNow by a call of its own: either folder may be on a share that stopped answering.
bool copyFolder(const QString& from, const QString& to, QString* error)
{
    // The paths are captured by value and the reason is returned, not written through the error
    // pointer: a call that does not answer may still be running after this function has returned.
    const std::optional<QString> failure = storage::ask<QString>([from, to] {
        QString why;
        return copyFolderNow(from, to, &why) ? QString() : why;
    });
    // There are three outcomes: no value means that the storage did not answer, an empty text
    // means success, and any other text is the reason for the failure.
    if (!failure) {
        *error = QStringLiteral("the media folder %1 cannot be copied to %2: %3")
                     .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to), avs::MediaProbe::stalledReason());
        return false;
    }
    *error = *failure;
    return failure->isEmpty();
}

} // namespace

void MainFrm::SetModified(bool modified) { project_.modified = modified; }

// True means that the project may be left: it was saved, or the user chose No. Cancel gives false,
// and callers must then stop before they change anything.
bool MainFrm::askToSaveBeforeLeaving(const QString& question)
{
    const QMessageBox::StandardButton answer = Prompter::instance().message(this, question, {},
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, Prompter::Icon::Question);
    if (answer == QMessageBox::Yes)
        return DoSave(); // a cancelled or failed save keeps the project open
    return answer == QMessageBox::No;
}

bool MainFrm::NewProject()
{
    // This has to happen while project_ still holds the old media path, since LoadProject replaces
    // the project.
    SaveCaptureSettings(project_.mediaPath);
    if (projectOpen_ && project_.modified
        && !askToSaveBeforeLeaving(QStringLiteral("Do you want to save your current project?")))
        return false;
    // LoadProject returns false when the user leaves its dialog. The project that was open is
    // still in place then, so the interface is not applied anew.
    if (!LoadProject())
        return false;
    ApplyProjectUI();
    return true;
}

bool MainFrm::OpenProject(const QString& path)
{
    // The copy is what selects the overload taking a changeable reference. Passing the const path
    // on would call this same method without end. A path chosen in the file dialog is not handed
    // back here.
    QString given = path;
    return OpenProject(given);
}

bool MainFrm::OpenProject(QString& path)
{
    SaveCaptureSettings(project_.mediaPath);
    if (path.isEmpty()) {
        // Only a call without a path asks about unsaved changes. A caller that names a file has to
        // settle them beforehand.
        if (projectOpen_ && project_.modified
            && !askToSaveBeforeLeaving(QStringLiteral("Do you want to save your current project?")))
            return false;
        // The choice is written into the caller's variable, so the caller learns which file was
        // picked. It stays empty when the dialog is cancelled.
        path = GetOpenProjectFileName();
    }
    if (path.isEmpty())
        return false;

    // The window is hidden while the file is read, so each way out must show it again: the failure
    // branch below does so itself, and OpenProjectFile does it on success.
    hide();
    letWindowsRun();
    if (!OpenProjectFile(path)) {
        // The project that was open stays open, with its own file.
        show();
        return false;
    }
    ApplyProjectUI();
    return true;
}

bool MainFrm::OpenProjectFile(const QString& path)
{
    // The project is replaced only once the whole file has been read.
    const QString error = project_.ReadProjectFile(path, settings_.mediaRoot);
    if (!error.isEmpty()) {
        tell(this, error, Prompter::Icon::Warning);
        return false;
    }
    projectOpen_ = true;
    // The slide show is held here across ClearPPT and put back into the project afterwards. A file
    // without slides gets an empty show, so that the code below can use project_.slides without a
    // null test.
    std::shared_ptr<SlideShow> opened = project_.slides;
    if (!opened) {
        opened = std::make_shared<SlideShow>();
        opened->SetMediaPath(project_.mediaPath);
    }
    ClearPPT();
    project_.slides = opened;
    attachSlides();
    // The size is optional: a project that stores none leaves the slider where it is.
    if (project_.notesFontSize)
        FontSizeSlider->setValue(*project_.notesFontSize);
    if (project_.slides->count() > 0)
        LoadSlideIndex(project_.slides->GetCurrentIndex());
    LayoutWindow();
    setWindowCaption();
    build_->SetPlayBuildButtons();
    // Both callers hid the window before the call, and they rely on this line to bring it back
    // after success.
    show();
    letWindowsRun();
    return true;
}

bool MainFrm::LoadProject()
{
    // A choice that is refused comes back into the dialog, as the user typed it.
    ShellDialogs::NewProjectChoice earlier;
    // The loop ends when a project is open or the user cancels the dialog. Each refusal starts
    // another round, after the step that failed has reported it.
    for (;;) {
        // A round that failed left the window hidden, and the dialog is about to open over it.
        show();
        const ShellDialogs::NewProjectChoice choice = services_.dialogs->ShowNewProjectDialog(this, earlier);
        letWindowsRun();
        if (choice.DialogResult != 1)
            return false;
        earlier = choice;
        hide();

        // Type 1 is a new project. For any other type projectName holds the path of an existing
        // file, which is why it is not cleaned as a name.
        if (choice.projectType != 1) {
            if (OpenProjectFile(choice.projectName))
                return true;
            continue; // the dialog again
        }

        const QString name = safeProjectName(choice.projectName);
        if (name.isEmpty()) {
            tell(this, unusableNameMessage(choice.projectName), Prompter::Icon::Warning);
            continue;
        }
        // The project is put together apart from project_, so a refused one leaves the open
        // project alone. It is made anew in each round because InitProject takes it by move.
        Project fresh;
        fresh.mediaType = choice.MediaType;
        fresh.syncType = choice.syncType;
        fresh.syncFile = choice.syncFile;
        fresh.projectName = name;
        fresh.title = name;
        fresh.importFile = choice.importFile;
        // The cleaned name is also the folder name: the root D:/Media and the name Talk give
        // D:/Media/Talk.
        fresh.mediaPath = settings_.mediaRoot + QLatin1Char('/') + name;
        fresh.presenter = settings_.presenter;
        if (InitProject(std::move(fresh)))
            return true;
    }
}

bool MainFrm::NewDefaultProject()
{
    int n = 1;
    // Takes the first free number: with Untitled-1 and Untitled-2 present, n stops at 3. Only
    // folders count, and a gap left by a removed project is filled again.
    while (ProjectFolderExists(settings_.mediaRoot + QStringLiteral("/Untitled-%1").arg(n)))
        ++n;
    Project fresh;
    // Zero means no slide deck, so InitProject skips the import and starts the project with a clip
    // slide.
    fresh.syncType = 0;
    fresh.mediaType = 2;
    fresh.projectName = safeProjectName(QStringLiteral("Untitled-%1").arg(n));
    fresh.title = fresh.projectName;
    fresh.mediaPath = settings_.mediaRoot + QLatin1Char('/') + fresh.projectName;
    fresh.presenter = settings_.presenter;
    if (!InitProject(std::move(fresh)))
        return false;
    ApplyProjectUI();
    return true;
}

bool MainFrm::InitProject(Project fresh)
{
    // A project without its media folder could not record anything.
    const avs::MediaProbe::Look folder = storage::look(fresh.mediaPath);
    // Noted before the folder is made, because afterwards a new folder could not be told from an
    // old one. The clean-up after a failed import depends on it.
    const bool folderExisted = folder.isFolder;
    QString error;
    if (folder.answer == avs::MediaProbe::Look::Answer::Stalled)
        error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(fresh.mediaPath), folder.reason);
    // A storage that did not answer has already filled the error, so MakeDirectories is skipped
    // and the user does not wait a second time.
    if (!error.isEmpty() || !MakeDirectories(fresh.mediaPath, &error)) {
        tell(this, QStringLiteral("An error occurred while create the media folder: ") + error,
            Prompter::Icon::Warning);
        return false;
    }
    // The deck is read while the open project is still there: a deck that
    // cannot be read or holds no slides creates no project.
    std::shared_ptr<SlideShow> deckSlides;
    if (fresh.syncType != 0) {
        // LoadProject hid the window. It is shown again so that the import runs with its window
        // visible.
        show();
        deckSlides = ImportSlides(fresh.syncFile, fresh.mediaPath, &error);
        if (!deckSlides) {
            // Only a folder made by this call is removed. One that was there before may hold
            // recordings.
            if (!folderExisted)
                storage::removeFolder(fresh.mediaPath);
            if (error.isEmpty())
                return false; // cancelled: the user has been told
            tell(this,
                QStringLiteral("The project %1 was not created: the slides of %2 could not be imported. %3")
                    .arg(fresh.projectName, QDir::toNativeSeparators(fresh.syncFile), error),
                Prompter::Icon::Warning);
            return false;
        }
    }
    // No step below refuses the project any more, so the open one can be replaced. Both flags
    // start set because nothing has been built yet.
    fresh.videoDirty = true;
    fresh.slidesDirty = true;
    fresh.syncFormat = QStringLiteral("jpg");
    fresh.post.clear();
    fresh.multimedia.clear();
    fresh.skew = 0;
    fresh.sync = 0;
    project_ = std::move(fresh);
    projectOpen_ = true;
    // This works on project_, so it comes after the move. It also has to precede the assignment of
    // the new slides, since it clears the old ones.
    clearProject();

    LayoutWindow();
    show();
    letWindowsRun();

    project_.slides = deckSlides ? deckSlides : std::make_shared<SlideShow>();
    project_.slides->SetMediaPath(project_.mediaPath);
    attachSlides();
    if (deckSlides) {
        // Slides are counted from 1, so this loads the first slide of the deck.
        LoadSlideIndex(1);
        SetSlidesDirty(true);
        applyNotesFontSize();
    } else {
        AddClipSlide();
        project_.slides->ShowSlide(0);
    }
    setWindowCaption();
    // The empty path sends the first DoSave to DoSaveAs, and the flag below makes the program ask
    // before an unsaved new project is left.
    project_.projectFilePath.clear();
    project_.modified = true;
    return true;
}

void MainFrm::clearProject()
{
    // Recordings are numbered from here: a screen recording tries 1.avi first in a new project and
    // moves on if that file exists.
    project_.capIndex = 1;
    ClearPPT();
    letWindowsRun();
    build_->SetPlayBuildButtons();
}

void MainFrm::setWindowCaption()
{
    setWindowTitle(settings_.caption + QStringLiteral(" - ") + project_.projectName);
}

bool MainFrm::MakeDirectories(const QString& path, QString* error)
{
    const QString why = storage::makeFolder(path);
    if (why.isEmpty())
        return true;
    if (error)
        *error = QStringLiteral("the folder %1 cannot be created: %2").arg(QDir::toNativeSeparators(path), why);
    return false;
}

// A plain file of that name gives false, since only a folder counts.
bool MainFrm::ProjectFolderExists(const QString& path) { return storage::look(path).isFolder; }

// False covers a missing project, a cancelled file dialog and a failed write alike.
// askToSaveBeforeLeaving relies on this to keep the project open.
bool MainFrm::DoSave()
{
    if (!projectOpen_) {
        tell(this, QStringLiteral("There is no project to save."));
        return false;
    }
    if (project_.projectFilePath.isEmpty())
        return DoSaveAs();
    // The slider holds the current size until a save, so it is copied into the project just before
    // the file is written.
    project_.notesFontSize = FontSizeSlider->value();
    const QString error = project_.WriteProjectFile();
    if (!error.isEmpty()) {
        tell(this, error, Prompter::Icon::Critical);
        return false;
    }
    return true;
}

bool MainFrm::DoSaveAs()
{
    if (!projectOpen_) {
        tell(this, QStringLiteral("There is no project to save."));
        return false;
    }
    const QString path = GetSaveProjectFileName(project_.projectName);
    if (path.isEmpty())
        return false;
    const avs::MediaProbe::Look existing = storage::look(path);
    // This case is tested before found(): without an answer nobody knows whether there is a file
    // to overwrite, so the save stops here.
    if (existing.answer == avs::MediaProbe::Look::Answer::Stalled) {
        tell(this,
            QStringLiteral("Project file %1 could not be saved: %2").arg(QDir::toNativeSeparators(path), existing.reason),
            Prompter::Icon::Critical);
        return false;
    }
    if (existing.found()
        && Prompter::instance().message(this,
               QStringLiteral("Do you want to overwrite the existing file: ")
                   + QDir::toNativeSeparators(path),
               {}, QMessageBox::Ok | QMessageBox::Cancel, Prompter::Icon::Question)
            != QMessageBox::Ok)
        return false;

    // The project takes its new name from the file chosen. The name is checked before anything in
    // the project changes, so a refusal needs no undoing.
    const QString name = safeProjectName(GetBaseName(path));
    if (name.isEmpty()) {
        tell(this, unusableNameMessage(GetBaseName(path)), Prompter::Icon::Warning);
        return false;
    }

    // What a failed write gives back: the project keeps its old name and file.
    const Project before = project_;
    project_.projectFilePath = path;
    project_.projectName = name;
    project_.title = name;

    const QString mediaFolder = settings_.mediaRoot + QLatin1Char('/') + name;
    // Saving under the name the project already has, such as the first save of Untitled-1, finds
    // the same folder and copies nothing.
    if (mediaFolder != project_.mediaPath) {
        QString error;
        // The media are copied, not moved, so the old folder stays. The paths switch only after
        // the whole copy has succeeded.
        if (copyFolder(project_.mediaPath, mediaFolder, &error)) {
            project_.mediaPath = mediaFolder;
            if (project_.slides)
                project_.slides->SetMediaPath(mediaFolder);
        } else {
            // A failed copy does not stop the save: the file is still written under the new name,
            // with the media path of the old folder.
            tell(this, QStringLiteral("An error occurred while create the media folder: ") + error,
                Prompter::Icon::Warning);
        }
    }

    project_.notesFontSize = FontSizeSlider->value();
    const QString error = project_.WriteProjectFile();
    if (!error.isEmpty()) {
        project_ = before;
        // The saved copy points to the same slide show as project_, so restoring it does not undo
        // the path set in that show. It has to be set back separately.
        if (project_.slides)
            project_.slides->SetMediaPath(project_.mediaPath);
        tell(this, error, Prompter::Icon::Critical);
        return false;
    }
    // The caption shows the project's name, so it waits until the write has succeeded and the new
    // name is final.
    setWindowCaption();
    return true;
}

void MainFrm::rememberProjectFile(const QString& path)
{
    // The folder keeps its final slash: C:/work/a.hvo gives C:/work/. A path without a slash gives
    // an empty folder, as -1 + 1 takes no characters.
    settings_.lastProjectFolder = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
    settings_.lastProjectFile = path;
    SettingsFile settings;
    // The second save is skipped when the first fails, so one message is shown. The values set
    // above hold for this run in either case.
    if (!settings.SaveMRUProjectPath(settings_.lastProjectFolder) || !settings.SaveMRUProject(path))
        tell(this, settings.lastError(), Prompter::Icon::Warning);
}

QString MainFrm::GetSaveProjectFileName(const QString& suggestedName)
{
    // The project file goes beside the media it names, unless there are none yet.
    const QString folder
        = !project_.mediaPath.isEmpty() ? project_.mediaPath : settings_.lastProjectFolder;
    // With no folder known, the dialog starts from the bare name.
    const QString start = folder.isEmpty() ? suggestedName : QDir(folder).filePath(suggestedName);
    const QString path = Prompter::instance().saveFile(this, QStringLiteral("Create Project File"),
        start, Prompter::toQtFilter(settings_.caption + QStringLiteral(" Project (.hvo)|*.hvo|")),
        QStringLiteral("hvo"));
    // The path is remembered as soon as it is chosen, before anything is written, so it stays the
    // latest one even if the save is then given up.
    if (!path.isEmpty())
        rememberProjectFile(path);
    return path;
}

QString MainFrm::GetOpenProjectFileName()
{
    const QString path = Prompter::instance().openFile(this, QStringLiteral("Select Project File"),
        settings_.lastProjectFolder,
        settings_.caption + QStringLiteral(" Project (.hvo)|*.hvo|(.ohv)|*.ohv|"),
        QStringLiteral("hvo"));
    // A cancelled dialog leaves the remembered folder and file as they were.
    if (!path.isEmpty())
        rememberProjectFile(path);
    return path;
}

bool MainFrm::HasAudioDevice() { return services_.capture->HasAudioDevice(); }

bool MainFrm::HasScreenDevice() { return services_.capture->HasScreenDevice(); }

QString MainFrm::GetVideoFilename()
{
    // The filter alternates labels and patterns, parted by bars, with semicolons between the
    // patterns of one entry. A new format needs its own pair and a place in the first entry.
    return Prompter::instance().openFile(this, QStringLiteral("Select Media"), QString(),
        QStringLiteral("All Formats|*.avi;*.wmv;*.mp4;*.mpeg;*.mpg;*.avs;*.vob;*.mov|Microsoft AVI (.avi)|*.avi|"
                       "Microsoft WMV (.wmv)|*.wmv|MPEG 4 (.mp4)|*.mp4|MPEG (.mpeg,.mpg)|*.mpeg;*.mpg|"
                       "AVISynth (.avs)|*.avs|Quicktime (.mov)|*.mov|All (*.*)|*.*|"),
        QStringLiteral("avi"));
}

QString MainFrm::GetMediaFilename()
{
    // Unlike the list of GetVideoFilename, this one also offers sound files, WAV and WMA, because
    // the media need not hold a picture.
    return Prompter::instance().openFile(this, QStringLiteral("Select Media"), QString(),
        QStringLiteral("All Formats|*.avi;*.wmv;*.mp4;*.mpeg;*.avs;*.wma;*.wav|Microsoft AVI (.avi)|*.avi|"
                       "Microsoft WMV (.wmv)|*.wmv|MPEG 4 (.mp4)|*.mp4|MPEG (.mpeg)|*.mpeg|WAV (.wav)|*.wav|"
                       "WMA (.wma)|*.wma|AVISynth (.avs)|*.avs|"),
        QStringLiteral("avi"));
}

QString MainFrm::GetPowerpointFileName()
{
    return Prompter::instance().openFile(this, QStringLiteral("Select Slides"), QString(),
        QStringLiteral("Presentations (.pptx, .ppt, .odp, .fodp)|*.pptx;*.ppt;*.odp;*.fodp|Microsoft PPT|*.ppt;*.pptx|"
                       "All Files|*.*|"),
        QStringLiteral("ppt"));
}

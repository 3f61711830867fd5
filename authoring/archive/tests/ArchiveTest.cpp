/*
 * Runs the project export and import commands, and the packing and unpacking beneath them, on real
 * files in a temporary folder that goes away with each test. The shared fixture builds a saved
 * project with a varied media tree; a fake host takes the place of the main window and a scripted
 * prompter that of the user, so a test queues its picks and answers before it calls a command.
 * Results are judged by the return value, by the last message and by comparing snapshots of whole
 * folder trees taken before and after. Helpers write zips entry by entry or patch finished ones,
 * for archives that an export would not make. The later tests cover refused entries, name lengths,
 * damaged files, the limit on unpacked size and the room on the disk.
 */
#include "ArchiveFile.h"
#include "ArchiveHost.h"
#include "FullDisk.h"
#include "Leftover.h"
#include "PartialFile.h"
#include "Project.h"
#include "ProjectArchive.h"
#include "SlideShow.h"
#include "SpecialFiles.h"
#include "testing/ScriptedPrompter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// Every file and folder under `folder` by relative name ("x/" for folders),
// with the files' contents.
QMap<QString, QByteArray> tree(const QString& folder)
{
    QMap<QString, QByteArray> result;
    const QDir base(folder);
    // Without Hidden the dot files would be missed, and without System the pipes, sockets and
    // broken links, so a comparison of two trees could call them equal when such a file came or
    // went. Linked folders are listed but not entered.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = base.relativeFilePath(info.filePath());
        if (info.isDir() && !info.isSymLink()) {
            // The closing slash keeps a folder apart from a file of the same name and lets an
            // empty folder count in a comparison.
            result.insert(name + QLatin1Char('/'), {});
        } else if (!info.isFile()) {
            // A pipe, a socket, a broken link or a link to a folder gets a fixed marker and is
            // never opened; opening a pipe that has no writer would block the test.
            result.insert(name, "<special>");
        } else {
            QFile file(info.filePath());
            // A file that cannot be opened gets a marker of its own, so it doesn't compare equal
            // to an empty one.
            result.insert(
                name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        }
    }
    return result;
}

// Creates the missing folders of the path as well, which a test uses to make a folder where the
// archive should go. The ASSERT macros need a function returning void, and a failure in here
// leaves this helper but not the test that called it.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

// A missing or unreadable file gives the same empty result as an empty one, so compare with
// content that isn't empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bytes that hardly compress, so an archive of them is about as large as its content. The seed is
// fixed: the same size gives the same bytes in every run, and a failure can be repeated.
QByteArray noise(int size)
{
    // Rounded up to whole 32-bit words, of which the last may be used in part: 5 bytes take (5 +
    // 3) / 4 = 2 words, and the 3 bytes left over are not copied.
    std::vector<quint32> words((size + 3) / 4);
    QRandomGenerator generator(42);
    generator.fillRange(words.data(), qsizetype(words.size()));
    return QByteArray(reinterpret_cast<const char*>(words.data()), size);
}

// A zip made entry by entry with libarchive's writer, which stores names and
// link targets as given, so archives no export would make can be built.
struct ZipEntry {
    enum Kind { File, Folder, Symlink }; // zip has no hard links
    QByteArray name;
    Kind kind = File;
    QByteArray data;
    // The target of a Symlink entry; the other kinds ignore it.
    QByteArray link;
    bool sizeLeftOut = false; // a file's header states no size (a data descriptor follows it)
};

void writeZip(const QString& path, const std::vector<ZipEntry>& entries)
{
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const ZipEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.constData());
        switch (e.kind) {
        case ZipEntry::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            // With no size set, libarchive's zip writer can't state one in the local header and
            // puts it after the data instead. That is how the entries with sizeLeftOut come about.
            if (!e.sizeLeftOut)
                archive_entry_set_size(entry, e.data.size());
            break;
        case ZipEntry::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ZipEntry::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.link.constData());
            break;
        }
        archive_entry_set_perm(entry, 0644);
        // libarchive's result codes fall as things get worse, so this accepts success and a
        // warning and fails on an entry that could not be written.
        EXPECT_GE(archive_write_header(a, entry), ARCHIVE_WARN) << archive_error_string(a);
        if (e.kind == ZipEntry::File)
            archive_write_data(a, e.data.constData(), size_t(e.data.size()));
        archive_entry_free(entry);
    }
    // Closing writes the central directory, so an error can still come up here. It is checked
    // before the writer is freed.
    EXPECT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
}

// The main window as the archive commands see it.
class FakeHost : public ArchiveHost {
public:
    // Both what an export reads and what an import opens into: openArchivedProject replaces its
    // fields, so a test that compares the two sides uses a second host.
    Project project;
    QString mediaRoot;
    QString saveAsPath; // where saving a never-saved project puts it; "" cancels
    // Counts the requests to save, also one that ends in a cancelled Save As.
    int saves = 0;
    // The paths the import asked to open, noted before the file is read, so a failed open shows
    // here too. An empty list proves that the import stopped earlier.
    QStringList opened;

    // No owner window: the commands must work with the null that ArchiveHost allows.
    QWidget* archiveOwner() override { return nullptr; }
    const Project& archiveProject() const override { return project; }
    bool saveProjectForArchive() override
    {
        ++saves;
        if (project.projectFilePath.isEmpty()) {
            if (saveAsPath.isEmpty())
                return false;
            project.projectFilePath = saveAsPath;
        }
        // Writes a real file, because the export packs what is on the disk and not the fields held
        // here.
        return project.WriteProjectFile().isEmpty();
    }
    bool openArchivedProject(const QString& projectFile) override
    {
        opened << projectFile;
        return project.ReadProjectFile(projectFile).isEmpty();
    }
    QString archiveMediaRoot() const override { return mediaRoot; }
};

// The state shared by the tests: a saved project "Talk" with its media in media/Talk, an empty
// folder "out" for exports, and a host and prompter made anew for each test.
class ArchiveTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        mediaRoot = path("media");
        // The folder has the name that the archive Talk.oar will unpack to. An import into this
        // same media root therefore meets a taken folder, while one into another root does not.
        mediaFolder = mediaRoot + QStringLiteral("/Talk");
        outFolder = path("out");
        archivePath = outFolder + QStringLiteral("/Talk.oar");
        ASSERT_TRUE(QDir().mkpath(outFolder));

        // Chosen for what could get lost or go wrong: a file large enough to report progress more
        // than once and to hold the middle of the archive, a dot file, nested folders, a name with
        // a space and a non-ASCII letter, and an empty file.
        media = {
            { QStringLiteral("capture1.wmv"), noise(700 * 1024) },
            { QStringLiteral("CaptureSettings.xml"), "<settings/>" },
            { QStringLiteral(".hidden"), "dot file" },
            { QStringLiteral("640_480/Slide1.jpg"), noise(3000) },
            { QStringLiteral("640_480/Slide2.jpg"), noise(2000) },
            { QStringLiteral("clips/deep/er/é clip.avi"), "clip bytes" },
            { QStringLiteral("clips/deep/er/empty.txt"), "" },
        };
        for (auto it = media.cbegin(); it != media.cend(); ++it)
            writeFile(mediaFolder + QLatin1Char('/') + it.key(), it.value());
        // Not in the media map, which lists files; the comparison of whole trees is what notices
        // if an empty folder is dropped.
        ASSERT_TRUE(QDir().mkpath(mediaFolder + QStringLiteral("/empty folder")));

        Project& p = host.project;
        p.projectName = QStringLiteral("Talk");
        p.title = QStringLiteral("Old title");
        p.presenter = QStringLiteral("Zoë");
        p.description = QStringLiteral("About <things> & more");
        p.mediaType = 3;
        p.mediaPath = mediaFolder;
        p.skew = 0.25;
        p.sync = -0.5;
        p.syncType = 1;
        // Lies outside the media folder, so the import must leave this path as it is.
        p.syncFile = QStringLiteral("/decks/talk.pptx");
        p.syncFormat = QStringLiteral("png");
        p.capIndex = 4;
        p.post = QStringLiteral("<POST version='1'/>");
        p.slides = std::make_shared<SlideShow>();
        p.slides->SetMediaPath(mediaFolder);
        // The two slides cover both ways of naming a file: the first is relative to the media
        // folder and needs no change on import, the second is a full path into the exporting
        // folder and has to be rewritten.
        p.slides->AddSlide(QStringLiteral("640_480/Slide1.jpg"), true, QStringLiteral("One"), {},
            {}, 0, 5, QStringLiteral("capture1.wmv"), true, 0, 0, 0);
        p.slides->AddSlide(mediaFolder + QStringLiteral("/640_480/Slide2.jpg"), false,
            QStringLiteral("Two"), {}, {}, 5, 9, QStringLiteral("clips/deep/er/é clip.avi"), true,
            1, 0, 0);
        // Kept outside the media folder, so it can reach the archive only by being packed
        // separately, and a tree of the media folder doesn't contain it.
        p.projectFilePath = path("projects/Talk.hvo");
        ASSERT_TRUE(QDir().mkpath(path("projects")));
        ASSERT_EQ(p.WriteProjectFile(), QString());
        host.mediaRoot = mediaRoot;
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // The folder is queued before the call, since the command asks for it while it runs. Answers
    // to questions must be queued by the test beforehand as well.
    bool exportTo(const QString& folder)
    {
        prompter->files.push_back(folder);
        return ProjectArchive::ExportProject(host);
    }

    bool importInto(FakeHost& target, const QString& archive)
    {
        prompter->files.push_back(archive);
        return ProjectArchive::ImportProject(target);
    }

    // Tells whether an export got as far as asking for a folder; each matching prompt adds 1.
    int folderPickers() const
    {
        int n = 0;
        for (const auto& prompt : prompter->prompts)
            n += prompt.kind == ScriptedPrompter::Prompt::ChooseFolder;
        return n;
    }

    // Questions count as messages too, so after a declined question this is the question's text.
    // It is empty when nothing was said.
    QString lastMessage() const
    {
        const QStringList messages = prompter->messages();
        return messages.isEmpty() ? QString() : messages.last();
    }

    // The project file an archive holds, read without opening anything.
    QString archivedTitle(const QString& archive)
    {
        // Unpacked directly, past the import command, so no message is added and no host opens
        // anything. The folder is emptied first in case an earlier call failed before removing it.
        const QString unpacked = path("peek");
        QDir(unpacked).removeRecursively();
        if (!ArchiveFile::Unpack(archive, unpacked).isEmpty())
            return QStringLiteral("<not unpacked>");
        QString why;
        const auto project = Project::load(unpacked + QStringLiteral("/Talk.hvo"), {}, &why);
        QDir(unpacked).removeRecursively();
        // On a failure the reason is returned in place of the title, so the comparison in the test
        // fails and prints it.
        return project ? project->title : why;
    }

    QTemporaryDir dir;
    ScopedScriptedPrompter prompter;
    FakeHost host;
    QString mediaRoot, mediaFolder, outFolder, archivePath;
    QMap<QString, QByteArray> media;
};

// On another machine whose media root differs, and with the exporting
// project's own media folder still in place, the import unpacks the whole tree
// and the opened project uses the unpacked folder.
TEST_F(ArchiveTest, ExportThenImportRoundTripsTheProjectAndItsMediaTree)
{
    ASSERT_TRUE(exportTo(outFolder));
    EXPECT_EQ(lastMessage(), QStringLiteral("Project exported to ") + archivePath);

    FakeHost other;
    // This media root doesn't exist yet; the import has to create it along with the project's
    // folder.
    other.mediaRoot = path("other machine/media");
    ASSERT_TRUE(importInto(other, archivePath)) << lastMessage().toStdString();

    const QString unpacked = other.mediaRoot + QStringLiteral("/Talk");
    ASSERT_EQ(other.opened, QStringList { unpacked + QStringLiteral("/Talk.hvo") });
    EXPECT_EQ(lastMessage(), QStringLiteral("Project imported to ") + unpacked);

    QMap<QString, QByteArray> expected = tree(mediaFolder);
    QMap<QString, QByteArray> actual = tree(unpacked);
    // Taken out after checking that it was there, because the media folder it is compared with has
    // no project file. What is left must match exactly.
    EXPECT_TRUE(actual.remove(QStringLiteral("Talk.hvo"))) << "the project file is at the top";
    // The names are compared first, since a failure there prints them. The contents are compared
    // as a plain true or false, which keeps hundreds of kilobytes of binary data out of the
    // output.
    EXPECT_EQ(actual.keys(), expected.keys());
    EXPECT_TRUE(actual == expected) << "file contents differ";

    const Project& before = host.project;
    const Project& after = other.project;
    EXPECT_EQ(after.mediaPath, unpacked);
    // The folder name was free on this machine, so the project keeps its name; compare the import
    // under a free name, where it changes.
    EXPECT_EQ(after.projectName, before.projectName);
    EXPECT_EQ(after.title, before.title);
    EXPECT_EQ(after.presenter, before.presenter);
    EXPECT_EQ(after.description, before.description);
    EXPECT_EQ(after.mediaType, before.mediaType);
    EXPECT_EQ(after.skew, before.skew);
    EXPECT_EQ(after.sync, before.sync);
    EXPECT_EQ(after.syncFile, before.syncFile);
    EXPECT_EQ(after.syncFormat, before.syncFormat);
    EXPECT_EQ(after.capIndex, before.capIndex);
    EXPECT_EQ(after.post, before.post);
    ASSERT_TRUE(after.slides);
    ASSERT_EQ(after.slides->count(), 2);
    EXPECT_EQ(after.slides->GetFilename(1), unpacked + QStringLiteral("/640_480/Slide1.jpg"));
    EXPECT_EQ(after.slides->GetFilename(2), unpacked + QStringLiteral("/640_480/Slide2.jpg"))
        << "a full path into the old media folder moves along";
    EXPECT_EQ(
        after.slides->GetVideoFilename(2), unpacked + QStringLiteral("/clips/deep/er/é clip.avi"));
    for (short i = 1; i <= 2; ++i)
        EXPECT_TRUE(QFileInfo(after.slides->GetFilename(i)).isFile()) << i;
}

TEST_F(ArchiveTest, PackReportsProgressUpToTheTotalOfTheFiles)
{
    // The total counts bytes of file content, the project file included. Folders add nothing to
    // it.
    qint64 expectedTotal = QFileInfo(host.project.projectFilePath).size();
    for (const QByteArray& content : std::as_const(media))
        expectedTotal += content.size();
    std::vector<std::pair<qint64, qint64>> calls;
    ASSERT_EQ(ArchiveFile::Pack(archivePath, mediaFolder, host.project.projectFilePath,
                  [&](qint64 done, qint64 total) { calls.emplace_back(done, total); }),
        QString());
    ASSERT_GT(calls.size(), 2u) << "a large file reports more than once";
    EXPECT_EQ(calls.back(), std::make_pair(expectedTotal, expectedTotal));
    // Equal neighbours are allowed, as an empty file moves the count by nothing; going backwards
    // is not.
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_LE(calls[i - 1].first, calls[i].first);
}

// What killed programs left half-written (a render's output in the media
// folder, an import's folder beside it, an export's archive) and what this
// program is still writing goes into no archive, nor do their lock files. An
// export and an import take away what killed ones left where they write. The
// user's own files whose names look like what earlier versions left are the
// user's: an export leaves them where it writes and packs them with the media.
TEST_F(ArchiveTest, NoHalfWrittenFileGoesIntoTheArchiveAndKilledOnesLitterGoes)
{
    // Lives until the end of the test, so for the export and the import its file is one that this
    // program is still writing.
    PartialFile writing(mediaFolder + QStringLiteral("/preview.mp4"), QStringLiteral("mp4"));
    ASSERT_TRUE(writing.isValid()) << writing.errorString().toStdString();
    writeFile(writing.path(), "being written");
    // Two files left by killed writers, one at the top and one in a sub-folder, and the one still
    // being written. An empty path among them would mean that a leftover could not be made, which
    // the next check catches.
    const QStringList inMedia = {
        leaveLeftover(mediaFolder + QStringLiteral("/final.avi"), noise(5000)),
        leaveLeftover(mediaFolder + QStringLiteral("/640_480/Slide9.jpg")),
        writing.path(),
    };
    ASSERT_FALSE(inMedia.contains(QString()));
    // Left for Talk-2, the very name the import will be offered, since Talk is taken. The leftover
    // has a name of its own and so must not push the offer on to Talk-3.
    const QString unpacking = leaveLeftover(mediaRoot + QStringLiteral("/Talk-2"), "half unpacked", "Talk.hvo");
    ASSERT_FALSE(unpacking.isEmpty());
    ASSERT_FALSE(leaveLeftover(archivePath, noise(3000)).isEmpty());
    ASSERT_TRUE(seedLookalikes(outFolder));
    ASSERT_TRUE(seedLookalikes(mediaFolder));

    ASSERT_TRUE(exportTo(outFolder));
    QStringList left = hiddenNames(outFolder);
    // The lookalikes are expected to stay, so they are taken off the list by the first part of
    // their path; whatever is left after that is litter the export should have removed.
    for (const Lookalike& l : kLookalikes)
        left.removeOne(QString::fromUtf8(l.path).section(QLatin1Char('/'), 0, 0));
    EXPECT_EQ(left, QStringList()) << "a killed export's archive stayed";
    EXPECT_EQ(lookalikesChanged(outFolder).toStdString(), "");
    FakeHost other;
    other.mediaRoot = mediaRoot;
    prompter->answers = { QMessageBox::Yes };
    ASSERT_TRUE(importInto(other, archivePath)) << lastMessage().toStdString();
    EXPECT_FALSE(QFileInfo::exists(unpacking)) << "a killed import's folder stayed";
    EXPECT_EQ(hiddenNames(mediaRoot), QStringList()) << "a killed import's lock file stayed";

    // Of the media folder, all but the partial files and their lock files.
    QMap<QString, QByteArray> expected = tree(mediaFolder);
    // Each remove must find its file: the partial files are still in the media folder after the
    // export, and were merely kept out of the archive.
    for (const QString& file : inMedia)
        EXPECT_EQ(expected.remove(QDir(mediaFolder).relativeFilePath(file)), 1);
    int locks = 0;
    // keys() returns a list of its own, so entries can be removed from the map inside the loop.
    // The partial files are gone from it by now, which leaves their lock files as the names
    // isPartial accepts: one for each of the three.
    for (const QString& name : expected.keys()) {
        if (PartialFile::isPartial(QFileInfo(name).fileName()))
            locks += int(expected.remove(name));
    }
    EXPECT_EQ(locks, 3) << "the lock files of what is and was being written";
    QMap<QString, QByteArray> actual = tree(mediaRoot + QStringLiteral("/Talk-2"));
    // Renamed from Talk.hvo, since the project was imported under the free name.
    EXPECT_TRUE(actual.remove(QStringLiteral("Talk-2.hvo")));
    EXPECT_EQ(actual.keys(), expected.keys());
    EXPECT_EQ(lookalikesChanged(mediaRoot + QStringLiteral("/Talk-2")).toStdString(), "") << "the user's files were not packed";
    EXPECT_TRUE(QFileInfo::exists(writing.path())) << "a file still being written went";
}

struct SaveCase {
    const char* name;
    bool neverSaved;
    QMessageBox::StandardButton answer;
    // Whether a Save As gets a path; it matters only for a project that was never saved.
    bool saveAsChosen;
    int saves;
    bool exported;
    // Tells which state was packed: "New title" exists in memory until it is saved, "Old title" is
    // what SetUp wrote to the disk. Empty where nothing is exported.
    const char* archivedTitle;
};
// Lets a failing case be printed by its name; without it the test library would print the bytes of
// the struct.
void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }

class ArchiveSaveTest : public ArchiveTest, public testing::WithParamInterface<SaveCase> { };

// The archive holds the project file as saved, so an unsaved project is saved
// first or, for changes only, left as last saved when the user says so.
TEST_P(ArchiveSaveTest, ExportSavesOrAsksFirst)
{
    const SaveCase& c = GetParam();
    host.project.title = QStringLiteral("New title");
    host.project.modified = true;
    // With no path and no file the export takes its first branch, which asks to save. The project
    // is marked as modified too, yet there must be one question and not two, as only one answer is
    // queued.
    if (c.neverSaved) {
        QFile::remove(host.project.projectFilePath);
        host.project.projectFilePath.clear();
        if (c.saveAsChosen)
            host.saveAsPath = path("projects/Talk.hvo");
    }
    prompter->answers.push_back(c.answer);

    EXPECT_EQ(exportTo(outFolder), c.exported);
    EXPECT_EQ(host.saves, c.saves);
    // The folder is asked for after the saving is settled, so a cancelled or failed save must not
    // show a picker.
    EXPECT_EQ(folderPickers(), c.exported ? 1 : 0);
    EXPECT_EQ(QFileInfo::exists(archivePath), c.exported);
    if (c.exported) {
        EXPECT_EQ(archivedTitle(archivePath), QString::fromUtf8(c.archivedTitle));
    }
}

// In ModifiedNo the export goes on without a save and packs the old title. In
// NeverSavedSaveAsCancelled the user agrees to save but picks no path: one save is asked for, it
// returns false and the export ends.
INSTANTIATE_TEST_SUITE_P(Cases, ArchiveSaveTest,
    testing::Values(SaveCase { "NeverSavedOk", true, QMessageBox::Ok, true, 1, true, "New title" },
        SaveCase { "NeverSavedCancel", true, QMessageBox::Cancel, true, 0, false, "" },
        SaveCase { "NeverSavedSaveAsCancelled", true, QMessageBox::Ok, false, 1, false, "" },
        SaveCase { "ModifiedYes", false, QMessageBox::Yes, true, 1, true, "New title" },
        SaveCase { "ModifiedNo", false, QMessageBox::No, true, 0, true, "Old title" },
        SaveCase { "ModifiedCancel", false, QMessageBox::Cancel, true, 0, false, "" }),
    [](const testing::TestParamInfo<SaveCase>& info) { return info.param.name; });

TEST_F(ArchiveTest, ExistingArchiveIsReplacedOnlyAfterYes)
{
    for (const auto answer : { QMessageBox::No, QMessageBox::Yes }) {
        // Written anew in each round, so that the Yes round also starts from a file that has to be
        // replaced.
        writeFile(archivePath, "old archive");
        prompter->answers.push_back(answer);
        EXPECT_EQ(exportTo(outFolder), answer == QMessageBox::Yes);
        EXPECT_TRUE(prompter->messages().contains(
            QStringLiteral("The file %1 already exists. Do you wish to overwrite?")
                .arg(archivePath)));
        if (answer == QMessageBox::No) {
            EXPECT_EQ(readFile(archivePath), QByteArray("old archive"));
        } else {
            EXPECT_EQ(archivedTitle(archivePath), QStringLiteral("Old title"));
        }
    }
}

class ArchiveExportFailureTest : public ArchiveTest,
                                 public testing::WithParamInterface<const char*> {
protected:
    // Each way of failing, set up; the folder to pick is returned.
    QString arrange(const std::string& name)
    {
        if (name == "TargetIsAFolder") {
            // Creates Talk.oar as a folder with a file in it. The export sees that the name exists
            // and asks, so a Yes is needed to get as far as the failure.
            writeFile(archivePath + QStringLiteral("/keep.txt"), "kept");
            prompter->answers.push_back(QMessageBox::Yes);
        } else if (name == "TargetFolderMissing") {
            // Nothing exists at the archive's path, so no question comes up and the writing itself
            // has to fail.
            return path("no such folder");
        } else if (name == "MediaFileUnreadableMidway") {
            // Sorted after the other media, so part of the archive is written.
            EXPECT_TRUE(QFile::link(path("nowhere"), mediaFolder + QStringLiteral("/zz broken")));
            // The overwrite is agreed to and then fails midway; the old archive must come out of
            // that unchanged.
            writeFile(archivePath, "old archive");
            prompter->answers.push_back(QMessageBox::Yes);
        } else if (name == "SpecialFileInMedia") {
            // A pipe has no content to pack, and reading it would wait for a writer, so the export
            // must refuse it and not open it.
            EXPECT_EQ(::mkfifo(QFile::encodeName(mediaFolder + QStringLiteral("/pipe")).constData(),
                          0644),
                0);
        }
        return outFolder;
    }
};

// Whatever fails, the user reads why and no partial archive is left; an
// archive that was there stays whole.
TEST_P(ArchiveExportFailureTest, FailureIsReportedAndLeavesNothingBehind)
{
    const QString folder = arrange(GetParam());
    // Taken after the failure was set up, and of the whole temporary folder, so a stray file
    // beside the archive, in the media folder or near the project would show.
    const auto before = tree(path("."));
    EXPECT_FALSE(exportTo(folder));
    EXPECT_TRUE(lastMessage().startsWith(QStringLiteral("Export failed: ")))
        << lastMessage().toStdString();
    // More than ten characters must follow the prefix, so a bare "Export failed: " with no reason
    // doesn't pass.
    EXPECT_GT(lastMessage().size(), QStringLiteral("Export failed: ").size() + 10);
    EXPECT_EQ(tree(path(".")).keys(), before.keys());
    EXPECT_TRUE(tree(path(".")) == before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveExportFailureTest,
    testing::Values("TargetIsAFolder", "TargetFolderMissing", "MediaFileUnreadableMidway",
        "SpecialFileInMedia"),
    [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The folder the archive would unpack into exists (here it is the exporting
// project's own): the import offers the first free name; No leaves everything
// as it was, Yes imports the project under that name and says where it went.
TEST_F(ArchiveTest, ImportIntoAnExistingFolderOffersAFreeName)
{
    ASSERT_TRUE(exportTo(outFolder));
    const auto before = tree(mediaRoot);
    const auto ownFolder = tree(mediaFolder);
    prompter->answers = { QMessageBox::No };
    // The host's media root already holds the exporting project's folder Talk, which is what
    // brings up the question.
    EXPECT_FALSE(importInto(host, archivePath));
    EXPECT_EQ(lastMessage(),
        QStringLiteral("The folder %1 already exists. Import the project as \"Talk-2\" into %2 "
                       "instead?")
            .arg(mediaFolder, mediaRoot + QStringLiteral("/Talk-2")));
    EXPECT_TRUE(tree(mediaRoot) == before);
    EXPECT_TRUE(host.opened.isEmpty());

    struct Case {
        const char* name;
    };
    // Talk-2 is taken by the first Yes, so the second offers Talk-3.
    for (const Case& c : { Case { "Talk-2" }, Case { "Talk-3" } }) {
        SCOPED_TRACE(c.name);
        const QString name = QLatin1String(c.name);
        const QString unpacked = mediaRoot + QLatin1Char('/') + name;
        FakeHost other;
        other.mediaRoot = mediaRoot;
        prompter->answers = { QMessageBox::Yes };
        ASSERT_TRUE(importInto(other, archivePath)) << lastMessage().toStdString();
        // On success the last message is the one that says where the project went, so the question
        // is the one before it.
        EXPECT_TRUE(prompter->messages().at(prompter->messages().size() - 2).contains(unpacked));
        EXPECT_EQ(lastMessage(), QStringLiteral("Project imported to ") + unpacked);
        ASSERT_EQ(other.opened, QStringList { unpacked + QLatin1Char('/') + name + QStringLiteral(".hvo") });
        // The project file was renamed to match the new folder, not copied, so the old name must
        // be gone.
        EXPECT_FALSE(QFileInfo::exists(unpacked + QStringLiteral("/Talk.hvo")));
        EXPECT_EQ(other.project.projectName, name);
        EXPECT_EQ(other.project.title, host.project.title);
        EXPECT_EQ(other.project.mediaPath, unpacked);
        ASSERT_TRUE(other.project.slides);
        // The exporting folder still exists here, so a path that was not rewritten would also find
        // a file, but the other project's. Comparing the path itself catches that.
        EXPECT_EQ(other.project.slides->GetFilename(2), unpacked + QStringLiteral("/640_480/Slide2.jpg"));
        EXPECT_EQ(tree(unpacked).value(QStringLiteral("capture1.wmv")), media.value(QStringLiteral("capture1.wmv")));
    }
    // The project that was there is untouched.
    EXPECT_TRUE(tree(mediaFolder) == ownFolder);
}

struct MaliciousCase {
    const char* name;
    // A function and not a ready list, since the temporary folder's path is known only once the
    // test runs.
    std::vector<ZipEntry> (*entries)(const QByteArray& outside);
    const char* refusedEntry; // how the message names the entry refused
};
void PrintTo(const MaliciousCase& c, std::ostream* out) { *out << c.name; }

class ArchiveMaliciousTest : public ArchiveTest,
                             public testing::WithParamInterface<MaliciousCase> { };

// Each archive carries a harmless project file first and then an entry that
// would write to the folder "outside" beside the media root.
TEST_P(ArchiveMaliciousTest, EntriesLeavingTheTargetRefuseTheWholeArchive)
{
    const QString outside = path("outside");
    // The folder must exist, so that an entry that got out would really leave a file there and
    // show up in the tree.
    ASSERT_TRUE(QDir().mkpath(outside));
    const QString evil = path("Evil.oar");
    // The harmless entry comes first, so an import that checked entries one at a time while
    // unpacking would already have written something when it met the bad one.
    std::vector<ZipEntry> entries { { "Evil.hvo", ZipEntry::File, "<PROJECT/>", {} } };
    for (ZipEntry& e : GetParam().entries(QFile::encodeName(outside)))
        entries.push_back(std::move(e));
    writeZip(evil, entries);

    const auto before = tree(path("."));
    EXPECT_FALSE(importInto(host, evil));
    EXPECT_TRUE(lastMessage().startsWith(
        QStringLiteral("Import failed: The archive %1 was refused: ").arg(evil)))
        << lastMessage().toStdString();
    EXPECT_TRUE(tree(path(".")) == before) << "nothing was written anywhere";
    EXPECT_TRUE(lastMessage().contains(QString::fromUtf8(GetParam().refusedEntry)))
        << lastMessage().toStdString();
    EXPECT_TRUE(host.opened.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveMaliciousTest,
    testing::Values(MaliciousCase { "DotDot",
                        [](const QByteArray&) {
                            // Evil.oar would unpack to media/Evil. The first ".." leads to media,
                            // the second to the temporary folder, and the rest to
                            // outside/evil.txt. The closing quote in the expected text pins the
                            // end of the name shown.
                            return std::vector<ZipEntry> { { "../../outside/evil.txt",
                                ZipEntry::File, "x", {} } };
                        },
                        "../../outside/evil.txt\"" },
        MaliciousCase { "DotDotInside",
            [](const QByteArray&) {
                // Starts inside the target: from media/Evil/sub the three ".." lead to Evil, to
                // media and to the temporary folder. A check of just the start of the name would
                // miss it.
                return std::vector<ZipEntry> { { "sub/", ZipEntry::Folder, {}, {} },
                    { "sub/../../../outside/evil.txt", ZipEntry::File, "x", {} } };
            },
            "sub/../../../outside/evil.txt\"" },
        MaliciousCase { "Absolute",
            [](const QByteArray& outside) {
                return std::vector<ZipEntry> { { outside + "/evil.txt", ZipEntry::File, "x", {} } };
            },
            "/outside/evil.txt\"" },
        MaliciousCase { "Backslashes",
            [](const QByteArray&) {
                // On Unix a backslash is an ordinary character in a file name, yet it must count
                // as a separator here. The message shows the name with forward slashes.
                return std::vector<ZipEntry> { { "..\\..\\outside\\evil.txt", ZipEntry::File, "x",
                    {} } };
            },
            "../../outside/evil.txt\"" },
        MaliciousCase { "SymlinkThenThroughIt",
            [](const QByteArray& outside) {
                // The second name has no ".." and looks harmless; it would leave the target
                // through the link made before it. The link itself is what gets refused.
                return std::vector<ZipEntry> { { "link", ZipEntry::Symlink, {}, outside },
                    { "link/evil.txt", ZipEntry::File, "x", {} } };
            },
            "link\" is a link" },
        MaliciousCase { "SymlinkToAFile",
            [](const QByteArray& outside) {
                // A link is refused even when no later entry goes through it.
                return std::vector<ZipEntry> { { "notes.txt", ZipEntry::Symlink, {},
                    outside + "/evil.txt" } };
            },
            "notes.txt\" is a link" }),
    [](const testing::TestParamInfo<MaliciousCase>& info) { return info.param.name; });

TEST_F(ArchiveTest, AnArchiveThatIsNoReadableFileIsRefusedWithTheReason)
{
    // Each of these would mislead a plain open and read: the device never ends, a pipe waits for a
    // writer, and a folder or socket has no content to read. The empty name stands for the
    // temporary folder itself.
    const struct {
        QString archive;
        QString reason;
    } cases[] = {
        {"/dev/zero", "The archive cannot be unpacked: /dev/zero is not a regular file."},
        {path("gone.oar"), "The archive cannot be unpacked: " + path("gone.oar") + " does not exist."},
        {path(""), "The archive cannot be unpacked: " + QDir::toNativeSeparators(path("")) + " is not a regular file."},
        {path("pipe.oar"), "The archive cannot be unpacked: " + path("pipe.oar") + " is not a regular file."},
        {path("socket.oar"), "The archive cannot be unpacked: " + path("socket.oar") + " is not a regular file."},
    };
    ASSERT_TRUE(testsupport::makePipe(path("pipe.oar")));
    testsupport::SocketFile listening(path("socket.oar"));
    ASSERT_TRUE(listening.isValid());
    // If the unpacking does open the pipe, the watchdog notes it, and the check after the loop
    // turns that into a failure.
    testsupport::PipeWatchdog watchdog(path("pipe.oar"), 5000);
    for (const auto& c : cases) {
        EXPECT_EQ(ArchiveFile::Unpack(c.archive, path("target")), c.reason);
        EXPECT_FALSE(QFileInfo::exists(path("target")));
    }
    EXPECT_FALSE(watchdog.fired()) << "the import waited in open() for a writer of the pipe";
}

// A name of thousands of characters is shortened in what the user is told, whichever
// check or failure names it.
TEST_F(ArchiveTest, AHugeEntryNameIsShortenedInTheMessage)
{
    const QByteArray huge(10000, 'n');
    const struct {
        const char* what;
        std::vector<ZipEntry> entries;
    } cases[] = {
        {"too long to be written", {{"Long.hvo", ZipEntry::File, "<PROJECT/>", {}}, {huge, ZipEntry::File, "x", {}}}},
        {"leaving the folder", {{"Long.hvo", ZipEntry::File, "<PROJECT/>", {}}, {"../" + huge, ZipEntry::File, "x", {}}}},
        {"a link", {{"Long.hvo", ZipEntry::File, "<PROJECT/>", {}}, {huge, ZipEntry::Symlink, {}, "/etc/passwd"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = path("fits.oar");
        writeZip(archive, c.entries);
        const QString message = ArchiveFile::Unpack(archive, path("target"));
        EXPECT_FALSE(message.isEmpty());
        // The limit leaves room for the archive's path and the reason around the shortened name,
        // while 10,000 characters would go far past it.
        EXPECT_LT(message.size(), 600) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("nnnnnnnnnn...nnnnnnnnnn"))) << message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path("target")));
        QFile::remove(archive);
    }
}

// An entry whose name the file system cannot hold (a file or folder name of more than 255
// bytes, a path in the target folder of more than 4095) refuses the whole archive, saying
// so, before anything is written; names up to those lengths unpack.
TEST_F(ArchiveTest, EntryNamesTooLongToUnpackRefuseTheWholeArchive)
{
    // Exactly the longest name that is still allowed, used below for the entry that must unpack.
    const QByteArray longest(255, 'n');
    // The longest path that the target folder can hold, with its folder's.
    const QString unpacked = mediaRoot + QStringLiteral("/fits");
    // Lengths are counted in bytes as the file system sees them, hence the encoded form. The
    // folder is named after fits.oar, so the import computes the same target.
    const QByteArray target = QFile::encodeName(unpacked);
    // Fifteen folder names of 254 bytes, each with a slash, make 15 * 255 = 3825 bytes; the last
    // name fills up to 4095 with the target and its slash. For a target of 40 bytes that is 4095 -
    // 40 - 1 - 3825 = 229 letters. Linux's limit of 4096 includes the closing null. The target
    // must have 14 to 268 bytes to keep the last name within 1 to 255.
    const QByteArray deepest = (QByteArray(254, 'd') + '/').repeated(15)
        + QByteArray(4095 - target.size() - 1 - 255 * 15, 'f');
    const struct {
        const char* name;
        QByteArray entry;
        const char* shown; // how the message names it
    } cases[] = {
        {"a name of 10,000 characters", QByteArray(10000, 'n'), "nnnnnnnnnn...nnnnnnnnnn"},
        {"a folder name of 256 characters", QByteArray(256, 'd') + "/notes.txt", "dddddddddd...dddddddddd"},
        {"a path of 4,096 characters in the folder", deepest + 'f', "dddddddddd...ffffffffff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = path("fits.oar");
        writeZip(archive, {{"fits.hvo", ZipEntry::File, "<PROJECT/>", {}}, {c.entry, ZipEntry::File, "x", {}}});
        const auto before = tree(path("."));
        EXPECT_FALSE(importInto(host, archive));
        const QString message = lastMessage();
        EXPECT_TRUE(message.startsWith(QStringLiteral("Import failed: The archive %1 was refused: its entry \"").arg(archive)))
            << message.toStdString();
        EXPECT_TRUE(message.endsWith(QStringLiteral("\" has a name too long to unpack."))) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromLatin1(c.shown))) << message.toStdString();
        EXPECT_TRUE(tree(path(".")) == before) << "nothing was written anywhere";
        EXPECT_TRUE(host.opened.isEmpty());
        QFile::remove(archive);
    }

    const QString fits = path("fits.oar");
    // Both limits met exactly, in one archive: the check must not be off by one on the strict
    // side. The contents differ, so the two files can't be mistaken for one another.
    writeZip(fits, {{"fits.hvo", ZipEntry::File, "<PROJECT/>", {}}, {longest, ZipEntry::File, "n", {}},
                    {deepest, ZipEntry::File, "f", {}}});
    EXPECT_EQ(ArchiveFile::Unpack(fits, unpacked), QString());
    EXPECT_EQ(readFile(unpacked + QLatin1Char('/') + QString::fromLatin1(longest)), "n");
    EXPECT_EQ(readFile(unpacked + QLatin1Char('/') + QString::fromLatin1(deepest)), "f");
}

class ArchiveDamagedTest : public ArchiveTest, public testing::WithParamInterface<const char*> { };

// A damaged archive is reported and leaves no folder behind, also when it
// breaks only after part of it was unpacked.
TEST_P(ArchiveDamagedTest, DamagedArchiveIsReportedAndLeavesNothing)
{
    // The damage is done to a real archive, so the cut and the flipped byte fall into data that
    // was good before.
    ASSERT_TRUE(exportTo(outFolder));
    QByteArray bytes = readFile(archivePath);
    // A std::string, so that the comparisons below are of text and not of pointers.
    const std::string kind = GetParam();
    if (kind == "NotAnArchive")
        bytes = "this is not a zip file at all";
    else if (kind == "Empty")
        bytes.clear();
    else if (kind == "Truncated")
        bytes.truncate(bytes.size() / 2);
    else if (kind == "DataFlipped") // inside the large media file's data
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
    // A name not yet taken in the media root, so no question comes up and the import goes straight
    // to unpacking.
    const QString damaged = path("Damaged.oar");
    writeFile(damaged, bytes);

    const auto before = tree(mediaRoot);
    EXPECT_FALSE(importInto(host, damaged));
    EXPECT_TRUE(lastMessage().startsWith(QStringLiteral("Import failed: ")))
        << lastMessage().toStdString();
    EXPECT_TRUE(tree(mediaRoot) == before);
    EXPECT_TRUE(host.opened.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveDamagedTest,
    testing::Values("NotAnArchive", "Empty", "Truncated", "DataFlipped"),
    [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Makes the zip at `path` state 1000 bytes as the unpacked size of each
// entry whose name starts with `prefix`, in its local header and in the
// central directory, whatever the entry really holds.
void understateSizes(const QString& path, const QByteArray& prefix)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray zip = file.readAll();
    // Zip stores its numbers low byte first, whatever the machine. Reading them through these
    // helpers also does without any alignment of the position.
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(zip.constData() + at); };
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(zip.constData() + at); };
    // Searched from the back, since the end record is the last part of the file and the packed
    // data before it could hold the same four bytes.
    const qsizetype end = zip.lastIndexOf("PK\x05\x06");
    ASSERT_GE(end, 0) << "no end of central directory";
    // The end record gives the start of the central directory at byte 16 and the number of its
    // entries at byte 10.
    qsizetype at = u32(end + 16);
    int patched = 0;
    for (int n = u16(end + 10); n > 0; --n) {
        ASSERT_EQ(zip.mid(at, 4), QByteArray("PK\x01\x02"));
        const quint16 nameLength = u16(at + 28);
        if (zip.mid(at + 46, nameLength).startsWith(prefix)) {
            // The central entry tells where the local header lies. The unpacked size stands in
            // both, at byte 24 and byte 22, and both are changed so that neither gives the real
            // size away.
            const qsizetype local = u32(at + 42);
            ASSERT_EQ(zip.mid(local, 4), QByteArray("PK\x03\x04"));
            qToLittleEndian<quint32>(1000, zip.data() + at + 24);
            qToLittleEndian<quint32>(1000, zip.data() + local + 22);
            ++patched;
        }
        // A central entry is 46 fixed bytes followed by the name, the extra field and the comment.
        // For "zeros1.bin" with neither of the last two, the next entry starts 56 bytes on.
        at += 46 + nameLength + u16(at + 30) + u16(at + 32);
    }
    // If no name matched, the archive would still be honest and the test would check nothing of
    // what it is for.
    ASSERT_GT(patched, 0);
    ASSERT_TRUE(file.seek(0));
    // The patched numbers keep their width, so the file is overwritten in place at its old length.
    ASSERT_EQ(file.write(zip), zip.size());
}

// Cuts the end record off the zip at `path`, so that a reader goes by the
// local headers alone.
void cutEndRecord(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qsizetype end = file.readAll().lastIndexOf("PK\x05\x06");
    ASSERT_GE(end, 0) << "no end of central directory";
    // Everything from the end record on goes. The central directory's entries stay in the file,
    // but nothing tells a reader where they begin.
    ASSERT_TRUE(file.resize(end));
}

// Archives that unpack to far more than their own size: 16 MB is always
// allowed, and beyond that up to 100 times the archive's size. Zeros pack to
// about a thousandth of their size. The bytes actually unpacked are held to
// the same bound when the headers state no size; an entry holding more than
// its header states is refused too.
struct BombCase {
    // True leaves the archive as written, Understated patches the finished file, and LeftOut
    // writes no sizes and then cuts the end record, because the central directory would state them
    // after all.
    enum class Sizes { True, Understated, LeftOut };
    const char* name;
    std::vector<int> megabytes; // zero-filled files in the archive
    bool accepted;
    Sizes sizes = Sizes::True; // what the headers of those files state
    const char* reason = nullptr; // of the refusal; none: the bound's
};

void PrintTo(const BombCase& c, std::ostream* out)
{
    *out << c.name;
}

class ArchiveBombTest : public ArchiveTest, public testing::WithParamInterface<BombCase> { };

TEST_P(ArchiveBombTest, UnpackingPastTheBoundIsRefusedAndLeavesNothing)
{
    // A real project file, so that the accepted cases can be opened after unpacking and the import
    // as a whole succeeds.
    std::vector<ZipEntry> entries { { "Bomb.hvo", ZipEntry::File, readFile(path("projects/Talk.hvo")), {} } };
    int k = 0;
    const BombCase::Sizes sizes = GetParam().sizes;
    for (int mb : GetParam().megabytes)
        entries.push_back({ QByteArray("zeros") + QByteArray::number(++k) + ".bin", ZipEntry::File,
            QByteArray(mb * 1024 * 1024, '\0'), {}, sizes == BombCase::Sizes::LeftOut });
    const QString bomb = path("Bomb.oar");
    writeZip(bomb, entries);
    // Below 160 KB, 100 times the archive's size is less than 163840 * 100 = 16,384,000 bytes,
    // which is under 16 MB (16,777,216). So the fixed 16 MB is the bound in all these cases, as
    // the expected message says.
    ASSERT_LT(QFileInfo(bomb).size(), 160 * 1024) << "the zeros did not pack as expected";
    // Patched after the size check on the finished zip. The wrapper is needed because a failed
    // ASSERT in the helper returns from the helper alone, and the test would go on with an
    // unpatched file.
    if (sizes == BombCase::Sizes::Understated)
        ASSERT_NO_FATAL_FAILURE(understateSizes(bomb, "zeros"));
    if (sizes == BombCase::Sizes::LeftOut)
        ASSERT_NO_FATAL_FAILURE(cutEndRecord(bomb));

    const auto before = tree(mediaRoot);
    EXPECT_EQ(importInto(host, bomb), GetParam().accepted) << lastMessage().toStdString();
    if (GetParam().accepted) {
        EXPECT_TRUE(QFileInfo(mediaRoot + QStringLiteral("/Bomb/zeros1.bin")).isFile());
        // The checks below are for a refusal: an accepted import has changed the media root and
        // opened a project.
        return;
    }
    if (GetParam().reason) {
        // The stated 1000 bytes keep the total far below the bound, so the refusal must come from
        // the entry holding more than it states, and the message names that entry.
        EXPECT_TRUE(lastMessage().contains(QLatin1String(GetParam().reason))) << lastMessage().toStdString();
    } else {
        EXPECT_EQ(lastMessage(),
            QStringLiteral("Import failed: The archive %1 was refused: it unpacks to more than "
                           "16777216 bytes, over 100 times its own size.")
                .arg(bomb));
    }
    EXPECT_TRUE(tree(mediaRoot) == before);
    EXPECT_TRUE(host.opened.isEmpty());
}

// One file of 40 MB is over the 16 MB by itself; five of 4 MB are each under it but make 20 MB, so
// the sum must be what counts. 15 MB and the small project file stay within it.
INSTANTIATE_TEST_SUITE_P(Cases, ArchiveBombTest,
    testing::Values(BombCase { "OneLargeFile", { 40 }, false },
        BombCase { "ManyFilesInAll", { 4, 4, 4, 4, 4 }, false },
        BombCase { "WithinTheBound", { 15 }, true },
        BombCase { "SizesLeftOut", { 40 }, false, BombCase::Sizes::LeftOut },
        BombCase { "ManyFilesInAllSizesLeftOut", { 4, 4, 4, 4, 4 }, false, BombCase::Sizes::LeftOut },
        BombCase { "WithinTheBoundSizesLeftOut", { 15 }, true, BombCase::Sizes::LeftOut },
        BombCase { "SizesUnderstated", { 40 }, false, BombCase::Sizes::Understated,
            "zeros1.bin could not be unpacked" }),
    [](const testing::TestParamInfo<BombCase>& info) { return std::string(info.param.name); });

// Media that does not pack smaller, onto a disk of 72 MB: unpacking must
// leave 64 MB of it free, so 8 MB can be used.
TEST_F(ArchiveTest, ImportNeedsRoomOnTheDiskOfTheMediaRoot)
{
    FullDisk disk("size=72m");
    ASSERT_TRUE(disk.isValid()) << disk.error().toStdString();
    const QString small = disk.path();
    // Replaces the fixture's media root, so neither folder name is taken there and no question is
    // asked.
    host.mediaRoot = small;

    const QString fits = path("Fits.oar");
    // 4 MB and the 64 MB to be kept free make 68 of the disk's 72 MB, so this fits. The 10 MB of
    // the other archive would need 74. Both are under the 16 MB that is always allowed, so the
    // disk alone decides.
    writeZip(fits, { { "Fits.hvo", ZipEntry::File, readFile(path("projects/Talk.hvo")), {} },
                       { "capture1.wmv", ZipEntry::File, noise(4 * 1024 * 1024), {} } });
    const QString tooBig = path("TooBig.oar");
    writeZip(tooBig, { { "TooBig.hvo", ZipEntry::File, readFile(path("projects/Talk.hvo")), {} },
                         { "capture1.wmv", ZipEntry::File, noise(10 * 1024 * 1024), {} } });

    // The refused import comes first, and the disk must be empty after it; the second then has the
    // full room and shows that the limit isn't simply refusing everything.
    EXPECT_FALSE(importInto(host, tooBig));
    EXPECT_EQ(lastMessage(),
        QStringLiteral("Import failed: The archive %1 cannot be unpacked: it needs more room than "
                       "the disk of %2 has free.")
            .arg(tooBig, small));
    EXPECT_TRUE(tree(small).isEmpty());
    EXPECT_TRUE(host.opened.isEmpty());

    EXPECT_TRUE(importInto(host, fits)) << lastMessage().toStdString();
    EXPECT_EQ(readFile(small + QStringLiteral("/Fits/capture1.wmv")).size(), 4 * 1024 * 1024);
}

} // namespace

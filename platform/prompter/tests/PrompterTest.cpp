/*
 * Checks the conversion of filters, the wording for files of cancelled work, the swapping of
 * prompters and the real Qt dialogs. The dialog tests need a running QApplication: message() and
 * the file dialogs block in an event loop of their own, so a timer started beforehand acts as the
 * user from inside that loop, closing the box or reading and rejecting the dialog. The file dialog
 * tests turn native dialogs off, since only Qt's own dialog has widgets that can be searched.
 */
#include "Cancelling.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QDir>
#include <QFileDialog>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

TEST(Prompter, ConvertsCommonDialogFilters)
{
    // The row with "(.ohv)" takes both branches on the parenthesis: "Orbette Project (.hvo)" is
    // cut before it at position 16, while "(.ohv)" has it at 0 and keeps the text inside, giving
    // ".ohv (*.ohv)".
    const struct {
        const char* filter;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"Projects (*.hvo)|*.hvo", "Projects (*.hvo)"},
        {"Projects|*.hvo;*.ohv|All files|*.*", "Projects (*.hvo *.ohv);;All files (*.*)"},
        // The pattern part decides, whatever the description shows.
        {"Pictures (*.png)|*.png;*.jpg", "Pictures (*.png *.jpg)"},
        // The forms the suite's dialogs pass: a closing "|", a description that is only
        // parentheses, and filters already in Qt's form.
        {"Presentations (.pptx, .ppt, .odp)|*.pptx;*.ppt;*.odp|All Files|*.*|",
         "Presentations (*.pptx *.ppt *.odp);;All Files (*.*)"},
        {"Orbette Project (.hvo)|*.hvo|(.ohv)|*.ohv|", "Orbette Project (*.hvo);;.ohv (*.ohv)"},
        {"Projects (*.hvo);;All (*)", "Projects (*.hvo);;All (*)"},
        {"Projects (*.hvo *.ohv)", "Projects (*.hvo *.ohv)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Prompter::toQtFilter(QString::fromUtf8(c.filter)), QString::fromUtf8(c.expected))
            << c.filter;
}

// What a cancelled piece of work says of the files it was to write: those there are as they
// were, the others were not made, and a mixed set says both.
TEST(Cancelling, FilesAsTheyWereSaysWhichAreThereAndWhichWereNotMade)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Only a.mp4 and b.mp4 exist, and opening them for writing is enough to make them; the x, y
    // and z names below stand for files that were never made.
    for (const char* name : {"a.mp4", "b.mp4"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Two missing files read "Neither ... nor", three "None of"; a mixed set names the present
    // ones first whatever the order of the paths, as the row x.mp4, a.mp4 shows.
    const struct {
        QStringList names;
        const char* said;
    } cases[] = {
        {{"a.mp4"}, "a.mp4 in the media folder is as it was."},
        {{"a.mp4", "b.mp4"}, "a.mp4 and b.mp4 in the media folder are as they were."},
        {{"x.mp4"}, "x.mp4 was not made."},
        {{"x.mp4", "y.mp4"}, "Neither x.mp4 nor y.mp4 was made."},
        {{"x.mp4", "y.mp4", "z.mp3"}, "None of x.mp4, y.mp4 and z.mp3 was made."},
        {{"x.mp4", "a.mp4"}, "a.mp4 in the media folder is as it was; x.mp4 was not made."},
        {{"a.mp4", "x.mp4", "b.mp4", "y.mp4"},
         "a.mp4 and b.mp4 in the media folder are as they were; x.mp4 and y.mp4 were not made."},
        {{}, ""},
    };
    for (const auto& c : cases) {
        QStringList paths;
        for (const QString& name : c.names)
            paths << dir.filePath(name);
        EXPECT_EQ(cancelling::filesAsTheyWere(paths, QStringLiteral("the media folder")), QString::fromLatin1(c.said))
            << c.said;
    }
}

TEST(Prompter, InstalledPrompterAnswersAndIsRestored)
{
    // The scoped object holds the previous prompter rather than destroying it, so the same address
    // must come back at the end.
    Prompter* before = &Prompter::instance();
    {
        ScopedScriptedPrompter scripted;
        // No is queued because an empty queue would answer Yes to this question, and the check
        // could not tell a queued answer from a default.
        scripted->answers.push_back(QMessageBox::No);
        scripted->files.push_back(QStringLiteral("/tmp/a.hvo"));

        EXPECT_EQ(Prompter::instance().message(nullptr, "Save?", {},
                                               QMessageBox::Yes | QMessageBox::No),
                  QMessageBox::No);
        EXPECT_EQ(Prompter::instance().message(nullptr, "Done", {}, QMessageBox::Ok),
                  QMessageBox::Ok);
        EXPECT_EQ(Prompter::instance().openFile(nullptr, "Open", "/tmp", {}), "/tmp/a.hvo");
        // The call before used up the only queued file, so this one reads as cancelled.
        EXPECT_EQ(Prompter::instance().chooseFolder(nullptr, "Pick", "/tmp"), "");
        EXPECT_EQ(scripted->messages(), QStringList({"Save?", "Done"}));
        // Two messages, one open dialog and one folder dialog; messages() above leaves the last
        // two out.
        EXPECT_EQ(scripted->prompts.size(), 4);
    }
    EXPECT_EQ(&Prompter::instance(), before);
}

// Closing a question with its close box must read as Cancel, never as a Yes.
TEST(QtPrompter, ClosedMessageBoxAnswersCancel)
{
    QtPrompter prompter;
    // With a delay of 0 the timer fires only once an event loop runs, which is the one inside
    // exec(), when the box is already the active modal widget. It must be started before
    // message(), which does not return until the box closes.
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    EXPECT_EQ(prompter.message(nullptr, "Save changes?", {},
                               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                               Prompter::Icon::Question),
              QMessageBox::Cancel);
}

namespace {

// What the open file dialog lists, read once `awaited` shows (or after a bound), after
// which the dialog is cancelled. `open` runs the prompter call that shows the dialog.
struct Listing {
    QStringList names;
    QStringList filters;
    QString suffix;
    QString folder; // the folder the dialog shows
};

Listing listedBy(const std::function<void()>& open, const QStringList& awaited)
{
    Listing listing;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    // Each tick reads the dialog afresh, as Qt fills its file model from a background thread and
    // the first readings may be empty or partial.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
        if (!view || !view->model())
            return;
        listing.names.clear();
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            const QModelIndex index = view->model()->index(row, 0, root);
            // A file dialog can show entries that the filter or mode excludes as disabled ones, so
            // only those that can be chosen count.
            if (index.flags().testFlag(Qt::ItemIsEnabled))
                listing.names << index.data().toString();
        }
        listing.filters = dialog->nameFilters();
        listing.suffix = dialog->defaultSuffix();
        listing.folder = dialog->directory().canonicalPath();
        const bool all = std::all_of(awaited.begin(), awaited.end(),
                                     [&](const QString& n) { return listing.names.contains(n); });
        // Rejecting ends the dialog's exec(), so open() returns; the bound of 5000 ms lets a
        // missing name fail the caller's checks instead of keeping the dialog open.
        if (all || clock.elapsed() > 5000)
            dialog->reject();
    });
    poll.start(20);
    // Blocks until a tick rejects the dialog; the timer is local and stops on return, so no tick
    // writes to a listing that is gone.
    open();
    // The view's own order is not part of the check, so callers that compare whole lists give the
    // expected names sorted.
    listing.names.sort();
    return listing;
}

}  // namespace

// Every kind of file dialog takes the suite's filter text and lists the files it matches,
// and only those.
TEST(QtPrompter, FileDialogsListTheFilesTheirFilterMatches)
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // notes.txt matches the first entry of neither filter; talk.hvo must stay out of the slides,
    // and the two presentations out of the project.
    for (const char* name : {"talk.pptx", "old.ppt", "notes.txt", "talk.hvo"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString slides = "Presentations (.pptx, .ppt, .odp)|*.pptx;*.ppt;*.odp|All Files|*.*|";
    const QString project = "Orbette Project (.hvo)|*.hvo|";
    QtPrompter prompter;
    const QString folder = dir.path();

    const struct {
        const char* kind;
        std::function<void()> open;
        QStringList listed;
        QString firstFilter;
        QString suffix;
    } cases[] = {
        {"open", [&] { prompter.openFile(nullptr, "Select Slides", folder, slides, "ppt"); },
         {"old.ppt", "talk.pptx"}, "Presentations (*.pptx *.ppt *.odp)", "ppt"},
        {"open several", [&] { prompter.openFiles(nullptr, "Select Asset", folder, slides); },
         {"old.ppt", "talk.pptx"}, "Presentations (*.pptx *.ppt *.odp)", ""},
        {"save", [&] { prompter.saveFile(nullptr, "Create Project File", folder, project, "hvo"); },
         {"talk.hvo"}, "Orbette Project (*.hvo)", "hvo"},
        // A suffix given as a pattern is no suffix; one with a dot loses the dot.
        {"open, pattern suffix", [&] { prompter.openFile(nullptr, "Import File", folder, project, "*.*"); },
         {"talk.hvo"}, "Orbette Project (*.hvo)", ""},
        {"open, dotted suffix", [&] { prompter.openFile(nullptr, "Import File", folder, project, ".hvo"); },
         {"talk.hvo"}, "Orbette Project (*.hvo)", "hvo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const Listing listing = listedBy(c.open, c.listed);
        EXPECT_EQ(listing.names, c.listed);
        EXPECT_EQ(listing.suffix, c.suffix);
        EXPECT_EQ(listing.filters.value(0), c.firstFilter);
    }
}

// A dialog asked for no folder opens in the user's home folder, never in the program's
// working folder; one asked for a folder opens there.
TEST(QtPrompter, FileDialogsWithoutAFolderOpenInTheHomeFolder)
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QTemporaryDir home, working, asked;
    ASSERT_TRUE(home.isValid() && working.isValid() && asked.isValid());
    for (const QString& file : {home.filePath("talk.pptx"), working.filePath("stray.pptx"), asked.filePath("asked.pptx")}) {
        QFile made(file);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    // Choosing a folder lists folders rather than files, so home and working folder each get one
    // to tell them by.
    ASSERT_TRUE(QDir(home.path()).mkdir("Decks"));
    ASSERT_TRUE(QDir(working.path()).mkdir("Stray"));
    const QByteArray homeBefore = qgetenv("HOME");
    const QString workingBefore = QDir::currentPath();
    // Declared after the temporary folders, so it runs before they are removed, and before the
    // changes below, so a failed ASSERT, which returns at once, still restores both.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", homeBefore);
        QDir::setCurrent(workingBefore);
    });
    // QDir::homePath() reads HOME on Unix at each call, so startFolder() sees the change.
    qputenv("HOME", home.path().toLocal8Bit());
    ASSERT_TRUE(QDir::setCurrent(working.path()));

    const QString slides = "Presentations (.pptx, .ppt, .odp, .fodp)|*.pptx;*.ppt;*.odp;*.fodp|";
    QtPrompter prompter;
    const struct {
        const char* kind;
        std::function<void()> open;
        QString folder;
        QStringList listed;
    } cases[] = {
        {"open", [&] { prompter.openFile(nullptr, "Select Slides", {}, slides, "ppt"); }, home.path(), {"talk.pptx"}},
        {"open several", [&] { prompter.openFiles(nullptr, "Select Asset", {}, slides); }, home.path(), {"talk.pptx"}},
        {"save", [&] { prompter.saveFile(nullptr, "Save", {}, slides, "pptx"); }, home.path(), {"talk.pptx"}},
        {"choose a folder", [&] { prompter.chooseFolder(nullptr, "Media Folder", {}); }, home.path(), {"Decks"}},
        {"open in the folder asked for", [&] { prompter.openFile(nullptr, "Select Slides", asked.path(), slides, "ppt"); },
         asked.path(), {"asked.pptx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const Listing listing = listedBy(c.open, c.listed);
        // Canonical on both sides, since a temporary folder may be reached through a symbolic
        // link.
        EXPECT_EQ(listing.folder.toStdString(), QDir(c.folder).canonicalPath().toStdString());
        // Containment is enough here: folders such as Decks are listed beside the files, whatever
        // the filter.
        for (const QString& name : c.listed)
            EXPECT_TRUE(listing.names.contains(name)) << qPrintable(listing.names.join(", "));
        for (const QString& name : {"stray.pptx", "Stray"})
            EXPECT_FALSE(listing.names.contains(name)) << qPrintable(listing.names.join(", "));
    }
}

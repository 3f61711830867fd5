#include "AppPath.h"
#include "ReadableFile.h"
#include "ScopedAppDir.h"
#include "SpecialFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>


TEST(AppPath, IsTheRunningProgramsFolderUnlessOverridden)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        ScopedAppDir unset(QString{});
        qunsetenv("ORBETTE_APP_DIR");
        EXPECT_EQ(GetAppPath(), QCoreApplication::applicationDirPath());
    }
    ScopedAppDir overridden(dir.path() + "/sub/../");
    EXPECT_EQ(GetAppPath(), QDir::cleanPath(dir.path()));
    EXPECT_EQ(AppFile("plugins"), QDir::cleanPath(dir.path()) + "/plugins");
}

// The build stages a runnable application folder; the programs find ffmpeg in apps/.
TEST(AppFolder, IsStagedByTheBuild)
{
    const QDir app(QStringLiteral(ORBETTE_BUILD_APP_DIR));
    for (const char* folder : {"plugins", "apps", "scripts", "profiles"})
        EXPECT_TRUE(QFileInfo(app.filePath(folder)).isDir()) << folder;
    EXPECT_TRUE(QFileInfo(app.filePath("Orbette")).isExecutable());

    for (const char* tool : {"apps/ffmpeg", "apps/ffprobe"}) {
        QProcess p;
        p.start(app.filePath(tool), {QStringLiteral("-version")});
        ASSERT_TRUE(p.waitForFinished(20000)) << tool;
        EXPECT_EQ(p.exitCode(), 0) << tool;
        EXPECT_TRUE(p.readAllStandardOutput().contains("version")) << tool;
    }
}

// Files made for the user go under the user's data location, never into the program's folder.
TEST(AppPath, UserDataFolderIsUnderTheUsersDataLocation)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    EXPECT_EQ(GetUserDataPath(), QDir::cleanPath(dir.path()) + "/orbette");
    if (before.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", before);
}

TEST(ReadableFile, SaysWhyAChosenFileCannotBeRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("contacts.csv");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write("a,b\n"), 4);
    }
    const QString pipe = dir.filePath("pipe.csv");
    ASSERT_TRUE(testsupport::makePipe(pipe));
    const QString socket = dir.filePath("socket.csv");
    testsupport::SocketFile listening(socket);
    ASSERT_TRUE(listening.isValid());
    const QString link = dir.filePath("link.csv");
    ASSERT_TRUE(QFile::link(file, link));
    const QString linkToPipe = dir.filePath("link-to-pipe.csv");
    ASSERT_TRUE(QFile::link(pipe, linkToPipe));
    const QString longName = dir.filePath(QString(200, QLatin1Char('n')));

    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {file, ""},
        {link, ""},
        {dir.filePath("gone.csv"), dir.filePath("gone.csv") + " does not exist."},
        {dir.path(), dir.path() + " is not a regular file."},
        {"/dev/zero", "/dev/zero is not a regular file."},
        {pipe, pipe + " is not a regular file."},
        {linkToPipe, linkToPipe + " is not a regular file."},
        {socket, socket + " is not a regular file."},
        {dir.filePath("contacts.csv/inner"), dir.filePath("contacts.csv/inner") + " cannot be read: Not a directory"},
        {"", "No file was named."},
        // Names in messages are shortened.
        {longName, longName.left(78) + "..." + longName.right(79) + " does not exist."},
    };
    // A reader that waits for a writer of the pipe is let go after a while, and that is the fault.
    testsupport::PipeWatchdog watchdog(pipe, 5000);
    for (const auto& c : cases) {
        EXPECT_EQ(whyUnreadable(c.path), c.reason) << c.path.toStdString();
        QFile opened;
        EXPECT_EQ(openReadable(opened, c.path), c.reason) << c.path.toStdString();
        EXPECT_EQ(opened.isOpen(), c.reason.isEmpty()) << c.path.toStdString();
        if (opened.isOpen())
            EXPECT_EQ(opened.read(16), QByteArray("a,b\n")) << c.path.toStdString();
    }
    EXPECT_FALSE(watchdog.fired()) << "a reader waited in open() for a writer of the pipe";
}

// The name is checked before it is opened, and the opened file once more: a name swapped
// for a pipe in between is refused like any pipe and never read or waited on.
TEST(ReadableFile, ANameSwappedForAPipeAfterItsCheckIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath("contacts.csv");
    const QByteArray bytes = "a,b\n";
    testsupport::NameSwapper swapper(name, bytes);
    ASSERT_TRUE(swapper.isValid());
    // A few thousand reads, and on until three hundred of them overlapped a swap.
    testsupport::expectWholeReadsOrRefusals(swapper, 4000, 300, bytes, name + " is not a regular file.",
        [&](QString* why) {
            QFile file;
            *why = openReadable(file, name);
            return why->isEmpty() ? std::optional<QByteArray>(file.readAll()) : std::nullopt;
        });
}

TEST(ReadableFile, ShortensLongNamesAroundTheMiddle)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    const struct {
        QString name;
        qsizetype limit;
        QString shown;
    } cases[] = {
        {"short.hvo", 20, "short.hvo"},
        {QString(20, 'a'), 20, QString(20, 'a')},
        {QString(10, 'a') + QString(11, 'b'), 20, "aaaaaaaa...bbbbbbbbb"},
        // Never half a surrogate pair at either cut.
        {"aaaaaaa" + emoji + QString(12, 'b'), 20, "aaaaaaa...bbbbbbbbb"},
        {QString(11, 'a') + emoji + "bbbbbbbb", 20, "aaaaaaaa...bbbbbbbb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shownPath(c.name, c.limit), c.shown) << c.name.toStdString();
}

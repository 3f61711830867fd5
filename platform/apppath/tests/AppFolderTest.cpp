#include "AppPath.h"
#include "ReadableFile.h"
#include "ScopedAppDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>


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
    }
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {file, ""},
        {dir.filePath("gone.csv"), dir.filePath("gone.csv") + " does not exist."},
        {dir.path(), dir.path() + " is not a regular file."},
        {"/dev/zero", "/dev/zero is not a regular file."},
        {"", "No file was named."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(whyUnreadable(c.path), c.reason) << c.path.toStdString();
}

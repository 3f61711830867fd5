#include "AppPath.h"
#include "ScopedAppDir.h"

#include <QCoreApplication>
#include <QDir>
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

#include "AppPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
class EnvGuard {
public:
    explicit EnvGuard(const char* name)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), value_(qgetenv(name)) {}
    ~EnvGuard()
    {
        if (had_)
            qputenv(name_, value_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray value_;
};
}  // namespace

TEST(AppPath, IsTheRunningProgramsFolderUnlessOverridden)
{
    EnvGuard guard("ORBETTE_APP_DIR");
    qunsetenv("ORBETTE_APP_DIR");
    EXPECT_EQ(GetAppPath(), QCoreApplication::applicationDirPath());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("ORBETTE_APP_DIR", (dir.path() + "/sub/../").toUtf8());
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

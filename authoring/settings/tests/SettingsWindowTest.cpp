#include "SettingsWindow.h"
#include "ScopedAppDir.h"

#include <optional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace {

// Stands in for the main window: answers the Settings dialog as told and
// records what the settings code asked of it.
class FakeWindow : public SettingsWindow {
public:
    DialogOutcome outcome;
    QString mediaFolder;
    QStringList calls;

protected:
    DialogOutcome ShowSettingsDialog() override
    {
        calls << "dialog";
        return outcome;
    }
    void ReadSettings() override { calls << "read"; }
    void SetSettingsReset() override { calls << "reset"; }
    QString MediaFolder() const override { return mediaFolder; }
    void UnloadWindow() override { calls << "unload"; }
    void ShowCaptureOptionMenus() override { calls << "captureMenus"; }
};

class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        appDir.emplace(dir.path());
    }
    void writeSettings(const char* xml)
    {
        QFile file(dir.filePath("orbette.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(xml);
    }

    QTemporaryDir dir;
    std::optional<ScopedAppDir> appDir;
};

}  // namespace

TEST_F(SettingsWindowTest, StartUpShowsTheDialogOnlyWhenNeeded)
{
    const struct {
        const char* file;  // nullptr: none
        short dialogResult;
        bool loaded;
        QStringList calls;
    } cases[] = {
        {"<SETTINGS/>", 2, true, {"read"}},
        {"<SETTINGS show='false'/>", 2, true, {"read"}},
        {"<SETTINGS show='True'/>", 1, true, {"dialog", "read"}},
        {"<SETTINGS show='True'/>", 2, false, {"dialog"}},
        {nullptr, 1, true, {"dialog", "read"}},
        {nullptr, 2, false, {"dialog"}},
        {"<SETTINGS>", 2, false, {"dialog"}},
    };
    for (const auto& c : cases) {
        QFile::remove(dir.filePath("orbette.xml"));
        if (c.file)
            writeSettings(c.file);
        FakeWindow window;
        window.outcome.DialogResult = c.dialogResult;
        EXPECT_EQ(window.LoadSettings(), c.loaded) << (c.file ? c.file : "(none)");
        EXPECT_EQ(window.calls, c.calls) << (c.file ? c.file : "(none)");
    }
}

TEST_F(SettingsWindowTest, SettingsCommandFollowsTheDialogsOutcome)
{
    const QString media = dir.filePath("media/Talk");
    ASSERT_TRUE(QDir().mkpath(media));
    const QString captureSettings = media + "/CaptureSettings.xml";

    const struct {
        short dialogResult;
        bool restart;
        QStringList calls;
        bool captureSettingsKept;
    } cases[] = {
        {1, false, {"dialog", "read", "captureMenus"}, true},
        {2, false, {"dialog", "captureMenus"}, true},
        {1, true, {"dialog", "reset", "unload"}, false},
        {2, true, {"dialog", "reset", "unload"}, false},
    };
    for (const auto& c : cases) {
        QFile file(captureSettings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        FakeWindow window;
        window.mediaFolder = media;
        window.outcome = {c.dialogResult, c.restart};
        window.GlobalSettings();
        EXPECT_EQ(window.calls, c.calls);
        EXPECT_EQ(QFile::exists(captureSettings), c.captureSettingsKept);
    }

    // Without an open project there is no capture settings file to remove.
    FakeWindow window;
    window.outcome = {1, true};
    window.GlobalSettings();
    EXPECT_EQ(window.calls, (QStringList{"dialog", "reset", "unload"}));
}

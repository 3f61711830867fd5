// The settings file "orbette.xml" of the application folder: edited by hand and
// by installers, so it is outside input.
#include "FuzzSupport.h"
#include "MenuOverrideTarget.h"
#include "SettingsFile.h"
#include "SettingsKey.h"
#include "SettingsValues.h"

#include <QDir>

namespace {

// Stands in for the main window's menus.
class Menus : public MenuOverrideTarget {
public:
    void MakeMenuHidden(const QString& name, bool) override { touched += name.size(); }
    void SetMenuCaption(const QString& name, const QString& caption) override
    {
        touched += name.size() + caption.size();
    }
    qsizetype touched = 0;
};

QString folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApplication();
    fuzz::SilentPrompter::installOnce();
    folder = fuzz::scratchFolder() + QStringLiteral("/app");
    QDir().mkpath(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::writeScratchFile(QStringLiteral("app/orbette.xml"), data, size);
    SettingsFile settings(folder);
    // What the main window reads at start-up and on every settings change.
    settings.SettingsDialogNeeded();
    SettingsValues values;
    Menus menus;
    settings.ReadSettings(values, &menus);
    // Single values, looked up by path with and without variables.
    settings.LoadGlobalSetting(SettingsKeys::MediaPath);
    settings.LoadGlobalSetting(QStringLiteral("/MENUS/MENU[@id=$id]"), QString(),
                               {{QStringLiteral("id"), QStringLiteral("menuOptions")}});
    return 0;
}

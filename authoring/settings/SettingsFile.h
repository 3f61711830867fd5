#pragma once

#include "SettingsKey.h"

#include <QString>
#include <QVariantMap>

#include <pugixml.hpp>

#include <functional>
#include <memory>

class MenuOverrideTarget;
struct SettingsValues;

// The application settings file "orbette.xml" in the application folder,
// and beside it "orbette.bak", the installation defaults (never written).
//
// Every access is one complete load, change and save; no document stays open
// between operations. Writers take the lock file "orbette.xml.lock" (waiting
// a bounded time for another writer) for the whole load-change-save, so
// changes of two programs never overwrite each other, and save through a
// temporary file renamed over the old one, so a crash or a full disk leaves
// the previous file whole. Readers need no lock: they always see a complete
// file.
//
// Setting paths are relative to SETTINGS ("LOCAL/SYNCTYPE"); a path that
// starts with "/" is looked up at any depth below SETTINGS. Values belong in
// `variables` and are named in the path as $name, never spliced into it:
// "/MENUS/MENU[@id=$id]" with {{"id", actionWord}}.
//
// Operations that fail return false or an empty result and leave the reason
// in lastError().
class SettingsFile {
public:
    // An element of the file together with the document that owns it; the
    // document is not saved again. Empty when the element is absent.
    struct Element {
        std::shared_ptr<pugi::xml_document> document;
        pugi::xml_node node;
        explicit operator bool() const { return bool(node); }
    };

    using Change = std::function<void(pugi::xml_document&)>;

    // The settings of the application folder `folder` (GetAppPath() when empty).
    explicit SettingsFile(const QString& folder = {});

    QString folder() const { return folder_; }
    QString filePath() const;      // folder + "/orbette.xml"
    QString defaultsPath() const;  // folder + "/orbette.bak"
    QString lastError() const { return lastError_; }
    // Whether the last Modify failed in writing the file (not in reading it):
    // lastError() then names the file and the reason.
    bool writeFailed() const { return writeFailed_; }

    // Loads the whole file. False when it is missing, not well-formed or has
    // no SETTINGS document element.
    bool Load(pugi::xml_document& document);

    // One complete load, change and save under the lock. A file that does not
    // load is not changed (nothing is created) unless `createWhenUnloadable`,
    // which starts the change from a document holding only SETTINGS (how the
    // Settings dialog makes a new file). `change` may throw
    // automation::Error to abandon the change; nothing is saved then.
    bool Modify(const Change& change, bool createWhenUnloadable = false);

    // Sets the text of SETTINGS/settingPath, creating missing elements along
    // the path, and saves. A file that does not load is left alone (false).
    bool SaveGlobalSetting(const QString& settingPath, const QString& settingValue,
                           const QVariantMap& variables = {});
    bool SaveGlobalSetting(const SettingsKey& key, const QString& settingValue);

    // The text of SETTINGS/settingPath; the default when the element is
    // absent; the element's text (even "") when it exists. "" when the file
    // does not load: the default is not applied then.
    QString LoadGlobalSetting(const QString& settingPath, const QString& defaultSettingValue = {},
                              const QVariantMap& variables = {});
    QString LoadGlobalSetting(const SettingsKey& key);

    // The element at SETTINGS/settingPath, or an empty Element when absent or
    // when the file does not load.
    Element GetGlobalSettingElement(const QString& settingPath, const QVariantMap& variables = {});

    // The last project folder and file chosen in the open or save dialogs.
    bool SaveMRUProjectPath(const QString& lastProjectFolder);
    bool SaveMRUProject(const QString& lastProjectFile);

    // True when the start-up must show the Settings dialog first: the file
    // does not load, or SETTINGS carries show="true" (any letter case).
    bool SettingsDialogNeeded();

    // Reads the file's values into `values` and applies the menu overrides to
    // `menus` (when given). A file that does not load shows "Project settings
    // file is corrupt", leaves `values` as they were and returns false.
    bool ReadSettings(SettingsValues& values, MenuOverrideTarget* menus = nullptr);

    // The settings reset: "orbette.xml" is replaced by a copy of
    // "orbette.bak", written to a temporary file and renamed over it. Without
    // "orbette.bak" nothing changes and the result is false.
    bool RestoreDefaults();

    // A stored Boolean: "true"/"false" in any letter case, or a number (0 is
    // false); anything else gives `fallback`.
    static bool ToBoolean(const QString& text, bool fallback);
    // The media root when the settings name none: "media" in the user's own data
    // folder, so that projects never land inside the installation.
    static QString DefaultMediaRoot();

private:
    bool fail(const QString& reason);
    bool save(const pugi::xml_document& document);
    bool writeAtomically(const QByteArray& bytes);

    QString folder_;
    QString lastError_;
    bool writeFailed_ = false;
};

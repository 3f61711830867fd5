#pragma once

// Reading and writing the authoring program's settings file "orbette.xml".
// A writer loads the file afresh under the program's lock
// ("orbette.xml.lock"), changes only its own elements and saves the whole
// file through a temporary file, so that no one's changes are lost and a
// failed save leaves the old file.

#include <QString>

#include <pugixml.hpp>

#include <functional>

namespace PluginSettingsFile {

// Parses the file with pugixml's `options`; false when it is missing, no
// regular file (a pipe, a device) or not well-formed.
bool parse(const QString& path, pugi::xml_document& document, unsigned int options = pugi::parse_default);

// Loads the file; false when it is missing or not a settings document
// (root SETTINGS).
bool load(const QString& path, pugi::xml_document& document);

// What to tell the user about a file that did not load: "" when there is
// none yet, the reason when the name leads to no regular file, otherwise
// "Project settings file is corrupt".
QString unloadableText(const QString& path);

// One load, change and save under the lock. `change` returns false to
// abandon the change; false too when the file does not load or save. A file
// that cannot be written is told to the user, with the reason, and stays as
// it was.
bool modify(const QString& path, const std::function<bool(pugi::xml_document&)>& change);

// The first SETTINGS/HALVORA/ACCOUNT with this key and user name; the values
// go into the query as variables, so no quote in them changes it.
pugi::xml_node findAccount(const pugi::xml_node& document, const QString& key,
                           const QString& userName);

}  // namespace PluginSettingsFile

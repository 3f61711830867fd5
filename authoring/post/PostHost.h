#pragma once

#include <QString>

#include <memory>

class ClipBuilder;

// What the post-production editor needs of the main window.
class PostHost {
public:
    virtual ~PostHost() = default;

    // The project's CONCAT document as it stands now.
    virtual QString GetConcatXML() = 0;
    virtual QString LoadGlobalSetting(const QString& key, const QString& defaultValue) const = 0;
    // A new script builder writing into the project's media folder; null when none can be made.
    virtual std::unique_ptr<ClipBuilder> newClipBuilder() = 0;
    // Stores the POST document in the project (and marks the video changed).
    virtual void SetPost(const QString& xml) = 0;
    // Puts a text into the command console's command box, for its next showing.
    virtual void SetConsoleCommand(const QString& text) = 0;
};

#pragma once

#include "ClipBuilder.h"

#include <QObject>
#include <QString>

#include <pugixml.hpp>

#include <functional>
#include <memory>

// The script builder: turns the project's documents into scripts in the
// media folder and measures them. It is the ClipBuilder of the build
// requests, and also an automation class ("Orbette.ClipBuilder") for callers
// that create it by ProgID and call it by member name, such as the main
// window's preview with its shorter argument lists.
//
// Every failure throws automation::Error with the reason; nothing is only
// shown in a message box.
class ClipBuilderObject : public QObject, public ClipBuilder {
    Q_OBJECT
    Q_PROPERTY(double duration READ duration)
    Q_PROPERTY(double intro_duration READ intro_duration)
public:
    static constexpr const char* ProgId = "Orbette.ClipBuilder";

    // Scripts are written to mediaFolder (no trailing "/"), the open
    // project's media folder.
    explicit ClipBuilderObject(const QString& mediaFolder, QObject* parent = nullptr);
    ~ClipBuilderObject() override;

    // The picture of a slide number (empty when it has none), for the layout
    // scripts; the LOCAL/SYNCTYPE setting ("AVI" when not set).
    void setSlideFileNames(std::function<QString(int)> slideFileName);
    void setSourceType(std::function<QString()> sourceType);

    // Makes the class creatable by ProgID; each new object writes into the
    // folder that mediaFolder() names at its creation.
    static void registerClass(std::function<QString()> mediaFolder);

    // Throws when a text does not parse. A CONCAT text that does not parse
    // leaves no clip list behind, so a later CreateMainScript finds no target;
    // a SEQUENCES text that does not parse leaves the one loaded before.
    Q_INVOKABLE void SetXML(const QString& concatXML, const QString& sequenceXML = {}) override;

    // `name` is the script's base name; on success it becomes the path
    // "{media folder}/{name}.avs", which is also returned. duration() becomes
    // the renderer's length of the script: the cross-fades and the sync shift
    // are taken off. A document with no entries writes a script without
    // clips, whose duration is 0. A script whose media the renderer cannot
    // open stays written, and the call throws with the renderer's reason.
    Q_INVOKABLE QString CreateMainScript(QString& name, const QString& sourceType,
        double& audioDelay, short width = 320, short height = 240,
        const QString& stillImage = {}) override;
    // The same, joining the clips with a Wipe transition at their own frame rate.
    Q_INVOKABLE QString CreateMainScript_Transitions(QString& name, const QString& sourceType,
        double& audioDelay, short width = 320, short height = 240, const QString& stillImage = {});

    // Writes the main script "embed_out" and, for the layouts with slides, the
    // layout script `name` (with its extension) over it; `name` then holds the
    // layout script's path. Returns the script to play: the layout script, the
    // main script for the kind "none" or when the SEQUENCES document has no
    // SEQUENCE, empty for an unknown kind. option is true for the layout
    // dialog's previews. Throws "Embed definition is corrupt" for a text that
    // does not parse.
    Q_INVOKABLE QString CreateEmbeddedScript(
        QString& name, double& audioDelay, const QString& multimediaXML, bool option) override;
    // Wraps mainScript in the post-production script `name`.avs: an empty POST
    // text, or one without a versioned POST element, returns mainScript
    // unchanged. duration() becomes the whole script's length (at least the
    // wrapped script's), intro_duration() what the intro adds. Throws "Post
    // definition is corrupt" for a text that does not parse.
    Q_INVOKABLE QString CreatePost(
        const QString& postXML, QString& name, const QString& mainScript) override;

    double duration() const override { return duration_; }
    double intro_duration() const override { return introDuration_; }

    // Seconds that a script (".avs", measured by the script renderer) or a
    // media file (read through ffmpeg: its longest stream) plays. Throws when
    // the file cannot be opened.
    Q_INVOKABLE double GetDuration(const QString& fName);

    // How far the CONCAT target has been written, estimated from its size
    // against duration(): 1 to 100, 1 when it cannot be told.
    Q_INVOKABLE short GetPercentComplete();

    // Converts a media file to an MPEG-4 v2 AVI at 15 frames per second with
    // ffmpeg. Throws with ffmpeg's last words when it fails.
    Q_INVOKABLE void Transcode(const QString& srcFile, const QString& destFile);

    // The ffmpeg arguments of Transcode (without the program).
    static QStringList transcodeArguments(const QString& srcFile, const QString& destFile);

private:
    QString writeMainScript(QString& name, const QString& sourceType, double audioDelay,
        short width, short height, const QString& stillImage, bool transitions);

    void writeScript(const QString& path, const QString& text);

    QString mediaFolder_;
    std::function<QString(int)> slideFileName_;
    std::function<QString()> sourceType_;
    pugi::xml_document concat_;
    std::unique_ptr<pugi::xml_document> sequences_; // none until a SEQUENCES text is loaded
    QString target_;
    double duration_ = 0;
    double introDuration_ = 0;
};

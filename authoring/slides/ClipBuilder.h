#pragma once

#include <QString>

// The script builder of video assembly as the build requests use it. A new
// builder serves one build request.
//
// Failures are never only shown to the user: a document that does not load,
// a script that cannot be written or any other failure throws
// automation::Error with a description, which the build request passes on to
// its caller.
class ClipBuilder {
public:
    virtual ~ClipBuilder() = default;

    // Loads the CONCAT text and, when sequenceXML is not empty, the SEQUENCES text.
    virtual void SetXML(const QString& concatXML, const QString& sequenceXML = {}) = 0;

    // Writes the main script from the loaded CONCAT document to the media
    // folder as `name`.avs; stores that path into `name` and returns it, and
    // sets duration(). sourceType is the LOCAL/SYNCTYPE setting; audioDelay
    // the project's sync in seconds.
    virtual QString CreateMainScript(QString& name, const QString& sourceType, double& audioDelay,
        short width = 320, short height = 240, const QString& stillImage = {})
        = 0;

    // Writes the layout script of the MULTIMEDIA text over the loaded
    // documents; `name` carries its extension. option is false for a build,
    // true for the layout preview.
    virtual QString CreateEmbeddedScript(
        QString& name, double& audioDelay, const QString& multimediaXML, bool option)
        = 0;

    // Wraps mainScript in the post-production script of the POST text and
    // returns its path; an empty POST text returns mainScript unchanged. Sets
    // duration() and intro_duration().
    virtual QString CreatePost(const QString& postXML, QString& name, const QString& mainScript)
        = 0;

    // Seconds: the length of the last script built, and the intro length the
    // last CreatePost added.
    virtual double duration() const = 0;
    virtual double intro_duration() const = 0;
};

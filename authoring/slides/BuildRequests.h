#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class BuildWindow;
class ClipBuilder;
class Project;

// The main window's build operations: the SEQUENCES and CONCAT documents of
// the open project, the build requests that turn them into a script through
// the script builder, and the state that says whether there is anything to
// build. Plug-ins reach these by name through the plug-in host.
//
// A build request that cannot produce a script (a corrupt post-production or
// multimedia document, a builder failure) throws automation::Error: by-name
// callers get a failed call with its description, never an empty path.
class BuildRequests : public QObject {
    Q_OBJECT
public:
    using ClipBuilderFactory = std::function<std::unique_ptr<ClipBuilder>()>;

    // `project` is the window's open project, read at every call; it and
    // `window` must outlive this object. The factory makes a new builder for
    // each build request.
    BuildRequests(const Project& project, BuildWindow& window, ClipBuilderFactory newClipBuilder,
        QObject* parent = nullptr);
    ~BuildRequests() override;

    // Slides whose duration comes out at zero or less are shown for
    // BuildDocuments::MinimumSlideDuration and reported to the user.
    Q_INVOKABLE QString GetSequenceXML(double introDuration = 0);
    Q_INVOKABLE QString GetConcatXML();
    // The slide's picture with the media folder in front of a relative name;
    // empty for a number that names no slide.
    Q_INVOKABLE QString GetSlideFileName(short n);
    Q_INVOKABLE bool HasScreenCapture();

    // Builds the video script (and its post-production wrapper) and returns
    // the path of the script to render; duration and intro_duration receive
    // its lengths in seconds. Projects with a screen capture render at 800 x
    // 600 unless isPreview.
    Q_INVOKABLE QString CreateVideo(
        double& duration, double& intro_duration, bool isPreview = false);
    // The same for the multimedia layout of slides beside the video.
    Q_INVOKABLE QString CreateMultimedia(double& duration, double& intro_duration);

    // Tells the plug-ins, then enables or disables the Build button and the
    // plug-in's menu item it runs.
    Q_INVOKABLE void SetBuildState(bool enabled);
    // The project has content to build exactly when the Build button is enabled.
    Q_INVOKABLE bool hasContent();
    // Play, Build, Post and Multimedia follow whether any slide is timed;
    // nothing changes while a recording runs.
    Q_INVOKABLE void SetPlayBuildButtons();

private:
    std::unique_ptr<ClipBuilder> newBuilder();

    const Project& project_;
    BuildWindow& window_;
    ClipBuilderFactory newClipBuilder_;
};

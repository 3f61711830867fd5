#pragma once

#include <QString>

#include <memory>
#include <optional>

class SlideShow;

// The open project: its descriptive fields, media settings, slide list and
// the two documents of other parts (post-production and multimedia layout)
// carried as XML text, with the project file's reader and writer.
//
// A Project is a value: copies share the slide list object.
class Project {
public:
    Project();
    ~Project();
    Project(const Project&);
    Project& operator=(const Project&);
    Project(Project&&) noexcept;
    Project& operator=(Project&&) noexcept;

    QString projectFilePath; // empty while the project was never saved
    bool modified = false; // unsaved changes; not stored

    QString projectName; // also the name of its media folder
    QString title;
    QString presenter;
    QString description;
    short mediaType = 2; // 1 audio, 2 audio and video, 3 screen recording, 4 imported file
    QString importFile; // the imported media file of a media-type-4 project
    QString mediaPath; // absolute, without a trailing separator
    double skew = 0; // seconds, slide timing correction
    double sync = 0; // seconds, audio sync correction
    bool videoDirty = true;
    bool slidesDirty = true;
    short syncType = 0; // 0 no slide source, 1 slides from a PowerPoint file
    QString syncFile;
    QString syncFormat = QStringLiteral("jpg");
    short capIndex = 1; // number of the next capture file
    QString post; // the complete POST element as XML text, or empty
    QString multimedia; // the complete MULTIMEDIA element as XML text, or empty
    std::shared_ptr<SlideShow> slides; // may be absent before slides exist
    // The speaker notes' font size: the window's slider value when saving;
    // after reading, the size the file holds, if any.
    std::optional<int> notesFontSize;

    // Changing either document means the video must be built again.
    void SetPost(const QString& xml);
    void SetMultimedia(const QString& xml);

    // The SETTINGS element as XML text.
    QString GetSettingsXML() const;
    // The SLIDES element as XML text; empty without a slide list.
    QString GetSlideXML() const;
    // The whole project document; "" with *error set when the post or
    // multimedia text is not one well-formed element of its name.
    QString GetProjectXML(QString* error = nullptr) const;

    // Writes the project to projectFilePath, replacing the file in one step
    // (the old file stays whole when writing fails), and clears modified.
    // Returns "" on success, otherwise why nothing was written.
    QString WriteProjectFile();

    // Reads the project file at `path`. The whole file is read and checked
    // before anything changes: on failure this project stays exactly as it
    // was and the result says why; on success it is replaced by the file's
    // project with projectFilePath = path and modified cleared.
    //
    // A media folder that no longer exists is looked for under mediaRoot by
    // the project's name; when found there the project uses it and is marked
    // modified so that the new place gets saved.
    QString ReadProjectFile(const QString& path, const QString& mediaRoot = {});

    // The largest project file read, in bytes. A project holds at most
    // SlideShow::MaxSlides slides; even at that count, with a couple of
    // kilobytes of texts and notes per slide, its file stays well below this.
    // Anything larger is refused before it is read, so that a damaged or
    // foreign file cannot take the program's memory.
    static constexpr qint64 MaxFileSize = qint64(64) << 20;

    // The reading part of ReadProjectFile: the file's project, or nullopt
    // with *error set.
    static std::optional<Project> load(
        const QString& path, const QString& mediaRoot, QString* error);
};

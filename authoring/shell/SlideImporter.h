#pragma once

#include <QString>

#include <memory>

class QWidget;
class SlideShow;

// Turns a presentation file into a project's slides: pictures, texts and
// notes in the media folder and a slide list over them.
class SlideImporter {
public:
    virtual ~SlideImporter() = default;
    // The imported slides, or null after telling the user why not.
    virtual std::shared_ptr<SlideShow> ImportSlides(
        QWidget* owner, const QString& presentationFile, const QString& mediaFolder)
        = 0;
};

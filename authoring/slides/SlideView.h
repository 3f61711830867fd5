#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

// The part of the main window that SlideShow::ShowSlide draws on: the image
// box inside the picture frame, and the slide list with label and notes.
class SlideView {
public:
    virtual ~SlideView() = default;

    // The inner size of the picture frame the slide picture is centred in.
    virtual QSize pictureFrameSize() const = 0;
    // Shows the picture at its own size with its top-left corner at `topLeft`
    // inside the frame.
    virtual void setPicture(const QImage& picture, const QPoint& topLeft) = 0;
    virtual void clearPicture() = 0;
    // Shows label and notes and selects the slide's row in the slide list.
    virtual void ShowSlideInfo(
        short index, const QString& label, const QString& text, const QString& notes, bool fromList)
        = 0;
};

#pragma once

#include <QString>

// One slide of a SlideShow: a plain record. Times are seconds in the slide's
// media file.
struct HV_Slide {
    QString slideLabel;
    QString slideText;
    QString SpeakerNotes;
    QString fileName; // the slide picture; relative to the media folder when IsFileNameRelative
    bool IsFileNameRelative = false;
    // 0 the slide's own recording, 1 a screen capture, 2 an imported media file.
    short video_type = 0;
    QString video_filename;
    bool IsVideoFileNameRelative = false;
    double startTime = 0;
    double endTime = 0; // 0: the slide was never timed
    double startOffset = 0;
    // Counted from startTime; above 0 it ends the slide at startTime + endOffset.
    double endOffset = 0;
};

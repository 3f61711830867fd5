#pragma once

#include <QString>

// The figures of the current or last capture and the path of its target, as
// the capture statistics window reads them. The main window keeps one.
struct RecordingStats {
    qint32 droppedFrames = 0;
    qint32 capturedFrames = 0;
    qint32 averageFrameSize = 0; // bytes
    double captureSeconds = 0.0;
    QString captureFile;
};

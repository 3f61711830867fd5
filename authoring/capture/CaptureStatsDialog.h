#pragma once

#include "RecordingStats.h"

#include <QDialog>
#include <functional>

class QLabel;
class QTimer;

// " Capture Statistics": the figures of the running or last capture, read
// every half second, and the free space of the media folder's drive, read
// every five seconds. Stays open beside the main window.
class CaptureStatsDialog : public QDialog {
    Q_OBJECT
public:
    // `stats` hands out the main window's record; `mediaPath` its media folder.
    CaptureStatsDialog(std::function<const RecordingStats&()> stats, std::function<QString()> mediaPath,
        QWidget* parent = nullptr);

    void UpdateStats(const RecordingStats& stats);
    void UpdateDriveSpace();

    QLabel* framesCaptured;
    QLabel* framesDropped;
    QLabel* captureTime;
    QLabel* fps;
    QLabel* dataRate;
    QLabel* freeDriveSpace;
    QLabel* fileSize;
    QTimer* Timer1;
    QTimer* driveSpaceTimer;

private:
    std::function<const RecordingStats&()> stats_;
    std::function<QString()> mediaPath_;
    QString captureFile_;
};

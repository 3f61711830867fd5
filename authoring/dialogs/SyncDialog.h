#pragma once

#include "TimingOffsetDialog.h"

// "Adjust Audio Sync": the project's sync, the audio delay of every built video.
class SyncDialog : public TimingOffsetDialog {
    Q_OBJECT
public:
    explicit SyncDialog(QWidget* parent = nullptr);

    // Seconds; set by Init, replaced by the box's value on OK.
    double& sync = value_;
};

#pragma once

#include "TimingOffsetDialog.h"

// "Adjust Slide Sync": the project's skew, subtracted (with the fixed break
// pad) from slide timings at every break between media segments.
class SkewDialog : public TimingOffsetDialog {
    Q_OBJECT
public:
    explicit SkewDialog(QWidget* parent = nullptr);

    // Seconds; set by Init, replaced by the box's value on OK.
    double& skew = value_;
};

#pragma once

#include <QPointer>
#include <QWidget>

class CaptureEngine;
class QCheckBox;
class QProgressBar;
class QSlider;
class QTimer;

// " VU Meter": the levels of the left and right channel of the sound being
// captured, each a column of a green, a yellow and a red bar, the recording
// level, and automatic gain in its place. Puts the capture engine's level
// meter into its chain of audio processors the first time it opens and reads
// it twenty times a second.
class VUMeterForm : public QWidget {
    Q_OBJECT
public:
    explicit VUMeterForm(CaptureEngine& engine, QWidget* parent = nullptr);

    // Puts the meter into the chain when needed and starts the updates; closes
    // the window when the meter cannot be had.
    void DoStart();
    // A meter reading (hundredths of a dB below full scale) on the bars' scale 0 to 10000.
    static int meterLevel(int reading);
    // Shows level L on the left column and R on the right.
    void showLevels(int left, int right);

    QProgressBar *barGL, *barYL, *barRL, *barGR, *barYR, *barRR;
    QSlider* volumeControl;
    QCheckBox* autoGain;
    QTimer* startTimer;
    QTimer* VUTimer;

    // Switches automatic gain on or off as the box says.
    void autoGain_Click();

private:
    void VUTimer_Timer();

    CaptureEngine& engine_;
    QPointer<QObject> meter_;
};

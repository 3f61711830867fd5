#pragma once

#include <QDialog>

class CaptureEngine;
class QPushButton;
class QSlider;

// "Audio Capture Volume": the recording level of the sound input on a
// vertical slider, loudest at the top (position 0).
class AudioCaptureVolumeDialog : public QDialog {
    Q_OBJECT
public:
    AudioCaptureVolumeDialog(CaptureEngine& engine, QWidget* parent = nullptr);

    QSlider* volumeControl;
    QPushButton* OKButton;
};

// The slider of the recording level: positions 0 (level 1.0, the top) to 100
// (level 0.0), labelled "Max" at the top and "Min" at the bottom, inside the
// frame "Volume". Moving it sets the engine's level; errors are ignored.
QWidget* makeVolumeFrame(CaptureEngine& engine, QWidget* parent, QSlider** slider);

#include "AudioCaptureVolumeDialog.h"

#include "CaptureEngine.h"
#include "WindowPlacement.h"

#include <QGroupBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

QWidget* makeVolumeFrame(CaptureEngine& engine, QWidget* parent, QSlider** slider)
{
    auto* frame = new QGroupBox(QStringLiteral("Volume"), parent);
    auto* volume = new QSlider(Qt::Vertical, frame);
    volume->setObjectName(QStringLiteral("volumeControl"));
    volume->setRange(0, 100);
    // Position 0 is the loudest and sits at the top.
    volume->setInvertedAppearance(true);
    volume->setMinimumHeight(120);
    // Under automatic gain the sound comes at its full level: the slider's top.
    volume->setValue(engine.automaticGain() ? 0 : int(std::nearbyint(100 - engine.AudioInputLevel() * 100)));
    volume->setEnabled(!engine.automaticGain());
    QObject::connect(volume, &QSlider::valueChanged, frame,
        [&engine](int position) { engine.setAudioInputLevel((100 - position) / 100.0); });
    auto* layout = new QGridLayout(frame);
    layout->addWidget(volume, 0, 0, 3, 1, Qt::AlignHCenter);
    layout->addWidget(new QLabel(QStringLiteral("Max"), frame), 0, 1, Qt::AlignTop);
    layout->addWidget(new QLabel(QStringLiteral("Min"), frame), 2, 1, Qt::AlignBottom);
    *slider = volume;
    return frame;
}

AudioCaptureVolumeDialog::AudioCaptureVolumeDialog(CaptureEngine& engine, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AudioCaptureVolumeDialog"));
    setWindowTitle(QStringLiteral("Audio Capture Volume"));
    WindowPlacement::fitTitle(this);
    QWidget* frame = makeVolumeFrame(engine, this, &volumeControl);
    OKButton = new QPushButton(QStringLiteral("Close"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addWidget(OKButton, 0, Qt::AlignHCenter);
}

#include "VUMeterForm.h"

#include "AudioCaptureVolumeDialog.h"
#include "CaptureEngine.h"
#include "Prompter.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kColumnHeight = 200;

QProgressBar* bar(QWidget* parent, const char* name, int from, int to, const QColor& colour)
{
    auto* b = new QProgressBar(parent);
    b->setObjectName(QLatin1String(name));
    b->setOrientation(Qt::Vertical);
    b->setRange(from, to);
    b->setValue(from);
    b->setTextVisible(false);
    // The three bars of a column are as tall as their share of the scale.
    b->setFixedSize(18, kColumnHeight * (to - from) / 10000);
    b->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid rgb(128, 128, 128); background: black; }"
                                    "QProgressBar::chunk { background: %1; }")
                         .arg(colour.name()));
    return b;
}

QGroupBox* column(QWidget* parent, const char* name, const QString& label, QProgressBar* bars[3])
{
    auto* frame = new QGroupBox(parent);
    frame->setObjectName(QLatin1String(name));
    auto* layout = new QVBoxLayout(frame);
    layout->setSpacing(0);
    layout->addWidget(bars[2], 0, Qt::AlignHCenter);
    layout->addWidget(bars[1], 0, Qt::AlignHCenter);
    layout->addWidget(bars[0], 0, Qt::AlignHCenter);
    auto* caption = new QLabel(label, frame);
    caption->setAlignment(Qt::AlignCenter);
    layout->addWidget(caption);
    return frame;
}

void setClamped(QProgressBar* bar, int level)
{
    bar->setValue(std::clamp(level, bar->minimum(), bar->maximum()));
}

} // namespace

VUMeterForm::VUMeterForm(CaptureEngine& engine, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , engine_(engine)
{
    setObjectName(QStringLiteral("VUMeterForm"));
    setWindowTitle(QStringLiteral(" VU Meter"));
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("#VUMeterForm, QGroupBox, QCheckBox { background: rgb(212, 208, 200); }"));
    setAutoFillBackground(true);
    const QColor green(0, 255, 0), yellow(255, 255, 0), red(255, 0, 0);
    barGL = bar(this, "barGL", 0, 7500, green);
    barYL = bar(this, "barYL", 7500, 9000, yellow);
    barRL = bar(this, "barRL", 9000, 10000, red);
    barGR = bar(this, "barGR", 0, 7500, green);
    barYR = bar(this, "barYR", 7500, 9000, yellow);
    barRR = bar(this, "barRR", 9000, 10000, red);
    QProgressBar* left[3] = {barGL, barYL, barRL};
    QProgressBar* right[3] = {barGR, barYR, barRR};
    QWidget* volume = makeVolumeFrame(engine_, this, &volumeControl);
    autoGain = new QCheckBox(QStringLiteral("Auto Gain"), this);
    autoGain->setObjectName(QStringLiteral("autoGain"));
    autoGain->setChecked(engine_.automaticGain());
    // Out of use: the level is set with the slider (automatic gain stays
    // the engine's, for a level of -1 set elsewhere).
    autoGain->setEnabled(false);
    connect(autoGain, &QCheckBox::clicked, this, &VUMeterForm::autoGain_Click);
    auto* row = new QHBoxLayout;
    row->addWidget(column(this, "leftFrame", QStringLiteral("L"), left));
    row->addWidget(column(this, "rightFrame", QStringLiteral("R"), right));
    row->addWidget(volume);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(autoGain);

    VUTimer = new QTimer(this);
    VUTimer->setInterval(50);
    connect(VUTimer, &QTimer::timeout, this, &VUMeterForm::VUTimer_Timer);
    startTimer = new QTimer(this);
    startTimer->setInterval(1);
    startTimer->setSingleShot(true);
    connect(startTimer, &QTimer::timeout, this, &VUMeterForm::DoStart);
    startTimer->start();
}

int VUMeterForm::meterLevel(int reading) { return int(std::nearbyint((reading + 4000) * 2.5)); }

void VUMeterForm::DoStart()
{
    const QString moniker = QLatin1String(kAudioMeterMoniker);
    int i = engine_.FindSelectedAudioProcessor(moniker);
    if (i == -1) {
        const int j = engine_.FindAudioProcessor(moniker);
        if (j == -1) {
            Prompter::instance().message(this, QStringLiteral("The VUMeter is not installed"), {}, QMessageBox::Ok);
            close();
            return;
        }
        if (engine_.State() == CaptureEngine::Capturing || engine_.State() == CaptureEngine::Busy) {
            close();
            return;
        }
        engine_.AddSelectedAudioProcessor(j, 0);
        i = engine_.FindSelectedAudioProcessor(moniker);
        if (i == -1) {
            close();
            return;
        }
    }
    meter_ = engine_.GetProcessorObject(i + 256);
    if (!meter_) {
        Prompter::instance().message(this, QStringLiteral("The VUMeter is not installed"), {}, QMessageBox::Ok);
        close();
        return;
    }
    VUTimer->start();
}

void VUMeterForm::showLevels(int left, int right)
{
    for (QProgressBar* b : {barGL, barYL, barRL})
        setClamped(b, left);
    for (QProgressBar* b : {barGR, barYR, barRR})
        setClamped(b, right);
}

void VUMeterForm::autoGain_Click()
{
    const double fromSlider = (100 - volumeControl->value()) / 100.0;
    if (engine_.setAudioInputLevel(autoGain->isChecked() ? -1.0 : fromSlider)) {
        volumeControl->setEnabled(!autoGain->isChecked());
        return;
    }
    // Refused (a capture is running): the box goes out of use and the level
    // stays as the engine has it.
    autoGain->setEnabled(false);
    {
        const QSignalBlocker block(autoGain);
        autoGain->setChecked(engine_.automaticGain());
    }
    if (!engine_.automaticGain())
        engine_.setAudioInputLevel(fromSlider);
    volumeControl->setEnabled(!engine_.automaticGain());
}

void VUMeterForm::VUTimer_Timer()
{
    if (!meter_)
        return;
    showLevels(meterLevel(meter_->property("LeftLevel").toInt()), meterLevel(meter_->property("RightLevel").toInt()));
}

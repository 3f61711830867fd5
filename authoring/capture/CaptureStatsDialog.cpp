/*
 * Shows the figures of a capture in a small window that keeps itself up to date. The constructor
 * builds the labels, fills them once and starts two timers; the record and the media path are
 * asked for anew at each tick. UpdateStats also keeps the capture file's name, from which
 * UpdateDriveSpace reads the file size, so the first call of the one must come before the first
 * call of the other.
 */
#include "CaptureStatsDialog.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStorageInfo>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Uses the default locale's number format, so 1234.5 reads 1,234.50 in US English.
QString twoDecimals(double value) { return QLocale().toString(value, 'f', 2); }

} // namespace

CaptureStatsDialog::CaptureStatsDialog(
    std::function<const RecordingStats&()> stats, std::function<QString()> mediaPath, QWidget* parent)
    : QDialog(parent)
    , stats_(std::move(stats))
    , mediaPath_(std::move(mediaPath))
{
    setObjectName(QStringLiteral("CaptureStatsDialog"));
    setWindowTitle(QStringLiteral(" Capture Statistics"));
    // Closing deletes the dialog together with its timers and labels, so a plain pointer kept
    // elsewhere is dead afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    const auto value = [this](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(QLatin1String(name));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setMinimumWidth(90);
        return label;
    };
    framesCaptured = value("framesCaptured");
    framesDropped = value("framesDropped");
    captureTime = value("captureTime");
    fps = value("fps");
    dataRate = value("dataRate");
    freeDriveSpace = value("freeDriveSpace");
    fileSize = value("fileSize");
    auto* frame = new QGroupBox(QStringLiteral("Statistics"), this);
    auto* form = new QFormLayout(frame);
    const auto withUnit = [this](QLabel* label, const QString& unit) {
        auto* row = new QHBoxLayout;
        row->addWidget(label);
        row->addWidget(new QLabel(unit, this));
        return row;
    };
    form->addRow(QStringLiteral("Frames Captured"), framesCaptured);
    form->addRow(QStringLiteral("Frames Dropped"), framesDropped);
    form->addRow(QStringLiteral("Capture Time"), withUnit(captureTime, QStringLiteral("secs")));
    form->addRow(QStringLiteral("Frames Per Second"), fps);
    form->addRow(QStringLiteral("Data Rate"), withUnit(dataRate, QStringLiteral("MB/sec")));
    form->addRow(QStringLiteral("Disk Space Available"), withUnit(freeDriveSpace, QStringLiteral("MB")));
    form->addRow(QStringLiteral("File Size"), withUnit(fileSize, QStringLiteral("MB")));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addWidget(close, 0, Qt::AlignRight);

    Timer1 = new QTimer(this);
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, [this] { UpdateStats(stats_()); });
    driveSpaceTimer = new QTimer(this);
    driveSpaceTimer->setInterval(5000);
    connect(driveSpaceTimer, &QTimer::timeout, this, &CaptureStatsDialog::UpdateDriveSpace);
    UpdateStats(stats_());
    UpdateDriveSpace();
    Timer1->start();
    driveSpaceTimer->start();
}

void CaptureStatsDialog::UpdateStats(const RecordingStats& stats)
{
    framesCaptured->setText(QString::number(stats.capturedFrames));
    captureTime->setText(twoDecimals(stats.captureSeconds));
    framesDropped->setText(QString::number(stats.droppedFrames));
    // Before any time has passed the rate is 0 instead of a division by zero; 300 frames in 10
    // seconds give 30.00.
    const double rate = stats.captureSeconds > 0 ? stats.capturedFrames / stats.captureSeconds : 0.0;
    fps->setText(twoDecimals(rate));
    // Bytes per frame times frames per second: 900000 at 30 give 27.00, with a MB of 1000000
    // bytes.
    dataRate->setText(twoDecimals(stats.averageFrameSize * rate / 1000000.0));
    captureFile_ = stats.captureFile;
}

void CaptureStatsDialog::UpdateDriveSpace()
{
    const QStorageInfo drive(mediaPath_());
    // A whole-number division that rounds down, so 1999999 free bytes show as 1; a path without a
    // valid drive shows nothing.
    freeDriveSpace->setText(drive.isValid() ? QString::number(drive.bytesAvailable() / 1000000) : QString());
    // Until a capture has a file, the size label is left as it is.
    if (captureFile_.isEmpty())
        return;
    // A capture file that is not there (yet) has no size to show.
    const QFileInfo file(captureFile_);
    fileSize->setText(file.exists() ? twoDecimals(file.size() / 1000000.0) : QString());
}

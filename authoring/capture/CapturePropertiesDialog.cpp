#include "CapturePropertiesDialog.h"

#include "CaptureEngine.h"
#include "DeviceControlsPage.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

enum Which { VideoDevice, AudioDevice, Output };

QString rateCaption(double rate)
{
    return QStringLiteral("%1 frames a second").arg(QString::number(rate, 'g', 6));
}

QString formatCaption(int sampleRate, int bits, int channels)
{
    const QString layout = channels == 1 ? QStringLiteral(", Mono")
        : channels == 2                  ? QStringLiteral(", Stereo")
                                         : QStringLiteral(", Channels = %1").arg(channels);
    return QStringLiteral("%1 Hz, %2").arg(sampleRate).arg(bits) + layout;
}

} // namespace

QString CapturePropertiesDialog::titleOf(int id)
{
    switch (id) {
    case CaptureEngine::DialogVideoFormat: return QStringLiteral("Video Format");
    case CaptureEngine::DialogVideoSource: return QStringLiteral("Video Source");
    case CaptureEngine::DialogVideoDisplay: return QStringLiteral("Video Display");
    case CaptureEngine::DialogAudioFormat: return QStringLiteral("Audio Format");
    case CaptureEngine::DialogVideoCompressor: return QStringLiteral("Video Compressor Properties");
    case CaptureEngine::DialogAudioCompressor: return QStringLiteral("Audio Compressor Properties");
    case CaptureEngine::DialogCapture: return QStringLiteral("Capture Properties");
    case CaptureEngine::DialogPreview: return QStringLiteral("Preview Properties");
    default: return QStringLiteral("Properties");
    }
}

CapturePropertiesDialog::CapturePropertiesDialog(CaptureEngine& engine, int id, QWidget* parent)
    : QDialog(parent)
    , engine_(engine)
    , id_(id)
{
    setObjectName(QStringLiteral("CapturePropertiesDialog"));
    setWindowTitle(titleOf(id));
    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("status"));
    status->setWordWrap(true);
    status->setStyleSheet(QStringLiteral("color: rgb(160, 0, 0);"));
    status->hide();
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(status);
    layout->addWidget(buttons);

    switch (id) {
    case CaptureEngine::DialogVideoFormat: addVideoFormat(); break;
    case CaptureEngine::DialogVideoSource: addControls(QStringLiteral("Video Source"), VideoDevice); break;
    case CaptureEngine::DialogAudioFormat: addAudioFormat(); break;
    case CaptureEngine::DialogVideoCompressor: addCompressor(true); break;
    case CaptureEngine::DialogAudioCompressor: addCompressor(false); break;
    case CaptureEngine::DialogPreview: addControls(QStringLiteral("Preview Sound"), Output); break;
    case CaptureEngine::DialogCapture:
        addControls(QStringLiteral("Video Source"), VideoDevice);
        if (engine_.HasDialog(CaptureEngine::DialogVideoFormat))
            addVideoFormat();
        addControls(QStringLiteral("Audio Input"), AudioDevice);
        if (engine_.HasDialog(CaptureEngine::DialogAudioFormat))
            addAudioFormat();
        break;
    default: break;
    }
}

int CapturePropertiesDialog::pageCount() const { return tabs->count(); }

QWidget* CapturePropertiesDialog::page(const QString& caption) const
{
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == caption)
            return tabs->widget(i);
    return nullptr;
}

void CapturePropertiesDialog::showRefusal(const QString& reason)
{
    status->setText(reason);
    status->setVisible(!reason.isEmpty());
}

void CapturePropertiesDialog::addControls(const QString& caption, int which)
{
    DeviceControlsPage::Reader read;
    DeviceControlsPage::Writer write;
    const auto writer = [this](bool (CaptureEngine::*set)(quint32, int)) {
        return [this, set](quint32 id, int value, QString* error) {
            if ((engine_.*set)(id, value))
                return true;
            *error = engine_.lastError();
            return false;
        };
    };
    switch (which) {
    case VideoDevice:
        read = [this] { return engine_.videoControls(); };
        write = writer(&CaptureEngine::setVideoControl);
        break;
    case AudioDevice:
        read = [this] { return engine_.audioControls(); };
        write = writer(&CaptureEngine::setAudioControl);
        break;
    default:
        read = [this] { return engine_.outputControls(); };
        write = writer(&CaptureEngine::setOutputControl);
        break;
    }
    auto* controls = new DeviceControlsPage(read, write, tabs);
    if (controls->isEmpty()) {
        delete controls;
        return;
    }
    controls->setObjectName(caption);
    connect(controls, &DeviceControlsPage::refused, this, &CapturePropertiesDialog::showRefusal);
    controlPages_.append(controls);
    tabs->addTab(controls, caption);
}

void CapturePropertiesDialog::addVideoFormat()
{
    const CaptureDevice* device = engine_.selectedVideoDevice();
    if (!device)
        return;
    auto* page = new QWidget(tabs);
    page->setObjectName(QStringLiteral("Video Format"));
    subTypeList = new QComboBox(page);
    subTypeList->setObjectName(QStringLiteral("subTypeList"));
    sizeList = new QComboBox(page);
    sizeList->setObjectName(QStringLiteral("sizeList"));
    rateList = new QComboBox(page);
    rateList->setObjectName(QStringLiteral("rateList"));
    for (const VideoSubType& s : device->subTypes)
        subTypeList->addItem(s.name);
    subTypeList->setCurrentIndex(engine_.VideoCaptureSubTypes().Selection());
    auto* form = new QFormLayout(page);
    form->addRow(QStringLiteral("Picture &format:"), subTypeList);
    form->addRow(QStringLiteral("Frame &size:"), sizeList);
    form->addRow(QStringLiteral("Frame &rate:"), rateList);
    form->addRow(QStringLiteral("Device:"), new QLabel(device->name, page));
    fillSizes();
    const CaptureListEntry size = engine_.VideoCaptureSizes().Item(engine_.VideoCaptureSizes().Selection());
    for (int i = 0; i < sizeList->count(); ++i)
        if (sizeList->itemData(i).toSize() == QSize(size.Width, size.Height))
            sizeList->setCurrentIndex(i);
    fillRates();
    connect(subTypeList, &QComboBox::currentIndexChanged, this, [this] {
        const QSize before = sizeList->currentData().toSize();
        fillSizes();
        const int same = sizeList->findData(before);
        if (same >= 0)
            sizeList->setCurrentIndex(same);
        fillRates();
    });
    connect(sizeList, &QComboBox::currentIndexChanged, this, &CapturePropertiesDialog::fillRates);
    tabs->addTab(page, QStringLiteral("Video Format"));
}

void CapturePropertiesDialog::fillSizes()
{
    const CaptureDevice* device = engine_.selectedVideoDevice();
    const QSignalBlocker block(sizeList);
    sizeList->clear();
    if (!device)
        return;
    const VideoSubType subType = device->subTypes.value(subTypeList->currentIndex());
    for (const VideoSize& s : subType.sizes)
        sizeList->addItem(QStringLiteral("%1x%2").arg(s.width).arg(s.height), QSize(s.width, s.height));
    sizeList->setCurrentIndex(std::clamp(subType.defaultSize, 0, int(sizeList->count()) - 1));
}

void CapturePropertiesDialog::fillRates()
{
    const CaptureDevice* device = engine_.selectedVideoDevice();
    // Keep the rate chosen on the list while it is still offered.
    const double before = rateList->count() > 0 ? rateList->currentData().toDouble() : engine_.captureRate();
    const QSignalBlocker block(rateList);
    rateList->clear();
    if (!device)
        return;
    const VideoSubType subType = device->subTypes.value(subTypeList->currentIndex());
    const int size = sizeList->currentIndex();
    QList<double> rates = size >= 0 && size < subType.frameRates.size() ? subType.frameRates.at(size) : QList<double>();
    if (rates.isEmpty())
        rates = engine_.videoFrameRates();
    int chosen = -1;
    for (double r : rates) {
        rateList->addItem(rateCaption(r), r);
        if (std::abs(r - before) < 1e-3)
            chosen = int(rateList->count()) - 1;
    }
    if (chosen < 0 && !rates.isEmpty()) {
        // The rate in use is not among them: the nearest one.
        chosen = 0;
        for (int i = 1; i < rates.size(); ++i)
            if (std::abs(rates.at(i) - before) < std::abs(rates.at(chosen) - before))
                chosen = i;
    }
    rateList->setCurrentIndex(chosen);
}

void CapturePropertiesDialog::addAudioFormat()
{
    const CaptureDevice* device = engine_.selectedAudioDevice();
    if (!device)
        return;
    auto* page = new QWidget(tabs);
    page->setObjectName(QStringLiteral("Audio Format"));
    audioFormatList = new QComboBox(page);
    audioFormatList->setObjectName(QStringLiteral("audioFormatList"));
    CaptureList& formats = engine_.AudioCaptureFormats();
    for (int i = 0; i < formats.Count(); ++i) {
        const CaptureListEntry f = formats.Item(i);
        audioFormatList->addItem(formatCaption(f.SampleRate, f.BitsPerSample, f.Channels));
    }
    audioFormatList->setCurrentIndex(formats.Selection());
    auto* form = new QFormLayout(page);
    form->addRow(QStringLiteral("Sound &format:"), audioFormatList);
    form->addRow(QStringLiteral("Device:"), new QLabel(device->name, page));
    tabs->addTab(page, QStringLiteral("Audio Format"));
}

void CapturePropertiesDialog::addCompressor(bool video)
{
    compressorVideo_ = video;
    const CompressorOptions o = engine_.compressorOptions(video);
    if (o.empty())
        return;
    const CompressorSettings s = engine_.compressorSettings(video);
    CaptureList& list = video ? engine_.VideoCompressors() : engine_.AudioCompressors();
    auto* page = new QWidget(tabs);
    const QString caption = video ? QStringLiteral("Video Compressor") : QStringLiteral("Audio Compressor");
    page->setObjectName(caption);
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel(list.Item(list.Selection()).Name, page), 0, 0, 1, 3);
    int row = 1;
    if (o.hasQuality) {
        qualityChoice = new QRadioButton(QStringLiteral("Constant &quality:"), page);
        qualityChoice->setObjectName(QStringLiteral("qualityChoice"));
        qualityValue = new QSpinBox(page);
        qualityValue->setObjectName(QStringLiteral("qualityValue"));
        qualityValue->setRange(o.qualityMinimum, o.qualityMaximum);
        qualityValue->setValue(s.quality);
        grid->addWidget(qualityChoice, row, 0);
        grid->addWidget(qualityValue, row, 1);
        grid->addWidget(new QLabel(o.lowerIsBetter ? QStringLiteral("(%1 is the best picture)").arg(o.qualityMinimum)
                                                   : QStringLiteral("(%1 is the best picture)").arg(o.qualityMaximum),
                            page),
            row, 2);
        ++row;
    }
    if (o.hasBitRate) {
        bitRateChoice = new QRadioButton(QStringLiteral("&Data rate:"), page);
        bitRateChoice->setObjectName(QStringLiteral("bitRateChoice"));
        bitRateValue = new QSpinBox(page);
        bitRateValue->setObjectName(QStringLiteral("bitRateValue"));
        bitRateValue->setRange(o.bitRateMinimum, o.bitRateMaximum);
        bitRateValue->setSuffix(QStringLiteral(" kbit/s"));
        bitRateValue->setValue(s.bitRate);
        grid->addWidget(bitRateChoice, row, 0);
        grid->addWidget(bitRateValue, row, 1);
        ++row;
    }
    grid->setRowStretch(row, 1);
    if (qualityChoice && bitRateChoice) {
        const auto follow = [this] {
            qualityValue->setEnabled(qualityChoice->isChecked());
            bitRateValue->setEnabled(bitRateChoice->isChecked());
        };
        connect(qualityChoice, &QRadioButton::toggled, this, follow);
        connect(bitRateChoice, &QRadioButton::toggled, this, follow);
    }
    if (s.useBitRate && bitRateChoice)
        bitRateChoice->setChecked(true);
    else if (qualityChoice)
        qualityChoice->setChecked(true);
    else
        bitRateChoice->setChecked(true);
    tabs->addTab(page, caption);
}

bool CapturePropertiesDialog::applyFormats(QString* error)
{
    engine_.BeginSettingsEdit();
    bool ok = true;
    if (subTypeList && subTypeList->currentIndex() >= 0
        && subTypeList->currentIndex() != engine_.VideoCaptureSubTypes().Selection())
        ok = engine_.VideoCaptureSubTypes().setSelection(subTypeList->currentIndex(), error);
    if (ok && sizeList && sizeList->currentIndex() >= 0) {
        // The engine's sizes are those of the chosen format, in the same order.
        ok = engine_.VideoCaptureSizes().setSelection(sizeList->currentIndex(), error);
    }
    if (ok && rateList && rateList->currentIndex() >= 0) {
        const double rate = rateList->currentData().toDouble();
        if (std::abs(rate - engine_.captureRate()) > 1e-6) {
            ok = engine_.setFrameRate(rate);
            if (ok)
                engine_.setUseFrameRate(true);
            else
                *error = engine_.lastError();
        }
    }
    if (ok && audioFormatList && audioFormatList->currentIndex() >= 0
        && audioFormatList->currentIndex() != engine_.AudioCaptureFormats().Selection())
        ok = engine_.AudioCaptureFormats().setSelection(audioFormatList->currentIndex(), error);
    engine_.EndSettingsEdit();
    return ok;
}

bool CapturePropertiesDialog::applyCompressor(QString* error)
{
    if (!qualityChoice && !bitRateChoice)
        return true;
    CompressorSettings s = engine_.compressorSettings(compressorVideo_);
    s.useBitRate = bitRateChoice && bitRateChoice->isChecked();
    if (qualityValue)
        s.quality = qualityValue->value();
    if (bitRateValue)
        s.bitRate = bitRateValue->value();
    if (engine_.setCompressorSettings(compressorVideo_, s))
        return true;
    *error = engine_.lastError();
    return false;
}

void CapturePropertiesDialog::accept()
{
    QString error;
    if (!applyFormats(&error) || !applyCompressor(&error)) {
        showRefusal(error);
        return;
    }
    QDialog::accept();
}

void CapturePropertiesDialog::reject()
{
    for (DeviceControlsPage* page : controlPages_)
        page->restore();
    QDialog::reject();
}

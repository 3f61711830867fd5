/*
 * Turns the chosen devices, formats, compressors and options into ffmpeg command lines and runs
 * one of them at a time, either as a preview or as a capture that writes the target file. Choices
 * that affect the preview end in updatePreview, which builds the arguments with plan and restarts
 * the preview only when they differ from the running ones. A capture passes through ReadyCapture,
 * which stops the preview to free the devices, and BeginCapture; it ends in finishCapture, reached
 * from StopCapture, onSessionEnded or checkStall. Manual sequences (modes 4 and 7) collect raw
 * frames first, and a second ffmpeg run writes the file. The members state_, capturing_, session_
 * and editDepth_ decide together whether a preview may start.
 */
#include "CaptureEngine.h"

#include "AppPath.h"
#include "CaptureSession.h"
#include "SoundRelay.h"
#include "Process.h"
#include "ReadableFile.h"
#include "PartialFile.h"
#include "RecordingClaim.h"
#include "SafeFile.h"
#include "XmlTextHelpers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTimer>
#include <QtDebug>

#include <cmath>

namespace {

// Milliseconds that a capture's ffmpeg gets to end after it is asked to stop. It is longer than
// the preview's allowance because a capture still has its file to finish.
constexpr int kStopGraceMs = 5000;
constexpr int kPreviewStopGraceMs = 1000;
// A capture whose count has not moved for this long has lost its device.
constexpr qint64 kStallMs = 10000;
// Limits for the pictures sent to the preview, which travel as raw RGB through a pipe. At 640x480
// and 15 pictures a second that is already 640 * 480 * 3 * 15, about 13.8 MB a second.
constexpr int kMaxPreviewWidth = 640;
constexpr double kMaxPreviewRate = 15.0;

// Writes up to 15 significant digits and a decimal point whatever the locale, as ffmpeg and the
// settings file need: 30.0 gives "30" and 29.97 gives "29.97".
QString number(double value) { return QString::number(value, 'g', 15); }

// Takes a decimal comma as well as a point, so "29,97" reads as 29.97. Text with both, such as
// "1,234.5", turns into "1.234.5" and comes back with *ok false.
double readNumber(const QString& text, bool* ok)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return t.toDouble(ok);
}

// The sample format name for ffmpeg's aformat filter. ffmpeg has no 24-bit sample format, so 24
// bits, like each size other than 8 and 16, are carried in 32.
QString sampleFormat(int bits)
{
    if (bits == 8)
        return QStringLiteral("u8");
    if (bits == 16)
        return QStringLiteral("s16");
    return QStringLiteral("s32");
}

// The raw sample format ffmpeg reads and writes for this sample size.
QString rawSoundFormat(int bits)
{
    if (bits == 8)
        return QStringLiteral("u8");
    if (bits == 16)
        return QStringLiteral("s16le");
    return QStringLiteral("s32le");
}

// The encoder for uncompressed sound. It groups the sample sizes just as sampleFormat does, so the
// encoder receives the format that the filter graph already delivers.
QString pcmEncoder(int bits)
{
    if (bits == 8)
        return QStringLiteral("pcm_u8");
    if (bits == 16)
        return QStringLiteral("pcm_s16le");
    return QStringLiteral("pcm_s32le");
}

// One and two channels have names; other counts are written as a number, so 6 gives "6c", which
// ffmpeg reads as its usual layout for six channels.
QString channelLayout(int channels)
{
    if (channels == 1)
        return QStringLiteral("mono");
    if (channels == 2)
        return QStringLiteral("stereo");
    return QStringLiteral("%1c").arg(channels);
}

// The pixel format AVI takes for an uncompressed picture of this format.
QString rawPixelFormat(const QString& ffmpegFormat)
{
    // Kept as it is, so the picture goes into the file without a conversion.
    if (ffmpegFormat == QLatin1String("yuyv422"))
        return ffmpegFormat;
    if (ffmpegFormat.startsWith(QLatin1String("rgb")) || ffmpegFormat.startsWith(QLatin1String("bgr")))
        return QStringLiteral("bgr24");
    // Everything else ends here, including compressed camera formats and an empty format name.
    return QStringLiteral("yuv420p");
}

// The unique name may be left out for entries that are only known by their text, such as picture
// formats; CaptureList::find passes over those.
CaptureListEntry named(const QString& name, const QString& unique = {})
{
    CaptureListEntry e;
    e.Name = name;
    e.UniqueName = unique;
    return e;
}

// Width and Height are stored beside the text because sizes are compared and planned by these
// numbers; the text is only the entry's name.
CaptureListEntry sized(const VideoSize& s)
{
    CaptureListEntry e;
    e.Name = QStringLiteral("%1x%2").arg(s.width).arg(s.height);
    e.Width = s.width;
    e.Height = s.height;
    return e;
}

// Sets no name: a sound format is recognised by its three numbers, and LoadSettingsFile compares
// all three.
CaptureListEntry sound(const AudioFormat& f)
{
    CaptureListEntry e;
    e.SampleRate = f.sampleRate;
    e.BitsPerSample = f.bitsPerSample;
    e.Channels = f.channels;
    return e;
}

// ReadyCapture holds the target's suffix against this, so a new format needs its extension here as
// well as its container name in plan and manualSequenceArguments.
QString containerExtension(int format)
{
    return format == CaptureEngine::FormatMpegStream ? QStringLiteral("mpg") : QStringLiteral("avi");
}

// The automatic gain: frames of 150 ms smoothed over five, so that it follows
// speech within half a second, up to 20 dB louder, to a peak of 90 %.
const char* const kAutomaticGain = "dynaudnorm@gain=f=150:g=5:p=0.9:m=10";

// A negative level is the mark for automatic gain, which setAudioInputLevel stores as -1.
QString describeLevel(double level)
{
    return level < 0 ? QStringLiteral("automatic gain") : QStringLiteral("level %1").arg(number(level));
}

} // namespace

// The single table of what an encoder can be set to, read by the settings checks, the settings
// file and compressorArguments. An encoder that is not named here gets neither quality nor data
// rate, and so no extra arguments.
CompressorOptions compressorOptionsOf(const QString& encoder)
{
    CompressorOptions o;
    // The option is stored with its range because encoders differ in both: -q:v runs from 1 to 31
    // here and -crf from 0 to 51. In both a lower number means a better picture.
    const auto quality = [&o](const char* option, int minimum, int maximum, int standard) {
        o.hasQuality = true;
        o.qualityOption = QLatin1String(option);
        o.qualityMinimum = minimum;
        o.qualityMaximum = maximum;
        o.qualityDefault = standard;
    };
    // The rates are in kbit/s; compressorArguments adds the "k", so 1000 becomes "1000k".
    const auto bitRate = [&o](int minimum, int maximum, int standard) {
        o.hasBitRate = true;
        o.bitRateMinimum = minimum;
        o.bitRateMaximum = maximum;
        o.bitRateDefault = standard;
    };
    if (encoder == QLatin1String("msmpeg4v2") || encoder == QLatin1String("msmpeg4")
        || encoder == QLatin1String("mpeg4") || encoder == QLatin1String("libxvid")) {
        quality("-q:v", 1, 31, 4);
        bitRate(100, 20000, 1000);
    } else if (encoder == QLatin1String("mjpeg")) {
        quality("-q:v", 1, 31, 4);
        bitRate(1000, 50000, 8000);
    } else if (encoder == QLatin1String("libx264")) {
        quality("-crf", 0, 51, 23);
        bitRate(100, 20000, 2000);
    } else if (encoder == QLatin1String("libmp3lame")) {
        // With no quality option, settingsOf falls back to the data rate for this encoder, 128
        // kbit/s unless another was set.
        bitRate(32, 320, 128);
    }
    return o;
}

// ---- CaptureList ------------------------------------------------------------

bool CaptureList::setSelection(int index, QString* error)
{
    // A list with a callback leaves everything to it, the range check included. The code below
    // serves only lists without one.
    if (select_)
        return select_(index, error);
    // -1 is a valid index and means that nothing is selected.
    if (index < -1 || index >= Count()) {
        if (error)
            *error = QStringLiteral("There is no entry %1 in this list").arg(index);
        return false;
    }
    selection_ = index;
    return true;
}

// Returns the first entry with this unique name, or -1. An empty name matches nothing, otherwise
// it would find the first entry that has no unique name.
int CaptureList::find(const QString& uniqueName) const
{
    for (int i = 0; i < Count(); ++i)
        if (!uniqueName.isEmpty() && entries_.at(i).UniqueName == uniqueName)
            return i;
    return -1;
}

// Only the device lists and the sound outputs get a refresh callback from the engine; for the
// other lists this does nothing.
void CaptureList::Refresh()
{
    if (refresh_)
        refresh_();
}

// ---- CaptureMeter -----------------------------------------------------------

namespace {
// plan asks for about twenty readings a second, so some ten in a row must be missing before the
// meter falls back to silence.
constexpr qint64 kMeterHoldMs = 500;
// Converts decibels to hundredths of a decibel between -10000 and 0: -23.456 dB gives -2346. The
// clamp comes before the rounding, so the negative infinity of complete silence becomes -10000 and
// never reaches lround.
int meterLevel(double dB) { return int(std::lround(std::clamp(dB, -100.0, 0.0) * 100.0)); }
} // namespace

// The validity test must come first, because the elapsed time of a timer that was never started,
// or was invalidated by clear, has no meaning.
bool CaptureMeter::current() const { return age_.isValid() && age_.elapsed() <= kMeterHoldMs; }

// An outdated reading shows as -10000, the same value meterLevel gives for -100 dB, so callers
// need no separate case for a missing level.
int CaptureMeter::LeftLevel() const { return current() ? meterLevel(peak_[0]) : -10000; }

int CaptureMeter::RightLevel() const { return current() ? meterLevel(peak_[1]) : -10000; }

// Receives the session's level readings through a signal. Restarting the clock here is what keeps
// current() true while readings arrive.
void CaptureMeter::update(double leftPeak, double rightPeak, double leftRms, double rightRms)
{
    peak_[0] = leftPeak;
    peak_[1] = rightPeak;
    rms_[0] = leftRms;
    rms_[1] = rightRms;
    age_.start();
}

// Invalidating the clock silences the meter at once instead of after the hold time.
void CaptureMeter::clear()
{
    peak_[0] = peak_[1] = rms_[0] = rms_[1] = -100.0;
    age_.invalidate();
}

// ---- CaptureEngine ----------------------------------------------------------

// The frames taken so far, as raw RGB pictures one after the other, and the
// sound recorded since the start, in a folder beside the target file (on its
// disk, which the allocation checked for room) until the sequence is written.
struct CaptureEngine::ManualSequence {
    explicit ManualSequence(const QString& target)
        : folder(QFileInfo(target).absolutePath(), QStringLiteral("sequence"))
        , frames(QDir(folder.path()).filePath(QStringLiteral("frames.rgb")))
    {
    }
    // Must stay declared before frames: members are initialised in this order, and the path of
    // frames is built from the folder's. In destruction the order turns round, so the file is
    // closed before the folder object goes.
    WorkFolder folder;
    QFile frames;
    QString soundFile; // empty without sound
    // Fixed when the capture begins, so that each frame takes the same number of bytes in the
    // file: 320x240 needs 320 * 240 * 3 = 230400.
    QSize size;
    // The bytes of one sample over all channels, 4 for 16-bit stereo. It stays 0 without sound and
    // must not be used as a divisor then.
    int bytesPerSampleFrame = 0;
    // Bytes of sound that belong to the frames taken so far.
    qint64 soundMark = 0;
};

// Connects each list to its selection callback, then fills the lists from the catalogue. The
// callbacks hold references to member lists and to this object, which works because a QObject
// cannot be copied and the lists live as long as the engine.
CaptureEngine::CaptureEngine(
    std::shared_ptr<CaptureCatalogue> catalogue, QString ffmpegPath, QObject* parent)
    : QObject(parent)
    , catalogue_(std::move(catalogue))
    , ffmpeg_(ffmpegPath.isEmpty() ? AppFile(QStringLiteral("apps/ffmpeg")) : std::move(ffmpegPath))
{
    // Without a catalogue the machine's own devices are used. ffmpeg_ has its value by now, which
    // the system catalogue needs to ask for encoders.
    if (!catalogue_)
        catalogue_ = std::make_shared<SystemCaptureCatalogue>(ffmpeg_);
    meter_ = new CaptureMeter(this);
    meter_->setObjectName(QStringLiteral("AudioMeter"));

    videoDevices_.select_ = [this](int i, QString* e) {
        return selectDevice(videoDevices_, videoDeviceList_, QStringLiteral("video"), &CaptureEngine::fillVideoFormats, i, e);
    };
    videoDevices_.refresh_ = [this] { loadDevices(true, false); };
    audioDevices_.select_ = [this](int i, QString* e) {
        return selectDevice(audioDevices_, audioDeviceList_, QStringLiteral("audio"), &CaptureEngine::fillAudioFormats, i, e);
    };
    audioDevices_.refresh_ = [this] { loadDevices(false, true); };

    // Makes a selection callback for lists where each entry in range is acceptable. The list is
    // captured by reference and so has to be a member; restart tells whether the choice shows in
    // the preview.
    const auto plainSelect = [this](CaptureList& list, bool restart) {
        return [this, &list, restart](int i, QString* e) {
            if (i < -1 || i >= list.Count()) {
                if (e)
                    *e = QStringLiteral("There is no entry %1 in this list").arg(i);
                return false;
            }
            list.selection_ = i;
            if (restart)
                updatePreview();
            return true;
        };
    };
    // Compressors only affect the captured file, so choosing one leaves a running preview alone.
    // Sizes and sound formats change what is read from the device and restart it.
    videoCompressors_.select_ = plainSelect(videoCompressors_, false);
    audioCompressors_.select_ = plainSelect(audioCompressors_, false);
    videoSizes_.select_ = plainSelect(videoSizes_, true);
    audioFormats_.select_ = plainSelect(audioFormats_, true);
    // Choosing a picture format replaces the list of sizes, since each format has its own. The
    // index is valid for device->subTypes too because fillVideoFormats fills both in the same
    // order.
    videoSubTypes_.select_ = [this](int i, QString* e) {
        const CaptureDevice* device = selectedVideoDevice();
        if (!device || i < -1 || i >= videoSubTypes_.Count()) {
            if (e)
                *e = QStringLiteral("There is no picture format %1").arg(i);
            return false;
        }
        // Read before the list is cleared below, so that the size can be looked for in the new
        // format.
        const CaptureListEntry previous = videoSizes_.Item(videoSizes_.Selection());
        videoSubTypes_.selection_ = i;
        videoSizes_.entries_.clear();
        videoSizes_.selection_ = -1;
        if (i >= 0) {
            const VideoSubType& subType = device->subTypes.at(i);
            for (const VideoSize& s : subType.sizes)
                videoSizes_.entries_.append(sized(s));
            // The same size in the new format where it has one.
            videoSizes_.selection_ = subType.sizes.isEmpty() ? -1 : subType.defaultSize;
            // Starts from the format's default size and moves to an equal one if there is any:
            // with 1280x720 chosen before, a format that offers 1280x720 keeps it, and another
            // falls back to its default.
            for (int k = 0; k < videoSizes_.Count(); ++k)
                if (videoSizes_.entries_.at(k).Width == previous.Width
                    && videoSizes_.entries_.at(k).Height == previous.Height)
                    videoSizes_.selection_ = k;
        }
        updatePreview();
        return true;
    };

    // Unlike a device, an output is not tested before it is chosen. Index -1 stands for the
    // system's default output, which previewOutput builds.
    audioRenderers_.select_ = [this](int i, QString* e) {
        if (i < -1 || i >= audioRenderers_.Count()) {
            if (e)
                *e = QStringLiteral("There is no sound output %1").arg(i);
            return false;
        }
        audioRenderers_.selection_ = i;
        updatePreview();
        return true;
    };
    // Reads the outputs again and finds the chosen one by its unique name, as its index may have
    // moved. If it has gone, the selection stays at -1 and the preview plays on the default
    // output.
    audioRenderers_.refresh_ = [this] {
        const QString selected = audioRenderers_.Item(audioRenderers_.Selection()).UniqueName;
        outputList_ = catalogue_->audioOutputs();
        audioRenderers_.entries_.clear();
        audioRenderers_.selection_ = -1;
        for (int i = 0; i < outputList_.size(); ++i) {
            audioRenderers_.entries_.append(named(outputList_.at(i).name, outputList_.at(i).uniqueName));
            if (!selected.isEmpty() && outputList_.at(i).uniqueName == selected)
                audioRenderers_.selection_ = i;
        }
        // Forgets the cached answer of hasControls, so that the next menu update asks the output
        // again even if its name is unchanged.
        outputControlsKey_.clear();
        updatePreview();
    };

    loadDevices(true, true);
    outputList_ = catalogue_->audioOutputs();
    for (const CaptureDevice& d : outputList_)
        audioRenderers_.entries_.append(named(d.name, d.uniqueName));
    // Read once, with no refresh. The entries follow in the same order, so one selection index
    // serves both the shown list and the list of encoders.
    videoCompressorList_ = catalogue_->videoCompressors();
    audioCompressorList_ = catalogue_->audioCompressors();
    for (const Compressor& c : videoCompressorList_)
        videoCompressors_.entries_.append(named(c.name, c.encoder));
    for (const Compressor& c : audioCompressorList_)
        audioCompressors_.entries_.append(named(c.name, c.encoder));

    // Only the interval is set here; BeginCapture starts the timer and each way of ending a
    // capture stops it.
    stallTimer_.setInterval(1000);
    connect(&stallTimer_, &QTimer::timeout, this, &CaptureEngine::checkStall);
}

// Ends a running session and waits for it, so that a capture's file can still be finished. The
// result has to be read before the session is deleted, because it decides what happens to the
// claim.
CaptureEngine::~CaptureEngine()
{
    stallTimer_.stop();
    bool whole = false;
    if (session_) {
        // Comes before stop, so that signals sent while ffmpeg ends do not reach an engine that is
        // being destroyed.
        session_->disconnect(this);
        session_->stop(capturing_ ? kStopGraceMs : kPreviewStopGraceMs);
        whole = session_->finishedWhole();
        delete session_;
        session_ = nullptr;
    }
    endClaim(whole);
}

// Releases the claim only when the file is whole; otherwise the claim object is dropped without a
// release. Previews and manual sequences have no claim, so an empty one is normal.
void CaptureEngine::endClaim(bool whole)
{
    if (!claim_)
        return;
    if (whole)
        claim_->release();
    claim_.reset();
}

// Stores the error and returns false, so that callers can write "return fail(...)". Success does
// not clear it, so the values tell about the last failure and not the last call.
bool CaptureEngine::fail(qint32 number, const QString& text)
{
    lastErrorNumber_ = number;
    lastError_ = text;
    return false;
}

// The new state is stored before the signal goes out, so a slot that asks the engine already sees
// it. Setting the same state again sends nothing.
void CaptureEngine::setState(int state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged(state);
}

// ---- Devices and formats ----------------------------------------------------

const CaptureDevice* CaptureEngine::selectedVideoDevice() const
{
    // The pointer leads into videoDeviceList_ and ends with the next loadDevices, which replaces
    // that list. Copy what has to outlive a refresh.
    const int i = videoDevices_.Selection();
    return i >= 0 && i < videoDeviceList_.size() ? &videoDeviceList_.at(i) : nullptr;
}

const CaptureDevice* CaptureEngine::selectedAudioDevice() const
{
    const int i = audioDevices_.Selection();
    return i >= 0 && i < audioDeviceList_.size() ? &audioDeviceList_.at(i) : nullptr;
}

// Reads the chosen kinds of devices afresh and keeps each selection by unique name, since a camera
// at index 1 may be at index 0 once another is unplugged. A selected device that has gone leaves
// nothing selected.
void CaptureEngine::loadDevices(bool video, bool audio)
{
    const auto reload = [](QList<CaptureDevice>& devices, CaptureList& list,
                            const QList<CaptureDevice>& fresh) {
        // Taken from the old list, and therefore before that list is replaced on the next step.
        const QString selected
            = list.Selection() >= 0 ? devices.value(list.Selection()).uniqueName : QString();
        devices = fresh;
        list.entries_.clear();
        list.selection_ = -1;
        for (int i = 0; i < devices.size(); ++i) {
            list.entries_.append(named(devices.at(i).name, devices.at(i).uniqueName));
            if (!selected.isEmpty() && devices.at(i).uniqueName == selected)
                list.selection_ = i;
        }
    };
    if (video) {
        // The name is copied and compared instead of the pointer, because reload replaces the list
        // that the pointer leads into.
        const QString before = selectedVideoDevice() ? selectedVideoDevice()->uniqueName : QString();
        reload(videoDeviceList_, videoDevices_, catalogue_->videoDevices());
        const QString after = selectedVideoDevice() ? selectedVideoDevice()->uniqueName : QString();
        // A device that is still there keeps the format and size chosen for it. With no device
        // selected the call empties the format lists.
        if (before != after || !selectedVideoDevice())
            fillVideoFormats();
    }
    if (audio) {
        const QString before = selectedAudioDevice() ? selectedAudioDevice()->uniqueName : QString();
        reload(audioDeviceList_, audioDevices_, catalogue_->audioDevices());
        const QString after = selectedAudioDevice() ? selectedAudioDevice()->uniqueName : QString();
        if (before != after || !selectedAudioDevice())
            fillAudioFormats();
    }
    updatePreview();
}

// Offers the selected device's formats and picks the first one with its default size; without a
// device the lists stay empty. It does not touch the preview, so callers run updatePreview
// afterwards.
void CaptureEngine::fillVideoFormats()
{
    videoSubTypes_.entries_.clear();
    videoSubTypes_.selection_ = -1;
    videoSizes_.entries_.clear();
    videoSizes_.selection_ = -1;
    const CaptureDevice* device = selectedVideoDevice();
    if (!device)
        return;
    for (const VideoSubType& s : device->subTypes)
        videoSubTypes_.entries_.append(named(s.name));
    if (!device->subTypes.isEmpty()) {
        videoSubTypes_.selection_ = 0;
        const VideoSubType& subType = device->subTypes.first();
        for (const VideoSize& s : subType.sizes)
            videoSizes_.entries_.append(sized(s));
        videoSizes_.selection_ = subType.sizes.isEmpty() ? -1 : subType.defaultSize;
    }
}

void CaptureEngine::fillAudioFormats()
{
    audioFormats_.entries_.clear();
    audioFormats_.selection_ = -1;
    const CaptureDevice* device = selectedAudioDevice();
    if (!device)
        return;
    for (const AudioFormat& f : device->formats)
        audioFormats_.entries_.append(sound(f));
    // The device's default index is forced into the list: with four formats, a default of 9
    // selects index 3.
    if (!device->formats.isEmpty())
        audioFormats_.selection_ = std::clamp(device->defaultFormat, 0, int(device->formats.size()) - 1);
}

// The shared selection code for video and audio devices. The tests run in a fixed order: the index
// must be known to lie in range before devices.at uses it, and canOpen writes its own reason into
// why. Index -1 selects nothing and needs no opening test.
bool CaptureEngine::selectDevice(CaptureList& list, const QList<CaptureDevice>& devices, const QString& what,
    void (CaptureEngine::*fillFormats)(), int index, QString* error)
{
    QString why;
    // A prepared capture is included because ReadyCapture has already checked its mode against the
    // devices selected at that time.
    if (capturing_ || state_ == Ready)
        why = QStringLiteral("The %1 device cannot change while a capture is prepared or running").arg(what);
    else if (index < -1 || index >= list.Count())
        why = QStringLiteral("There is no %1 device %2").arg(what).arg(index);
    else if (index >= 0 && !catalogue_->canOpen(devices.at(index), &why))
        ;
    else {
        // The device already selected keeps the format chosen for it.
        const bool same = index == list.selection_;
        // The selection has to change before the formats are filled, because fillFormats asks for
        // the selected device; the preview comes last, as it reads both.
        list.selection_ = index;
        if (!same)
            (this->*fillFormats)();
        updatePreview();
        return true;
    }
    // The reason goes to the caller and, through fail, into the engine's last error as well.
    if (error)
        *error = why;
    return fail(kErrorDeviceGone, why);
}

QList<double> CaptureEngine::videoFrameRates() const
{
    const CaptureDevice* device = selectedVideoDevice();
    if (!device)
        return {};
    // The rates the device names for this format and size, where it names them.
    const VideoSubType subType = device->subTypes.value(videoSubTypes_.Selection());
    const int size = videoSizes_.Selection();
    // The device's own rates are used only if they exist for this very size; the list may be
    // shorter than the list of sizes, or empty at this place.
    if (size >= 0 && size < subType.frameRates.size() && !subType.frameRates.at(size).isEmpty())
        return subType.frameRates.at(size);
    // The usual rates, with the device's default sorted in: a default of 7.5 gives 5, 7.5, 10, 15,
    // 25 and 30.
    QList<double> rates = { 5.0, 10.0, 15.0, 25.0, 30.0 };
    if (!rates.contains(device->defaultFrameRate))
        rates.append(device->defaultFrameRate);
    std::sort(rates.begin(), rates.end());
    return rates;
}

// Tells a device that delivers a finished stream from one that delivers pictures. plan copies such
// a stream into the file unchanged.
QString CaptureEngine::VideoStreamType() const
{
    const CaptureDevice* device = selectedVideoDevice();
    if (!device)
        return {};
    return QLatin1String(device->stream ? kStreamType : kVideoType);
}

// ---- Options ----------------------------------------------------------------

bool CaptureEngine::setMasterStream(int value)
{
    if (value < -1 || value > 1)
        return fail(kErrorInvalid, QStringLiteral("The master stream must be -1, 0 or 1"));
    masterStream_ = value;
    return true;
}

bool CaptureEngine::setInterleaveMode(int value)
{
    if (value < 0 || value > 3)
        return fail(kErrorInvalid, QStringLiteral("The interleave mode must be 0 to 3"));
    interleaveMode_ = value;
    return true;
}

void CaptureEngine::setUseFrameRate(bool value)
{
    useFrameRate_ = value;
    updatePreview();
}

bool CaptureEngine::setFrameRate(double value)
{
    // Written as a negated range so that NaN is refused as well: each comparison with it is false.
    if (!(value > 0.0 && value <= 120.0))
        return fail(kErrorInvalid, QStringLiteral("The frame rate must lie above 0 and up to 120"));
    frameRate_ = value;
    updatePreview();
    return true;
}

bool CaptureEngine::setTimeLimit(double value)
{
    if (!(value > 0.0))
        return fail(kErrorInvalid, QStringLiteral("The time limit must be above 0 seconds"));
    timeLimit_ = value;
    return true;
}

bool CaptureEngine::setFrameDelay(double value)
{
    // The delay is the number of seconds between two frames of a timed sequence. plan puts it into
    // the filter graph, so a running capture keeps the delay it began with.
    if (!(value > 0.0 && value <= 3600.0))
        return fail(kErrorInvalid, QStringLiteral("The frame delay must lie above 0 and up to 3600 seconds"));
    frameDelay_ = value;
    return true;
}

// Only switching captions off succeeds, which lets a caller clear the option without an error.
bool CaptureEngine::setCloseCaptioning(bool value)
{
    if (value)
        return fail(kErrorInvalid, QStringLiteral("No closed captions are available"));
    return true;
}

void CaptureEngine::setPreview(bool value)
{
    preview_ = value;
    updatePreview();
}

// As plan reads it, 1 leaves out the played sound and 2 leaves out the pictures, while 0 gives
// both. With 1 the sound is still recorded for the level meter.
bool CaptureEngine::setPreviewSource(int value)
{
    if (value < 0 || value > 2)
        return fail(kErrorInvalid, QStringLiteral("The preview source must be 0, 1 or 2"));
    previewSource_ = value;
    updatePreview();
    return true;
}

bool CaptureEngine::setPreviewTap(int value)
{
    if (value < 0 || value > 2)
        return fail(kErrorInvalid, QStringLiteral("The preview tap must be 0, 1 or 2"));
    previewTap_ = value;
    return true;
}

bool CaptureEngine::setVideoWindowSizeMode(int value)
{
    if (value < 0 || value > 5)
        return fail(kErrorInvalid, QStringLiteral("The window size mode must be 0 to 5"));
    sizeMode_ = value;
    emit sizeModeChanged(value);
    return true;
}

void CaptureEngine::setFullScreenMode(bool value)
{
    if (fullScreen_ == value)
        return;
    fullScreen_ = value;
    emit fullScreenChanged(value);
}

// While the preview is not shown none runs, and a capture begun then sends neither pictures nor
// sound to it. A manual sequence still gets its pictures, since its frames are taken from them.
void CaptureEngine::setPreviewShown(bool shown)
{
    shown_ = shown;
    updatePreview();
}

// Sets the recording level from 0 to 1, or automatic gain with exactly -1. A change between two
// plain levels is sent to the running filter named volume@input, so that name must stay the same
// as in plan. A change to or from automatic gain needs another filter and therefore a new session.
bool CaptureEngine::setAudioInputLevel(double level)
{
    const bool automatic = level == -1.0;
    if (!automatic && !(level >= 0.0 && level <= 1.0))
        return fail(kErrorInvalid, QStringLiteral("The recording level must lie between 0 and 1, or be -1 for automatic gain"));
    // Must be worked out before inputLevel_ changes, because it compares the new choice with the
    // present one.
    const bool switched = automatic != automaticGain();
    // The level control is a different filter: the graph of a running capture
    // cannot change it.
    if (switched && capturing_)
        return fail(kErrorInvalid, QStringLiteral("Automatic gain cannot be switched on or off while a capture runs"));
    inputLevel_ = automatic ? -1.0 : level;
    if (switched) {
        updatePreview();
        return true;
    }
    // The running graph takes the new level at once; its arguments keep the
    // old one until the next restart.
    if (!automatic && session_ && session_->running())
        session_->sendFilterCommand(
            QStringLiteral("volume@input"), QStringLiteral("volume"), number(level));
    return true;
}

// Adding a processor that is already selected succeeds and leaves it where it is. The position is
// forced into the list: with two selected, 9 appends at the end and -1 inserts at the front.
bool CaptureEngine::AddSelectedAudioProcessor(int processorIndex, int position)
{
    const QStringList offered = AudioProcessors();
    if (processorIndex < 0 || processorIndex >= offered.size())
        return fail(kErrorInvalid, QStringLiteral("There is no audio processor %1").arg(processorIndex));
    if (selectedAudioProcessors_.contains(offered.at(processorIndex)))
        return true;
    selectedAudioProcessors_.insert(
        std::clamp(position, 0, int(selectedAudioProcessors_.size())), offered.at(processorIndex));
    return true;
}

QObject* CaptureEngine::GetProcessorObject(int id)
{
    // Processor numbers begin at 256, so 256 is the first selected processor and 257 the second.
    const int position = id - 256;
    if (position >= 0 && position < selectedAudioProcessors_.size()
        && selectedAudioProcessors_.at(position) == QLatin1String(kAudioMeterMoniker))
        return meter_;
    // Only the level meter has an object to hand out; it belongs to the engine and must not be
    // deleted by the caller.
    fail(kErrorInvalid, QStringLiteral("There is no processor %1").arg(id));
    return nullptr;
}

// Tells whether a device has settings, using a key and an answer kept by the caller for each kind
// of device. The key always contains "|", so an empty one never matches and forces the device to
// be asked.
bool CaptureEngine::hasControls(const CaptureDevice* device, QString& key, bool& cached) const
{
    if (!device)
        return false;
    // Asking a device (a process for PulseAudio) on every menu update would be
    // slow: the answer is kept while the same device stays chosen.
    const QString name = device->uniqueName + QLatin1Char('|') + device->input;
    if (key != name) {
        key = name;
        cached = !catalogue_->controls(*device).isEmpty();
    }
    return cached;
}

// A settings window exists only where there is something to choose: more than one format, size or
// rate, a device with controls, or a compressor with options.
bool CaptureEngine::HasDialog(int id) const
{
    const CaptureDevice* video = selectedVideoDevice();
    const CaptureDevice* audio = selectedAudioDevice();
    switch (id) {
    case DialogVideoFormat:
        return video && (videoSubTypes_.Count() > 1 || videoSizes_.Count() > 1 || videoFrameRates().size() > 1);
    case DialogVideoSource:
        return hasControls(video, videoControlsKey_, videoHasControls_);
    case DialogAudioFormat:
        return audio && audioFormats_.Count() > 1;
    case DialogVideoCompressor:
    case DialogAudioCompressor:
        return !compressorOptions(id == DialogVideoCompressor).empty();
    // The capture window gathers the others, so it is available as soon as one of them is, or when
    // the sound device has controls.
    case DialogCapture:
        return HasDialog(DialogVideoFormat) || HasDialog(DialogVideoSource) || HasDialog(DialogAudioFormat)
            || hasControls(audio, audioControlsKey_, audioHasControls_);
    // previewOutput returns its device by value; the copy has to be kept in a variable here while
    // hasControls uses its address.
    case DialogPreview: {
        const std::optional<CaptureDevice> output = previewOutput();
        return output && hasControls(&*output, outputControlsKey_, outputHasControls_);
    }
    default:
        return false;
    }
}

// Asks HasDialog first, so that a window with nothing in it is never requested.
bool CaptureEngine::ShowDialog(int id)
{
    if (!HasDialog(id))
        return fail(kErrorInvalid, QStringLiteral("The present devices and compressors have no settings window %1").arg(id));
    if (!windows_)
        return fail(kErrorFailed, QStringLiteral("There is no window to show the settings in"));
    QString error;
    if (!windows_->showDialog(*this, id, &error))
        return fail(kErrorFailed, error);
    return true;
}

bool CaptureEngine::ShowGraphEdit()
{
    if (!windows_)
        return fail(kErrorFailed, QStringLiteral("There is no window to show the capture graph in"));
    QString error;
    // Shows the prepared mode between ReadyCapture and BeginCapture; at other times readyMode_ is
    // -1 and mode 0, which uses whatever devices are selected, is shown.
    if (!windows_->showGraph(*this, graphText(readyMode_ >= 0 ? readyMode_ : 0), &error))
        return fail(kErrorFailed, error);
    return true;
}

// Describes the capture that the present choices would give, as text. It calls plan but starts
// nothing, so it also works with devices missing.
QString CaptureEngine::graphText(int mode) const
{
    const SessionPlan p = plan(true, mode);
    QStringList lines;
    lines << QStringLiteral("Command line:") << process::describeCommand(ffmpeg_, p.arguments) << QString();
    if (!p.soundPlayer.isEmpty())
        lines << QStringLiteral("Preview sound:") << process::describeCommand(ffmpeg_, p.soundPlayer) << QString();
    // The graph is the one argument after -filter_complex. Its chains are separated by semicolons,
    // so the split puts each on a line of its own.
    const qsizetype graph = p.arguments.indexOf(QStringLiteral("-filter_complex"));
    lines << QStringLiteral("Filter graph:");
    if (graph >= 0 && graph + 1 < p.arguments.size())
        lines << p.arguments.at(graph + 1).split(QLatin1Char(';'));
    else
        lines << QStringLiteral("(none)");
    lines << QString();
    const CaptureDevice* video = p.hasVideo ? selectedVideoDevice() : nullptr;
    const CaptureDevice* audio = p.hasAudio ? selectedAudioDevice() : nullptr;
    if (video) {
        const CaptureListEntry size = videoSizes_.Item(videoSizes_.Selection());
        lines << QStringLiteral("Video: %1 (%2), %3 %4x%5 at %6 frames a second")
                     .arg(video->name, video->input, videoSubTypes_.Item(videoSubTypes_.Selection()).Name)
                     .arg(size.Width)
                     .arg(size.Height)
                     .arg(number(captureRate()));
    }
    if (audio) {
        const CaptureListEntry f = audioFormats_.Item(audioFormats_.Selection());
        lines << QStringLiteral("Audio: %1 (%2), %3 Hz, %4 bits, %5 channels, %6")
                     .arg(audio->name, audio->input)
                     .arg(f.SampleRate)
                     .arg(f.BitsPerSample)
                     .arg(f.Channels)
                     .arg(describeLevel(inputLevel_));
    }
    if (!video && !audio)
        lines << QStringLiteral("No devices are chosen for this capture.");
    const Compressor* vc = selectedCompressor(true);
    const Compressor* ac = selectedCompressor(false);
    lines << QStringLiteral("Target: %1 (%2)").arg(targetFile_, targetFormat_ == FormatMpegStream ? QStringLiteral("MPEG") : QStringLiteral("AVI"));
    if (video)
        lines << QStringLiteral("Video compressor: %1").arg(vc ? vc->name : QStringLiteral("none (uncompressed)"));
    if (audio)
        lines << QStringLiteral("Audio compressor: %1").arg(ac ? ac->name : QStringLiteral("none (PCM)"));
    return lines.join(QLatin1Char('\n'));
}

// ---- Device settings --------------------------------------------------------

QList<DeviceControl> CaptureEngine::videoControls()
{
    // Asked anew on each call and not cached, because the controls carry their present values.
    const CaptureDevice* device = selectedVideoDevice();
    return device ? catalogue_->controls(*device) : QList<DeviceControl>();
}

QList<DeviceControl> CaptureEngine::audioControls()
{
    const CaptureDevice* device = selectedAudioDevice();
    return device ? catalogue_->controls(*device) : QList<DeviceControl>();
}

QList<DeviceControl> CaptureEngine::outputControls()
{
    const std::optional<CaptureDevice> output = previewOutput();
    return output ? catalogue_->controls(*output) : QList<DeviceControl>();
}

// The setting goes straight to the device through the catalogue. The ffmpeg arguments do not
// contain it, so no session is restarted.
bool CaptureEngine::setVideoControl(quint32 id, int value)
{
    const CaptureDevice* device = selectedVideoDevice();
    QString error;
    if (!device)
        return fail(kErrorInvalid, QStringLiteral("No video device is chosen"));
    if (!catalogue_->setControl(*device, id, value, &error))
        return fail(kErrorFailed, error);
    return true;
}

bool CaptureEngine::setAudioControl(quint32 id, int value)
{
    const CaptureDevice* device = selectedAudioDevice();
    QString error;
    if (!device)
        return fail(kErrorInvalid, QStringLiteral("No audio device is chosen"));
    if (!catalogue_->setControl(*device, id, value, &error))
        return fail(kErrorFailed, error);
    return true;
}

bool CaptureEngine::setOutputControl(quint32 id, int value)
{
    const std::optional<CaptureDevice> output = previewOutput();
    QString error;
    if (!output)
        return fail(kErrorInvalid, QStringLiteral("There is no sound output"));
    if (!catalogue_->setControl(*output, id, value, &error))
        return fail(kErrorFailed, error);
    return true;
}

// Returns the chosen output, or a device made up for the system's default when none is chosen, or
// nothing when the catalogue has no outputs at all. It is returned by value because the default is
// in no list.
std::optional<CaptureDevice> CaptureEngine::previewOutput() const
{
    const int i = audioRenderers_.Selection();
    if (i >= 0 && i < outputList_.size())
        return outputList_.at(i);
    if (outputList_.isEmpty())
        return std::nullopt;
    // "Default": the system's own default output.
    CaptureDevice d;
    // The first output tells which sound system is in use, and with it how the default output has
    // to be named.
    d.kind = outputList_.first().kind;
    d.name = QStringLiteral("Default");
    d.uniqueName = QStringLiteral("default");
    // plan recognises this PulseAudio name and leaves out -device, so that the server picks the
    // sink.
    d.input = d.kind == CaptureDevice::Kind::PulseSink ? QStringLiteral("@DEFAULT_SINK@") : QStringLiteral("default");
    return d;
}

// ---- Compressor options -----------------------------------------------------

const Compressor* CaptureEngine::selectedCompressor(bool video) const
{
    // A null result means that no compressor is chosen, and the capture is then written
    // uncompressed.
    const QList<Compressor>& list = video ? videoCompressorList_ : audioCompressorList_;
    const int i = (video ? videoCompressors_ : audioCompressors_).Selection();
    return i >= 0 && i < list.size() ? &list.at(i) : nullptr;
}

// Returns what was set for this encoder, or its defaults. Quality is preferred where the encoder
// has one: libx264 starts with quality 23, libmp3lame with 128 kbit/s.
CompressorSettings CaptureEngine::settingsOf(const QString& encoder) const
{
    const CompressorOptions o = compressorOptionsOf(encoder);
    CompressorSettings standard;
    standard.useBitRate = !o.hasQuality && o.hasBitRate;
    standard.quality = o.qualityDefault;
    standard.bitRate = o.bitRateDefault;
    return compressorSettings_.value(encoder, standard);
}

CompressorOptions CaptureEngine::compressorOptions(bool video) const
{
    const Compressor* c = selectedCompressor(video);
    return c ? compressorOptionsOf(c->encoder) : CompressorOptions();
}

CompressorSettings CaptureEngine::compressorSettings(bool video) const
{
    const Compressor* c = selectedCompressor(video);
    return c ? settingsOf(c->encoder) : CompressorSettings();
}

// Checks the settings against the chosen compressor and stores them under its encoder name, so
// that each encoder keeps its own values when another is chosen. Only the value in use is checked
// and taken over.
bool CaptureEngine::setCompressorSettings(bool video, const CompressorSettings& settings)
{
    const Compressor* c = selectedCompressor(video);
    const CompressorOptions o = c ? compressorOptionsOf(c->encoder) : CompressorOptions();
    // Also catches the case of no chosen compressor, so c is not null from here on.
    if (o.empty())
        return fail(kErrorInvalid, QStringLiteral("The chosen compressor has no options"));
    if (settings.useBitRate ? !o.hasBitRate : !o.hasQuality)
        return fail(kErrorInvalid,
            settings.useBitRate ? QStringLiteral("%1 takes no data rate").arg(c->name)
                                : QStringLiteral("%1 takes no quality").arg(c->name));
    if (settings.useBitRate && (settings.bitRate < o.bitRateMinimum || settings.bitRate > o.bitRateMaximum))
        return fail(kErrorInvalid, QStringLiteral("The data rate of %1 must lie between %2 and %3 kbit/s")
                                       .arg(c->name)
                                       .arg(o.bitRateMinimum)
                                       .arg(o.bitRateMaximum));
    if (!settings.useBitRate && (settings.quality < o.qualityMinimum || settings.quality > o.qualityMaximum))
        return fail(kErrorInvalid, QStringLiteral("The quality of %1 must lie between %2 and %3")
                                       .arg(c->name)
                                       .arg(o.qualityMinimum)
                                       .arg(o.qualityMaximum));
    // Starts from the stored settings to keep the value that is not in use: going from quality 6
    // to 1500 kbit/s and back finds the 6 again.
    CompressorSettings kept = settingsOf(c->encoder);
    kept.useBitRate = settings.useBitRate;
    if (settings.useBitRate)
        kept.bitRate = settings.bitRate;
    else
        kept.quality = settings.quality;
    compressorSettings_.insert(c->encoder, kept);
    return true;
}

// Saves the newest picture a session delivered, which stays available after that session ends.
// Outside manual sequences it has the preview's size, at most 640 wide. The picture is encoded in
// memory first, so a failed encoding does not touch the file.
bool CaptureEngine::SaveStill(const QString& file, int format, int quality)
{
    if (lastPicture_.isNull())
        return fail(kErrorFailed, QStringLiteral("There is no picture to save yet"));
    // 2 is JPEG and 1 is PNG; each other number gives BMP. The quality only counts for JPEG, and
    // -1 asks Qt for its default.
    const char* kind = format == 2 ? "JPG" : format == 1 ? "PNG" : "BMP";
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!lastPicture_.save(&buffer, kind, format == 2 ? std::clamp(quality, 1, 100) : -1))
        return fail(kErrorFailed, QStringLiteral("The picture could not be written to %1").arg(file));
    QString reason;
    if (!SafeFile::writeWhole(file, bytes, &reason))
        return fail(kErrorFailed, QStringLiteral("The picture could not be written to %1: %2").arg(file, reason));
    return true;
}

// ---- Target -----------------------------------------------------------------

bool CaptureEngine::setTargetFile(const QString& path)
{
    if (capturing_)
        return fail(kErrorInvalid, QStringLiteral("The target cannot change while a capture runs"));
    // Only the name is looked at here. Suffix, folder and existing contents are checked by
    // ReadyCapture, so the path may be set before its folder exists.
    if (path.trimmed().isEmpty())
        return fail(kErrorInvalid, QStringLiteral("The capture file has no name"));
    targetFile_ = path;
    return true;
}

bool CaptureEngine::setTargetFormat(int format)
{
    if (format != FormatAvi && format != FormatMpegStream)
        return fail(kErrorInvalid,
            QStringLiteral("Capture format %1 is not available; AVI (0) and MPEG (11) are").arg(format));
    targetFormat_ = format;
    return true;
}

// Reserves no space: it checks that the target can be created and that its drive has the given
// number of megabytes free. An existing empty file is accepted, a file with contents is not.
bool CaptureEngine::AllocateTargetFile(int megabytes)
{
    const QFileInfo target(targetFile_);
    if (targetFile_.isEmpty())
        return fail(kErrorInvalid, QStringLiteral("The capture file has no name"));
    if (target.exists() && target.size() > 0)
        return fail(kErrorInvalid,
            QStringLiteral("%1 already holds a recording and is not overwritten").arg(targetFile_));
    if (!target.dir().exists())
        return fail(kErrorInvalid, QStringLiteral("The folder of %1 does not exist").arg(targetFile_));
    // The folder must take the file: make it and take it away again.
    if (!target.exists()) {
        // NewOnly makes the open fail if the file has appeared since the test above, so the probe
        // never empties or removes someone else's file.
        QFile probe(targetFile_);
        if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return fail(kErrorInvalid,
                QStringLiteral("%1 cannot be written: %2").arg(targetFile_, probe.errorString()));
        probe.close();
        probe.remove();
    }
    const QStorageInfo storage(target.absolutePath());
    // A drive that gives no information passes. The conversion to qint64 comes before the
    // multiplication because 4096 MB is 4294967296 bytes, too many for an int.
    if (storage.isValid() && storage.bytesAvailable() < qint64(megabytes) * 1024 * 1024)
        return fail(kErrorInvalid,
            QStringLiteral("There is not enough room for %1 MB on the drive of %2").arg(megabytes).arg(targetFile_));
    return true;
}

bool CaptureEngine::CopyTargetFile(const QString& path, bool)
{
    if (capturing_)
        return fail(kErrorInvalid, QStringLiteral("The capture file cannot be copied while it is written"));
    QFile source(targetFile_);
    if (!source.open(QIODevice::ReadOnly))
        return fail(kErrorFailed, QStringLiteral("%1 cannot be read: %2").arg(targetFile_, source.errorString()));
    // The copy counts only once commit has succeeded; each error return before that leaves it
    // uncommitted.
    SafeFile copy(path);
    if (!copy.open())
        return fail(kErrorFailed, QStringLiteral("%1 cannot be written: %2").arg(path, copy.errorString()));
    while (!source.atEnd()) {
        const QByteArray block = source.read(1 << 20);
        // An empty block before the end of the file is a read error. Without this return the loop
        // would never end.
        if (block.isEmpty())
            return fail(kErrorFailed, QStringLiteral("%1 could not be copied: %2").arg(targetFile_, source.errorString()));
        if (!copy.write(block))
            return fail(kErrorFailed, QStringLiteral("%1 cannot be written: %2").arg(path, copy.errorString()));
    }
    if (!copy.commit())
        return fail(kErrorFailed, QStringLiteral("%1 cannot be written: %2").arg(path, copy.errorString()));
    return true;
}

// ---- Sessions ---------------------------------------------------------------

bool CaptureEngine::modeUses(int mode, bool& video, bool& audio) const
{
    // Reports what a mode records and returns whether the devices for it are selected. Mode 0
    // takes whatever there is, so with a microphone alone it gives sound without video and returns
    // true; 1, 7 and 8 need both, 3 only sound, and 2, 4, 5 and 6 only video.
    const bool haveVideo = selectedVideoDevice() != nullptr;
    const bool haveAudio = selectedAudioDevice() != nullptr;
    switch (mode) {
    case 0:
        video = haveVideo;
        audio = haveAudio;
        return haveVideo || haveAudio;
    case 1:
    case 7:
    case 8:
        video = audio = true;
        return haveVideo && haveAudio;
    case 2:
    case 4:
    case 5:
    case 6:
        video = true;
        audio = false;
        return haveVideo;
    case 3:
        video = false;
        audio = true;
        return haveAudio;
    default:
        video = audio = false;
        return false;
    }
}

bool CaptureEngine::IsModeAvailable(int mode) const
{
    bool video = false, audio = false;
    return modeUses(mode, video, audio);
}

// The chosen rate if its use is switched on, otherwise the device's default, and 30 if the device
// names none.
double CaptureEngine::captureRate() const
{
    if (useFrameRate_)
        return frameRate_;
    const CaptureDevice* device = selectedVideoDevice();
    return device && device->defaultFrameRate > 0 ? device->defaultFrameRate : 30.0;
}

// The size of a frame in a manual sequence. It is used when frames are stored and again when they
// are read back, and the two must agree, because raw pictures carry no size of their own.
QSize CaptureEngine::manualFrameSize() const
{
    // Without a size the device chooses, pictures are scaled to a size of our own.
    const CaptureListEntry size = videoSizes_.Item(videoSizes_.Selection());
    if (size.Width > 0 && size.Height > 0)
        return QSize(size.Width, size.Height);
    return QSize(320, 240);
}

// An MPEG target has a fixed encoder and passes over the chosen compressor. The source's pixel
// format only matters for uncompressed video, where it decides how the picture is stored.
QStringList CaptureEngine::videoCodecArguments(const QString& sourceFormat) const
{
    QStringList a;
    const int c = videoCompressors_.Selection();
    if (targetFormat_ == FormatMpegStream)
        a << QStringLiteral("-c:v") << QStringLiteral("mpeg2video") << QStringLiteral("-q:v") << QStringLiteral("3")
          << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    else if (c >= 0 && c < videoCompressorList_.size()) {
        a << QStringLiteral("-c:v") << videoCompressorList_.at(c).encoder;
        if (!videoCompressorList_.at(c).pixelFormat.isEmpty())
            a << QStringLiteral("-pix_fmt") << videoCompressorList_.at(c).pixelFormat;
        a << compressorArguments(videoCompressorList_.at(c).encoder, true);
    } else
        a << QStringLiteral("-c:v") << QStringLiteral("rawvideo") << QStringLiteral("-pix_fmt")
          << rawPixelFormat(sourceFormat);
    return a;
}

// Follows the same order as the video side: fixed mp2 for MPEG, then the chosen compressor, then
// PCM in the recorded sample size, with 16 bits when no format is chosen.
QStringList CaptureEngine::audioCodecArguments() const
{
    QStringList a;
    const int c = audioCompressors_.Selection();
    const CaptureListEntry f = audioFormats_.Item(audioFormats_.Selection());
    if (targetFormat_ == FormatMpegStream)
        a << QStringLiteral("-c:a") << QStringLiteral("mp2") << QStringLiteral("-b:a") << QStringLiteral("192k");
    else if (c >= 0 && c < audioCompressorList_.size())
        a << QStringLiteral("-c:a") << audioCompressorList_.at(c).encoder
          << compressorArguments(audioCompressorList_.at(c).encoder, false);
    else
        a << QStringLiteral("-c:a") << pcmEncoder(f.BitsPerSample > 0 ? f.BitsPerSample : 16);
    return a;
}

// Builds the complete ffmpeg command line for a preview or a capture, and changes nothing in the
// engine, so it can also be called just to show or compare arguments. It goes through the inputs,
// then one filter graph, then the outputs, and the graph's labels ([vout], [pv], [acap], [aplay],
// [meter]) join the last two. A preview does not look at mode.
CaptureEngine::SessionPlan CaptureEngine::plan(bool capture, int mode, const QString& soundFile) const
{
    SessionPlan p;
    const CaptureDevice* video = selectedVideoDevice();
    const CaptureDevice* audio = selectedAudioDevice();
    if (capture) {
        // The result is not needed: a device the mode asks for but which is missing is struck out
        // below, so graphText can describe an incomplete choice.
        modeUses(mode, p.hasVideo, p.hasAudio);
    } else {
        p.hasVideo = video && previewSource_ != 2;
        p.hasAudio = audio != nullptr;
    }
    p.hasVideo = p.hasVideo && video;
    p.hasAudio = p.hasAudio && audio;

    QStringList& a = p.arguments;
    // Standard output is left for the preview pictures, so progress goes to standard error, four
    // times a second. -n makes ffmpeg refuse an existing file. updatePreview relies on these being
    // nine arguments, so its limit must change with them.
    a << QStringLiteral("-hide_banner") << QStringLiteral("-loglevel") << QStringLiteral("error")
      << QStringLiteral("-nostats") << QStringLiteral("-n") << QStringLiteral("-progress")
      << QStringLiteral("pipe:2") << QStringLiteral("-stats_period") << QStringLiteral("0.25");

    const double rate = captureRate();
    p.outputRate = rate;
    const CaptureListEntry size = videoSizes_.Item(videoSizes_.Selection());
    const VideoSubType subType = video ? video->subTypes.value(videoSubTypes_.Selection()) : VideoSubType();
    QStringList graph;
    if (p.hasVideo) {
        const QString wxh = QStringLiteral("%1x%2").arg(size.Width).arg(size.Height);
        switch (video->kind) {
        // -re holds the generated picture to real time; without it ffmpeg would produce frames as
        // fast as it can.
        case CaptureDevice::Kind::TestPicture:
            a << QStringLiteral("-re") << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
              << QStringLiteral("testsrc2=size=%1:rate=%2").arg(wxh, number(rate));
            break;
        case CaptureDevice::Kind::Screen:
            a << QStringLiteral("-f") << QStringLiteral("x11grab") << QStringLiteral("-framerate") << number(rate)
              << QStringLiteral("-video_size") << wxh << QStringLiteral("-draw_mouse") << QStringLiteral("1")
              << QStringLiteral("-i") << video->input;
            break;
        default:
            a << QStringLiteral("-f") << QStringLiteral("v4l2") << QStringLiteral("-thread_queue_size")
              << QStringLiteral("512") << QStringLiteral("-framerate") << number(rate);
            // Without a size the camera keeps its own. The size, format and rate have to stand
            // before -i, because ffmpeg applies options to the input that follows them.
            if (size.Width > 0)
                a << QStringLiteral("-video_size") << wxh;
            if (!subType.ffmpegFormat.isEmpty())
                a << QStringLiteral("-input_format") << subType.ffmpegFormat;
            a << QStringLiteral("-i") << video->input;
            break;
        }
    }
    if (p.hasAudio) {
        const CaptureListEntry f = audioFormats_.Item(audioFormats_.Selection());
        // 44100 Hz and two channels are assumed when no format is chosen. The same fallbacks stand
        // wherever raw sound is written or read and have to agree, since raw sound does not
        // describe itself.
        const int sampleRate = f.SampleRate > 0 ? f.SampleRate : 44100;
        const int channels = f.Channels > 0 ? f.Channels : 2;
        switch (audio->kind) {
        case CaptureDevice::Kind::TestTone:
            // The generated tone has one channel; the aformat filter further down spreads it to
            // the chosen number.
            a << QStringLiteral("-re") << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
              << QStringLiteral("sine=frequency=440:sample_rate=%1").arg(sampleRate);
            break;
        default:
            a << QStringLiteral("-f")
              << (audio->kind == CaptureDevice::Kind::PulseSource ? QStringLiteral("pulse") : QStringLiteral("alsa"))
              << QStringLiteral("-thread_queue_size") << QStringLiteral("512") << QStringLiteral("-sample_rate")
              << QString::number(sampleRate) << QStringLiteral("-channels") << QString::number(channels)
              << QStringLiteral("-i") << audio->input;
            break;
        }
    }

    // The preview's sound. A capture hands it to a player of its own (see
    // SoundRelay), so that a sound output that fails can never cost a take.
    const std::optional<CaptureDevice> output = previewOutput();
    // Sound is played only while the preview is on, shown and not limited to pictures, and an
    // output exists. The level meter does not depend on this.
    const bool previewSound = p.hasAudio && preview_ && shown_ && previewSource_ != 1 && output;
    // A manual frame sequence takes its frames from the pictures the session
    // delivers, at the capture size, and keeps its sound in a file of its own.
    const bool manual = capture && (mode == 4 || mode == 7);
    // A finished stream is copied into the file without decoding, so it cannot pass through the
    // filter graph: such a capture has no preview pictures. A manual sequence needs single
    // pictures and therefore never copies.
    const bool streamCopy = capture && !manual && p.hasVideo && video->stream;
    const bool previewPictures
        = p.hasVideo && (manual || (shown_ && preview_ && previewSource_ != 2)) && !streamCopy;
    if (p.hasVideo) {
        // Video, where there is any, is always the first input. That makes sound input 1 beside
        // video and input 0 alone, as the audio chain below expects.
        QString source = QStringLiteral("[0:v]");
        if (video->kind == CaptureDevice::Kind::TestPicture && !subType.ffmpegFormat.isEmpty())
            source += QStringLiteral("format=%1,").arg(subType.ffmpegFormat);
        QString previewIn;
        if (capture && !streamCopy && !manual) {
            const bool sequence = mode == 5 || mode == 8;
            // Takes one frame per delay and renumbers the frames to follow each other at the
            // output rate. With a delay of 2 seconds and 25 frames a second, a minute gives 30
            // frames that play in 1.2 seconds.
            QString chain = sequence
                ? QStringLiteral("fps=fps=1/%1,setpts=N/(%2*TB)").arg(number(frameDelay_), number(rate))
                : QStringLiteral("null");
            if (previewPictures) {
                // A label in a filter graph can be used only once, so the picture has to be split
                // before the file and the preview can both have it.
                graph << source + QStringLiteral("split=2[vcap][vprev]");
                graph << QStringLiteral("[vcap]") + chain + QStringLiteral("[vout]");
                previewIn = QStringLiteral("[vprev]");
            } else {
                graph << source + chain + QStringLiteral("[vout]");
            }
        } else if (previewPictures) {
            // A preview and a manual sequence have no video output for the file, so the source
            // feeds the preview pictures directly.
            previewIn = source;
        }
        if (previewPictures) {
            int w = size.Width > 0 ? size.Width : 320;
            int h = size.Height > 0 ? size.Height : 240;
            if (manual) {
                w = manualFrameSize().width();
                h = manualFrameSize().height();
            } else if (w > kMaxPreviewWidth) {
                // The height must be worked out while w still holds the old width: 1920x1080
                // becomes 1080 * 640 / 1920 = 360, at a width of 640.
                h = h * kMaxPreviewWidth / w;
                w = kMaxPreviewWidth;
            }
            // Clears the lowest bit to make both sides even: 1280x718 shrinks to a height of 359
            // and ends at 358. previewSize gets the same numbers as the scale filter, since the
            // receiver of raw pictures has only this size to divide them by.
            w &= ~1;
            h &= ~1;
            p.previewSize = QSize(w, h);
            graph << previewIn
                    + QStringLiteral("fps=fps=%1,scale=%2:%3,format=rgb24[pv]")
                          .arg(number(std::min(rate, kMaxPreviewRate)))
                          .arg(w)
                          .arg(h);
        }
    }
    if (p.hasAudio) {
        const CaptureListEntry f = audioFormats_.Item(audioFormats_.Selection());
        const int sampleRate = f.SampleRate > 0 ? f.SampleRate : 44100;
        const QString input = p.hasVideo ? QStringLiteral("[1:a]") : QStringLiteral("[0:a]");
        // The @input suffix names this filter, so that setAudioInputLevel can address it while the
        // graph runs. Automatic gain takes its place in the chain and accepts no level.
        const QString level = automaticGain() ? QLatin1String(kAutomaticGain)
                                              : QStringLiteral("volume@input=%1").arg(number(inputLevel_));
        QString chain = input + level
            + QStringLiteral(",aformat=sample_fmts=%1:sample_rates=%2:channel_layouts=%3")
                  .arg(sampleFormat(f.BitsPerSample > 0 ? f.BitsPerSample : 16))
                  .arg(sampleRate)
                  .arg(channelLayout(f.Channels > 0 ? f.Channels : 2));
        // The level and the format are applied before the split, so the file, the player and the
        // meter all get the same sound. The number after asplit must match the labels: a capture
        // with preview sound needs three, one without needs two.
        graph << chain
                + (capture && previewSound ? QStringLiteral(",asplit=3[acap][aplay][ameter]")
                        : capture          ? QStringLiteral(",asplit=2[acap][ameter]")
                        : previewSound     ? QStringLiteral(",asplit=2[aplay][ameter]")
                                           : QStringLiteral("[ameter]"));
        // Twenty level readings a second, written to standard error.
        graph << QStringLiteral("[ameter]asetnsamples=n=%1:p=0,astats=metadata=1:reset=1:"
                                "measure_perchannel=Peak_level+RMS_level:measure_overall=none,"
                                "ametadata=mode=print:file=pipe\\\\:2:direct=1[meter]")
                     .arg(std::max(1, sampleRate / 20));
    }
    if (!graph.isEmpty())
        a << QStringLiteral("-filter_complex") << graph.join(QLatin1Char(';'));

    if (manual) {
        if (p.hasAudio) {
            // Written as it arrives, so that the file's length tells how much
            // sound each frame takes along.
            const CaptureListEntry f = audioFormats_.Item(audioFormats_.Selection());
            // Without a soundFile, as when graphText only shows the command, a plain name beside
            // the target fills the place.
            a << QStringLiteral("-map") << QStringLiteral("[acap]") << QStringLiteral("-f")
              << rawSoundFormat(f.BitsPerSample > 0 ? f.BitsPerSample : 16) << QStringLiteral("-flush_packets")
              << QStringLiteral("1")
              << QStringLiteral("file:")
                    + (soundFile.isEmpty() ? QFileInfo(targetFile_).absolutePath() + QStringLiteral("/sound.raw")
                                           : soundFile);
        }
    } else if (capture) {
        const bool mpeg = targetFormat_ == FormatMpegStream;
        if (p.hasVideo) {
            if (streamCopy) {
                a << QStringLiteral("-map") << QStringLiteral("0:v") << QStringLiteral("-c:v") << QStringLiteral("copy");
            } else {
                // -r fixes the output rate, with ffmpeg repeating or dropping frames to hold it.
                // This is what allows the recorded time to be counted as frames divided by rate.
                a << QStringLiteral("-map") << QStringLiteral("[vout]") << videoCodecArguments(subType.ffmpegFormat)
                  << QStringLiteral("-r") << number(rate);
            }
        }
        if (p.hasAudio)
            a << QStringLiteral("-map") << QStringLiteral("[acap]") << audioCodecArguments();
        if (useTimeLimit_)
            a << QStringLiteral("-t") << number(timeLimit_);
        // The "file:" prefix keeps ffmpeg from reading a name with a colon, such as "take:1.avi",
        // as a protocol.
        a << QStringLiteral("-f") << (mpeg ? QStringLiteral("mpeg") : QStringLiteral("avi"))
          << QStringLiteral("file:") + targetFile_;
    }
    if (!p.previewSize.isEmpty())
        a << QStringLiteral("-map") << QStringLiteral("[pv]") << QStringLiteral("-f") << QStringLiteral("rawvideo")
          << QStringLiteral("pipe:1");
    if (previewSound) {
        // The end of the command that names the output. A preview appends it to its own arguments,
        // and a capture gives it to the separate player.
        QStringList play;
        if (output->kind == CaptureDevice::Kind::PulseSink) {
            play << QStringLiteral("-f") << QStringLiteral("pulse");
            // The default sink is not named, which leaves the choice to the PulseAudio server.
            if (output->input != QLatin1String("@DEFAULT_SINK@"))
                play << QStringLiteral("-device") << output->input;
            // PulseAudio shows the stream under this name.
            play << QStringLiteral("Orbette preview");
        } else {
            play << QStringLiteral("-f") << QStringLiteral("alsa") << output->input;
        }
        a << QStringLiteral("-map") << QStringLiteral("[aplay]");
        if (capture) {
            // In ffmpeg a sound output that fails ends every output, the file
            // too: the capture writes raw sound to a pipe that we empty, and a
            // player of its own plays it.
            const CaptureListEntry f = audioFormats_.Item(audioFormats_.Selection());
            // The player must be told the rate and channels the graph writes, because the pipe
            // carries bare samples. At 44100 Hz stereo one second of 16-bit sound is 176400 bytes,
            // so the capacity set below comes to 88200.
            const QString rate = QString::number(f.SampleRate > 0 ? f.SampleRate : 44100);
            const QString channels = QString::number(f.Channels > 0 ? f.Channels : 2);
            a << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le") << QStringLiteral("-f") << QStringLiteral("s16le")
              << QStringLiteral("-flush_packets") << QStringLiteral("1")
              << QStringLiteral("pipe:%1").arg(SoundRelay::kChildDescriptor);
            p.soundPlayer = QStringList { QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                                QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                                QStringLiteral("s16le"), QStringLiteral("-ar"), rate, QStringLiteral("-ac"), channels,
                                QStringLiteral("-i"), QStringLiteral("pipe:0") }
                + play;
            // Half a second of sound may wait for a slow player; more is dropped.
            p.soundCapacity = std::max<qint64>(16384, qint64(rate.toInt()) * channels.toInt() * 2 / 2);
        } else {
            // The preview plays through its own ffmpeg; there is no file that a failing output
            // could harm.
            a << play;
        }
    }
    // The levels are already printed by the graph, but ffmpeg wants each labelled output of a
    // graph connected, so this one goes to the null muxer, which writes nothing.
    if (p.hasAudio)
        a << QStringLiteral("-map") << QStringLiteral("[meter]") << QStringLiteral("-f") << QStringLiteral("null")
          << QStringLiteral("-");
    return p;
}

// Gives one option with its value, such as "-crf 23" or "-b:v 1500k", from the stored or default
// settings, and nothing for an encoder without options.
QStringList CaptureEngine::compressorArguments(const QString& encoder, bool video) const
{
    const CompressorOptions o = compressorOptionsOf(encoder);
    if (o.empty())
        return {};
    const CompressorSettings s = settingsOf(encoder);
    if (s.useBitRate && o.hasBitRate)
        return { video ? QStringLiteral("-b:v") : QStringLiteral("-b:a"), QStringLiteral("%1k").arg(s.bitRate) };
    if (o.hasQuality)
        return { o.qualityOption, QString::number(s.quality) };
    return {};
}

QStringList CaptureEngine::captureArguments(int mode) const { return plan(true, mode).arguments; }

QStringList CaptureEngine::previewArguments() const { return plan(false, 0).arguments; }

QStringList CaptureEngine::soundPlayerArguments(int mode) const { return plan(true, mode).soundPlayer; }

// Ends a preview session. Captures do not come this way but through finishCapture, which also
// collects their counts.
void CaptureEngine::stopSession(int graceMs)
{
    if (!session_)
        return;
    CaptureSession* session = session_;
    // The session is forgotten and disconnected before it is stopped, so its end is not taken for
    // a lost device. It is deleted later because this can run while one of its signals is still
    // being handled.
    session_ = nullptr;
    sessionArguments_.clear();
    session->disconnect(this);
    session->stop(graceMs);
    session->deleteLater();
    meter_->clear();
}

// Brings the preview in line with the present choices: starts, restarts, stops or leaves it. It is
// called after each change that could matter and is cheap when nothing did.
void CaptureEngine::updatePreview()
{
    // Does nothing during a settings edit, whose end calls it again, or while a capture is
    // prepared, running or finishing, because the devices then belong to the capture.
    if (editDepth_ > 0 || capturing_ || state_ == Ready || state_ == Busy)
        return;
    const bool wanted = preview_ && shown_ && (selectedVideoDevice() || selectedAudioDevice());
    if (!wanted) {
        stopSession(kPreviewStopGraceMs);
        setState(NotReady);
        return;
    }
    const SessionPlan p = plan(false, 0);
    // Equal arguments mean an equal preview, so the running session is kept and the devices are
    // not opened again.
    if (session_ && session_->running() && p.arguments == sessionArguments_)
        return;
    stopSession(kPreviewStopGraceMs);
    // Nine arguments are the common ones from plan, which means no input. Inputs that give neither
    // pictures nor sound are not worth a process either.
    if (p.arguments.size() <= 9 || (p.previewSize.isEmpty() && !p.hasAudio)) {
        setState(NotReady);
        return;
    }
    auto* session = new CaptureSession(ffmpeg_, p.arguments, p.previewSize, this);
    connect(session, &CaptureSession::previewFrame, this, [this](const QImage& frame) {
        // The picture is also kept, for SaveStill and for CaptureFrame.
        ++previewFrames_;
        lastPicture_ = frame;
        emit previewFrame(frame);
    });
    connect(session, &CaptureSession::levels, meter_, &CaptureMeter::update);
    connect(session, &CaptureSession::ended, this, &CaptureEngine::onSessionEnded);
    QString error;
    if (!session->start(&error)) {
        delete session;
        fail(kErrorFailed, error);
        setState(NotReady);
        return;
    }
    // Set only after a successful start, so session_ never leads to a session that did not start.
    // sessionArguments_ goes with it, as the comparison above needs both.
    session_ = session;
    sessionArguments_ = p.arguments;
    setState(Previewing);
}

// Checks everything a capture needs and then stops the preview. Each refusal comes before that
// step and leaves the preview running. Calling it again while already prepared repeats the checks
// for the new mode.
bool CaptureEngine::ReadyCapture(int mode)
{
    if (capturing_ || state_ == Busy)
        return fail(kErrorInvalid, QStringLiteral("A capture is already running"));
    if (!IsModeAvailable(mode))
        return fail(kErrorDeviceGone,
            QStringLiteral("The devices this capture needs are not selected or no longer available"));
    // Mode 6 takes a still from the preview and writes no capture file, so the target is not
    // checked.
    if (mode != 6) {
        const QFileInfo target(targetFile_);
        if (targetFile_.isEmpty())
            return fail(kErrorInvalid, QStringLiteral("The capture file has no name"));
        // The comparison ignores case, so "take.AVI" is accepted for AVI.
        if (target.suffix().compare(containerExtension(targetFormat_), Qt::CaseInsensitive) != 0)
            return fail(kErrorInvalid,
                QStringLiteral("The capture file %1 must end in .%2 for the format it is written in")
                    .arg(targetFile_, containerExtension(targetFormat_)));
        if (target.exists() && target.size() > 0)
            return fail(kErrorInvalid,
                QStringLiteral("%1 already holds a recording and is not overwritten").arg(targetFile_));
        if (!target.dir().exists())
            return fail(kErrorInvalid, QStringLiteral("The folder of %1 does not exist").arg(targetFile_));
    }
    // The devices are opened once: the preview makes way for the capture.
    stopSession(kPreviewStopGraceMs);
    readyMode_ = mode;
    setState(Ready);
    return true;
}

// Starts the capture and calls ReadyCapture itself if the engine is not prepared for this mode, so
// callers may leave that step out. On failure the state goes back to NotReady and the preview is
// started again.
bool CaptureEngine::BeginCapture(int mode)
{
    if (state_ != Ready || readyMode_ != mode) {
        if (!ReadyCapture(mode))
            return false;
    }
    readyMode_ = -1;
    if (mode == 6) {
        // A still is the newest preview picture.
        setState(NotReady);
        // The state had to leave Ready first, because updatePreview does nothing while a capture
        // is prepared.
        updatePreview();
        return true;
    }
    // An empty file left by an allocation makes way; a recording never does.
    const QFileInfo target(targetFile_);
    // ffmpeg runs with -n and would refuse even an empty file of this name.
    if (target.exists() && target.size() == 0)
        QFile::remove(targetFile_);

    // Held in a local variable until the session has started, so each early return destroys the
    // sequence and manual_ is only ever set for a running capture.
    std::unique_ptr<ManualSequence> manual;
    if (mode == 4 || mode == 7) {
        manual = std::make_unique<ManualSequence>(targetFile_);
        QString why;
        if (!manual->folder.isValid())
            why = manual->folder.errorString();
        else if (!manual->frames.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            why = manual->frames.errorString();
        if (!why.isEmpty()) {
            // The order matters: updatePreview needs the new state and may record an error of its
            // own, so fail comes last and its message is the one that remains.
            setState(NotReady);
            updatePreview();
            return fail(kErrorFailed,
                QStringLiteral("The frames cannot be kept beside %1: %2").arg(targetFile_, why));
        }
        manual->size = manualFrameSize();
        if (mode == 7) {
            const CaptureListEntry f = audioFormats_.Item(audioFormats_.Selection());
            manual->soundFile = QDir(manual->folder.path()).filePath(QStringLiteral("sound.raw"));
            manual->bytesPerSampleFrame
                = (f.Channels > 0 ? f.Channels : 2) * ((f.BitsPerSample > 0 ? f.BitsPerSample : 16) / 8);
        }
        // The newest picture must come from this capture, at its size.
        lastPicture_ = QImage();
    }

    // Kept for the whole capture, because the counts and times are worked out from the sound,
    // video and rate it began with.
    capturePlan_ = plan(true, mode, manual ? manual->soundFile : QString());
    frames_ = dropped_ = totalSize_ = 0;
    seconds_ = 0.0;
    if (!manual) {
        // Claimed before ffmpeg starts to write. A manual sequence writes its target only at the
        // end and makes no claim here.
        claim_ = std::make_unique<RecordingClaim>(GetRecordingClaimsPath(), targetFile_);
        // A failed claim does not stop the capture; it is only reported, and endClaim then works
        // as usual.
        if (!claim_->isValid()) {
            qWarning("The take is not claimed, and is not named if the program ends: %s",
                     qPrintable(claim_->errorString()));
            emit RecordingNotClaimed(claim_->errorString());
        }
    }
    auto* session = new CaptureSession(ffmpeg_, capturePlan_.arguments, capturePlan_.previewSize, this);
    // Like the lock descriptor further down, this has to be given to the session before start
    // launches ffmpeg.
    if (!capturePlan_.soundPlayer.isEmpty())
        session->relaySound(ffmpeg_, capturePlan_.soundPlayer, capturePlan_.soundCapacity);
    connect(session, &CaptureSession::previewFrame, this, [this](const QImage& frame) {
        ++previewFrames_;
        lastPicture_ = frame;
        emit previewFrame(frame);
    });
    connect(session, &CaptureSession::levels, meter_, &CaptureMeter::update);
    connect(session, &CaptureSession::progressed, this, [this] {
        // A manual sequence counts the frames it is given, not the pictures.
        if (!session_ || !capturing_ || manual_)
            return;
        const CaptureProgress& p = session_->progress();
        frames_ = p.frame;
        dropped_ = p.droppedFrames;
        totalSize_ = p.totalSize;
        // With video, time follows from the frames: 250 frames at 25 a second are 10 seconds.
        // Sound alone has no frames, so ffmpeg's output time in microseconds is used.
        seconds_ = capturePlan_.hasVideo ? (capturePlan_.outputRate > 0 ? frames_ / capturePlan_.outputRate : 0.0)
                                         : p.outTimeUs / 1e6;
        emit Progress();
    });
    connect(session, &CaptureSession::ended, this, &CaptureEngine::onSessionEnded);
    if (claim_ && claim_->isValid())
        session->keepOpenInWriter(claim_->lockDescriptor());
    QString error;
    if (!session->start(&error)) {
        endClaim(true); // nothing was written
        delete session;
        setState(NotReady);
        updatePreview();
        return fail(kErrorFailed, error);
    }
    session_ = session;
    sessionArguments_ = capturePlan_.arguments;
    // From here the engine owns the sequence; writeManualSequence takes it away again when the
    // capture ends.
    manual_ = std::move(manual);
    capturing_ = true;
    // -1 matches no frame count, so the first check records the real count and starts the clock
    // anew.
    stallFrames_ = -1;
    stallClock_.start();
    stallTimer_.start();
    setState(Capturing);
    return true;
}

// Ends a capture on request, or cancels one that is only prepared. It waits for ffmpeg to finish
// and, for a manual sequence, for the file to be written, before it returns.
void CaptureEngine::StopCapture()
{
    if (state_ == Ready && !capturing_) {
        readyMode_ = -1;
        setState(NotReady);
        updatePreview();
        return;
    }
    if (!capturing_)
        return;
    // Busy keeps a new capture and the preview from starting until the file is finished.
    setState(Busy);
    stallTimer_.stop();
    CaptureSession* session = session_;
    QString error;
    if (session) {
        // onSessionEnded ignores a session that was asked to stop, so finishCapture runs once,
        // from here.
        session->stop(kStopGraceMs);
        error = finishCapture(session);
    }
    capturing_ = false;
    setState(NotReady);
    // The preview is started before the error is recorded, so a failure of the preview cannot
    // replace the capture's message in the signal.
    updatePreview();
    if (!error.isEmpty()) {
        fail(kErrorFailed, error);
        emit ErrorAbort(lastErrorNumber_, lastError_);
    }
}

// The common last steps of a capture: writes a manual sequence or takes over the session's final
// counts, lets the session go and settles the claim. It returns an error text, empty on success,
// and leaves capturing_ and the state to its callers.
QString CaptureEngine::finishCapture(CaptureSession* session)
{
    QString error;
    if (manual_) {
        error = writeManualSequence();
    } else {
        const CaptureProgress& p = session->progress();
        frames_ = p.frame;
        dropped_ = p.droppedFrames;
        totalSize_ = p.totalSize;
        seconds_ = capturePlan_.hasVideo ? (capturePlan_.outputRate > 0 ? frames_ / capturePlan_.outputRate : 0.0)
                                         : p.outTimeUs / 1e6;
    }
    if (session_ == session) {
        session_ = nullptr;
        sessionArguments_.clear();
    }
    session->disconnect(this);
    // Deleted later, because onSessionEnded calls this while the session's own signal is still
    // being handled.
    session->deleteLater();
    meter_->clear();
    // A file whose ffmpeg did not end as asked may lack its end: its note stays.
    endClaim(session->finishedWhole());
    emit Progress();
    return error;
}

// Handles a session that ended without being asked to. Signals from an older session, or from one
// being stopped, are ignored, because whoever stops a session also finishes it.
void CaptureEngine::onSessionEnded(bool clean, const QString& reason)
{
    auto* session = qobject_cast<CaptureSession*>(sender());
    if (!session || session != session_ || session->stopRequested())
        return;
    if (!capturing_) {
        // The preview ended by itself: the device went away or cannot be used.
        session_ = nullptr;
        sessionArguments_.clear();
        session->disconnect(this);
        session->deleteLater();
        meter_->clear();
        // The preview is not started again here, since a device that keeps failing would turn that
        // into an endless loop. The next change that calls updatePreview tries again.
        fail(kErrorDeviceGone, QStringLiteral("The preview stopped: %1").arg(reason));
        setState(NotReady);
        return;
    }
    stallTimer_.stop();
    const QString written = finishCapture(session);
    capturing_ = false;
    setState(NotReady);
    // A good end needs both parts: ffmpeg ended cleanly, and a manual sequence, if there was one,
    // was written. If both failed, the two reasons are joined on separate lines.
    if (clean && written.isEmpty()) {
        emit CaptureEnded();
    } else {
        QString why = clean ? QString() : QStringLiteral("The capture stopped: %1").arg(reason);
        if (!written.isEmpty())
            why += (why.isEmpty() ? QString() : QStringLiteral("\n")) + written;
        fail(kErrorFailed, why);
        emit ErrorAbort(lastErrorNumber_, lastError_);
    }
    // Waits for the event loop, so the slots of the signals above run first. If one of them has
    // begun another capture, updatePreview sees that and does nothing.
    QTimer::singleShot(0, this, &CaptureEngine::updatePreview);
}

// Runs once a second during a capture and compares ffmpeg's count with the last one seen. Each
// change restarts the clock, so only an unbroken standstill of kStallMs ends the capture, noticed
// up to a second late.
void CaptureEngine::checkStall()
{
    if (!capturing_ || !session_ || state_ != Capturing)
        return;
    const CaptureProgress& p = session_->progress();
    // Frames where there is video, otherwise the output time, which is the only count that moves
    // with sound alone.
    const qint64 count = capturePlan_.hasVideo ? p.frame : p.outTimeUs;
    if (count != stallFrames_) {
        stallFrames_ = count;
        stallClock_.start();
        return;
    }
    if (stallClock_.elapsed() < kStallMs)
        return;
    // The device stopped delivering: finish the file with what it holds.
    stallTimer_.stop();
    CaptureSession* session = session_;
    setState(Busy);
    session->stop(kStopGraceMs);
    const QString written = finishCapture(session);
    capturing_ = false;
    setState(NotReady);
    fail(kErrorDeviceGone,
        (capturePlan_.hasVideo
                ? QStringLiteral("The capture stopped: the video device delivered no pictures for %1 seconds")
                      .arg(kStallMs / 1000)
                : QStringLiteral("The capture stopped: the audio device delivered no sound for %1 seconds")
                      .arg(kStallMs / 1000))
            + (written.isEmpty() ? QString() : QStringLiteral("\n") + written));
    emit ErrorAbort(lastErrorNumber_, lastError_);
    QTimer::singleShot(0, this, &CaptureEngine::updatePreview);
}

// Adds the newest picture to a manual sequence as raw RGB and notes how much sound belongs to it.
// Calling it twice before a new picture arrives stores the same picture twice.
bool CaptureEngine::CaptureFrame()
{
    if (!capturing_ || !manual_ || state_ != Capturing)
        return fail(kErrorInvalid, QStringLiteral("Frames are taken one by one only in a manual frame sequence"));
    if (lastPicture_.isNull())
        return fail(kErrorFailed, QStringLiteral("The video device has delivered no picture yet"));
    QImage picture = lastPicture_.convertToFormat(QImage::Format_RGB888);
    // The session's pictures have even sides, so a capture 321 wide arrives 320 wide and is
    // brought back to 321 here. Each stored frame must have exactly the announced size, or all
    // later ones would be read shifted.
    if (picture.size() != manual_->size)
        picture = picture.scaled(manual_->size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Rows one after the other, without the padding a picture's rows may have.
    const qsizetype rowBytes = qsizetype(manual_->size.width()) * 3;
    // QImage aligns rows to 4 bytes: 322 pixels need 966 bytes but occupy 968, and the last two
    // must not reach the file.
    QByteArray bytes;
    bytes.reserve(rowBytes * manual_->size.height());
    for (int y = 0; y < picture.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(picture.constScanLine(y)), rowBytes);
    // Flushed at once, so that a full disk shows at this frame and not at the end of the sequence.
    if (manual_->frames.write(bytes) != bytes.size() || !manual_->frames.flush())
        return fail(kErrorFailed,
            QStringLiteral("The frame could not be kept: %1").arg(manual_->frames.errorString()));
    if (!manual_->soundFile.isEmpty()) {
        // Everything recorded so far belongs to the frames up to this one.
        const qint64 recorded = QFileInfo(manual_->soundFile).size();
        // Rounded down to a whole sample over all channels, because the file may be caught in the
        // middle of one: 10003 bytes of 16-bit stereo count as 10000.
        manual_->soundMark = recorded - recorded % manual_->bytesPerSampleFrame;
    }
    ++frames_;
    seconds_ = capturePlan_.outputRate > 0 ? frames_ / capturePlan_.outputRate : 0.0;
    emit Progress();
    return true;
}

// The command that turns the collected frames, and the sound if there is any, into the target
// file. Raw files have no header, so size, pixel format, rate and channels are all stated before
// their input and must be those the data was recorded with.
QStringList CaptureEngine::manualSequenceArguments(const QString& framesFile, const QString& soundFile) const
{
    const QSize size = manualFrameSize();
    const double rate = captureRate();
    const CaptureDevice* video = selectedVideoDevice();
    const VideoSubType subType = video ? video->subTypes.value(videoSubTypes_.Selection()) : VideoSubType();
    QStringList a { QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-nostdin"), QStringLiteral("-n"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
        QStringLiteral("-pixel_format"), QStringLiteral("rgb24"), QStringLiteral("-video_size"),
        QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), QStringLiteral("-framerate"), number(rate),
        QStringLiteral("-i"), QStringLiteral("file:") + framesFile };
    if (!soundFile.isEmpty()) {
        const CaptureListEntry f = audioFormats_.Item(audioFormats_.Selection());
        a << QStringLiteral("-f") << rawSoundFormat(f.BitsPerSample > 0 ? f.BitsPerSample : 16)
          << QStringLiteral("-ar") << QString::number(f.SampleRate > 0 ? f.SampleRate : 44100)
          << QStringLiteral("-ac") << QString::number(f.Channels > 0 ? f.Channels : 2) << QStringLiteral("-i")
          << QStringLiteral("file:") + soundFile;
    }
    a << QStringLiteral("-map") << QStringLiteral("0:v") << videoCodecArguments(subType.ffmpegFormat)
      << QStringLiteral("-r") << number(rate);
    if (!soundFile.isEmpty())
        a << QStringLiteral("-map") << QStringLiteral("1:a") << audioCodecArguments();
    a << QStringLiteral("-f")
      << (targetFormat_ == FormatMpegStream ? QStringLiteral("mpeg") : QStringLiteral("avi"))
      << QStringLiteral("file:") + targetFile_;
    return a;
}

// Writes the target from the collected frames and returns an error text, empty on success. With no
// frames taken it writes nothing and reports no error.
QString CaptureEngine::writeManualSequence()
{
    // Moved into a local variable, so the sequence is destroyed on each way out and manual_ is
    // empty at once.
    const std::unique_ptr<ManualSequence> sequence = std::move(manual_);
    if (!sequence)
        return {};
    // Closed before ffmpeg opens the same file by its name.
    sequence->frames.close();
    dropped_ = 0;
    totalSize_ = 0;
    seconds_ = capturePlan_.outputRate > 0 ? frames_ / capturePlan_.outputRate : 0.0;
    // No frame taken, no file.
    if (frames_ == 0)
        return {};
    if (!sequence->soundFile.isEmpty()) {
        // The sound after the last frame belongs to no frame. A frame taken
        // before any sound arrived gets a frame's length of silence, so that
        // the file still has its sound stream.
        qint64 keep = sequence->soundMark;
        // At 44100 Hz and 25 frames a second this keeps 44100 / 25 = 1764 samples, which for
        // 16-bit stereo are 7056 bytes.
        if (keep == 0) {
            const CaptureListEntry f = audioFormats_.Item(audioFormats_.Selection());
            const double rate = capturePlan_.outputRate > 0 ? capturePlan_.outputRate : 30.0;
            keep = std::max<qint64>(1, qint64((f.SampleRate > 0 ? f.SampleRate : 44100) / rate))
                * sequence->bytesPerSampleFrame;
        }
        QFile sound(sequence->soundFile);
        // Creates the file if ffmpeg never did, because a missing file cannot be resized.
        if (!sound.exists() && sound.open(QIODevice::WriteOnly))
            sound.close();
        // Cuts the sound to the marked length or, for a shorter file, fills it up with zero bytes.
        if (!sound.resize(keep))
            return QStringLiteral("The sound of the frame sequence could not be kept: %1").arg(sound.errorString());
    }
    process::RunOptions run;
    run.program = ffmpeg_;
    run.arguments = manualSequenceArguments(sequence->frames.fileName(), sequence->soundFile);
    run.captureOutput = true;
    // Writing is far quicker than taking the frames; the bound only guards against a hung ffmpeg.
    run.timeoutMs = 600000;
    // The call waits for ffmpeg here, so the engine does nothing else until the file is written or
    // the time has run out.
    const process::RunResult result = process::runAndWait(run);
    if (!result.succeeded()) {
        QFile::remove(targetFile_);
        QString why = result.errorText;
        const QString detail = QString::fromUtf8(result.standardError).trimmed();
        if (!detail.isEmpty())
            why += QStringLiteral(": ") + detail;
        return QStringLiteral("The frame sequence could not be written to %1: %2").arg(targetFile_, why);
    }
    totalSize_ = QFileInfo(targetFile_).size();
    return {};
}

// ---- Statistics -------------------------------------------------------------

double CaptureEngine::CaptureTime() const
{
    // After a capture, and in a manual sequence, whose time only moves when a frame is taken, the
    // stored value is exact.
    if (!capturing_ || !session_ || manual_)
        return seconds_;
    // Between two reports the clock runs on, so that a time read at any
    // moment lies close to the position in the file.
    const qint64 since = session_->sinceProgressMs();
    // Time does not run before the first frame or sound has been reported, while the device is
    // still being opened.
    const bool started = capturePlan_.hasVideo ? frames_ > 0 : seconds_ > 0.0;
    if (!started || since < 0)
        return seconds_;
    // Reports come every quarter of a second, and the addition is capped at half a second so that
    // the time does not run away when they stop: 10 seconds reported 300 ms ago give 10.3, and 2
    // seconds ago 10.5.
    return seconds_ + std::min<qint64>(since, 500) / 1000.0;
}

int CaptureEngine::CapturedFrames() const { return int(frames_); }

int CaptureEngine::DroppedFrames() const { return int(dropped_); }

// The size of the whole file divided by the frames, so sound and container data are counted in.
// Without frames the result is 0.
int CaptureEngine::AverageFrameSize() const { return frames_ > 0 ? int(totalSize_ / frames_) : 0; }

// ---- Settings edits ---------------------------------------------------------

void CaptureEngine::BeginSettingsEdit() { ++editDepth_; }

// Edits may be nested, and only the outermost end updates the preview. A call without a matching
// begin just updates it, as the depth never falls below 0.
void CaptureEngine::EndSettingsEdit()
{
    if (editDepth_ > 0)
        --editDepth_;
    if (editDepth_ == 0)
        updatePreview();
}

// ---- Settings file ----------------------------------------------------------

bool CaptureEngine::SaveSettingsFile(const QString& path, int)
{
    // The document is built completely in memory and written in one step at the end. Devices,
    // formats and compressors are stored by name or value and not by index, because list positions
    // differ between machines and runs.
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("CAPTURESETTINGS");
    root.append_attribute("version") = "1";
    const auto put = [](pugi::xml_node node, const char* name, const QString& value) {
        node.append_attribute(name) = value.toUtf8().constData();
    };
    pugi::xml_node devices = root.append_child("DEVICES");
    put(devices, "video", selectedVideoDevice() ? selectedVideoDevice()->uniqueName : QString());
    put(devices, "audio", selectedAudioDevice() ? selectedAudioDevice()->uniqueName : QString());
    put(devices, "useDVAudio", useDVAudio_ ? QStringLiteral("1") : QStringLiteral("0"));
    pugi::xml_node video = root.append_child("VIDEOFORMAT");
    put(video, "subType", videoSubTypes_.Item(videoSubTypes_.Selection()).Name);
    put(video, "width", QString::number(videoSizes_.Item(videoSizes_.Selection()).Width));
    put(video, "height", QString::number(videoSizes_.Item(videoSizes_.Selection()).Height));
    const CaptureListEntry f = audioFormats_.Item(audioFormats_.Selection());
    pugi::xml_node audio = root.append_child("AUDIOFORMAT");
    put(audio, "sampleRate", QString::number(f.SampleRate));
    put(audio, "bitsPerSample", QString::number(f.BitsPerSample));
    put(audio, "channels", QString::number(f.Channels));
    pugi::xml_node compressors = root.append_child("COMPRESSORS");
    put(compressors, "video", videoCompressors_.Item(videoCompressors_.Selection()).Name);
    put(compressors, "audio", audioCompressors_.Item(audioCompressors_.Selection()).Name);
    pugi::xml_node options = root.append_child("OPTIONS");
    put(options, "masterStream", QString::number(masterStream_));
    put(options, "interleaveMode", QString::number(interleaveMode_));
    put(options, "useFrameRate", useFrameRate_ ? QStringLiteral("1") : QStringLiteral("0"));
    put(options, "frameRate", number(frameRate_));
    put(options, "useTimeLimit", useTimeLimit_ ? QStringLiteral("1") : QStringLiteral("0"));
    put(options, "timeLimit", number(timeLimit_));
    put(options, "frameDelay", number(frameDelay_));
    put(options, "targetFormat", QString::number(targetFormat_));
    pugi::xml_node preview = root.append_child("PREVIEW");
    put(preview, "enabled", preview_ ? QStringLiteral("1") : QStringLiteral("0"));
    put(preview, "source", QString::number(previewSource_));
    put(preview, "tap", QString::number(previewTap_));
    put(preview, "whileEditing", previewWhileEditing_ ? QStringLiteral("1") : QStringLiteral("0"));
    put(preview, "sizeMode", QString::number(sizeMode_));
    put(preview, "renderer", audioRenderers_.Item(audioRenderers_.Selection()).UniqueName);
    pugi::xml_node encoders = root.append_child("COMPRESSOROPTIONS");
    // Sorted, so that the same settings always give the same file.
    QStringList names = compressorSettings_.keys();
    names.sort();
    for (const QString& name : names) {
        const CompressorSettings& c = compressorSettings_[name];
        pugi::xml_node e = encoders.append_child("ENCODER");
        put(e, "name", name);
        put(e, "mode", c.useBitRate ? QStringLiteral("bitrate") : QStringLiteral("quality"));
        put(e, "quality", QString::number(c.quality));
        put(e, "bitRate", QString::number(c.bitRate));
    }
    pugi::xml_node input = root.append_child("AUDIOINPUT");
    put(input, "level", number(inputLevel_));
    pugi::xml_node processors = root.append_child("AUDIOPROCESSORS");
    for (const QString& moniker : selectedAudioProcessors_)
        put(processors.append_child("PROCESSOR"), "moniker", moniker);

    QString reason;
    if (!SafeFile::writeWhole(path, XmlBytes(document, pugi::format_indent, "  "), &reason))
        return fail(kErrorFailed,
            QStringLiteral("The capture settings could not be written to %1: %2").arg(path, reason));
    return true;
}

// Reads a settings file and applies what fits the present machine. An unreadable file or a wrong
// root element fails before anything is changed; after that, single values that are missing or
// unsuitable are skipped and the load still succeeds.
bool CaptureEngine::LoadSettingsFile(const QString& path, int)
{
    pugi::xml_document document;
    QFile file;
    const QString unreadable = openReadable(file, path);
    if (!unreadable.isEmpty())
        return fail(kErrorFailed, unreadable);
    const QByteArray bytes = file.readAll();
    if (!document.load_buffer(bytes.constData(), size_t(bytes.size())))
        return fail(kErrorFailed, QStringLiteral("%1 is not a capture settings file").arg(path));
    const pugi::xml_node root = document.child("CAPTURESETTINGS");
    if (!root)
        return fail(kErrorFailed, QStringLiteral("%1 is not a capture settings file").arg(path));

    const auto text = [&root](const char* element, const char* attribute) {
        return GetXmlAttribute(root.child(element), QString::fromLatin1(attribute));
    };
    // Applies a value only if it is a whole number: "3" and "3,0" give 3, while "2.5" or an empty
    // text leaves the setting alone. The setter called by apply still checks the range.
    const auto whole = [&](const char* element, const char* attribute, auto apply) {
        bool ok = false;
        const double value = readNumber(text(element, attribute), &ok);
        if (ok && value == std::floor(value))
            apply(int(value));
    };
    const auto real = [&](const char* element, const char* attribute, auto apply) {
        bool ok = false;
        const double value = readNumber(text(element, attribute), &ok);
        if (ok)
            apply(value);
    };
    // Writes straight to the member, without the setter. The preview still learns of it, because
    // EndSettingsEdit updates it at the end.
    const auto flag = [&](const char* element, const char* attribute, bool& target) {
        const QString value = text(element, attribute);
        if (value == QLatin1String("1") || value == QLatin1String("0"))
            target = value == QLatin1String("1");
    };

    // Holds the preview back, since otherwise nearly each selection below would stop and restart
    // it.
    BeginSettingsEdit();
    // Devices: only those present now, and only when they can be opened;
    // otherwise none, never the one that happened to be selected before.
    const auto device = [](CaptureList& list, const QString& name) {
        const int found = list.find(name);
        if (found < 0 || !list.setSelection(found))
            list.setSelection(-1);
    };
    // Devices have to come before the formats: selecting one refills the lists that the formats
    // are looked up in.
    device(videoDevices_, text("DEVICES", "video"));
    device(audioDevices_, text("DEVICES", "audio"));
    flag("DEVICES", "useDVAudio", useDVAudio_);

    // Formats: only those the selected devices offer.
    const QString subType = text("VIDEOFORMAT", "subType");
    for (int i = 0; i < videoSubTypes_.Count(); ++i)
        if (videoSubTypes_.Item(i).Name == subType)
            videoSubTypes_.setSelection(i);
    // A text that is no number converts to 0; the two flags keep that 0 from matching an entry
    // without a size. The picture format is chosen before this point because it replaces the list
    // of sizes.
    bool wOk = false, hOk = false;
    const int width = text("VIDEOFORMAT", "width").toInt(&wOk);
    const int height = text("VIDEOFORMAT", "height").toInt(&hOk);
    for (int i = 0; wOk && hOk && i < videoSizes_.Count(); ++i)
        if (videoSizes_.Item(i).Width == width && videoSizes_.Item(i).Height == height)
            videoSizes_.setSelection(i);
    const int sampleRate = text("AUDIOFORMAT", "sampleRate").toInt();
    const int bits = text("AUDIOFORMAT", "bitsPerSample").toInt();
    const int channels = text("AUDIOFORMAT", "channels").toInt();
    for (int i = 0; i < audioFormats_.Count(); ++i) {
        const CaptureListEntry e = audioFormats_.Item(i);
        if (e.SampleRate == sampleRate && e.BitsPerSample == bits && e.Channels == channels)
            audioFormats_.setSelection(i);
    }
    // Compressors by name; an empty name is no compressor.
    const auto compressor = [](CaptureList& list, const QString& name) {
        if (name.isEmpty()) {
            list.setSelection(-1);
            return;
        }
        // A compressor that is not offered here leaves the present selection as it is.
        for (int i = 0; i < list.Count(); ++i)
            if (list.Item(i).Name == name)
                list.setSelection(i);
    };
    compressor(videoCompressors_, text("COMPRESSORS", "video"));
    compressor(audioCompressors_, text("COMPRESSORS", "audio"));

    whole("OPTIONS", "masterStream", [this](int v) { setMasterStream(v); });
    whole("OPTIONS", "interleaveMode", [this](int v) { setInterleaveMode(v); });
    flag("OPTIONS", "useFrameRate", useFrameRate_);
    real("OPTIONS", "frameRate", [this](double v) { setFrameRate(v); });
    flag("OPTIONS", "useTimeLimit", useTimeLimit_);
    real("OPTIONS", "timeLimit", [this](double v) { setTimeLimit(v); });
    real("OPTIONS", "frameDelay", [this](double v) { setFrameDelay(v); });
    whole("OPTIONS", "targetFormat", [this](int v) { setTargetFormat(v); });
    flag("PREVIEW", "enabled", preview_);
    whole("PREVIEW", "source", [this](int v) { setPreviewSource(v); });
    whole("PREVIEW", "tap", [this](int v) { setPreviewTap(v); });
    flag("PREVIEW", "whileEditing", previewWhileEditing_);
    whole("PREVIEW", "sizeMode", [this](int v) { setVideoWindowSizeMode(v); });
    // If the stored output is missing, the present choice stays.
    const int renderer = audioRenderers_.find(text("PREVIEW", "renderer"));
    if (renderer >= 0)
        audioRenderers_.setSelection(renderer);
    // Compressor options: only values the compressor takes.
    for (pugi::xml_node e = root.child("COMPRESSOROPTIONS").child("ENCODER"); e; e = e.next_sibling("ENCODER")) {
        const QString name = GetXmlAttribute(e, QStringLiteral("name"));
        const CompressorOptions o = compressorOptionsOf(name);
        bool qOk = false, bOk = false;
        CompressorSettings c;
        c.useBitRate = GetXmlAttribute(e, QStringLiteral("mode")) == QLatin1String("bitrate");
        c.quality = GetXmlAttribute(e, QStringLiteral("quality")).toInt(&qOk);
        c.bitRate = GetXmlAttribute(e, QStringLiteral("bitRate")).toInt(&bOk);
        // Quality and data rate are judged separately: for mpeg4 a quality of 99 is replaced by
        // the default 4, while a rate of 1500 beside it is kept.
        const bool qualityFits = o.hasQuality && qOk && c.quality >= o.qualityMinimum && c.quality <= o.qualityMaximum;
        const bool rateFits = o.hasBitRate && bOk && c.bitRate >= o.bitRateMinimum && c.bitRate <= o.bitRateMaximum;
        if (!qualityFits)
            c.quality = o.qualityDefault;
        if (!rateFits)
            c.bitRate = o.bitRateDefault;
        // Skips encoders without known options, and entries whose mode the encoder does not have,
        // such as quality for libmp3lame.
        if (o.empty() || (c.useBitRate ? !o.hasBitRate : !o.hasQuality))
            continue;
        compressorSettings_.insert(name, c);
    }
    real("AUDIOINPUT", "level", [this](double v) { setAudioInputLevel(v); });
    for (pugi::xml_node p = root.child("AUDIOPROCESSORS").child("PROCESSOR"); p; p = p.next_sibling("PROCESSOR")) {
        // Processors that are not offered are skipped. The others are added at the end in the
        // order of the file, and those selected before stay.
        const int offered = FindAudioProcessor(GetXmlAttribute(p, QStringLiteral("moniker")));
        if (offered >= 0)
            AddSelectedAudioProcessor(offered, int(selectedAudioProcessors_.size()));
    }
    // Ends the edit begun above, and the preview is now brought up to date once for all the
    // changes.
    EndSettingsEdit();
    return true;
}

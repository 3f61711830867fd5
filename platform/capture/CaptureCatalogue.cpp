/*
 * Finds what a Linux machine can record from or play to, and which ffmpeg encoders it can compress
 * with. Cameras are asked through V4L2, the screen through ffprobe, PulseAudio through ffmpeg's
 * own listings, and ALSA through the kernel's text file. Each finder fills CaptureDevice values
 * whose input field is the name that later control and opening calls use. Sound comes from
 * PulseAudio when its server seems present and otherwise from ALSA, not from both. Devices are
 * looked up afresh on each call, while the encoder list is read once and kept by the object.
 */
#include "CaptureCatalogue.h"

#include "Process.h"
#include "V4l2Device.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <linux/videodev2.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Milliseconds allowed to each run of ffmpeg or ffprobe below, so that a sound server or display
// that hangs cannot block a listing for good.
constexpr int kListTimeoutMs = 8000;

// "* name [description]" lines of `ffmpeg -sources`.
QList<std::pair<QString, QString>> parseSourceList(const QString& text)
{
    // Also used for the answer of -sinks, which has the same form.
    QList<std::pair<QString, QString>> found;
    // "* name [description]", the default marked with "*"; ffmpeg 5 and later
    // add the media types in parentheses, "(none)" when the device names none.
    static const QRegularExpression line(QStringLiteral(R"(^\s*\*?\s*(\S+)\s*\[(.*)\](?:\s*\([^()]*\))?\s*$)"));
    // Headings and messages do not match and are passed over, which lets callers merge the error
    // output into the text. "* mic0 [Desk [USB]] (audio)" gives the name "mic0" and the
    // description "Desk [USB]", since the match runs to the last bracket.
    for (const QString& l : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(l);
        if (m.hasMatch())
            found.append({ m.captured(1), m.captured(2) });
    }
    return found;
}

// Looks only for signs of a server and does not connect. A PULSE_SERVER that is set is taken at
// its word, because it may name a server on another machine that has no socket here.
bool pulseServerReachable()
{
    if (!qEnvironmentVariable("PULSE_SERVER").isEmpty())
        return true;
    // Without the variable the usual folder of the user is tried: user id 1000 gives
    // /run/user/1000/pulse/native. The system-wide socket is the last resort.
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStringLiteral("/run/user/%1").arg(getuid());
    return QFileInfo::exists(runtime + QStringLiteral("/pulse/native"))
        || QFileInfo::exists(QStringLiteral("/run/pulse/native"));
}

// The value of DISPLAY, or an empty string when there is no display to record. Both the listing of
// screens and canOpen() go through here, so they agree on what counts as available.
QString x11Display()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    // The second group is the display number that names the socket: ":1.0" and "unix:1" both lead
    // to /tmp/.X11-unix/X1. A value with a host, such as "host:10.0", does not match and is
    // returned without a check.
    static const QRegularExpression local(QStringLiteral(R"(^(unix)?:(\d+)(\.\d+)?$)"));
    const QRegularExpressionMatch m = local.match(display);
    if (display.isEmpty())
        return {};
    // A local display counts only while its socket is there.
    if (m.hasMatch()
        && !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + m.captured(2)))
        return {};
    return display;
}

} // namespace

// Five rates by two sample sizes by two channel counts make 20 formats. Callers look up 44100 Hz,
// 16 bit, stereo with indexOf, which finds it at 15 (3 * 4 + 2 + 1); were it dropped from the
// loops, their default would become -1.
QList<AudioFormat> standardAudioFormats()
{
    QList<AudioFormat> formats;
    for (int rate : { 8000, 11025, 22050, 44100, 48000 })
        for (int bits : { 8, 16 })
            for (int channels : { 1, 2 })
                formats.append({ rate, bits, channels });
    return formats;
}

// Test devices are offered when either the argument or the environment variable asks for them, so
// the variable cannot turn them off.
SystemCaptureCatalogue::SystemCaptureCatalogue(QString ffmpegPath, bool testDevices)
    : ffmpeg_(std::move(ffmpegPath))
    , testDevices_(testDevices || qEnvironmentVariable("ORBETTE_CAPTURE_TEST_DEVICES") == QLatin1String("1"))
{
    // Taken from the folder of ffmpeg, so both programs come from the same place: /opt/bin/ffmpeg
    // gives /opt/bin/ffprobe. It reads the member, as the parameter has already been moved from.
    ffprobe_ = QFileInfo(ffmpeg_).dir().filePath(QStringLiteral("ffprobe"));
}

// A generated picture that needs no hardware; its input is the name of a source filter of ffmpeg's
// lavfi. The three sub types differ in pixel format and share the same sizes.
CaptureDevice SystemCaptureCatalogue::testPicture()
{
    CaptureDevice device;
    device.kind = CaptureDevice::Kind::TestPicture;
    device.name = QStringLiteral("Test Picture");
    device.uniqueName = QStringLiteral("lavfi:testsrc2");
    device.input = QStringLiteral("testsrc2");
    const QList<VideoSize> sizes = { { 160, 120 }, { 320, 240 }, { 640, 480 } };
    device.subTypes = { { QStringLiteral("I420"), QStringLiteral("yuv420p"), sizes, 0 },
        { QStringLiteral("YUY2"), QStringLiteral("yuyv422"), sizes, 0 },
        { QStringLiteral("RGB24"), QStringLiteral("rgb24"), sizes, 0 } };
    device.defaultFrameRate = 30.0;
    return device;
}

// The sound counterpart of testPicture(), with the same formats and default as the real sound
// sources.
CaptureDevice SystemCaptureCatalogue::testTone()
{
    CaptureDevice device;
    device.kind = CaptureDevice::Kind::TestTone;
    device.name = QStringLiteral("Test Tone");
    device.uniqueName = QStringLiteral("lavfi:sine");
    device.input = QStringLiteral("sine");
    device.formats = standardAudioFormats();
    device.defaultFormat = int(device.formats.indexOf(AudioFormat { 44100, 16, 2 }));
    return device;
}

QList<CaptureDevice> SystemCaptureCatalogue::cameras()
{
    QList<CaptureDevice> found;
    const QDir sys(QStringLiteral("/sys/class/video4linux"));
    QStringList nodes = sys.entryList({ QStringLiteral("video*") }, QDir::Dirs | QDir::System);
    // Sorted by the number after "video", since sorting by text would put video10 before video2.
    std::sort(nodes.begin(), nodes.end(), [](const QString& a, const QString& b) {
        return a.mid(5).toInt() < b.mid(5).toInt();
    });
    for (const QString& node : nodes) {
        CaptureDevice device;
        const QString path = QStringLiteral("/dev/") + node;
        bool camera = false;
        // The flag stays false unless the reading sets it, so a node that cannot be opened is left
        // out like one that is no camera. The reason is dropped, as one bad node must not spoil
        // the list.
        v4l2::withDevice(path, [&](const V4l2Ioctl& ioctl) { camera = v4l2::readCamera(ioctl, path, device); }, nullptr);
        if (camera)
            found.append(device);
    }
    return found;
}

// Gives one device at most, the display that DISPLAY names, and none when ffprobe cannot open it.
QList<CaptureDevice> SystemCaptureCatalogue::screens()
{
    const QString display = x11Display();
    if (display.isEmpty())
        return {};
    // The screen's size, asked of the display the way the recording will open it.
    process::RunOptions options;
    options.program = ffprobe_;
    // With csv=p=0 the answer is the bare numbers, such as "1920,1080". The error output is not
    // merged in here, because the whole text is parsed as one pair.
    options.arguments = { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
        QStringLiteral("x11grab"), QStringLiteral("-show_entries"),
        QStringLiteral("stream=width,height"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
        display };
    options.captureOutput = true;
    options.timeoutMs = kListTimeoutMs;
    const process::RunResult result = process::runAndWait(options);
    // Empty output still splits into one empty part, so the test for exactly two parts rejects it
    // as well.
    const QStringList size = QString::fromUtf8(result.standardOutput).trimmed().split(QLatin1Char(','));
    if (!result.succeeded() || size.size() != 2)
        return {};
    CaptureDevice device;
    device.kind = CaptureDevice::Kind::Screen;
    device.name = QStringLiteral("%1 (display %2)").arg(QLatin1String(kScreenDeviceWords), display);
    device.uniqueName = QStringLiteral("x11grab:") + display;
    device.input = display;
    // The only size offered is that of the whole screen.
    device.subTypes = { { QStringLiteral("RGB32"), QStringLiteral("bgr0"),
        { { size.at(0).toInt(), size.at(1).toInt() } }, 0 } };
    device.defaultFrameRate = 15.0;
    return { device };
}

// The run's success is not looked at: whatever lines can be parsed are used, and a run that prints
// none gives an empty list.
QList<CaptureDevice> SystemCaptureCatalogue::pulseSources()
{
    process::RunOptions options;
    options.program = ffmpeg_;
    options.arguments = { QStringLiteral("-hide_banner"), QStringLiteral("-sources"), QStringLiteral("pulse") };
    options.captureOutput = true;
    options.mergeOutput = true;
    options.timeoutMs = kListTimeoutMs;
    const process::RunResult result = process::runAndWait(options);
    QList<CaptureDevice> inputs, monitors;
    for (const auto& [source, description] : parseSourceList(QString::fromUtf8(result.standardOutput))) {
        CaptureDevice device;
        device.kind = CaptureDevice::Kind::PulseSource;
        device.name = description.isEmpty() ? source : description;
        device.uniqueName = QStringLiteral("pulse:") + source;
        device.input = source;
        device.formats = standardAudioFormats();
        device.defaultFormat = int(device.formats.indexOf(AudioFormat { 44100, 16, 2 }));
        // What the speakers play comes after the real inputs.
        (source.endsWith(QLatin1String(".monitor")) ? monitors : inputs).append(device);
    }
    // Both groups keep ffmpeg's order within themselves: a.monitor, mic, b.monitor becomes mic,
    // a.monitor, b.monitor.
    return inputs + monitors;
}

// Works as pulseSources() does, but leaves the formats unset. The sink's name in input is what the
// control calls pass on to pulse_.
QList<CaptureDevice> SystemCaptureCatalogue::pulseSinks()
{
    process::RunOptions options;
    options.program = ffmpeg_;
    options.arguments = { QStringLiteral("-hide_banner"), QStringLiteral("-sinks"), QStringLiteral("pulse") };
    options.captureOutput = true;
    options.mergeOutput = true;
    options.timeoutMs = kListTimeoutMs;
    const process::RunResult result = process::runAndWait(options);
    QList<CaptureDevice> found;
    for (const auto& [sink, description] : parseSourceList(QString::fromUtf8(result.standardOutput))) {
        CaptureDevice device;
        device.kind = CaptureDevice::Kind::PulseSink;
        device.name = description.isEmpty() ? sink : description;
        device.uniqueName = QStringLiteral("pulse:") + sink;
        device.input = sink;
        found.append(device);
    }
    return found;
}

// Reads either direction from the same file, one PCM device a line. Without the file, as on a
// machine with no ALSA, the list is empty.
QList<CaptureDevice> SystemCaptureCatalogue::alsaDevices(bool playback)
{
    // "00-00: id : name : playback 1 : capture 1"
    QFile pcm(QStringLiteral("/proc/asound/pcm"));
    if (!pcm.open(QIODevice::ReadOnly))
        return {};
    QList<CaptureDevice> found;
    static const QRegularExpression line(QStringLiteral(R"(^(\d+)-(\d+):\s*([^:]*):\s*([^:]*):(.*)$)"));
    for (const QString& l : QString::fromUtf8(pcm.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(l);
        // The fifth group holds the rest of the line, where the directions stand. A device that
        // can only play is thus skipped when sources are wanted, and one that does both appears in
        // both lists.
        if (!m.hasMatch() || !m.captured(5).contains(playback ? QLatin1String("playback") : QLatin1String("capture")))
            continue;
        // The conversion to numbers drops the leading zeros: "01-03" becomes "1,3", the card and
        // device as ALSA names them.
        const QString hw = QStringLiteral("%1,%2").arg(m.captured(1).toInt()).arg(m.captured(2).toInt());
        CaptureDevice device;
        device.kind = playback ? CaptureDevice::Kind::AlsaSink : CaptureDevice::Kind::AlsaSource;
        device.name = QStringLiteral("%1 (hw:%2)").arg(m.captured(4).trimmed(), hw);
        // The prefix keeps the two directions of one device apart, and the id is put beside the
        // numbers, which alone do not tell which hardware they stand for.
        device.uniqueName = (playback ? QStringLiteral("alsa-out:") : QStringLiteral("alsa:")) + m.captured(3).trimmed()
            + QLatin1Char(':') + hw;
        // ALSA's plug layer converts rate, sample size and channels. The standard formats offered
        // below depend on it, as the hardware is not asked which ones it supports.
        device.input = QStringLiteral("plughw:") + hw;
        if (!playback) {
            device.formats = standardAudioFormats();
            device.defaultFormat = int(device.formats.indexOf(AudioFormat { 44100, 16, 2 }));
        }
        found.append(device);
    }
    return found;
}

QList<CaptureDevice> SystemCaptureCatalogue::alsaSources() { return alsaDevices(false); }

// Makes the same choice as audioDevices(), so recording and playback devices come from the same
// sound system.
QList<CaptureDevice> SystemCaptureCatalogue::audioOutputs()
{
    return pulseServerReachable() ? pulseSinks() : alsaDevices(true);
}

// An empty list can mean a kind without controls or a camera that could not be opened, as the
// reason is not passed on.
QList<DeviceControl> SystemCaptureCatalogue::controls(const CaptureDevice& device)
{
    switch (device.kind) {
    case CaptureDevice::Kind::Camera: {
        QList<DeviceControl> found;
        v4l2::withDevice(device.input, [&](const V4l2Ioctl& ioctl) { found = v4l2::readControls(ioctl); }, nullptr);
        return found;
    }
    case CaptureDevice::Kind::PulseSource:
    case CaptureDevice::Kind::PulseSink:
        return pulse_.controls(device.input, device.kind == CaptureDevice::Kind::PulseSink, nullptr);
    default:
        return {};
    }
}

bool SystemCaptureCatalogue::setControl(const CaptureDevice& device, quint32 id, int value, QString* error)
{
    switch (device.kind) {
    case CaptureDevice::Kind::Camera: {
        bool done = false;
        // Two steps can fail, opening the camera and writing the value, and each is handed the
        // same error string. The result of the write counts only once the opening has succeeded.
        if (!v4l2::withDevice(device.input,
                [&](const V4l2Ioctl& ioctl) { done = v4l2::writeControl(ioctl, id, value, error); }, error))
            return false;
        return done;
    }
    case CaptureDevice::Kind::PulseSource:
    case CaptureDevice::Kind::PulseSink:
        return pulse_.setControl(device.input, device.kind == CaptureDevice::Kind::PulseSink, id, value, error);
    default:
        return CaptureCatalogue::setControl(device, id, value, error);
    }
}

// The test picture comes last, so real devices keep the first places.
QList<CaptureDevice> SystemCaptureCatalogue::videoDevices()
{
    QList<CaptureDevice> devices = cameras() + screens();
    if (testDevices_)
        devices.append(testPicture());
    return devices;
}

QList<CaptureDevice> SystemCaptureCatalogue::audioDevices()
{
    QList<CaptureDevice> devices = pulseServerReachable() ? pulseSources() : alsaSources();
    if (testDevices_)
        devices.append(testTone());
    return devices;
}

// Only cameras are really opened. A screen is checked by its display name, and sound and test
// devices are accepted untried. The error may be null.
bool SystemCaptureCatalogue::canOpen(const CaptureDevice& device, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    switch (device.kind) {
    case CaptureDevice::Kind::Camera: {
        QString why;
        bool busy = false;
        const bool opened = v4l2::withDevice(device.input, [&](const V4l2Ioctl& ioctl) {
            // A camera that another program streams from refuses a new format.
            v4l2_format format {};
            format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            // Setting the format just read leaves the camera as it was, yet the driver still
            // refuses with EBUSY while buffers are in use. Other refusals do not count as busy,
            // and a device that cannot state its format is not tried further.
            if (ioctl(VIDIOC_G_FMT, &format) == 0 && ioctl(VIDIOC_S_FMT, &format) != 0)
                busy = errno == EBUSY;
        }, &why);
        // Only the part after the last ": " is kept, so a reason like "/dev/video0: Permission
        // denied" does not repeat the device that the message already names.
        if (!opened)
            return fail(QStringLiteral("The camera %1 cannot be opened: %2").arg(device.name, why.section(QStringLiteral(": "), -1)));
        if (busy)
            return fail(QStringLiteral("The camera %1 is in use by another program").arg(device.name));
        return true;
    }
    case CaptureDevice::Kind::Screen:
        // Fails when DISPLAY has changed since the listing, and also when the local socket has
        // gone, since x11Display() is then empty.
        if (x11Display() != device.input)
            return fail(QStringLiteral("The display %1 is not available").arg(device.input));
        return true;
    // Named one by one without a default, which lets the compiler warn when a new kind is not
    // handled here.
    case CaptureDevice::Kind::AlsaSource:
    case CaptureDevice::Kind::PulseSource:
    case CaptureDevice::Kind::TestPicture:
    case CaptureDevice::Kind::TestTone:
    case CaptureDevice::Kind::PulseSink:
    case CaptureDevice::Kind::AlsaSink:
        return true;
    }
    return true;
}

QString SystemCaptureCatalogue::encoderList()
{
    if (!encodersRead_) {
        // Set before the run, so a run that fails or times out is not repeated: the list then
        // stays as it came for the life of this object. Video and audio compressors share this one
        // run.
        encodersRead_ = true;
        process::RunOptions options;
        options.program = ffmpeg_;
        options.arguments = { QStringLiteral("-hide_banner"), QStringLiteral("-encoders") };
        options.captureOutput = true;
        options.timeoutMs = kListTimeoutMs;
        encoders_ = QString::fromUtf8(process::runAndWait(options).standardOutput);
    }
    return encoders_;
}

// Keeps the entries of the table that this ffmpeg was built with, in the table's order. An empty
// encoder list gives none.
QList<Compressor> SystemCaptureCatalogue::availableOf(const QList<Compressor>& known)
{
    const QString list = encoderList();
    QList<Compressor> found;
    for (const Compressor& c : known) {
        // Matches the six flag characters and then the whole name, as in " V....D libx264 ". The
        // space required after the name keeps "msmpeg4" from matching a line for "msmpeg4v2", and
        // the multiline option lets ^ match at each line.
        const QRegularExpression line(
            QStringLiteral(R"(^\s*\S{6}\s+%1\s)").arg(QRegularExpression::escape(c.encoder)),
            QRegularExpression::MultilineOption);
        if (line.match(list).hasMatch())
            found.append(c);
    }
    return found;
}

QList<Compressor> SystemCaptureCatalogue::videoCompressors()
{
    // Shown name, ffmpeg encoder and the pixel format to feed it. The formats are not
    // interchangeable: ffmpeg's huffyuv encoder, for one, does not take yuv420p.
    static const QList<Compressor> known = {
        { QStringLiteral("Microsoft MPEG-4 Video Codec V2"), QStringLiteral("msmpeg4v2"), QStringLiteral("yuv420p") },
        { QStringLiteral("Microsoft MPEG-4 Video Codec V3"), QStringLiteral("msmpeg4"), QStringLiteral("yuv420p") },
        { QStringLiteral("MPEG-4 Part 2"), QStringLiteral("mpeg4"), QStringLiteral("yuv420p") },
        { QStringLiteral("Xvid MPEG-4 Codec"), QStringLiteral("libxvid"), QStringLiteral("yuv420p") },
        { QStringLiteral("H.264 (x264)"), QStringLiteral("libx264"), QStringLiteral("yuv420p") },
        { QStringLiteral("Motion JPEG"), QStringLiteral("mjpeg"), QStringLiteral("yuvj420p") },
        { QStringLiteral("Huffyuv (lossless)"), QStringLiteral("huffyuv"), QStringLiteral("yuv422p") },
        { QStringLiteral("FFV1 (lossless)"), QStringLiteral("ffv1"), QStringLiteral("yuv420p") },
    };
    return availableOf(known);
}

QList<Compressor> SystemCaptureCatalogue::audioCompressors()
{
    // The third field stays empty, as sound has no pixel format.
    static const QList<Compressor> known = {
        { QStringLiteral("MPEG Layer-3"), QStringLiteral("libmp3lame"), {} },
        { QStringLiteral("IMA ADPCM"), QStringLiteral("adpcm_ima_wav"), {} },
        { QStringLiteral("Microsoft ADPCM"), QStringLiteral("adpcm_ms"), {} },
        { QStringLiteral("CCITT A-Law"), QStringLiteral("pcm_alaw"), {} },
        { QStringLiteral("CCITT u-Law"), QStringLiteral("pcm_mulaw"), {} },
    };
    return availableOf(known);
}

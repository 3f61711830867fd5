#include "CaptureCatalogue.h"

#include "Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kListTimeoutMs = 8000;

QString fourcc(quint32 code)
{
    QString text;
    for (int i = 0; i < 4; ++i)
        text.append(QChar(char((code >> (8 * i)) & 0xff)));
    return text.trimmed();
}

// ffmpeg's input format for a Video4Linux picture format; empty when ffmpeg
// has none.
QString v4l2InputFormat(quint32 pixelFormat)
{
    switch (pixelFormat) {
    case V4L2_PIX_FMT_YUYV: return QStringLiteral("yuyv422");
    case V4L2_PIX_FMT_UYVY: return QStringLiteral("uyvy422");
    case V4L2_PIX_FMT_YUV420: return QStringLiteral("yuv420p");
    case V4L2_PIX_FMT_NV12: return QStringLiteral("nv12");
    case V4L2_PIX_FMT_RGB24: return QStringLiteral("rgb24");
    case V4L2_PIX_FMT_BGR24: return QStringLiteral("bgr24");
    case V4L2_PIX_FMT_GREY: return QStringLiteral("gray");
    case V4L2_PIX_FMT_MJPEG: return QStringLiteral("mjpeg");
    case V4L2_PIX_FMT_JPEG: return QStringLiteral("mjpeg");
    case V4L2_PIX_FMT_H264: return QStringLiteral("h264");
    case V4L2_PIX_FMT_MPEG: return QStringLiteral("mpeg");
    default: return {};
    }
}

int xioctl(int fd, unsigned long request, void* arg)
{
    int r;
    do
        r = ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

QList<VideoSize> v4l2Sizes(int fd, quint32 pixelFormat)
{
    static const QList<VideoSize> common = { { 160, 120 }, { 176, 144 }, { 320, 240 },
        { 352, 288 }, { 640, 480 }, { 800, 600 }, { 1280, 720 }, { 1920, 1080 } };
    QList<VideoSize> sizes;
    v4l2_frmsizeenum size {};
    size.pixel_format = pixelFormat;
    for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            sizes.append({ int(size.discrete.width), int(size.discrete.height) });
        } else {
            // A range: the usual sizes that fall in it.
            for (const VideoSize& s : common)
                if (quint32(s.width) >= size.stepwise.min_width
                    && quint32(s.width) <= size.stepwise.max_width
                    && quint32(s.height) >= size.stepwise.min_height
                    && quint32(s.height) <= size.stepwise.max_height)
                    sizes.append(s);
            break;
        }
    }
    return sizes;
}

// A camera's formats, sizes and frame rate, read from the device itself.
bool readCamera(const QString& path, CaptureDevice& device)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return false;
    v4l2_capability caps {};
    bool ok = xioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
    const quint32 deviceCaps
        = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    ok = ok && (deviceCaps & V4L2_CAP_VIDEO_CAPTURE);
    if (ok) {
        device.kind = CaptureDevice::Kind::Camera;
        device.name = QString::fromUtf8(reinterpret_cast<const char*>(caps.card));
        device.uniqueName = QStringLiteral("v4l2:%1:%2")
                                .arg(QString::fromUtf8(reinterpret_cast<const char*>(caps.bus_info)),
                                    device.name);
        device.input = path;

        v4l2_format current {};
        current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        const bool haveCurrent = xioctl(fd, VIDIOC_G_FMT, &current) == 0;

        v4l2_fmtdesc format {};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        bool onlyStream = true;
        for (format.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &format) == 0; ++format.index) {
            const QString input = v4l2InputFormat(format.pixelformat);
            if (input.isEmpty())
                continue;
            VideoSubType subType;
            subType.name = fourcc(format.pixelformat);
            subType.ffmpegFormat = input;
            subType.sizes = v4l2Sizes(fd, format.pixelformat);
            if (haveCurrent && current.fmt.pix.pixelformat == format.pixelformat) {
                const VideoSize now { int(current.fmt.pix.width), int(current.fmt.pix.height) };
                subType.defaultSize = std::max(0, int(subType.sizes.indexOf(now)));
            }
            if (format.pixelformat != V4L2_PIX_FMT_MPEG)
                onlyStream = false;
            device.subTypes.append(subType);
        }
        device.stream = !device.subTypes.isEmpty() && onlyStream;

        v4l2_streamparm parm {};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd, VIDIOC_G_PARM, &parm) == 0 && parm.parm.capture.timeperframe.numerator > 0)
            device.defaultFrameRate = double(parm.parm.capture.timeperframe.denominator)
                / parm.parm.capture.timeperframe.numerator;
        ok = !device.subTypes.isEmpty();
    }
    ::close(fd);
    return ok;
}

// "* name [description]" lines of `ffmpeg -sources`.
QList<std::pair<QString, QString>> parseSourceList(const QString& text)
{
    QList<std::pair<QString, QString>> found;
    static const QRegularExpression line(QStringLiteral(R"(^\s*\*?\s*(\S+)\s*\[(.*)\]\s*$)"));
    for (const QString& l : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(l);
        if (m.hasMatch())
            found.append({ m.captured(1), m.captured(2) });
    }
    return found;
}

bool pulseServerReachable()
{
    if (!qEnvironmentVariable("PULSE_SERVER").isEmpty())
        return true;
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStringLiteral("/run/user/%1").arg(getuid());
    return QFileInfo::exists(runtime + QStringLiteral("/pulse/native"))
        || QFileInfo::exists(QStringLiteral("/run/pulse/native"));
}

QString x11Display()
{
    const QString display = qEnvironmentVariable("DISPLAY");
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

QList<AudioFormat> standardAudioFormats()
{
    QList<AudioFormat> formats;
    for (int rate : { 8000, 11025, 22050, 44100, 48000 })
        for (int bits : { 8, 16 })
            for (int channels : { 1, 2 })
                formats.append({ rate, bits, channels });
    return formats;
}

SystemCaptureCatalogue::SystemCaptureCatalogue(QString ffmpegPath, bool testDevices)
    : ffmpeg_(std::move(ffmpegPath))
    , testDevices_(testDevices || qEnvironmentVariable("ORBETTE_CAPTURE_TEST_DEVICES") == QLatin1String("1"))
{
    ffprobe_ = QFileInfo(ffmpeg_).dir().filePath(QStringLiteral("ffprobe"));
}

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
    std::sort(nodes.begin(), nodes.end(), [](const QString& a, const QString& b) {
        return a.mid(5).toInt() < b.mid(5).toInt();
    });
    for (const QString& node : nodes) {
        CaptureDevice device;
        if (readCamera(QStringLiteral("/dev/") + node, device))
            found.append(device);
    }
    return found;
}

QList<CaptureDevice> SystemCaptureCatalogue::screens()
{
    const QString display = x11Display();
    if (display.isEmpty())
        return {};
    // The screen's size, asked of the display the way the recording will open it.
    process::RunOptions options;
    options.program = ffprobe_;
    options.arguments = { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
        QStringLiteral("x11grab"), QStringLiteral("-show_entries"),
        QStringLiteral("stream=width,height"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
        display };
    options.captureOutput = true;
    options.timeoutMs = kListTimeoutMs;
    const process::RunResult result = process::runAndWait(options);
    const QStringList size = QString::fromUtf8(result.standardOutput).trimmed().split(QLatin1Char(','));
    if (!result.succeeded() || size.size() != 2)
        return {};
    CaptureDevice device;
    device.kind = CaptureDevice::Kind::Screen;
    device.name = QStringLiteral("%1 (display %2)").arg(QLatin1String(kScreenDeviceWords), display);
    device.uniqueName = QStringLiteral("x11grab:") + display;
    device.input = display;
    device.subTypes = { { QStringLiteral("RGB32"), QStringLiteral("bgr0"),
        { { size.at(0).toInt(), size.at(1).toInt() } }, 0 } };
    device.defaultFrameRate = 15.0;
    return { device };
}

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
    return inputs + monitors;
}

QList<CaptureDevice> SystemCaptureCatalogue::alsaSources()
{
    // "00-00: id : name : playback 1 : capture 1"
    QFile pcm(QStringLiteral("/proc/asound/pcm"));
    if (!pcm.open(QIODevice::ReadOnly))
        return {};
    QList<CaptureDevice> found;
    static const QRegularExpression line(QStringLiteral(R"(^(\d+)-(\d+):\s*([^:]*):\s*([^:]*):(.*)$)"));
    for (const QString& l : QString::fromUtf8(pcm.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch() || !m.captured(5).contains(QLatin1String("capture")))
            continue;
        const QString hw = QStringLiteral("%1,%2").arg(m.captured(1).toInt()).arg(m.captured(2).toInt());
        CaptureDevice device;
        device.kind = CaptureDevice::Kind::AlsaSource;
        device.name = QStringLiteral("%1 (hw:%2)").arg(m.captured(4).trimmed(), hw);
        device.uniqueName = QStringLiteral("alsa:") + m.captured(3).trimmed() + QLatin1Char(':') + hw;
        device.input = QStringLiteral("plughw:") + hw;
        device.formats = standardAudioFormats();
        device.defaultFormat = int(device.formats.indexOf(AudioFormat { 44100, 16, 2 }));
        found.append(device);
    }
    return found;
}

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

bool SystemCaptureCatalogue::canOpen(const CaptureDevice& device, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    switch (device.kind) {
    case CaptureDevice::Kind::Camera: {
        const int fd = ::open(QFile::encodeName(device.input).constData(), O_RDWR | O_NONBLOCK);
        if (fd < 0)
            return fail(QStringLiteral("The camera %1 cannot be opened: %2")
                            .arg(device.name, QString::fromLocal8Bit(strerror(errno))));
        // A camera that another program streams from refuses a new format.
        v4l2_format format {};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        bool busy = false;
        if (xioctl(fd, VIDIOC_G_FMT, &format) == 0 && xioctl(fd, VIDIOC_S_FMT, &format) != 0)
            busy = errno == EBUSY;
        ::close(fd);
        if (busy)
            return fail(QStringLiteral("The camera %1 is in use by another program").arg(device.name));
        return true;
    }
    case CaptureDevice::Kind::Screen:
        if (x11Display() != device.input)
            return fail(QStringLiteral("The display %1 is not available").arg(device.input));
        return true;
    case CaptureDevice::Kind::AlsaSource:
    case CaptureDevice::Kind::PulseSource:
    case CaptureDevice::Kind::TestPicture:
    case CaptureDevice::Kind::TestTone:
        return true;
    }
    return true;
}

QString SystemCaptureCatalogue::encoderList()
{
    if (!encodersRead_) {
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

QList<Compressor> SystemCaptureCatalogue::availableOf(const QList<Compressor>& known)
{
    const QString list = encoderList();
    QList<Compressor> found;
    for (const Compressor& c : known) {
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
    static const QList<Compressor> known = {
        { QStringLiteral("MPEG Layer-3"), QStringLiteral("libmp3lame"), {} },
        { QStringLiteral("IMA ADPCM"), QStringLiteral("adpcm_ima_wav"), {} },
        { QStringLiteral("Microsoft ADPCM"), QStringLiteral("adpcm_ms"), {} },
        { QStringLiteral("CCITT A-Law"), QStringLiteral("pcm_alaw"), {} },
        { QStringLiteral("CCITT u-Law"), QStringLiteral("pcm_mulaw"), {} },
    };
    return availableOf(known);
}

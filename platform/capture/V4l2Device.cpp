/*
 * Asks a Video4Linux device what it is and what it offers, and translates the answers into
 * CaptureDevice and DeviceControl values. withDevice() opens the device and lends its ioctl as a
 * function to the work it is given; the other functions take such a function and keep no state
 * between calls. readCamera() walks the picture formats, and for each usable one the sizes and
 * then the rates at each size. readControls() and writeControl() deal with the settings. Lists are
 * read by raising an index until the device answers with an error, under a fixed cap.
 */
#include "V4l2Device.h"

#include <QFile>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The code holds its four characters lowest byte first: 0x56595559 gives 59 55 59 56, which is
// "YUYV". Shorter names are padded with spaces, hence the trimming.
QString fourcc(quint32 code)
{
    QString text;
    for (int i = 0; i < 4; ++i)
        text.append(QChar(char((code >> (8 * i)) & 0xff)));
    return text.trimmed();
}

// The driver's text sits in a field of fixed size, so the length is bounded by the field even when
// no terminating zero is found.
QString text(const __u8* bytes, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes), qsizetype(strnlen(reinterpret_cast<const char*>(bytes), size)));
}

// A signal can interrupt an ioctl before it has done its work, so EINTR means ask again. Any other
// failure returns -1 with errno intact for the caller.
int call(const V4l2Ioctl& ioctl, unsigned long request, void* argument)
{
    int r;
    do
        r = ioctl(request, argument);
    while (r == -1 && errno == EINTR);
    return r;
}

// Controls are enumerated in the device's own order; older drivers that do not
// know the "next control" flag are asked for each id of the two usual classes.
QList<quint32> fallbackIds()
{
    QList<quint32> ids;
    for (quint32 id = V4L2_CID_BASE; id < V4L2_CID_LASTP1; ++id)
        ids.append(id);
    for (quint32 id = V4L2_CID_CAMERA_CLASS_BASE; id < V4L2_CID_CAMERA_CLASS_BASE + 64; ++id)
        ids.append(id);
    return ids;
}

// Fills `control` from the device's description and reads its present value. On false the control
// may be half filled and must be thrown away.
bool controlFromQuery(const V4l2Ioctl& ioctl, const v4l2_queryctrl& query, DeviceControl& control)
{
    if (query.flags & V4L2_CTRL_FLAG_DISABLED)
        return false;
    switch (query.type) {
    case V4L2_CTRL_TYPE_INTEGER: control.type = DeviceControl::Type::Integer; break;
    case V4L2_CTRL_TYPE_BOOLEAN: control.type = DeviceControl::Type::Boolean; break;
    case V4L2_CTRL_TYPE_MENU:
    case V4L2_CTRL_TYPE_INTEGER_MENU: control.type = DeviceControl::Type::Menu; break;
    case V4L2_CTRL_TYPE_BUTTON: control.type = DeviceControl::Type::Button; break;
    // Class headings, 64-bit numbers and strings end here.
    default: return false;
    }
    control.id = query.id;
    control.name = text(query.name, sizeof query.name);
    control.minimum = query.minimum;
    control.maximum = query.maximum;
    // A step of 0 is raised to 1, so users of the control can count on a positive step.
    control.step = query.step > 0 ? int(query.step) : 1;
    control.defaultValue = query.default_value;
    // Stands until the value is read below, and remains when the control is write-only or the
    // reading fails.
    control.value = query.default_value;
    control.inactive = query.flags & V4L2_CTRL_FLAG_INACTIVE;
    // A grabbed control is one that is locked for the moment, for instance while streaming; it is
    // shown as read-only too.
    control.readOnly = query.flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_GRABBED);
    if (control.type == DeviceControl::Type::Menu) {
        // The 64-bit counter cannot overflow even if the maximum is the largest int, and a menu is
        // cut off after 256 indices.
        for (qint64 i = query.minimum; i <= query.maximum && i - query.minimum < 256; ++i) {
            v4l2_querymenu item {};
            item.id = query.id;
            item.index = quint32(i);
            // Indices the device skips are not offered.
            if (call(ioctl, VIDIOC_QUERYMENU, &item) != 0)
                continue;
            const QString caption = query.type == V4L2_CTRL_TYPE_INTEGER_MENU
                ? QString::number(item.value)
                : text(item.name, sizeof item.name);
            // The device's index is stored, not the position in the list, because skipped indices
            // make the two differ and writeControl() needs the index.
            control.menu.append({ int(i), caption });
        }
        if (control.menu.isEmpty())
            return false;
    }
    if (control.type != DeviceControl::Type::Button && !(query.flags & V4L2_CTRL_FLAG_WRITE_ONLY)) {
        v4l2_control value {};
        value.id = query.id;
        if (call(ioctl, VIDIOC_G_CTRL, &value) == 0)
            control.value = value.value;
    }
    return true;
}

} // namespace

namespace v4l2 {

// An empty result makes readCamera() pass over the format, so a new format becomes usable by
// adding it here.
QString inputFormat(quint32 pixelFormat)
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

// May be empty, when the device lists no sizes or when none of the usual ones falls in its range.
QList<VideoSize> frameSizes(const V4l2Ioctl& ioctl, quint32 pixelFormat)
{
    static const QList<VideoSize> common = { { 160, 120 }, { 176, 144 }, { 320, 240 },
        { 352, 288 }, { 640, 480 }, { 800, 600 }, { 1280, 720 }, { 1920, 1080 } };
    QList<VideoSize> sizes;
    v4l2_frmsizeenum size {};
    size.pixel_format = pixelFormat;
    // The cap ends the loop for a driver that never reports the end of its list.
    for (size.index = 0; call(ioctl, VIDIOC_ENUM_FRAMESIZES, &size) == 0 && size.index < 1000; ++size.index) {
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
            // A range is given as one single answer, so there is nothing further to ask for. From
            // 160x120 to 640x480 it yields the first five usual sizes.
            break;
        }
    }
    return sizes;
}

QList<double> frameRates(const V4l2Ioctl& ioctl, quint32 pixelFormat, int width, int height)
{
    static const QList<double> common = { 5.0, 7.5, 10.0, 15.0, 20.0, 24.0, 25.0, 30.0, 50.0, 60.0 };
    // Drivers give the time between frames, so the fraction is turned over: 1/30 s is 30 frames,
    // 1001/30000 s about 29.97. An unusable fraction gives 0, which the discrete case leaves out.
    const auto rate = [](const v4l2_fract& interval) {
        return interval.numerator > 0 && interval.denominator > 0
            ? double(interval.denominator) / interval.numerator
            : 0.0;
    };
    QList<double> rates;
    v4l2_frmivalenum interval {};
    interval.pixel_format = pixelFormat;
    interval.width = quint32(width);
    interval.height = quint32(height);
    for (interval.index = 0; call(ioctl, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0 && interval.index < 1000;
         ++interval.index) {
        if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            const double r = rate(interval.discrete);
            if (r > 0 && !rates.contains(r))
                rates.append(r);
        } else {
            // The longest interval is the lowest rate.
            const double lowest = rate(interval.stepwise.max);
            // With intervals from 1/30 s to 1/5 s the limits are 5 and 30, which keeps 5 to 30 of
            // the usual rates and leaves out 50 and 60. The small margin below absorbs rounding in
            // the division.
            const double highest = rate(interval.stepwise.min);
            for (double r : common)
                if (r >= lowest - 1e-6 && r <= highest + 1e-6)
                    rates.append(r);
            break;
        }
    }
    // Drivers are free to list intervals in their own order, while callers are promised the lowest
    // rate first.
    std::sort(rates.begin(), rates.end());
    return rates;
}

// A false from the first two checks leaves `device` untouched; a false at the end, for want of a
// usable format, leaves it filled in.
bool readCamera(const V4l2Ioctl& ioctl, const QString& path, CaptureDevice& device)
{
    v4l2_capability caps {};
    if (call(ioctl, VIDIOC_QUERYCAP, &caps) != 0)
        return false;
    // One piece of hardware can have several device nodes. `capabilities` covers them all,
    // `device_caps` just the opened one, so it is preferred where the driver supplies it.
    const quint32 deviceCaps = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (!(deviceCaps & V4L2_CAP_VIDEO_CAPTURE))
        return false;
    device.kind = CaptureDevice::Kind::Camera;
    device.name = text(caps.card, sizeof caps.card);
    // Built from the bus position and the card's name instead of the path, since /dev/video
    // numbers can change between starts.
    device.uniqueName = QStringLiteral("v4l2:%1:%2").arg(text(caps.bus_info, sizeof caps.bus_info), device.name);
    device.input = path;
    device.subTypes.clear();

    v4l2_format current {};
    current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The format set at present supplies the default size; without it each format keeps its first
    // size as default.
    const bool haveCurrent = call(ioctl, VIDIOC_G_FMT, &current) == 0;

    v4l2_fmtdesc format {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    bool onlyStream = true;
    for (format.index = 0; call(ioctl, VIDIOC_ENUM_FMT, &format) == 0 && format.index < 256; ++format.index) {
        const QString input = inputFormat(format.pixelformat);
        if (input.isEmpty())
            continue;
        VideoSubType subType;
        subType.name = fourcc(format.pixelformat);
        subType.ffmpegFormat = input;
        subType.sizes = frameSizes(ioctl, format.pixelformat);
        // One list of rates is added per size, even an empty one, so that both lists keep the same
        // indices.
        for (const VideoSize& s : subType.sizes)
            subType.frameRates.append(frameRates(ioctl, format.pixelformat, s.width, s.height));
        if (haveCurrent && current.fmt.pix.pixelformat == format.pixelformat) {
            const VideoSize now { int(current.fmt.pix.width), int(current.fmt.pix.height) };
            // indexOf gives -1 when the present size is not in the list, and the first size is
            // taken then.
            subType.defaultSize = std::max(0, int(subType.sizes.indexOf(now)));
        }
        // One usable format other than MPEG is enough to treat the device as an ordinary camera.
        // Formats passed over above have no say in it.
        if (format.pixelformat != V4L2_PIX_FMT_MPEG)
            onlyStream = false;
        device.subTypes.append(subType);
    }
    // onlyStream starts out true, so a device without usable formats has to be ruled out
    // separately.
    device.stream = !device.subTypes.isEmpty() && onlyStream;

    v4l2_streamparm parm {};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // An interval of 1/25 s gives 25.0. If the device does not tell, the rate already in `device`
    // stays.
    if (call(ioctl, VIDIOC_G_PARM, &parm) == 0 && parm.parm.capture.timeperframe.numerator > 0)
        device.defaultFrameRate
            = double(parm.parm.capture.timeperframe.denominator) / parm.parm.capture.timeperframe.numerator;
    return !device.subTypes.isEmpty();
}

// Tries the driver's own enumeration first and falls back to asking for each known id when the
// very first request fails.
QList<DeviceControl> readControls(const V4l2Ioctl& ioctl)
{
    QList<DeviceControl> controls;
    v4l2_queryctrl query {};
    // The flag alone, with id 0, asks for the first control there is.
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    if (call(ioctl, VIDIOC_QUERYCTRL, &query) == 0) {
        int guard = 0;
        do {
            DeviceControl control;
            if (controlFromQuery(ioctl, query, control))
                controls.append(control);
            // The driver has put the found control's id into the query; adding the flag again asks
            // for the next higher one. This also steps past controls that were not taken over.
            query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
        } while (call(ioctl, VIDIOC_QUERYCTRL, &query) == 0 && ++guard < 1024);
        return controls;
    }
    for (quint32 id : fallbackIds()) {
        // Cleared for each id, so that nothing from the previous answer is left in the request.
        query = {};
        query.id = id;
        DeviceControl control;
        if (call(ioctl, VIDIOC_QUERYCTRL, &query) == 0 && controlFromQuery(ioctl, query, control))
            controls.append(control);
    }
    return controls;
}

bool writeControl(const V4l2Ioctl& ioctl, quint32 id, int value, QString* error)
{
    v4l2_control control {};
    control.id = id;
    control.value = value;
    if (call(ioctl, VIDIOC_S_CTRL, &control) == 0)
        return true;
    if (error) {
        // Saved at once, because building the message could change errno.
        const int code = errno;
        *error = code == EBUSY ? QStringLiteral("The camera cannot change this setting now")
            : code == EACCES   ? QStringLiteral("The camera does not let this setting change now")
            : code == ERANGE   ? QStringLiteral("The camera does not take the value %1 for this setting").arg(value)
                               : QStringLiteral("The camera refused the setting: %1").arg(QString::fromLocal8Bit(strerror(code)));
    }
    return false;
}

// True tells that the device was opened, not that the work succeeded; the work has to pass out its
// own result.
bool withDevice(const QString& path, const std::function<void(const V4l2Ioctl&)>& work, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("The camera %1 cannot be opened: %2")
                         .arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // The descriptor is closed as soon as the work returns, so the work must not keep the function
    // it is given for later use.
    work([fd](unsigned long request, void* argument) { return ::ioctl(fd, request, argument); });
    ::close(fd);
    return true;
}

} // namespace v4l2

/*
 * Tests how capture devices are read, set and used, from single driver requests up to the command
 * lines the engine builds. The first tests send Video4Linux requests to an in-memory camera, or to
 * the machine's own cameras, and pactl commands to a recording lambda, so both the answers and the
 * commands sent can be compared. The later ones build a CaptureEngine on a catalogue, select
 * devices and compressors by list index, and check the resulting windows, ffmpeg arguments,
 * settings file and graph text. Selections carry over from one step of a test to the next, so the
 * order of the steps matters.
 */
#include "CaptureEngine.h"
#include "FakeCaptureCatalogue.h"
#include "Process.h"
#include "PulseAudioControls.h"
#include "V4l2Device.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <ostream>
#include <tuple>

namespace {

// The path is joined from two adjacent literals while compiling, so ORBETTE_BUILD_APP_DIR has to
// expand to a string literal.
const QString kFfmpeg = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg");

// A camera as its driver answers Video4Linux requests: two picture formats
// the suite knows and one it does not, discrete and ranged sizes and frame
// intervals, and controls of every kind a settings window shows or leaves out.
struct FakeV4l2Camera {
    // When false, VIDIOC_QUERYCTRL answers EINVAL to any id that carries V4L2_CTRL_FLAG_NEXT_CTRL,
    // which leaves the reader only the way of asking for each id in turn.
    bool nextControlFlag = true;
    // Present values by control id. VIDIOC_G_CTRL refuses an id that has no entry here, as with
    // the Do White Balance button. Auto exposure starts at 3, so the exposure time starts out
    // inactive and locked.
    std::map<quint32, int> values = { { V4L2_CID_BRIGHTNESS, 100 }, { V4L2_CID_EXPOSURE_AUTO, 3 },
        { V4L2_CID_EXPOSURE_ABSOLUTE, 156 }, { V4L2_CID_POWER_LINE_FREQUENCY, 1 }, { V4L2_CID_AUTO_WHITE_BALANCE, 1 } };
    // One control as VIDIOC_QUERYCTRL reports it; standard becomes default_value. The name is
    // copied with strcpy into a 32-byte field, so it may have at most 31 characters.
    struct Control {
        quint32 id;
        quint32 type;
        const char* name;
        int minimum, maximum, step, standard;
        quint32 flags;
    };
    // The entries need not be sorted. Power Line Frequency stands before Do White Balance here
    // although its id is the higher one, and the next-control search below still returns them in
    // ascending order.
    std::vector<Control> controls = {
        { V4L2_CID_USER_CLASS, V4L2_CTRL_TYPE_CTRL_CLASS, "User Controls", 0, 0, 0, 0, V4L2_CTRL_FLAG_READ_ONLY },
        { V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", 0, 255, 1, 128, 0 },
        { V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 255, 1, 32, V4L2_CTRL_FLAG_DISABLED },
        { V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, "White Balance, Automatic", 0, 1, 1, 1, 0 },
        { V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, "Power Line Frequency", 0, 2, 1, 1, 0 },
        { V4L2_CID_DO_WHITE_BALANCE, V4L2_CTRL_TYPE_BUTTON, "Do White Balance", 0, 0, 0, 0, V4L2_CTRL_FLAG_WRITE_ONLY },
        { V4L2_CID_CAMERA_CLASS, V4L2_CTRL_TYPE_CTRL_CLASS, "Camera Controls", 0, 0, 0, 0, V4L2_CTRL_FLAG_READ_ONLY },
        { V4L2_CID_EXPOSURE_AUTO, V4L2_CTRL_TYPE_MENU, "Auto Exposure", 0, 3, 1, 3, 0 },
        { V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, "Exposure Time, Absolute", 3, 2047, 1, 250, 0 },
        { V4L2_CID_PAN_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER64, "Pan, Absolute", 0, 0, 0, 0, 0 },
    };
    std::vector<unsigned long> requests;

    // Follows the ioctl convention: the result is -1 and the reason is in errno, which the caller
    // must read before another call overwrites it.
    int fail(int code)
    {
        errno = code;
        return -1;
    }

    // Returns a pointer into controls, good until that vector changes, or nullptr for an id the
    // camera does not have.
    const Control* find(quint32 id) const
    {
        for (const Control& c : controls)
            if (c.id == id)
                return &c;
        return nullptr;
    }

    // Takes the place of ioctl() on an open device. The request decides which struct the argument
    // is cast to, so a caller passing the wrong struct would have foreign memory written. Success
    // is 0; a request without a case ends in ENOTTY, the errno Linux uses for a request a device
    // does not support.
    int operator()(unsigned long request, void* argument)
    {
        requests.push_back(request);
        switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* caps = static_cast<v4l2_capability*>(argument);
            strcpy(reinterpret_cast<char*>(caps->card), "Fake Camera");
            strcpy(reinterpret_cast<char*>(caps->bus_info), "usb-0000:00:14.0-1");
            // V4L2_CAP_DEVICE_CAPS is not set, so by the rules of Video4Linux device_caps carries
            // nothing and capabilities is the field that counts.
            caps->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* f = static_cast<v4l2_fmtdesc*>(argument);
            // The format the suite does not know stands in the middle, so a reader that stopped
            // there instead of passing over it would lose MJPEG. Index 3 is answered with EINVAL,
            // which is how a driver ends an enumeration.
            const quint32 formats[] = { V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_SGRBG8, V4L2_PIX_FMT_MJPEG };
            if (f->index >= 3)
                return fail(EINVAL);
            f->pixelformat = formats[f->index];
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* s = static_cast<v4l2_frmsizeenum*>(argument);
            if (s->pixel_format == V4L2_PIX_FMT_YUYV) {
                const quint32 sizes[][2] = { { 160, 120 }, { 640, 480 } };
                if (s->index >= 2)
                    return fail(EINVAL);
                s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
                s->discrete.width = sizes[s->index][0];
                s->discrete.height = sizes[s->index][1];
                return 0;
            }
            // The other formats get a single range, and a range is one answer, so index 1 already
            // ends the enumeration.
            if (s->index > 0)
                return fail(EINVAL);
            s->type = V4L2_FRMSIZE_TYPE_STEPWISE;
            // The fields are minimum, maximum and step of the width, then the same of the height:
            // 320 to 1280 by 16 and 240 to 720 by 16.
            s->stepwise = { 320, 1280, 16, 240, 720, 16 };
            return 0;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* i = static_cast<v4l2_frmivalenum*>(argument);
            if (i->pixel_format == V4L2_PIX_FMT_YUYV && i->width == 160) {
                if (i->index >= 2)
                    return fail(EINVAL);
                i->type = V4L2_FRMIVAL_TYPE_DISCRETE;
                // An interval is the time of one picture, so 1/30 is 30 pictures a second. The
                // higher rate comes first here, which makes the reader sort to get 15 before 30.
                i->discrete = { 1, i->index == 0 ? 30u : 15u };
                return 0;
            }
            if (i->pixel_format == V4L2_PIX_FMT_YUYV)
                return fail(EINVAL); // says nothing about 640x480
            if (i->index > 0)
                return fail(EINVAL);
            // Minimum and maximum are intervals, not rates: the smallest interval is the highest
            // rate. A continuous range is a single answer too.
            i->type = V4L2_FRMIVAL_TYPE_CONTINUOUS;
            i->stepwise.min = { 1, 25 }; // up to 25 a second
            i->stepwise.max = { 1, 10 }; // down to 10
            i->stepwise.step = { 1, 1 };
            return 0;
        }
        // The present format is the second YUYV size in the list above, which is why the test
        // expects defaultSize to be 1.
        case VIDIOC_G_FMT: {
            auto* f = static_cast<v4l2_format*>(argument);
            f->fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
            f->fmt.pix.width = 640;
            f->fmt.pix.height = 480;
            return 0;
        }
        case VIDIOC_G_PARM: {
            auto* p = static_cast<v4l2_streamparm*>(argument);
            // A time of 1/30 second for each frame is what the reader turns into a default rate of
            // 30.
            p->parm.capture.timeperframe = { 1, 30 };
            return 0;
        }
        case VIDIOC_QUERYCTRL: {
            auto* q = static_cast<v4l2_queryctrl*>(argument);
            const Control* c = nullptr;
            // With the flag set, the rest of the id names the control last seen and the answer is
            // the one with the next higher id. Flag plus 0 gives the User Controls heading; flag
            // plus the id of Brightness gives Contrast, whose id is one higher. After the last
            // control c stays null and EINVAL ends the walk.
            if (q->id & V4L2_CTRL_FLAG_NEXT_CTRL) {
                if (!nextControlFlag)
                    return fail(EINVAL);
                const quint32 after = q->id & ~V4L2_CTRL_FLAG_NEXT_CTRL;
                for (const Control& k : controls)
                    if (k.id > after && (!c || k.id < c->id))
                        c = &k;
            } else {
                // Without the flag the id must match exactly. Gaps between ids are answered with
                // EINVAL, so a reader asking id by id must not take the first failure for the end.
                c = find(q->id);
            }
            if (!c)
                return fail(EINVAL);
            *q = {};
            // Writing back the plain id without the flag lets the caller add the flag again and
            // ask for the next control.
            q->id = c->id;
            q->type = c->type;
            strcpy(reinterpret_cast<char*>(q->name), c->name);
            q->minimum = c->minimum;
            q->maximum = c->maximum;
            q->step = c->step;
            q->default_value = c->standard;
            // The flags are worked out at each query. Once auto exposure has been set to 1, the
            // next query reports the exposure time without the inactive flag.
            q->flags = c->flags;
            // Manual exposure only counts while the exposure is manual (1).
            if (c->id == V4L2_CID_EXPOSURE_ABSOLUTE && values[V4L2_CID_EXPOSURE_AUTO] != 1)
                q->flags |= V4L2_CTRL_FLAG_INACTIVE;
            return 0;
        }
        case VIDIOC_QUERYMENU: {
            auto* m = static_cast<v4l2_querymenu*>(argument);
            const char* name = nullptr;
            // There is no upper bound for this menu: every index from 2 on is called "60 Hz". The
            // reader has to stop at the control's maximum, which is 2.
            if (m->id == V4L2_CID_POWER_LINE_FREQUENCY)
                name = m->index == 0 ? "Disabled" : m->index == 1 ? "50 Hz" : "60 Hz";
            else if (m->id == V4L2_CID_EXPOSURE_AUTO && (m->index == 1 || m->index == 3))
                name = m->index == 1 ? "Manual Mode" : "Aperture Priority Mode";
            if (!name)
                return fail(EINVAL);
            strcpy(reinterpret_cast<char*>(m->name), name);
            return 0;
        }
        case VIDIOC_G_CTRL: {
            auto* c = static_cast<v4l2_control*>(argument);
            // The check comes first because values[...] would insert a 0 for an unknown id and so
            // make it look like a real value.
            if (!values.count(c->id))
                return fail(EINVAL);
            c->value = values[c->id];
            return 0;
        }
        case VIDIOC_S_CTRL: {
            auto* c = static_cast<v4l2_control*>(argument);
            const Control* k = find(c->id);
            if (!k)
                return fail(EINVAL);
            // The range is checked before the exposure lock, so the errno tells the two refusals
            // apart: Brightness 300 is above 255 and gives ERANGE, while exposure time 100 is
            // within 3 to 2047 and gives EACCES as long as auto exposure is not 1.
            if (c->value < k->minimum || c->value > k->maximum)
                return fail(ERANGE);
            if (c->id == V4L2_CID_EXPOSURE_ABSOLUTE && values[V4L2_CID_EXPOSURE_AUTO] != 1)
                return fail(EACCES);
            values[c->id] = c->value;
            return 0;
        }
        default:
            return fail(ENOTTY);
        }
    }
};

// The function holds a reference, so the camera must outlive it. A copy would keep values of its
// own, and a test could not see in camera.values what was written through the function.
V4l2Ioctl ioctlOf(FakeV4l2Camera& camera)
{
    return [&camera](unsigned long request, void* argument) { return camera(request, argument); };
}

// The pointer leads into the list that was passed in and is good only while that list lives
// unchanged. An unknown name gives nullptr.
const DeviceControl* named(const QList<DeviceControl>& controls, const QString& name)
{
    for (const DeviceControl& c : controls)
        if (c.name == name)
            return &c;
    return nullptr;
}

// What must hold of any capture device's answers: a name and formats, each
// control within its own range, and the value it has taken back unchanged.
void checkDevice(const V4l2Ioctl& ioctl, const QString& path)
{
    // A failed ASSERT returns from this function only. The caller's loop over the machine's
    // cameras then goes on with the next one.
    CaptureDevice device;
    ASSERT_TRUE(v4l2::readCamera(ioctl, path, device)) << path.toStdString();
    EXPECT_FALSE(device.name.isEmpty());
    EXPECT_TRUE(device.uniqueName.startsWith(QStringLiteral("v4l2:")));
    ASSERT_FALSE(device.subTypes.isEmpty());
    for (const VideoSubType& s : device.subTypes) {
        EXPECT_FALSE(s.ffmpegFormat.isEmpty()) << s.name.toStdString();
        // frameRates runs parallel to sizes: the rates at one index belong to the size at the same
        // index. A size without known rates still needs its empty list, or the later ones would
        // shift.
        EXPECT_EQ(s.frameRates.size(), s.sizes.size()) << s.name.toStdString();
        for (const QList<double>& rates : s.frameRates)
            for (double r : rates)
                EXPECT_GT(r, 0.0);
    }
    for (const DeviceControl& c : v4l2::readControls(ioctl)) {
        EXPECT_FALSE(c.name.isEmpty());
        // A button holds no value to compare, and writing to it would set off its action on a real
        // camera.
        if (c.type == DeviceControl::Type::Button)
            continue;
        EXPECT_LE(c.minimum, c.value) << c.name.toStdString();
        EXPECT_GE(c.maximum, c.value) << c.name.toStdString();
        if (c.type == DeviceControl::Type::Menu) {
            EXPECT_FALSE(c.menu.isEmpty()) << c.name.toStdString();
        }
        // Inactive controls are left alone because a driver may refuse them; the fake camera
        // answers EACCES for its exposure time. The others get the value just read, so a real
        // camera keeps the settings it had.
        if (!c.readOnly && !c.inactive) {
            QString error;
            EXPECT_TRUE(v4l2::writeControl(ioctl, c.id, c.value, &error)) << c.name.toStdString() << error.toStdString();
        }
    }
}

// Builds the result of a pactl run that came to its end. A non-zero exit code also fills
// errorText, so a test can tell whether a message was taken from there or from standard error.
process::RunResult answered(const QByteArray& out, int exitCode = 0, const QByteArray& err = {})
{
    process::RunResult r;
    r.outcome = process::Outcome::Finished;
    r.exitCode = exitCode;
    r.standardOutput = out;
    r.standardError = err;
    if (exitCode != 0)
        r.errorText = QStringLiteral("exit code %1").arg(exitCode);
    return r;
}

} // namespace

TEST(V4l2Device, FormatsSizesAndRatesAsTheDriverGivesThem)
{
    FakeV4l2Camera camera;
    CaptureDevice device;
    // The requests go to the fake camera; the path is expected back as device.input.
    ASSERT_TRUE(v4l2::readCamera(ioctlOf(camera), QStringLiteral("/dev/video7"), device));
    EXPECT_EQ(device.name, QStringLiteral("Fake Camera"));
    // The unique name is made of the bus position and the card name, without the device path. Two
    // cameras of one model on different ports therefore stay distinct.
    EXPECT_EQ(device.uniqueName, QStringLiteral("v4l2:usb-0000:00:14.0-1:Fake Camera"));
    EXPECT_EQ(device.input, QStringLiteral("/dev/video7"));
    EXPECT_FALSE(device.stream);
    EXPECT_DOUBLE_EQ(device.defaultFrameRate, 30.0);
    // The Bayer format has no ffmpeg input format and is left out.
    ASSERT_EQ(device.subTypes.size(), 2);
    const VideoSubType& yuyv = device.subTypes.at(0);
    EXPECT_EQ(yuyv.name, QStringLiteral("YUYV"));
    EXPECT_EQ(yuyv.sizes, (QList<VideoSize> { { 160, 120 }, { 640, 480 } }));
    EXPECT_EQ(yuyv.defaultSize, 1); // the device's present size
    // Discrete intervals, lowest rate first; a size the driver says nothing of has none.
    EXPECT_EQ(yuyv.frameRates, (QList<QList<double>> { { 15.0, 30.0 }, {} }));
    const VideoSubType& mjpg = device.subTypes.at(1);
    EXPECT_EQ(mjpg.ffmpegFormat, QStringLiteral("mjpeg"));
    // A range of sizes and of intervals: the usual ones inside them.
    EXPECT_EQ(mjpg.sizes, (QList<VideoSize> { { 320, 240 }, { 352, 288 }, { 640, 480 }, { 800, 600 }, { 1280, 720 } }));
    // Intervals from 1/25 to 1/10 second mean rates from 10 to 25, with both ends included.
    EXPECT_EQ(mjpg.frameRates.value(0), (QList<double> { 10.0, 15.0, 20.0, 24.0, 25.0 }));
}

TEST(V4l2Device, ControlsAreReadAndSetAsTheDriverAllows)
{
    for (bool nextFlag : { true, false }) {
        SCOPED_TRACE(nextFlag ? "enumerated with the next-control flag" : "asked id by id");
        // Each pass changes the brightness and the exposure mode, so it needs a camera in its
        // starting state.
        FakeV4l2Camera camera;
        camera.nextControlFlag = nextFlag;
        const V4l2Ioctl ioctl = ioctlOf(camera);
        QList<DeviceControl> controls = v4l2::readControls(ioctl);
        QStringList names;
        for (const DeviceControl& c : controls)
            names << c.name;
        // Class headings, disabled controls and 64-bit ones are left out.
        EXPECT_EQ(names, (QStringList { "Brightness", "White Balance, Automatic", "Do White Balance",
                             "Power Line Frequency", "Auto Exposure", "Exposure Time, Absolute" }));
        const DeviceControl* brightness = named(controls, "Brightness");
        ASSERT_NE(brightness, nullptr);
        EXPECT_EQ(brightness->type, DeviceControl::Type::Integer);
        // The present value and the default differ, 100 and 128, so mixing up the two fields would
        // show.
        EXPECT_EQ(brightness->value, 100);
        EXPECT_EQ(brightness->defaultValue, 128);
        EXPECT_EQ(brightness->maximum, 255);
        EXPECT_EQ(named(controls, "White Balance, Automatic")->type, DeviceControl::Type::Boolean);
        EXPECT_EQ(named(controls, "Do White Balance")->type, DeviceControl::Type::Button);
        const DeviceControl* power = named(controls, "Power Line Frequency");
        EXPECT_EQ(power->menu, (QList<std::pair<int, QString>> { { 0, "Disabled" }, { 1, "50 Hz" }, { 2, "60 Hz" } }));
        EXPECT_EQ(power->value, 1);
        // Menu entries the driver skips are not offered.
        const DeviceControl* autoExposure = named(controls, "Auto Exposure");
        EXPECT_EQ(autoExposure->menu, (QList<std::pair<int, QString>> { { 1, "Manual Mode" }, { 3, "Aperture Priority Mode" } }));
        // Auto exposure is still 3 at this point, so the camera adds the inactive flag.
        EXPECT_TRUE(named(controls, "Exposure Time, Absolute")->inactive);

        // Changes reach the device; its refusals come back as reasons.
        QString error;
        EXPECT_TRUE(v4l2::writeControl(ioctl, V4L2_CID_BRIGHTNESS, 200, &error));
        EXPECT_EQ(camera.values[V4L2_CID_BRIGHTNESS], 200);
        EXPECT_FALSE(v4l2::writeControl(ioctl, V4L2_CID_BRIGHTNESS, 300, &error));
        EXPECT_EQ(error, QStringLiteral("The camera does not take the value 300 for this setting"));
        // 100 is within the range, so the refusal can only come from the exposure mode.
        EXPECT_FALSE(v4l2::writeControl(ioctl, V4L2_CID_EXPOSURE_ABSOLUTE, 100, &error));
        EXPECT_EQ(error, QStringLiteral("The camera does not let this setting change now"));
        // Manual exposure makes the exposure time changeable.
        EXPECT_TRUE(v4l2::writeControl(ioctl, V4L2_CID_EXPOSURE_AUTO, 1, &error));
        // The new list replaces the one that brightness, power and autoExposure point into. Those
        // pointers must not be used from here on, so the control is looked up again.
        controls = v4l2::readControls(ioctl);
        EXPECT_FALSE(named(controls, "Exposure Time, Absolute")->inactive);
        EXPECT_TRUE(v4l2::writeControl(ioctl, V4L2_CID_EXPOSURE_ABSOLUTE, 100, &error));
        // The list here is a temporary that lives until the comparison is done, which is just long
        // enough for the pointer from named().
        EXPECT_EQ(named(v4l2::readControls(ioctl), "Brightness")->value, 200);
    }
}

// Every camera of this machine answers as the stand-in does; with none, the
// stand-in goes through the same checks.
TEST(V4l2Device, TheMachinesCamerasPassTheChecksOfTheStandIn)
{
    int checked = 0;
    // A missing directory gives an empty list, so a machine without Video4Linux ends up with the
    // fake camera below.
    const QStringList nodes = QDir(QStringLiteral("/sys/class/video4linux"))
                                  .entryList({ QStringLiteral("video*") }, QDir::Dirs | QDir::System);
    for (const QString& node : nodes) {
        const QString path = QStringLiteral("/dev/") + node;
        CaptureDevice probe;
        // Starts as false so that a node whose callback does not run is passed over. The same goes
        // for nodes that readCamera does not accept, since not every video node delivers pictures.
        bool camera = false;
        v4l2::withDevice(path, [&](const V4l2Ioctl& ioctl) { camera = v4l2::readCamera(ioctl, path, probe); }, nullptr);
        if (!camera)
            continue;
        SCOPED_TRACE(path.toStdString());
        v4l2::withDevice(path, [&](const V4l2Ioctl& ioctl) { checkDevice(ioctl, path); }, nullptr);
        ++checked;
    }
    if (checked == 0) {
        FakeV4l2Camera camera;
        checkDevice(ioctlOf(camera), QStringLiteral("/dev/video0"));
    }
    QString error;
    // The callback does nothing; what counts is that a device which cannot be opened gives false
    // and a reason.
    EXPECT_FALSE(v4l2::withDevice(QStringLiteral("/dev/no-such-camera"), [](const V4l2Ioctl&) {}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot be opened"))) << error.toStdString();
}

TEST(PulseAudioControls, VolumeAndMuteThroughPactl)
{
    // pactl's answers in the C locale.
    struct Case {
        const char* text;
        int volume;
    };
    // The expected volume is that of the loudest channel: 50% and 70% give 70. Since 0 is a valid
    // volume, -1 marks text that holds none.
    const Case volumes[] = {
        { "Volume: front-left: 32768 /  50% / -18.06 dB,   front-right: 45875 /  70% / -9.29 dB\n"
          "        balance 0.29\n",
            70 },
        { "Volume: mono: 65536 / 100% / 0.00 dB\n", 100 },
        { "Volume: front-left: 98304 / 150% / 10.57 dB,   front-right: 98304 / 150% / 10.57 dB\n", 150 },
        { "Failure: No such entity\n", -1 },
        { "", -1 },
    };
    for (const Case& c : volumes)
        EXPECT_EQ(PulseAudioControls::parseVolume(QString::fromLatin1(c.text)), c.volume) << c.text;
    // Three answers are possible: 1 for muted, 0 for not muted and -1 for text that is neither.
    EXPECT_EQ(PulseAudioControls::parseMute(QStringLiteral("Mute: yes\n")), 1);
    EXPECT_EQ(PulseAudioControls::parseMute(QStringLiteral("Mute: no\n")), 0);
    EXPECT_EQ(PulseAudioControls::parseMute(QStringLiteral("Mute: maybe\n")), -1);

    QList<QStringList> runs;
    // The answer to every command that does not begin with "get". The lambda below refers to it,
    // so assigning a new result changes what the following setControl calls receive.
    process::RunResult next = answered({});
    PulseAudioControls pulse([&](const QStringList& arguments) {
        runs << arguments;
        // The queries for the volume are picked out first; any other "get" command is then the one
        // for mute. Each command is recorded in runs before it is answered.
        if (arguments.value(0).endsWith(QLatin1String("-volume")) && arguments.value(0).startsWith(QLatin1String("get")))
            return answered("Volume: front-left: 52429 /  80% / -5.81 dB,   front-right: 52429 /  80% / -5.81 dB\n");
        if (arguments.value(0).startsWith(QLatin1String("get")))
            return answered("Mute: yes\n");
        return next;
    });
    QString error;
    // The second argument tells an output from an input: false leads to pactl's "source" commands,
    // true to its "sink" commands.
    const QList<DeviceControl> controls = pulse.controls(QStringLiteral("alsa_input.usb-mic"), false, &error);
    ASSERT_EQ(controls.size(), 2);
    EXPECT_EQ(controls.at(0).name, QStringLiteral("Volume"));
    EXPECT_EQ(controls.at(0).value, 80);
    EXPECT_EQ(controls.at(0).maximum, 150);
    EXPECT_EQ(controls.at(0).unit, QStringLiteral("%"));
    EXPECT_EQ(controls.at(1).name, QStringLiteral("Mute"));
    EXPECT_EQ(controls.at(1).value, 1);
    EXPECT_EQ(runs, (QList<QStringList> { { "get-source-volume", "alsa_input.usb-mic" },
                        { "get-source-mute", "alsa_input.usb-mic" } }));

    runs.clear();
    // A volume is sent with a percent sign, while mute is sent as a bare 0 or 1.
    EXPECT_TRUE(pulse.setControl(QStringLiteral("@DEFAULT_SINK@"), true, PulseAudioControls::kVolume, 65, &error));
    EXPECT_TRUE(pulse.setControl(QStringLiteral("alsa_input.usb-mic"), false, PulseAudioControls::kMute, 0, &error));
    EXPECT_EQ(runs, (QList<QStringList> { { "set-sink-volume", "@DEFAULT_SINK@", "65%" },
                        { "set-source-mute", "alsa_input.usb-mic", "0" } }));
    // Values outside the settings are refused before pactl is asked.
    runs.clear();
    // 151 is just above the maximum of 150, and 2 is just above the 1 of a switch.
    EXPECT_FALSE(pulse.setControl(QStringLiteral("x"), true, PulseAudioControls::kVolume, 151, &error));
    EXPECT_FALSE(pulse.setControl(QStringLiteral("x"), true, PulseAudioControls::kMute, 2, &error));
    EXPECT_TRUE(runs.isEmpty());
    // PulseAudio's refusal carries its reason.
    next = answered({}, 1, "Failure: No such entity\n");
    EXPECT_FALSE(pulse.setControl(QStringLiteral("gone"), false, PulseAudioControls::kVolume, 50, &error));
    EXPECT_EQ(error, QStringLiteral("PulseAudio refused \"set-source-volume\": Failure: No such entity"));
    // This result was not marked as finished by answered(). It is reported as a pactl that did not
    // run, with errorText as the reason, whereas the refusal above quoted standard error.
    next = process::RunResult {};
    next.errorText = QStringLiteral("No such file");
    EXPECT_FALSE(pulse.setControl(QStringLiteral("x"), false, PulseAudioControls::kVolume, 50, &error));
    EXPECT_EQ(error, QStringLiteral("PulseAudio's pactl could not be run: No such file"));
}

namespace {

// Two cameras and a microphone in a catalogue shared with the engine under test. Because it is
// shared, a test can change the outputs later and let the engine read them again with Refresh().
struct DialogFixture {
    std::shared_ptr<FakeCaptureCatalogue> catalogue = std::make_shared<FakeCaptureCatalogue>();
    CaptureDevice camera = FakeCaptureCatalogue::camera(QStringLiteral("Cam"), QStringLiteral("v4l2:cam"));
    CaptureDevice plain = FakeCaptureCatalogue::camera(QStringLiteral("Plain"), QStringLiteral("v4l2:plain"), { { 640, 480 } });
    CaptureDevice mic = FakeCaptureCatalogue::microphone(QStringLiteral("Mic"), QStringLiteral("pulse:mic"));

    DialogFixture()
    {
        // A camera with one format, one size and one rate has nothing to choose.
        plain.subTypes.removeLast();
        plain.subTypes[0].frameRates = { { 30.0 } };
        catalogue->video = { camera, plain };
        catalogue->audio = { mic };
        // In both compressor lists index 0 has options and index 1 has none. The tests select by
        // these indexes, so the order must stay.
        catalogue->videoCodecs = { { QStringLiteral("Microsoft MPEG-4 Video Codec V2"), QStringLiteral("msmpeg4v2"), {} },
            { QStringLiteral("Huffyuv (lossless)"), QStringLiteral("huffyuv"), {} } };
        catalogue->audioCodecs = { { QStringLiteral("MPEG Layer-3"), QStringLiteral("libmp3lame"), {} },
            { QStringLiteral("Microsoft ADPCM"), QStringLiteral("adpcm_ms"), {} } };
        // Settings are filed under the unique name of the device. The plain camera gets none,
        // which leaves it without a settings window. The control id 1 is what setVideoControl and
        // setAudioControl are given later.
        catalogue->settings.insert(camera.uniqueName,
            { FakeCaptureCatalogue::control(1, QStringLiteral("Brightness"), DeviceControl::Type::Integer, 0, 255, 128, 100) });
        catalogue->settings.insert(mic.uniqueName,
            { FakeCaptureCatalogue::control(1, QStringLiteral("Volume"), DeviceControl::Type::Integer, 0, 150, 100, 80) });
    }
};

// Records each request and reports success without opening anything, so a test can see which
// requests the engine passed on.
class FakeWindows : public CaptureWindows {
public:
    QList<int> dialogs;
    QStringList graphs;
    bool showDialog(CaptureEngine&, int id, QString*) override
    {
        dialogs << id;
        return true;
    }
    bool showGraph(CaptureEngine&, const QString& text, QString*) override
    {
        graphs << text;
        return true;
    }
};

} // namespace

TEST(CaptureEngineDialogs, AWindowExactlyWhereThereIsSomethingToShow)
{
    DialogFixture f;
    f.catalogue->outputs = { FakeCaptureCatalogue::sink(QStringLiteral("Speakers"), QStringLiteral("alsa_output.speakers")) };
    // With no output selected, the engine uses the settings filed under PulseAudio's name for the
    // default output. That is why window 18 shows up in each case but the last, where Speakers is
    // chosen and has no settings.
    f.catalogue->settings.insert(QStringLiteral("@DEFAULT_SINK@"),
        { FakeCaptureCatalogue::control(1, QStringLiteral("Volume"), DeviceControl::Type::Integer, 0, 150, 100, 100) });
    CaptureEngine engine(f.catalogue, kFfmpeg);
    struct Case {
        const char* what;
        // List indexes for the five selections, with -1 for none chosen.
        int video, audio, videoCodec, audioCodec, renderer;
        QList<int> windows; // of 0, 1, 2, 3, 14, 15, 16, 18
    };
    const Case cases[] = {
        { "nothing chosen", -1, -1, -1, -1, -1, { 18 } },
        { "camera with controls and formats", 0, -1, -1, -1, -1, { 0, 1, 16, 18 } },
        { "camera with one format and no controls", 1, -1, -1, -1, -1, { 18 } },
        { "microphone with formats and volume", -1, 0, -1, -1, -1, { 3, 16, 18 } },
        { "compressors with options", -1, -1, 0, 0, -1, { 14, 15, 18 } },
        { "lossless and PCM compressors", -1, -1, 1, 1, -1, { 18 } },
        { "an output without settings", -1, -1, -1, -1, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets all five selections, so nothing is left over from the case before.
        ASSERT_TRUE(engine.VideoDevices().setSelection(c.video));
        ASSERT_TRUE(engine.AudioDevices().setSelection(c.audio));
        ASSERT_TRUE(engine.VideoCompressors().setSelection(c.videoCodec));
        ASSERT_TRUE(engine.AudioCompressors().setSelection(c.audioCodec));
        ASSERT_TRUE(engine.AudioRenderers().setSelection(c.renderer));
        QList<int> windows;
        // 19 and 20 are asked as well, though no case expects them: an id without a window must
        // give false.
        for (int id : { 0, 1, 2, 3, 14, 15, 16, 18, 19, 20 })
            if (engine.HasDialog(id))
                windows << id;
        EXPECT_EQ(windows, c.windows);
    }
    // The last case chose Speakers, which has no settings. Going back to the default output is
    // needed for setOutputControl further down to reach "@DEFAULT_SINK@".
    ASSERT_TRUE(engine.AudioRenderers().setSelection(-1));
    // ShowDialog opens the window of an id that has one, and refuses the others.
    auto windows = std::make_shared<FakeWindows>();
    ASSERT_TRUE(engine.VideoDevices().setSelection(0));
    // Window 1 exists for this camera, but without a windows object there is nothing that could
    // open it.
    EXPECT_FALSE(engine.ShowDialog(1)) << "no windows yet";
    engine.setWindows(windows);
    EXPECT_TRUE(engine.ShowDialog(1));
    EXPECT_FALSE(engine.ShowDialog(2));
    // The refused id 2 must not have reached the windows object; the engine stops it beforehand.
    EXPECT_EQ(windows->dialogs, QList<int> { 1 });

    // The settings reach the chosen devices.
    EXPECT_TRUE(engine.setVideoControl(1, 40));
    EXPECT_FALSE(engine.setVideoControl(1, 400));
    EXPECT_EQ(engine.lastError(), QStringLiteral("Brightness does not take 400"));
    ASSERT_TRUE(engine.AudioDevices().setSelection(0));
    EXPECT_TRUE(engine.setAudioControl(1, 120));
    EXPECT_TRUE(engine.setOutputControl(1, 30));
    // Only accepted changes arrive, each as device, control id and value. The 400 is missing
    // because it is above the maximum of 255 and was refused by the engine.
    EXPECT_EQ(f.catalogue->changes, (QStringList { "v4l2:cam 1 40", "pulse:mic 1 120", "@DEFAULT_SINK@ 1 30" }));
}

TEST(CaptureEngineDialogs, CompressorOptionsReachTheCommandLineAndTheSettingsFile)
{
    DialogFixture f;
    QTemporaryDir dir;
    CaptureEngine engine(f.catalogue, kFfmpeg);
    ASSERT_TRUE(engine.VideoDevices().setSelection(0));
    ASSERT_TRUE(engine.AudioDevices().setSelection(0));
    ASSERT_TRUE(engine.setTargetFile(dir.filePath(QStringLiteral("1.avi"))));
    ASSERT_TRUE(engine.VideoCompressors().setSelection(0));
    ASSERT_TRUE(engine.AudioCompressors().setSelection(0));
    // Builds the command line anew at each call, so it shows the settings of that moment. It gives
    // the argument that follows the option, or "(none)" if the option is absent.
    const auto after = [&](const QString& option) {
        const QStringList a = engine.captureArguments(0);
        const qsizetype i = a.indexOf(option);
        return i >= 0 ? a.value(i + 1) : QStringLiteral("(none)");
    };
    // The defaults: quality 4 for the MPEG-4 family, 128 kbit/s for MP3.
    EXPECT_EQ(engine.compressorSettings(true).quality, 4);
    EXPECT_EQ(after("-q:v"), QStringLiteral("4"));
    EXPECT_EQ(after("-b:a"), QStringLiteral("128k"));

    // The first member switches from quality to bit rate, the second is the quality and the third
    // the bit rate in kbit/s. With the switch on, -b:v appears and -q:v has to go, even though the
    // quality is still stored.
    EXPECT_TRUE(engine.setCompressorSettings(true, { true, 4, 800 }));
    EXPECT_EQ(after("-b:v"), QStringLiteral("800k"));
    EXPECT_EQ(after("-q:v"), QStringLiteral("(none)"));
    EXPECT_TRUE(engine.setCompressorSettings(false, { true, 0, 192 }));
    EXPECT_EQ(after("-b:a"), QStringLiteral("192k"));
    // Outside the ranges, or a kind of setting the compressor has not: refused, nothing changes.
    EXPECT_FALSE(engine.setCompressorSettings(true, { false, 32, 800 }));
    EXPECT_FALSE(engine.setCompressorSettings(false, { false, 2, 128 }));
    EXPECT_FALSE(engine.setCompressorSettings(false, { true, 0, 1000 }));
    EXPECT_EQ(after("-b:v"), QStringLiteral("800k"));

    // Kept in the capture settings, per compressor.
    const QString file = dir.filePath(QStringLiteral("CaptureSettings.xml"));
    ASSERT_TRUE(engine.SaveSettingsFile(file, 0xFFFFFF));
    // A second engine on the same catalogue has only the file to learn the settings from.
    CaptureEngine again(f.catalogue, kFfmpeg);
    ASSERT_TRUE(again.LoadSettingsFile(file, 0xFFFFFF));
    EXPECT_EQ(again.VideoCompressors().Selection(), 0);
    EXPECT_EQ(again.compressorSettings(true), (CompressorSettings { true, 4, 800 }));
    EXPECT_EQ(again.compressorSettings(false).bitRate, 192);
    // A compressor without options adds none.
    ASSERT_TRUE(again.VideoCompressors().setSelection(1));
    EXPECT_FALSE(again.setCompressorSettings(true, { false, 4, 0 }));
    ASSERT_TRUE(again.setTargetFile(dir.filePath(QStringLiteral("2.avi"))));
    const QStringList a = again.captureArguments(0);
    // The four arguments from -c:v on show the encoder followed directly by the frame rate, so no
    // quality or bit rate option stands between them.
    EXPECT_EQ(a.mid(a.indexOf(QStringLiteral("-c:v")), 4),
        (QStringList { "-c:v", "huffyuv", "-r", "30" }));
}

TEST(CaptureEngineDialogs, ThePreviewPlaysItsSoundOnTheChosenOutput)
{
    DialogFixture f;
    f.catalogue->outputs = { FakeCaptureCatalogue::sink(QStringLiteral("Speakers"), QStringLiteral("alsa_output.speakers")),
        FakeCaptureCatalogue::sink(QStringLiteral("Headset"), QStringLiteral("bluez_sink.headset")) };
    CaptureEngine engine(f.catalogue, kFfmpeg);
    EXPECT_EQ(engine.AudioRenderers().Count(), 2);
    EXPECT_EQ(engine.AudioRenderers().Item(1).Name, QStringLiteral("Headset"));
    ASSERT_TRUE(engine.VideoDevices().setSelection(0));
    ASSERT_TRUE(engine.AudioDevices().setSelection(0));
    // The arguments are those of a preview shown on the screen; the session is not started here.
    engine.setPreview(false);
    // Collects the arguments of the preview's sound output. The preview counts as shown only
    // between BeginSettingsEdit and EndSettingsEdit, so the calls have to keep this order for no
    // process to start.
    const auto preview = [&] {
        engine.setPreview(true);
        engine.BeginSettingsEdit(); // no process
        engine.setPreviewShown(true);
        const QStringList a = engine.previewArguments();
        engine.setPreviewShown(false);
        engine.EndSettingsEdit();
        // The label [aplay] marks the sound to be played; what follows up to the next -map
        // describes its output. The search for -map starts at i so that an earlier one is not
        // found. Without the label there is no sound, and the list is empty.
        const qsizetype i = a.indexOf(QStringLiteral("[aplay]"));
        return i < 0 ? QStringList() : a.mid(i + 1, a.indexOf(QStringLiteral("-map"), i) - i - 1);
    };
    EXPECT_EQ(preview(), (QStringList { "-f", "pulse", "Orbette preview" })) << "the default output";
    ASSERT_TRUE(engine.AudioRenderers().setSelection(1));
    // Only a chosen output adds the -device pair; above, PulseAudio was left to pick its default.
    EXPECT_EQ(preview(), (QStringList { "-f", "pulse", "-device", "bluez_sink.headset", "Orbette preview" }));
    ASSERT_TRUE(engine.setPreviewSource(1));
    EXPECT_TRUE(preview().isEmpty()) << "video only";
    ASSERT_TRUE(engine.setPreviewSource(0));
    // A capture never plays on an output itself (a failing output must not
    // cost a take): it writes raw sound to pipe:3 for a player of its own.
    engine.setTargetFile(QDir::temp().filePath(QStringLiteral("h44a-never.avi")));
    // Does for a capture what preview does above, and returns three lists: the arguments after
    // [aplay], those of the separate player, and the whole capture command.
    const auto take = [&] {
        engine.BeginSettingsEdit();
        engine.setPreviewShown(true);
        const QStringList a = engine.captureArguments(0);
        const QStringList player = engine.soundPlayerArguments(0);
        engine.setPreviewShown(false);
        engine.EndSettingsEdit();
        const qsizetype i = a.indexOf(QStringLiteral("[aplay]"));
        return std::make_tuple(
            i < 0 ? QStringList() : a.mid(i + 1, a.indexOf(QStringLiteral("-map"), i) - i - 1), player, a);
    };
    const auto [relay, player, capture] = take();
    EXPECT_EQ(relay, (QStringList { "-c:a", "pcm_s16le", "-f", "s16le", "-flush_packets", "1", "pipe:3" }));
    // Raw samples carry no header, so the player has to be told the rate and the channels, and
    // these must be the ones of the chosen capture format.
    const CaptureListEntry format = engine.AudioCaptureFormats().Item(engine.AudioCaptureFormats().Selection());
    // Compared from the first -f on; options before it are left out. The player reads the samples
    // from its standard input, pipe:0, and it alone is given the chosen output.
    EXPECT_EQ(player.mid(player.indexOf(QStringLiteral("-f"))),
        (QStringList { "-f", "s16le", "-ar", QString::number(format.SampleRate), "-ac", QString::number(format.Channels),
            "-i", "pipe:0", "-f", "pulse", "-device", "bluez_sink.headset", "Orbette preview" }));
    EXPECT_FALSE(capture.contains(QStringLiteral("bluez_sink.headset")));
    EXPECT_FALSE(capture.contains(QStringLiteral("Orbette preview")));
    ASSERT_TRUE(engine.setPreviewSource(1));
    EXPECT_TRUE(std::get<0>(take()).isEmpty()) << "video only";
    EXPECT_TRUE(std::get<1>(take()).isEmpty()) << "video only";
    ASSERT_TRUE(engine.setPreviewSource(0));
    // With two outputs the valid indexes are 0 and 1, so 2 is refused.
    EXPECT_FALSE(engine.AudioRenderers().setSelection(2));

    // ALSA's outputs where no PulseAudio server runs; none at all: silence.
    f.catalogue->outputs = { FakeCaptureCatalogue::sink(QStringLiteral("HDA Intel (hw:0,0)"), QStringLiteral("plughw:0,0"), false) };
    // The engine sees the changed catalogue only after Refresh. The chosen device is not in the
    // new list, so the selection falls back to -1 instead of passing to another device.
    engine.AudioRenderers().Refresh();
    EXPECT_EQ(engine.AudioRenderers().Selection(), -1) << "the headset is gone";
    // With ALSA the device is the last argument itself, and with none chosen it is "default".
    EXPECT_EQ(preview(), (QStringList { "-f", "alsa", "default" }));
    ASSERT_TRUE(engine.AudioRenderers().setSelection(0));
    EXPECT_EQ(preview(), (QStringList { "-f", "alsa", "plughw:0,0" }));
    f.catalogue->outputs.clear();
    engine.AudioRenderers().Refresh();
    EXPECT_TRUE(preview().isEmpty());
}

TEST(CaptureEngineDialogs, TheGraphViewShowsThePipelineOfThePreparedCapture)
{
    // Declared before the engine and therefore destroyed after it, so the folder of the target
    // file outlasts the engine.
    QTemporaryDir dir;
    CaptureEngine engine(std::make_shared<SystemCaptureCatalogue>(kFfmpeg, true), kFfmpeg);
    // Selects by name because the indexes of the system's lists depend on the machine. A name that
    // is not found gives false and fails the ASSERT around the call.
    const auto select = [&](CaptureList& list, const char* name) {
        for (int i = 0; i < list.Count(); ++i)
            if (list.Item(i).Name == QLatin1String(name))
                return list.setSelection(i);
        return false;
    };
    ASSERT_TRUE(select(engine.VideoDevices(), "Test Picture"));
    ASSERT_TRUE(select(engine.AudioDevices(), "Test Tone"));
    ASSERT_TRUE(select(engine.VideoCaptureSizes(), "160x120"));
    ASSERT_TRUE(select(engine.VideoCompressors(), "Microsoft MPEG-4 Video Codec V2"));
    engine.setUseFrameRate(true);
    // The rate of 10 is expected again in the testsrc2 argument and in the summary of the graph
    // text.
    ASSERT_TRUE(engine.setFrameRate(10));
    // The level -1 stands for automatic gain: it shows up as the dynaudnorm filter in the sound
    // chain and as "automatic gain" in the summary.
    ASSERT_TRUE(engine.setAudioInputLevel(-1));
    const QString target = dir.filePath(QStringLiteral("4.avi"));
    ASSERT_TRUE(engine.setTargetFile(target));

    EXPECT_FALSE(engine.ShowGraphEdit()) << "no window to show it in";
    auto windows = std::make_shared<FakeWindows>();
    engine.setWindows(windows);
    ASSERT_TRUE(engine.ReadyCapture(0)) << engine.lastError().toStdString();
    ASSERT_TRUE(engine.ShowGraphEdit());
    ASSERT_EQ(windows->graphs.size(), 1);
    const QStringList lines = windows->graphs.first().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), QStringLiteral("Command line:"));
    EXPECT_EQ(lines.value(1), process::describeCommand(kFfmpeg, engine.captureArguments(0)));
    EXPECT_TRUE(lines.value(1).contains(QStringLiteral("testsrc2=size=160x120:rate=10")));
    // The level meter is a second output after the target file. It goes to ffmpeg's null format,
    // so it writes no file.
    EXPECT_TRUE(lines.value(1).endsWith(QStringLiteral("file:") + target + QStringLiteral(" -map [meter] -f null -")))
        << lines.value(1).toStdString();
    EXPECT_EQ(lines.value(3), QStringLiteral("Filter graph:"));
    // One chain a line: the picture split for the preview or not, then sound and meter.
    const qsizetype blank = lines.indexOf(QString(), 4);
    const QStringList chains = lines.mid(4, blank - 4);
    // An ASSERT, because the accesses by position below need at least two entries, and three keep
    // the picture, sound and meter chains apart.
    ASSERT_GE(chains.size(), 3);
    EXPECT_TRUE(chains.first().startsWith(QStringLiteral("[0:v]")));
    EXPECT_TRUE(chains.at(chains.size() - 2).startsWith(QStringLiteral("[1:a]dynaudnorm@gain=")));
    EXPECT_TRUE(chains.last().startsWith(QStringLiteral("[ameter]asetnsamples")));
    const QStringList rest = lines.mid(blank + 1);
    // No audio compressor was selected, so the sound is stored as PCM and the last line says so.
    EXPECT_EQ(rest, (QStringList { "Video: Test Picture (testsrc2), I420 160x120 at 10 frames a second",
                        "Audio: Test Tone (sine), 44100 Hz, 16 bits, 2 channels, automatic gain",
                        "Target: " + target + " (AVI)", "Video compressor: Microsoft MPEG-4 Video Codec V2",
                        "Audio compressor: none (PCM)" }));
    // Ends what ReadyCapture prepared, before the engine and then the folder are destroyed.
    engine.StopCapture();
    EXPECT_EQ(engine.State(), CaptureEngine::NotReady);
}

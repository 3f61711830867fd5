#include "AllocCapFileFrm.h"
#include "AudioCaptureVolumeDialog.h"
#include "CapAutoSeqFrm.h"
#include "CapManSeqFrm.h"
#include "CapVidAudFrm.h"
#include "CaptureStatsDialog.h"
#include "VUMeterForm.h"
#include "CaptureEngine.h"
#include "FakeCaptureCatalogue.h"
#include "FakeCaptureWindow.h"
#include "FullDisk.h"
#include "MainFrmCapture.h"
#include "ProjectDlg.h"
#include "ProjectDlgHost.h"
#include "Process.h"
#include "ScopedAppDir.h"
#include "WaitUntil.h"
#include "testing/ScriptedPrompter.h"
#include "ChildLimits.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace {

const QString kFfmpeg = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg");
const QString kFfprobe = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffprobe");

QStringList captions(const QList<QAction*>& array)
{
    QStringList list;
    for (QAction* a : array)
        list << a->text();
    return list;
}

QStringList checked(const QList<QAction*>& array)
{
    QStringList list;
    for (QAction* a : array)
        if (a->isChecked())
            list << a->text();
    return list;
}

// The captions of a submenu, separators as "-".
QStringList menuCaptions(FakeCaptureWindow& w, const char* name)
{
    QStringList list;
    QAction* parent = w.menuByName(QLatin1String(name));
    if (!parent || !parent->menu())
        return { QStringLiteral("(no menu)") };
    for (QAction* a : parent->menu()->actions())
        if (a->isVisible())
            list << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return list;
}

CaptureDevice screenDevice(const QString& unique)
{
    CaptureDevice d;
    d.kind = CaptureDevice::Kind::Screen;
    d.name = QStringLiteral("LEAD Screen Capture (display %1)").arg(unique);
    d.uniqueName = unique;
    d.input = unique;
    d.subTypes = { { QStringLiteral("RGB32"), QStringLiteral("bgr0"), { { 1280, 1024 } }, 0 } };
    return d;
}

class MainFrmCaptureTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        window.mediaPath = dir.filePath(QStringLiteral("media"));
        QDir().mkpath(window.mediaPath);
        previous = Prompter::install(std::unique_ptr<Prompter>(prompter = new ScriptedPrompter));
        catalogue = std::make_shared<FakeCaptureCatalogue>();
        catalogue->videoCodecs = { { QStringLiteral("Motion JPEG"), QStringLiteral("mjpeg"), {} },
            { QStringLiteral("Microsoft MPEG-4 Video Codec V2"), QStringLiteral("msmpeg4v2"), {} } };
        catalogue->audioCodecs = { { QStringLiteral("Microsoft ADPCM"), QStringLiteral("adpcm_ms"), {} } };
    }
    void TearDown() override
    {
        capture.reset();
        Prompter::install(std::move(previous));
    }
    MainFrmCapture& make(std::shared_ptr<CaptureCatalogue> devices = {})
    {
        // A fresh window's menus and panels for each capture code.
        capture.reset();
        capture = window.newCapture(devices ? devices : catalogue, kFfmpeg);
        return *capture;
    }
    QStringList messages() const
    {
        QStringList list;
        for (const auto& p : prompter->prompts)
            list << p.text;
        return list;
    }

    QTemporaryDir dir;
    ScopedAppDir appDir { dir.path() };
    FakeCaptureWindow window;
    ScriptedPrompter* prompter = nullptr;
    std::unique_ptr<Prompter> previous;
    std::shared_ptr<FakeCaptureCatalogue> catalogue;
    std::unique_ptr<MainFrmCapture> capture;
};

} // namespace

TEST_F(MainFrmCaptureTest, DeviceMenusFollowTheMediaType)
{
    catalogue->video = { FakeCaptureCatalogue::camera(QStringLiteral("Cam A"), QStringLiteral("v4l2:a")),
        screenDevice(QStringLiteral("x11grab::0")), FakeCaptureCatalogue::camera(QStringLiteral("Cam B"), QStringLiteral("v4l2:b")),
        screenDevice(QStringLiteral("x11grab::1")),
        // Another letter case is a camera.
        FakeCaptureCatalogue::camera(QStringLiteral("lead screen capture"), QStringLiteral("v4l2:c")) };
    catalogue->audio = { FakeCaptureCatalogue::microphone(QStringLiteral("Mic 1"), QStringLiteral("pulse:1")),
        FakeCaptureCatalogue::microphone(QStringLiteral("Mic 2"), QStringLiteral("pulse:2")) };
    catalogue->unusable = { QStringLiteral("v4l2:a"), QStringLiteral("x11grab::0") };
    const QString dv = QStringLiteral("Use Video Device Audio (DV only)");
    struct Case {
        short mediaType;
        QStringList video;
        QString selected; // checked video entry; "" none
    };
    const Case cases[] = {
        { 2, { "None", "Cam A", "Cam B", "lead screen capture" }, "Cam B" }, // the first camera that opens
        { 3, { "None", "LEAD Screen Capture (display x11grab::0)", "LEAD Screen Capture (display x11grab::1)" },
            "LEAD Screen Capture (display x11grab::1)" },
        { 1, { "None" }, "" },
    };
    for (const Case& c : cases) {
        window.mediaType = c.mediaType;
        MainFrmCapture& m = make();
        m.InitCaptureSettings();
        EXPECT_EQ(captions(m.videoDeviceItems()), c.video) << c.mediaType;
        EXPECT_EQ(checked(m.videoDeviceItems()), c.selected.isEmpty() ? QStringList() : QStringList { c.selected })
            << c.mediaType;
        EXPECT_EQ(m.videoDeviceItems().first()->isEnabled(), c.mediaType == 1) << c.mediaType;
        EXPECT_EQ(captions(m.audioDeviceItems()), (QStringList { "None", "Mic 1", "Mic 2", dv })) << c.mediaType;
        EXPECT_EQ(checked(m.audioDeviceItems()), QStringList { "Mic 1" }) << c.mediaType;
        EXPECT_EQ(m.panelText(2), c.selected.isEmpty() ? QStringLiteral("No Video") : c.selected);
        EXPECT_EQ(m.panelText(3), QStringLiteral("Mic 1"));
        EXPECT_EQ(m.panelText(4), QStringLiteral("1.avi"));
        EXPECT_TRUE(m.HasAudioDevice());
        EXPECT_TRUE(m.HasScreenDevice());
        EXPECT_TRUE(m.HasVideoDevice());
        EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
    }
    // Sound only: the video menu holds nothing to choose.
    EXPECT_EQ(menuCaptions(window, "menuOptionsVideoDevice"), (QStringList { "None", "-", "Refresh Devices" }));
}

TEST_F(MainFrmCaptureTest, WithoutDevicesTheMenusAndTheNewProjectDialogSaySo)
{
    MainFrmCapture& m = make();
    m.InitCaptureSettings();
    EXPECT_EQ(menuCaptions(window, "menuOptionsAudioDevice"),
        (QStringList { "None", "Use Video Device Audio (DV only)", "-", "Refresh Devices" }));
    EXPECT_EQ(checked(m.audioDeviceItems()), QStringList { "None" });
    EXPECT_EQ(captions(m.videoDeviceItems()), QStringList { "None" });
    EXPECT_EQ(m.panelText(2), QStringLiteral("No Video"));
    EXPECT_EQ(m.panelText(3), QStringLiteral("Video Cature Audio"));
    // A sound-and-video project without a camera is told so, once.
    EXPECT_EQ(messages(),
        QStringList { "No camera devices could be selected. Either you do not have a camera device plugged in or "
                      "another application is using the camera(s)" });
    EXPECT_FALSE(window.menuByName("menuOptionsVideoCaptureSize")->isEnabled());
    EXPECT_EQ(m.engine().State(), CaptureEngine::NotReady);

    struct Host : ProjectDlgHost {
        MainFrmCapture& capture;
        explicit Host(MainFrmCapture& c) : capture(c) { }
        bool HasAudioDevice() override { return capture.HasAudioDevice(); }
        bool HasScreenDevice() override { return capture.HasScreenDevice(); }
        QString GetVideoFilename() override { return {}; }
        QString GetPowerpointFileName() override { return {}; }
        QString GetOpenProjectFileName() override { return {}; }
    } host(m);
    ProjectDlg dialog;
    dialog.Init(host, [] { return false; });
    EXPECT_FALSE(dialog.findChild<QWidget*>(QStringLiteral("NoAudio"))->isHidden());
    EXPECT_FALSE(dialog.findChild<QWidget*>(QStringLiteral("NoScreen"))->isHidden());
}

TEST_F(MainFrmCaptureTest, CompressorAndFormatMenus)
{
    CaptureDevice mic = FakeCaptureCatalogue::microphone(QStringLiteral("Mic"), QStringLiteral("pulse:m"));
    catalogue->video = { FakeCaptureCatalogue::camera(QStringLiteral("Cam"), QStringLiteral("v4l2:a"),
        { { 160, 120 }, { 320, 240 }, { 640, 480 } }) };
    catalogue->audio = { mic };
    MainFrmCapture& m = make();
    m.InitCaptureSettings();
    EXPECT_EQ(captions(m.videoCompressorItems()),
        (QStringList { "No Recompression", "Motion JPEG", "Microsoft MPEG-4 Video Codec V2" }));
    EXPECT_EQ(m.videoCompressorItems().at(2)->data().toString(), QStringLiteral("1"));
    // Sound-and-video projects take this codec when it is there.
    EXPECT_EQ(checked(m.videoCompressorItems()), QStringList { "Microsoft MPEG-4 Video Codec V2" });
    EXPECT_EQ(checked(m.audioCompressorItems()), QStringList { "No Recompression" });
    EXPECT_EQ(captions(m.audioRendererItems()), QStringList { "Default" });
    // 320x240 unless settings chose a size.
    EXPECT_EQ(captions(m.videoSizeItems()), (QStringList { "160x120", "320x240", "640x480" }));
    EXPECT_EQ(checked(m.videoSizeItems()), QStringList { "320x240" });
    EXPECT_EQ(captions(m.videoSubTypeItems()), (QStringList { "YUY2", "MJPG" }));
    EXPECT_EQ(captions(m.audioFormatItems()),
        (QStringList { "22050 Hz, 8, Mono", "44100 Hz, 16, Stereo", "48000 Hz, 16, Channels = 6" }));

    // A picture format with fewer sizes leaves no stale entries.
    m.videoSubTypeItems().at(1)->trigger();
    EXPECT_EQ(captions(m.videoSizeItems()), QStringList { "1280x720" });
    EXPECT_EQ(checked(m.videoSubTypeItems()), QStringList { "MJPG" });

    // Choosing a compressor; "No Recompression" asks nothing.
    m.videoCompressorItems().at(1)->trigger();
    EXPECT_EQ(m.engine().VideoCompressors().Selection(), 0);
    m.videoCompressorItems().at(0)->trigger();
    EXPECT_EQ(m.engine().VideoCompressors().Selection(), -1);
    EXPECT_TRUE(messages().isEmpty());

    // The sound device "None" and the DV sound, with the setting saved.
    m.audioDeviceItems().last()->trigger();
    EXPECT_EQ(window.settings.value("LOCAL/DVAUDIO"), QStringLiteral("True"));
    EXPECT_EQ(checked(m.audioDeviceItems()), QStringList { "Use Video Device Audio (DV only)" });
    m.audioDeviceItems().first()->trigger();
    EXPECT_EQ(window.settings.value("LOCAL/DVAUDIO"), QStringLiteral("False"));
    EXPECT_EQ(checked(m.audioDeviceItems()), QStringList { "None" });
    EXPECT_FALSE(window.menuByName("menuOptionsAudioCaptureFormat")->isEnabled());

    // Master stream and interleave: written and saved.
    window.menuByName("menuOptionsMasterStreamNone")->trigger();
    EXPECT_EQ(m.engine().MasterStream(), -1);
    EXPECT_EQ(window.settings.value("LOCAL/MASTERSTREAM"), QStringLiteral("-1"));
    window.menuByName("menuOptionsInterleaveModeNoneBuffered")->trigger();
    EXPECT_EQ(window.settings.value("LOCAL/INTERLEAVEMODE"), QStringLiteral("3"));
    EXPECT_TRUE(window.menuByName("menuOptionsInterleaveModeNoneBuffered")->isChecked());
    EXPECT_FALSE(window.menuByName("menuOptionsInterleaveModeFull")->isChecked());
}

TEST_F(MainFrmCaptureTest, CaptureFilesAreNumberedPastExistingOnes)
{
    for (const char* name : { "1.avi", "2.avi" }) {
        QFile f(QDir(window.mediaPath).filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("an earlier take");
    }
    catalogue->video = { FakeCaptureCatalogue::camera(QStringLiteral("Cam"), QStringLiteral("v4l2:a")) };
    MainFrmCapture& m = make();
    m.InitCaptureSettings();
    EXPECT_EQ(m.GetCurrentCaptureFileName(), QStringLiteral("3.avi"));
    EXPECT_EQ(window.capIndex, 3);
    EXPECT_EQ(m.GetCaptureStats().captureFile, QDir(window.mediaPath).filePath(QStringLiteral("3.avi")));
    EXPECT_EQ(m.panelText(4), QStringLiteral("3.avi"));

    // A folder that takes no capture file: the message says why, and the
    // program goes on without a capture file.
    FullDisk nearlyFull("size=512k");
    ASSERT_TRUE(nearlyFull.isValid()) << nearlyFull.error().toStdString();
    struct Case {
        QString folder;
        QString reason;
    };
    const Case cases[] = {
        { dir.filePath(QStringLiteral("missing")),
          QStringLiteral("The folder of %1 does not exist").arg(dir.filePath(QStringLiteral("missing/100.avi"))) },
        { nearlyFull.path(),
          QStringLiteral("There is not enough room for 1 MB on the drive of %1").arg(nearlyFull.filePath(QStringLiteral("100.avi"))) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        prompter->prompts.clear();
        window.mediaPath = c.folder;
        window.capIndex = 1;
        m.SetCaptureTarget();
        EXPECT_FALSE(window.unloaded);
        EXPECT_EQ(window.capIndex, 101);
        EXPECT_EQ(messages(), QStringList{ QStringLiteral("Unable to set the capture target file\n\n") + c.reason });
    }
}

TEST_F(MainFrmCaptureTest, TheExtensionNamesTheContainer)
{
    CaptureDevice tuner = FakeCaptureCatalogue::camera(QStringLiteral("Tuner"), QStringLiteral("v4l2:t"));
    tuner.stream = true;
    catalogue->video = { FakeCaptureCatalogue::camera(QStringLiteral("Cam"), QStringLiteral("v4l2:a")), tuner };
    catalogue->audio = { FakeCaptureCatalogue::microphone(QStringLiteral("Mic"), QStringLiteral("pulse:m")) };
    MainFrmCapture& m = make();
    m.InitCaptureSettings();
    EXPECT_EQ(m.GetCurrentCaptureFileName(), QStringLiteral("1.avi"));

    m.videoDeviceItems().at(2)->trigger(); // the stream device
    EXPECT_EQ(m.GetCurrentCaptureFileName(), QStringLiteral("1.mpg"));
    EXPECT_EQ(m.engine().TargetFormat(), CaptureEngine::FormatMpegStream);
    EXPECT_EQ(m.engine().AudioDevices().Selection(), -1);
    EXPECT_EQ(m.engine().VideoCompressors().Selection(), -1);
    EXPECT_FALSE(m.videoCompressorItems().at(1)->isEnabled());
    m.videoDeviceItems().at(1)->trigger();
    EXPECT_EQ(m.GetCurrentCaptureFileName(), QStringLiteral("1.avi"));
    EXPECT_EQ(m.engine().TargetFormat(), CaptureEngine::FormatAvi);

    // A capture format setting of MPEG writes MPEG, under .mpg; an unknown one stays AVI.
    window.settings.insert("LOCAL/CAPTUREFORMAT", "11");
    m.SetCaptureTargetFormat();
    EXPECT_EQ(m.GetCurrentCaptureFileName(), QStringLiteral("1.mpg"));
    window.settings.insert("LOCAL/CAPTUREFORMAT", "3");
    m.SetCaptureTargetFormat();
    EXPECT_EQ(m.GetCurrentCaptureFileName(), QStringLiteral("1.avi"));
    EXPECT_EQ(m.engine().TargetFormat(), CaptureEngine::FormatAvi);
}

TEST_F(MainFrmCaptureTest, RefreshAfterTheCameraWentAway)
{
    catalogue->video = { FakeCaptureCatalogue::camera(QStringLiteral("Cam A"), QStringLiteral("v4l2:a")),
        FakeCaptureCatalogue::camera(QStringLiteral("Cam B"), QStringLiteral("v4l2:b")) };
    MainFrmCapture& m = make();
    m.InitCaptureSettings();
    m.videoDeviceItems().at(2)->trigger();
    ASSERT_EQ(checked(m.videoDeviceItems()), QStringList { "Cam B" });
    m.SaveSettings(QDir(window.mediaPath).filePath(QStringLiteral("CaptureSettings.xml")));
    m.InitCaptureSettings(); // the project's settings chose Cam B
    ASSERT_TRUE(m.captureSettingsLoaded());
    catalogue->video.removeLast();
    m.menuOptionsVideoDeviceRefresh_Click();
    EXPECT_EQ(m.engine().VideoDevices().Selection(), -1);
    EXPECT_EQ(captions(m.videoDeviceItems()), (QStringList { "None", "Cam A" }));
    EXPECT_EQ(m.panelText(2), QStringLiteral("No Video"));
}

namespace {

// Cameras whose own first size is smaller than the program's default.
CaptureDevice smallFirstCamera(const QString& name, const QString& unique)
{
    CaptureDevice d = FakeCaptureCatalogue::camera(name, unique, { { 160, 120 }, { 320, 240 }, { 640, 480 } });
    d.subTypes[0].defaultSize = 0;
    return d;
}

// Triggers the entry of a menu list with the given caption.
void choose(const QList<QAction*>& items, const char* caption)
{
    for (QAction* a : items)
        if (a->text() == QLatin1String(caption))
            return a->trigger();
    ADD_FAILURE() << caption;
}

QByteArray settingsNaming(const char* video, const char* audio, const char* size)
{
    return QByteArray("<?xml version=\"1.0\"?>\n<CAPTURESETTINGS version=\"1\">\n  <DEVICES video=\"") + video
        + "\" audio=\"" + audio + "\" useDVAudio=\"0\" />\n  <VIDEOFORMAT subType=\"YUY2\" " + size
        + " />\n  <AUDIOFORMAT sampleRate=\"48000\" bitsPerSample=\"16\" channels=\"6\" />\n</CAPTURESETTINGS>\n";
}

} // namespace

// Capture settings kept by a run that never chose a device, or that name devices this
// machine does not have, choose nothing: a new project gets the first devices and the
// default frame size, as without settings.
TEST_F(MainFrmCaptureTest, SettingsThatNameNoUsableDeviceLeaveTheChoiceToTheMenus)
{
    catalogue->video = { smallFirstCamera(QStringLiteral("Cam A"), QStringLiteral("v4l2:a")),
        smallFirstCamera(QStringLiteral("Cam B"), QStringLiteral("v4l2:b")) };
    catalogue->audio = { FakeCaptureCatalogue::microphone(QStringLiteral("Mic 1"), QStringLiteral("pulse:1")),
        FakeCaptureCatalogue::microphone(QStringLiteral("Mic 2"), QStringLiteral("pulse:2")) };
    const QString kept = dir.filePath(QStringLiteral("CaptureSettings.xml")); // the application folder's copy

    // A run that ends before its first project writes nothing over what an earlier
    // run kept, and writes no choices where there were none.
    make().SaveSettings(kept);
    EXPECT_FALSE(QFileInfo::exists(kept));
    const QByteArray earlier = settingsNaming("v4l2:b", "pulse:2", "width=\"640\" height=\"480\"");
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    make().SaveSettings(kept);
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), earlier);
    }

    struct Case {
        const char* what;
        QByteArray settings;
        QString camera, microphone, size, sound;
    };
    const Case cases[] = {
        { "no device, as a run without a project once wrote",
            QByteArray("<?xml version=\"1.0\"?>\n<CAPTURESETTINGS version=\"1\">\n"
                       "  <DEVICES video=\"\" audio=\"\" useDVAudio=\"0\" />\n"
                       "  <VIDEOFORMAT subType=\"\" width=\"0\" height=\"0\" />\n"
                       "  <AUDIOFORMAT sampleRate=\"0\" bitsPerSample=\"0\" channels=\"0\" />\n"
                       "  <COMPRESSORS video=\"\" audio=\"\" />\n</CAPTURESETTINGS>\n"),
            "Cam A", "Mic 1", "320x240", "44100 Hz, 16, Stereo" },
        { "devices that are gone", settingsNaming("v4l2:gone", "pulse:gone", "width=\"640\" height=\"480\""),
            "Cam A", "Mic 1", "320x240", "44100 Hz, 16, Stereo" },
        { "devices that are here", earlier, "Cam B", "Mic 2", "640x480", "48000 Hz, 16, Channels = 6" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.settings);
        file.close();
        prompter->prompts.clear();
        MainFrmCapture& m = make();
        // What an earlier project left selected is no choice of these settings.
        ASSERT_TRUE(m.engine().VideoDevices().setSelection(1));
        m.InitCaptureSettings();
        EXPECT_TRUE(m.captureSettingsLoaded());
        EXPECT_EQ(checked(m.videoDeviceItems()), QStringList { c.camera });
        EXPECT_EQ(checked(m.audioDeviceItems()), QStringList { c.microphone });
        EXPECT_EQ(checked(m.videoSizeItems()), QStringList { c.size });
        EXPECT_EQ(checked(m.audioFormatItems()), QStringList { c.sound });
        EXPECT_EQ(m.panelText(2), c.camera);
        EXPECT_EQ(m.panelText(3), c.microphone);
        EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();

        // The other camera, chosen by hand, also starts at the default size.
        for (QAction* a : m.videoDeviceItems())
            if (!a->data().toString().isEmpty() && a->text() != c.camera)
                a->trigger();
        EXPECT_EQ(checked(m.videoSizeItems()), QStringList { "320x240" });
    }
}

// "Refresh Devices" keeps the devices and formats chosen, with or without settings.
TEST_F(MainFrmCaptureTest, RefreshingTheDevicesKeepsWhatWasChosen)
{
    catalogue->video = { smallFirstCamera(QStringLiteral("Cam A"), QStringLiteral("v4l2:a")),
        smallFirstCamera(QStringLiteral("Cam B"), QStringLiteral("v4l2:b")) };
    catalogue->audio = { FakeCaptureCatalogue::microphone(QStringLiteral("Mic 1"), QStringLiteral("pulse:1")),
        FakeCaptureCatalogue::microphone(QStringLiteral("Mic 2"), QStringLiteral("pulse:2")) };
    const QString kept = QDir(window.mediaPath).filePath(QStringLiteral("CaptureSettings.xml"));
    for (const bool withSettings : { false, true }) {
        SCOPED_TRACE(withSettings ? "with settings" : "without settings");
        QFile::remove(kept);
        if (withSettings) {
            QFile file(kept);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(settingsNaming("v4l2:a", "pulse:1", "width=\"320\" height=\"240\""));
        }
        MainFrmCapture& m = make();
        m.InitCaptureSettings();
        ASSERT_EQ(m.captureSettingsLoaded(), withSettings);
        // The size of the device selected from the start, kept through a refresh.
        choose(m.videoSizeItems(), "640x480");
        m.menuOptionsVideoDeviceRefresh_Click();
        EXPECT_EQ(checked(m.videoDeviceItems()), QStringList { "Cam A" });
        EXPECT_EQ(checked(m.videoSizeItems()), QStringList { "640x480" });

        // Devices and formats chosen by hand, kept through both refreshes.
        choose(m.videoDeviceItems(), "Cam B");
        choose(m.videoSizeItems(), "640x480");
        choose(m.audioDeviceItems(), "Mic 2");
        choose(m.audioFormatItems(), "22050 Hz, 8, Mono");
        for (const bool video : { true, false }) {
            if (video)
                m.menuOptionsVideoDeviceRefresh_Click();
            else
                m.menuOptionsAudioDeviceRefresh_Click();
            EXPECT_EQ(checked(m.videoDeviceItems()), QStringList { "Cam B" }) << video;
            EXPECT_EQ(checked(m.videoSizeItems()), QStringList { "640x480" }) << video;
            EXPECT_EQ(checked(m.audioDeviceItems()), QStringList { "Mic 2" }) << video;
            EXPECT_EQ(checked(m.audioFormatItems()), QStringList { "22050 Hz, 8, Mono" }) << video;
        }
        EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
    }
}

// A project opened later in the same run gets what its capture settings choose: where they
// choose no device (there are none, they name none, or only devices that are gone), the first
// camera at the default frame size, whatever size was chosen for that camera before.
TEST_F(MainFrmCaptureTest, AProjectWhoseSettingsChooseNoDeviceGetsTheDefaultSizeAgain)
{
    catalogue->video = { smallFirstCamera(QStringLiteral("Cam A"), QStringLiteral("v4l2:a")),
        smallFirstCamera(QStringLiteral("Cam B"), QStringLiteral("v4l2:b")) };
    catalogue->audio = { FakeCaptureCatalogue::microphone(QStringLiteral("Mic 1"), QStringLiteral("pulse:1")) };
    struct Case {
        const char* what;
        std::optional<QByteArray> settings; // the next project's "CaptureSettings.xml", if any
        QString camera, size;
    };
    const Case cases[] = {
        { "no capture settings", std::nullopt, "Cam A", "320x240" },
        { "settings that name no device",
            settingsNaming("", "", "width=\"640\" height=\"480\""), "Cam A", "320x240" },
        { "settings that name devices that are gone",
            settingsNaming("v4l2:gone", "pulse:gone", "width=\"640\" height=\"480\""), "Cam A", "320x240" },
        // Settings that do choose keep their size.
        { "settings that name the camera at 640x480",
            settingsNaming("v4l2:a", "pulse:1", "width=\"640\" height=\"480\""), "Cam A", "640x480" },
        { "settings that name the camera at 160x120",
            settingsNaming("v4l2:a", "pulse:1", "width=\"160\" height=\"120\""), "Cam A", "160x120" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first project of the run, without settings: the first camera is chosen at
        // 640x480 by hand.
        window.mediaPath = dir.filePath(QStringLiteral("first"));
        ASSERT_TRUE(QDir().mkpath(window.mediaPath));
        MainFrmCapture& m = make();
        m.InitCaptureSettings();
        choose(m.videoDeviceItems(), "Cam A");
        choose(m.videoSizeItems(), "640x480");
        ASSERT_EQ(checked(m.videoSizeItems()), QStringList { "640x480" });

        // The next project, opened in the same window.
        QTemporaryDir next;
        ASSERT_TRUE(next.isValid());
        window.mediaPath = next.path();
        if (c.settings) {
            QFile file(next.filePath(QStringLiteral("CaptureSettings.xml")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.settings);
        }
        m.InitCaptureSettings();
        EXPECT_EQ(checked(m.videoDeviceItems()), QStringList { c.camera });
        EXPECT_EQ(checked(m.videoSizeItems()), QStringList { c.size });
        const CaptureList& sizes = m.engine().VideoCaptureSizes();
        ASSERT_GE(sizes.Selection(), 0);
        EXPECT_EQ(QStringLiteral("%1x%2").arg(sizes.Item(sizes.Selection()).Width).arg(sizes.Item(sizes.Selection()).Height),
            c.size);
        EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
    }
}

TEST_F(MainFrmCaptureTest, CaptureSettingsOnAFullDiskKeepTheOldFileAndSayWhy)
{
    catalogue->video = { FakeCaptureCatalogue::camera(QStringLiteral("Cam A"), QStringLiteral("v4l2:a")) };
    MainFrmCapture& m = make();
    m.InitCaptureSettings();
    FullDisk disk;
    ASSERT_TRUE(disk.isValid()) << disk.error().toStdString();
    const QString path = disk.filePath(QStringLiteral("CaptureSettings.xml"));
    m.SaveSettings(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray old = file.readAll();
    file.close();
    ASSERT_FALSE(old.isEmpty());
    prompter->prompts.clear();

    ASSERT_TRUE(disk.fill());
    m.SaveSettings(path);
    EXPECT_EQ(messages(),
        QStringList { QStringLiteral("The capture settings could not be written to %1: No space left on device").arg(path) });
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), old);
    EXPECT_EQ(disk.names(), QStringList { QStringLiteral("CaptureSettings.xml") });
}

// Long device names and statistics fit the narrowest window: the status line never
// widens it; a panel too narrow for its text ends it in "…" and shows it whole as a tip.
TEST_F(MainFrmCaptureTest, TheStatusLineNeverWidensTheWindow)
{
    const QString camera = QStringLiteral("USB 2.0 HD UVC WebCam: USB 2.0 HD UVC WebCam (usb-0000:00:14.0-7)");
    const QString microphone = QStringLiteral("Built-in Audio Analog Stereo (alsa_input.pci-0000_00_1f.3.analog-stereo)");
    catalogue->video = { FakeCaptureCatalogue::camera(camera, QStringLiteral("v4l2:a")) };
    catalogue->audio = { FakeCaptureCatalogue::microphone(microphone, QStringLiteral("pulse:1")) };
    MainFrmCapture& m = make();
    m.InitCaptureSettings();
    m.WriteCaptureStatus(true);
    EXPECT_EQ(m.panelText(2), camera);
    EXPECT_EQ(m.panelText(3), microphone);
    QStatusBar* bar = window.statusBar();
    constexpr int kNarrowWindow = 375;
    EXPECT_LT(bar->minimumSizeHint().width(), kNarrowWindow);
    window.resize(kNarrowWindow, 500);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_LE(window.width(), kNarrowWindow);
    for (int panel = 2; panel <= 3; ++panel) {
        const auto* label = bar->findChild<QLabel*>(QStringLiteral("sbMainPanel%1").arg(panel));
        ASSERT_NE(label, nullptr);
        EXPECT_LE(label->geometry().right(), bar->width()) << panel;
        EXPECT_EQ(label->toolTip(), m.panelText(panel));
    }
}

TEST_F(MainFrmCaptureTest, AdvancedMenusFollowTheSetting)
{
    catalogue->audio = { FakeCaptureCatalogue::microphone(QStringLiteral("Mic"), QStringLiteral("pulse:m")) };
    window.mediaType = 1;
    MainFrmCapture& m = make();
    m.InitCaptureSettings();
    EXPECT_EQ(menuCaptions(window, "menuOptions"),
        (QStringList { "Previe&w", "-", "Audio Capture Volume...", "Audio Pro&cessors...", "Video Proc&essors..." }));
    window.advanced = true;
    m.ShowCaptureOptionMenus();
    EXPECT_TRUE(window.menuByName("menuOptionsVideoCompressor")->isVisible());
    EXPECT_TRUE(window.menuByName("N22")->isVisible());
    window.advanced = false;
    m.ShowCaptureOptionMenus();
    EXPECT_FALSE(window.menuByName("menuOptionsMasterStream")->isVisible());
}

TEST_F(MainFrmCaptureTest, StatusLineAndStatisticsOfATestCapture)
{
    // The real machine's catalogue with its test devices, in a project with video.
    MainFrmCapture& m = make(std::make_shared<SystemCaptureCatalogue>(kFfmpeg, true));
    m.InitCaptureSettings();
    CaptureEngine& e = m.engine();
    // The test picture is the only camera here unless the machine has one.
    ASSERT_GE(e.VideoDevices().Selection(), 0);
    const int test = [&] {
        for (int i = 0; i < e.VideoDevices().Count(); ++i)
            if (e.VideoDevices().Item(i).Name == QLatin1String("Test Picture"))
                return i;
        return -1;
    }();
    for (QAction* a : m.videoDeviceItems())
        if (a->text() == QLatin1String("Test Picture"))
            a->trigger();
    ASSERT_EQ(e.VideoDevices().Selection(), test);
    EXPECT_EQ(checked(m.videoSizeItems()), QStringList { "320x240" });
    e.setUseFrameRate(true);
    e.setFrameRate(10);
    prompter->answers.push_back(QMessageBox::Ok);
    m.DoCapture(0);
    ASSERT_EQ(e.State(), CaptureEngine::Capturing) << e.lastError().toStdString();
    EXPECT_EQ(prompter->prompts.last().title, QStringLiteral("Ready to capture"));
    m.UpdateMenuStatus();
    for (QAction* a : m.videoDeviceItems().mid(1))
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    const QDeadlineTimer deadline(60000);
    while (m.GetCaptureStats().capturedFrames < 10 && !deadline.hasExpired())
        QTest::qWait(50);
    ASSERT_GE(m.GetCaptureStats().capturedFrames, 10);
    EXPECT_TRUE(m.panelText(1).startsWith(QStringLiteral("Captured "))) << m.panelText(1).toStdString();
    e.StopCapture();
    m.WriteCaptureStatus(true);
    m.UpdateMenuStatus();
    const RecordingStats& stats = m.GetCaptureStats();
    EXPECT_DOUBLE_EQ(stats.captureSeconds, stats.capturedFrames / 10.0);
    const QRegularExpression line(QStringLiteral(R"(^Captured (\d+) frames in ([\d.]+) sec \(0 dropped\): 10 fps ([\d.]+) MB/sec$)"));
    const QRegularExpressionMatch match = line.match(m.panelText(1));
    ASSERT_TRUE(match.hasMatch()) << m.panelText(1).toStdString();
    EXPECT_EQ(match.captured(1).toInt(), stats.capturedFrames);

    process::RunOptions options;
    options.program = kFfprobe;
    options.arguments = { "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
        "stream=nb_read_frames", "-of", "csv=p=0", stats.captureFile };
    options.captureOutput = true;
    testsupport::boundByProgress(options);
    EXPECT_EQ(QString::fromUtf8(process::runAndWait(options).standardOutput).trimmed().toInt(), stats.capturedFrames);
    EXPECT_TRUE(m.videoDeviceItems().at(1)->isEnabled());

    // The next take goes to a new file: the finished one is not overwritten. The
    // status line names it.
    window.capIndex = 2;
    m.SetCaptureTarget();
    EXPECT_EQ(m.GetCurrentCaptureFileName(), QStringLiteral("2.avi"));
    EXPECT_EQ(m.panelText(4), QStringLiteral("2.avi"));

    // A capture that ends by itself is reported with its reason.
    prompter->prompts.clear();
    emit e.ErrorAbort(CaptureEngine::kErrorDeviceGone, QStringLiteral("The capture stopped: gone"));
    ASSERT_EQ(prompter->prompts.size(), 1);
    EXPECT_TRUE(prompter->prompts.first().text.contains(QLatin1String("The capture stopped: gone")));
}

// A take needs a file of its own: when the media folder takes none, the take is
// refused with the reason, and nothing records.
TEST_F(MainFrmCaptureTest, ATakeWithoutACaptureFileIsRefusedWithTheReason)
{
    FullDisk disk("size=8m");
    ASSERT_TRUE(disk.isValid()) << disk.error().toStdString();
    window.mediaPath = disk.path();
    window.mediaType = 1;
    MainFrmCapture& m = make(std::make_shared<SystemCaptureCatalogue>(kFfmpeg, true));
    m.InitCaptureSettings();
    CaptureEngine& e = m.engine();
    for (QAction* a : m.audioDeviceItems())
        if (a->text() == QLatin1String("Test Tone"))
            a->trigger();
    ASSERT_EQ(e.AudioDevices().Item(e.AudioDevices().Selection()).Name, QStringLiteral("Test Tone"));
    ASSERT_EQ(m.GetCurrentCaptureFileName(), QStringLiteral("1.avi"));
    ASSERT_TRUE(disk.fill());
    prompter->prompts.clear();

    QString error;
    EXPECT_FALSE(m.StartCapture(&error));
    EXPECT_EQ(error,
        QStringLiteral("Unable to set the capture target file\n\nThere is not enough room for 1 MB on the drive of %1")
            .arg(disk.filePath(QStringLiteral("100.avi"))));
    EXPECT_NE(e.State(), CaptureEngine::Capturing);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The caller shows the reason: no message of its own.
    EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
    e.StopCapture();
}

// ---- Capture dialogs, the level meter and the recording checks ----------------------

namespace {

// Every text of the window has the room it needs.
void expectTextsFit(const QWidget* window)
{
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        const int height = label->hasHeightForWidth() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        EXPECT_GE(label->height(), height) << label->text().toStdString();
        EXPECT_GE(label->width(), label->minimumSizeHint().width()) << label->text().toStdString();
    }
}

// Runs `action` on the modal dialog that opens next, once it shows.
void onNextDialog(std::function<void(QDialog*)> action)
{
    QTimer::singleShot(0, [action] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog)
            action(dialog);
    });
}

} // namespace

TEST_F(MainFrmCaptureTest, TheVideoAndAudioDialogOffersTheModesTheDevicesAllow)
{
    catalogue->video = { FakeCaptureCatalogue::camera(QStringLiteral("Cam"), QStringLiteral("v4l2:a")) };
    catalogue->audio = { FakeCaptureCatalogue::microphone(QStringLiteral("Mic"), QStringLiteral("pulse:1")) };
    MainFrmCapture& m = make();
    m.InitCaptureSettings();
    CaptureEngine& e = m.engine();
    struct Case {
        int video, audio; // selections
        QStringList modes;
    };
    const Case cases[] = { { 0, 0, { "Video and Audio", "Video only", "Audio only" } },
        { -1, 0, { "Audio only" } }, { 0, -1, { "Video only" } } };
    for (const Case& c : cases) {
        e.VideoDevices().setSelection(c.video);
        e.AudioDevices().setSelection(c.audio);
        CapVidAudFrm dialog(e);
        QStringList modes;
        for (int i = 0; i < dialog.cmbMode->count(); ++i)
            modes << dialog.cmbMode->itemText(i);
        EXPECT_EQ(modes, c.modes);
        EXPECT_EQ(dialog.Result, 2);
    }

    // Only sound: "Audio only" stands for mode 3, and master stream and frame rate are off.
    e.VideoDevices().setSelection(-1);
    e.AudioDevices().setSelection(0);
    CapVidAudFrm audioOnly(e);
    EXPECT_EQ(audioOnly.CaptureMode, 3);
    EXPECT_FALSE(audioOnly.cmbMasterStream->isEnabled());
    EXPECT_FALSE(audioOnly.chkUseFrameRate->isEnabled());

    // Both devices: the frame rate must lie between 0 and 30; letters cannot be typed.
    e.VideoDevices().setSelection(0);
    e.AudioDevices().setSelection(0);
    e.setMasterStream(1);
    CapVidAudFrm dialog(e);
    EXPECT_EQ(dialog.cmbMasterStream->currentText(), "Audio");
    dialog.chkUseFrameRate->click();
    dialog.edtFrameRate->clear();
    EXPECT_FALSE(dialog.btnOK->isEnabled());
    QTest::keyClicks(dialog.edtFrameRate, "3x1");
    EXPECT_EQ(dialog.edtFrameRate->text(), "31");
    EXPECT_TRUE(dialog.btnOK->isEnabled());
    dialog.btnOK->click();
    EXPECT_EQ(messages().last(), "Choose a value between 0.0 and 30.0 for frame rate");
    EXPECT_EQ(dialog.Result, 2);
    dialog.edtFrameRate->setText("30");
    dialog.cmbMasterStream->setCurrentIndex(0);
    dialog.btnOK->click();
    EXPECT_EQ(dialog.Result, 1);
    EXPECT_EQ(e.FrameRate(), 30);
    EXPECT_TRUE(e.UseFrameRate());
    EXPECT_EQ(e.MasterStream(), -1);
}

TEST_F(MainFrmCaptureTest, ACancelledModeDialogKeepsTheModeChosenBefore)
{
    catalogue->video = { FakeCaptureCatalogue::camera(QStringLiteral("Cam"), QStringLiteral("v4l2:a")) };
    catalogue->audio = { FakeCaptureCatalogue::microphone(QStringLiteral("Mic"), QStringLiteral("pulse:1")) };
    MainFrmCapture& m = make();
    m.InitCaptureSettings();
    EXPECT_EQ(m.captureMode(), 0);
    // "Audio only" chosen, then the dialog is closed with its close box.
    onNextDialog([](QDialog* d) {
        auto* dialog = static_cast<CapVidAudFrm*>(d);
        dialog->cmbMode->setCurrentIndex(2);
        emit dialog->cmbMode->activated(2);
        dialog->close();
    });
    m.menuCaptureVideoandAudio_Click();
    EXPECT_EQ(m.captureMode(), 0);
    EXPECT_NE(m.engine().State(), CaptureEngine::Capturing);
    EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
}

TEST_F(MainFrmCaptureTest, TheManualSequenceWindowTakesAFrameAPressAndEndsTheCaptureWithIt)
{
    MainFrmCapture& m = make(std::make_shared<SystemCaptureCatalogue>(kFfmpeg, true));
    CaptureEngine& e = m.engine();
    const auto select = [](CaptureList& list, const char* name) {
        for (int i = 0; i < list.Count(); ++i)
            if (list.Item(i).Name == QLatin1String(name))
                return list.setSelection(i);
        return false;
    };
    ASSERT_TRUE(select(e.VideoDevices(), "Test Picture"));
    ASSERT_TRUE(e.VideoCaptureSizes().setSelection(0)); // 160x120
    e.setUseFrameRate(true);
    e.setFrameRate(10);
    e.setUseTimeLimit(true);

    // Without a sound device only the sequence without sound is offered.
    m.menuCapture_Click();
    EXPECT_TRUE(window.menuByName("menuCaptureManualFrameSequence")->isEnabled());
    EXPECT_FALSE(window.menuByName("menuCaptureManualFrameAudioSequence")->isEnabled());
    ASSERT_TRUE(select(e.AudioDevices(), "Test Tone"));
    m.menuCapture_Click();
    EXPECT_TRUE(window.menuByName("menuCaptureManualFrameAudioSequence")->isEnabled());

    // With sound: confirmed first, then two frames, then "Stop Capture".
    const QString target = dir.filePath(QStringLiteral("media/seq.avi"));
    ASSERT_TRUE(e.setTargetFile(target));
    prompter->answers.push_back(QMessageBox::Ok);
    QStringList counts, status;
    int captureState = -1;
    QString caption;
    onNextDialog([&](QDialog* d) {
        auto* dialog = qobject_cast<CapManSeqFrm*>(d);
        ASSERT_NE(dialog, nullptr);
        caption = dialog->windowTitle();
        captureState = e.State();
        expectTextsFit(dialog);
        counts << dialog->edtFrameCount->text();
        QSignalSpy pictures(&e, &CaptureEngine::previewFrame);
        for (int frame = 0; frame < 2; ++frame) {
            const qsizetype seen = pictures.count();
            ASSERT_TRUE(pictures.wait(60000) || pictures.count() > seen);
            dialog->btnCapture->click();
            counts << dialog->edtFrameCount->text();
            status << m.panelText(1);
        }
        dialog->btnStop->click();
    });
    m.menuCaptureManualFrameAudioSequence_Click();
    EXPECT_EQ(prompter->prompts.last().text, QStringLiteral("Press OK to start capture"));
    EXPECT_EQ(prompter->prompts.last().title, QStringLiteral("Ready to capture"));
    EXPECT_EQ(caption, QStringLiteral("Capture Manual Frame Sequence"));
    EXPECT_EQ(captureState, CaptureEngine::Capturing);
    EXPECT_FALSE(e.UseTimeLimit());
    EXPECT_EQ(counts, QStringList({ "0", "1", "2" }));
    EXPECT_EQ(status,
        QStringList({ "Captured 1 frames in 0.1 sec (0 dropped)", "Captured 2 frames in 0.2 sec (0 dropped)" }));
    EXPECT_EQ(e.State(), CaptureEngine::NotReady);
    EXPECT_EQ(m.panelText(1), QStringLiteral("Captured 2 frames in 0.2 sec (0 dropped)"));
    process::RunOptions options;
    options.program = kFfprobe;
    options.arguments = { "-v", "error", "-count_frames", "-show_entries", "stream=codec_type,nb_read_frames", "-of",
        "csv=p=0", target };
    options.captureOutput = true;
    testsupport::boundByProgress(options);
    const QStringList streams = QString::fromUtf8(process::runAndWait(options).standardOutput).trimmed().split('\n');
    ASSERT_EQ(streams.size(), 2) << streams.join(' ').toStdString();
    EXPECT_EQ(streams[0], QStringLiteral("video,2"));
    EXPECT_TRUE(streams[1].startsWith(QStringLiteral("audio,"))) << streams[1].toStdString();
    EXPECT_TRUE(messages().size() == 1) << messages().join('\n').toStdString();

    // Cancelled at "Ready to capture": no window, nothing captured.
    ASSERT_TRUE(e.setTargetFile(dir.filePath(QStringLiteral("media/seq2.avi"))));
    prompter->answers.push_back(QMessageBox::Cancel);
    bool opened = false;
    onNextDialog([&](QDialog* d) {
        opened = true;
        d->reject();
    });
    m.menuCaptureManualFrameAudioSequence_Click();
    EXPECT_FALSE(opened);
    EXPECT_EQ(e.State(), CaptureEngine::NotReady);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("media/seq2.avi"))));

    // Closed with its close box without a frame: the capture ends, no file.
    onNextDialog([&](QDialog* d) {
        expectTextsFit(d);
        d->close();
    });
    m.menuCaptureManualFrameSequence_Click();
    EXPECT_EQ(e.State(), CaptureEngine::NotReady);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("media/seq2.avi"))));

    // A sequence that cannot start says why and closes its window by itself.
    ASSERT_TRUE(e.setTargetFile(target)); // holds the first sequence
    const qint64 size = QFileInfo(target).size();
    prompter->prompts.clear();
    QTimer guard; // closes the window should it stay open
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    guard.start(30000);
    m.menuCaptureManualFrameSequence_Click();
    EXPECT_TRUE(guard.isActive());
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().first().contains(QLatin1String("already holds a recording")))
        << messages().first().toStdString();
    EXPECT_EQ(e.State(), CaptureEngine::NotReady);
    EXPECT_EQ(QFileInfo(target).size(), size);
}

TEST_F(MainFrmCaptureTest, TheAutomaticSequenceDialogNeedsItsTimes)
{
    MainFrmCapture& m = make();
    CaptureEngine& e = m.engine();
    e.setUseTimeLimit(false);
    CapAutoSeqFrm dialog(e);
    EXPECT_TRUE(dialog.btnOK->isEnabled());
    dialog.chkUseTimeLimit->click();
    dialog.edtTimeLimit->clear();
    EXPECT_FALSE(dialog.btnOK->isEnabled());
    QTest::keyClicks(dialog.edtTimeLimit, "5");
    EXPECT_TRUE(dialog.btnOK->isEnabled());
    dialog.edtFrameDelay->setText("2");
    dialog.btnOK->click();
    EXPECT_EQ(dialog.Result, 1);
    EXPECT_TRUE(e.UseTimeLimit());
    EXPECT_EQ(e.TimeLimit(), 5);
    EXPECT_EQ(e.FrameDelay(), 2);
}

TEST_F(MainFrmCaptureTest, TheAllocationDialogShowsSizeAndFreeSpace)
{
    MainFrmCapture& m = make();
    const QString file = dir.filePath("media/9.avi");
    QFile existing(file);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.resize(3670016);
    existing.close();
    m.engine().setTargetFile(file);
    // Other programs write to the same disk meanwhile: the dialog's reading lies between
    // one made before it and one made after.
    const qint64 freeBefore = AllocCapFileFrm::GetFreeDiskSpaceInKB(file);
    AllocCapFileFrm dialog(m.engine());
    const qint64 freeAfter = AllocCapFileFrm::GetFreeDiskSpaceInKB(file);
    EXPECT_EQ(dialog.edtCaptureFile->text(), file);
    EXPECT_EQ(dialog.edtCapFileSize->text(), "3");
    EXPECT_TRUE(dialog.btnOK->isEnabled());
    ASSERT_GT(freeBefore, 0);
    ASSERT_GT(freeAfter, 0);
    const QString shown = dialog.lblFreeDiskSpace->text();
    ASSERT_TRUE(shown.endsWith(QLatin1String(" MB"))) << shown.toStdString();
    const qint64 shownMb = shown.chopped(3).toLongLong();
    EXPECT_GE(shownMb, (3670016 / 1024 + std::min(freeBefore, freeAfter)) / 1024) << shown.toStdString();
    EXPECT_LE(shownMb, (3670016 / 1024 + std::max(freeBefore, freeAfter)) / 1024) << shown.toStdString();
    EXPECT_EQ(AllocCapFileFrm::GetSize(dir.filePath("media/none.avi")), 0);
    dialog.edtCapFileSize->clear();
    EXPECT_FALSE(dialog.btnOK->isEnabled());
    QTest::keyClicks(dialog.edtCapFileSize, "a1b");
    EXPECT_EQ(dialog.edtCapFileSize->text(), "1");
    QTest::keyClick(dialog.edtCapFileSize, Qt::Key_Backspace);
    EXPECT_EQ(dialog.edtCapFileSize->text(), "");
    dialog.edtCaptureFile->clear();
    dialog.edtCapFileSize->setText("1");
    EXPECT_FALSE(dialog.btnOK->isEnabled());
    // A file under a regular file cannot be set aside: the reason is shown and the dialog stays.
    dialog.edtCaptureFile->setText(file + "/x.avi");
    dialog.btnOK->click();
    ASSERT_FALSE(messages().isEmpty());
    EXPECT_EQ(dialog.result(), 0);
}

TEST_F(MainFrmCaptureTest, StatisticsVolumeAndLevelMeter)
{
    catalogue->audio = { FakeCaptureCatalogue::microphone(QStringLiteral("Mic"), QStringLiteral("pulse:1")) };
    window.mediaType = 1;
    MainFrmCapture& m = make();
    m.InitCaptureSettings();
    CaptureEngine& e = m.engine();

    // Statistics: no capture time, no rates.
    RecordingStats stats;
    stats.capturedFrames = 40;
    stats.averageFrameSize = 50000;
    CaptureStatsDialog none([&]() -> const RecordingStats& { return stats; }, [&] { return window.mediaPath; });
    EXPECT_EQ(none.fps->text(), QLocale().toString(0.0, 'f', 2));
    EXPECT_EQ(none.dataRate->text(), QLocale().toString(0.0, 'f', 2));
    stats.captureSeconds = 4;
    none.UpdateStats(stats);
    EXPECT_EQ(none.fps->text(), QLocale().toString(10.0, 'f', 2));
    EXPECT_EQ(none.dataRate->text(), QLocale().toString(0.5, 'f', 2));
    EXPECT_FALSE(none.freeDriveSpace->text().isEmpty());

    // Volume: the slider stands at 100 - level x 100 and sets (100 - position) / 100.
    e.setAudioInputLevel(0.25);
    AudioCaptureVolumeDialog volume(e);
    EXPECT_EQ(volume.volumeControl->value(), 75);
    volume.volumeControl->setValue(40);
    EXPECT_DOUBLE_EQ(e.AudioInputLevel(), 0.6);

    // The meter's scale and the three bars of a column.
    struct Case {
        int reading;
        int green, yellow, red;
    };
    const Case cases[] = { { -4000, 0, 7500, 9000 }, { -1000, 7500, 7500, 9000 }, { -200, 7500, 9000, 9500 },
        { 200, 7500, 9000, 10000 }, { -10000, 0, 7500, 9000 } };
    VUMeterForm* meter = new VUMeterForm(e);
    for (const Case& c : cases) {
        const int level = VUMeterForm::meterLevel(c.reading);
        meter->showLevels(level, VUMeterForm::meterLevel(-4000));
        EXPECT_EQ(meter->barGL->value(), c.green) << c.reading;
        EXPECT_EQ(meter->barYL->value(), c.yellow) << c.reading;
        EXPECT_EQ(meter->barRL->value(), c.red) << c.reading;
        EXPECT_EQ(meter->barRR->value(), 9000) << c.reading;
    }
    // Opened: the meter goes first into the chain, once however often the window opens.
    QPointer<VUMeterForm> open = meter;
    meter->DoStart();
    EXPECT_TRUE(meter->VUTimer->isActive());
    EXPECT_EQ(e.SelectedAudioProcessors(), QStringList { QLatin1String(kAudioMeterMoniker) });
    meter->close();
    QApplication::processEvents();
    m.menuToolsVUMeter_Click();
    ASSERT_NE(m.vuMeter(), nullptr);
    // The meter starts itself from a one-shot timer once the window is up.
    EXPECT_TRUE(testsupport::waitUntil([&] { return m.vuMeter() && m.vuMeter()->VUTimer->isActive(); }, 30000));
    EXPECT_EQ(e.SelectedAudioProcessors().size(), 1);
    m.closeMeter();
    QApplication::processEvents();
    EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
}

TEST_F(MainFrmCaptureTest, ATakeNeedsItsDevices)
{
    catalogue->video = { FakeCaptureCatalogue::camera(QStringLiteral("Cam"), QStringLiteral("v4l2:a")) };
    catalogue->audio = { FakeCaptureCatalogue::microphone(QStringLiteral("Mic"), QStringLiteral("pulse:1")) };
    struct Case {
        short mediaType;
        int video, audio;
        QString refusal;
    };
    const QString noAudio = "Please select an audio capture device from the Capture menu before recording";
    const QString noVideo = "Please select an video capture device from the Capture menu before recording";
    const Case cases[] = { { 2, 0, 0, "" }, { 2, -1, 0, noVideo }, { 2, -1, -1, noAudio }, { 1, -1, -1, noAudio },
        { 1, -1, 0, "" } };
    for (const Case& c : cases) {
        window.mediaType = c.mediaType;
        MainFrmCapture& m = make();
        m.InitCaptureSettings();
        m.engine().VideoDevices().setSelection(c.video);
        m.engine().AudioDevices().setSelection(c.audio);
        m.UpdateMenuStatus();
        EXPECT_EQ(m.RecordingRefusal(), c.refusal) << c.mediaType << " " << c.video << " " << c.audio;
    }
    // The screen recording's sound: the selected device, or the video device's sound for the button.
    MainFrmCapture& m = make();
    m.InitCaptureSettings();
    EXPECT_EQ(m.ScreenCaptureAudioDevice(true), "pulse:1");
    m.engine().AudioDevices().setSelection(-1);
    m.engine().setUseDVAudio(true);
    EXPECT_EQ(m.ScreenCaptureAudioDevice(true), "DV_DEVICE");
    EXPECT_EQ(m.ScreenCaptureAudioDevice(false), "");
}

// The preview's place: shown with the capture part for projects with pictures, and
// out of the way while playback has the preview off, so the played video takes it.
TEST_F(MainFrmCaptureTest, ThePreviewMakesWayForPlayback)
{
    struct Step {
        const char* what;
        short mediaType;
        bool visible;
        std::optional<bool> preview; // nothing: not changed
        bool shown;
    };
    const Step steps[] = {
        { "video project", 2, true, std::nullopt, true },
        { "playback", 2, true, false, false },
        { "playback over", 2, true, true, true },
        { "sound only", 1, true, true, false },
        { "hidden window part", 2, false, true, false },
        { "shown again while playing", 2, true, false, false },
    };
    MainFrmCapture& m = make();
    QWidget parent;
    QWidget* preview = m.createPreview(&parent);
    ASSERT_NE(preview, nullptr);
    for (const Step& s : steps) {
        window.mediaType = s.mediaType;
        if (s.preview && !*s.preview)
            m.setPreview(false);
        m.setVisible(s.visible);
        if (s.preview && *s.preview)
            m.setPreview(true);
        EXPECT_EQ(preview->isVisibleTo(&parent), s.shown) << s.what;
    }
}

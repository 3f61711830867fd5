#include "CaptureHost.h"
#include "CaptureEngine.h"
#include "FakeCaptureCatalogue.h"
#include "MainFrmCapture.h"
#include "ProjectDlg.h"
#include "ProjectDlgHost.h"
#include "Process.h"
#include "ScopedAppDir.h"
#include "testing/ScriptedPrompter.h"

#include <QAction>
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
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kFfmpeg = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg");
const QString kFfprobe = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffprobe");

// The main window as the capture code sees it: a window with a menu bar and
// a status bar, a project (media folder, media type, capture index) and the
// settings file's values.
class FakeWindow : public QMainWindow, public CaptureHost {
public:
    QString mediaPath;
    short mediaType = 2;
    short capIndex = 1;
    QMap<QString, QString> settings;
    bool advanced = false;
    bool unloaded = false;

    QString GetMediaPath() const override { return mediaPath; }
    short GetMediaType() const override { return mediaType; }
    short captureIndex() const override { return capIndex; }
    void setCaptureIndex(short index) override { capIndex = index; }
    QString LoadGlobalSetting(const QString& key, const QString& defaultValue) const override
    {
        return settings.value(key, defaultValue);
    }
    void SaveGlobalSetting(const QString& key, const QString& value) override { settings.insert(key, value); }
    bool advancedCaptureOptions() const override { return advanced; }
    void SetMenuVisible(const QString& name, bool visible) override
    {
        if (QAction* a = menuByName(name))
            a->setVisible(visible);
    }
    QAction* menuByName(const QString& name) const override
    {
        for (QAction* a : findChildren<QAction*>())
            if (a->objectName().compare(name, Qt::CaseInsensitive) == 0)
                return a;
        return nullptr;
    }
    QWidget* captureWindow() override { return this; }
    QStatusBar* captureStatusBar() override { return statusBar(); }
    void UnloadWindow() override { unloaded = true; }
};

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
QStringList menuCaptions(FakeWindow& w, const char* name)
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
        window.setMenuBar(new QMenuBar(&window));
        window.setStatusBar(new QStatusBar(&window));
        capture = std::make_unique<MainFrmCapture>(window,
            std::make_unique<CaptureEngine>(devices ? devices : catalogue, kFfmpeg));
        capture->createMenus(window.menuBar(), nullptr);
        capture->createStatusPanels();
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
    FakeWindow window;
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

    // A folder that cannot take files ends with the message and the window closing.
    window.mediaPath = dir.filePath(QStringLiteral("missing"));
    window.capIndex = 1;
    m.SetCaptureTarget();
    EXPECT_TRUE(window.unloaded);
    EXPECT_EQ(window.capIndex, 101);
    EXPECT_TRUE(messages().contains(QStringLiteral("Unable to set the capture target file")));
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

TEST_F(MainFrmCaptureTest, AdvancedMenusFollowTheSetting)
{
    catalogue->audio = { FakeCaptureCatalogue::microphone(QStringLiteral("Mic"), QStringLiteral("pulse:m")) };
    window.mediaType = 1;
    MainFrmCapture& m = make();
    m.InitCaptureSettings();
    EXPECT_EQ(menuCaptions(window, "menuOptions"),
        (QStringList { "Previe&w", "-", "Audio Pro&cessors...", "Video Proc&essors..." }));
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
    options.timeoutMs = 60000;
    EXPECT_EQ(QString::fromUtf8(process::runAndWait(options).standardOutput).trimmed().toInt(), stats.capturedFrames);
    EXPECT_TRUE(m.videoDeviceItems().at(1)->isEnabled());

    // The next take goes to a new file: the finished one is not overwritten.
    m.SetCaptureTarget();
    EXPECT_EQ(m.GetCurrentCaptureFileName(), QStringLiteral("2.avi"));

    // A capture that ends by itself is reported with its reason.
    prompter->prompts.clear();
    emit e.ErrorAbort(CaptureEngine::kErrorDeviceGone, QStringLiteral("The capture stopped: gone"));
    ASSERT_EQ(prompter->prompts.size(), 1);
    EXPECT_TRUE(prompter->prompts.first().text.contains(QLatin1String("The capture stopped: gone")));
}

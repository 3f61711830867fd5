#include "CaptureEngine.h"
#include "CaptureGraphDialog.h"
#include "CapturePropertiesDialog.h"
#include "DeviceControlsPage.h"
#include "FakeCaptureCatalogue.h"
#include "FakeCaptureWindow.h"
#include "MainFrmCapture.h"
#include "ScopedAppDir.h"
#include "VUMeterForm.h"
#include "testing/ScriptedPrompter.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace {

const QString kFfmpeg = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg");

using Type = DeviceControl::Type;

// Answers the next modal window of type T once it shows, with `answer`.
template <typename T>
void answerNext(std::function<void(T*)> answer)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, answer] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<T*>(w); dialog && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                answer(dialog);
                return;
            }
        }
        if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

bool waitUntil(const std::function<bool()>& done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(20);
    return done();
}

QStringList tabCaptions(const CapturePropertiesDialog& d)
{
    QStringList list;
    for (int i = 0; i < d.tabs->count(); ++i)
        list << d.tabs->tabText(i);
    return list;
}

class CaptureDialogsTest : public testing::Test {
protected:
    void SetUp() override
    {
        previous = Prompter::install(std::unique_ptr<Prompter>(prompter = new ScriptedPrompter));
        // Every option menu is offered.
        window.advanced = true;
        camera = FakeCaptureCatalogue::camera(QStringLiteral("Cam"), QStringLiteral("v4l2:cam"));
        camera.subTypes[0].sizes = { { 320, 240 }, { 640, 480 } };
        camera.subTypes[0].defaultSize = 1;
        camera.subTypes[0].frameRates = { { 15.0, 30.0 }, {} };
        camera.subTypes[1].frameRates = { { 10.0, 20.0 } };
        mic = FakeCaptureCatalogue::microphone(QStringLiteral("Mic"), QStringLiteral("pulse:mic"));
        catalogue->video = { camera };
        catalogue->audio = { mic };
        catalogue->videoCodecs = { { QStringLiteral("Microsoft MPEG-4 Video Codec V2"), QStringLiteral("msmpeg4v2"), {} },
            { QStringLiteral("Huffyuv (lossless)"), QStringLiteral("huffyuv"), {} } };
        catalogue->audioCodecs = { { QStringLiteral("MPEG Layer-3"), QStringLiteral("libmp3lame"), {} } };
        DeviceControl power = FakeCaptureCatalogue::control(4, QStringLiteral("Power Line Frequency"), Type::Menu, 0, 2, 0, 1);
        power.menu = { { 0, QStringLiteral("Disabled") }, { 1, QStringLiteral("50 Hz") }, { 2, QStringLiteral("60 Hz") } };
        catalogue->settings.insert(camera.uniqueName,
            { FakeCaptureCatalogue::control(1, QStringLiteral("Brightness"), Type::Integer, 0, 255, 128, 100),
                FakeCaptureCatalogue::control(2, QStringLiteral("Auto Exposure"), Type::Boolean, 0, 1, 1, 1),
                FakeCaptureCatalogue::control(3, QStringLiteral("Exposure"), Type::Integer, 3, 2047, 250, 156), power });
        catalogue->switchesOff.insert(3, 2);
        catalogue->refusedValues = { 77 };
    }
    void TearDown() override
    {
        capture.reset();
        Prompter::install(std::move(previous));
    }
    CaptureEngine& engineWithDevices()
    {
        engine = std::make_unique<CaptureEngine>(catalogue, kFfmpeg);
        EXPECT_TRUE(engine->VideoDevices().setSelection(0));
        EXPECT_TRUE(engine->AudioDevices().setSelection(0));
        return *engine;
    }
    MainFrmCapture& make(std::shared_ptr<CaptureCatalogue> devices = {})
    {
        capture.reset();
        capture = window.newCapture(devices ? devices : catalogue, kFfmpeg);
        return *capture;
    }
    int value(quint32 id) const
    {
        for (const DeviceControl& c : catalogue->settings.value(camera.uniqueName))
            if (c.id == id)
                return c.value;
        return -1;
    }

    QTemporaryDir dir;
    ScopedAppDir appDir { dir.path() };
    ScriptedPrompter* prompter = nullptr;
    std::unique_ptr<Prompter> previous;
    std::shared_ptr<FakeCaptureCatalogue> catalogue = std::make_shared<FakeCaptureCatalogue>();
    CaptureDevice camera, mic;
    std::unique_ptr<CaptureEngine> engine;
    FakeCaptureWindow window;
    std::unique_ptr<MainFrmCapture> capture;
};

} // namespace

TEST_F(CaptureDialogsTest, VideoSourceChangesTheCameraAtOnceAndCancelPutsItBack)
{
    CaptureEngine& e = engineWithDevices();
    CapturePropertiesDialog d(e, CaptureEngine::DialogVideoSource);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Video Source"));
    ASSERT_EQ(tabCaptions(d), QStringList { "Video Source" });
    auto* page = qobject_cast<DeviceControlsPage*>(d.page(QStringLiteral("Video Source")));
    ASSERT_NE(page, nullptr);
    auto* brightness = qobject_cast<QSlider*>(page->editor(QStringLiteral("Brightness")));
    auto* automatic = qobject_cast<QCheckBox*>(page->editor(QStringLiteral("Auto Exposure")));
    auto* exposure = qobject_cast<QSlider*>(page->editor(QStringLiteral("Exposure")));
    auto* power = qobject_cast<QComboBox*>(page->editor(QStringLiteral("Power Line Frequency")));
    ASSERT_TRUE(brightness && automatic && exposure && power);
    EXPECT_EQ(brightness->value(), 100);
    EXPECT_EQ(brightness->maximum(), 255);
    EXPECT_TRUE(automatic->isChecked());
    EXPECT_EQ(power->currentText(), QStringLiteral("50 Hz"));
    // The exposure time counts only while the exposure is not automatic.
    EXPECT_FALSE(exposure->isEnabled());

    brightness->setValue(200);
    EXPECT_EQ(value(1), 200);
    EXPECT_EQ(page->valueText(QStringLiteral("Brightness")), QStringLiteral("200"));
    automatic->click();
    EXPECT_EQ(value(2), 0);
    EXPECT_TRUE(exposure->isEnabled());
    exposure->setValue(500);
    EXPECT_EQ(value(3), 500);
    power->setCurrentIndex(2);
    emit power->activated(2);
    EXPECT_EQ(value(4), 2);

    // A value the camera refuses: its reason, and the camera's own value again.
    EXPECT_TRUE(d.status->isHidden());
    brightness->setValue(77);
    EXPECT_FALSE(d.status->isHidden());
    EXPECT_EQ(d.status->text(), QStringLiteral("Brightness does not take 77"));
    EXPECT_EQ(brightness->value(), 200);
    EXPECT_EQ(value(1), 200);

    // Cancel: everything as it was, the manual exposure before the automatic one returns.
    d.reject();
    EXPECT_EQ(value(1), 100);
    EXPECT_EQ(value(2), 1);
    EXPECT_EQ(value(3), 156);
    EXPECT_EQ(value(4), 1);

    // Default: the camera's own defaults.
    CapturePropertiesDialog again(e, CaptureEngine::DialogVideoSource);
    auto* second = qobject_cast<DeviceControlsPage*>(again.page(QStringLiteral("Video Source")));
    second->findChild<QPushButton*>(QStringLiteral("defaultButton"))->click();
    EXPECT_EQ(value(1), 128);
    EXPECT_EQ(value(4), 0);
    EXPECT_EQ(qobject_cast<QSlider*>(second->editor(QStringLiteral("Brightness")))->value(), 128);
    // OK keeps what was changed.
    again.accept();
    EXPECT_EQ(value(1), 128);
}

TEST_F(CaptureDialogsTest, FormatsAndCompressorOptionsApplyOnOk)
{
    CaptureEngine& e = engineWithDevices();
    {
        CapturePropertiesDialog d(e, CaptureEngine::DialogVideoFormat);
        ASSERT_TRUE(d.subTypeList && d.sizeList && d.rateList);
        EXPECT_EQ(d.subTypeList->currentText(), QStringLiteral("YUY2"));
        EXPECT_EQ(d.sizeList->currentText(), QStringLiteral("640x480"));
        // The camera names no rates for this size: the usual ones.
        EXPECT_EQ(d.rateList->count(), 5);
        d.sizeList->setCurrentIndex(0);
        EXPECT_EQ(d.rateList->count(), 2);
        EXPECT_EQ(d.rateList->currentText(), QStringLiteral("30 frames a second"));
        d.subTypeList->setCurrentIndex(1);
        EXPECT_EQ(d.sizeList->count(), 1);
        EXPECT_EQ(d.sizeList->currentText(), QStringLiteral("1280x720"));
        // The nearest rate that the format offers.
        EXPECT_EQ(d.rateList->currentText(), QStringLiteral("20 frames a second"));
        d.rateList->setCurrentIndex(0);
        // Nothing changes before OK.
        EXPECT_EQ(e.VideoCaptureSubTypes().Selection(), 0);
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    EXPECT_EQ(e.VideoCaptureSubTypes().Selection(), 1);
    EXPECT_EQ(e.VideoCaptureSizes().Item(e.VideoCaptureSizes().Selection()).Width, 1280);
    EXPECT_TRUE(e.UseFrameRate());
    EXPECT_DOUBLE_EQ(e.captureRate(), 10.0);
    {
        CapturePropertiesDialog d(e, CaptureEngine::DialogAudioFormat);
        ASSERT_NE(d.audioFormatList, nullptr);
        EXPECT_EQ(d.audioFormatList->currentText(), QStringLiteral("44100 Hz, 16, Stereo"));
        d.audioFormatList->setCurrentIndex(0);
        d.reject();
        EXPECT_EQ(e.AudioCaptureFormats().Selection(), 1) << "Cancel keeps the format";
        CapturePropertiesDialog again(e, CaptureEngine::DialogAudioFormat);
        again.audioFormatList->setCurrentIndex(2);
        again.accept();
        EXPECT_EQ(e.AudioCaptureFormats().Selection(), 2);
    }
    ASSERT_TRUE(e.VideoCompressors().setSelection(0));
    ASSERT_TRUE(e.AudioCompressors().setSelection(0));
    {
        CapturePropertiesDialog d(e, CaptureEngine::DialogVideoCompressor);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Video Compressor Properties"));
        ASSERT_TRUE(d.qualityChoice && d.bitRateChoice);
        EXPECT_TRUE(d.qualityChoice->isChecked());
        EXPECT_EQ(d.qualityValue->value(), 4);
        EXPECT_EQ(d.qualityValue->maximum(), 31);
        EXPECT_FALSE(d.bitRateValue->isEnabled());
        d.bitRateChoice->setChecked(true);
        EXPECT_TRUE(d.bitRateValue->isEnabled());
        d.bitRateValue->setValue(800);
        d.accept();
    }
    EXPECT_EQ(e.compressorSettings(true), (CompressorSettings { true, 4, 800 }));
    {
        // MP3 has a data rate only.
        CapturePropertiesDialog d(e, CaptureEngine::DialogAudioCompressor);
        EXPECT_EQ(d.qualityChoice, nullptr);
        ASSERT_NE(d.bitRateChoice, nullptr);
        EXPECT_EQ(d.bitRateValue->value(), 128);
        d.bitRateValue->setValue(192);
        d.accept();
    }
    EXPECT_EQ(e.compressorSettings(false).bitRate, 192);
}

TEST_F(CaptureDialogsTest, CaptureAndPreviewPropertiesHoldThePagesTheDevicesOffer)
{
    catalogue->settings.insert(mic.uniqueName,
        { FakeCaptureCatalogue::control(1, QStringLiteral("Volume"), Type::Integer, 0, 150, 100, 80),
            FakeCaptureCatalogue::control(2, QStringLiteral("Mute"), Type::Boolean, 0, 1, 0, 0) });
    catalogue->outputs = { FakeCaptureCatalogue::sink(QStringLiteral("Speakers"), QStringLiteral("speakers")) };
    DeviceControl volume = FakeCaptureCatalogue::control(1, QStringLiteral("Volume"), Type::Integer, 0, 150, 100, 60);
    volume.unit = QStringLiteral("%");
    catalogue->settings.insert(QStringLiteral("@DEFAULT_SINK@"), { volume });
    CaptureEngine& e = engineWithDevices();
    CapturePropertiesDialog capture(e, CaptureEngine::DialogCapture);
    EXPECT_EQ(capture.windowTitle(), QStringLiteral("Capture Properties"));
    EXPECT_EQ(tabCaptions(capture), (QStringList { "Video Source", "Video Format", "Audio Input", "Audio Format" }));
    auto* input = qobject_cast<DeviceControlsPage*>(capture.page(QStringLiteral("Audio Input")));
    qobject_cast<QCheckBox*>(input->editor(QStringLiteral("Mute")))->click();
    EXPECT_EQ(catalogue->changes, QStringList { "pulse:mic 2 1" });
    capture.reject();
    EXPECT_EQ(catalogue->changes.last(), QStringLiteral("pulse:mic 2 0"));

    CapturePropertiesDialog preview(e, CaptureEngine::DialogPreview);
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("Preview Properties"));
    EXPECT_EQ(tabCaptions(preview), QStringList { "Preview Sound" });
    auto* sound = qobject_cast<DeviceControlsPage*>(preview.page(QStringLiteral("Preview Sound")));
    qobject_cast<QSlider*>(sound->editor(QStringLiteral("Volume")))->setValue(90);
    EXPECT_EQ(catalogue->changes.last(), QStringLiteral("@DEFAULT_SINK@ 1 90"));
    EXPECT_EQ(sound->valueText(QStringLiteral("Volume")), QStringLiteral("90%"));

    // Only the microphone without settings and one format: nothing to show.
    catalogue->settings.clear();
    mic.formats = { { 44100, 16, 2 } };
    catalogue->audio = { mic };
    catalogue->video.clear();
    CaptureEngine bare(catalogue, kFfmpeg);
    ASSERT_TRUE(bare.AudioDevices().setSelection(0));
    EXPECT_FALSE(bare.HasDialog(CaptureEngine::DialogCapture));
    EXPECT_EQ(CapturePropertiesDialog(bare, CaptureEngine::DialogCapture).pageCount(), 0);
}

TEST_F(CaptureDialogsTest, TheOptionsEntriesOpenTheirWindowsWhereTheDevicesOfferThem)
{
    MainFrmCapture& m = make();
    m.InitCaptureSettings();
    ASSERT_EQ(m.engine().VideoDevices().Selection(), 0);
    ASSERT_EQ(m.engine().AudioDevices().Selection(), 0);
    const auto enabled = [&](const char* name) { return window.menuByName(QLatin1String(name))->isEnabled(); };
    // The codec this project type takes has options; no audio compressor is chosen.
    EXPECT_TRUE(enabled("menuOptionsCaptureProperties"));
    EXPECT_TRUE(enabled("menuOptionsLegacyPropertiesVideoSource"));
    EXPECT_TRUE(enabled("menuOptionsLegacyPropertiesVideoFormat"));
    EXPECT_FALSE(enabled("menuOptionsLegacyPropertiesVideoDisplay"));
    EXPECT_TRUE(enabled("menuOptionsLegacyPropertiesAudioFormat"));
    EXPECT_TRUE(enabled("menuOptionsVideoCompressorProperties"));
    EXPECT_FALSE(enabled("menuOptionsAudioCompressorProperties"));
    EXPECT_FALSE(enabled("menuOptionsPreviewProperties")) << "no sound output";
    m.videoCompressorItems().at(2)->trigger(); // Huffyuv: nothing to set
    EXPECT_FALSE(enabled("menuOptionsVideoCompressorProperties"));

    // The size chosen in the window stands, though no saved settings chose one.
    answerNext<CapturePropertiesDialog>([&](CapturePropertiesDialog* d) {
        d->sizeList->setCurrentIndex(d->sizeList->findText(QStringLiteral("640x480")));
        d->accept();
    });
    window.menuByName("menuOptionsCaptureProperties")->trigger();
    CaptureList& sizes = m.engine().VideoCaptureSizes();
    EXPECT_EQ(sizes.Item(sizes.Selection()).Width, 640);
    EXPECT_EQ(m.videoSizeItems().at(sizes.Selection())->text(), QStringLiteral("640x480"));
    EXPECT_TRUE(m.videoSizeItems().at(sizes.Selection())->isChecked());

    // A new picture format from the window brings its sizes to the menu.
    QString title;
    answerNext<CapturePropertiesDialog>([&](CapturePropertiesDialog* d) {
        title = d->windowTitle();
        d->subTypeList->setCurrentIndex(1);
        d->accept();
    });
    window.menuByName("menuOptionsLegacyPropertiesVideoFormat")->trigger();
    EXPECT_EQ(title, QStringLiteral("Video Format"));
    ASSERT_EQ(m.videoSizeItems().size(), 1);
    EXPECT_EQ(m.videoSizeItems().first()->text(), QStringLiteral("1280x720"));
    EXPECT_TRUE(m.videoSubTypeItems().at(1)->isChecked());
    EXPECT_TRUE(prompter->prompts.isEmpty());
}

// With the graph view switched on, every take first shows its pipeline and
// goes on once the view is closed. The meter's "Auto Gain" box stays out of
// use; automatic gain is the engine's, for the level -1, and waits for the end
// of a take.
TEST_F(CaptureDialogsTest, TheGraphViewComesBeforeTheTakeAndAutomaticGainWaitsForTheEnd)
{
    window.mediaPath = dir.filePath(QStringLiteral("media"));
    QDir().mkpath(window.mediaPath);
    window.mediaType = 1;
    window.settings.insert(QStringLiteral("LOCAL/GRAPHEDIT"), QStringLiteral("on"));
    MainFrmCapture& m = make(std::make_shared<SystemCaptureCatalogue>(kFfmpeg, true));
    m.InitCaptureSettings();
    CaptureEngine& e = m.engine();
    for (int i = 0; i < e.AudioDevices().Count(); ++i) {
        if (e.AudioDevices().Item(i).Name == QLatin1String("Test Tone")) {
            ASSERT_TRUE(e.AudioDevices().setSelection(i));
        }
    }
    m.UpdateMenuStatus();

    // Idle: the box cannot be ticked; the slider sets the level.
    m.menuToolsVUMeter_Click();
    VUMeterForm* meter = m.vuMeter();
    ASSERT_NE(meter, nullptr);
    EXPECT_FALSE(meter->autoGain->isEnabled());
    meter->autoGain->click();
    EXPECT_FALSE(meter->autoGain->isChecked());
    EXPECT_FALSE(e.automaticGain());
    meter->volumeControl->setValue(40);
    EXPECT_DOUBLE_EQ(e.AudioInputLevel(), 0.6);
    EXPECT_TRUE(meter->volumeControl->isEnabled());
    m.closeMeter();
    QApplication::processEvents();
    // The engine itself switches automatic gain on and off.
    ASSERT_TRUE(e.setAudioInputLevel(-1.0));
    EXPECT_TRUE(e.automaticGain());
    ASSERT_TRUE(e.setAudioInputLevel(0.6));
    EXPECT_FALSE(e.automaticGain());

    QString shown;
    int views = 0;
    answerNext<CaptureGraphDialog>([&](CaptureGraphDialog* d) {
        ++views;
        shown = d->graphText->toPlainText();
        EXPECT_TRUE(d->graphText->isReadOnly());
        // The take waits for the user, who is shown no hourglass.
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
        d->closeButton->click();
    });
    QString error;
    ASSERT_TRUE(m.StartCapture(&error)) << error.toStdString();
    EXPECT_EQ(views, 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(e.State(), CaptureEngine::Capturing);
    const QString target = m.GetCurrentCaptureFilePath();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Command line:\n")));
    EXPECT_TRUE(shown.contains(QStringLiteral("sine=frequency=440:sample_rate=")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Target: ") + target + QStringLiteral(" (AVI)"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Audio: Test Tone (sine)")));

    // During the take automatic gain is refused, and the level stays.
    EXPECT_FALSE(e.setAudioInputLevel(-1.0));
    EXPECT_FALSE(e.automaticGain());
    EXPECT_DOUBLE_EQ(e.AudioInputLevel(), 0.6);

    ASSERT_TRUE(waitUntil([&] { return e.CaptureTime() >= 0.3; }, 60000));
    m.StopCapture();
    EXPECT_GT(QFileInfo(target).size(), 0);
    EXPECT_TRUE(prompter->prompts.isEmpty());
}

#include "CaptureCatalogue.h"
#include "CaptureEngine.h"
#include "ScreenRecorder.h"

#include <QApplication>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

// Records with the test devices as the authoring program does, until something ends it from
// outside: CutShortRecordingProbe camera|screen <file>. A camera take goes to <file> with the
// test picture and tone; a screen recording of the whole display, with the test tone, is
// meant for <file>. Prints "recording" once half a second is recorded, or why it could not record.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString file = QString::fromLocal8Bit(argv[2]);
    const QString ffmpeg = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg");
    std::unique_ptr<CaptureEngine> camera;
    std::unique_ptr<ScreenRecorder> screen;
    std::function<double()> recorded;
    QString error;
    if (mode == QLatin1String("camera")) {
        camera = std::make_unique<CaptureEngine>(std::make_shared<SystemCaptureCatalogue>(ffmpeg, true), ffmpeg);
        const auto select = [](CaptureList& list, const QString& name) {
            for (int i = 0; i < list.Count(); ++i)
                if (list.Item(i).Name == name)
                    return list.setSelection(i);
            return false;
        };
        if (!select(camera->VideoDevices(), QStringLiteral("Test Picture"))
            || !select(camera->AudioDevices(), QStringLiteral("Test Tone")) || !camera->setTargetFile(file)
            || !camera->BeginCapture(0))
            error = QStringLiteral("the camera take did not start: ") + camera->lastError();
        recorded = [&camera] { return camera->CaptureTime(); };
    } else {
        screen = std::make_unique<ScreenRecorder>();
        screen->videoDeviceSelection = 0;
        const QList<AudioDevice> sound = screen->audioDevices();
        for (int i = 0; i < sound.size(); ++i)
            if (sound[i].name == QLatin1String("lavfi:sine"))
                screen->selectAudioDevice(i);
        error = screen->setTargetFile(file);
        if (error.isEmpty())
            error = screen->start(ScreenRecorder::VideoAndAudio);
        recorded = [&screen] { return screen->captureTime(); };
    }
    if (!error.isEmpty()) {
        std::printf("%s\n", qPrintable(error));
        return 1;
    }
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (recorded() < 0.5)
            return;
        std::printf("recording\n");
        std::fflush(stdout);
        poll.stop();
    });
    poll.start(20);
    return app.exec();
}

#include "PreviewFile.h"
#include "QtMediaPlayer.h"
#include "Script.h"
#include "Process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QFile>

#include <QVideoWidget>
#include <QVideoSink>
#include <QVideoFrame>
#include <QMediaPlayer>
#include <gtest/gtest.h>

TEST(Exp, Play)
{
    qputenv("ORBETTE_APP_DIR", ORBETTE_BUILD_APP_DIR);
    QTemporaryDir dir;
    auto ff = [&](QStringList a) {
        process::RunOptions o; o.program = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg");
        o.arguments = QStringList{"-v","error","-nostdin","-y"} + a; o.captureOutput = true;
        auto r = process::runAndWait(o); ASSERT_TRUE(r.succeeded()) << r.standardError.toStdString();
    };
    ff({"-f","lavfi","-i","testsrc=size=160x120:rate=25","-f","lavfi","-i","sine=sample_rate=44100","-t","2","-ac","2","-c:v","mpeg4","-c:a","pcm_s16le", dir.filePath("a.avi")});
    ff({"-f","lavfi","-i","testsrc=size=176x144:rate=30000/1001","-f","lavfi","-i","sine=sample_rate=22050","-t","1.5","-c:v","wmv2","-c:a","wmav2", dir.filePath("b.wmv")});
    QFile f(dir.filePath("main.avs")); f.open(QIODevice::WriteOnly);
    f.write("c0 = BilinearResize(AVISource(\"a.avi\").ConvertToRGB32(),320,240)\nc1 = ConvertToFormat(DirectShowSource(\"b.wmv\"),c0).ConvertToRGB32()\nreturn c0 ++ c1\n"); f.close();
    auto p = PreviewFile::prepare(f.fileName());
    ASSERT_TRUE(p.ok()) << p.errorText.toStdString();
    qDebug() << "script dur" << avs::Script::fromFile(f.fileName()).duration();
    QtMediaPlayer player;
    QObject::connect(&player, &MediaPlayer::errorOccurred, [](QString t){ qDebug() << "ERR" << t; });
    QObject::connect(&player, &MediaPlayer::loaded, [](double d){ qDebug() << "LOADED" << d; });
    QObject::connect(&player, &MediaPlayer::positionChanged, [](double d){ qDebug() << "POS" << d; });
    QObject::connect(&player, &MediaPlayer::finished, [](){ qDebug() << "FIN"; });
    QVideoWidget w; int frames = 0;
    QObject::connect(w.videoSink(), &QVideoSink::videoFrameChanged, [&](const QVideoFrame& fr){ if (fr.isValid()) ++frames; });
    if (qEnvironmentVariableIsSet("WIDGET")) player.setVideoWidget(&w);
    player.open(p.path);
    QElapsedTimer t; t.start();
    while (!player.isLoaded() && player.errorText().isEmpty() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    qDebug() << "loaded after" << t.elapsed() << player.duration();
    player.play();
    t.restart();
    while (t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    qDebug() << "playing" << player.isPlaying() << player.position() << "frames" << frames;
    auto* mp = player.findChild<QMediaPlayer*>(); if (mp) qDebug() << "hasVideo" << mp->hasVideo() << mp->hasAudio();
}

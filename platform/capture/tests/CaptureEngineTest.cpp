/*
 * Runs CaptureEngine against a real ffmpeg, with a generated picture and tone as its devices, and
 * checks the files it writes with ffprobe. Most takes follow one path: select devices and formats,
 * set the target, begin, let the event loop run until enough is recorded, stop, then probe the
 * file and compare it with what the engine reports. Tests about missing devices, stored settings
 * and sound outputs use a fake catalogue whose lists they fill themselves, and two tests drive
 * SoundRelay or CaptureSession without an engine. The process environment is shared by all tests,
 * so each one that changes a variable unsets or restores it before it ends.
 */
#include "CaptureEngine.h"
#include "AppPath.h"
#include "CaptureSession.h"
#include "ChildProcesses.h"
#include "FakeCaptureCatalogue.h"
#include "Process.h"
#include "RecordingClaim.h"
#include "ScopedAppDir.h"
#include "SoundRelay.h"
#include "SpecialFiles.h"
#include "ChildLimits.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <functional>
#include <memory>

namespace {

// The macro has to expand to a string literal, because it is joined with the rest of the path at
// compile time.
const QString kFfmpeg = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg");
const QString kFfprobe = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffprobe");

// Lets events run until `done` holds or `ms` pass; true when it holds.
bool waitUntil(const std::function<bool()>& done, int ms)
{
    const QDeadlineTimer deadline(ms);
    // qWait processes events while it waits. Signals and timers of the objects under test arrive
    // this way, so a plain sleep here would keep the condition from ever changing.
    while (!done() && !deadline.hasExpired())
        QTest::qWait(20);
    // The condition is asked once more, so a result that came during the last 20 ms still counts
    // although the deadline has passed.
    return done();
}

// "key=value" lines of ffprobe for one stream or the format.
QMap<QString, QString> probe(const QString& file, const QStringList& select)
{
    process::RunOptions options;
    options.program = kFfprobe;
    // nw=1 drops the section wrappers around the values, and -v error keeps ffprobe's banner out,
    // so that the output is nothing but key=value lines.
    options.arguments = QStringList { QStringLiteral("-v"), QStringLiteral("error") } + select
        + QStringList { QStringLiteral("-of"), QStringLiteral("default=nw=1"), file };
    options.captureOutput = true;
    testsupport::boundByProgress(options);
    QMap<QString, QString> values;
    for (const QString& line : QString::fromUtf8(process::runAndWait(options).standardOutput).split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // The split is at the first '=', so a value may hold more of them. Lines with no '=' or
        // with nothing before it are skipped, and a key printed twice keeps its last value.
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1).trimmed());
    }
    return values;
}

// Gives the first entry with exactly this name, or -1 when there is none. The lists also use -1 as
// the selection when nothing is selected.
int indexOf(CaptureList& list, const QString& name)
{
    for (int i = 0; i < list.Count(); ++i)
        if (list.Item(i).Name == name)
            return i;
    return -1;
}

// An engine over the test picture and the test tone, small and slow, with the
// given compressor.
std::unique_ptr<CaptureEngine> testEngine()
{
    // The true makes the catalogue list the test devices whatever the environment says; with false
    // they appear only when ORBETTE_CAPTURE_TEST_DEVICES is set.
    auto engine = std::make_unique<CaptureEngine>(
        std::make_shared<SystemCaptureCatalogue>(kFfmpeg, true), kFfmpeg);
    return engine;
}

// Chooses the device first and its size or format afterwards, because those lists are filled from
// the selected device. The ASSERT macros need a void function, and a failure leaves only this
// helper: the calling test is marked as failed but runs on.
void selectTestDevices(CaptureEngine& engine, bool video, bool audio, int channels = 2)
{
    if (video) {
        ASSERT_TRUE(engine.VideoDevices().setSelection(indexOf(engine.VideoDevices(), QStringLiteral("Test Picture"))));
        // Pins the first size to 160 wide, which the tests rely on when they expect pictures and
        // files of 160 by 120.
        ASSERT_EQ(engine.VideoCaptureSizes().Item(0).Width, 160);
        ASSERT_TRUE(engine.VideoCaptureSizes().setSelection(0));
        engine.setUseFrameRate(true);
        // Ten frames a second makes the sums in the tests easy: one frame is 0.1 s, and 20 frames
        // are 2 s.
        ASSERT_TRUE(engine.setFrameRate(10));
    }
    if (audio) {
        ASSERT_TRUE(engine.AudioDevices().setSelection(indexOf(engine.AudioDevices(), QStringLiteral("Test Tone"))));
        // Searches by the properties of the format and not by a fixed index, so the order of the
        // list does not matter. It gives -1 when no format has 22050 Hz, 16 bits and the wanted
        // number of channels.
        const int format = [&] {
            for (int i = 0; i < engine.AudioCaptureFormats().Count(); ++i) {
                const CaptureListEntry e = engine.AudioCaptureFormats().Item(i);
                if (e.SampleRate == 22050 && e.BitsPerSample == 16 && e.Channels == channels)
                    return i;
            }
            return -1;
        }();
        ASSERT_TRUE(engine.AudioCaptureFormats().setSelection(format));
    }
}

} // namespace

TEST(CaptureEngine, TestDevicesAreListedOnlyWhenAsked)
{
    // A value inherited from the shell that started the tests would list the devices and spoil the
    // first half.
    qunsetenv("ORBETTE_CAPTURE_TEST_DEVICES");
    CaptureEngine without(std::make_shared<SystemCaptureCatalogue>(kFfmpeg, false), kFfmpeg);
    EXPECT_EQ(indexOf(without.VideoDevices(), QStringLiteral("Test Picture")), -1);
    EXPECT_EQ(indexOf(without.AudioDevices(), QStringLiteral("Test Tone")), -1);

    qputenv("ORBETTE_CAPTURE_TEST_DEVICES", "1");
    // The variable is set only while this engine is built. The entries are looked up after it is
    // unset, so the catalogue must have taken note of it by then.
    CaptureEngine byEnvironment(std::make_shared<SystemCaptureCatalogue>(kFfmpeg, false), kFfmpeg);
    qunsetenv("ORBETTE_CAPTURE_TEST_DEVICES");
    EXPECT_GE(indexOf(byEnvironment.VideoDevices(), QStringLiteral("Test Picture")), 0);
    EXPECT_GE(indexOf(byEnvironment.AudioDevices(), QStringLiteral("Test Tone")), 0);

    auto engine = testEngine();
    // The compressors are those the installed ffmpeg writes; these two are in Debian's.
    EXPECT_GE(indexOf(engine->VideoCompressors(), QStringLiteral("Microsoft MPEG-4 Video Codec V2")), 0);
    EXPECT_GE(indexOf(engine->AudioCompressors(), QStringLiteral("Microsoft ADPCM")), 0);
    // Nothing is selected until asked; the lists of formats follow the selection.
    EXPECT_EQ(engine->VideoDevices().Selection(), -1);
    EXPECT_EQ(engine->VideoCaptureSizes().Count(), 0);
    ASSERT_TRUE(engine->VideoDevices().setSelection(indexOf(engine->VideoDevices(), QStringLiteral("Test Picture"))));
    EXPECT_EQ(engine->VideoCaptureSubTypes().Count(), 3);
    EXPECT_EQ(engine->VideoCaptureSizes().Count(), 3);
    // Count() is one past the last valid index, so the selection has to be refused.
    EXPECT_FALSE(engine->VideoDevices().setSelection(engine->VideoDevices().Count()));
}

TEST(CaptureEngine, PulseAudioDevicesAreReadFromFfmpegsListsOfEitherForm)
{
    // ffmpeg 5 and later end each line with the device's media types; older
    // ones stop after the description.
    QTemporaryDir dir;
    // The catalogue is given a shell script in place of ffmpeg, which makes its answers the same
    // on each machine.
    const QString fake = dir.filePath(QStringLiteral("ffmpeg"));
    QFile script(fake);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script picks its answer by looking for -sources or -sinks among its joined arguments.
    // The lines cover a leading '*', an ending with media types and one without, and a description
    // that holds brackets itself: "usb [USB [Front] Input]" must come out as "USB [Front] Input",
    // so the first closing bracket does not end it.
    script.write("#!/bin/sh\n"
                 "case \"$*\" in\n"
                 "*-sources*) printf 'Auto-detected sources for pulse:\\n"
                 "  mic [Desk Microphone] (audio)\\n"
                 "* speakers.monitor [Monitor of Speakers] (none)\\n"
                 "  usb [USB [Front] Input]\\n' ;;\n"
                 "*-sinks*) printf 'Auto-detected sinks for pulse:\\n"
                 "* speakers [Speakers] (none)\\n"
                 "  hdmi [HDMI Output] (audio)\\n' ;;\n"
                 "esac\n");
    // Closing writes out what is buffered, and it has to come before the script is run: Linux
    // refuses to execute a file that is still open for writing.
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    const QByteArray before = qgetenv("PULSE_SERVER");
    // Points PulseAudio clients at a socket that does not exist, so that no sound server of this
    // machine can answer.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");

    SystemCaptureCatalogue catalogue(fake, false);
    QStringList sources, sinks;
    for (const CaptureDevice& d : catalogue.audioDevices())
        sources << d.name + QLatin1Char('=') + d.input;
    for (const CaptureDevice& d : catalogue.audioOutputs())
        sinks << d.name + QLatin1Char('=') + d.input;
    // A null value means that the variable was not set before, which differs from set but empty,
    // so only then is it removed again.
    if (before.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", before);

    // The real inputs first, then what the speakers play.
    EXPECT_EQ(sources, (QStringList { QStringLiteral("Desk Microphone=mic"), QStringLiteral("USB [Front] Input=usb"),
                           QStringLiteral("Monitor of Speakers=speakers.monitor") }));
    // Only the presence of these two is asked for, so further outputs found on the machine do not
    // fail the test.
    EXPECT_TRUE(sinks.contains(QStringLiteral("Speakers=speakers"))) << sinks.join(u',').toStdString();
    EXPECT_TRUE(sinks.contains(QStringLiteral("HDMI Output=hdmi"))) << sinks.join(u',').toStdString();
}

TEST(CaptureEngine, CaptureWritesANumberedAviAsLongAsTheReportedTime)
{
    QTemporaryDir dir;
    auto engine = testEngine();
    selectTestDevices(*engine, true, true);
    ASSERT_TRUE(engine->VideoCompressors().setSelection(
        indexOf(engine->VideoCompressors(), QStringLiteral("Microsoft MPEG-4 Video Codec V2"))));
    const QString target = dir.filePath(QStringLiteral("1.avi"));
    ASSERT_TRUE(engine->setTargetFile(target));
    ASSERT_TRUE(engine->AllocateTargetFile(1)) << engine->lastError().toStdString();
    // The spy has to exist before the take begins, or it would miss the first reports of progress.
    QSignalSpy progress(engine.get(), &CaptureEngine::Progress);

    // Readies and begins in two steps with the same mode, so that the state between them can be
    // checked. Other tests call BeginCapture alone.
    ASSERT_TRUE(engine->ReadyCapture(0)) << engine->lastError().toStdString();
    EXPECT_EQ(engine->State(), CaptureEngine::Ready);
    ASSERT_TRUE(engine->BeginCapture(0)) << engine->lastError().toStdString();
    EXPECT_EQ(engine->State(), CaptureEngine::Capturing);
    // About two seconds of pictures at 10 a second, however busy the machine is.
    ASSERT_TRUE(waitUntil([&] { return engine->CapturedFrames() >= 20; }, 60000));
    // Twenty frames at 10 a second stand for 2.0 s. The bound of 1.5 leaves room for a time that
    // lags a little behind the frame count.
    EXPECT_GT(engine->CaptureTime(), 1.5);
    engine->StopCapture();
    // The file is probed right after this, so StopCapture may return only when ffmpeg has finished
    // writing it.
    EXPECT_EQ(engine->State(), CaptureEngine::NotReady);
    EXPECT_GT(progress.count(), 1);

    // Read after the stop, because more frames may have been recorded between the end of the wait
    // and the stop. Only the final numbers can match the file.
    const double reported = engine->CaptureTime();
    const int frames = engine->CapturedFrames();
    // -count_frames makes ffprobe read the whole stream and count, so nb_read_frames tells what is
    // really in the file and not what its header claims.
    const QMap<QString, QString> video = probe(target,
        { QStringLiteral("-count_frames"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
            QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name,nb_read_frames,duration,width") });
    const QMap<QString, QString> format = probe(target, { QStringLiteral("-show_entries"),
                                                            QStringLiteral("format=format_name,duration") });
    EXPECT_EQ(format.value(QStringLiteral("format_name")), QStringLiteral("avi"));
    EXPECT_EQ(video.value(QStringLiteral("codec_name")), QStringLiteral("msmpeg4v2"));
    EXPECT_EQ(video.value(QStringLiteral("width")), QStringLiteral("160"));
    EXPECT_EQ(video.value(QStringLiteral("nb_read_frames")).toInt(), frames);
    // Within one frame (a tenth of a second) of the file's length.
    EXPECT_NEAR(format.value(QStringLiteral("duration")).toDouble(), reported, 0.1);
    EXPECT_NEAR(video.value(QStringLiteral("duration")).toDouble(), reported, 0.1);
    EXPECT_EQ(engine->DroppedFrames(), 0);
    EXPECT_GT(engine->AverageFrameSize(), 0);

    // The finished file is never captured over.
    const qint64 size = QFileInfo(target).size();
    // Each way of opening the target for a take has to refuse a file that already holds one:
    // allocating, readying and beginning. The equal size afterwards shows that none of them
    // truncated or extended it.
    EXPECT_FALSE(engine->AllocateTargetFile(1));
    EXPECT_FALSE(engine->ReadyCapture(0));
    EXPECT_FALSE(engine->BeginCapture(0));
    EXPECT_EQ(QFileInfo(target).size(), size);
}

TEST(CaptureEngine, AudioOnlyCaptureTimeMatchesTheFile)
{
    QTemporaryDir dir;
    auto engine = testEngine();
    selectTestDevices(*engine, false, true);
    const QString target = dir.filePath(QStringLiteral("3.avi"));
    ASSERT_TRUE(engine->setTargetFile(target));
    // No ReadyCapture comes first here, so BeginCapture has to do the preparation itself. Mode 3
    // takes sound only and needs an audio device.
    ASSERT_TRUE(engine->BeginCapture(3)) << engine->lastError().toStdString();
    // There are no pictures to count in this mode, so the reported time is what shows that the
    // take moves on.
    ASSERT_TRUE(waitUntil([&] { return engine->CaptureTime() >= 1.5; }, 60000));
    engine->StopCapture();
    const QMap<QString, QString> audio = probe(target, { QStringLiteral("-show_entries"),
        QStringLiteral("stream=codec_name,sample_rate,channels:format=duration") });
    // No audio compressor was selected, so the sound has to be stored as plain 16-bit samples,
    // with the rate and channels of the selected format.
    EXPECT_EQ(audio.value(QStringLiteral("codec_name")), QStringLiteral("pcm_s16le"));
    EXPECT_EQ(audio.value(QStringLiteral("sample_rate")), QStringLiteral("22050"));
    EXPECT_EQ(audio.value(QStringLiteral("channels")), QStringLiteral("2"));
    EXPECT_NEAR(audio.value(QStringLiteral("duration")).toDouble(), engine->CaptureTime(), 0.1);
}

TEST(CaptureEngine, LevelFollowsTheToneAndTheRecordingLevel)
{
    auto engine = testEngine();
    // One channel: a stereo format would spread the tone at 3 dB less per channel.
    selectTestDevices(*engine, false, true, 1);
    ASSERT_TRUE(engine->AddSelectedAudioProcessor(engine->FindAudioProcessor(QLatin1String(kAudioMeterMoniker)), 0));
    QObject* meter = engine->GetProcessorObject(256);
    ASSERT_NE(meter, nullptr);
    // The levels are in hundredths of a decibel, so -10000 means -100 dB. Further down, 20 *
    // log10(1/8) = -18.06 dB is expected as -1806, with 30 units or 0.3 dB of tolerance.
    EXPECT_EQ(meter->property("LeftLevel").toInt(), -10000); // nothing runs yet
    engine->setPreviewShown(true); // the preview session measures the sound
    EXPECT_EQ(engine->State(), CaptureEngine::Previewing);

    // ffmpeg's test tone has an amplitude of 1/8: a peak of -18.06 dBFS.
    ASSERT_TRUE(waitUntil([&] { return std::abs(meter->property("LeftLevel").toInt() + 1806) <= 30; }, 60000))
        << meter->property("LeftLevel").toInt();
    // The format has a single channel, so the right level has to show the same value as the left.
    EXPECT_NEAR(meter->property("RightLevel").toInt(), -1806, 30);
    // The RMS of a sine lies 3.01 dB below its peak.
    EXPECT_NEAR(engine->meter()->leftRms(), -21.07, 0.3);

    // Half the level is 6.02 dB less.
    ASSERT_TRUE(engine->setAudioInputLevel(0.5));
    // 20 * log10(0.5) = -6.02 dB, and -1806 - 602 = -2408. The preview is still running, so the
    // new level has to reach the meter without the test starting anything again; the wait covers
    // the time until it does.
    EXPECT_TRUE(waitUntil([&] { return std::abs(meter->property("LeftLevel").toInt() + 2408) <= 30; }, 60000))
        << meter->property("LeftLevel").toInt();
    EXPECT_FALSE(engine->setAudioInputLevel(-0.5)); // neither a level nor automatic gain
    EXPECT_FALSE(engine->setAudioInputLevel(1.5));
    // Both refused values must leave the last accepted level in place.
    EXPECT_DOUBLE_EQ(engine->AudioInputLevel(), 0.5);

    // Hiding the preview ends the session that fed the meter, as no capture runs that would still
    // need the devices.
    engine->setPreviewShown(false);
    EXPECT_EQ(engine->State(), CaptureEngine::NotReady);
}

TEST(CaptureEngine, AutomaticGainBringsTheQuietTestToneUp)
{
    QTemporaryDir dir;
    auto engine = testEngine();
    selectTestDevices(*engine, false, true, 1);
    // A level of -1 is no loudness but the switch to automatic gain, and it is the one negative
    // value this test expects to be taken.
    ASSERT_TRUE(engine->setAudioInputLevel(-1.0));
    EXPECT_TRUE(engine->automaticGain());
    const QString target = dir.filePath(QStringLiteral("5.avi"));
    ASSERT_TRUE(engine->setTargetFile(target));
    ASSERT_TRUE(engine->BeginCapture(3)) << engine->lastError().toStdString();
    ASSERT_TRUE(waitUntil([&] { return engine->CaptureTime() >= 0.8; }, 60000));
    // The level control is part of the running graph: it stays as it is.
    EXPECT_FALSE(engine->setAudioInputLevel(0.5));
    // The refused call must not have switched the gain off as a side effect.
    EXPECT_TRUE(engine->automaticGain());
    engine->StopCapture();

    // Measures the finished file with ffmpeg itself: volumedetect computes the mean over the whole
    // sound, and the null output throws the decoded samples away.
    process::RunOptions options;
    options.program = kFfmpeg;
    options.arguments = { QStringLiteral("-hide_banner"), QStringLiteral("-nostats"), QStringLiteral("-i"), target,
        QStringLiteral("-af"), QStringLiteral("volumedetect"), QStringLiteral("-f"), QStringLiteral("null"),
        QStringLiteral("-") };
    options.captureOutput = true;
    testsupport::boundByProgress(options);
    // The filter reports through ffmpeg's log, which goes to standard error, so standard output
    // would hold no result.
    const QString said = QString::fromUtf8(process::runAndWait(options).standardError);
    const QRegularExpressionMatch mean = QRegularExpression(QStringLiteral(R"(mean_volume: (-?[\d.]+) dB)")).match(said);
    // Without this check a failed run would give an empty capture, which converts to 0.0 and would
    // pass the comparison with -15. With it, such a run fails and shows the whole log.
    ASSERT_TRUE(mean.hasMatch()) << said.toStdString();
    // The tone alone has a mean of -21.1 dBFS; the gain brings it well up.
    EXPECT_GT(mean.captured(1).toDouble(), -15.0) << said.toStdString();

    // Off again while nothing runs: the plain level.
    EXPECT_TRUE(engine->setAudioInputLevel(0.5));
    // Accepting an ordinary level is what turns automatic gain off; the test makes no separate
    // call for it.
    EXPECT_FALSE(engine->automaticGain());
}

TEST(CaptureEngine, PreviewShowsPicturesOfTheCaptureSize)
{
    auto engine = testEngine();
    selectTestDevices(*engine, true, false);
    // Connected before the preview starts, so that the first picture is counted too.
    QSignalSpy frames(engine.get(), &CaptureEngine::previewFrame);
    engine->setPreviewShown(true);
    ASSERT_TRUE(waitUntil([&] { return frames.count() > 0; }, 60000));
    // The spy keeps the arguments of each signal as variants, and the picture is the first of
    // them.
    const QImage picture = frames.last().first().value<QImage>();
    EXPECT_EQ(picture.size(), QSize(160, 120));
    EXPECT_GT(engine->PreviewMetric(), 0);
    EXPECT_EQ(engine->GetStillDib().size(), QSize(160, 120));
    // Uses setPreview and not setPreviewShown: either one set to false has to end the preview
    // session.
    engine->setPreview(false);
    EXPECT_EQ(engine->State(), CaptureEngine::NotReady);
}

// A take whose ffmpeg ends before it is asked to (its device failed, it was killed) ends with
// the reason, and keeps what was written. Its note goes only with a file that ffmpeg finished
// as asked: any other stays for the next start, which names the file.
TEST(CaptureEngine, AnFfmpegThatEndsEarlyEndsTheCaptureWithItsReasonAndKeepsTheFileAndItsNote)
{
    QTemporaryDir dir;
    // Writes an executable script called ffmpeg into a folder of its own and returns its path. The
    // separate folders let each script keep that name. %1 in the body becomes the real ffmpeg, so
    // a script can pass the work on and then misbehave.
    const auto standIn = [&](const QString& name, const QString& body) {
        QDir().mkpath(dir.filePath(name));
        const QString path = dir.filePath(name + QStringLiteral("/ffmpeg"));
        QFile script(path);
        // EXPECT and not ASSERT, because an ASSERT returns without a value and this lambda has to
        // return the path.
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\n").toUtf8() + body.arg(kFfmpeg).toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        return path;
    };
    // ffmpeg is stopped from outside after a moment, as when its device fails: it finishes the
    // file and exits with an error.
    const QString failing = standIn(QStringLiteral("failing"),
        QStringLiteral("\"%1\" \"$@\" &\npid=$!\n"
                       "while ! grep -q '^progress' /proc/$pid/fd/2 2>/dev/null && [ $SECONDS -lt 1 ]; do :; done\n"
                       "sleep 3\nkill -TERM $pid\nwait $pid\necho 'the device went away' >&2\nexit 1\n"));
    // Asked to finish ("q"), ffmpeg fails before it has written the end of its file.
    const QString failingToFinish = standIn(QStringLiteral("failing-to-finish"),
        QStringLiteral("\"%1\" -nostdin \"$@\" &\npid=$!\nhead -c 1 >/dev/null\nkill -KILL $pid\nwait $pid\nexit 1\n"));

    enum class Ending { Stopped, Failed, Killed, EngineGone };
    // The reason is null where there is none to compare: a take stopped as asked must not abort,
    // and in the last case the engine that would send the signal is destroyed.
    const struct {
        const char* name;
        QString ffmpeg;
        Ending ending;
        const char* reason; // of the abort
    } cases[] = {
        {"stopped as asked", kFfmpeg, Ending::Stopped, nullptr},
        {"ended with an error", failing, Ending::Failed, "the device went away"},
        {"killed", kFfmpeg, Ending::Killed, "ffmpeg was ended by signal 9 (Killed)"},
        {"failing to finish as the engine goes", failingToFinish, Ending::EngineGone, nullptr},
    };
    // All cases write into the same folder, so each takes the next number, 1.avi to 4.avi; a
    // finished file would be refused as a target.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir data;
        // Each case gets a fresh data folder, so that the notes found at its end are those of its
        // own take. Both objects are declared before the engine and therefore outlive it, even
        // when an ASSERT leaves the test early.
        const ScopedDataHome home(data.path());
        // Only the capture uses the program of the case. The catalogue keeps the real ffmpeg,
        // because the scripts are written to record and not to answer questions about devices and
        // codecs.
        auto engine = std::make_unique<CaptureEngine>(std::make_shared<SystemCaptureCatalogue>(kFfmpeg, true), c.ffmpeg);
        selectTestDevices(*engine, true, false);
        const QString target = dir.filePath(QStringLiteral("%1.avi").arg(++n));
        ASSERT_TRUE(engine->setTargetFile(target));
        QSignalSpy aborted(engine.get(), &CaptureEngine::ErrorAbort);
        ASSERT_TRUE(engine->BeginCapture(0)) << engine->lastError().toStdString();
        // The failing script ends by itself, perhaps before five frames are seen, so waiting for
        // them could time out. The other cases need a take that is really under way before it is
        // ended.
        if (c.ending != Ending::Failed) {
            // Recording, with some of it in the file.
            ASSERT_TRUE(waitUntil([&] { return engine->CapturedFrames() >= 5 && QFileInfo(target).size() > 0; }, 60000));
        }
        switch (c.ending) {
        case Ending::Stopped:
            engine->StopCapture();
            EXPECT_EQ(aborted.count(), 0) << engine->lastError().toStdString();
            break;
        case Ending::Killed: {
            // Finds the writer among the children of this process. There must be exactly one, or
            // the signal could hit a process that is not the one recording.
            const QList<pid_t> writers = childrenOf(::getpid(), "ffmpeg");
            ASSERT_EQ(writers.size(), 1);
            ASSERT_EQ(::kill(writers.first(), SIGKILL), 0);
            // From here on a killed ffmpeg and a failed one are alike: both have to abort the take
            // with their reason.
            [[fallthrough]];
        }
        case Ending::Failed:
            // The abort arrives through the event loop, so it has to be waited for. The second
            // argument of the signal is the text of the reason.
            ASSERT_TRUE(waitUntil([&] { return aborted.count() > 0; }, 60000));
            EXPECT_TRUE(aborted.first().at(1).toString().contains(QLatin1String(c.reason)))
                << aborted.first().at(1).toString().toStdString();
            break;
        case Ending::EngineGone:
            break;
        }
        // In the last case nothing has ended the take yet, so the engine is still capturing at
        // this point.
        if (c.ending != Ending::EngineGone)
            EXPECT_EQ(engine->State(), CaptureEngine::NotReady);
        // In the last case this is what asks ffmpeg to finish, and the script then kills it. It
        // has to happen before the notes are read in each case, since a living engine may still
        // hold the one for its take.
        engine.reset();
        EXPECT_GT(QFileInfo(target).size(), 0);

        // Does what the next start would do: it gathers the recordings whose notes were left
        // behind. Only the take that was stopped as asked may have none.
        const QList<KeptRecording> kept = keepCutShortRecordings(GetRecordingClaimsPath());
        if (c.ending == Ending::Stopped) {
            EXPECT_TRUE(kept.isEmpty());
        } else {
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(kept.first().file, target);
        }
        // Holds for each ending: either the note went with the finished take, or the call above
        // has dealt with it.
        EXPECT_TRUE(QDir(GetRecordingClaimsPath()).isEmpty());
    }
}

TEST(CaptureEngine, ManualFrameSequencesTakeOneFrameAPressWithTheSoundUpToIt)
{
    // Mode 4 takes single frames without sound, mode 7 the same with sound.
    for (const int mode : { 4, 7 }) {
        SCOPED_TRACE(mode);
        QTemporaryDir dir;
        auto engine = testEngine();
        selectTestDevices(*engine, true, mode == 7);
        const QString target = dir.filePath(QStringLiteral("1.avi"));
        ASSERT_TRUE(engine->setTargetFile(target));
        ASSERT_TRUE(engine->IsModeAvailable(mode));
        EXPECT_FALSE(engine->CaptureFrame()); // no sequence runs

        QSignalSpy pictures(engine.get(), &CaptureEngine::previewFrame);
        // Two clocks bracket the length of the sound. This one starts before ffmpeg does and gives
        // the upper bound; the one started at the first picture gives the lower bound.
        QElapsedTimer sinceBegin;
        sinceBegin.start();
        ASSERT_TRUE(engine->BeginCapture(mode)) << engine->lastError().toStdString();
        EXPECT_EQ(engine->State(), CaptureEngine::Capturing);
        ASSERT_TRUE(waitUntil([&] { return pictures.count() > 0; }, 60000));
        QElapsedTimer sinceFirstPicture;
        sinceFirstPicture.start();
        // Pictures of the capture size, not of a preview.
        EXPECT_EQ(pictures.last().first().value<QImage>().size(), QSize(160, 120));
        // Three presses about a third of a second apart (three pictures at 10 a second).
        for (int frame = 1; frame <= 3; ++frame) {
            // Counts from the pictures already seen, so the wait is for three new ones, about 0.3
            // s at 10 a second, and not for any that came earlier.
            const qsizetype seen = pictures.count();
            ASSERT_TRUE(waitUntil([&] { return pictures.count() >= seen + 3; }, 60000));
            ASSERT_TRUE(engine->CaptureFrame()) << engine->lastError().toStdString();
            // The count has to rise with the call itself, without events being processed in
            // between.
            EXPECT_EQ(engine->CapturedFrames(), frame);
        }
        // Both clocks are read before the extra wait below, so sound recorded during that wait
        // would exceed the upper bound if it got into the file.
        const double toLastFrame = sinceBegin.elapsed() / 1000.0;
        const double pictureToLastFrame = sinceFirstPicture.elapsed() / 1000.0;
        // The frames follow one another at the frame rate, as in the automatic sequences.
        EXPECT_DOUBLE_EQ(engine->CaptureTime(), 0.3);
        // Sound after the last frame belongs to no frame.
        const qsizetype seen = pictures.count();
        // Lets about 0.3 s more of pictures and sound pass after the last press, which must end up
        // in neither the file nor the reported time.
        ASSERT_TRUE(waitUntil([&] { return pictures.count() >= seen + 3; }, 60000));
        engine->StopCapture();
        EXPECT_EQ(engine->State(), CaptureEngine::NotReady);
        // Stopping must not add a frame: count and time stay as they were at the third press.
        EXPECT_EQ(engine->CapturedFrames(), 3);
        EXPECT_DOUBLE_EQ(engine->CaptureTime(), 0.3);
        EXPECT_GT(engine->AverageFrameSize(), 0);
        // With the sequence over, a press is refused just as it was before the sequence began.
        EXPECT_FALSE(engine->CaptureFrame());

        const QMap<QString, QString> video = probe(target, { QStringLiteral("-count_frames"), QStringLiteral("-select_streams"),
            QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_frames,width,height") });
        EXPECT_EQ(video.value(QStringLiteral("nb_read_frames")), QStringLiteral("3"));
        EXPECT_EQ(video.value(QStringLiteral("width")), QStringLiteral("160"));
        const QMap<QString, QString> format
            = probe(target, { QStringLiteral("-show_entries"), QStringLiteral("format=nb_streams") });
        // A sequence with sound has one picture and one sound stream; without sound there must not
        // even be an empty second stream.
        EXPECT_EQ(format.value(QStringLiteral("nb_streams")), mode == 7 ? QStringLiteral("2") : QStringLiteral("1"));
        if (mode == 7) {
            const QMap<QString, QString> sound = probe(target, { QStringLiteral("-select_streams"), QStringLiteral("a:0"),
                QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name,sample_rate,nb_frames") });
            EXPECT_EQ(sound.value(QStringLiteral("codec_name")), QStringLiteral("pcm_s16le"));
            EXPECT_EQ(sound.value(QStringLiteral("sample_rate")), QStringLiteral("22050"));
            // The sound recorded up to the third press: no more than from the start, and
            // all of it since the pictures came.
            // AVI gives the sound's length as its count of samples.
            const double length = sound.value(QStringLiteral("nb_frames")).toDouble() / 22050;
            // Say the third press came 1.6 s after the beginning and 1.0 s after the first
            // picture: the sound may then last from 0.7 s to 1.7 s. The tolerances allow for
            // delays between the device, the pictures and these clocks.
            EXPECT_LE(length, toLastFrame + 0.1);
            EXPECT_GE(length, pictureToLastFrame - 0.3);
        }
        // Nothing is left beside the file but the file.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { QStringLiteral("1.avi") });
    }

    // A sequence stopped before its first frame writes no file.
    QTemporaryDir dir;
    auto engine = testEngine();
    selectTestDevices(*engine, true, false);
    ASSERT_TRUE(engine->setTargetFile(dir.filePath(QStringLiteral("2.avi"))));
    ASSERT_TRUE(engine->BeginCapture(4)) << engine->lastError().toStdString();
    // Stops without a single press. Hidden entries are listed as well, so a temporary file left
    // behind would fail the test too.
    engine->StopCapture();
    EXPECT_EQ(engine->CapturedFrames(), 0);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST(CaptureEngine, TargetsRefusedBeforeAnyCapture)
{
    QTemporaryDir dir;
    auto engine = testEngine();
    selectTestDevices(*engine, true, false);
    struct Case {
        const char* file;
        int format;
        const char* why;
    };
    // Each row differs from a usable target in one point only: the extension, the format or the
    // folder.
    const Case cases[] = {
        { "7.mpg", CaptureEngine::FormatAvi, "an AVI under another extension" },
        { "7.avi", CaptureEngine::FormatMpegStream, "an MPEG stream under .avi" },
        { "missing/7.avi", CaptureEngine::FormatAvi, "a folder that does not exist" },
    };
    for (const Case& c : cases) {
        // Setting the name and the format succeeds even where they do not fit together. The pair
        // is judged in ReadyCapture, as the two may be set in either order.
        ASSERT_TRUE(engine->setTargetFile(dir.filePath(QLatin1String(c.file))));
        ASSERT_TRUE(engine->setTargetFormat(c.format));
        // The same engine goes through all rows, so a refusal must leave it able to take the next
        // target.
        EXPECT_FALSE(engine->ReadyCapture(0)) << c.why;
        EXPECT_EQ(engine->State(), CaptureEngine::NotReady) << c.why;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QLatin1String(c.file)))) << c.why;
    }
    EXPECT_FALSE(engine->setTargetFormat(1)); // only AVI and MPEG are written
    EXPECT_FALSE(engine->setTargetFile(QString()));
    EXPECT_FALSE(engine->IsModeAvailable(3)); // no audio device selected
    // Mode 4 needs no sound, so the selected picture device is enough for it.
    EXPECT_TRUE(engine->IsModeAvailable(4));
    EXPECT_FALSE(engine->IsModeAvailable(7)); // a manual sequence with sound needs an audio device
}

TEST(CaptureEngine, NoDevicesMeansNothingToCaptureAndNoProcess)
{
    // Nothing is put into the fake catalogue, so it has no devices to offer.
    auto catalogue = std::make_shared<FakeCaptureCatalogue>();
    CaptureEngine engine(catalogue, kFfmpeg);
    // Asking for a preview with nothing to show must leave the state at NotReady instead of
    // starting a session.
    engine.setPreviewShown(true);
    EXPECT_EQ(engine.VideoDevices().Count(), 0);
    EXPECT_EQ(engine.AudioDevices().Count(), 0);
    EXPECT_EQ(engine.State(), CaptureEngine::NotReady);
    for (int mode : { 0, 1, 2, 3, 4, 5, 6, 7, 8 })
        EXPECT_FALSE(engine.IsModeAvailable(mode)) << mode;
    QTemporaryDir dir;
    engine.setTargetFile(dir.filePath(QStringLiteral("1.avi")));
    // The target is set and usable here, so the missing device has to be the reason, which the
    // error number confirms.
    EXPECT_FALSE(engine.ReadyCapture(0));
    EXPECT_EQ(engine.lastErrorNumber(), CaptureEngine::kErrorDeviceGone);
    EXPECT_EQ(engine.VideoStreamType(), QString());
}

TEST(CaptureEngine, SettingsFileKeepsChoicesAndTakesOnlyWhatFitsThisMachine)
{
    QTemporaryDir dir;
    // The engines below share this catalogue through the pointer. Changing its lists between them
    // plays the part of moving to another machine.
    auto catalogue = std::make_shared<FakeCaptureCatalogue>();
    catalogue->video = { FakeCaptureCatalogue::camera(QStringLiteral("Cam A"), QStringLiteral("v4l2:a")),
        FakeCaptureCatalogue::camera(QStringLiteral("Cam B"), QStringLiteral("v4l2:b")) };
    catalogue->audio = { FakeCaptureCatalogue::microphone(QStringLiteral("Mic"), QStringLiteral("pulse:mic")) };
    catalogue->videoCodecs = { { QStringLiteral("Motion JPEG"), QStringLiteral("mjpeg"), QStringLiteral("yuvj420p") } };
    const QString file = dir.filePath(QStringLiteral("CaptureSettings.xml"));
    {
        CaptureEngine engine(catalogue, kFfmpeg);
        // Takes the second camera, so that a load which merely selected the first entry would be
        // noticed.
        ASSERT_TRUE(engine.VideoDevices().setSelection(1));
        ASSERT_TRUE(engine.VideoCaptureSubTypes().setSelection(0));
        ASSERT_TRUE(engine.VideoCaptureSizes().setSelection(0));
        ASSERT_TRUE(engine.AudioDevices().setSelection(0));
        ASSERT_TRUE(engine.AudioCaptureFormats().setSelection(0));
        ASSERT_TRUE(engine.VideoCompressors().setSelection(0));
        ASSERT_TRUE(engine.setMasterStream(-1));
        // This value and the level of 0.25 have exact binary forms, so writing them as text and
        // reading them back can be compared strictly.
        ASSERT_TRUE(engine.setFrameRate(12.5));
        ASSERT_TRUE(engine.setAudioInputLevel(0.25));
        // A target outside the test's folder, so that one taken over from the file would show at
        // once after loading.
        engine.setTargetFile(QStringLiteral("/elsewhere/9.avi"));
        ASSERT_TRUE(engine.SaveSettingsFile(file, 0xFFFFFF)) << engine.lastError().toStdString();
    }
    {
        // A new engine, so whatever is selected after the load can only have come from the file or
        // from its own defaults.
        CaptureEngine engine(catalogue, kFfmpeg);
        engine.setTargetFile(dir.filePath(QStringLiteral("1.avi")));
        ASSERT_TRUE(engine.LoadSettingsFile(file, 0xFFFFFF));
        EXPECT_EQ(engine.VideoDevices().Selection(), 1);
        // Looks at the selected entry and not at its index, because the point is which size was
        // restored.
        EXPECT_EQ(engine.VideoCaptureSizes().Item(engine.VideoCaptureSizes().Selection()).Width, 320);
        EXPECT_EQ(engine.AudioDevices().Selection(), 0);
        EXPECT_EQ(engine.AudioCaptureFormats().Item(engine.AudioCaptureFormats().Selection()).SampleRate, 22050);
        EXPECT_EQ(engine.VideoCompressors().Selection(), 0);
        EXPECT_EQ(engine.MasterStream(), -1);
        EXPECT_DOUBLE_EQ(engine.FrameRate(), 12.5);
        EXPECT_DOUBLE_EQ(engine.AudioInputLevel(), 0.25);
        // The target is the project's, never the file's.
        EXPECT_EQ(engine.TargetFile(), dir.filePath(QStringLiteral("1.avi")));
    }
    // On a machine where Cam B is gone and Cam A is busy, with hand-edited values.
    QFile edited(file);
    ASSERT_TRUE(edited.open(QIODevice::ReadOnly));
    QByteArray text = edited.readAll();
    edited.close();
    // replace() does nothing when the text is not found. If the file were written in another form,
    // the old values -1 and 12.5 would load and the checks below would fail, so the edit cannot go
    // wrong unnoticed.
    text.replace("masterStream=\"-1\"", "masterStream=\"7\"");
    text.replace("frameRate=\"12.5\"", "frameRate=\"abc\"");
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
    edited.write(text);
    edited.close();
    // Index 1 is Cam B, the camera stored in the file.
    catalogue->video.removeAt(1);
    catalogue->unusable.insert(QStringLiteral("v4l2:a"));
    CaptureEngine engine(catalogue, kFfmpeg);
    ASSERT_TRUE(engine.LoadSettingsFile(file, 0xFFFFFF));
    // The stored camera is gone, and no other is selected in its place.
    EXPECT_EQ(engine.VideoDevices().Selection(), -1);
    EXPECT_EQ(engine.AudioDevices().Selection(), 0);
    // The edited 7 is no usable stream and "abc" no number, so 1 and 30.0 stand instead. The
    // microphone beside them is still restored: one bad value does not spoil the whole file.
    EXPECT_EQ(engine.MasterStream(), 1);
    EXPECT_DOUBLE_EQ(engine.FrameRate(), 30.0);
    EXPECT_FALSE(engine.LoadSettingsFile(dir.filePath(QStringLiteral("none.xml")), 0xFFFFFF));

    // A settings file that is a pipe or a device is refused at once, without waiting for a writer.
    const QString pipe = dir.filePath(QStringLiteral("pipe.xml"));
    ASSERT_TRUE(testsupport::makePipe(pipe));
    // Opening a pipe for reading normally blocks until somebody opens it for writing. The watchdog
    // tells whether the loader got stuck there.
    testsupport::PipeWatchdog watchdog(pipe, 5000);
    // Each path is refused for its kind, before any content is read; /dev/zero would otherwise
    // deliver bytes without end.
    for (const QString& path : {pipe, QStringLiteral("/dev/zero")}) {
        EXPECT_FALSE(engine.LoadSettingsFile(path, 0xFFFFFF));
        EXPECT_EQ(engine.lastError().toStdString(), (path + QStringLiteral(" is not a regular file.")).toStdString());
    }
    EXPECT_FALSE(watchdog.fired()) << "the settings reader waited in open() for a writer of the pipe";
    // A refused load leaves the settings as they were.
    EXPECT_DOUBLE_EQ(engine.FrameRate(), 30.0);
}

TEST(CaptureEngine, TheSoundRelayNeverHoldsUpTheCaptureWhateverItsPlayerDoes)
{
    QTemporaryDir dir;
    const QString heard = dir.filePath(QStringLiteral("heard.raw"));
    constexpr qint64 kCapacity = 65536;
    // 4 << 20 is 4194304 bytes, 64 times the capacity of 65536, so a player that takes nothing
    // cannot be hidden by buffering.
    constexpr qint64 kTotal = 4 << 20;
    struct Case {
        const char* name;
        QString player;
        QStringList arguments;
        bool plays; // everything reaches the player
        qint64 capacity;
    };
    // With sh -c, the first argument after the command becomes $0, so the playing case writes all
    // it hears into that file. The other three never take the sound, each for another reason, and
    // get the small capacity.
    const Case cases[] = {
        { "a player that plays", QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("cat > \"$0\""), heard }, true,
            kTotal }, // room for all that this side writes at once, far faster than sound comes
        { "a player that never reads", QStringLiteral("/bin/sleep"), { QStringLiteral("30") }, false, kCapacity },
        { "a player that cannot start", dir.filePath(QStringLiteral("no-player")), {}, false, kCapacity },
        { "a player that fails at once", QStringLiteral("/bin/false"), {}, false, kCapacity },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundRelay relay(c.player, c.arguments, c.capacity);
        QString error;
        ASSERT_TRUE(relay.open(&error)) << error.toStdString();
        // This side plays the capture: it writes as ffmpeg does, and must never wait long.
        const int writer = ::fcntl(relay.writeDescriptor(), F_DUPFD_CLOEXEC, 0);
        // The duplicate belongs to this side, like the descriptor an ffmpeg would inherit, and
        // stays open whatever the relay does with its own.
        ASSERT_GE(writer, 0);
        ::fcntl(writer, F_SETFL, ::fcntl(writer, F_GETFL) | O_NONBLOCK);
        relay.writerStarted();
        QByteArray chunk(32768, '\0');
        // The bytes go 0, 7, 14 up to 252 and on with 3, repeating after 256. Lost or shifted
        // bytes therefore show when the start and end of the file are compared.
        for (int i = 0; i < chunk.size(); ++i)
            chunk[i] = char(i * 7);
        qint64 written = 0;
        const QDeadlineTimer deadline(20000);
        while (written < kTotal && !deadline.hasExpired()) {
            // Goes on in the chunk where the last write stopped. After a partial write of 20000
            // bytes, the next starts at offset 20000 with the remaining 12768. The second limit
            // ends the total exactly at kTotal.
            const ssize_t n = ::write(writer, chunk.constData() + written % chunk.size(),
                size_t(std::min<qint64>(chunk.size() - written % chunk.size(), kTotal - written)));
            if (n > 0)
                written += n;
            else if (errno == EAGAIN)
                QTest::qWait(2);
            else
                break;
        }
        ::close(writer);
        // Holds for each player: the relay has to keep emptying the pipe even when nobody takes
        // the sound. Another error than EAGAIN leaves the loop early and fails here too.
        EXPECT_EQ(written, kTotal) << "the pipe stayed full";
        // Closing the last write end is what lets the player see the end of its input and exit.
        // Waiting for that first keeps finish() from cutting off a player that is still writing.
        if (c.plays)
            ASSERT_TRUE(waitUntil([&] { return !relay.playerRunning() && relay.relayedBytes() == kTotal; }, 20000));
        relay.finish();
        // Each byte written is accounted for exactly once, either as passed on or as dropped.
        EXPECT_EQ(relay.relayedBytes() + relay.discardedBytes(), kTotal);
        if (c.plays) {
            EXPECT_EQ(relay.discardedBytes(), 0);
            QFile file(heard);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            ASSERT_EQ(bytes.size(), kTotal);
            EXPECT_EQ(bytes.left(chunk.size()), chunk);
            EXPECT_EQ(bytes.right(chunk.size()), chunk);
        } else {
            // What waits for the player is bounded: the rest is dropped.
            EXPECT_GT(relay.discardedBytes(), kTotal / 2);
            // Up to 65536 bytes may wait in the relay, and another 1 MiB is allowed for what went
            // out to a player that did not use it, 1114112 bytes in all.
            EXPECT_LE(relay.relayedBytes(), kCapacity + (1 << 20));
            EXPECT_FALSE(relay.playerRunning());
        }
    }
}

TEST(CaptureEngine, ATakeRecordsTheWholeFileWhateverThePreviewsSoundOutputDoes)
{
    // No sound server answers, so that a PulseAudio output fails at once;
    // ALSA's null output takes the sound and plays it nowhere.
    const QByteArray before = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
    const std::pair<const char*, CaptureDevice> outputs[] = {
        { "an output that fails", FakeCaptureCatalogue::sink(QStringLiteral("Nowhere"), QStringLiteral("no_such_sink")) },
        { "an output that plays", FakeCaptureCatalogue::sink(QStringLiteral("Null"), QStringLiteral("null"), false) },
    };
    for (const auto& [name, output] : outputs) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        auto catalogue = std::make_shared<FakeCaptureCatalogue>();
        // Supplies the real compressors, while the devices and the single output come from the
        // fake catalogue. That way the test decides which output is there.
        SystemCaptureCatalogue system(kFfmpeg, true);
        catalogue->video = { SystemCaptureCatalogue::testPicture() };
        catalogue->audio = { SystemCaptureCatalogue::testTone() };
        catalogue->videoCodecs = system.videoCompressors();
        catalogue->audioCodecs = system.audioCompressors();
        catalogue->outputs = { output };
        CaptureEngine engine(catalogue, kFfmpeg);
        selectTestDevices(engine, true, true);
        ASSERT_TRUE(engine.AudioRenderers().setSelection(0));
        ASSERT_TRUE(engine.VideoCompressors().setSelection(
            indexOf(engine.VideoCompressors(), QStringLiteral("Microsoft MPEG-4 Video Codec V2"))));
        // The preview has to be on for the take to have a sound output beside the file.
        engine.setPreviewShown(true);
        const QString target = dir.filePath(QStringLiteral("1.avi"));
        ASSERT_TRUE(engine.setTargetFile(target));
        QSignalSpy aborted(&engine, &CaptureEngine::ErrorAbort);

        ASSERT_TRUE(engine.ReadyCapture(0)) << engine.lastError().toStdString();
        const QStringList arguments = engine.captureArguments(0);
        // Makes sure that the take really sends sound to a player, through descriptor 3. Without
        // that, the rest would pass without testing anything.
        ASSERT_TRUE(arguments.contains(QStringLiteral("pipe:3"))) << arguments.join(u' ').toStdString();
        ASSERT_TRUE(engine.soundPlayerArguments(0).contains(output.input));
        ASSERT_TRUE(engine.BeginCapture(0)) << engine.lastError().toStdString();
        ASSERT_TRUE(waitUntil([&] { return engine.CapturedFrames() >= 15; }, 60000));
        EXPECT_EQ(engine.State(), CaptureEngine::Capturing);
        engine.StopCapture();
        // An output that fails must not reach the take as an error.
        EXPECT_EQ(aborted.count(), 0) << engine.lastError().toStdString();

        const double reported = engine.CaptureTime();
        const QMap<QString, QString> video = probe(target, { QStringLiteral("-count_frames"),
            QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
            QStringLiteral("stream=nb_read_frames") });
        const QMap<QString, QString> audio = probe(target, { QStringLiteral("-select_streams"), QStringLiteral("a:0"),
            QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name,sample_rate,nb_frames") });
        // The reported count has to match the frames in the file, so a stalled or failing output
        // has cost none of them.
        EXPECT_EQ(video.value(QStringLiteral("nb_read_frames")).toInt(), engine.CapturedFrames());
        EXPECT_EQ(audio.value(QStringLiteral("codec_name")), QStringLiteral("pcm_s16le"));
        EXPECT_EQ(audio.value(QStringLiteral("sample_rate")), QStringLiteral("22050"));
        // AVI gives the sound's length as its count of samples: all of the take's sound is there.
        EXPECT_NEAR(audio.value(QStringLiteral("nb_frames")).toDouble() / 22050, reported, 0.25);
    }
    // Done after both outputs, since each of them needs the address without a server.
    if (before.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", before);
}

// The capture's ffmpeg and the preview's sound player, ended by a signal, say which
// signal ended them.
TEST(CaptureEngine, AChildEndedByASignalSaysWhich)
{
    // In sh, $$ is the process id of the shell, so this child kills itself at once. The message
    // still speaks of ffmpeg, as the session names the program by its role.
    CaptureSession session(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("kill -KILL $$")}, QSize());
    QString reason;
    bool ended = false;
    QObject::connect(&session, &CaptureSession::ended, [&](bool clean, const QString& why) {
        // Set only by an unclean end, so an end reported as clean would leave the wait to run out
        // and fail the test.
        ended = !clean;
        reason = why;
    });
    QString error;
    ASSERT_TRUE(session.start(&error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return ended; }, 30000));
    EXPECT_EQ(reason.toStdString(), "ffmpeg was ended by signal 9 (Killed)");

    SoundRelay relay(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("kill -KILL $$")}, 65536);
    ASSERT_TRUE(relay.open(&error)) << error.toStdString();
    // Called as in a real take, although nothing is written here: the player's death alone has to
    // produce the error.
    relay.writerStarted();
    ASSERT_TRUE(waitUntil([&] { return !relay.playerError().isEmpty(); }, 30000));
    // The same wording as for the session, but with the player as the one that ended.
    EXPECT_EQ(relay.playerError().toStdString(), "the player was ended by signal 9 (Killed)");
    relay.finish();
}

#include "ClipBuilderObject.h"

#include "AssemblyTestSupport.h"

#include "AppPath.h"
#include "Automation.h"
#include "DeadShare.h"
#include "Deadline.h"
#include "MediaProbe.h"
#include "Process.h"
#include "Renderer.h"
#include "Script.h"
#include "ScriptedPrompter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString readText(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

void writeBytes(const QString& path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

std::string failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const automation::Error& error) {
        return error.description().toStdString();
    }
    return "(no error)";
}

class ClipBuilderTest : public testing::Test {
protected:
    void SetUp() override
    {
        AssemblyMedia::dir(); // also points the application folder at the build's
        ASSERT_TRUE(media.isValid());
    }

    // A clip list whose target lies in `folder` (the media folder unless given).
    QString concat(const QString& entries, const QString& folder = {}) const
    {
        return QStringLiteral("<CONCAT target='%1/out.avi' width='320' height='240' "
                              "resize='Normal' audioOnly='false'>%2</CONCAT>")
            .arg(folder.isEmpty() ? media.path() : folder, entries);
    }

    static QString entry(const QString& file, const char* start, const char* end, int type)
    {
        return QStringLiteral("<FILE start='%1' end='%2' type='%3'>%4</FILE>")
            .arg(QLatin1String(start), QLatin1String(end))
            .arg(type)
            .arg(AssemblyMedia::path(file));
    }

    QString exampleConcat() const
    {
        return concat(entry(QStringLiteral("clip one.avi"), "0", "12.5", 0)
            + entry(QStringLiteral("talk.wmv"), "3", "20", 2));
    }

    QTemporaryDir media;
    ScopedScriptedPrompter prompter; // the builder shows nothing: failures are thrown
};

// Two clips, sync 0.4. The AVI plays frames 0-312 (Round(25 * 12.5) = 313 frames at 25 fps);
// the WMV frames 45-299 at 15 fps (17 s), 425 frames once at the first clip's 25 fps. The
// cross-fade overlaps 10 frames: 728 frames, 29.12 s; at 15 fps 436.8, so 437 frames. The
// sound starts 0.4 s early: 28.72 s of 44100 Hz stereo.
TEST_F(ClipBuilderTest, ExampleScriptIsExactAndRendersTheExpectedClip)
{
    ClipBuilderObject builder(media.path());
    builder.SetXML(exampleConcat());
    QString name = QStringLiteral("build");
    double sync = 0.4;
    const QString path = builder.CreateMainScript(name, QStringLiteral("AVI"), sync);

    EXPECT_EQ(path, media.path() + QStringLiteral("/build.avs"));
    EXPECT_EQ(name, path);
    const QString app = GetAppPath();
    const QString expected = scriptLines({
        QStringLiteral("Import (\"%1/scripts/shared.avsi\")").arg(app),
        "",
        QStringLiteral("Import (\"%1/scripts/jdl-util.avsi\")").arg(app),
        "",
        "",
        QStringLiteral("c0 = BilinearResize(AVISource(\"%1\").ConvertToRGB32(),320,240)")
            .arg(AssemblyMedia::path(QStringLiteral("clip one.avi"))),
        QStringLiteral("c1 = ConvertToFormat(DirectShowSource(\"%1\"),c0).ConvertToRGB32()")
            .arg(AssemblyMedia::path(QStringLiteral("talk.wmv"))),
        "",
        "c0 = Audiochannels(c0)==0?AudioDub(c0,BlankClip(stereo=true)):c0",
        "",
        "",
        "out = Dissolve(Trim2(c0, Round(Framerate(c0)*0), Round(Framerate(c0)*12.5)) , "
        "ConvertToFormat(Trim2(c1, Round(Framerate(c1)*3), Round(Framerate(c1)*20)),c0), 10)",
        "out = DelayAudio(out,-0.4)",
        "return ChangeFPS(out,15.0,true)",
    });
    EXPECT_EQ(readText(path).toStdString(), expected.toStdString());

    const avs::Script script = avs::Script::fromFile(path);
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    const avs::ClipInfo& info = script.info();
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_EQ(info.fps, avs::Rational::reduced(15, 1));
    EXPECT_EQ(info.frameCount, 437);
    EXPECT_TRUE(info.hasAudio);
    EXPECT_EQ(info.audioRate, 44100);
    EXPECT_EQ(info.audioChannels, 2);
    EXPECT_EQ(info.audioSamples, 1266552);
    // Not the unmeasured 12.5 + 17 = 29.5 s.
    EXPECT_DOUBLE_EQ(builder.duration(), 437.0 / 15);
    EXPECT_DOUBLE_EQ(builder.intro_duration(), 0);

    const QString rendered = media.path() + QStringLiteral("/rendered.avi");
    const avs::RenderResult result = avs::Renderer::renderToFile(script, rendered,
        { QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"),
            QStringLiteral("pcm_s16le") });
    ASSERT_TRUE(result.ok) << result.errorText.toStdString();
    const avs::MediaFacts facts = avs::MediaProbe::facts(rendered);
    EXPECT_EQ(facts.width, 320);
    EXPECT_EQ(facts.height, 240);
    EXPECT_EQ(facts.fps, avs::Rational::reduced(15, 1));
    EXPECT_EQ(facts.frameCount, 437);
    EXPECT_EQ(facts.audioRate, 44100);
    EXPECT_EQ(facts.audioChannels, 2);
    EXPECT_EQ(facts.audioSamples, 1266552);
    EXPECT_TRUE(prompter->prompts.isEmpty());
}

// Wiped at the first clip's 25 fps: 313 frames, then the WMV's 3-20 s as 425 frames, the wipe
// overlapping Round(0.5 * 25) = 13 of them: 725 frames, 29 s. The script renderer does not
// render transitions yet: the script is written all the same and its measuring is refused
// with the reason. Once transitions render, this test checks the length above instead.
TEST_F(ClipBuilderTest, TransitionScriptRendersAtTheClipsOwnRate)
{
    ClipBuilderObject builder(media.path());
    builder.SetXML(exampleConcat());
    QString name = QStringLiteral("wiped");
    double sync = 0.4;
    const QString path = media.path() + QStringLiteral("/wiped.avs");
    try {
        EXPECT_EQ(builder.CreateMainScript_Transitions(name, QStringLiteral("AVI"), sync), path);
    } catch (const automation::Error& error) {
        FAIL() << error.description().toStdString();
    }
    EXPECT_TRUE(readText(path).contains(
        QStringLiteral("out = TransWipe(out,tc, trLen>FrameCount(tc)?FrameCount(tc):trLen)")));
    const avs::Script script = avs::Script::fromFile(path);
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    EXPECT_EQ(script.info().width, 320);
    EXPECT_EQ(script.info().fps, avs::Rational::reduced(25, 1));
    EXPECT_EQ(script.info().frameCount, 725);
    EXPECT_DOUBLE_EQ(builder.duration(), 29.0);
}

// The main window's preview creates the builder by ProgID and calls it by name with only
// the arguments it has.
TEST_F(ClipBuilderTest, PreviewCallsByNameWithShortArgumentLists)
{
    ClipBuilderObject::registerClass([this] { return media.path(); });
    QString error;
    std::unique_ptr<QObject> builder(
        automation::createObject(QStringLiteral("orbette.clipbuilder"), &error));
    ASSERT_TRUE(builder) << error.toStdString();

    ASSERT_TRUE(automation::invoke(builder.get(), QStringLiteral("SetXML"),
        QVariantList { concat(entry(QStringLiteral("short.avi"), "0", "1", 0)) }));
    QVariantList args { QStringLiteral("hv_build"), QStringLiteral("AVI"), 0.0 };
    const automation::CallResult made
        = automation::invoke(builder.get(), QStringLiteral("CreateMainScript"), args);
    ASSERT_TRUE(made) << made.error.toStdString();
    const QString path = media.path() + QStringLiteral("/hv_build.avs");
    EXPECT_EQ(made.value.toString(), path);
    EXPECT_EQ(args.at(0).toString(), path);
    EXPECT_TRUE(readText(path).contains(QStringLiteral("ConvertToRGB32(),320,240)")));

    // One second of 25 fps video played at 15 fps.
    EXPECT_DOUBLE_EQ(
        automation::invoke(builder.get(), QStringLiteral("duration")).value.toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(
        automation::invoke(builder.get(), QStringLiteral("intro_duration")).value.toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(
        automation::invoke(builder.get(), QStringLiteral("GetDuration"), QVariantList { path })
            .value.toDouble(),
        1.0);
    const automation::CallResult post
        = automation::invoke(builder.get(), QStringLiteral("CreatePost"),
            QVariantList { QString(), QStringLiteral("post_test"), path });
    ASSERT_TRUE(post) << post.error.toStdString();
    EXPECT_EQ(post.value.toString(), path);

    const automation::CallResult transitions
        = automation::invoke(builder.get(), QStringLiteral("CreateMainScript_Transitions"),
            QVariantList { QStringLiteral("hv_wipe"), QStringLiteral("AVI"), 0.0 });
    EXPECT_TRUE(transitions) << transitions.error.toStdString();
    EXPECT_TRUE(automation::invoke(builder.get(), QStringLiteral("GetPercentComplete")));

    // Failures reach the by-name caller with their reason.
    const automation::CallResult embedded
        = automation::invoke(builder.get(), QStringLiteral("CreateEmbeddedScript"),
            QVariantList { QStringLiteral("embed.avs"), 0.0, QStringLiteral("<MULTIMEDIA"), false });
    EXPECT_EQ(embedded.status, automation::CallStatus::Failed);
    EXPECT_TRUE(embedded.error.contains(QStringLiteral("Embed definition is corrupt")))
        << embedded.error.toStdString();
    automation::unregisterClass(QString::fromLatin1(ClipBuilderObject::ProgId));
}

TEST_F(ClipBuilderTest, FailuresThrowAndLeaveTheLastBuildAlone)
{
    ClipBuilderObject builder(media.path());
    builder.SetXML(concat(entry(QStringLiteral("short.avi"), "0", "1", 0)));
    QString name = QStringLiteral("build");
    double sync = 0;
    const QString path = builder.CreateMainScript(name, QStringLiteral("AVI"), sync);
    const QString built = readText(path);
    ASSERT_DOUBLE_EQ(builder.duration(), 1.0);

    // A bad entry or a missing target writes nothing.
    builder.SetXML(concat(QStringLiteral("<FILE start='x' end='1'>a.avi</FILE>")));
    name = QStringLiteral("build");
    EXPECT_EQ(failureOf([&] { builder.CreateMainScript(name, QStringLiteral("AVI"), sync); }),
        "Clip 1 of the clip list: its start time \"x\" is not a number");
    builder.SetXML(QStringLiteral("<CONCAT/>"));
    EXPECT_EQ(failureOf([&] { builder.CreateMainScript(name, QStringLiteral("AVI"), sync); }),
        "No target specified");
    // A text that does not parse leaves no document behind.
    EXPECT_NE(failureOf([&] {
        builder.SetXML(QStringLiteral("<CONCAT target='t'>"));
    }).find("Concatenation definition is corrupt: "),
        std::string::npos);
    EXPECT_EQ(failureOf([&] { builder.CreateMainScript(name, QStringLiteral("AVI"), sync); }),
        "No target specified");
    EXPECT_EQ(name, QStringLiteral("build"));
    EXPECT_EQ(readText(path), built);

    // A clip the renderer cannot open: the script is written, the call fails with the reason.
    builder.SetXML(concat(entry(QStringLiteral("missing.avi"), "0", "1", 0)));
    const std::string missing
        = failureOf([&] { builder.CreateMainScript(name, QStringLiteral("AVI"), sync); });
    EXPECT_NE(missing.find("Cannot measure the script " + path.toStdString()), std::string::npos)
        << missing;
    EXPECT_NE(missing.find("missing.avi"), std::string::npos) << missing;
    EXPECT_TRUE(readText(path).contains(QStringLiteral("missing.avi")));
    EXPECT_EQ(name, QStringLiteral("build"));
    EXPECT_DOUBLE_EQ(builder.duration(), 1.0);

    ClipBuilderObject homeless(media.path() + QStringLiteral("/no such folder"));
    homeless.SetXML(concat(entry(QStringLiteral("short.avi"), "0", "1", 0)));
    EXPECT_NE(failureOf([&] {
        homeless.CreateMainScript(name, QStringLiteral("AVI"), sync);
    }).find("Cannot write the script " + media.path().toStdString() + "/no such folder/build.avs"),
        std::string::npos);

    EXPECT_NE(failureOf([&] {
        builder.SetXML(QStringLiteral("<CONCAT target='t'/>"), QStringLiteral("<SEQUENCES>"));
    }).find("Sequence definition is corrupt: "),
        std::string::npos);
    double delay = 0;
    EXPECT_NE(failureOf([&] {
        builder.CreateEmbeddedScript(name, delay, QStringLiteral("<MULTIMEDIA"), false);
    }).find("Embed definition is corrupt"),
        std::string::npos);
    EXPECT_NE(failureOf([&] {
        builder.CreatePost(QStringLiteral("<POST version='1'"), name, path);
    }).find("Post definition is corrupt"),
        std::string::npos);
    EXPECT_TRUE(prompter->prompts.isEmpty());
}

// Sound only: the clip gets a black 320 x 240 picture as long as its sound, then 0-3 s of it
// play at 15 fps.
TEST_F(ClipBuilderTest, AudioOnlyProjectGetsAPictureAndMeasures)
{
    ClipBuilderObject builder(media.path());
    builder.SetXML(
        concat(entry(QStringLiteral("voice.wav"), "0", "3", 0))
            .replace(QStringLiteral("audioOnly='false'"), QStringLiteral("audioOnly='true'")));
    QString name = QStringLiteral("build");
    double sync = 0;
    const QString path = builder.CreateMainScript(name, QStringLiteral("AVI"), sync, 800, 600);
    const avs::Script script = avs::Script::fromFile(path);
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    EXPECT_EQ(script.info().width, 320);
    EXPECT_EQ(script.info().height, 240);
    EXPECT_EQ(script.info().frameCount, 45);
    EXPECT_EQ(script.info().audioSamples, 3 * 44100);
    EXPECT_DOUBLE_EQ(builder.duration(), 3.0);
}

TEST_F(ClipBuilderTest, AClipListWithoutEntriesWritesAScriptOfNoLength)
{
    ClipBuilderObject builder(media.path());
    builder.SetXML(concat({}));
    QString name = QStringLiteral("empty");
    double sync = 0;
    const QString path = builder.CreateMainScript(name, QStringLiteral("AVI"), sync);
    EXPECT_TRUE(readText(path).contains(QStringLiteral("\r\nout = \r\n")));
    EXPECT_EQ(builder.duration(), 0);
}

TEST_F(ClipBuilderTest, GetDurationMeasuresScriptsAndMediaFiles)
{
    ClipBuilderObject builder(media.path());
    const QString script = media.path() + QStringLiteral("/two.AVS");
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("return Trim2(AVISource(\"%1\"), 0, 30)\r\n")
                       .arg(AssemblyMedia::path(QStringLiteral("clip one.avi")))
                       .toUtf8());
    }
    const struct {
        QString file;
        double seconds;
    } cases[] = {
        { script, 30.0 / 25 },
        { AssemblyMedia::path(QStringLiteral("clip one.avi")), 13 },
        { AssemblyMedia::path(QStringLiteral("talk.wmv")), 21 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(builder.GetDuration(c.file), c.seconds, 0.1) << c.file.toStdString();

    EXPECT_NE(failureOf([&] {
        builder.GetDuration(media.path() + QStringLiteral("/none.wmv"));
    }).find("Cannot measure " + media.path().toStdString() + "/none.wmv"),
        std::string::npos);
    EXPECT_NE(failureOf([&] {
        builder.GetDuration(media.path() + QStringLiteral("/none.avs"));
    }).find("Cannot measure the script"),
        std::string::npos);
}

// Measuring a script or a media file on a share that stopped answering ends, with that
// reason, once the storage has not answered for the stall limit; the progress of a build
// whose target lies there is told as of nothing built yet, once that limit has passed.
TEST_F(ClipBuilderTest, MeasuringOnADeadShareEndsWithTheStoragesSilence)
{
    DeadShare share;
    ASSERT_TRUE(share.isValid()) << share.error().toStdString();
    constexpr int kStall = 2;
    avs::MediaProbe::setStallSeconds(kStall);
    ClipBuilderObject builder(media.path());
    Deadline deadline;
    for (const char* name : { "intro.avs", "talk.wmv" }) {
        deadline.step(std::string("measuring ") + name, 30);
        QElapsedTimer took;
        took.start();
        const std::string failure = failureOf([&] { builder.GetDuration(share.filePath(QLatin1String(name))); });
        EXPECT_NE(failure.find("its storage did not answer for 2 seconds"), std::string::npos) << failure;
        EXPECT_LT(took.elapsed(), (kStall + 5) * 1000) << name;
    }

    // The clips are read where they are; the build writes its target onto the share.
    builder.SetXML(concat(entry(QStringLiteral("short.avi"), "0", "1", 0), share.path()));
    QString name = QStringLiteral("build");
    double sync = 0;
    builder.CreateMainScript(name, QStringLiteral("AVI"), sync);
    ASSERT_DOUBLE_EQ(builder.duration(), 1.0);
    deadline.step("the progress of a build onto the share", 30);
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(builder.GetPercentComplete(), 1);
    EXPECT_LT(took.elapsed(), (kStall + 5) * 1000) << "the progress";
    deadline.done();
    avs::MediaProbe::setStallSeconds(0);
}

// The target's size against duration x 1100 bytes, rounded ties to even, within 1..100.
TEST_F(ClipBuilderTest, PercentCompleteFollowsTheTargetsSize)
{
    ClipBuilderObject builder(media.path());
    EXPECT_EQ(builder.GetPercentComplete(), 1); // nothing built yet

    builder.SetXML(concat(entry(QStringLiteral("short.avi"), "0", "1", 0)));
    QString name = QStringLiteral("build");
    double sync = 0;
    builder.CreateMainScript(name, QStringLiteral("AVI"), sync);
    ASSERT_DOUBLE_EQ(builder.duration(), 1.0);

    const QString target = media.path() + QStringLiteral("/out.avi");
    EXPECT_EQ(builder.GetPercentComplete(), 1); // no target yet
    const struct {
        qint64 bytes;
        short percent;
    } cases[] = { { 0, 1 }, { 550, 1 }, { 1100 * 50 + 550, 50 }, { 1100 * 51 + 550, 52 },
        { 1100 * 99, 99 }, { 1100 * 250, 100 } };
    for (const auto& c : cases) {
        writeBytes(target, c.bytes);
        EXPECT_EQ(builder.GetPercentComplete(), c.percent) << c.bytes;
    }
}

TEST(TranscodeArguments, AreTodaysGrammarWithNamesUnquoted)
{
    const struct {
        const char* source;
        const char* destination;
    } cases[] = { { "/m/in.wmv", "/m/out.avi" }, { "/m/my \"best\" take.mov", "/m/it's out.avi" } };
    for (const auto& c : cases) {
        const QString source = QString::fromUtf8(c.source);
        const QString destination = QString::fromUtf8(c.destination);
        EXPECT_EQ(ClipBuilderObject::transcodeArguments(source, destination),
            (QStringList { "-y", "-i", source, "-c:v", "msmpeg4v2", "-r", "15", "-b:v", "3000k",
                "-b:a", "320k", "-f", "avi", destination }));
    }
}

TEST_F(ClipBuilderTest, TranscodeWritesAnMpeg4V2AviAt15FramesPerSecond)
{
    ClipBuilderObject builder(media.path());
    const QString output = media.path() + QStringLiteral("/converted file.avi");
    builder.Transcode(AssemblyMedia::path(QStringLiteral("short.avi")), output);

    process::RunOptions probe;
    probe.program = AppFile(QStringLiteral("apps/ffprobe"));
    probe.arguments = { "-v", "error", "-select_streams", "v:0", "-show_entries",
        "stream=codec_name,r_frame_rate", "-of", "default=nw=1", output };
    probe.captureOutput = true;
    const process::RunResult r = process::runAndWait(probe);
    ASSERT_TRUE(r.succeeded()) << r.errorText.toStdString();
    EXPECT_EQ(QString::fromUtf8(r.standardOutput).trimmed().toStdString(),
        "codec_name=msmpeg4v2\nr_frame_rate=15/1");

    const std::string failed
        = failureOf([&] { builder.Transcode(media.path() + QStringLiteral("/none.wmv"), output); });
    EXPECT_NE(failed.find("ffmpeg could not convert " + media.path().toStdString()
                  + "/none.wmv (exit code"),
        std::string::npos)
        << failed;
    EXPECT_NE(failed.find("No such file"), std::string::npos) << failed;
}

} // namespace

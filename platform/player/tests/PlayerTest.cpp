#include "DeadShare.h"
#include "Deadline.h"
#include "FakeMediaPlayer.h"
#include "MediaProbe.h"
#include "PreviewFile.h"
#include "QtMediaPlayer.h"
#include "ScopedAppDir.h"
#include "Script.h"
#include "SharedMedia.h"
#include "SpecialFiles.h"
#include "StorageCall.h"
#include "WaitUntil.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// A main script over two clips, as the authoring program writes one: an AVI and a WMV
// brought to one format, cross-faded, then brought to the output rate.
const char* const kMainScript = R"(Import ("scripts/shared.avsi")

c0 = BilinearResize(AVISource("a.avi").ConvertToRGB32(),320,240)
c1 = ConvertToFormat(DirectShowSource("b.wmv"),c0).ConvertToRGB32()

c0 = Audiochannels(c0)==0?AudioDub(c0,BlankClip(stereo=true)):c0

out = Dissolve(Trim2(c0, Round(Framerate(c0)*0), Round(Framerate(c0)*2)) , ConvertToFormat(Trim2(c1, Round(Framerate(c1)*0), Round(Framerate(c1)*1.5)),c0), 10)
return ChangeFPS(out,15.0,true)
)";

// The script's length: 2 s of a.avi and 1.5 s of b.wmv, overlapping by 10 frames at 25 fps.
constexpr double kMainScriptSeconds = 2.0 + 1.5 - 10.0 / 25.0;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void setModified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime)) << path.toStdString();
}

// The clips, made once for the run's test processes.
const SharedMedia& clips()
{
    const QString lavfi = QStringLiteral("lavfi");
    static const SharedMedia set(
        QStringLiteral("orbette-player-test-media-%1"),
        {{"a.avi", {"-f", lavfi, "-i", "testsrc=size=160x120:rate=25", "-f", lavfi, "-i", "sine=sample_rate=44100",
                    "-t", "2", "-ac", "2", "-c:v", "mpeg4", "-c:a", "pcm_s16le"}},
         {"b.wmv", {"-f", lavfi, "-i", "testsrc=size=176x144:rate=30000/1001", "-f", lavfi, "-i",
                    "sine=sample_rate=22050", "-t", "1.5", "-c:v", "wmv2", "-c:a", "wmav2"}}});
    return set;
}

// The clips and the script are put in place once; every test works in the same folder and
// makes its own scripts when it changes them.
class Preview : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The build's application folder holds apps/ffmpeg, which the renderer runs.
        s_appDir = std::make_unique<ScopedAppDir>(QStringLiteral(ORBETTE_BUILD_APP_DIR));
        s_dir = std::make_unique<QTemporaryDir>();
        // Copies of the run's clips: a test may change what is in this folder.
        for (const char* name : {"a.avi", "b.wmv"}) {
            const QString error = clips().copy(name, file(name));
            if (!error.isEmpty())
                s_setupError += error + QStringLiteral("; ");
        }
        if (!writeFile(file("main.avs"), kMainScript))
            s_setupError += QStringLiteral("cannot write main.avs");
    }
    static void TearDownTestSuite()
    {
        s_dir.reset();
        s_appDir.reset();
    }

    void SetUp() override { ASSERT_TRUE(s_setupError.isEmpty()) << s_setupError.toStdString(); }

    static QString file(const QString& name) { return s_dir->filePath(name); }

    // A script of its own for a test that renders or changes it.
    static QString scriptCopy(const QString& name)
    {
        const QString path = file(name);
        EXPECT_TRUE(writeFile(path, kMainScript));
        return path;
    }

    static std::unique_ptr<ScopedAppDir> s_appDir;
    static std::unique_ptr<QTemporaryDir> s_dir;
    static QString s_setupError;
};

std::unique_ptr<ScopedAppDir> Preview::s_appDir;
std::unique_ptr<QTemporaryDir> Preview::s_dir;
QString Preview::s_setupError;

// --- PreviewFile -------------------------------------------------------------------------

TEST_F(Preview, RendersTheScriptBesideItToItsFullLength)
{
    const QString script = scriptCopy(QStringLiteral("full.avs"));
    const PreviewFile::Result result = PreviewFile::prepare(script);
    ASSERT_TRUE(result.ok()) << result.errorText.toStdString();
    EXPECT_EQ(result.path, file("full.preview.mp4"));
    EXPECT_TRUE(QFileInfo(result.path).size() > 0);
    EXPECT_FALSE(QFileInfo::exists(file("full.preview.part.mp4")));
    EXPECT_EQ(QDir(s_dir->path()).entryList({".full.preview*"}, QDir::Files | QDir::Hidden), QStringList());

    // The file ffmpeg wrote holds the whole script: its length is the script's.
    const avs::Script rendered = avs::Script::fromText(QStringLiteral("DirectShowSource(\"full.preview.mp4\")"),
                                                        s_dir->path());
    ASSERT_TRUE(rendered.isValid()) << rendered.errorText().toStdString();
    EXPECT_NEAR(rendered.duration(), kMainScriptSeconds, 0.1);
}

struct ReuseCase {
    const char* name;
    int previewAgeSeconds; // the preview's modification time minus the script's
    bool reused;
};
void PrintTo(const ReuseCase& c, std::ostream* out) { *out << c.name; }

class PreviewReuse : public Preview, public testing::WithParamInterface<ReuseCase> { };

TEST_P(PreviewReuse, IsKeptOnlyWhileNewerThanTheScript)
{
    const ReuseCase& c = GetParam();
    const QString script = scriptCopy(QStringLiteral("reuse-%1.avs").arg(QLatin1String(c.name)));
    const PreviewFile::Result first = PreviewFile::prepare(script);
    ASSERT_TRUE(first.ok()) << first.errorText.toStdString();

    const QDateTime scriptTime = QDateTime::currentDateTime().addSecs(-100);
    const QDateTime previewTime = scriptTime.addSecs(c.previewAgeSeconds);
    setModified(script, scriptTime);
    setModified(first.path, previewTime);

    const PreviewFile::Result second = PreviewFile::prepare(script);
    ASSERT_TRUE(second.ok()) << second.errorText.toStdString();
    EXPECT_EQ(second.path, first.path);
    const QDateTime now = QFileInfo(second.path).lastModified();
    if (c.reused)
        EXPECT_EQ(now, previewTime);
    else
        EXPECT_GT(now, scriptTime.addSecs(50)) << "the preview was not rendered again";
}

INSTANTIATE_TEST_SUITE_P(Ages, PreviewReuse,
                         testing::Values(ReuseCase{"newer", 10, true}, ReuseCase{"same", 0, false},
                                         ReuseCase{"older", -10, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Preview, AMediaFileIsPlayedAsItIs)
{
    const PreviewFile::Result result = PreviewFile::prepare(file("b.wmv"));
    ASSERT_TRUE(result.ok()) << result.errorText.toStdString();
    EXPECT_EQ(result.path, file("b.wmv"));
    EXPECT_FALSE(QFileInfo::exists(file("b.preview.mp4")));
}

struct FailureCase {
    const char* name;
    const char* script;  // nullptr: the script does not exist
    bool cancel;         // the render is cancelled
    const char* reason;  // in the error text
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class PreviewFailure : public Preview, public testing::WithParamInterface<FailureCase> { };

TEST_P(PreviewFailure, SaysWhyAndLeavesNoPreview)
{
    const FailureCase& c = GetParam();
    const QString script = file(QStringLiteral("fail-%1.avs").arg(QLatin1String(c.name)));
    if (c.script) {
        ASSERT_TRUE(writeFile(script, c.script));
    }
    avs::RenderOptions options;
    if (c.cancel)
        options.cancelRequested = [] { return true; };

    const PreviewFile::Result result = PreviewFile::prepare(script, options);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.path.isEmpty());
    EXPECT_TRUE(result.errorText.contains(QLatin1String(c.reason), Qt::CaseInsensitive))
        << result.errorText.toStdString();
    EXPECT_FALSE(QFileInfo::exists(PreviewFile::previewPath(script)));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("fail-%1.preview.part.mp4").arg(QLatin1String(c.name)))));
    EXPECT_EQ(QDir(s_dir->path()).entryList({QStringLiteral(".fail-%1.*").arg(QLatin1String(c.name))},
                                            QDir::Files | QDir::Hidden),
              QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewFailure,
    testing::Values(FailureCase{"missing", nullptr, false, "fail-missing.avs"},
                    FailureCase{"syntax", "c0 = AVISource(\"a.avi\"\nreturn c0 +", false, "line"},
                    FailureCase{"source", "AVISource(\"gone.avi\")", false, "gone.avi"},
                    FailureCase{"cancelled", kMainScript, true, "cancel"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Players -----------------------------------------------------------------------------

// What a player told its caller.
struct Observed {
    int loaded = 0;
    double loadedDuration = -1;
    int finished = 0;
    QStringList errors;
    QList<double> positions;
};

std::shared_ptr<Observed> observe(MediaPlayer& player)
{
    auto seen = std::make_shared<Observed>();
    QObject::connect(&player, &MediaPlayer::loaded, &player, [seen](double d) {
        ++seen->loaded;
        seen->loadedDuration = d;
    });
    QObject::connect(&player, &MediaPlayer::finished, &player, [seen] { ++seen->finished; });
    QObject::connect(&player, &MediaPlayer::errorOccurred, &player, [seen](const QString& t) { seen->errors << t; });
    QObject::connect(&player, &MediaPlayer::positionChanged, &player, [seen](double s) { seen->positions << s; });
    return seen;
}

// Lets time pass until the condition holds or the time is up; says whether it holds.
using WaitFor = std::function<bool(const std::function<bool()>&, int milliseconds)>;

// The rules callers of a player rely on, checked on the real player and on the fake alike:
// load, play forward, pause in place, seek, play to the end, stop back at the start.
void checkPlaysThrough(MediaPlayer& player, const QString& path, double expectedDuration, const WaitFor& waitFor)
{
    const auto seen = observe(player);
    player.open(path);
    ASSERT_TRUE(waitFor([&] { return player.isLoaded() || !seen->errors.isEmpty(); }, 20000)) << "not loaded";
    ASSERT_TRUE(seen->errors.isEmpty()) << seen->errors.join('\n').toStdString();
    EXPECT_EQ(seen->loaded, 1);
    EXPECT_DOUBLE_EQ(seen->loadedDuration, player.duration());
    EXPECT_NEAR(player.duration(), expectedDuration, 0.1);
    EXPECT_TRUE(player.errorText().isEmpty());

    player.play();
    ASSERT_TRUE(waitFor([&] { return player.position() > 0.5; }, 10000)) << "the position does not advance";
    EXPECT_TRUE(player.isPlaying());
    ASSERT_GE(seen->positions.size(), 2);
    for (qsizetype i = 1; i < seen->positions.size(); ++i)
        EXPECT_GE(seen->positions[i], seen->positions[i - 1]) << "while playing forward";

    player.pause();
    ASSERT_TRUE(waitFor([&] { return !player.isPlaying(); }, 5000));
    const double paused = player.position();
    waitFor([] { return false; }, 300);
    EXPECT_NEAR(player.position(), paused, 0.05) << "moved while paused";

    const double seekTo = player.duration() - 1.0;
    player.setPosition(seekTo);
    ASSERT_TRUE(waitFor([&] { return std::abs(player.position() - seekTo) < 0.1; }, 5000))
        << "seek to " << seekTo << " ended at " << player.position();

    player.play();
    ASSERT_TRUE(waitFor([&] { return seen->finished > 0; }, 10000)) << "did not reach the end";
    EXPECT_EQ(seen->finished, 1);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_NEAR(player.position(), player.duration(), 0.1);

    player.stop();
    ASSERT_TRUE(waitFor([&] { return player.position() == 0.0; }, 5000)) << "stop left it at " << player.position();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(seen->errors.isEmpty()) << seen->errors.join('\n').toStdString();
}

bool waitWithEvents(const std::function<bool()>& condition, int milliseconds)
{
    return QTest::qWaitFor(condition, milliseconds);
}

TEST_F(Preview, TheScriptsPreviewPlaysInTheQtPlayer)
{
    const QString script = file("main.avs");
    const PreviewFile::Result preview = PreviewFile::prepare(script);
    ASSERT_TRUE(preview.ok()) << preview.errorText.toStdString();
    const avs::Script parsed = avs::Script::fromFile(script);
    ASSERT_TRUE(parsed.isValid()) << parsed.errorText().toStdString();

    // Hidden, the widget still receives every decoded picture, which shows that the
    // pictures are decoded and not only the sound clock running.
    QVideoWidget widget;
    int pictures = 0;
    QObject::connect(widget.videoSink(), &QVideoSink::videoFrameChanged, &widget,
                     [&](const QVideoFrame& frame) { pictures += frame.isValid() ? 1 : 0; });
    QtMediaPlayer player;
    player.setVideoWidget(&widget);

    checkPlaysThrough(player, preview.path, kMainScriptSeconds, waitWithEvents);
    EXPECT_TRUE(player.hasVideo()) << "no decoder for the preview's pictures";
    EXPECT_GT(pictures, 10);
}

TEST(FakeMediaPlayer, KeepsTheRulesOfTheRealPlayer)
{
    FakeMediaPlayer player;
    player.durationOnOpen = 3.2;
    const WaitFor advance = [&](const std::function<bool()>& condition, int milliseconds) {
        for (int elapsed = 0; !condition() && elapsed < milliseconds; elapsed += 40)
            player.advance(0.04);
        return condition();
    };
    checkPlaysThrough(player, QStringLiteral("/media/x.mp4"), 3.2, advance);
    EXPECT_EQ(player.calls.first(), QStringLiteral("open /media/x.mp4"));
}

struct OpenFailure {
    const char* name;
    const char* fileName;
    const char* content; // nullptr: no file
    bool pipe = false; // a named pipe, which no one writes to
    const char* reason = nullptr; // what the error says after the path, when it is checked
};
void PrintTo(const OpenFailure& c, std::ostream* out) { *out << c.name; }

class QtPlayerFailure : public Preview, public testing::WithParamInterface<OpenFailure> { };

TEST_P(QtPlayerFailure, SaysWhyAndOpensTheNextFile)
{
    const OpenFailure& c = GetParam();
    const QString path = file(QLatin1String(c.fileName));
    if (c.content) {
        ASSERT_TRUE(writeFile(path, c.content));
    }
    if (c.pipe) {
        ASSERT_TRUE(testsupport::makePipe(path));
    }
    QtMediaPlayer player;
    const auto seen = observe(player);

    player.open(path);
    ASSERT_TRUE(waitWithEvents([&] { return !seen->errors.isEmpty() || player.isLoaded(); }, 20000));
    EXPECT_EQ(seen->errors.size(), 1) << seen->errors.join('\n').toStdString();
    EXPECT_TRUE(player.errorText().contains(path)) << player.errorText().toStdString();
    if (c.reason) {
        EXPECT_EQ(player.errorText(), path + QLatin1String(c.reason));
    }
    EXPECT_FALSE(player.isLoaded());
    EXPECT_EQ(player.duration(), 0.0);
    EXPECT_EQ(seen->loaded, 0);

    // A failed file leaves nothing behind that stops the next one.
    player.open(file("a.avi"));
    ASSERT_TRUE(waitWithEvents([&] { return player.isLoaded() || seen->errors.size() > 1; }, 20000));
    EXPECT_TRUE(player.errorText().isEmpty()) << player.errorText().toStdString();
    EXPECT_NEAR(player.duration(), 2.0, 0.1);
}

// A pipeline whose tries fail as the test says: a failing try is given a file that is no
// movie in place of the real one.
class FlakyPlayer : public QtMediaPlayer {
public:
    QString broken;
    QList<int> failingTries;
    mutable QList<int> tries;
    std::function<void(int attempt)> onTry; // as each try begins

protected:
    QUrl sourceFor(const QString& path, int attempt) const override
    {
        tries << attempt;
        if (onTry)
            onTry(attempt);
        return failingTries.contains(attempt) ? QUrl::fromLocalFile(broken) : QtMediaPlayer::sourceFor(path, attempt);
    }
};

// A file that fails once is tried once more, silently, and plays as asked; one that fails
// twice is reported once.
TEST_F(Preview, AFailedFileIsTriedOnceMoreBeforeItIsReported)
{
    const QString broken = file("broken.mp4");
    ASSERT_TRUE(writeFile(broken, "not a movie at all\n"));
    struct Case {
        const char* name;
        QList<int> failingTries;
        bool plays;
    };
    const Case cases[] = {{"first try fails", {0}, true}, {"both tries fail", {0, 1}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlakyPlayer player;
        player.broken = broken;
        player.failingTries = c.failingTries;
        const auto seen = observe(player);
        player.open(file("a.avi"));
        player.play();
        ASSERT_TRUE(waitWithEvents([&] { return player.isLoaded() || !seen->errors.isEmpty(); }, 20000));
        EXPECT_EQ(player.tries, (QList<int> {0, 1}));
        if (c.plays) {
            EXPECT_TRUE(seen->errors.isEmpty()) << seen->errors.join('\n').toStdString();
            EXPECT_EQ(seen->loaded, 1);
            EXPECT_TRUE(player.isLoaded());
            EXPECT_TRUE(player.isPlaying());
            EXPECT_NEAR(player.duration(), 2.0, 0.1);
        } else {
            ASSERT_EQ(seen->errors.size(), 1);
            EXPECT_TRUE(seen->errors.front().contains(file("a.avi"))) << seen->errors.front().toStdString();
            EXPECT_EQ(seen->loaded, 0);
            EXPECT_FALSE(player.isPlaying());
            // Nothing more comes once the failure is told.
            waitWithEvents([] { return false; }, 50);
            EXPECT_EQ(seen->errors.size(), 1);
            EXPECT_EQ(player.tries.size(), 2);
        }
    }
}

// GStreamer waits at most 300 ms for the thread of the player's video sink to take each
// picture, and a picture not taken stops the whole file. The window thread is busy longer
// now and then (the first picture converted on X11 sets up OpenGL); that must cost pictures,
// never the file, and the file must play on in its first pipeline, not in a retry.
TEST_F(Preview, ABusyWindowThreadCostsPicturesNotTheFile)
{
    FlakyPlayer player;
    QVideoSink shown;
    int pictures = 0;
    int stalls = 0;
    QObject::connect(&shown, &QVideoSink::videoFrameChanged, &shown, [&](const QVideoFrame& frame) {
        if (!frame.isValid())
            return;
        ++pictures;
        // Twice: one failure would be hidden by the retry.
        if (stalls < 2) {
            ++stalls;
            QThread::msleep(500);
        }
    });
    player.setVideoSink(&shown);
    const auto seen = observe(player);
    player.open(file("a.avi"));
    player.play();
    ASSERT_TRUE(waitWithEvents([&] { return seen->finished > 0 || !seen->errors.isEmpty(); }, 20000));
    EXPECT_TRUE(seen->errors.isEmpty()) << seen->errors.join('\n').toStdString();
    EXPECT_EQ(player.tries, (QList<int> {0})) << "the pipeline failed and was made again";
    EXPECT_EQ(stalls, 2);
    EXPECT_GT(pictures, 5);
}

// Play's opening of a file on a share that stopped answering, the look at a script and its
// preview, and the player's own opening, ask the storage as a reading does: each ends with
// that reason once the storage has not answered for the stall limit.
TEST(PlayOverADeadShare, EndsWithTheStoragesSilence)
{
    DeadShare share;
    ASSERT_TRUE(share.isValid()) << share.error().toStdString();
    constexpr int kStall = 2;
    avs::MediaProbe::setStallSeconds(kStall);
    const QString silence = QStringLiteral("its storage did not answer for %1 seconds").arg(kStall);
    Deadline deadline;
    for (const char* name : {"talk.avs", "take.mp4"}) {
        const QString path = share.filePath(QLatin1String(name));
        SCOPED_TRACE(name);
        deadline.step(std::string("preparing ") + name, 30);
        QElapsedTimer took;
        took.start();
        const PreviewFile::Result prepared = PreviewFile::prepare(path);
        EXPECT_FALSE(prepared.ok());
        EXPECT_EQ(prepared.errorText, avs::MediaProbe::stalledText(path));
        EXPECT_LT(took.elapsed(), (kStall + 3) * 1000);

        deadline.step(std::string("opening ") + name + " in the player", 30);
        QtMediaPlayer player;
        const auto seen = observe(player);
        took.restart();
        player.open(path);
        EXPECT_LT(took.elapsed(), (kStall + 3) * 1000);
        ASSERT_TRUE(waitWithEvents([&] { return !seen->errors.isEmpty(); }, 20000));
        EXPECT_EQ(player.errorText(), path + QStringLiteral(" cannot be read: ") + silence);
    }
    deadline.done();
    avs::MediaProbe::setStallSeconds(0);
}

// A file whose share stops answering as its first try fails: the look at it before the second
// try asks the storage by a call of its own, and the window's thread serves its events until
// that storage has not answered for the stall limit, which the player then tells.
TEST_F(Preview, ARetryOverAShareThatStopsAnsweringHoldsUpNoWindow)
{
    DeadShare share;
    ASSERT_TRUE(share.isValid()) << share.error().toStdString();
    QTemporaryDir served;
    ASSERT_TRUE(served.isValid());
    ASSERT_TRUE(QFile::copy(file("a.avi"), served.filePath("a.avi")));
    share.answer(served.path());
    const QString broken = file("broken-first.mp4");
    ASSERT_TRUE(writeFile(broken, "not a movie at all\n"));
    constexpr int kStall = 2;
    avs::MediaProbe::setStallSeconds(kStall);
    const auto defaultLimit = qScopeGuard([] { avs::MediaProbe::setStallSeconds(0); });
    FlakyPlayer player;
    player.broken = broken;
    player.failingTries = {0};
    player.onTry = [&share](int attempt) {
        if (attempt == 0)
            share.stopAnswering();
    };
    const auto seen = observe(player);
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    Deadline deadline;
    deadline.step("a retry over a share that stops answering", 30);
    const QString path = share.filePath("a.avi");
    player.open(path);
    player.play();
    sinceTick.start();
    tick.start(20);
    ASSERT_TRUE(waitWithEvents([&] { return !seen->errors.isEmpty() || player.isLoaded(); }, 20000));
    longestGap = std::max(longestGap, sinceTick.elapsed());
    tick.stop();
    deadline.done();
    EXPECT_LT(longestGap, 1000) << "the window's thread was held";
    EXPECT_EQ(player.tries, (QList<int> {0}));
    EXPECT_EQ(seen->errors, (QStringList {path + QStringLiteral(" cannot be read: its storage did not answer for %1 seconds").arg(kStall)}));
    share.answer(served.path());
    EXPECT_TRUE(testsupport::waitUntil([] { return storage::underWay() == 0; }, 10000));
}

INSTANTIATE_TEST_SUITE_P(Files, QtPlayerFailure,
                         testing::Values(OpenFailure{"missing", "none.mp4", nullptr, false, " does not exist."},
                                         OpenFailure{"pipe", "pipe.mp4", nullptr, true, " is not a regular file."},
                                         OpenFailure{"notMedia", "text.mp4", "not a movie at all\n"},
                                         OpenFailure{"empty", "empty.avi", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

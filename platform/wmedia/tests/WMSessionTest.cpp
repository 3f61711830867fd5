// A session that encodes a script on its own: the script is served by the renderer's
// program, which renders a long main script in parts; a server that fails says why; a
// session held by storage that stopped answering is not waited for.

#include "DeadShare.h"
#include "Process.h"
#include "WMProfile.h"
#include "WMSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

const QString kApp = QStringLiteral(ORBETTE_BUILD_APP_DIR);

process::RunResult run(const QString& program, const QStringList& arguments)
{
    process::RunOptions options;
    options.program = program;
    options.arguments = arguments;
    options.captureOutput = true;
    return process::runAndWait(options);
}

// A take as the capture writes them: 160 x 120 pictures at 15 a second and sound.
process::RunResult makeTake(const QString& path, const char* seconds)
{
    return run(kApp + "/apps/ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=15", "-f",
                                       "lavfi", "-i", "sine=sample_rate=22050", "-t", seconds, "-ac", "1", "-c:v",
                                       "mpeg4", "-c:a", "pcm_s16le", "-y", path});
}

// Lowers the number of files this process and the processes it starts may hold open, for
// the life of the object.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t limit)
    {
        m_ok = getrlimit(RLIMIT_NOFILE, &m_saved) == 0;
        struct rlimit lowered = m_saved;
        lowered.rlim_cur = limit;
        m_ok = m_ok && setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~OpenFileLimit()
    {
        if (m_ok)
            setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    bool ok() const { return m_ok; }

private:
    struct rlimit m_saved {};
    bool m_ok = false;
};

} // namespace

// A main script of 120 takes, each its own source as the script builder writes them: one
// graph would hold all 120 files open at once; in parts a run holds about 20. With fewer
// open files allowed than takes, the session still encodes every frame.
TEST(WMSession, AScriptOfManyTakesIsServedInParts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString take = dir.filePath(QStringLiteral("take.avi"));
    const process::RunResult made = makeTake(take, "0.4");
    ASSERT_TRUE(made.succeeded()) << made.standardError.toStdString();
    const int takes = 120;
    QString script;
    QStringList items;
    for (int i = 0; i < takes; ++i) {
        script += QStringLiteral("c%1 = AVISource(\"%2\")\r\n").arg(i).arg(take);
        items << QStringLiteral("Trim(c%1, 1, 4)").arg(i);
    }
    script += QStringLiteral("return Dissolve(%1, 2)\r\n").arg(items.join(QStringLiteral(", ")));
    const QString scriptPath = dir.filePath(QStringLiteral("main.avs"));
    QFile f(scriptPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(script.toUtf8()) > 0);
    f.close();

    wmedia::Profile profile;
    ASSERT_TRUE(profile.load(kApp + "/profiles/300.prx")) << profile.errorText().toStdString();
    profile.setVideoSize(160, 120);
    wmedia::Session session(kApp + "/apps/ffmpeg");
    session.setInput(scriptPath);
    session.setProfile(profile);
    const QString output = dir.filePath(QStringLiteral("out.wmv"));
    session.setOutputFile(output);
    ASSERT_TRUE(session.prepareToEncode()) << session.errorText().toStdString();
    {
        OpenFileLimit limit(100);
        ASSERT_TRUE(limit.ok());
        ASSERT_TRUE(session.start()) << session.errorText().toStdString();
        // Far beyond the seconds it needs: a session that hangs fails here, saying so.
        QDeadlineTimer deadline(std::chrono::minutes(2));
        while (session.runState() != wmedia::Session::Stopped && !deadline.hasExpired())
            QThread::msleep(20);
        if (session.runState() != wmedia::Session::Stopped) {
            session.stop();
            FAIL() << "the session was still running after two minutes";
        }
    }
    ASSERT_TRUE(session.succeeded()) << session.errorText().toStdString();

    // 120 takes of 4 frames overlapping by 2: 242 frames at 15 fps, encoded at the profile's
    // rate.
    const process::RunResult probed =
        run(kApp + "/apps/ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                     "stream=nb_read_frames,r_frame_rate", "-of", "default=nw=1", output});
    ASSERT_TRUE(probed.succeeded()) << probed.standardError.toStdString();
    const QString facts = QString::fromUtf8(probed.standardOutput);
    const qsizetype at = facts.indexOf(QStringLiteral("nb_read_frames="));
    ASSERT_GE(at, 0) << facts.toStdString();
    const qint64 frames = facts.mid(at + 15).section(QLatin1Char('\n'), 0, 0).toLongLong();
    const QString rate = facts.section(QStringLiteral("r_frame_rate="), 1).section(QLatin1Char('\n'), 0, 0);
    const QStringList parts = rate.split(QLatin1Char('/'));
    ASSERT_EQ(parts.size(), 2) << facts.toStdString();
    const double seconds = 242 / 15.0;
    EXPECT_NEAR(double(frames) * parts[1].toDouble() / parts[0].toDouble(), seconds, 0.2) << facts.toStdString();
}

// A served script fails on one side: the session names the side that failed first and
// its reason, not the other side's complaint. A source gone when the session starts
// stops the server, and the encoder then finds an empty input; an output that cannot be
// written stops the encoder, and the server then writes into a closed pipe. So it goes
// with either server: the renderer's program, or ffmpeg alone where that is missing.
TEST(WMSession, AFailedScriptSessionGivesTheReasonOfTheSideThatFailed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString take = dir.filePath(QStringLiteral("take.avi"));
    const process::RunResult made = makeTake(take, "10");
    ASSERT_TRUE(made.succeeded()) << made.standardError.toStdString();
    // Served as raw pictures this is megabytes: more than a pipe holds, so a server
    // whose encoder is gone finds its pipe closed.
    const QString scriptPath = dir.filePath(QStringLiteral("main.avs"));
    QFile f(scriptPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("c = AVISource(\"%1\")\r\nreturn Trim(c, 0, 149)\r\n").arg(take).toUtf8());
    f.close();
    // ffmpeg alone, in a folder without the renderer's program.
    const QString bare = dir.filePath(QStringLiteral("bare"));
    ASSERT_TRUE(QDir().mkpath(bare));
    ASSERT_TRUE(QFile::link(kApp + "/apps/ffmpeg", bare + "/ffmpeg"));

    wmedia::Profile profile;
    ASSERT_TRUE(profile.load(kApp + "/profiles/300.prx")) << profile.errorText().toStdString();
    profile.setVideoSize(160, 120);
    const struct {
        const char* name;
        bool sourceGone;
        QString output;
        const char* side;    // the start of the reason
        const char* names;   // what the reason names
    } cases[] = {
        {"source gone", true, dir.filePath(QStringLiteral("out.wmv")), "serving the script failed: ", "take.avi"},
        {"output folder missing", false, dir.filePath(QStringLiteral("none/out.wmv")), "ffmpeg failed: ",
         "none/out.wmv"},
    };
    for (const auto& c : cases) {
        for (const QString& ffmpeg : {kApp + "/apps/ffmpeg", bare + "/ffmpeg"}) {
            SCOPED_TRACE(std::string(c.name) + " with " + ffmpeg.toStdString());
            ASSERT_TRUE(QFile::exists(take));
            wmedia::Session session(ffmpeg);
            session.setInput(scriptPath);
            session.setProfile(profile);
            session.setOutputFile(c.output);
            ASSERT_TRUE(session.prepareToEncode()) << session.errorText().toStdString();
            const QString moved = take + QStringLiteral(".away");
            if (c.sourceGone)
                ASSERT_TRUE(QFile::rename(take, moved));
            ASSERT_TRUE(session.start()) << session.errorText().toStdString();
            QElapsedTimer clock;
            clock.start();
            while (session.runState() != wmedia::Session::Stopped && clock.elapsed() < 60000)
                QThread::msleep(20);
            if (c.sourceGone)
                ASSERT_TRUE(QFile::rename(moved, take));
            ASSERT_EQ(session.runState(), wmedia::Session::Stopped);
            EXPECT_FALSE(session.succeeded());
            const std::string error = session.errorText().toStdString();
            EXPECT_EQ(error.rfind(c.side, 0), 0u) << error;
            EXPECT_NE(error.find(c.names), std::string::npos) << error;
            EXPECT_EQ(error.find("startcode"), std::string::npos) << error;
            EXPECT_EQ(error.find("Broken pipe"), std::string::npos) << error;
        }
    }
}

// An encoder ended by a signal, or whose own program was (as a wrapper script reports it,
// by exit code 128 + the signal), says which signal ended it.
TEST(WMSession, AnEncoderEndedByASignalSaysWhich)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString input = dir.filePath(QStringLiteral("take.avi"));
    const process::RunResult made = makeTake(input, "1");
    ASSERT_TRUE(made.succeeded()) << made.standardError.toStdString();
    wmedia::Profile profile;
    ASSERT_TRUE(profile.load(kApp + "/profiles/300.prx")) << profile.errorText().toStdString();
    const QString ffmpeg = dir.filePath(QStringLiteral("ffmpeg"));
    for (const char* end : {"kill -KILL $$", "sh -c 'kill -KILL $$'; exit $?"}) {
        SCOPED_TRACE(end);
        QFile script(ffmpeg);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QByteArray("#!/bin/sh\n") + end + "\n");
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        wmedia::Session session(ffmpeg);
        session.setInput(input);
        session.setProfile(profile);
        session.setOutputFile(dir.filePath(QStringLiteral("out.wmv")));
        ASSERT_TRUE(session.prepareToEncode()) << session.errorText().toStdString();
        ASSERT_TRUE(session.start()) << session.errorText().toStdString();
        QElapsedTimer clock;
        clock.start();
        while (session.runState() != wmedia::Session::Stopped && clock.elapsed() < 60000)
            QThread::msleep(20);
        ASSERT_EQ(session.runState(), wmedia::Session::Stopped);
        EXPECT_FALSE(session.succeeded());
        EXPECT_TRUE(session.errorText().startsWith(QStringLiteral("ffmpeg failed: ended by signal 9 (Killed)")))
            << session.errorText().toStdString();
    }
}

// A session whose output share stops answering while it encodes: its ffmpeg cannot end (nor
// be reaped) until the share answers again. Stopped, the session is Stopped a moment after it
// was killed, saying that it was stopped; destroyed while it runs, it is gone a moment after
// the kill. Either way its processes are reaped once the share answers.
TEST(WMSession, ASessionHeldByADeadShareIsNotWaitedFor)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString scriptPath = dir.filePath(QStringLiteral("bars.avs"));
    QFile f(scriptPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("ColorBars(width = 320, height = 240)\r\n") > 0);
    f.close();
    wmedia::Profile profile;
    ASSERT_TRUE(profile.load(kApp + "/profiles/300.prx")) << profile.errorText().toStdString();
    DeadShare share;
    ASSERT_TRUE(share.isValid()) << share.error().toStdString();

    const auto waitFor = [](const std::function<bool()>& done, int ms) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms)
            QThread::msleep(20);
        return done();
    };
    const struct {
        const char* name;
        bool stopped; // else destroyed while it runs
    } rows[] = {{"stopped", true}, {"destroyed", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir served;
        ASSERT_TRUE(served.isValid());
        share.answer(served.path(), 20);
        const auto answerAgain = qScopeGuard([&] { share.answer(served.path()); });
        auto session = std::make_unique<wmedia::Session>(kApp + "/apps/ffmpeg");
        session->setInput(scriptPath);
        session->setProfile(profile);
        session->setOutputFile(share.filePath(QStringLiteral("out.wmv")));
        ASSERT_TRUE(session->prepareToEncode()) << session->errorText().toStdString();
        ASSERT_TRUE(session->start()) << session->errorText().toStdString();
        // Once it has written (as seen in the served folder, not through the share).
        ASSERT_TRUE(waitFor([&] {
            return session->runState() != wmedia::Session::Running
                || QFileInfo(served.filePath(QStringLiteral("out.wmv"))).size() > 0;
        }, 30000));
        ASSERT_EQ(session->runState(), wmedia::Session::Running) << session->errorText().toStdString();
        share.stopAnswering();
        QThread::msleep(300);
        const std::vector<qint64> ids = session->processIds();
        ASSERT_FALSE(ids.empty());

        QElapsedTimer clock;
        clock.start();
        if (row.stopped) {
            session->stop();
            EXPECT_TRUE(waitFor([&] { return session->runState() == wmedia::Session::Stopped; }, 30000));
            // The grace period (3 s) and the wait after the kill (1 s), with room to spare.
            EXPECT_LT(clock.elapsed(), 7000) << "the session waited for the share";
            EXPECT_FALSE(session->succeeded());
            EXPECT_TRUE(session->leftBehind());
            EXPECT_EQ(session->errorText(), QStringLiteral("the encoding was stopped"));
            EXPECT_TRUE(session->processIds().empty());
            // A session runs once, even when its processes were left to end by themselves.
            EXPECT_FALSE(session->prepareToEncode());
            EXPECT_EQ(session->errorText(), QStringLiteral("the session has already been started"));
            clock.restart();
        }
        session.reset();
        // The wait after the kill (1 s), with room to spare.
        EXPECT_LT(clock.elapsed(), 3000) << "the session waited for the share";

        share.answer(served.path());
        for (const qint64 id : ids)
            EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(id)); }, 10000))
                << "process " << id << " was not reaped";
    }
}

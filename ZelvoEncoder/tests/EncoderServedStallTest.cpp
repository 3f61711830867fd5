// A served encode (the script goes through a second ffmpeg into the run) whose outputs'
// folder is on a share that stops answering while the encode writes into it.

#include "Encoder.h"
#include "EncoderTask.h"
#include "TaskList.h"

#include "ChildProcesses.h"
#include "Deadline.h"
#include "DyingShareFolder.h"
#include "ScopedAppDir.h"
#include "WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

namespace {

const QString kApp = QStringLiteral(ORBETTE_BUILD_APP_DIR);

// The outputs' folder on a share that dies once the encode has written into it
// (DyingShareFolder). Should the encode still wait on the share well past the stall limit, the
// share answers again (from a thread of its own, as the test's may be held in a call on it)
// and the test aborts the encode, so that it reports what it saw rather than hanging.
class DyingOutputFolder : public DyingShareFolder {
public:
    // The stall limit, the grace period after the kill and the wait for the kill, with room
    // to spare.
    static constexpr int kEndsWithinMs = kStall * 1000 + 8000;

    ~DyingOutputFolder() { stopRescue(); }

    QString start()
    {
        const QString problem = DyingShareFolder::start();
        if (problem.isEmpty())
            rescue_ = std::thread([this] { rescueWhenStuck(); });
        return problem;
    }
    void dieOnceWritten()
    {
        if (DyingShareFolder::dieOnceWritten())
            diedAt_ = Clock::now().time_since_epoch().count();
    }
    // Whether the share had to answer again for the encode to end.
    bool rescued() const { return rescued_; }
    // The share answers again.
    void revive()
    {
        stopRescue();
        share.answer(served.path());
    }

private:
    using Clock = std::chrono::steady_clock;

    void rescueWhenStuck()
    {
        while (!stop_) {
            const Clock::rep at = diedAt_;
            const Clock::time_point died{Clock::duration(at)};
            if (at != 0 && Clock::now() - died > std::chrono::milliseconds(kEndsWithinMs)) {
                rescued_ = true;
                share.answer(served.path());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    void stopRescue()
    {
        stop_ = true;
        if (rescue_.joinable())
            rescue_.join();
    }

    std::thread rescue_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> rescued_{false};
    std::atomic<Clock::rep> diedAt_{0};
};

// The encode ends a moment after the stall limit although its ffmpeg cannot end, fails the
// output saying that the storage of its output stopped answering (not its sources'), and
// keeps the partial file until that storage answers, which then takes it away: nothing of
// the encode is left on the share, and its ffmpegs end.
TEST(EncoderServedStall, AServedEncodeWhoseOutputShareDiesNamesItsOutputAndLeavesNothing)
{
    DyingOutputFolder folder; // first: its share is mounted before any thread runs
    ASSERT_EQ(folder.start().toStdString(), "");
    const ScopedAppDir appDir(kApp);
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    // An hour of colour bars: the encode runs until the share dies.
    const QString scriptPath = local.filePath(QStringLiteral("hour.avs"));
    {
        QFile script(scriptPath);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly)) << script.errorString().toStdString();
        script.write("ColorBars(width = 320, height = 240)\n");
    }
    TaskList tasks;
    EncoderTask* task = tasks.add("flv", "", "", 100, 320, 240);
    // Two chains: the script's graph cannot feed this output, so the script is served.
    task->extraParams = QStringLiteral("-vf \"split[a][b];[a][b]vstack\"");

    const QString logPath = local.filePath(QStringLiteral("debug.txt"));
    Encoder encoder;
    encoder.Init(kApp, logPath);
    Deadline deadline;
    deadline.step("preparing an encode into a slow share", 30);
    encoder.PrepareEncode(scriptPath, folder.share.filePath(QStringLiteral("hour")), tasks.list(), 3600, true);
    deadline.done();
    ASSERT_FALSE(task->failed) << task->errorText.toStdString();

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        folder.dieOnceWritten();
        if (folder.rescued())
            encoder.Abort();
    });
    watch.start(20);
    deadline.step("a served encode whose output share dies", 60);
    encoder.Encode();
    deadline.done();
    watch.stop();

    ASSERT_TRUE(folder.died.isValid()) << "the encode ended before the share died: " << task->errorText.toStdString();
    const qint64 took = folder.died.elapsed();
    EXPECT_FALSE(folder.rescued()) << "the encode waited for the share";
    EXPECT_LT(took, DyingOutputFolder::kEndsWithinMs) << "the encode waited for the share";
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Serving ")) << "the encode was not served";
    EXPECT_TRUE(task->failed);
    EXPECT_TRUE(task->errorText.contains(QStringLiteral("the storage of its output stopped answering")))
        << task->errorText.toStdString();

    // Once the share answers again, what the encode left on it goes, and so do its ffmpegs,
    // which could not end while their calls on the share were held.
    folder.revive();
    EXPECT_TRUE(testsupport::waitUntil([&] { return folder.left().isEmpty(); }, 10000))
        << folder.left().join(' ').toStdString();
    EXPECT_TRUE(testsupport::waitUntil([] { return childrenOf(::getpid(), "ffmpeg").isEmpty(); }, 10000))
        << "an ffmpeg of the encode outlived it";
}

} // namespace

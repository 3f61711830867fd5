// The threads of the readings (the reading pool, the idle watch of ffmpeg's libraries) and
// the thread that ends the children when the program is ended are all ended by their owners
// as the program exits, before the libraries' destructors run, however the program exits;
// only a thread still in a call of storage that stopped answering is left, and it does
// nothing more.
#include "TestMedia.h"

#include "Process.h"
#include "ChildLimits.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ThreadsAtExit, AreEndedByTheirOwnersBeforeTheLibrariesDestructorsRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString clip = dir.filePath(QStringLiteral("clip.ts"));
    const QString other = dir.filePath(QStringLiteral("other.ts"));
    QString error;
    ASSERT_TRUE(TestMedia::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "1", "-c:v",
                                      "mpeg2video", clip},
                                     &error))
        << error.toStdString();
    ASSERT_TRUE(QFile::copy(clip, other));

    const struct {
        const char* mode;
        QStringList files;
        QByteArray left; // the threads alive at the end of the exit handlers, but the exiting one
    } rows[] = {
        {"return", {clip}, "end\n"},
        // The main thread waits for the thread that exits.
        {"exit-thread", {clip}, "probe main\nend\n"},
        // Its storage never answers: the pool's thread is not waited for.
        {"stalled", {clip, other}, "media input\nend\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        // A cache of its own, empty: the files are read, ffmpeg's libraries loaded.
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        process::RunOptions run;
        run.program = QStringLiteral(THREADS_AT_EXIT_PROBE);
        run.arguments = QStringList{QString::fromLatin1(row.mode)} + row.files;
        run.environment.insert(QStringLiteral("HOME"), home.path());
        run.environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        run.captureOutput = true;
        testsupport::boundByProgress(run);
        const process::RunResult r = process::runAndWait(run);
        EXPECT_EQ(r.outcome, process::Outcome::Finished) << r.errorText.toStdString();
        EXPECT_EQ(r.exitCode, 0) << r.standardError.toStdString();
        EXPECT_EQ(r.standardOutput.toStdString(), row.left.toStdString());
    }
}

} // namespace

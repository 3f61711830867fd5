#include "RecordingClaim.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A recording under its working name is given a visible name only once nothing writes it any
// more (its claim's lock is free), never replacing a file, and never removed while it holds
// anything.
TEST(RecordingClaim, ARecordingWhoseWriterIsGoneIsKeptUnderAFreeVisibleName)
{
    const struct {
        const char* name;
        QByteArray recorded;   // what the working file holds
        bool writerRuns;       // the claim is still held
        QStringList before;    // other files of the media folder
        QStringList after;     // the media folder afterwards
        const char* kept;      // "" for nothing kept
    } cases[] = {
        {"a writer gone", "pictures", false, {}, {"1 (recovered).avi"}, "1 (recovered).avi"},
        {"a writer still running", "pictures", true, {}, {".1.recording.avi"}, ""},
        {"names taken", "pictures", false, {"1 (recovered).avi", "1.avi"},
         {"1 (recovered 2).avi", "1 (recovered).avi", "1.avi"}, "1 (recovered 2).avi"},
        {"nothing recorded", "", false, {}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString claims = root.filePath(QStringLiteral("claims"));
        const QString media = root.filePath(QStringLiteral("media"));
        ASSERT_TRUE(QDir().mkpath(media));
        for (const QString& other : c.before)
            write(QDir(media).filePath(other), "another take");
        const QString working = RecordingClaim::workingName(QDir(media).filePath(QStringLiteral("1.avi")));
        EXPECT_EQ(working, QDir(media).filePath(QStringLiteral(".1.recording.avi")));
        auto claim = std::make_unique<RecordingClaim>(claims, working);
        ASSERT_TRUE(claim->isValid()) << claim->errorString().toStdString();
        write(working, c.recorded);
        if (!c.writerRuns)
            claim.reset(); // as the writer's end leaves it

        const QList<KeptRecording> kept = keepCutShortRecordings(claims);
        EXPECT_EQ(namesIn(media), c.after);
        for (const QString& other : c.before) {
            QFile file(QDir(media).filePath(other));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly) && file.readAll() == "another take") << other.toStdString();
        }
        if (*c.kept) {
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(kept[0].file, QDir(media).filePath(QLatin1String(c.kept)));
            EXPECT_TRUE(describeKeptRecording(kept[0]).endsWith(
                QStringLiteral(" was kept as \"%1\".").arg(QDir(media).filePath(QLatin1String(c.kept)))));
        } else {
            EXPECT_TRUE(kept.isEmpty());
        }
        // The claim goes with the recording it named, and stays while its writer runs.
        EXPECT_EQ(namesIn(claims).size(), c.writerRuns ? 1 : 0);
        // Found once: the next look finds nothing more.
        EXPECT_TRUE(keepCutShortRecordings(claims).isEmpty());
    }

    // One recorded under its own name keeps it, and is named once.
    QTemporaryDir root;
    const QString claims = root.filePath(QStringLiteral("claims"));
    const QString take = root.filePath(QStringLiteral("2.avi"));
    {
        const RecordingClaim written(claims, take); // its writer is gone at the brace
        ASSERT_TRUE(written.isValid());
        write(take, "pictures");
    }
    const QList<KeptRecording> kept = keepCutShortRecordings(claims);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].file, take);
    EXPECT_EQ(namesIn(root.path()), QStringList{QStringLiteral("2.avi")});
    EXPECT_TRUE(namesIn(claims).isEmpty());
    EXPECT_TRUE(keepCutShortRecordings(claims).isEmpty());
}

// Released, the claim goes: a recording given its final name is not looked at again.
TEST(RecordingClaim, AReleasedClaimLeavesNothing)
{
    QTemporaryDir root;
    const QString claims = root.filePath(QStringLiteral("claims"));
    RecordingClaim claim(claims, root.filePath(QStringLiteral(".1.recording.avi")));
    ASSERT_TRUE(claim.isValid());
    EXPECT_EQ(namesIn(claims).size(), 1);
    claim.release();
    EXPECT_FALSE(claim.isValid());
    EXPECT_TRUE(namesIn(claims).isEmpty());
}

} // namespace

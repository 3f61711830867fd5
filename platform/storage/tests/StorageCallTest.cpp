#include "DeadShare.h"
#include "Deadline.h"
#include "MediaProbe.h"
#include "PartialFile.h"
#include "StorageCall.h"
#include "WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <utility>

namespace {

constexpr int kStall = 2;
constexpr std::chrono::seconds kLimit(kStall);

bool put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// What the served folder holds, partial files included.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A call on a file of the share, what it gives when the share does not answer, and what the
// served folder holds once the share answered and the call went through.
struct Kind {
    const char* name;
    std::function<QString(const QString& share)> call; // "" when it succeeded, else why not
    QStringList after;                                 // what the served folder then holds
    QByteArray written;                                // what "w.txt" then holds
    // Made while the share still answers, before it stops: what the call works on.
    std::function<void(const QString& share)> before = {};
};

// The partial file that a row claims before the share stops answering, for its call.
PartialFile& claimed()
{
    static PartialFile partial;
    return partial;
}

// Claims "w.txt" on the share and writes "part" under its partial name.
void claimWritten(const QString& share)
{
    claimed() = PartialFile(share + "/w.txt");
    EXPECT_TRUE(claimed().isValid()) << claimed().errorString().toStdString();
    EXPECT_TRUE(put(claimed().path(), "part"));
}
void PrintTo(const Kind& k, std::ostream* out) { *out << k.name; }

class OnADeadShare : public testing::TestWithParam<Kind> { };

// Each kind of call on a share that stopped answering ends once its storage kept silent for
// the stall limit, with that reason, while the caller's timers run all along; the call then
// goes through once the share answers again.
TEST_P(OnADeadShare, EndsAtTheStallLimitWhileTheWindowsRunAndGoesThroughOnceItAnswers)
{
    const Kind& k = GetParam();
    DeadShare share;
    ASSERT_TRUE(share.isValid()) << share.error().toStdString();
    avs::MediaProbe::setStallSeconds(kStall);
    const auto restore = qScopeGuard([] { avs::MediaProbe::setStallSeconds(0); });
    QTemporaryDir served;
    ASSERT_TRUE(served.isValid());
    ASSERT_TRUE(put(served.filePath("a.txt"), "a"));
    ASSERT_TRUE(QDir(served.path()).mkpath("old/inner"));
    ASSERT_TRUE(put(served.filePath("old/inner/b.txt"), "b"));
    if (k.before) {
        share.answer(served.path());
        k.before(share.path());
        share.stopAnswering();
        ASSERT_FALSE(HasFailure());
    }

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    Deadline deadline;
    deadline.step(std::string(k.name) + " on a dead share", 30);
    QElapsedTimer took;
    took.start();
    sinceTick.start();
    tick.start(20);
    const QString result = k.call(share.path());
    longestGap = std::max(longestGap, sinceTick.elapsed());
    tick.stop();
    deadline.done();
    EXPECT_TRUE(result.endsWith(QStringLiteral(": ") + avs::MediaProbe::stalledReason())
                || result == avs::MediaProbe::stalledReason())
        << result.toStdString();
    EXPECT_GE(took.elapsed(), kStall * 1000 - 100);
    EXPECT_LT(took.elapsed(), (kStall + 2) * 1000);
    EXPECT_LT(longestGap, 500) << "the caller's thread was held";

    share.answer(served.path());
    EXPECT_TRUE(testsupport::waitUntil([&] { return storage::underWay() == 0 && entries(served.path()) == k.after; }, 10000))
        << entries(served.path()).join(' ').toStdString();
    if (!k.written.isEmpty())
        EXPECT_EQ(contents(served.filePath("w.txt")), k.written);
}

const QStringList kAsItWas = {"a.txt", "old"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, OnADeadShare,
    testing::Values(
        Kind{"look", [](const QString& s) { return storage::look(s + "/a.txt").reason; }, kAsItWas, {}},
        Kind{"whyUnreadable", [](const QString& s) { return storage::whyUnreadable(s + "/a.txt"); }, kAsItWas, {}},
        Kind{"remove", [](const QString& s) { return storage::remove(s + "/a.txt"); }, {"old"}, {}},
        Kind{"removeFolder", [](const QString& s) { return storage::removeFolder(s + "/old"); },
             {"a.txt"}, {}},
        Kind{"rename", [](const QString& s) { return storage::rename(s + "/a.txt", s + "/c.txt"); },
             {"c.txt", "old"}, {}},
        Kind{"makeFolder", [](const QString& s) { return storage::makeFolder(s + "/new/deeper"); },
             {"a.txt", "new", "old"}, {}},
        Kind{"writeWhole", [](const QString& s) { return storage::writeWhole(s + "/w.txt", "whole"); },
             {"a.txt", "old", "w.txt"}, "whole"},
        Kind{"commit",
             [](const QString&) {
                 const std::optional<QString> committed = storage::commitWithin(std::move(claimed()), kLimit);
                 return committed ? *committed : avs::MediaProbe::stalledReason();
             },
             {"a.txt", "old", "w.txt"}, "part", claimWritten},
        Kind{"discard",
             [](const QString&) {
                 return storage::discardWithin(std::move(claimed()), kLimit) ? QString()
                                                                              : avs::MediaProbe::stalledReason();
             },
             kAsItWas, {}, claimWritten}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Over a share that answers every call, slowly, a call of many calls (a file written whole:
// its folder looked at, its lock, its pieces, its sync and its rename) takes far longer than
// the stall limit and is waited for all the same: its storage answers.
TEST(OnASlowShare, ACallOfManyAnsweredStepsIsWaitedFor)
{
    DeadShare share;
    ASSERT_TRUE(share.isValid()) << share.error().toStdString();
    avs::MediaProbe::setStallSeconds(1);
    const auto restore = qScopeGuard([] { avs::MediaProbe::setStallSeconds(0); });
    QTemporaryDir served;
    ASSERT_TRUE(served.isValid());
    share.answer(served.path(), 250);
    const QByteArray bytes(4096, 'w');
    Deadline deadline;
    deadline.step("a whole file written over a slow share", 60);
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(storage::writeWhole(share.filePath("w.txt"), bytes), QString());
    EXPECT_GT(took.elapsed(), 2000) << "the share was not slow: the test shows nothing";
    EXPECT_EQ(storage::makeFolder(share.filePath("a/b/c")), QString());
    deadline.done();
    EXPECT_EQ(contents(served.filePath("w.txt")), bytes);
    EXPECT_EQ(entries(served.path()), (QStringList{"a", "w.txt"}));
}

} // namespace

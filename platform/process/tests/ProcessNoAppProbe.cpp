/*
 * Drives real /bin/sh children through a normal exit, a time-out, a cancel, large output and a
 * blocked read, one after the other. Each case builds its options with a shared helper, waits for
 * the child, and prints the outcome with what shows it, such as the exit code, byte counts or
 * whether the pid still exists. ProcessTest.cpp compares the printed text exactly and expects an
 * empty error stream, so wording, order and spacing here must change together with it.
 */
#include "Process.h"

#include "DeadShare.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string_view>

// Exercises runAndWait with no QCoreApplication in existence and prints one line per case.
namespace {

const char* outcomeName(process::Outcome outcome)
{
    switch (outcome) {
    case process::Outcome::Finished: return "Finished";
    case process::Outcome::StartFailed: return "StartFailed";
    case process::Outcome::TimedOut: return "TimedOut";
    case process::Outcome::Cancelled: return "Cancelled";
    case process::Outcome::Crashed: return "Crashed";
    }
    return "?";
}

process::RunOptions shell(const QString& script)
{
    process::RunOptions options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QStringLiteral("-c"), script};
    options.timeoutMs = 20000;
    options.captureOutput = true;
    return options;
}

// The child printed its pid first; it must neither run nor linger as a zombie.
const char* childState(const process::RunResult& result)
{
    // Output that is empty or not a number gives 0. It must not reach kill, where pid 0 means the
    // caller's whole process group.
    const pid_t pid = result.standardOutput.trimmed().toInt();
    if (pid <= 0)
        return "no-pid";
    // Signal 0 sends nothing and only checks that the pid exists; a zombie still passes, so "gone"
    // also means reaped.
    return (::kill(pid, 0) == -1 && errno == ESRCH) ? "gone" : "alive";
}

} // namespace

int main()
{
    // Made first, while the program runs no other thread.
    DeadShare share;
    auto exited = process::runAndWait(shell(QStringLiteral("printf out; printf err >&2; exit 3")));
    std::printf("exit %s %d %s %s\n", outcomeName(exited.outcome), exited.exitCode,
                exited.standardOutput.constData(), exited.standardError.constData());

    // exec keeps the shell's pid, so the number printed by $$ is that of sleep.
    auto timeout = shell(QStringLiteral("echo $$; exec sleep 30"));
    timeout.timeoutMs = 300;
    const auto timedOut = process::runAndWait(timeout);
    std::printf("timeout %s %s\n", outcomeName(timedOut.outcome), childState(timedOut));

    auto cancel = shell(QStringLiteral("echo $$; exec sleep 30"));
    int polls = 0;
    cancel.cancelRequested = [&] { return ++polls >= 5; };
    const auto cancelled = process::runAndWait(cancel);
    std::printf("cancel %s %s\n", outcomeName(cancelled.outcome), childState(cancelled));

    auto big = shell(QStringLiteral("head -c 5000000 /dev/zero; head -c 3000000 /dev/zero >&2"));
    qsizetype chunked = 0;
    // Counts standard output alone: 5000000 is expected here, without the 3000000 bytes of
    // standard error.
    big.onOutput = [&](const QByteArray& chunk) { chunked += chunk.size(); };
    const auto bigResult = process::runAndWait(big);
    std::printf("big %s %lld %lld %lld\n", outcomeName(bigResult.outcome),
                qlonglong(bigResult.standardOutput.size()),
                qlonglong(bigResult.standardError.size()), qlonglong(chunked));

    // A child held in a call on storage that does not answer: the wait ends all the same, and
    // the child is reaped once the storage answers.
    auto held = shell(QStringLiteral("echo $$; exec cat \"$0\""));
    // The first argument after an sh -c script becomes its $0, the file that cat opens.
    held.arguments << share.filePath(QStringLiteral("talk.mts"));
    QElapsedTimer clock;
    clock.start();
    held.cancelRequested = [&] { return clock.elapsed() > 1000; };
    const auto heldResult = share.isValid() ? process::runAndWait(held) : process::RunResult{};
    const bool quick = clock.elapsed() < 9000;
    // Looked at before the release, since the child may end and be reaped at any moment after it.
    const bool left = heldResult.leftBehind && std::string_view(childState(heldResult)) == "alive";
    share.release();
    bool reaped = false;
    // Up to 100 looks, 100 ms apart, so about 10 s. This thread only sleeps in between, so the
    // reaping cannot depend on it.
    for (int k = 0; k < 100 && !reaped; ++k) {
        reaped = std::string_view(childState(heldResult)) == "gone";
        if (!reaped)
            QThread::msleep(100);
    }
    std::printf("held %s %s %s\n", outcomeName(heldResult.outcome),
                !share.isValid() ? qPrintable(share.error()) : quick && left ? "left" : "waited",
                reaped ? "reaped" : "unreaped");
    // Returns 0 whatever the cases showed; the printed lines carry the verdict.
    return 0;
}

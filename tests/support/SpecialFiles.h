#pragma once

// Names that lead to no regular file, made for real: a named pipe that no one
// writes to and a listening Unix socket. A reader that opens such a pipe
// without care waits in open() for ever; PipeWatchdog lets a test end that
// wait after a deadline and say so, instead of hanging until the test run's
// own time-out. NameSwapper keeps renaming a pipe and a regular file over one
// name, for readers that check a name and then open it.

#include "Deadline.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

inline bool makePipe(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// A Unix socket bound at `path` for the object's lifetime.
class SocketFile {
public:
    explicit SocketFile(const QString& path)
        : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (fd_ < 0 || size_t(name.size()) >= sizeof address.sun_path)
            return;
        std::copy(name.begin(), name.end(), address.sun_path);
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
            && ::listen(fd_, 1) == 0;
    }
    ~SocketFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SocketFile(const SocketFile&) = delete;
    SocketFile& operator=(const SocketFile&) = delete;
    bool isValid() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

// Watches a named pipe while it lives: when someone still has it open, or
// waits to open it, for reading after `ms` milliseconds, the watchdog opens
// it for writing and closes it again, which ends that wait (the reader then
// sees an empty stream), and fired() becomes true.
class PipeWatchdog {
public:
    PipeWatchdog(const QString& pipe, int ms)
        : pipe_(QFile::encodeName(pipe))
        , thread_([this, ms] {
            std::unique_lock<std::mutex> lock(mutex_);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            if (stop_.wait_until(lock, deadline, [this] { return stopping_; }))
                return;
            // Until the reader is gone: a reader that opens the pipe again waits again.
            while (!stopping_) {
                // Opening for writing succeeds only while someone has the pipe open for
                // reading; the name may lead to a regular file for a while (a test's other case).
                struct stat info {};
                const int fd = ::open(pipe_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode))
                        fired_ = true;
                    ::close(fd);
                }
                stop_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping_; });
            }
        })
    {
    }
    ~PipeWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        stop_.notify_all();
        thread_.join();
    }
    PipeWatchdog(const PipeWatchdog&) = delete;
    PipeWatchdog& operator=(const PipeWatchdog&) = delete;

    // Whether some reader had to be released from its wait.
    bool fired() const { return fired_; }

private:
    QByteArray pipe_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::atomic<bool> fired_ {false};
    std::thread thread_;
};

// Renames a named pipe and a regular file over `path` in turn, on a thread of
// its own, while it lives: a reader that checks the name and opens it a moment
// later may open the other one. The name always leads to one of the two (each
// is linked under a name of its own and renamed over `path`), and no one ever
// writes to the pipe.
class NameSwapper {
public:
    NameSwapper(const QString& path, const QByteArray& content)
        : path_(QFile::encodeName(path))
        , regular_(path_ + ".regular")
        , pipe_(path_ + ".pipe")
        , next_(path_ + ".next")
    {
        QFile file(QFile::decodeName(regular_));
        valid_ = file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
        file.close();
        valid_ = valid_ && ::mkfifo(pipe_.constData(), 0600) == 0 && swapIn(regular_);
        if (valid_)
            thread_ = std::thread([this] {
                while (!stopping_) {
                    if (!swapIn(pipe_) || !swapIn(regular_)) {
                        failed_ = true;
                        return;
                    }
                }
            });
    }
    ~NameSwapper()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    NameSwapper(const NameSwapper&) = delete;
    NameSwapper& operator=(const NameSwapper&) = delete;

    bool isValid() const { return valid_ && !failed_; }
    // How often the name has changed so far.
    long swaps() const { return swaps_; }

private:
    bool swapIn(const QByteArray& from)
    {
        if (::link(from.constData(), next_.constData()) != 0 || ::rename(next_.constData(), path_.constData()) != 0)
            return false;
        ++swaps_;
        return true;
    }

    QByteArray path_, regular_, pipe_, next_;
    bool valid_ = false;
    std::atomic<bool> stopping_ {false};
    std::atomic<bool> failed_ {false};
    std::atomic<long> swaps_ {0};
    std::thread thread_;
};

// Reads the swapper's name through `read`, which gives what it read, or
// nothing with its refusal: `times` times, and then on until the name has
// changed during `overlaps` reads, for at most 5 seconds (the moment between
// the check of a name and its opening is short; with few cores the name
// changes only while the reader is off its core, which meets that moment less
// often). Every read must give `bytes` or be refused with `refusal`, both
// must happen, and a read that waits (for a writer of the pipe) ends the test
// program within two minutes.
template <typename Read>
void expectWholeReadsOrRefusals(const NameSwapper& swapper, int times, int overlaps, const QByteArray& bytes,
    const QString& refusal, Read read)
{
    int whole = 0, refused = 0, wrong = 0, overlapped = 0;
    QStringList examples; // the first few wrong ones: what was read, or the refusal
    Deadline deadline;
    deadline.step("reads of a name swapped between a pipe and a regular file", 120);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int i = 0; (i < times || overlapped < overlaps) && swapper.isValid(); ++i) {
        if (i >= times && std::chrono::steady_clock::now() > until)
            break;
        QString why;
        const long before = swapper.swaps();
        const std::optional<QByteArray> got = read(&why);
        if (swapper.swaps() != before)
            ++overlapped;
        if (got && *got == bytes) {
            ++whole;
        } else if (!got && why == refusal) {
            ++refused;
        } else {
            ++wrong;
            if (examples.size() < 5)
                examples << (got ? QStringLiteral("read \"%1\"").arg(QString::fromUtf8(*got)) : why);
        }
    }
    deadline.done();
    EXPECT_TRUE(swapper.isValid());
    EXPECT_EQ(wrong, 0) << overlapped << " reads overlapped a swap; the first wrong ones:\n"
                        << examples.join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(whole + refused, times);
    EXPECT_GT(whole, 0);
    EXPECT_GT(refused, 0);
}

} // namespace testsupport

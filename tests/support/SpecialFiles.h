#pragma once

// Names that lead to no regular file, made for real: a named pipe that no one
// writes to and a listening Unix socket. A reader that opens such a pipe
// without care waits in open() for ever; PipeWatchdog lets a test end that
// wait after a deadline and say so, instead of hanging until the test run's
// own time-out.

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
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

} // namespace testsupport

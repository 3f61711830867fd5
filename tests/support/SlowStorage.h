#pragma once

// Storage that stands in for a slow share, one that stops answering (its reads, or all of it
// from the start), one that fails midway, or a file that grows while it is read, under a
// media reading that reads through a stand-in (avs::MediaReading::setStorage, setOpening):
// each read of the file goes through function(), each opening through opening().

#include <QByteArray>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

class SlowStorage {
public:
    enum class Pace {
        Steady,     // a few kB at a time, every few hundredths of a second: slow, but every byte comes
        StopsAfter, // the bytes up to `amount`, then no answer until release()
        Trickle,    // every read answered whole, at `amount` bytes a second: a large one takes long
        FailsAfter, // the bytes up to `amount`; reads past them fail (EIO)
        Dead,       // no answer at all, the file's opening included, until release()
        Grows,      // every byte; each read makes the file `amount` bytes longer (its own first
                    // bytes again, written at its end), up to 64 MB more
    };

    // `file`: for Grows, the file read.
    explicit SlowStorage(Pace pace, qint64 amount = 0, const QString& file = QString())
        : pace_(pace), amount_(amount), file_(QFile::encodeName(file))
    {
    }
    ~SlowStorage() { release(); }
    SlowStorage(const SlowStorage&) = delete;
    SlowStorage& operator=(const SlowStorage&) = delete;

    // Reads up to `size` bytes from `offset` of the file open on `fd`: their count, 0 at the
    // end, or minus an errno (a read held back gives -EIO once released).
    std::function<qint64(int fd, unsigned char* buffer, qint64 size, qint64 offset)> function()
    {
        return [this](int fd, unsigned char* buffer, qint64 size, qint64 offset) -> qint64 {
            switch (pace_) {
            case Pace::Steady:
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                size = std::min<qint64>(size, 8192);
                break;
            case Pace::StopsAfter:
            case Pace::Dead:
                if (offset + size > amount_ || pace_ == Pace::Dead) {
                    if (offset >= amount_ || pace_ == Pace::Dead)
                        return holdBack(-EIO);
                    size = amount_ - offset;
                }
                break;
            case Pace::Trickle:
                std::this_thread::sleep_for(std::chrono::microseconds(size * 1000000 / amount_));
                break;
            case Pace::FailsAfter:
                if (offset + size > amount_) {
                    if (offset >= amount_)
                        return -EIO;
                    size = amount_ - offset;
                }
                break;
            case Pace::Grows:
                grow(fd);
                break;
            }
            const ssize_t n = ::pread(fd, buffer, size_t(size), off_t(offset));
            if (n > 0)
                delivered_ += n;
            return n < 0 ? -errno : n;
        };
    }
    // Answers the opening of a file: at once, or for Dead, not until release() (then it
    // fails as a share that went away does).
    std::function<int(const QByteArray& path)> opening()
    {
        return [this](const QByteArray&) { return pace_ == Pace::Dead ? holdBack(-ENOTCONN) : 0; };
    }
    // Whether a read or an opening is being held back now.
    bool holdsBack()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return heldBack_ > 0;
    }
    // How many are held back now.
    int heldBack()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return heldBack_;
    }
    // Lets every read held back end, failing, and waits until they have; later reads past
    // the bytes answered fail at once.
    void release()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return heldBack_ == 0; });
    }
    // The bytes handed over so far.
    qint64 delivered() const { return delivered_; }

private:
    qint64 holdBack(qint64 answer)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++heldBack_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        --heldBack_;
        changed_.notify_all();
        return answer;
    }
    void grow(int fd)
    {
        if (grown_ >= (qint64(64) << 20))
            return;
        QByteArray bytes(amount_, Qt::Uninitialized);
        const ssize_t n = ::pread(fd, bytes.data(), size_t(amount_), 0);
        const int out = ::open(file_.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (n > 0 && out >= 0 && ::write(out, bytes.constData(), size_t(n)) == n)
            grown_ += n;
        if (out >= 0)
            ::close(out);
    }

    Pace pace_;
    qint64 amount_;
    QByteArray file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    int heldBack_ = 0;
    std::atomic<qint64> delivered_{0};
    qint64 grown_ = 0;
};

// What inputWhileStalled saw.
struct StalledInput {
    // The input was made while the storage held a read back, after the window had repainted
    // and a timer had ticked meanwhile.
    bool made = false;
    qint64 msToEnd = -1; // from the input to the end of the work
};

// Runs `work`, which reads a file through `storage` (of pace StopsAfter or Dead). From a timer
// that runs inside it, once a read is held back and `window()` gives a visible widget: asks
// the widget to repaint, and once it has, and the timer has ticked a few times more, makes
// `input` on it (queued user input, which `input` may precede by looking at the widget).
// Work that reads on the window's own thread never gets there.
inline StalledInput inputWhileStalled(SlowStorage& storage, const std::function<void()>& work,
                                      const std::function<QWidget*()>& window,
                                      const std::function<void(QWidget*)>& input)
{
    class PaintCounter : public QObject {
    public:
        int paints = 0;

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    };
    StalledInput seen;
    PaintCounter counter;
    QPointer<QWidget> watched;
    int paintsBefore = 0;
    int ticks = 0;
    QElapsedTimer sinceInput;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (seen.made || !storage.holdsBack())
            return;
        if (!watched) {
            QWidget* shown = window();
            if (!shown || !shown->isVisible())
                return;
            watched = shown;
            watched->installEventFilter(&counter);
            paintsBefore = counter.paints;
            watched->update();
            return;
        }
        if (counter.paints > paintsBefore && ++ticks >= 5) {
            input(watched);
            seen.made = true;
            sinceInput.start();
        }
    });
    poll.start(10);
    work();
    poll.stop();
    if (seen.made)
        seen.msToEnd = sinceInput.elapsed();
    if (watched)
        watched->removeEventFilter(&counter);
    return seen;
}

// Whether the window answered while the read was held back, and the work ended within
// moments of the input.
inline ::testing::AssertionResult answeredAndEndedSoon(const StalledInput& seen)
{
    if (!seen.made)
        return ::testing::AssertionFailure()
               << "the windows did not repaint or run their timers while the file was read";
    if (seen.msToEnd >= 3000)
        return ::testing::AssertionFailure() << "the reading went on for " << seen.msToEnd << " ms after the input";
    return ::testing::AssertionSuccess();
}

} // namespace testsupport

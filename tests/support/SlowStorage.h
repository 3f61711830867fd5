#pragma once

// Storage that stands in for a slow share, or for one that stops answering, under a media
// reading that reads through a stand-in (avs::MediaReading::setStorage): each read of the
// file goes through function().

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace testsupport {

class SlowStorage {
public:
    enum class Pace {
        Steady,     // a few kB at a time, every few hundredths of a second: slow, but every byte comes
        StopsAfter, // the bytes up to `answered`, then no answer until release()
    };

    explicit SlowStorage(Pace pace, qint64 answered = 0) : pace_(pace), answered_(answered) { }
    ~SlowStorage() { release(); }
    SlowStorage(const SlowStorage&) = delete;
    SlowStorage& operator=(const SlowStorage&) = delete;

    // Reads up to `size` bytes from `offset` of the file open on `fd`: their count, 0 at the
    // end, or minus an errno (a read held back gives -EIO once released).
    std::function<qint64(int fd, unsigned char* buffer, qint64 size, qint64 offset)> function()
    {
        return [this](int fd, unsigned char* buffer, qint64 size, qint64 offset) -> qint64 {
            if (pace_ == Pace::Steady) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                size = std::min<qint64>(size, 8192);
            } else if (offset + size > answered_) {
                if (offset >= answered_) {
                    std::unique_lock<std::mutex> lock(mutex_);
                    ++heldBack_;
                    changed_.notify_all();
                    changed_.wait(lock, [this] { return released_; });
                    --heldBack_;
                    changed_.notify_all();
                    return -EIO;
                }
                size = answered_ - offset;
            }
            const ssize_t n = ::pread(fd, buffer, size_t(size), off_t(offset));
            return n < 0 ? -errno : n;
        };
    }
    // Whether a read is being held back now.
    bool holdsBack()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return heldBack_ > 0;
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

private:
    Pace pace_;
    qint64 answered_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    int heldBack_ = 0;
};

// What inputWhileStalled saw.
struct StalledInput {
    // The input was made while the storage held a read back, after the window had repainted
    // and a timer had ticked meanwhile.
    bool made = false;
    qint64 msToEnd = -1; // from the input to the end of the work
};

// Runs `work`, which reads a file through `storage` (of pace StopsAfter). From a timer that
// runs inside it, once a read is held back and `window()` gives a visible widget: asks the
// widget to repaint, and once it has, and the timer has ticked a few times more, makes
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

#include "MediaInput.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace avs {

namespace {

using Clock = std::chrono::steady_clock;

// The most one request asks of the storage: at 10 kB a second it comes within the stall
// limit. Reads that follow one another are asked for this much at a time.
constexpr int64_t kWindowSize = 256 * 1024;
// How often a wait for the storage looks at a request to cancel.
constexpr auto kCancelLook = std::chrono::milliseconds(50);

int64_t readFile(int fd, uint8_t* buffer, int64_t size, int64_t offset)
{
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, size_t(size), off_t(offset));
        if (n >= 0)
            return n;
        if (errno != EINTR)
            return -errno;
    }
}

} // namespace

// The thread that reads for the input, one request at a time. A request the input gave up
// on (the storage stalled, the reading was cancelled) is left to end whenever the storage
// answers: the thread then closes its own descriptor and ends, touching nothing else.
struct FileInput::Worker {
    std::mutex mutex;
    std::condition_variable changed;
    int fd = -1;
    MediaReadingState::Storage storage;
    std::vector<uint8_t> window = std::vector<uint8_t>(size_t(kWindowSize));
    bool pending = false;
    bool answered = false;
    bool quit = false;
    bool abandoned = false;
    int64_t offset = 0;
    int64_t size = 0;
    int64_t result = 0;
    std::thread thread;

    static void run(std::shared_ptr<Worker> w)
    {
        pthread_setname_np(pthread_self(), "media input");
        std::unique_lock<std::mutex> lock(w->mutex);
        for (;;) {
            w->changed.wait(lock, [&] { return w->pending || w->quit; });
            if (w->quit)
                break;
            const int64_t offset = w->offset;
            const int64_t size = w->size;
            lock.unlock();
            const int64_t n = w->storage ? w->storage(w->fd, w->window.data(), size, offset)
                                         : readFile(w->fd, w->window.data(), size, offset);
            lock.lock();
            w->result = n;
            w->pending = false;
            w->answered = true;
            if (w->abandoned)
                break;
            w->changed.notify_all();
        }
        ::close(w->fd);
        w->fd = -1;
    }
};

FileInput::FileInput(int fd, int stallSeconds, std::shared_ptr<MediaReadingState> state)
    : m_state(std::move(state)), m_worker(std::make_shared<Worker>()), m_stallSeconds(stallSeconds)
{
    struct stat info {};
    if (::fstat(fd, &info) == 0)
        m_size = int64_t(info.st_size);
    else
        m_size = -errno;
    if (m_state) {
        m_state->fileSize = std::max<int64_t>(m_size, 0);
        m_worker->storage = m_state->currentStorage();
    }
    m_worker->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (m_worker->fd < 0) {
        m_failure = -errno;
        return;
    }
    m_worker->thread = std::thread(Worker::run, m_worker);
}

FileInput::~FileInput()
{
    // A thread that never started has no descriptor; one that was left closes its own.
    if (!m_worker->thread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(m_worker->mutex);
        m_worker->quit = true;
    }
    m_worker->changed.notify_all();
    m_worker->thread.join();
}

bool FileInput::cancelled() const
{
    return m_state && m_state->cancelled.load();
}

int64_t FileInput::size()
{
    return m_size;
}

int64_t FileInput::fetch(int64_t offset, int64_t size)
{
    Worker& w = *m_worker;
    std::unique_lock<std::mutex> lock(w.mutex);
    w.offset = offset;
    w.size = size;
    w.pending = true;
    w.answered = false;
    w.changed.notify_all();
    const Clock::time_point due = Clock::now() + std::chrono::seconds(m_stallSeconds);
    while (!w.answered) {
        const bool cancel = cancelled();
        if (cancel || Clock::now() >= due) {
            // The thread ends once the storage answers; nothing waits for it.
            w.abandoned = true;
            w.thread.detach();
            m_failure = cancel ? -ECANCELED : -ETIMEDOUT;
            return m_failure;
        }
        w.changed.wait_for(lock, std::min<Clock::duration>(kCancelLook, due - Clock::now()));
    }
    return w.result;
}

int64_t FileInput::readAt(int64_t offset, uint8_t* buffer, int64_t size)
{
    if (m_failure != 0)
        return m_failure;
    if (cancelled())
        return -ECANCELED;
    if (size <= 0 || offset < 0)
        return size < 0 || offset < 0 ? -EINVAL : 0;
    if (offset < m_windowStart || offset >= m_windowStart + m_windowLength) {
        const int64_t ask = offset == m_nextSequential ? kWindowSize : std::min(size, kWindowSize);
        const int64_t got = fetch(offset, ask);
        if (got <= 0) {
            m_windowLength = 0;
            return got;
        }
        m_windowStart = offset;
        m_windowLength = got;
    }
    const int64_t n = std::min(size, m_windowStart + m_windowLength - offset);
    std::memcpy(buffer, m_worker->window.data() + (offset - m_windowStart), size_t(n));
    m_nextSequential = offset + n;
    if (m_state) {
        int64_t furthest = m_state->bytesRead.load();
        while (offset + n > furthest && !m_state->bytesRead.compare_exchange_weak(furthest, offset + n)) {
        }
    }
    return n;
}

} // namespace avs

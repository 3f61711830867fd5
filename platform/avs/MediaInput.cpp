#include "MediaInput.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

namespace avs {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait for the storage looks at a request to cancel.
constexpr auto kCancelLook = std::chrono::milliseconds(50);
// The requests of the storage: at least a page, at most kMostPiece. Each asks no more than
// the storage hands over in kCallShare of the stall limit, and no less than the one before
// it when that one was answered in full: a request answered in full within kCallShare of the
// limit grows the next by what came, up to what the storage handed over in that share at the
// pace it came, so that storage slow to answer but answering in full (each call takes its
// time, whatever its size) is read in as few requests as quick storage; one answered in full
// more slowly keeps its size (it came, within the stall limit); one answered in part asks for
// what came (what the storage hands over a request). A request asks that much wherever the
// reading reads (a header read in places too), and what it brings is kept: nothing read is
// asked for again.
constexpr int64_t kLeastPiece = 4096;
constexpr int64_t kMostPiece = 256 * 1024;
constexpr double kCallShare = 0.25;
// The first request asks what ffmpeg reads of a file at a time (32 kB), which storage handing
// over a kilobyte a second answers within the stall limit of 30 seconds; under a shorter
// limit, proportionally less, down to 16 kB.
constexpr int64_t kFirstPiece = 32 * 1024;
constexpr int64_t kLeastFirstPiece = 16 * 1024;
constexpr int kFirstPieceStallSeconds = 30;
// How much of what was read and passed on is kept for a reading that goes back to it (a
// header read in places, then from its start).
constexpr int64_t kKeptBytes = 4 * kMostPiece;
// Reading ahead starts once this much was read in one run (a file read through, as when its
// packets are counted, not a header read in places), and keeps this much ready.
constexpr int64_t kAheadAfter = 1024 * 1024;
constexpr int64_t kMostAhead = 2 * 1024 * 1024;
// A read that the storage answers with "try again" (EINTR, EAGAIN) is made again after a
// pause that starts at this and doubles up to kLongestRetryPause, for as long as the stall
// limit allows (counted from the request's first call) and the reading goes on.
constexpr auto kFirstRetryPause = std::chrono::milliseconds(10);
constexpr auto kLongestRetryPause = std::chrono::milliseconds(1000);
// A read a little past where the storage is read next waits for it instead of starting anew.
constexpr int64_t kNearGap = kMostPiece;
// How many pieces' room of the largest size is kept for the pieces read next.
constexpr size_t kSpareBuffers = 4;
// Threads of the pool that have had nothing to do for this long end.
constexpr auto kIdleThreadTime = std::chrono::seconds(10);

int64_t readFile(int fd, uint8_t* buffer, int64_t size, int64_t offset)
{
    const ssize_t n = ::pread(fd, buffer, size_t(size), off_t(offset));
    return n >= 0 ? n : -errno;
}

// Whether the storage's answer (minus an errno on failure) asks for the call to be made again.
bool tryAgain(int64_t answer)
{
    return answer == -EINTR || answer == -EAGAIN;
}

// Makes a call of the storage (a read, an opening) by `ask`, which gives its answer, and
// makes it again while the storage answers "try again": each time after `pause(answer,
// time)` waited that long, the time starting at kFirstRetryPause and doubling up to
// kLongestRetryPause. `pause` says whether to ask again; false (the call was given up on,
// its stall limit having passed, or is no longer wanted) ends the asking with nullopt.
template <typename Ask, typename Pause>
std::optional<int64_t> askWhileTryAgain(Ask ask, Pause pause)
{
    auto time = std::chrono::duration_cast<Clock::duration>(kFirstRetryPause);
    for (;;) {
        const int64_t answer = ask();
        if (!tryAgain(answer))
            return answer;
        if (!pause(answer, time))
            return std::nullopt;
        time = std::min<Clock::duration>(time * 2, kLongestRetryPause);
    }
}

[[noreturn]] void parkForGood()
{
    for (;;)
        ::pause();
}

// The threads that make the calls that may wait for storage. Each job gets a thread of its
// own for as long as it runs (a thread whose call never returns holds no other job back);
// threads that end their job wait for the next one a while, then end, and are joined by the
// pool as it starts the next thread.
//
// Every thread of the pool ends before the program exits: the pool's owner, a handler run
// at exit (registered when the pool is first used), stops the jobs that run (each job that
// runs until stopped says how), wakes the waiting threads and joins every thread, so that
// none runs, wakes or ends while exit handlers and library destructors run. Only a thread
// inside a call of the storage (ReadingThreads::StorageCall) is not waited for, as the
// storage may never answer: it makes no further call, and when its call returns, it does
// nothing more until the process is gone (it parks, blocked in the kernel). No thread is
// started once the program exits.
class ReadingThreads {
public:
    static ReadingThreads& instance()
    {
        // Never destroyed: a thread may still be in a call of its storage when the program
        // ends. Its owner runs at exit, before the destructors of what was there before it.
        static ReadingThreads* threads = [] {
            auto* made = new ReadingThreads;
            std::atexit(&ReadingThreads::endAtExit);
            return made;
        }();
        return *threads;
    }

    // Runs `job` on a thread of the pool. A job that runs until it is stopped gives `stop`,
    // which ends it soon (the program exits); it needs a thread, and false says that none
    // could be had (the program exits, or the system gives none). A job without `stop` is
    // done by the caller when no thread can be had, bounded by nothing but its storage.
    bool run(std::function<void()> job, std::function<void()> stop = {})
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::vector<std::thread> ended = takeEnded();
        const bool queued = queue(job, stop);
        lock.unlock();
        joinAll(ended);
        if (queued)
            return true;
        if (stop)
            return false;
        job();
        return true;
    }

    // How long a thread waits for its next job before it ends; a thread waiting already keeps
    // the time it began with.
    void setIdleTime(std::chrono::milliseconds time)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_idleTime = time;
    }

    // Around each call that may wait for storage, made by a job: while it lasts, the pool's
    // owner does not wait for the thread; a call begun once the program exits, or one that
    // returns after, is not followed by anything (the thread parks for good).
    class StorageCall {
    public:
        StorageCall() { instance().enterCall(); }
        ~StorageCall() { instance().leaveCall(); }
        StorageCall(const StorageCall&) = delete;
        StorageCall& operator=(const StorageCall&) = delete;
    };

private:
    enum class State { Idle, Working, InCall, Parked, Ended };
    struct Worker {
        std::thread thread;
        State state = State::Idle;
        std::function<void()> stop; // of the job it runs, if the job runs until stopped
    };
    struct Job {
        std::function<void()> work;
        std::function<void()> stop;
    };

    // The worker running on this thread, when it is one of the pool's.
    static thread_local Worker* t_worker;

    // The threads that ended by themselves, to be joined (outside the lock). Under m_mutex.
    std::vector<std::thread> takeEnded()
    {
        std::vector<std::thread> ended;
        for (auto w = m_workers.begin(); w != m_workers.end();) {
            if (w->state == State::Ended && w->thread.get_id() != std::this_thread::get_id()) {
                ended.push_back(std::move(w->thread));
                w = m_workers.erase(w);
            } else {
                ++w;
            }
        }
        return ended;
    }
    // Hands the job to a waiting thread, or to a new one: false when there is none to be had.
    // Under m_mutex.
    bool queue(std::function<void()>& job, std::function<void()>& stop)
    {
        if (m_ending)
            return false;
        if (m_jobs.size() >= m_idle) {
            Worker& worker = m_workers.emplace_back();
            try {
                worker.thread = std::thread([this, &worker] { loop(worker); });
            } catch (const std::system_error&) {
                m_workers.pop_back();
                return false;
            }
        }
        m_jobs.push_back({std::move(job), std::move(stop)});
        m_changed.notify_all();
        return true;
    }
    static void joinAll(std::vector<std::thread>& threads)
    {
        for (std::thread& t : threads)
            t.join();
    }

    void enterCall()
    {
        if (!t_worker)
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_ending)
            park(lock);
        t_worker->state = State::InCall;
    }
    void leaveCall()
    {
        if (!t_worker)
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_ending)
            park(lock);
        t_worker->state = State::Working;
    }
    [[noreturn]] void park(std::unique_lock<std::mutex>& lock)
    {
        t_worker->state = State::Parked;
        m_changed.notify_all();
        lock.unlock();
        parkForGood();
    }

    void loop(Worker& worker)
    {
        t_worker = &worker;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (m_jobs.empty() && !m_ending) {
                pthread_setname_np(pthread_self(), "media idle");
                ++m_idle;
                m_changed.wait_for(lock, m_idleTime, [this] { return !m_jobs.empty() || m_ending; });
                --m_idle;
            }
            if (m_ending || m_jobs.empty()) {
                // Joined by the next run(), or by the owner at exit.
                worker.state = State::Ended;
                m_changed.notify_all();
                return;
            }
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            worker.state = State::Working;
            worker.stop = std::move(job.stop);
            lock.unlock();
            pthread_setname_np(pthread_self(), "media input");
            job.work();
            job.work = nullptr;
            lock.lock();
            worker.stop = nullptr;
            worker.state = State::Idle;
        }
    }

    // The owner's end of the pool, at exit (atexit: also when another thread calls exit()).
    static void endAtExit()
    {
        ReadingThreads& t = instance();
        std::deque<Job> dropped; // jobs no thread took yet: their callers give up on them
        std::vector<std::function<void()>> stops;
        std::unique_lock<std::mutex> lock(t.m_mutex);
        t.m_ending = true;
        dropped.swap(t.m_jobs);
        for (const Worker& w : t.m_workers)
            if (w.state == State::Working && w.stop)
                stops.push_back(w.stop);
        t.m_changed.notify_all();
        lock.unlock();
        dropped.clear();
        for (const std::function<void()>& stop : stops)
            stop();
        lock.lock();
        // Every thread ends, but one that is in a call of its storage, or parked after it.
        t.m_changed.wait(lock, [&t] {
            return std::all_of(t.m_workers.begin(), t.m_workers.end(), [](const Worker& w) {
                return w.state == State::Ended || w.state == State::InCall || w.state == State::Parked
                    || &w == t_worker;
            });
        });
        std::vector<std::thread> ended = t.takeEnded();
        lock.unlock();
        joinAll(ended);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    std::list<Worker> m_workers;
    size_t m_idle = 0;
    bool m_ending = false;
    std::chrono::milliseconds m_idleTime = kIdleThreadTime;
};

thread_local ReadingThreads::Worker* ReadingThreads::t_worker = nullptr;

// One call made by a thread of the pool, which its caller waits for as long as the storage
// answers each step within the stall limit. A call given up on ends whenever the storage
// answers, touching nothing but what it shares with its caller.
struct Call {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool abandoned = false;
    Clock::time_point answered = Clock::now();

    void step()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        answered = Clock::now();
    }
    // Waits `time` (the storage said "try again"), and says whether the caller still waits
    // for the call: false as soon as it gave up on it.
    bool pause(Clock::duration time)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return !changed.wait_for(lock, time, [this] { return abandoned; });
    }
    // The end of the call: false when its caller gave up on it.
    bool finish()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (abandoned)
            return false;
        done = true;
        changed.notify_all();
        return true;
    }
};

enum class Waited { Done, Stalled, Cancelled };

Waited waitFor(Call& call, int stallSeconds, const MediaReadingState* state)
{
    std::unique_lock<std::mutex> lock(call.mutex);
    while (!call.done) {
        if (state && state->cancelled) {
            call.abandoned = true;
            call.changed.notify_all();
            return Waited::Cancelled;
        }
        if (Clock::now() - call.answered >= std::chrono::seconds(stallSeconds)) {
            call.abandoned = true;
            call.changed.notify_all();
            return Waited::Stalled;
        }
        call.changed.wait_for(lock, kCancelLook);
    }
    return Waited::Done;
}

OpenedFile refusal(int error)
{
    OpenedFile f;
    f.error = error;
    // A socket cannot be opened at all.
    f.outcome = error == ENOENT ? OpenedFile::Outcome::Missing
        : error == ENXIO        ? OpenedFile::Outcome::NotRegular
                                : OpenedFile::Outcome::Failed;
    return f;
}

// Opens the file at `path` for `call` of the reading pool (askStorage), which is told of each
// step the storage answered. An opening that the storage answers with "try again" is made
// again as a read is (askWhileTryAgain) for as long as the caller waits.
OpenedFile openNow(const std::string& path, const MediaReadingState::Opening& opening, Call& call)
{
    if (path.empty())
        return refusal(ENOENT);
    using StorageCall = ReadingThreads::StorageCall;
    if (opening) {
        const int answer = [&] {
            const StorageCall storage;
            return opening(path.c_str());
        }();
        call.step();
        if (answer < 0)
            return refusal(-answer);
    }
    OpenedFile f;
    // By name first, so that a device is never opened (opening some has effects of its
    // own); then the opened file itself, in case the name now leads to something else.
    // Without O_NONBLOCK opening a pipe would wait for a writer.
    if (const StorageCall storage; ::stat(path.c_str(), &f.info) != 0)
        return refusal(errno);
    call.step();
    if (!S_ISREG(f.info.st_mode))
        return refusal(ENXIO);
    int64_t lastAnswer = 0;
    const std::optional<int64_t> fd = askWhileTryAgain(
        [&] {
            const StorageCall storage;
            const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            return lastAnswer = opened >= 0 ? int64_t(opened) : -int64_t(errno);
        },
        [&call](int64_t, Clock::duration time) { return call.pause(time); });
    if (!fd || *fd < 0)
        return refusal(int(-lastAnswer));
    f.fd = int(*fd);
    call.step();
    if (const StorageCall storage; ::fstat(f.fd, &f.info) != 0 || !S_ISREG(f.info.st_mode)) {
        ::close(f.fd);
        return refusal(ENXIO);
    }
    const int flags = ::fcntl(f.fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK);
    f.outcome = OpenedFile::Outcome::Opened;
    return f;
}

// How a call that may wait for storage ended (askStorage).
enum class StorageAnswer { Answered, Stalled, Cancelled };

// Makes a call that may wait for storage (a look at names, an opening) on a thread of the
// reading pool, and waits while the storage answers: `ask` calls the call's step() after
// each step the storage answered, and the limit of `stallSeconds` counts from the last. A
// cancel of `state` ends the wait at once. When the wait ends before `ask` does, `ask` goes
// on until the storage answers (or, pausing, sees that it was given up) and then
// `unclaimed` runs on its thread (to close what it opened): `ask` and `unclaimed` must touch
// nothing but what they own (captures by value, shared pointers).
StorageAnswer askStorage(std::function<void(Call& call)> ask, int stallSeconds,
                         const MediaReadingState* state = nullptr, std::function<void()> unclaimed = {})
{
    if (state && state->cancelled)
        return StorageAnswer::Cancelled;
    auto call = std::make_shared<Call>();
    ReadingThreads::instance().run([call, ask = std::move(ask), unclaimed = std::move(unclaimed)] {
        ask(*call);
        if (!call->finish() && unclaimed)
            unclaimed();
    });
    switch (waitFor(*call, stallSeconds, state)) {
    case Waited::Done: return StorageAnswer::Answered;
    case Waited::Stalled: return StorageAnswer::Stalled;
    case Waited::Cancelled: return StorageAnswer::Cancelled;
    }
    return StorageAnswer::Stalled;
}

} // namespace

OpenedFile openSourceFile(const std::string& path, int stallSeconds, const std::shared_ptr<MediaReadingState>& state)
{
    auto opened = std::make_shared<OpenedFile>();
    const MediaReadingState::Opening opening = state ? state->currentOpening() : nullptr;
    const StorageAnswer answer = askStorage(
        [opened, path, opening](Call& call) { *opened = openNow(path, opening, call); },
        stallSeconds, state.get(), [opened] {
            if (opened->fd >= 0)
                ::close(opened->fd);
        });
    OpenedFile f;
    switch (answer) {
    case StorageAnswer::Answered: return *opened;
    case StorageAnswer::Stalled: f.outcome = OpenedFile::Outcome::Stalled; return f;
    case StorageAnswer::Cancelled: f.outcome = OpenedFile::Outcome::Cancelled; return f;
    }
    return f;
}

void setReadingThreadsIdleTime(std::chrono::milliseconds time)
{
    ReadingThreads::instance().setIdleTime(time);
}

bool statSourceFiles(const std::vector<std::string>& paths, std::vector<StatResult>& results, int stallSeconds,
                     size_t* stalledAt)
{
    auto found = std::make_shared<std::vector<StatResult>>(paths.size());
    auto answers = std::make_shared<std::atomic<size_t>>(0);
    const StorageAnswer answer = askStorage(
        [found, answers, paths](Call& call) {
            for (size_t k = 0; k < paths.size(); ++k) {
                {
                    const ReadingThreads::StorageCall storage;
                    (*found)[k].result = ::stat(paths[k].c_str(), &(*found)[k].info) == 0 ? 0 : -errno;
                }
                ++*answers;
                call.step();
            }
        },
        stallSeconds);
    if (answer != StorageAnswer::Answered) {
        if (stalledAt)
            *stalledAt = std::min(answers->load(), paths.empty() ? 0 : paths.size() - 1);
        return false;
    }
    results = std::move(*found);
    return true;
}

void closeInTheBackground(std::vector<int> fds)
{
    if (fds.empty())
        return;
    const auto closeAll = [](const std::vector<int>& files) {
        const ReadingThreads::StorageCall storage;
        for (const int fd : files)
            ::close(fd);
    };
    if (!ReadingThreads::instance().run([fds, closeAll] { closeAll(fds); }))
        closeAll(fds);
}

// What the input shares with the thread that reads the storage for it: the run of pieces
// read (from where the reading reads, one after the other), what the reading waits for, and
// how far ahead of it the storage is read. The thread reads while there is something to
// read and the input lives; given up on, it ends once its call returns.
struct FileInput::Shared {
    struct FreeBytes {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    using Bytes = std::unique_ptr<uint8_t[], FreeBytes>;
    struct Piece {
        int64_t at = 0;
        int64_t length = 0;
        Bytes bytes;
        int64_t end() const { return at + length; }
    };

    std::mutex mutex;
    // What the thread waits for: work (what the reading wants, what it passed), or its stop.
    std::condition_variable toRead;
    // What the reading waits for: what was read (a piece, the end, a failure), or the end of
    // a call of the storage.
    std::condition_variable arrived;
    int fd = -1;
    MediaReadingState::Storage storage;
    std::shared_ptr<MediaReadingState> state;
    Call opened; // the file's size, looked at first
    int64_t size = 0;
    bool onDisk = false; // of a file system on a disk of this machine (a block device's)
    bool stop = false;
    std::deque<Piece> pieces;
    int64_t next = 0;         // where the storage is read next
    uint64_t generation = 0;  // moves on each time the reading goes elsewhere
    int64_t wantEnd = 0;      // the end of what the reading waits for
    int64_t wakeAt = 0;       // the reading, waiting, is woken once the storage is read to there
    int64_t consumedEnd = 0;  // where the reading's last read ended
    int64_t sequential = 0;   // how much the reading has read in one run
    int64_t ahead = 0;        // how far beyond consumedEnd the storage is read
    int64_t failedAt = -1;    // a read of the storage that failed, with its errno
    int failure = 0;
    int64_t endAt = -1;       // the storage ended there, before the size (the file shrank)
    bool busy = false;        // a request under way since requestStarted (its calls and pauses)
    Clock::time_point requestStarted;
    int retrying = 0;         // the errno of the storage's last "try again" to that request
    bool calling = false;     // in a call of the storage since callStarted
    Clock::time_point callStarted;
    int64_t pieceLimit = kFirstPiece;
    double callSeconds = 30 * kCallShare; // kCallShare of the stall limit
    std::deque<Piece> kept; // read and passed on, the latest last
    int64_t keptBytes = 0;
    std::vector<Bytes> spare; // room of kMostPiece bytes of pieces let go, for the next

    int64_t goal() const { return std::min(size, ahead > 0 ? std::max(wantEnd, consumedEnd + ahead) : wantEnd); }
    bool hasWork() const { return failedAt < 0 && endAt < 0 && next < goal(); }

    // Keeps a piece read; past kKeptBytes, the oldest that the reading has passed goes first,
    // so that what was read ahead of it in places (the index at a file's end, read before
    // the file is read through) is there when it gets there.
    void keep(Piece piece)
    {
        keptBytes += piece.length;
        kept.push_back(std::move(piece));
        while (keptBytes > kKeptBytes) {
            auto passed = std::find_if(kept.begin(), kept.end(), [&](const Piece& p) { return p.end() <= consumedEnd; });
            if (passed == kept.end())
                passed = kept.begin();
            keptBytes -= passed->length;
            if (spare.size() < kSpareBuffers && passed->length == kMostPiece)
                spare.push_back(std::move(passed->bytes));
            kept.erase(passed);
        }
    }
    // Room for a request of `ask` bytes: whole pages (a share that reads into the buffer
    // directly, without the page cache, is asked for whole pages at a time). Requests of the
    // largest size, those of a file read through from quick storage, take the room of pieces
    // let go (fresh room costs the system a fault a page, and its return a flush of every
    // processor's mappings).
    Bytes room(int64_t ask)
    {
        if (ask == kMostPiece && !spare.empty()) {
            Bytes bytes = std::move(spare.back());
            spare.pop_back();
            return bytes;
        }
        return Bytes(static_cast<uint8_t*>(
            std::aligned_alloc(size_t(kLeastPiece), size_t((ask + kLeastPiece - 1) / kLeastPiece * kLeastPiece))));
    }
    void dropFront()
    {
        keep(std::move(pieces.front()));
        pieces.pop_front();
    }
    // A piece read before that holds `offset`, or nullptr.
    const Piece* keptAt(int64_t offset) const
    {
        for (auto it = kept.rbegin(); it != kept.rend(); ++it)
            if (it->at <= offset && offset < it->end())
                return &*it;
        return nullptr;
    }
    // Where the first piece read before that begins after `offset` begins; the file's size
    // when none does.
    int64_t keptAfter(int64_t offset) const
    {
        int64_t first = size;
        for (const Piece& piece : kept)
            if (piece.at > offset)
                first = std::min(first, piece.at);
        return first;
    }
    // The reading goes on at `offset`, away from what was read.
    void jumpTo(int64_t offset)
    {
        while (!pieces.empty())
            dropFront();
        next = offset;
        ++generation;
        failedAt = -1;
        failure = 0;
        endAt = -1;
        wantEnd = offset;
        consumedEnd = offset;
        sequential = 0;
        ahead = 0;
    }
    void counted(int64_t n)
    {
        if (!state)
            return;
        int64_t read = state->bytesRead.load();
        while (!state->bytesRead.compare_exchange_weak(read, std::min(size, read + n))) {
        }
    }
    // The next request's size from how this one went (see kCallShare).
    void paced(int64_t asked, int64_t got, double seconds)
    {
        if (got < asked) {
            pieceLimit = std::clamp(got / kLeastPiece * kLeastPiece, kLeastPiece, kMostPiece);
            return;
        }
        // A request cut short by the file's end says nothing of the pace.
        if (asked < pieceLimit || seconds > callSeconds)
            return;
        const double handedOver = double(got) * callSeconds / std::max(seconds, 1e-6);
        const int64_t grown = std::min<int64_t>(asked + got, int64_t(std::min(handedOver, double(kMostPiece))));
        pieceLimit = std::clamp(grown / kLeastPiece * kLeastPiece, pieceLimit, kMostPiece);
    }

    // One request of `ask` bytes at `at`, made again after a growing pause while the storage
    // answers "try again", as long as the input wants it. Called and returns with `lock` held;
    // nullopt when the input stopped or went elsewhere meanwhile.
    std::optional<int64_t> request(std::unique_lock<std::mutex>& lock, int64_t at, uint8_t* bytes, int64_t ask,
                                   uint64_t forGeneration, double* seconds)
    {
        busy = true;
        requestStarted = Clock::now();
        retrying = 0;
        Clock::time_point answered;
        const std::optional<int64_t> n = askWhileTryAgain(
            [&] {
                calling = true;
                callStarted = Clock::now();
                lock.unlock();
                int64_t got = 0;
                {
                    const ReadingThreads::StorageCall call;
                    got = storage ? storage(fd, bytes, ask, at) : readFile(fd, bytes, ask, at);
                }
                answered = Clock::now();
                lock.lock();
                calling = false;
                if (stop)
                    arrived.notify_all(); // the end of the call, which a destroyed input may wait for
                return got;
            },
            [&](int64_t answer, Clock::duration pause) {
                // The reader gives up once the stall limit has passed since the request began.
                if (stop)
                    return false;
                retrying = int(-answer);
                arrived.notify_all();
                return !toRead.wait_for(lock, pause, [&] { return stop || generation != forGeneration; });
            });
        busy = false;
        retrying = 0;
        if (!n || stop)
            return std::nullopt;
        *seconds = std::chrono::duration<double>(answered - callStarted).count();
        return n;
    }

    static void run(const std::shared_ptr<Shared>& s)
    {
        {
            struct stat info {};
            bool known = false;
            int error = 0;
            {
                const ReadingThreads::StorageCall storage;
                known = ::fstat(s->fd, &info) == 0;
                error = errno;
            }
            {
                const std::lock_guard<std::mutex> lock(s->opened.mutex);
                s->size = known ? int64_t(info.st_size) : -int64_t(error);
                // Shares (network and FUSE file systems) have devices of no block device.
                s->onDisk = known && major(info.st_dev) != 0;
            }
            if (!s->opened.finish()) {
                ::close(s->fd);
                return;
            }
        }
        std::unique_lock<std::mutex> lock(s->mutex);
        for (;;) {
            s->toRead.wait(lock, [&] { return s->stop || s->hasWork(); });
            if (s->stop)
                break;
            // What was read before is not asked for again: the storage is read past it, or up
            // to it, and the reading takes it from what was kept.
            while (const Piece* known = s->keptAt(s->next))
                s->next = known->end();
            if (!s->hasWork())
                continue;
            const int64_t at = s->next;
            const int64_t ask = std::min({s->pieceLimit, s->size - at, s->keptAfter(at) - at});
            Bytes bytes = s->room(ask);
            const uint64_t generation = s->generation;
            double seconds = 0;
            const std::optional<int64_t> answer
                = bytes ? s->request(lock, at, bytes.get(), ask, generation, &seconds) : std::optional<int64_t>(-ENOMEM);
            if (s->stop)
                break;
            if (!answer)
                continue;
            const int64_t n = *answer;
            if (n > 0)
                s->paced(ask, n, seconds);
            if (generation != s->generation) {
                // The reading went elsewhere meanwhile; what came is kept for it all the same.
                if (n > 0)
                    s->keep(Shared::Piece{at, std::min(n, ask), std::move(bytes)});
                continue;
            }
            if (n > 0) {
                const int64_t length = std::min(n, ask);
                s->pieces.push_back(Piece{at, length, std::move(bytes)});
                s->next = at + length;
                s->counted(length);
            } else if (n == 0) {
                s->endAt = at;
            } else {
                s->failedAt = at;
                s->failure = int(-n);
            }
            if (n <= 0 || s->next >= std::min(s->wakeAt, s->goal()))
                s->arrived.notify_all();
        }
        lock.unlock();
        ::close(s->fd);
    }
};

FileInput::FileInput(int fd, int stallSeconds, std::shared_ptr<MediaReadingState> state)
    : m_state(std::move(state)), m_shared(std::make_shared<Shared>()), m_stallSeconds(stallSeconds)
{
    Shared& s = *m_shared;
    s.state = m_state;
    s.callSeconds = std::max(1, stallSeconds) * kCallShare;
    s.pieceLimit = std::clamp(kFirstPiece * std::max(1, stallSeconds) / kFirstPieceStallSeconds / kLeastPiece * kLeastPiece,
                              kLeastFirstPiece, kFirstPiece);
    if (m_state)
        s.storage = m_state->currentStorage();
    s.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (s.fd < 0) {
        m_failure = m_size = -errno;
        return;
    }
    // The file's size is asked of its storage too, by the thread that reads it, which reads
    // until the input is destroyed or the program exits.
    const auto stop = [weak = std::weak_ptr<Shared>(m_shared)] {
        if (const std::shared_ptr<Shared> shared = weak.lock()) {
            {
                const std::lock_guard<std::mutex> lock(shared->mutex);
                shared->stop = true;
            }
            shared->toRead.notify_all();
            shared->arrived.notify_all();
        }
    };
    if (!ReadingThreads::instance().run([shared = m_shared] { Shared::run(shared); }, stop)) {
        ::close(s.fd);
        s.fd = -1;
        m_failure = m_size = -EAGAIN;
        return;
    }
    switch (waitFor(s.opened, m_stallSeconds, m_state.get())) {
    case Waited::Done: {
        const std::lock_guard<std::mutex> lock(s.opened.mutex);
        m_size = s.size;
        if (s.onDisk && !s.storage && m_size > 0)
            m_cachedFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        break;
    }
    case Waited::Stalled: m_failure = m_size = -ETIMEDOUT; break;
    case Waited::Cancelled: m_failure = m_size = -ECANCELED; break;
    }
    if (m_size < 0)
        m_failure = m_size;
    if (m_state)
        m_state->fileSize = std::max<int64_t>(m_size, 0);
}

FileInput::~FileInput()
{
    if (m_cachedFd >= 0)
        ::close(m_cachedFd);
    Shared& s = *m_shared;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.stop = true;
    s.toRead.notify_all();
    // An input that was not given up leaves no call of its storage behind once it is gone: a
    // read ahead of the reading that is under way is waited for, as long as the storage
    // answers within the stall limit and the reading is not cancelled. (A call that went on
    // after the reading ended would use what the reading's caller may have taken away: a
    // stand-in storage, its buffers.) A reading given up does not wait: its call ends when
    // its storage answers.
    if (m_gaveUp || m_failure == -ECANCELED || m_failure == -ETIMEDOUT)
        return;
    while (s.calling && !cancelled() && Clock::now() - s.callStarted < std::chrono::seconds(m_stallSeconds))
        s.arrived.wait_for(lock, kCancelLook);
}

bool FileInput::cancelled() const
{
    return m_state && m_state->cancelled.load();
}

int64_t FileInput::size()
{
    return m_size;
}

int64_t FileInput::readCached(int64_t offset, uint8_t* buffer, int64_t size)
{
    Shared& s = *m_shared;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        // What the thread read or reads is taken from it.
        if (!s.pieces.empty() || s.busy || s.failedAt >= 0 || s.endAt >= 0 || s.keptAt(offset))
            return 0;
        // The thread reads nothing meanwhile.
        s.jumpTo(offset + size);
    }
    iovec into {buffer, size_t(size)};
    const ssize_t n = ::preadv2(m_cachedFd, &into, 1, off_t(offset), RWF_NOWAIT);
    if (n < 0 && errno != EAGAIN) {
        // A kernel that cannot read so, or a failure that the thread's read reports.
        ::close(m_cachedFd);
        m_cachedFd = -1;
    }
    const std::lock_guard<std::mutex> lock(s.mutex);
    const int64_t got = std::max<int64_t>(n, 0);
    s.jumpTo(offset + got);
    s.counted(got);
    return got;
}

int64_t FileInput::readAt(int64_t offset, uint8_t* buffer, int64_t size)
{
    if (m_failure != 0)
        return m_failure;
    if (cancelled())
        return m_failure = -ECANCELED;
    if (size < 0 || offset < 0)
        return -EINVAL;
    // What the file held when it was opened, and no more.
    if (size == 0 || offset >= m_size)
        return 0;
    size = std::min(size, m_size - offset);
    if (m_cachedFd >= 0)
        if (const int64_t n = readCached(offset, buffer, size); n > 0)
            return n;
    Shared& s = *m_shared;
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        while (!s.pieces.empty() && s.pieces.front().end() <= offset)
            s.dropFront();
        if (!s.pieces.empty() && s.pieces.front().at <= offset) {
            const Shared::Piece& piece = s.pieces.front();
            const int64_t n = std::min(size, piece.end() - offset);
            const bool through = piece.end() == offset + n;
            s.sequential = offset == s.consumedEnd ? s.sequential + n : n;
            s.ahead = s.sequential >= kAheadAfter ? kMostAhead : 0;
            s.consumedEnd = offset + n;
            // Copied while the thread reads on: only the reading takes pieces away.
            lock.unlock();
            std::memcpy(buffer, piece.bytes.get() + (offset - piece.at), size_t(n));
            lock.lock();
            if (through) {
                s.dropFront();
                // Reading ahead, the thread is woken once there is a run of requests to make.
                if (s.ahead == 0 || s.goal() - s.next >= kMostAhead / 2)
                    s.toRead.notify_one();
            }
            return n;
        }
        if (const Shared::Piece* piece = s.keptAt(offset)) {
            const int64_t n = std::min(size, piece->end() - offset);
            std::memcpy(buffer, piece->bytes.get() + (offset - piece->at), size_t(n));
            s.sequential = offset == s.consumedEnd ? s.sequential + n : n;
            s.consumedEnd = offset + n;
            return n;
        }
        if (!s.pieces.empty() || offset < s.next || offset > s.next + kNearGap)
            s.jumpTo(offset);
        if (s.failedAt >= 0 && offset >= s.failedAt)
            return -int64_t(s.failure);
        if (s.endAt >= 0 && offset >= s.endAt)
            return 0;
        s.wantEnd = offset + size;
        // Reading ahead, the reading is woken once more than it waits for is there: it keeps up
        // with the storage, and so waits on it for a run of pieces, not for each.
        s.wakeAt = s.ahead > 0 ? offset + size + kMostAhead / 2 : 0;
        s.toRead.notify_one();
        s.arrived.wait_for(lock, kCancelLook);
        const bool cancel = cancelled();
        if (cancel || (s.busy && Clock::now() - s.requestStarted >= std::chrono::seconds(m_stallSeconds))) {
            // The thread ends once the storage answers; nothing waits for it. Storage that
            // said "try again" all along fails the reading with that.
            s.stop = true;
            s.toRead.notify_one();
            m_gaveUp = true;
            return m_failure = cancel ? -ECANCELED : s.retrying != 0 ? -int64_t(s.retrying) : -ETIMEDOUT;
        }
    }
}

} // namespace avs

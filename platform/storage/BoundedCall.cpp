#include "BoundedCall.h"

#include "Wait.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <csignal>
#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

namespace storage {

namespace {

using Clock = std::chrono::steady_clock;

// How long a call may take before its caller's windows are let run meanwhile: a call that
// its storage answers at once costs no wait.
constexpr auto kAtOnce = std::chrono::milliseconds(20);
// How often a wait looks at its call.
constexpr int kCheckMs = 50;

// How far the thread `tid` of this program has come: its processor time, its time waiting for
// a processor, and how often it was given one, in the words of /proc/self/task/<tid>/schedstat.
// A thread held in a call on storage that does not answer keeps all three; every answer of its
// storage wakes it and so changes them. Empty when the system does not tell.
QByteArray progressOf(pid_t tid)
{
    QFile file(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().trimmed();
}

// A call and its caller: its thread, when that thread last got on, and whether the call has
// returned.
struct Call {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::exception_ptr failure; // what the call threw, for its caller
    std::atomic<pid_t> tid{0};
    // The caller's alone.
    QByteArray progress;
    Clock::time_point answered = Clock::now();

    void finish()
    {
        {
            const std::lock_guard<std::mutex> locked(lock);
            done = true;
        }
        changed.notify_all();
    }
    bool isDone()
    {
        const std::lock_guard<std::mutex> locked(lock);
        return done;
    }
    // Whether the call has returned, or its thread has not got on for `limit`, looked at now.
    bool over(Clock::duration limit)
    {
        if (isDone())
            return true;
        const QByteArray now = tid ? progressOf(tid) : QByteArray();
        if (!now.isEmpty() && now != progress) {
            progress = now;
            answered = Clock::now();
        }
        return Clock::now() - answered >= limit;
    }
};

// The threads of the calls, each joined once it has ended (when the next call starts), and
// those still under way as the program exits.
class Threads {
public:
    static Threads& instance()
    {
        static Threads threads;
        return threads;
    }
    ~Threads()
    {
        for (Running& r : m_running)
            r.thread.join();
    }

    int underWay()
    {
        const std::lock_guard<std::mutex> locked(m_lock);
        return int(std::count_if(m_running.begin(), m_running.end(), [](const Running& r) { return !*r.ended; }));
    }

    // False when no thread could be had.
    bool start(std::function<void()> work)
    {
        const std::lock_guard<std::mutex> locked(m_lock);
        m_running.remove_if([](Running& r) {
            if (!*r.ended)
                return false;
            r.thread.join();
            return true;
        });
        auto ended = std::make_shared<std::atomic<bool>>(false);
        try {
            m_running.push_back({std::thread([work = std::move(work), ended] {
                                     work();
                                     *ended = true;
                                 }),
                                 ended});
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

private:
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::mutex m_lock;
    std::list<Running> m_running;
};

bool onTheApplicationsThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

} // namespace

int underWay()
{
    return Threads::instance().underWay();
}

bool callWithin(std::function<void()> work, std::chrono::milliseconds limit)
{
    auto made = std::make_shared<Call>();
    const auto run = [made, work = std::move(work)] {
        made->tid = ::gettid();
        try {
            work();
        } catch (...) {
            made->failure = std::current_exception();
        }
        made->finish();
    };
    const auto onItsOwnThread = [run] {
        // The program's signals go to its other threads: one taken here would wake the call
        // from its wait as an answer would.
        sigset_t all;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
        run();
    };
    // Once the call has returned: what it threw is thrown here, as it would have been.
    const auto returned = [&made] {
        if (made->failure)
            std::rethrow_exception(made->failure);
        return true;
    };
    if (!Threads::instance().start(onItsOwnThread)) {
        run();
        return returned();
    }
    {
        std::unique_lock<std::mutex> locked(made->lock);
        if (made->changed.wait_for(locked, kAtOnce, [&] { return made->done; }))
            return returned();
    }
    if (onTheApplicationsThread()) {
        waiting::until([&] { return made->over(limit); }, kCheckMs);
    } else {
        while (!made->over(limit)) {
            std::unique_lock<std::mutex> locked(made->lock);
            made->changed.wait_for(locked, std::chrono::milliseconds(kCheckMs), [&] { return made->done; });
        }
    }
    return made->isDone() && returned();
}

std::optional<QString> commitWithin(PartialFile partial, std::chrono::milliseconds limit)
{
    auto held = std::make_shared<PartialFile>(std::move(partial));
    return askWithin<QString>(
        [held] {
            if (held->commit())
                return QString();
            const QString reason = held->errorString();
            held->discard();
            return reason;
        },
        limit);
}

bool discardWithin(PartialFile partial, std::chrono::milliseconds limit)
{
    auto held = std::make_shared<PartialFile>(std::move(partial));
    return callWithin([held] { held->discard(); }, limit);
}

} // namespace storage

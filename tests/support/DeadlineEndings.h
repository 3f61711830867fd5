#pragma once

#include <functional>
#include <map>
#include <mutex>

// What must be done before a deadline that passed ends the test program: a share that the
// program serves itself (DeadShare) answers first, or a thread of the program that waits on it
// would keep the program from ending at all. Each owner adds its ending while it lives.
class DeadlineEndings {
public:
    static void add(const void* owner, std::function<void()> ending)
    {
        const std::lock_guard<std::mutex> locked(lock());
        endings()[owner] = std::move(ending);
    }
    // Waits for an ending of `owner` that runs now.
    static void remove(const void* owner)
    {
        const std::lock_guard<std::mutex> locked(lock());
        endings().erase(owner);
    }
    static void runAll()
    {
        const std::lock_guard<std::mutex> locked(lock());
        for (auto& [owner, ending] : endings())
            ending();
    }

private:
    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
    static std::map<const void*, std::function<void()>>& endings()
    {
        static std::map<const void*, std::function<void()>> e;
        return e;
    }
};

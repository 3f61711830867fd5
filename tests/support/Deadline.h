#pragma once

#include "DeadlineEndings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

// Deadlines for the steps of a test that could hang. A step still running
// past its time ends the test program at once with a failure that names the
// step and its limit, where a hang would otherwise run into the test runner's
// time-out and show as that rather than as the fault.
class Deadline {
public:
    Deadline()
        : watcher_([this] { watch(); })
    {
    }
    ~Deadline()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        watcher_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    // Starts the step `what`, which must end within `seconds`; the step before
    // it has ended.
    void step(std::string what, int seconds)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            what_ = std::move(what);
            seconds_ = seconds;
            due_ = Clock::now() + std::chrono::seconds(seconds);
            running_ = true;
        }
        changed_.notify_all();
    }
    // The step that runs has ended.
    void done()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = false;
        }
        changed_.notify_all();
    }

private:
    using Clock = std::chrono::steady_clock;

    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (stopping_)
                return;
            if (!running_) {
                changed_.wait(lock);
                continue;
            }
            const Clock::time_point due = due_;
            if (changed_.wait_until(lock, due) == std::cv_status::timeout && running_ && !stopping_
                && due_ == due)
                fail();
        }
    }

    [[noreturn]] void fail()
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::fprintf(stderr, "\nFailure in %s.%s: %s did not end within %d s\n", test ? test->test_suite_name() : "?",
                     test ? test->name() : "?", what_.c_str(), seconds_);
        std::fflush(stderr);
        DeadlineEndings::runAll();
        std::_Exit(1);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string what_;
    int seconds_ = 0;
    Clock::time_point due_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread watcher_;
};

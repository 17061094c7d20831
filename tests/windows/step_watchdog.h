// A bound on a test that drives the library through steps: when the test has not finished within
// its limit, the watchdog says which step it is stuck in and ends the process, so that a call
// that never returns fails the test at once and by name instead of at ctest's time-out.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

class step_watchdog {
public:
    explicit step_watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "the test did not finish within %lld s: stuck in \"%s\"\n",
                               static_cast<long long>(limit.count()), step_);
                  std::fflush(stderr);
                  TerminateProcess(GetCurrentProcess(), 3);
              }
          })
    {
    }
    ~step_watchdog()
    {
        {
            std::lock_guard guard(mutex_);
            done_ = true;
        }
        done_changed_.notify_all();
        thread_.join();
    }
    step_watchdog(const step_watchdog &) = delete;
    step_watchdog &operator=(const step_watchdog &) = delete;

    void step(const char *name)
    {
        std::lock_guard guard(mutex_);
        step_ = name;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    const char *step_ = "the start";
    std::thread thread_; // last: it reads the members above
};

#include "stop_signal_watch.h"

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Never destroyed: the detached thread may still use them while the process exits.
struct watch_state {
    std::mutex mutex;
    std::condition_variable loops_gone;
    int loops = 0;      // loops that have the signals now
    int wake_fd = -1;   // readable once a loop took the signals over since the last look
};

watch_state &state()
{
    static watch_state &instance = *new watch_state;
    return instance;
}

void watch(int signal_fd)
{
    watch_state &watched = state();
    for (;;) {
        {
            std::unique_lock lock(watched.mutex);
            watched.loops_gone.wait(lock, [&watched] { return watched.loops == 0; });
        }
        pollfd entries[2] = {{signal_fd, POLLIN, 0}, {watched.wake_fd, POLLIN, 0}};
        if (poll(entries, 2, -1) <= 0)
            continue;
        if (entries[1].revents & POLLIN) {
            uint64_t count;
            [[maybe_unused]] const ssize_t drained = ::read(watched.wake_fd, &count, sizeof count);
            continue;
        }
        // A loop that took the signals over meanwhile reads the signal itself.
        std::lock_guard lock(watched.mutex);
        signalfd_siginfo info;
        if (watched.loops == 0 && ::read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            std::_Exit(128 + static_cast<int>(info.ssi_signo));
    }
}

} // namespace

void start_stop_signal_watch(int signal_fd)
{
    watch_state &watched = state();
    watched.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (watched.wake_fd >= 0)
        std::thread(watch, signal_fd).detach();
}

void stop_signal_watch_take()
{
    watch_state &watched = state();
    std::lock_guard lock(watched.mutex);
    ++watched.loops;
    if (watched.wake_fd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(watched.wake_fd, &one, sizeof one);
    }
}

void stop_signal_watch_give_back()
{
    watch_state &watched = state();
    std::lock_guard lock(watched.mutex);
    if (--watched.loops == 0)
        watched.loops_gone.notify_one();
}

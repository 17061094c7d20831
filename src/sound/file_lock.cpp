/*
 * Takes a flock without blocking in the kernel: it tries, sleeps and tries again until the
 * allowance from the thread's wait scope is used up, then reports the time spent.
 */
#include "sound/file_lock.h"

#include "sound/wait_budget.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <sys/file.h>

namespace {

constexpr std::chrono::microseconds first_lock_pause{100};
constexpr std::chrono::milliseconds longest_lock_pause{20};

} // namespace

bool sound_lock_file(int fd, int operation, std::chrono::milliseconds bound)
{
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + sound_wait_allowance(bound);
    std::chrono::microseconds pause = first_lock_pause;
    for (;;) {
        // Tried before the deadline is looked at, so even a zero allowance gets one attempt.
        if (flock(fd, operation | LOCK_NB) == 0) {
            sound_wait_spent(std::chrono::steady_clock::now() - started, false);
            return true;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            sound_wait_spent(now - started, true);
            // Set last, since the calls in between may change errno.
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        // Pauses run 100, 200, 400 up to 12800 microseconds, then stay at 20 ms.
        pause = std::min<std::chrono::microseconds>(pause * 2, longest_lock_pause);
    }
}

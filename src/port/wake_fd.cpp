/*
 * Keeps the signal in an eventfd counter: signal() adds one, and drain() reads it back to zero.
 * zv_wake_wait only looks, so until the waiter drains, each later wait returns woken at once.
 */
#include "port/wake_fd.h"

#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

zv_wake_fd::zv_wake_fd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

zv_wake_fd::~zv_wake_fd()
{
    if (fd_ >= 0)
        close(fd_);
}

bool zv_wake_fd::valid() const
{
    return fd_ >= 0;
}

void zv_wake_fd::signal() const
{
    const uint64_t one = 1;
    if (fd_ >= 0 && write(fd_, &one, sizeof one) < 0) {
        // Only a counter at its limit refuses, and that one is readable already.
    }
}

bool zv_wake_fd::drain() const
{
    uint64_t count = 0;
    return fd_ >= 0 && read(fd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

zv_wake_result zv_wake_wait(const zv_wake_fd &wake, int descriptor, int timeout_ms)
{
    pollfd fds[2] = {{wake.fd_, POLLIN, 0}, {descriptor, POLLIN, 0}};
    const int ready = poll(fds, 2, timeout_ms);
    if (fds[0].revents != 0)
        return zv_wake_result::woken;
    // A poll that fails, for instance interrupted by a signal handler, also counts as timed_out.
    return ready > 0 ? zv_wake_result::readable : zv_wake_result::timed_out;
}

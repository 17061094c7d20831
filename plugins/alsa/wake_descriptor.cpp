/*
 * Backs the polled descriptor with a timerfd or, for an unpaced device, an eventfd. `periodic`,
 * set at opening, tells the later calls which one they hold: arming and clearing leave the eventfd
 * alone.
 */
#include "wake_descriptor.h"

#include <cerrno>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

constexpr int64_t ns_per_second = 1000000000;

timespec as_timespec(int64_t ns)
{
    return timespec{static_cast<time_t>(ns / ns_per_second), static_cast<long>(ns % ns_per_second)};
}

} // namespace

int wake_descriptor_open(wake_descriptor &wake, bool periodic)
{
    wake.periodic = periodic;
    // An event counter that is never read stays readable.
    wake.fd = periodic ? timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)
                       : eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC);
    return wake.fd < 0 ? -errno : 0;
}

void wake_descriptor_close(wake_descriptor &wake)
{
    if (wake.fd >= 0)
        close(wake.fd);
    wake.fd = -1;
}

int wake_descriptor_arm(const wake_descriptor &wake, int64_t period_ns)
{
    if (!wake.periodic)
        return 0;
    // A first expiry of zero would disarm the timer, so a period of 0 or less becomes 1 ns.
    const timespec period = as_timespec(period_ns > 0 ? period_ns : 1);
    const itimerspec schedule{period, period};
    return timerfd_settime(wake.fd, 0, &schedule, nullptr) < 0 ? -errno : 0;
}

void wake_descriptor_clear(const wake_descriptor &wake)
{
    if (!wake.periodic)
        return;
    uint64_t ticks = 0;
    // One read takes the whole count of expirations; with none pending it fails with EAGAIN
    // instead of blocking.
    while (read(wake.fd, &ticks, sizeof ticks) < 0 && errno == EINTR) {
    }
}

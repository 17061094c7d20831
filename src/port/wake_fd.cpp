#include "port/wake_fd.h"

#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

zv_wake_fd::zv_wake_fd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

zv_wake_fd::~zv_wake_fd()
{
    if (fd_ >= 0)
        close(fd_);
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

/*
 * Closes each descriptor once: a move empties its source through release(), and negative values
 * are never passed to close().
 */
#include "port/owned_fd.h"

#include <unistd.h>

zv_fd::~zv_fd()
{
    if (fd_ >= 0)
        close(fd_);
}

zv_fd &zv_fd::operator=(zv_fd &&other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int zv_fd::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// A file descriptor that belongs to the record holding it: closed with it, handed on by moving.
#pragma once

class zv_fd {
public:
    zv_fd() = default;
    explicit zv_fd(int fd) : fd_(fd) {}
    ~zv_fd();
    zv_fd(zv_fd &&other) noexcept : fd_(other.release()) {}
    zv_fd &operator=(zv_fd &&other) noexcept;
    zv_fd(const zv_fd &) = delete;
    zv_fd &operator=(const zv_fd &) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();

private:
    int fd_ = -1;
};

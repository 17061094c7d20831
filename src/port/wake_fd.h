// A descriptor that any thread makes readable and a poll(2) loop waits on: an eventfd, which
// stays readable from the first signal until it is drained, however many signals came between.
#pragma once

class zv_wake_fd {
public:
    zv_wake_fd();
    ~zv_wake_fd();
    zv_wake_fd(const zv_wake_fd &) = delete;
    zv_wake_fd &operator=(const zv_wake_fd &) = delete;

    // -1 when the descriptor could not be made.
    int get() const { return fd_; }
    // Makes the descriptor readable; safe from any thread, never blocks.
    void signal() const;
    // Makes it wait again; true when it had been signalled.
    bool drain() const;

private:
    int fd_;
};

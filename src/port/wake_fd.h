// A signal that any thread raises and one thread waits on, beside a sound system's change
// descriptor. On POSIX an eventfd, which a poll(2) loop waits on: readable from the first signal
// until it is drained, however many signals came between. On Windows, whose sound layers give no
// descriptors, a manual-reset event object that stays set the same way.
#pragma once

enum class zv_wake_result { woken, readable, timed_out };
class zv_wake_fd;

// Waits until `wake` is raised (woken, which wins when both are ready), the descriptor
// `descriptor` is readable (readable; -1: no descriptor), or `timeout_ms` has passed (timed_out;
// -1: no limit). Windows has no descriptors to wait on: there only -1 is taken.
zv_wake_result zv_wake_wait(const zv_wake_fd &wake, int descriptor, int timeout_ms);

class zv_wake_fd {
public:
    zv_wake_fd();
    ~zv_wake_fd();
    zv_wake_fd(const zv_wake_fd &) = delete;
    zv_wake_fd &operator=(const zv_wake_fd &) = delete;

    // false when the signal could not be made.
    bool valid() const;
#ifndef _WIN32
    // The descriptor; -1 when it could not be made.
    int get() const { return fd_; }
#endif
    // Raises the signal; safe from any thread, never blocks.
    void signal() const;
    // Makes it wait again; true when it had been raised.
    bool drain() const;

private:
    friend zv_wake_result zv_wake_wait(const zv_wake_fd &wake, int descriptor, int timeout_ms);
#ifdef _WIN32
    void *event_;
#else
    int fd_;
#endif
};

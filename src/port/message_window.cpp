/*
 * Carries messages from posting threads to a waiting host through one bounded queue per window.
 * Each call turns the opaque handle back into a serial number and looks it up in a process-wide
 * table. Posting, taking and destroying then work under the window's own mutex. A waiter can block
 * on the condition variable, or poll an eventfd that is raised when the queue gains its first
 * message and lowered when the last one is taken.
 */
#include "port/message_window.h"

#include "port/live_table.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

struct message_window {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<PhoneMessage> queue;
    bool alive = true;
    // Holds a non-zero count exactly while the queue is not empty.
    int ready_fd = -1;
    uint64_t serial = 0; // the window's handle

    ~message_window()
    {
        if (ready_fd >= 0)
            close(ready_fd);
    }

    // Adds one to the eventfd's counter, which makes the descriptor readable. The caller holds the
    // mutex and calls it only when the queue goes from empty to one message.
    void mark_ready() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t rc = write(ready_fd, &one, sizeof one);
    }

    // A single read returns the eventfd's whole count and resets it to zero. The descriptor is
    // non-blocking, so a read at zero fails at once and cannot stall the caller, who holds the
    // mutex.
    void clear_ready() const
    {
        uint64_t count;
        [[maybe_unused]] ssize_t rc = read(ready_fd, &count, sizeof count);
    }
};

// A handle is a window's serial number, never given twice, so a handle kept after its window is
// gone stays dead.
PhoneWindow handle_of(const message_window &window)
{
    return reinterpret_cast<PhoneWindow>(static_cast<uintptr_t>(window.serial));
}

uint64_t serial_of(PhoneWindow window)
{
    return reinterpret_cast<uintptr_t>(window);
}

// Never destroyed: the library's threads, which are not joined, may post while the process
// exits.
live_table<message_window> &windows()
{
    static live_table<message_window> &table = *new live_table<message_window>;
    return table;
}

} // namespace

PhoneWindow message_window_create()
{
    try {
        auto window = std::make_shared<message_window>();
        window->ready_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (window->ready_fd < 0)
            return nullptr;
        // The serial is still 0 on construction, so the handle is made only after the window is in
        // the table.
        windows().add(window);
        return handle_of(*window);
    } catch (const std::bad_alloc &) {
        return nullptr; // no exception reaches the host's C frames
    }
}

void message_window_destroy(PhoneWindow window)
{
    const auto removed = windows().remove(serial_of(window));
    if (!removed)
        return;
    {
        // Changing the flag under the mutex keeps a waiter from missing it between testing its
        // condition and going to sleep.
        std::lock_guard guard(removed->mutex);
        removed->alive = false;
        removed->queue.clear();
    }
    // Several threads may be waiting, and each has to wake to return -1.
    removed->arrived.notify_all();
}

int message_window_get(PhoneWindow window, PhoneMessage *message, int timeout_ms)
{
    if (!message)
        return -1;
    const auto target = windows().find(serial_of(window));
    if (!target)
        return -1;

    std::unique_lock guard(target->mutex);
    const auto ready = [&] { return !target->alive || !target->queue.empty(); };
    // Both waits retest the condition after a spurious wakeup; a timeout of 0 tests it once and
    // returns.
    if (timeout_ms < 0)
        target->arrived.wait(guard, ready);
    else if (!target->arrived.wait_for(guard, std::chrono::milliseconds(timeout_ms), ready))
        return 0;
    // Tested before the queue is touched: destruction empties the queue, and front() needs an
    // element.
    if (!target->alive)
        return -1;

    *message = target->queue.front();
    target->queue.pop_front();
    if (target->queue.empty())
        target->clear_ready();
    return 1;
}

int message_window_fd(PhoneWindow window)
{
    const auto target = windows().find(serial_of(window));
    return target ? target->ready_fd : -1;
}

bool message_window_exists(PhoneWindow window)
{
    return window && windows().find(serial_of(window)) != nullptr;
}

bool message_window_post(PhoneWindow window, uint32_t message, uintptr_t w_param, intptr_t l_param)
{
    if (!window)
        return false;
    const auto target = windows().find(serial_of(window));
    if (!target)
        return false;
    {
        std::lock_guard guard(target->mutex);
        // A post may have found the window just before it was destroyed, so the flag is tested
        // again under the lock.
        if (!target->alive || target->queue.size() >= message_window_capacity)
            return false;
        target->queue.push_back(PhoneMessage{message, w_param, l_param});
        if (target->queue.size() == 1)
            target->mark_ready();
    }
    target->arrived.notify_one();
    return true;
}

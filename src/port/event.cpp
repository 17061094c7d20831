#include "port/event.h"

#include "port/log.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

struct zv_event_impl {
    std::mutex mutex;
    std::condition_variable signaled_cv;
    bool signaled = false;
};

// Made and freed by these two functions alone, as the lock's handle is (mutex.cpp says why);
// records own theirs through zv_unique_event.
zv_event zv_event_create()
{
    auto *event = new (std::nothrow) zv_event_impl;
    if (!event) {
        zv_log_location("zv_sys_event", 82, "zv_event_create");
        zv_log_warning("Fail to init a event");
    }
    return event;
}

void zv_event_set(zv_event event)
{
    if (!event)
        return;
    // Notified under the lock: a waiter that wakes may destroy the event at once, so the setter
    // must be done with it by the time the waiter can return.
    std::lock_guard guard(event->mutex);
    event->signaled = true;
    event->signaled_cv.notify_one();
}

int zv_event_wait(zv_event event, zv_mutex lock, int timeout_ms)
{
    if (!event)
        return ZV_WAIT_NO_EVENT;
    zv_mutex_unlock(lock);

    bool signaled;
    {
        std::unique_lock guard(event->mutex);
        const auto is_signaled = [event] { return event->signaled; };
        if (timeout_ms < 0) {
            event->signaled_cv.wait(guard, is_signaled);
            signaled = true;
        } else {
            signaled = event->signaled_cv.wait_for(guard, std::chrono::milliseconds(timeout_ms), is_signaled);
        }
        if (signaled)
            event->signaled = false;
    }

    zv_mutex_lock(lock);
    return signaled ? ZV_WAIT_SIGNALED : ZV_WAIT_TIMEOUT;
}

void zv_event_destroy(zv_event event)
{
    delete event;
}

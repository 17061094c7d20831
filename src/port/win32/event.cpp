#include "port/event.h"

#include "port/log.h"

#include <windows.h>

// The handle is a system event object's, cast: nothing is allocated beside it.
zv_event zv_event_create()
{
    const HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr); // auto-reset, not signalled
    if (!event) {
        zv_log_location("zv_sys_event", 82, "zv_event_create");
        zv_log_warning("Fail to init a event");
    }
    return static_cast<zv_event>(event);
}

void zv_event_set(zv_event event)
{
    if (event)
        SetEvent(static_cast<HANDLE>(event));
}

int zv_event_wait(zv_event event, zv_mutex lock, int timeout_ms)
{
    if (!event)
        return ZV_WAIT_NO_EVENT;
    zv_mutex_unlock(lock);
    // The event keeps a signal nobody has consumed, so one given between the release of the lock
    // and the start of the wait is not lost.
    const DWORD result = WaitForSingleObject(static_cast<HANDLE>(event),
                                             timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    zv_mutex_lock(lock);
    switch (result) {
    case WAIT_OBJECT_0: return ZV_WAIT_SIGNALED;
    case WAIT_TIMEOUT: return ZV_WAIT_TIMEOUT;
    default: return ZV_WAIT_FAILED;
    }
}

void zv_event_destroy(zv_event event)
{
    if (event)
        CloseHandle(static_cast<HANDLE>(event));
}

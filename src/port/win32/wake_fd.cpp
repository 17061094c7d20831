// The wake signal on Windows: a manual-reset event object, set by signal() and cleared by
// drain(), so that it stays raised from the first signal until it is drained.
#include "port/wake_fd.h"

#include <windows.h>

zv_wake_fd::zv_wake_fd() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

zv_wake_fd::~zv_wake_fd()
{
    if (event_)
        CloseHandle(event_);
}

bool zv_wake_fd::valid() const
{
    return event_ != nullptr;
}

void zv_wake_fd::signal() const
{
    if (event_)
        SetEvent(event_);
}

bool zv_wake_fd::drain() const
{
    if (!event_ || WaitForSingleObject(event_, 0) != WAIT_OBJECT_0)
        return false;
    ResetEvent(event_);
    return true;
}

zv_wake_result zv_wake_wait(const zv_wake_fd &wake, int, int timeout_ms)
{
    if (!wake.valid())
        return zv_wake_result::timed_out;
    const DWORD waited = WaitForSingleObject(wake.event_, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    return waited == WAIT_OBJECT_0 ? zv_wake_result::woken : zv_wake_result::timed_out;
}

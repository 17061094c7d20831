#include "port/thread.h"

#include <memory>
#include <new>
#include <utility>
#include <windows.h>

namespace {

constexpr SIZE_T default_stack_bytes = 1048576;

// What the new thread needs to start; it owns the record from its first instruction on.
struct start_record {
    std::function<void()> routine;
};

DWORD WINAPI thread_entry(LPVOID param)
{
    const std::unique_ptr<start_record> start(static_cast<start_record *>(param));
    start->routine();
    return 0;
}

} // namespace

int zv_thread_system_priority(int priority)
{
    switch (priority) {
    case 0: case 8: case 9: return THREAD_PRIORITY_HIGHEST;
    case 1: return THREAD_PRIORITY_ABOVE_NORMAL;
    case 2: return THREAD_PRIORITY_BELOW_NORMAL;
    case 3: return THREAD_PRIORITY_LOWEST;
    case 10: return THREAD_PRIORITY_TIME_CRITICAL;
    default: return THREAD_PRIORITY_NORMAL;
    }
}

uint32_t zv_thread_create(uint32_t stack_size, int priority, zv_thread_routine routine, void *arg)
{
    return zv_thread_create(stack_size, priority, [routine, arg] { routine(arg); });
}

uint32_t zv_thread_create(uint32_t stack_size, int priority, std::function<void()> routine)
{
    std::unique_ptr<start_record> start;
    try {
        start = std::make_unique<start_record>(start_record{std::move(routine)});
    } catch (const std::bad_alloc &) {
        return 0;
    }

    // Created suspended, so that its priority is in force before the routine runs. The stack
    // size is the reserve, as the default stack's is.
    DWORD id = 0;
    const HANDLE thread = CreateThread(nullptr, stack_size ? stack_size : default_stack_bytes, thread_entry,
                                       start.get(), CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
    if (!thread)
        return 0;
    start.release(); // the thread's now
    SetThreadPriority(thread, zv_thread_system_priority(priority));
    ResumeThread(thread);
    // Nobody joins the thread: its identifier is all that is kept.
    CloseHandle(thread);
    return id;
}

void zv_sleep_ms(int milliseconds)
{
    if (milliseconds > 0)
        Sleep(static_cast<DWORD>(milliseconds));
}

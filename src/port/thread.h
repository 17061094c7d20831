// Threads of the library: detached, never joined, each telling its owner through an event that it
// has ended.
#pragma once

#include <cstdint>
#include <functional>

using zv_thread_routine = void (*)(void *arg);

// Priority levels: on Windows each gives a system thread priority; elsewhere a per-thread nice
// value, applied as far as the process may.
enum zv_thread_priority : int {
    ZV_PRIORITY_HIGHEST = 0,
    ZV_PRIORITY_ABOVE_NORMAL = 1,
    ZV_PRIORITY_BELOW_NORMAL = 2,
    ZV_PRIORITY_LOWEST = 3,
    ZV_PRIORITY_TIME_CRITICAL = 10,
};

// Starts `routine(arg)` on a new thread with `stack_size` bytes of stack (0 means 1 MiB) and the
// given priority level. Returns a non-zero identifier, or 0 when the thread cannot be created.
uint32_t zv_thread_create(uint32_t stack_size, int priority, zv_thread_routine routine, void *arg);
// The same for a routine that carries what it works on, such as the std::shared_ptr of the record
// the thread holds: the routine is destroyed on the new thread once it has returned, or here when
// no thread could be created.
uint32_t zv_thread_create(uint32_t stack_size, int priority, std::function<void()> routine);

#ifdef _WIN32
// The system thread priority a level gives: highest (+2) for 0, 8 and 9, above normal (+1) for 1,
// below normal (-1) for 2, lowest (-2) for 3, time-critical (15) for 10, normal for every other.
int zv_thread_system_priority(int priority);
#else
// The change to the inherited nice value a priority level asks for: -2 highest, -1 above normal,
// 1 below normal, 2 lowest, -15 time-critical, 0 for every other level.
int zv_thread_nice_for_level(int priority);
#endif

void zv_sleep_ms(int milliseconds);

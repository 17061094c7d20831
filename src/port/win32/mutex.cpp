#include "port/mutex.h"

#include <new>
#include <windows.h>

// A critical section on the heap: re-entrant, as the layer's locks are.
struct zv_mutex_impl {
    CRITICAL_SECTION section;
};

// Made and freed by these two functions alone (see the POSIX version for why).
zv_mutex zv_mutex_create()
{
    auto *lock = new (std::nothrow) zv_mutex_impl;
    if (lock)
        InitializeCriticalSection(&lock->section);
    return lock;
}

void zv_mutex_destroy(zv_mutex lock)
{
    if (!lock)
        return;
    DeleteCriticalSection(&lock->section);
    delete lock;
}

int zv_mutex_lock(zv_mutex lock)
{
    if (!lock)
        return -1;
    EnterCriticalSection(&lock->section);
    return 0;
}

int zv_mutex_unlock(zv_mutex lock)
{
    if (!lock)
        return -1;
    LeaveCriticalSection(&lock->section);
    return 0;
}

int zv_mutex_try_lock(zv_mutex lock)
{
    return lock && TryEnterCriticalSection(&lock->section) ? 0 : -1;
}

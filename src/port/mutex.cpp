#include "port/mutex.h"

#include <mutex>
#include <new>

struct zv_mutex_impl {
    std::recursive_mutex mutex;
};

// The handle is the C-style one the whole layer shares, where null is the absent lock that every
// operation tolerates: it is made and freed here, by these two functions alone, and records own
// theirs through zv_unique_mutex.
zv_mutex zv_mutex_create()
{
    return new (std::nothrow) zv_mutex_impl;
}

void zv_mutex_destroy(zv_mutex lock)
{
    delete lock;
}

int zv_mutex_lock(zv_mutex lock)
{
    if (!lock)
        return -1;
    lock->mutex.lock();
    return 0;
}

int zv_mutex_unlock(zv_mutex lock)
{
    if (!lock)
        return -1;
    lock->mutex.unlock();
    return 0;
}

int zv_mutex_try_lock(zv_mutex lock)
{
    return lock && lock->mutex.try_lock() ? 0 : -1;
}

// Re-entrant locks. A null lock stands for the absence of one and is tolerated by every operation.
#pragma once

#include "port/unique_handle.h"

#include <memory>

struct zv_mutex_impl;
using zv_mutex = zv_mutex_impl *;

// A new lock, or null when its memory cannot be had.
zv_mutex zv_mutex_create();
void zv_mutex_destroy(zv_mutex lock);
// 0 once taken (or released); -1 for a null lock.
int zv_mutex_lock(zv_mutex lock);
int zv_mutex_unlock(zv_mutex lock);
// 0 when the lock was free (or is held by this thread) and is now taken; -1 when another thread
// holds it, or for a null lock.
int zv_mutex_try_lock(zv_mutex lock);

// A record's own lock, made and destroyed with it.
using zv_unique_mutex = zv_unique_handle<zv_mutex_impl, zv_mutex_create, zv_mutex_destroy>;

struct zv_adopt_lock_t {};
constexpr zv_adopt_lock_t zv_adopt_lock{};

// Holds a lock for a scope; a null lock makes it do nothing.
class zv_lock_guard {
public:
    explicit zv_lock_guard(zv_mutex lock) : held_(lock) { zv_mutex_lock(lock); }
    // Takes over a lock the caller has already taken.
    zv_lock_guard(zv_mutex lock, zv_adopt_lock_t) : held_(lock) {}

private:
    struct releaser {
        void operator()(zv_mutex lock) const { zv_mutex_unlock(lock); }
    };
    std::unique_ptr<zv_mutex_impl, releaser> held_;
};

// Re-entrant locks. A null lock stands for the absence of one and is tolerated by every operation.
#pragma once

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

struct zv_adopt_lock_t {};
constexpr zv_adopt_lock_t zv_adopt_lock{};

// Holds a lock for a scope; a null lock makes it do nothing.
class zv_lock_guard {
public:
    explicit zv_lock_guard(zv_mutex lock) : lock_(lock) { zv_mutex_lock(lock_); }
    // Takes over a lock the caller has already taken.
    zv_lock_guard(zv_mutex lock, zv_adopt_lock_t) : lock_(lock) {}
    ~zv_lock_guard() { zv_mutex_unlock(lock_); }
    zv_lock_guard(const zv_lock_guard &) = delete;
    zv_lock_guard &operator=(const zv_lock_guard &) = delete;

private:
    zv_mutex lock_;
};

// Auto-reset events: a successful wait consumes the signal, and a signal given while nobody waits
// stays until the next wait consumes it. A null event is tolerated by every operation.
#pragma once

#include "port/mutex.h"
#include "port/unique_handle.h"

struct zv_event_impl;
using zv_event = zv_event_impl *;

enum zv_wait_result : int {
    ZV_WAIT_SIGNALED = 0,
    ZV_WAIT_FAILED = -1,
    ZV_WAIT_TIMEOUT = -2,
    ZV_WAIT_NO_EVENT = -3,
};

// A new event, not signalled, or null (after a log line) when it cannot be made.
zv_event zv_event_create();
void zv_event_set(zv_event event);
// Waits until `event` is signalled or `timeout_ms` passes (negative: no limit). `lock`, which the
// caller holds once, is released for the wait and always taken again before returning.
int zv_event_wait(zv_event event, zv_mutex lock, int timeout_ms);
void zv_event_destroy(zv_event event);

// A record's own event, made and destroyed with it.
using zv_unique_event = zv_unique_handle<zv_event_impl, zv_event_create, zv_event_destroy>;

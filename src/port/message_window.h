// Message windows: where the library posts its notifications to the host. On Windows they are the
// host's own windows (IsWindow, PostMessageA). Elsewhere they are queues of the library's own: a
// window is known by an opaque handle that is looked up in a registry and never dereferenced, so
// a stale or made-up handle is simply not a window.
#pragma once

#include "phoneaud/phoneaud.h"

#include <cstddef>
#include <cstdint>

#ifndef _WIN32
constexpr size_t message_window_capacity = 10000;

PhoneWindow message_window_create();
void message_window_destroy(PhoneWindow window);
// 1 when a message was taken, 0 when `timeout_ms` passed (0 polls, negative waits without limit),
// -1 when `window` is not a live window, is destroyed during the wait, or `message` is null.
int message_window_get(PhoneWindow window, PhoneMessage *message, int timeout_ms);
// A descriptor readable exactly while the window holds messages, or -1.
int message_window_fd(PhoneWindow window);
#endif

// The library's IsWindow: whether `window` is a live message window.
bool message_window_exists(PhoneWindow window);
// The library's PostMessageA: queues the message without blocking. Returns false, dropping the
// message, when `window` is not a live window or its queue is full.
bool message_window_post(PhoneWindow window, uint32_t message, uintptr_t w_param, intptr_t l_param);

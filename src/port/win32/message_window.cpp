#include "port/message_window.h"

#include <windows.h>

// The host's windows: IsWindow asks the system, which knows a destroyed or made-up handle.
bool message_window_exists(PhoneWindow window)
{
    return window && IsWindow(window);
}

// PostMessageA queues the message in the window's thread and returns at once; it fails for a
// window that is gone or whose queue is full (10000 messages by default).
bool message_window_post(PhoneWindow window, uint32_t message, uintptr_t w_param, intptr_t l_param)
{
    return window && PostMessageA(window, message, static_cast<WPARAM>(w_param), static_cast<LPARAM>(l_param));
}

// Waiting for one message of the library's on a host's message window.
#pragma once

#include "phoneaud/phoneaud.h"
#include "support/wait.h"

#include <chrono>
#include <cstdint>

// Takes messages from `window` until one with id `message` comes (others are dropped) or the time
// is up.
inline bool wait_for_message(PhoneWindow window, uint32_t message, PhoneMessage &found,
                             std::chrono::milliseconds timeout = generous_wait)
{
    const auto deadline = clock_type::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
        if (left.count() <= 0 || PhoneGetMessage(window, &found, static_cast<int>(left.count())) != 1)
            return false;
        if (found.message == message)
            return true;
    }
}

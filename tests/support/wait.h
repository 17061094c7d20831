// Waiting for a condition in the tests: polled with a generous bound, never a fixed sleep.
#pragma once

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr std::chrono::milliseconds generous_wait = 60s;

// Polls `condition` until it holds or `timeout` passes.
template <typename Condition> bool eventually(Condition condition, std::chrono::milliseconds timeout = generous_wait)
{
    const auto deadline = clock_type::now() + timeout;
    while (!condition()) {
        if (clock_type::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

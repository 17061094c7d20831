// What the keypad's thread shares with the library's other threads.
#pragma once

#include "keypad/keypad.h"
#include "keypad/keypad_keys.h"
#include "port/wake_fd.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

struct keypad {
    // Fixed at the start.
    keypad_match match;
    std::vector<keypad_added_code> added_codes;
    zv_wake_fd wake; // readable when the thread has a request

    std::atomic<int> hook_state{-1};

    // Guards everything below. Held while a message is posted, so that keypad_stop, which clears
    // `post` under it, returns only once no post runs.
    mutable std::mutex lock;
    std::condition_variable changed;
    keypad_post post;
    bool stopping = false;
    bool scanned_once = false;
    bool ended = false;
    std::optional<std::vector<std::string>> rescan_request;
    std::vector<std::string> open_nodes;

    // Posts unless stopped.
    void deliver(uint32_t message, uintptr_t w_param, intptr_t l_param);
};

// The thread's routine; it holds `pad` for as long as it runs.
void keypad_run(const std::shared_ptr<keypad> &pad);

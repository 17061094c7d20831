// The handset's coming and going while the monitor runs: a thread of its own waits on the sound
// system's change events and, when the devices changed, looks where the handset is now and posts
// WM_PHONE_DEVICE for each direction that arrived or left. It is the one reader of the system's
// watch (whose descriptor waits again once its changes are taken in) and publishes how many
// announcements it took in, for the monitor's idle check, which skips its reads while none came.
#pragma once

#include "module/module.h"
#include "port/event.h"
#include "port/wake_fd.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

struct handset_watch {
    zv_wake_fd stop;      // raised once the watch is to end
    zv_unique_event ended; // signalled when the thread has ended
    std::atomic<bool> running{false};

    // Under announcements_lock: whether the sound system announces its changes now (it gave a
    // watch, not lost), and a count that grows with every announcement taken in, and with every
    // new watch.
    std::mutex announcements_lock;
    bool announcing = false;
    uint64_t announcements = 0;
};

// Starts the thread for `module`, which it holds weakly: it posts only while the context is
// current. Null when the thread cannot be made.
std::shared_ptr<handset_watch> handset_watch_start(const std::shared_ptr<phone_module> &module);
// Tells the thread to end and waits for it, at most `wait_ms`.
void handset_watch_stop(handset_watch &watch, int wait_ms);
// The announcements taken in so far; false while the sound system announces nothing (no watch,
// or a lost one), when every look at it must read it.
bool handset_watch_announcements(handset_watch &watch, uint64_t &count);

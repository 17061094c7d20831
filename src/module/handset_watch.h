// The handset's coming and going while the monitor runs: a thread of its own waits on the sound
// system's change events and, when the devices changed, looks where the handset is now and posts
// WM_PHONE_DEVICE for each direction that arrived or left. It also keeps the sound system's watch
// for the monitor's idle check, which skips its reads while nothing was announced.
#pragma once

#include "module/module.h"
#include "port/event.h"
#include "port/wake_fd.h"
#include "sound/sound_layer.h"

#include <atomic>
#include <memory>
#include <mutex>

struct handset_watch {
    zv_wake_fd stop;      // readable once the watch is to end
    zv_unique_event ended; // signalled when the thread has ended
    std::atomic<bool> running{false};

    // The sound system's watch, replaced when it is lost; null while the system gives none.
    std::mutex changes_lock;
    std::shared_ptr<sound_change_watch> changes;
};

// Starts the thread for `module`, which it holds weakly: it posts only while the context is
// current. Null when the thread cannot be made.
std::shared_ptr<handset_watch> handset_watch_start(const std::shared_ptr<phone_module> &module);
// Tells the thread to end and waits for it, at most `wait_ms`.
void handset_watch_stop(handset_watch &watch, int wait_ms);
// The sound system's watch now; null when there is none.
std::shared_ptr<sound_change_watch> handset_watch_changes(handset_watch &watch);

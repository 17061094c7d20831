// The module context: the one record that holds the library's control state, and the hand-shake
// by which every change of the module state reaches the monitor thread.
#pragma once

#include "phoneaud/phoneaud.h"
#include "port/event.h"
#include "port/mutex.h"

#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

struct handset_watch;

enum class phone_state : int {
    idle = 0,
    recording = 1,
    playing = 2,
    mixer_busy = 3,
    exiting = 4,
};

struct phone_module {
    ~phone_module(); // wakes a teardown that waits for the last holder to let go

    std::atomic<PhoneWindow> host_window{nullptr};
    zv_unique_mutex state_lock;
    zv_unique_mutex op_lock; // taken before state_lock
    zv_unique_event wake_event;
    zv_unique_event ack_event;
    zv_unique_event exit_event;
    // Written only by phone_tonrell_setstate under state_lock; read without it by the exports.
    std::atomic<phone_state> state{phone_state::idle};
    std::atomic<int> monitor_running{0};
    // Set by the monitor thread as its first act; never set back.
    std::atomic<bool> monitor_entered{false};
    std::atomic<int> monitor_waiting{0};
    std::atomic<int> change_pending{0};
    // Seen only by the monitor thread.
    float last_speaker_volume = -1.0f;
    float last_wave_volume = -1.0f;
    // What the last idle check that read the handset saw, for the checks after it that follow no
    // announced change and read nothing: the sound system's change counts before it, the device
    // settings then, and whether it found the phone muted. Seen only by the monitor thread.
    struct idle_check_basis {
        bool valid = false;
        uint64_t changes = 0;
        int settings[4] = {};
        bool muted = false;
    } last_check;
    // Set by every change of state (a playback, a recording, a volume call), after which the next
    // idle check reads the handset again.
    std::atomic<bool> state_changed_since_check{true};
    // The handset's coming and going (handset_watch.h); set before the monitor thread starts.
    std::shared_ptr<handset_watch> handset;
    std::atomic<PaStream *> active_stream{nullptr};
    std::atomic<PhoneWindow> play_window{nullptr};
    // How the running playback or recording is going, for the wParam of its WM_PHONE_END: the
    // playback's output failed; the recording's input stream started.
    std::atomic<bool> play_failed{false};
    std::atomic<bool> record_started{false};

    // A monitor thread was started for this context.
    std::atomic<bool> monitor_started{false};
};

// The current context, held by the caller for as long as it keeps the pointer; null when there is
// none. Every thread that works on the context (an export, the monitor thread, an engine's event
// handler) holds it this way, so a teardown never frees what another thread still uses: the last
// holder destroys it.
std::shared_ptr<phone_module> module_current();
// Whether `module` is still the current context.
bool module_is_current(const phone_module *module);
// Posts `message` to the host's window, when one is set and still exists.
void module_post_to_host(const phone_module &module, uint32_t message, uintptr_t w_param, intptr_t l_param);

// The threads that wait for a change of a context (its state, its active stream, its holders,
// its monitor thread's start) wait on one signal, which every such change gives: no wait polls.
// The signal is process-wide and never destroyed, so giving it never reaches a freed context.
std::mutex &module_change_lock();
std::condition_variable &module_change_signal();
// Wakes every module_wait_until; call it after the change has been made.
void module_notify_change();

// Waits until `done()` holds; it is looked at again at every module_notify_change. `done` must not
// take module_change_lock.
template <class Done>
void module_wait_until(Done done)
{
    std::unique_lock lock(module_change_lock());
    module_change_signal().wait(lock, done);
}

// The same, giving up at `deadline`; returns what `done()` gave last.
template <class Done>
bool module_wait_until(Done done, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(module_change_lock());
    return module_change_signal().wait_until(lock, deadline, done);
}

// Publishes `stream` as the context's active stream (null clears it); a change wakes the waits.
inline void module_publish_stream(phone_module *module, PaStream *stream)
{
    if (module->active_stream.exchange(stream) != stream)
        module_notify_change();
}

// Changes the state and waits, at most 600 x 50 ms, until the monitor thread has acknowledged it.
// Without a running monitor thread nobody acknowledges, so it returns at once. An exiting module
// stays exiting.
void phone_tonrell_setstate(phone_module *module, phone_state new_state);
// The exit hand-shake: state exiting, then a wait of at most 5000 ms for the monitor to end.
void phone_tonrell_quit(phone_module *module);

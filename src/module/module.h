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
#include <mutex>

enum phone_state : int {
    idle = 0,
    recording = 1,
    playing = 2,
    mixer_busy = 3,
    exiting = 4,
};

struct phone_module {
    std::atomic<PhoneWindow> host_window{nullptr};
    zv_mutex state_lock = nullptr;
    zv_mutex op_lock = nullptr;
    zv_event wake_event = nullptr;
    zv_event ack_event = nullptr;
    zv_event exit_event = nullptr;
    // Written only by phone_tonrell_setstate under state_lock; read without it by the exports.
    std::atomic<int> state{idle};
    std::atomic<int> monitor_running{0};
    // Set by the monitor thread as its first act; never set back.
    std::atomic<bool> monitor_entered{false};
    std::atomic<int> monitor_waiting{0};
    std::atomic<int> change_pending{0};
    // Seen only by the monitor thread.
    float last_speaker_volume = -1.0f;
    float last_wave_volume = -1.0f;
    std::atomic<PaStream *> active_stream{nullptr};
    std::atomic<PhoneWindow> play_window{nullptr};
    // How the running playback or recording is going, for the wParam of its WM_PHONE_END: the
    // playback's output failed; the recording's input stream started.
    std::atomic<bool> play_failed{false};
    std::atomic<bool> record_started{false};

    // Owners of the record: the module pointer, the monitor thread, and every call that works on
    // the context. The last one to let go frees it, so a teardown never frees what another
    // thread still uses.
    std::atomic<int> references{1};
    // A monitor thread was started for this context.
    std::atomic<bool> monitor_started{false};
};

// Takes a reference to the current context, or returns null when there is none.
phone_module *module_acquire();
// Lets go of a reference taken by module_acquire (or held by the monitor thread).
void module_release(phone_module *module);
// Whether `module` is still the current context.
bool module_is_current(const phone_module *module);

// Holds a reference to the current context for a scope.
class module_ref {
public:
    module_ref() : module_(module_acquire()) {}
    ~module_ref()
    {
        if (module_)
            module_release(module_);
    }
    module_ref(const module_ref &) = delete;
    module_ref &operator=(const module_ref &) = delete;

    phone_module *get() const { return module_; }
    phone_module *operator->() const { return module_; }
    explicit operator bool() const { return module_ != nullptr; }

private:
    phone_module *module_;
};

// The threads that wait for a change of a context (its state, its active stream, its references,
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
void phone_tonrell_setstate(phone_module *module, int new_state);
// The exit hand-shake: state exiting, then a wait of at most 5000 ms for the monitor to end.
void phone_tonrell_quit(phone_module *module);

#include "module/module.h"

#include "engine/sound_player.h"
#include "engine/sound_recorder.h"

#include <mutex>
#include <new>

namespace {

constexpr int ack_wait_ms = 50;
constexpr int ack_wait_rounds = 600;
constexpr int exit_wait_ms = 5000;

// Guards the module pointer and the taking of references, so that no thread takes a reference to
// a context that is being let go.
std::mutex module_pointer_lock;
phone_module *current_module = nullptr;
// A teardown runs: no new context until its playback and recording have ended, whose end
// handlers would otherwise find the new context and change its state.
bool tearing_down = false;

void free_module(phone_module *module)
{
    zv_mutex_destroy(module->state_lock);
    zv_mutex_destroy(module->op_lock);
    zv_event_destroy(module->wake_event);
    zv_event_destroy(module->exit_event);
    zv_event_destroy(module->ack_event);
    delete module;
}

// Stops the playback and the recording that the host left running when it tore the context down,
// at the level of the engine: the context is no longer current, so their end handlers find none
// and report nothing. Returns once their threads have left the library. Left running, they would
// hold the audio engine, and the next context's first engine start would close their streams
// under them.
void stop_left_running()
{
    if (sound_player *player = sound_player_acquire_current()) {
        if (sound_player_stop(player) == -1)
            sound_player_release(player); // never started: no thread to release it
        // The thread gives up its ownership as its last act, after its end event.
        player->owner_released.wait(false);
        sound_player_unref(player);
    }
    if (sound_recorder *recorder = sound_recorder_acquire_running()) {
        // Its thread raises the end whether this stop or an earlier one ended it.
        sound_recorder_stop(recorder);
        for (int ended = recorder->ended.load(); !ended; ended = recorder->ended.load())
            recorder->ended.wait(ended);
        sound_recorder_release(recorder);
    }
}

} // namespace

phone_module *module_acquire()
{
    std::lock_guard guard(module_pointer_lock);
    if (current_module)
        current_module->references.fetch_add(1, std::memory_order_relaxed);
    return current_module;
}

void module_release(phone_module *module)
{
    const int held = module->references.fetch_sub(1, std::memory_order_acq_rel);
    if (held == 1)
        free_module(module);
    else if (held == 2)
        module_notify_change(); // a teardown waits for the last call but its own to let go
}

std::mutex &module_change_lock()
{
    static std::mutex &lock = *new std::mutex;
    return lock;
}

std::condition_variable &module_change_signal()
{
    static std::condition_variable &signal = *new std::condition_variable;
    return signal;
}

void module_notify_change()
{
    // Taking the lock orders the change before any waiter's look at it: a waiter that looked
    // before the change is waiting by now, and this wakes it.
    { std::lock_guard guard(module_change_lock()); }
    module_change_signal().notify_all();
}

bool module_is_current(const phone_module *module)
{
    std::lock_guard guard(module_pointer_lock);
    return current_module == module;
}

void phone_tonrell_setstate(phone_module *module, int new_state)
{
    zv_mutex_lock(module->state_lock);
    if (module->state.load() != exiting)
        module->state.store(new_state);
    zv_mutex_unlock(module->state_lock);
    module_notify_change();

    // An acknowledgement left over from an earlier change, given after its caller had stopped
    // waiting, must not pass for this one.
    zv_event_wait(module->ack_event, nullptr, 0);
    module->change_pending.store(1);
    if (module->monitor_waiting.load())
        zv_event_set(module->wake_event);

    for (int round = 0; round < ack_wait_rounds && module->monitor_running.load(); ++round) {
        if (zv_event_wait(module->ack_event, nullptr, ack_wait_ms) != ZV_WAIT_TIMEOUT)
            break;
        if (!module->change_pending.load())
            break;
        if (module->monitor_waiting.load())
            zv_event_set(module->wake_event);
    }
    module->change_pending.store(0);
}

void phone_tonrell_quit(phone_module *module)
{
    phone_tonrell_setstate(module, exiting);
    if (module->monitor_started.load())
        zv_event_wait(module->exit_event, nullptr, exit_wait_ms);
}

extern "C" {

PHONEAUD_EXPORT int InitPhoneAudModule(PhoneWindow window)
{
    std::lock_guard guard(module_pointer_lock);
    if (current_module || tearing_down)
        return 0;

    auto *module = new (std::nothrow) phone_module;
    if (!module)
        return 0;
    module->state_lock = zv_mutex_create();
    module->op_lock = zv_mutex_create();
    module->wake_event = zv_event_create();
    module->exit_event = zv_event_create();
    module->ack_event = zv_event_create();
    if (!module->state_lock || !module->op_lock || !module->wake_event || !module->exit_event || !module->ack_event) {
        free_module(module);
        return 0;
    }
    module->host_window.store(window);
    current_module = module;
    return 1;
}

PHONEAUD_EXPORT void UninitPhoneAudModule(void)
{
    phone_module *module;
    {
        // Claiming the context first keeps a second teardown, or a racing export, off it.
        std::lock_guard guard(module_pointer_lock);
        module = current_module;
        current_module = nullptr;
        if (!module)
            return;
        tearing_down = true;
    }
    phone_tonrell_quit(module);
    // Calls still working on the context finish first (those that wait on the state see it
    // exiting), so that none of them starts a playback or a recording after the stop below.
    module_wait_until([module] { return module->references.load() <= 1; });
    stop_left_running();
    {
        std::lock_guard guard(module_pointer_lock);
        tearing_down = false;
    }
    module_release(module);
}

PHONEAUD_EXPORT PhoneWindow SetAudMessageHandle(PhoneWindow window)
{
    module_ref module;
    if (!module)
        return nullptr;
    module->host_window.store(window);
    return window;
}

} // extern "C"

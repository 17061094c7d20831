#include "module/module.h"

#include "engine/sound_player.h"
#include "engine/sound_recorder.h"
#include "module/handset_watch.h"
#ifndef _WIN32
#include "module/keypad_route.h"
#endif
#include "port/last_error.h"
#include "port/message_window.h"

#include <mutex>
#include <new>

namespace {

constexpr int ack_wait_ms = 50;
constexpr int ack_wait_rounds = 600;
constexpr int exit_wait_ms = 5000;
// The handset watch ends at once unless it is looking at the sound system (a server that does not
// answer holds it up to its connection's bound).
constexpr int handset_watch_stop_ms = 1000;

// The module pointer. Never destroyed: the library's threads, which are not joined, may still
// look at it while the process exits.
struct module_pointer {
    // Guards the two fields below, so that no thread takes hold of a context that is being let go.
    std::mutex lock;
    std::shared_ptr<phone_module> current;
    // A teardown runs: no new context until its playback and recording have ended, whose end
    // handlers would otherwise find the new context and change its state.
    bool tearing_down = false;
};

module_pointer &the_module()
{
    static module_pointer &pointer = *new module_pointer;
    return pointer;
}

// Stops the playback and the recording that the host left running when it tore the context down,
// at the level of the engine: the context is no longer current, so their end handlers find none
// and report nothing. Returns once their threads have raised their ends. Left running, they would
// hold the audio engine, and the next context's first engine start would close their streams
// under them.
void stop_left_running()
{
    if (const std::shared_ptr<sound_player> player = sound_player_find_current()) {
        const int stopped = sound_player_stop(player.get());
        if (stopped == -1) {
            sound_player_release(player.get()); // never started: no thread to end
        } else if (stopped == 1) {
            // -2: the thread has released the player since it was found, after raising its end.
            player->ended.wait(false);
        }
    }
    if (const std::shared_ptr<sound_recorder> recorder = sound_recorder_find_running()) {
        // Its thread raises the end whether this stop or an earlier one ended it.
        sound_recorder_stop(recorder.get());
        recorder->ended.wait(false);
    }
}

} // namespace

phone_module::~phone_module()
{
    module_notify_change();
}

std::shared_ptr<phone_module> module_current()
{
    module_pointer &pointer = the_module();
    std::lock_guard guard(pointer.lock);
    return pointer.current;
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
    module_pointer &pointer = the_module();
    std::lock_guard guard(pointer.lock);
    return pointer.current.get() == module;
}

void module_post_to_host(const phone_module &module, uint32_t message, uintptr_t w_param, intptr_t l_param)
{
    const PhoneWindow window = module.host_window.load();
    if (window && message_window_exists(window))
        message_window_post(window, message, w_param, l_param);
}

void phone_tonrell_setstate(phone_module *module, phone_state new_state)
{
    zv_mutex_lock(module->state_lock);
    if (module->state.load() != phone_state::exiting)
        module->state.store(new_state);
    zv_mutex_unlock(module->state_lock);
    module->state_changed_since_check.store(true);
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
    phone_tonrell_setstate(module, phone_state::exiting);
    if (module->monitor_started.load())
        zv_event_wait(module->exit_event, nullptr, exit_wait_ms);
}

extern "C" {

PHONEAUD_EXPORT int InitPhoneAudModule(PhoneWindow window)
{
    zv_last_error_clear();
    std::shared_ptr<phone_module> module;
    try {
        module = std::make_shared<phone_module>();
    } catch (const std::bad_alloc &) {
        return 0; // no exception reaches the host's C frames
    }
    if (!module->state_lock || !module->op_lock || !module->wake_event || !module->exit_event || !module->ack_event)
        return 0;
    module->host_window.store(window);
    module_pointer &pointer = the_module();
    std::lock_guard guard(pointer.lock);
    if (pointer.current || pointer.tearing_down)
        return 0; // the new context goes once the lock is released
    pointer.current = std::move(module);
    return 1;
}

PHONEAUD_EXPORT void UninitPhoneAudModule(void)
{
    zv_last_error_clear();
    module_pointer &pointer = the_module();
    std::shared_ptr<phone_module> module;
    {
        // Claiming the context first keeps a second teardown, or a racing export, off it.
        std::lock_guard guard(pointer.lock);
        module = std::move(pointer.current); // leaves the pointer null
        if (!module)
            return;
        pointer.tearing_down = true;
    }
#ifndef _WIN32
    module_stop_keypad(module.get());
#endif
    phone_tonrell_quit(module.get());
    if (module->handset)
        handset_watch_stop(*module->handset, handset_watch_stop_ms);
    // Calls still working on the context finish first (those that wait on the state see it
    // exiting), so that none of them starts a playback or a recording after the stop below; the
    // last of them destroys the context.
    const std::weak_ptr<phone_module> left = module;
    module.reset();
    module_wait_until([&left] { return left.expired(); });
    stop_left_running();
    std::lock_guard guard(pointer.lock);
    pointer.tearing_down = false;
}

PHONEAUD_EXPORT PhoneWindow SetAudMessageHandle(PhoneWindow window)
{
    zv_last_error_clear();
    const std::shared_ptr<phone_module> module = module_current();
    if (!module)
        return nullptr;
    module->host_window.store(window);
    return window;
}

} // extern "C"

#include "module/monitor.h"

#include "device/device_settings.h"
#include "module/handset_watch.h"
#ifndef _WIN32
#include "module/keypad_route.h"
#endif
#include "module/mixer_access.h"
#include "port/last_error.h"
#include "port/message_window.h"
#include "port/text.h"
#include "port/thread.h"
#include "sound/wait_budget.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace {

// Waits on wake_event with state_lock released for the wait; true when the wait timed out.
bool monitor_wait(phone_module *module, int timeout_ms)
{
    zv_mutex_lock(module->state_lock);
    module->monitor_waiting.store(1);
    const int result = zv_event_wait(module->wake_event, module->state_lock, timeout_ms);
    module->monitor_waiting.store(0);
    zv_mutex_unlock(module->state_lock);
    return result == ZV_WAIT_TIMEOUT;
}

phone_state read_state(phone_module *module)
{
    zv_lock_guard guard(module->state_lock);
    return module->state.load();
}

int start_monitor(const std::shared_ptr<phone_module> &module)
{
    // One monitor thread per context: a second call finds it running.
    if (module->monitor_started.exchange(true))
        return PHONE_OK;
    module->monitor_running.store(0);
    module->monitor_entered.store(false);
    // Without it the handset's coming and going is not reported, and every idle check reads.
    module->handset = handset_watch_start(module);
    // The thread holds the context for as long as it runs.
    if (zv_thread_create(0, ZV_PRIORITY_ABOVE_NORMAL, [module] { phone_tonrell_monitor(module.get()); }) == 0) {
        module->monitor_started.store(false);
        return PHONE_ERROR_FAILED;
    }
    // Once the thread runs, state changes reach it. A teardown racing this call may end the
    // thread before it is seen running, but not before it has entered.
    module_wait_until([module] { return module->monitor_entered.load(); });
#ifndef _WIN32
    // Windows has no keypad of the library's to read (udev, evdev).
    module_start_keypad(module);
#endif
    return PHONE_OK;
}

} // namespace

void phone_tonrell_monitor(phone_module *module)
{
    module->monitor_running.store(1);
    module->monitor_entered.store(true);
    module_notify_change();

    while (module->monitor_running.load() && module_is_current(module)) {
        switch (read_state(module)) {
        case phone_state::idle:
            if (monitor_wait(module, monitor_idle_period_ms))
                phone_tonrell_idlecheck(module);
            break;
        case phone_state::exiting:
            module->monitor_running.store(0);
            break;
        default:
            monitor_wait(module, -1);
            break;
        }
        if (module_is_current(module)) {
            if (module->change_pending.load())
                zv_event_set(module->ack_event);
            module->change_pending.store(0);
        }
    }

    module->monitor_running.store(0);
    // The teardown's change to exiting is acknowledged too, although the context is no longer
    // current by then: the teardown would otherwise wait out a whole acknowledgement round.
    if (module->change_pending.load())
        zv_event_set(module->ack_event);
    zv_event_set(module->exit_event);
}

namespace {

// What one idle check may wait in all for a lock another process keeps.
constexpr std::chrono::milliseconds idle_check_wait_limit{100};

// The device settings, which decide what the check's engine start does to the preferred devices.
void read_settings(int (&settings)[4])
{
    settings[0] = default_input_device_setting.load();
    settings[1] = cur_input_device_setting.load();
    settings[2] = default_output_device_setting.load();
    settings[3] = cur_output_device_setting.load();
}

// The sound system's announcements taken in so far; false when it announces none (no watch, or a
// lost one).
bool announced_changes(phone_module *module, uint64_t &count)
{
    return module->handset && handset_watch_announcements(*module->handset, count);
}

// Whether nothing can have changed since the last check that read the handset: the sound system
// announced nothing, the module did nothing, the settings are the same.
bool nothing_changed(phone_module *module, bool announced, uint64_t count, const int (&settings)[4])
{
    const phone_module::idle_check_basis &last = module->last_check;
    return last.valid && announced && count == last.changes && !module->state_changed_since_check.load() &&
           std::equal(std::begin(settings), std::end(settings), std::begin(last.settings));
}

} // namespace

void phone_tonrell_idlecheck(phone_module *module)
{
    if (!module_is_current(module) || module->state.load() != phone_state::idle)
        return;
    // Whoever holds op_lock is changing the state and waits for this thread's acknowledgement:
    // waiting here for the lock would hold both up until that wait runs out. The check is skipped
    // instead; the state is about to leave idle.
    if (zv_mutex_try_lock(module->op_lock) != 0)
        return;
    zv_lock_guard op_guard(module->op_lock, zv_adopt_lock);
    if (module->state.load() != phone_state::idle)
        return;

    const auto post_to_host = [module](uint32_t message, uintptr_t w_param, intptr_t l_param) {
        module_post_to_host(*module, message, w_param, l_param);
    };

    // Where the sound system announces its changes, a check that follows none reads nothing: the
    // volumes are as the last check found them, and the mute as well, which is reported again.
    uint64_t changes = 0;
    int settings[4];
    read_settings(settings);
    const bool announced = announced_changes(module, changes);
    if (nothing_changed(module, announced, changes, settings)) {
        if (module->last_check.muted)
            post_to_host(WM_PHONE_MUTED, 0, 0);
        return;
    }
    // Taken before the reads: a change announced while they run makes the next check read again.
    module->last_check.valid = false;
    module->state_changed_since_check.store(false);

    // The check holds op_lock, which a host's call may be waiting for: it waits a short time in
    // all for a lock another process keeps, and is made again at the next period.
    const sound_wait_scope waits(idle_check_wait_limit);
    mixer_access access; // closed before op_lock is released
    if (!mixer_access_open_temporary(&access))
        return;
    // The check gives up at its next look at the state once a change away from idle is made: the
    // caller of that change waits for the check to end.
    const auto still_idle = [module] { return module->state.load() == phone_state::idle; };

    const int muted = mixer_access_get_mute(&access);
    if (muted)
        post_to_host(WM_PHONE_MUTED, 0, 0);
    if (still_idle() && module->last_speaker_volume < 0.0f)
        module->last_speaker_volume = mixer_access_get_speaker_volume(&access);
    if (still_idle()) {
        if (module->last_wave_volume < 0.0f)
            module->last_wave_volume = mixer_access_get_wave_volume(&access);

        // A volume that could not be read (below 0.0) is no change. When the other one changed,
        // the message carries for it the value last seen, 0 when none was, never a negative
        // product; that also stays its last value, so that a failed read does not make the next
        // check seed it afresh and miss a change.
        const float speaker = mixer_access_get_speaker_volume(&access);
        const float wave = mixer_access_get_wave_volume(&access);
        const auto changed = [](float now, float last) { return now >= 0.0f && now != last; };
        const auto carried = [](float now, float last) { return now >= 0.0f ? now : std::max(last, 0.0f); };
        if (changed(speaker, module->last_speaker_volume) || changed(wave, module->last_wave_volume)) {
            module->last_speaker_volume = carried(speaker, module->last_speaker_volume);
            module->last_wave_volume = carried(wave, module->last_wave_volume);
            // The products are truncated with no correction: a value may come out one below the
            // control's.
            post_to_host(WM_PHONE_VOLUME,
                         static_cast<uintptr_t>(phone_volume_max * static_cast<double>(module->last_speaker_volume)),
                         static_cast<intptr_t>(phone_volume_max * static_cast<double>(module->last_wave_volume)));
        }
        // A check that ran to its end is the basis of the next; one cut short is not. A value that
        // could not be read stays so until a change is announced.
        if (still_idle()) {
            phone_module::idle_check_basis &basis = module->last_check;
            basis.valid = true;
            basis.changes = changes;
            std::copy(std::begin(settings), std::end(settings), std::begin(basis.settings));
            basis.muted = muted != 0;
        }
    }
}

extern "C" PHONEAUD_EXPORT int PhoneSetDeviceProp(const PhoneWChar *name)
{
    zv_last_error_clear();
    {
        const std::shared_ptr<phone_module> module = module_current();
        utf8_name converted;
        if (module && utf16_to_utf8(name, converted) && strcmp(converted.text, PHONEAUD_HANDSET_NAME) == 0)
            return start_monitor(module);
    }
    UninitPhoneAudModule();
    return PHONE_ERROR_NOT_HANDSET;
}

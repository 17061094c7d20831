#include "module/handset_watch.h"

#include "device/handset_presence.h"
#include "port/message_window.h"
#include "port/thread.h"
#include "sound/sound_layer.h"

namespace {

// Without a watch (no sound system answers, or it gives none) the thread looks again this often.
constexpr int retry_ms = 2000;

void post_to_host(const std::weak_ptr<phone_module> &weak_module, uintptr_t arrived, unsigned directions)
{
    if (directions == 0)
        return;
    const std::shared_ptr<phone_module> module = weak_module.lock();
    if (!module || !module_is_current(module.get()))
        return;
    module_post_to_host(*module, WM_PHONE_DEVICE, arrived, static_cast<intptr_t>(directions));
}

void publish(handset_watch &watch, bool announcing, bool counted)
{
    std::lock_guard guard(watch.announcements_lock);
    watch.announcing = announcing;
    if (counted)
        ++watch.announcements;
}

// Takes in what the system announced and publishes it; true when its devices changed (or the
// watch was lost, after which the look makes a new one).
bool take_in(handset_watch &watch, sound_change_watch &changes, sound_changes &seen)
{
    const sound_changes now = changes.changes();
    const bool counted = now.devices != seen.devices || now.controls != seen.controls;
    const bool devices_changed = now.lost || now.devices != seen.devices;
    publish(watch, !now.lost, counted);
    seen = now;
    return devices_changed;
}

// Waits for the stop, or for the sound system to announce a device change; false on the stop.
bool wait_for_device_change(handset_watch &watch, sound_change_watch *changes, sound_changes &seen)
{
    for (;;) {
        const zv_wake_result woke = zv_wake_wait(watch.stop, changes ? changes->descriptor() : -1, changes ? -1 : retry_ms);
        if (woke == zv_wake_result::woken)
            return false;
        if (!changes)
            return true;
        if (woke == zv_wake_result::readable && take_in(watch, *changes, seen))
            return true;
    }
}

void watch_thread(handset_watch &watch, const std::weak_ptr<phone_module> &module)
{
    unsigned directions = 0;
    std::unique_ptr<sound_change_watch> changes;
    sound_changes seen;
    bool first = true;
    do {
        // A lost watch (a server gone) or none is asked for anew by the look itself.
        const bool renew = !changes || seen.lost;
        handset_presence now = handset_presence_now(renew);
        if (renew) {
            changes = std::move(now.watch);
            seen = changes ? changes->changes() : sound_changes{};
            // A new watch is another count: the checks after it read again.
            publish(watch, changes && !seen.lost, true);
        }
        if (!first) {
            post_to_host(module, PHONE_DEVICE_LEFT, directions & ~now.directions);
            post_to_host(module, PHONE_DEVICE_ARRIVED, now.directions & ~directions);
        }
        directions = now.directions;
        first = false;
    } while (wait_for_device_change(watch, changes.get(), seen));
}

} // namespace

std::shared_ptr<handset_watch> handset_watch_start(const std::shared_ptr<phone_module> &module)
{
    auto watch = std::make_shared<handset_watch>();
    if (!watch->stop.valid() || !watch->ended)
        return nullptr;
    watch->running.store(true);
    const std::weak_ptr<phone_module> weak_module = module;
    if (zv_thread_create(0, ZV_PRIORITY_ABOVE_NORMAL, [watch, weak_module] {
            watch_thread(*watch, weak_module);
            watch->running.store(false);
            zv_event_set(watch->ended);
        }) == 0)
        return nullptr;
    return watch;
}

void handset_watch_stop(handset_watch &watch, int wait_ms)
{
    watch.stop.signal();
    if (watch.running.load())
        zv_event_wait(watch.ended, nullptr, wait_ms);
}

bool handset_watch_announcements(handset_watch &watch, uint64_t &count)
{
    std::lock_guard guard(watch.announcements_lock);
    count = watch.announcements;
    return watch.announcing;
}

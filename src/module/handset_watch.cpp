#include "module/handset_watch.h"

#include "device/handset_presence.h"
#include "port/message_window.h"
#include "port/thread.h"

#include <poll.h>

namespace {

// Without a watch (no sound system answers) the thread looks again this often.
constexpr int retry_ms = 2000;

void post_to_host(const std::weak_ptr<phone_module> &weak_module, uintptr_t arrived, unsigned directions)
{
    if (directions == 0)
        return;
    const std::shared_ptr<phone_module> module = weak_module.lock();
    if (!module || !module_is_current(module.get()))
        return;
    const PhoneWindow window = module->host_window.load();
    if (window && message_window_exists(window))
        message_window_post(window, WM_PHONE_DEVICE, arrived, static_cast<intptr_t>(directions));
}

void keep_changes(handset_watch &watch, const std::shared_ptr<sound_change_watch> &changes)
{
    std::lock_guard guard(watch.changes_lock);
    watch.changes = std::move(changes);
}

// Waits for the stop, or for the sound system to announce a device change; false on the stop.
bool wait_for_device_change(handset_watch &watch, const std::shared_ptr<sound_change_watch> &changes,
                            uint64_t &devices_seen)
{
    // A system that gives no watch, or only a lost one, is looked at again after a while.
    const bool usable = changes && !changes->changes().lost;
    for (;;) {
        pollfd fds[2] = {{watch.stop.get(), POLLIN, 0}, {usable ? changes->descriptor() : -1, POLLIN, 0}};
        const int ready = poll(fds, 2, usable ? -1 : retry_ms);
        if (fds[0].revents != 0)
            return false;
        if (!usable)
            return true;
        if (ready <= 0)
            continue;
        const sound_changes now = changes->changes();
        if (now.lost || now.devices != devices_seen) {
            devices_seen = now.devices;
            return true;
        }
    }
}

void watch_thread(const std::shared_ptr<handset_watch> &watch, const std::weak_ptr<phone_module> &module)
{
    handset_presence presence = handset_presence_now(true);
    unsigned directions = presence.directions;
    std::shared_ptr<sound_change_watch> changes = std::move(presence.watch);
    uint64_t devices_seen = changes ? changes->changes().devices : 0;
    keep_changes(*watch, changes);
    while (wait_for_device_change(*watch, changes, devices_seen)) {
        // A lost watch (a server gone) is made anew by the look itself.
        const bool renew = !changes || changes->changes().lost;
        handset_presence now = handset_presence_now(renew);
        if (renew) {
            changes = std::move(now.watch);
            devices_seen = changes ? changes->changes().devices : 0;
            keep_changes(*watch, changes);
        }
        post_to_host(module, PHONE_DEVICE_LEFT, directions & ~now.directions);
        post_to_host(module, PHONE_DEVICE_ARRIVED, now.directions & ~directions);
        directions = now.directions;
    }
}

} // namespace

std::shared_ptr<handset_watch> handset_watch_start(const std::shared_ptr<phone_module> &module)
{
    auto watch = std::make_shared<handset_watch>();
    if (watch->stop.get() < 0 || !watch->ended)
        return nullptr;
    watch->running.store(true);
    const std::weak_ptr<phone_module> weak_module = module;
    if (zv_thread_create(0, ZV_PRIORITY_ABOVE_NORMAL, [watch, weak_module] {
            watch_thread(watch, weak_module);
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

std::shared_ptr<sound_change_watch> handset_watch_changes(handset_watch &watch)
{
    std::lock_guard guard(watch.changes_lock);
    return watch.changes;
}

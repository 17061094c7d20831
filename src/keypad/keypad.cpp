#include "keypad/keypad_state.h"

#include "port/log.h"
#include "port/thread.h"

#include <chrono>
#include <cstdlib>
#include <new>

namespace {

constexpr auto first_scan_bound = std::chrono::seconds(2);

std::vector<keypad_added_code> added_codes_from_environment()
{
    const char *setting = std::getenv("PHONEAUD_KEYPAD_KEYS");
    if (!setting)
        return {};
    std::string refused;
    std::vector<keypad_added_code> added = keypad_parse_added_codes(setting, refused);
    if (!refused.empty())
        zv_log_line(zv_log_level::warning, "keypad",
                    "PHONEAUD_KEYPAD_KEYS: entries left out (not CODE=0-9|*|#|hook|pickup|hangup): %s",
                    refused.c_str());
    return added;
}

} // namespace

void keypad::deliver(uint32_t message, uintptr_t w_param, intptr_t l_param)
{
    std::lock_guard guard(lock);
    if (post)
        post(message, w_param, l_param);
}

std::shared_ptr<keypad> keypad_start(const std::string &product, keypad_post post)
{
    std::shared_ptr<keypad> pad;
    try {
        pad = std::make_shared<keypad>();
        pad->match.product = product;
        pad->added_codes = added_codes_from_environment();
        pad->post = std::move(post);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    if (pad->wake.get() < 0)
        return nullptr;
    if (zv_thread_create(0, ZV_PRIORITY_ABOVE_NORMAL, [pad] { keypad_run(pad); }) == 0)
        return nullptr;
    std::unique_lock guard(pad->lock);
    pad->changed.wait_for(guard, first_scan_bound, [&pad] { return pad->scanned_once; });
    return pad;
}

void keypad_stop(keypad &pad, int bound_ms)
{
    std::unique_lock guard(pad.lock);
    pad.stopping = true;
    pad.post = nullptr;
    pad.wake.signal();
    pad.changed.wait_for(guard, std::chrono::milliseconds(bound_ms), [&pad] { return pad.ended; });
}

void keypad_rescan(keypad &pad, std::vector<std::string> sound_devices)
{
    {
        std::lock_guard guard(pad.lock);
        pad.rescan_request = std::move(sound_devices);
    }
    pad.wake.signal();
}

int keypad_hook_state(const keypad &pad)
{
    return pad.hook_state.load();
}

std::vector<std::string> keypad_nodes(const keypad &pad)
{
    std::lock_guard guard(pad.lock);
    return pad.open_nodes;
}

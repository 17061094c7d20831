#include "module/keypad_route.h"

#include "device/audio_engine.h"
#include "device/phone_selection.h"
#include "keypad/keypad.h"
#include "port/last_error.h"
#include "port/message_window.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

// How long a teardown waits for the keypad's thread to end (it wakes at once; the wait only
// bounds a thread held up by the system).
constexpr int keypad_stop_bound_ms = 1000;

std::shared_ptr<keypad> keypad_of(phone_module *module)
{
    std::lock_guard guard(module->keypad_lock);
    return module->keys;
}

// Every engine start has the keypad looked for again, under the handset's sound devices that
// the sound system knows: a handset plugged in since is found.
void rescan_at_engine_start(const std::vector<std::string> &handset_sound_devices)
{
    if (const std::shared_ptr<phone_module> module = module_current())
        if (const std::shared_ptr<keypad> pad = keypad_of(module.get()))
            keypad_rescan(*pad, handset_sound_devices);
}

} // namespace

void module_start_keypad(const std::shared_ptr<phone_module> &module)
{
    if (keypad_of(module.get()))
        return;
    audio_engine_set_start_listener(rescan_at_engine_start);
    const std::weak_ptr<phone_module> target = module;
    std::shared_ptr<keypad> pad =
        keypad_start(PHONEAUD_HANDSET_NAME, [target](uint32_t message, uintptr_t w_param, intptr_t l_param) {
            if (const std::shared_ptr<phone_module> held = target.lock()) {
                PhoneWindow window = held->host_window.load();
                if (window && message_window_exists(window))
                    message_window_post(window, message, w_param, l_param);
            }
        });
    {
        std::lock_guard guard(module->keypad_lock);
        module->keys = std::move(pad);
    }
    // A teardown that claimed the context meanwhile found no keypad to stop.
    if (!module_is_current(module.get()))
        module_stop_keypad(module.get());
}

void module_stop_keypad(phone_module *module)
{
    std::shared_ptr<keypad> pad;
    {
        std::lock_guard guard(module->keypad_lock);
        pad.swap(module->keys);
    }
    if (pad)
        keypad_stop(*pad, keypad_stop_bound_ms);
}

extern "C" PHONEAUD_EXPORT int PHONEAUD_CALL PhoneGetHookState(void)
{
    zv_last_error_clear();
    const std::shared_ptr<phone_module> module = module_current();
    if (!module)
        return PHONE_ERROR_STATE;
    const std::shared_ptr<keypad> pad = keypad_of(module.get());
    return pad ? keypad_hook_state(*pad) : -1;
}

extern "C" PHONEAUD_EXPORT int PHONEAUD_CALL PhoneGetKeypadNodes(char *names, int bytes)
{
    zv_last_error_clear();
    if (!names || bytes < 1)
        return PHONE_ERROR_FAILED;
    names[0] = '\0';
    const engine_preview preview = audio_engine_preview();
    const std::vector<keypad_node> found = keypad_find_once({PHONEAUD_HANDSET_NAME, preview.handset_sysfs_paths});
    std::string joined;
    for (const keypad_node &node : found)
        joined += (joined.empty() ? "" : "\n") + node.devnode;
    if (joined.size() >= static_cast<size_t>(bytes))
        return PHONE_ERROR_FAILED;
    std::memcpy(names, joined.c_str(), joined.size() + 1);
    return static_cast<int>(found.size());
}

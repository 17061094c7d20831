#include "module/keypad_route.h"

#include "device/audio_engine.h"
#include "device/phone_selection.h"
#include "keypad/keypad.h"
#include "port/last_error.h"
#include "port/message_window.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// How long a teardown waits for the keypad's thread to end (it wakes at once; the wait only
// bounds a thread held up by the system).
constexpr int keypad_stop_bound_ms = 1000;

// The running keypads, by context: each started with its context's monitor thread and stopped by
// its teardown, so an entry never outlives its context (the teardown and the start each hold the
// context while they touch its entry). Usually one: a start that its context's teardown overtook
// keeps its keypad here until it stops it itself. The lock guards the list alone and is taken
// under no other lock of the module's.
struct context_keypads {
    std::mutex lock;
    std::vector<std::pair<const phone_module *, std::shared_ptr<keypad>>> running;

    auto find(const phone_module *module)
    {
        return std::find_if(running.begin(), running.end(), [module](const auto &entry) { return entry.first == module; });
    }
};

// Never destroyed: the threads of the monitor and of the engine users are not joined, and an
// engine start of theirs while the process exits still looks for the keypad.
context_keypads &keypads()
{
    static context_keypads &all = *new context_keypads;
    return all;
}

// Every engine start has the keypad looked for again, under the handset's sound devices that
// the sound system knows: a handset plugged in since is found.
void rescan_at_engine_start(const std::vector<std::string> &handset_sound_devices)
{
    if (const std::shared_ptr<phone_module> module = module_current())
        if (const std::shared_ptr<keypad> pad = module_keypad(module.get()))
            keypad_rescan(*pad, handset_sound_devices);
}

} // namespace

std::shared_ptr<keypad> module_keypad(const phone_module *module)
{
    context_keypads &all = keypads();
    std::lock_guard guard(all.lock);
    const auto found = all.find(module);
    return found == all.running.end() ? nullptr : found->second;
}

void module_start_keypad(const std::shared_ptr<phone_module> &module)
{
    if (module_keypad(module.get()))
        return;
    audio_engine_set_start_listener(rescan_at_engine_start);
    const std::weak_ptr<phone_module> target = module;
    std::shared_ptr<keypad> pad =
        keypad_start(PHONEAUD_HANDSET_NAME, [target](uint32_t message, uintptr_t w_param, intptr_t l_param) {
            if (const std::shared_ptr<phone_module> held = target.lock())
                module_post_to_host(*held, message, w_param, l_param);
        });
    {
        context_keypads &all = keypads();
        std::lock_guard guard(all.lock);
        all.running.emplace_back(module.get(), std::move(pad));
    }
    // A teardown that claimed the context meanwhile found no keypad to stop.
    if (!module_is_current(module.get()))
        module_stop_keypad(module.get());
}

void module_stop_keypad(phone_module *module)
{
    std::shared_ptr<keypad> pad;
    {
        context_keypads &all = keypads();
        std::lock_guard guard(all.lock);
        const auto found = all.find(module);
        if (found == all.running.end())
            return;
        pad = std::move(found->second);
        all.running.erase(found);
    }
    keypad_stop(*pad, keypad_stop_bound_ms);
}

extern "C" PHONEAUD_EXPORT int PHONEAUD_CALL PhoneGetHookState(void)
{
    zv_last_error_clear();
    const std::shared_ptr<phone_module> module = module_current();
    if (!module)
        return PHONE_ERROR_STATE;
    const std::shared_ptr<keypad> pad = module_keypad(module.get());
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

#include "sound/pulse/pulse_alsa_plugin.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <dlfcn.h>

const char *const pulse_alsa_plugin_missing =
    "alsa-lib's pulse plugin (libasound_module_pcm_pulse.so) is missing: install libasound2-plugins";

bool pulse_alsa_plugin_loads()
{
    static std::atomic<void *> kept{nullptr};
    if (kept.load(std::memory_order_acquire))
        return true;
    // A name without a folder is looked for in alsa-lib's plugin folder, as alsa-lib loads it
    // for a "type pulse" PCM (ALSA_PLUGIN_DIR included).
    char error[128];
    void *handle = snd_dlopen("libasound_module_pcm_pulse.so", RTLD_NOW, error, sizeof error);
    if (!handle)
        return false;
    void *none = nullptr;
    if (!kept.compare_exchange_strong(none, handle, std::memory_order_acq_rel))
        snd_dlclose(handle);
    return true;
}

/*
 * Chooses the sound layer by the name in the settings, anew at each call, so a changed environment
 * takes effect at the next call. The layers are made once and live as long as the process, so a
 * reference obtained earlier stays valid after the choice changes. A name that matches no layer
 * still yields an object to call, one that reports no devices and fails its calls.
 */
#include "sound/sound_layer.h"
#include "sound/alsa/alsa_layer.h"
#include "sound/settings.h"
#include "sound/virtual/virtual_layer.h"

#include <string>

namespace {

// The layer of a sound system this build does not have: no devices, and every call fails.
class unavailable_layer final : public sound_layer {
public:
    int prepare_engine_start() override { return -1; }
    uint32_t wave_device_count(sound_direction) override { return 0; }
    // The failing calls leave their output parameters untouched, so callers must look at the
    // result before using them.
    int wave_device_caps(sound_direction, uint32_t, sound_wave_caps &) override { return -1; }
    bool wave_device_engine_name(sound_direction, uint32_t, char *, int) override { return false; }
    // An empty text and not null, so that it can be read like any other name.
    const char *mapper_name() override { return ""; }
    int wave_message(sound_direction, uint32_t, uint32_t, uintptr_t, uintptr_t) override { return -1; }
    int mixer_get_id(uint32_t, uint32_t, uint32_t &) override { return -1; }
    int mixer_open(uint32_t, uint32_t, sound_mixer_handle &) override { return -1; }
    int mixer_close(sound_mixer_handle) override { return -1; }
    int mixer_product_name(sound_mixer_handle, char (&)[sound_name_bytes]) override { return -1; }
    int mixer_get_line_info(sound_mixer_handle, sound_line &, uint32_t) override { return -1; }
    int mixer_get_line_control(sound_mixer_handle, uint32_t, uint32_t, uint32_t &) override { return -1; }
    int mixer_get_values(sound_mixer_handle, uint32_t, uint32_t, uint32_t *) override { return -1; }
    int mixer_set_values(sound_mixer_handle, uint32_t, uint32_t, const uint32_t *) override { return -1; }
    int mixer_get_list_texts(sound_mixer_handle, uint32_t, uint32_t, sound_list_text *) override { return -1; }
};

} // namespace

sound_layer &sound_current()
{
    // Never destroyed: the library's threads are not joined and may still ask for the layer
    // while the process exits.
    static virtual_layer &virtual_system = *new virtual_layer;
    // All three layers are constructed at the first call, whichever is chosen. Later calls reuse
    // them, so switching away from a layer and back finds the same object with its state.
    static alsa_layer &alsa_system = *new alsa_layer;
    static unavailable_layer &unavailable = *new unavailable_layer;
    // Reads all the settings, so an unusable speed may be logged from here too.
    const std::string sound_system = sound_read_settings().sound_system;
    if (sound_system == sound_virtual_sound_system)
        return virtual_system;
    if (sound_system == "alsa")
        return alsa_system;
    // The comparisons are exact, so "ALSA" ends up here as well. The log is keyed by the setting's
    // name: repeated calls with the same value log one line, a different unknown value logs
    // another.
    sound_log_bad_setting("PHONEAUD_SOUND_SYSTEM", sound_system,
                        "is not a known sound system (known: \"virtual\", \"alsa\"); there are no devices");
    return unavailable;
}

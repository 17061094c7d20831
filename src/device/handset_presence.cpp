#include "device/handset_presence.h"

#include "phoneaud/phoneaud.h"
#include "sound/sound_systems.h"

#include <cstring>

namespace {

bool has_handset(sound_layer &layer, sound_direction direction)
{
    const uint32_t count = layer.wave_device_count(direction);
    for (uint32_t id = 0; id < count; ++id) {
        sound_wave_caps caps{};
        if (layer.wave_device_caps(direction, id, caps) == 0 && std::strcmp(caps.name, PHONEAUD_HANDSET_NAME) == 0)
            return true;
    }
    return false;
}

} // namespace

handset_presence handset_presence_now(bool want_watch)
{
    handset_presence presence;
    const std::shared_ptr<sound_layer> layer = sound_system_start().layer;
    if (!layer)
        return presence;
    // The watch before the look at the devices, which a pulse layer has from its start: a change
    // after the start and before the watch is seen only at the next announced change.
    if (want_watch)
        presence.watch = layer->watch_changes();
    if (has_handset(*layer, sound_direction::output))
        presence.directions |= handset_output;
    if (has_handset(*layer, sound_direction::input))
        presence.directions |= handset_input;
    return presence;
}

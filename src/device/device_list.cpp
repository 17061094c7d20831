#include "device/device_list.h"

#include "sound/settings.h"

#include <cstring>
#include <string>

namespace {

constexpr int unknown_channel_count_default = 2;

// A device's channel count stands in its entry when it lies in 1 to 255, otherwise 2.
int entry_channels(uint32_t reported)
{
    return reported >= 1 && reported <= 255 ? static_cast<int>(reported) : unknown_channel_count_default;
}

void append_direction(device_list &list, sound_layer &layer, sound_direction direction)
{
    const bool input = direction == sound_direction::input;
    uint32_t preferred = WAVE_MAPPER;
    if (layer.preferred_device(direction, preferred) != 0)
        preferred = WAVE_MAPPER;

    const int mapper_index = static_cast<int>(list.entries.size());
    device_entry mapper;
    mapper.name = std::string(layer.mapper_name()) + (input ? " - Input" : " - Output");
    (input ? mapper.max_input_channels : mapper.max_output_channels) = unknown_channel_count_default;
    list.entries.push_back(mapper);

    int system_default = mapper_index;
    const uint32_t count = layer.wave_device_count(direction);
    for (uint32_t id = 0; id < count; ++id) {
        sound_wave_caps caps{};
        if (layer.wave_device_caps(direction, id, caps) != 0)
            continue;
        device_entry entry;
        entry.name = caps.name;
        (input ? entry.max_input_channels : entry.max_output_channels) = entry_channels(caps.channels);
        entry.wave_id = id;
        char engine_name[128];
        if (layer.wave_device_engine_name(direction, id, engine_name, sizeof engine_name))
            entry.engine_name = engine_name;
        if (layer.wave_device_system_name(direction, id, entry.system_name) != 0)
            entry.system_name = entry.engine_name;
        if (id == preferred && system_default == mapper_index)
            system_default = static_cast<int>(list.entries.size());
        list.entries.push_back(entry);
    }
    (input ? list.default_input : list.default_output) = system_default;
}

// The engine device of a name with channels in the entry's direction, the `occurrence`-th of them
// (from 0). A system may list a name in both directions (Windows names a USB handset's wave-in and
// wave-out devices alike) and twice in one (two handsets); the engine lists each direction's
// devices in wave-id order, as the entries are.
PaDeviceIndex engine_device_named(const char *name, bool input, int occurrence)
{
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo *info = Pa_GetDeviceInfo(i);
        if (!info || !info->name || std::strcmp(info->name, name) != 0)
            continue;
        if ((input ? info->maxInputChannels : info->maxOutputChannels) <= 0)
            continue;
        if (occurrence-- == 0)
            return i;
    }
    return paNoDevice;
}

// A device the sound system has and the engine does not list: its plugin or driver did not load.
// Said once until the engine lists it again, as every engine start (the monitor's among them)
// would say it anew.
void note_unlisted_device(const std::string &engine_name, bool listed)
{
    sound_log_on_change("unlisted device " + engine_name,
                        listed ? std::string()
                               : "the audio engine does not list the sound system's device \"" + engine_name +
                                     "\": its plugin or driver did not load",
                        zv_log_level::error, "audio engine");
}

} // namespace

device_list device_list_from_layer(sound_layer &layer)
{
    device_list list;
    append_direction(list, layer, sound_direction::input);
    append_direction(list, layer, sound_direction::output);
    return list;
}

void device_list_attach_engine(device_list &list)
{
    for (size_t i = 0; i < list.entries.size(); ++i) {
        device_entry &entry = list.entries[i];
        if (entry.wave_id == WAVE_MAPPER || entry.engine_name.empty())
            continue;
        const bool input = entry.max_input_channels > 0;
        int occurrence = 0;
        for (size_t earlier = 0; earlier < i; ++earlier)
            if (list.entries[earlier].wave_id != WAVE_MAPPER && list.entries[earlier].engine_name == entry.engine_name &&
                (list.entries[earlier].max_input_channels > 0) == input)
                ++occurrence;
        entry.engine_device = engine_device_named(entry.engine_name.c_str(), input, occurrence);
        note_unlisted_device(entry.engine_name, entry.engine_device != paNoDevice);
    }
    // The sound mapper plays on whatever device the system prefers; its input entry comes first.
    bool input = true;
    for (device_entry &entry : list.entries) {
        if (entry.wave_id != WAVE_MAPPER)
            continue;
        const int system_default = input ? list.default_input : list.default_output;
        if (system_default >= 0)
            entry.engine_device = list.entries[system_default].engine_device;
        input = false;
    }
}

#include "device/device_list.h"

#include <cstring>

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
        if (id == preferred && system_default == mapper_index)
            system_default = static_cast<int>(list.entries.size());
        list.entries.push_back(entry);
    }
    (input ? list.default_input : list.default_output) = system_default;
}

PaDeviceIndex engine_device_named(const char *name)
{
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo *info = Pa_GetDeviceInfo(i);
        if (info && info->name && std::strcmp(info->name, name) == 0)
            return i;
    }
    return paNoDevice;
}

} // namespace

device_list device_list_from_layer(sound_layer &layer)
{
    device_list list;
    append_direction(list, layer, sound_direction::input);
    append_direction(list, layer, sound_direction::output);
    return list;
}

void device_list_attach_engine(device_list &list, sound_layer &layer)
{
    for (device_entry &entry : list.entries) {
        if (entry.wave_id == WAVE_MAPPER)
            continue;
        const sound_direction direction = entry.max_input_channels > 0 ? sound_direction::input : sound_direction::output;
        char engine_name[128];
        if (layer.wave_device_engine_name(direction, entry.wave_id, engine_name, sizeof engine_name))
            entry.engine_device = engine_device_named(engine_name);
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

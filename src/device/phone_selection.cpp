/*
 * Picks the device entry for each direction by finding the handset and weighing it against the
 * system's default. Two independent settings steer the result: default_device decides whether a
 * new system preference is sent through the callback, and cur_device decides which entry is
 * returned. select_phone_devices runs this for input, then output, and writes back only indexes
 * that are usable.
 */
#include "device/phone_selection.h"

namespace {

int channels_in(const device_entry &entry, sound_direction direction)
{
    return direction == sound_direction::input ? entry.max_input_channels : entry.max_output_channels;
}

int default_of(const device_list &list, sound_direction direction)
{
    return direction == sound_direction::input ? list.default_input : list.default_output;
}

// The first entry after `handset` that is a wave device, of either direction.
int next_wave_device(const device_list &list, int handset)
{
    // The search may cross into the other direction's entries, so callers must check the result
    // with usable().
    for (int i = handset + 1; i < static_cast<int>(list.entries.size()); ++i)
        if (list.entries[i].wave_id != WAVE_MAPPER)
            return i;
    return -1;
}

bool usable(const device_list &list, int index, sound_direction direction)
{
    return index >= 0 && index < static_cast<int>(list.entries.size()) &&
           channels_in(list.entries[index], direction) > 0;
}

} // namespace

int find_handset_entry(const device_list &list, sound_direction direction)
{
    // The channel check matters because one name can stand in the list once for each direction.
    // With two handsets the first entry wins.
    for (int i = 0; i < static_cast<int>(list.entries.size()); ++i)
        if (list.entries[i].name == PHONEAUD_HANDSET_NAME && channels_in(list.entries[i], direction) > 0)
            return i;
    return -1;
}

int find_phone_device(const device_list &list, sound_direction direction, const selection_settings &settings,
                      preferred_device_sender send_preferred)
{
    const int handset = find_handset_entry(list, direction);
    if (handset < 0)
        return -1;

    const int system_default = default_of(list, direction);
    if (handset == system_default) {
        // The system prefers the handset already: the preference may move to the next device.
        const int next = next_wave_device(list, handset);
        // In a list of input mapper 0, handset 1, output mapper 2 and speakers 3, the next wave
        // device for input is 3, which has no input channels, so the handset stays and nothing is
        // sent.
        if (!usable(list, next, direction))
            return handset;
        // With the handset at 3 and the next device at 4, default_device 1 and cur_device 0 send
        // the preference for 4 but still return 3.
        if (settings.default_device == 1)
            send_preferred(direction, list.entries[next].wave_id);
        return settings.cur_device > 0 ? next : handset;
    }

    if (settings.default_device == 0)
        send_preferred(direction, list.entries[handset].wave_id);
    // This may be the sound mapper's entry, or an index out of range if the list has no default;
    // the caller checks it.
    return settings.cur_device > 0 ? system_default : handset;
}

void select_phone_devices(device_list &list, const selection_settings &input, const selection_settings &output,
                          preferred_device_sender send_preferred)
{
    const int in = find_phone_device(list, sound_direction::input, input, send_preferred);
    // Without a handset the index is -1, and the default already in the list stands.
    if (usable(list, in, sound_direction::input))
        list.default_input = in;
    const int out = find_phone_device(list, sound_direction::output, output, send_preferred);
    if (usable(list, out, sound_direction::output))
        list.default_output = out;
}

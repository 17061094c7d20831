// The handset selection: which devices of the engine-order device list the library's streams
// use, and whether the system's preferred device moves.
#pragma once

#include "phoneaud/phoneaud.h"
#include "sound/sound_layer.h"

#include <portaudio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One entry of the engine-order list: the sound mapper's input entry, the wave-in devices by
// ascending id, the sound mapper's output entry, the wave-out devices by ascending id.
struct device_entry {
    std::string name;
    std::string engine_name; // the name under which the audio engine lists the device
    std::string system_name; // the sound system's own name of it, as its tools show it
    int max_input_channels = 0;
    int max_output_channels = 0;
    uint32_t wave_id = WAVE_MAPPER;
    PaDeviceIndex engine_device = paNoDevice;
};

struct device_list {
    std::vector<device_entry> entries;
    int default_input = -1;  // index into entries
    int default_output = -1; // index into entries
};

struct selection_settings {
    int default_device; // S
    int cur_device;     // C
};

// Makes wave device `wave_id` the system's preferred device of a direction (or notes that it would).
using preferred_device_sender = std::function<void(sound_direction direction, uint32_t wave_id)>;

// The first entry named as the handset that has channels in `direction`, or -1.
int find_handset_entry(const device_list &list, sound_direction direction);
// The entry to use for `direction`, or -1 to keep the list's default.
int find_phone_device(const device_list &list, sound_direction direction, const selection_settings &settings,
                      preferred_device_sender send_preferred);
// Moves the list's defaults to the handset's entries, input side first.
void select_phone_devices(device_list &list, const selection_settings &input, const selection_settings &output,
                          preferred_device_sender send_preferred);

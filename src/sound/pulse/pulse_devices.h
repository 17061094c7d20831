// What the pulse layer reads from a sound server at its start, and the rules that turn a server's
// devices into wave devices: names, channel counts and the volume scale.
#pragma once

#include "sound/sound_layer.h"

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <string>
#include <vector>

// A sink (wave-out device) or a source other than a monitor (wave-in device).
struct pulse_device {
    uint32_t index = PA_INVALID_INDEX; // the server's index
    std::string name;                  // the server's name, by which the layer addresses it
    std::string product_name;          // the wave device's name, at most 31 bytes
    uint32_t channels = 2;
    std::string sysfs_path;            // the sound card's sysfs path (sysfs.path); empty when not told
};

struct pulse_snapshot {
    std::string server_name; // "pulseaudio", "PulseAudio (on PipeWire 0.3.65)"
    std::vector<pulse_device> sinks;   // wave-out devices by ascending id, in index order
    std::vector<pulse_device> sources; // wave-in devices, the same

    const std::vector<pulse_device> &devices(sound_direction direction) const
    {
        return direction == sound_direction::input ? sources : sinks;
    }
};

// The wave device's name: the ALSA card name (for a USB device, its product string) when the
// device has one, else the product name property, else the description; cut to at most 31 bytes
// without splitting a character.
std::string pulse_product_name(const pa_proplist *properties, const char *description);

// The channel count of a channel map: 1 to 255 as it is, anything else 2.
uint32_t pulse_channel_count(const pa_channel_map &map);

// Full volume as a control value.
constexpr uint32_t pulse_full_control_value = 65535;

// The control value (0 to 65535) of a server volume, where PA_VOLUME_NORM is 65536; anything
// above full volume reads 65535. And the server volume of a control value.
uint32_t pulse_control_value(pa_volume_t volume);
pa_volume_t pulse_server_volume(uint32_t control_value);

// The devices sorted and numbered: index order, which is the order in which they appeared.
void pulse_sort_devices(std::vector<pulse_device> &devices);

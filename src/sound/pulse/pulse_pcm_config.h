// The alsa-lib PCMs through which the audio engine reaches a sound server's devices: one PCM of
// alsa-lib's pulse plugin per wave device, naming the server and the sink or source.
#pragma once

#include "sound/pulse/pulse_devices.h"

#include <string>

// The PCM (and engine device) name of a wave device: "phoneaud_pulse_in_<id>" / "phoneaud_pulse_out_<id>".
std::string pulse_pcm_name(sound_direction direction, uint32_t id);

// The configuration text for every device of `snapshot` on the server `server`.
std::string pulse_pcm_definitions(const pulse_snapshot &snapshot, const std::string &server);

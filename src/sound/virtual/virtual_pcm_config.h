// The alsa-lib PCM definitions that make every virtual wave device a real PCM for the audio
// engine, served by the project's own PCM plugin.
#pragma once

#include "sound/virtual/virtual_description.h"

#include <string>

// The PCM (and engine device) name of a wave device: "phoneaud_wave_in_<id>" / "phoneaud_wave_out_<id>".
std::string virtual_pcm_name(sound_direction direction, uint32_t id);

// Where the playback device `id` keeps what a stream played.
std::string virtual_kept_wav_path(const std::string &dir, uint32_t id);

// The configuration text: the plugin's PCM type and one PCM per wave device, paced at `speed_text`.
std::string virtual_pcm_definitions(const virtual_description &description, const std::string &dir,
                                    const std::string &speed_text, const std::string &plugin_path);

// What the mixer tests share: descriptions edited from the built-in one, its ids, and mixers
// owned by a test.
#pragma once

#include "mixer/layer_mixer.h"
#include "mixer/stream_mixer.h"
#include "support/registered_stream.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

using json = nlohmann::json;

// Line ids of the built-in description, the same in both mixers.
constexpr uint32_t microphone_line = 65537;
constexpr uint32_t line_in_line = 131073;
constexpr uint32_t wave_line = 65536;
// Control ids of the built-in description.
constexpr uint32_t speaker_volume_id = 1;
constexpr uint32_t speaker_mute_id = 2;
constexpr uint32_t wave_volume_id = 3;
constexpr uint32_t recording_mux_id = 4;
constexpr uint32_t microphone_volume_id = 5;
constexpr uint32_t line_in_volume_id = 6;
// Mixer 0 serves wave devices 0 ("Virtual Sound Card"), mixer 1 wave devices 1 (the handset).
constexpr uint32_t other_card_mixer = 0;
constexpr uint32_t handset_mixer_id = 1;

json builtin_description();
// The handset's mixer of a description, and one of its destinations by type ("speakers",
// "wave_in").
json &handset_mixer(json &description);
json &destination_of(json &mixer, const std::string &type);
// A control of a line, by id.
json &control_of(json &line, uint32_t control_id);

// Devices of a stream on the handset in both directions.
sound_stream_devices handset_duplex();

// Owns a mixer for a test.
struct mixer_deleter {
    void operator()(phone_mixer *mixer) const { phone_mixer_destroy(mixer); }
};
using mixer_ptr = std::unique_ptr<phone_mixer, mixer_deleter>;

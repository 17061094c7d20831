// The mixer over a sound-system layer: the record it keeps behind a phone_mixer, the discovery of
// lines and controls at creation, and the control access its operations share. It builds on the
// mixer object (phone_mixer.h) and installs its operations into the object's table; the object
// holds this record only as its `platform` pointer, and calls nothing of a layer but through the
// operations installed.
#pragma once

#include "mixer/phone_mixer.h"
#include "sound/sound_layer.h"
#include "sound/stream_registry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The id stored for a control that was not found. It is passed to the layer as it is, so a use of
// a missing control fails there.
constexpr uint32_t no_control = 0xFFFFFFFF;

// One source line of a destination.
struct mixer_source {
    std::string name;
    uint32_t line_id = 0;
    uint32_t volume_control = 0; // 0 when the line has no volume control
};

// The record owns both mixer handles and closes them when it goes, so it is never copied.
struct layer_mixer_state {
    layer_mixer_state() = default;
    layer_mixer_state(const layer_mixer_state &) = delete;
    layer_mixer_state &operator=(const layer_mixer_state &) = delete;
    ~layer_mixer_state();

    int32_t in_source_count() const { return static_cast<int32_t>(in_sources.size()); }
    int32_t out_source_count() const { return static_cast<int32_t>(out_sources.size()); }

    std::shared_ptr<sound_layer> layer; // the layer the mixers were opened on; every call goes there
    sound_mixer_handle in_mixer = 0; // the mixer of the stream's wave-in device
    std::optional<std::string> in_mixer_name; // fetched on first request
    std::vector<mixer_source> in_sources; // the wave-in destination's source lines, in source order
    sound_mixer_handle out_mixer = 0; // the mixer of the stream's wave-out device
    std::optional<std::string> out_mixer_name;
    std::vector<mixer_source> out_sources; // the speakers destination's source lines, in source order
    uint32_t input_select_control = 0;   // the wave-in destination's MUX, else its MIXER, else no_control
    uint32_t speaker_volume_control = 0; // the speakers destination's volume, or no_control
    uint32_t wave_volume_control = 0;    // the volume of the first wave-out source line, or no_control
};

// Opens the mixers behind a registered stream's wave devices, on the stream's layer, into
// `mixer`. A direction the stream does not use is served by the device registered for it (the
// handset's when the engine found one, else device 0); the sound mapper counts as device 0.
bool open_stream_mixers(phone_mixer *mixer, const sound_stream_devices &devices);
// Opens the mixers of wave-in device `wave_in_id` and wave-out device `wave_out_id` (WAVE_MAPPER: device 0)
// on `layer`, installs the layer's operations and discovers the lines and controls. On failure
// nothing stays open or allocated and the defaults serve again.
bool open_mixers(phone_mixer *mixer, const std::shared_ptr<sound_layer> &layer, uint32_t wave_in_id,
                 uint32_t wave_out_id);
// The control of `control_type` on the first line of `component_type`, or no_control.
uint32_t find_line_control(sound_layer &layer, sound_mixer_handle mixer, uint32_t component_type,
                           uint32_t control_type);
// The source lines of the first destination of `destination_type`. A line whose name cannot be
// copied, or that cannot be read, makes the whole list fail: the list is then empty.
std::vector<mixer_source> list_source_lines(sound_layer &layer, sound_mixer_handle mixer, uint32_t destination_type);
// Slot 1: closes both mixers and frees everything the layer's record holds. The defaults serve
// again afterwards.
int close_mixers(phone_mixer *mixer);

// Makes the layer's record for `mixer`, keeping `layer`, and installs the layer's operations;
// false when the record cannot be had.
bool install_layer_operations(phone_mixer *mixer, const std::shared_ptr<sound_layer> &layer);

// Reads the control when `volume` is below 0.0 and returns its fraction, or writes `volume` and
// returns 0.0. -1.0 when the mixer is absent or the layer refuses. A written value is truncated,
// and only its low 16 bits are kept.
float volume_control_access(sound_layer &layer, sound_mixer_handle mixer, uint32_t control_id, float volume);

// Discovery: which mixers stand behind a stream's wave devices, and which of their lines and
// controls the operations use. Everything is found once, at creation, except the mute control,
// which the operations look up at each use.
#include "mixer/layer_mixer.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

// The mixer of wave device `wave_id` (the sound mapper: device 0) in the direction `object_flag`.
bool find_mixer_of(sound_layer &layer, uint32_t wave_id, uint32_t object_flag, uint32_t &mixer_id)
{
    return layer.mixer_get_id(wave_id == WAVE_MAPPER ? 0 : wave_id, object_flag, mixer_id) == 0;
}

// Opens the input side: the wave-in destination's selector and its source lines. Returns whether
// the mixer opened; `empty` tells whether the destination has no source lines.
bool open_input_side(layer_mixer_state &state, uint32_t mixer_id, bool &empty)
{
    sound_layer &layer = *state.layer;
    sound_mixer_handle handle = 0;
    if (layer.mixer_open(mixer_id, CALLBACK_WINDOW, handle) != 0)
        return false;
    state.in_mixer = handle;
    state.input_select_control =
        find_line_control(layer, state.in_mixer, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_MUX);
    if (state.input_select_control == no_control)
        state.input_select_control = find_line_control(layer, state.in_mixer, MIXERLINE_COMPONENTTYPE_DST_WAVEIN,
                                                       MIXERCONTROL_CONTROLTYPE_MIXER);
    state.in_sources = list_source_lines(layer, state.in_mixer, MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
    empty = state.in_sources.empty();
    return true;
}

// Opens the output side: the speaker and wave volumes and the speakers destination's source
// lines.
bool open_output_side(layer_mixer_state &state, uint32_t mixer_id, bool &empty)
{
    sound_layer &layer = *state.layer;
    sound_mixer_handle handle = 0;
    if (layer.mixer_open(mixer_id, 0, handle) != 0)
        return false;
    state.out_mixer = handle;
    state.speaker_volume_control = find_line_control(layer, state.out_mixer, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                                                     MIXERCONTROL_CONTROLTYPE_VOLUME);
    state.wave_volume_control = find_line_control(layer, state.out_mixer, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
                                                  MIXERCONTROL_CONTROLTYPE_VOLUME);
    state.out_sources = list_source_lines(layer, state.out_mixer, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
    empty = state.out_sources.empty();
    return true;
}

} // namespace

bool open_stream_mixers(phone_mixer *mixer, const sound_stream_devices &devices)
{
    const uint32_t wave_in_id = devices.has_input ? devices.input_id : devices.other_direction_id;
    const uint32_t wave_out_id = devices.has_output ? devices.output_id : devices.other_direction_id;
    return devices.layer && open_mixers(mixer, devices.layer, wave_in_id, wave_out_id);
}

bool open_mixers(phone_mixer *mixer, const std::shared_ptr<sound_layer> &layer, uint32_t wave_in_id,
                 uint32_t wave_out_id)
{
    uint32_t in_mixer_id = 0;
    uint32_t out_mixer_id = 0;
    if (!find_mixer_of(*layer, wave_in_id, MIXER_OBJECTF_WAVEIN, in_mixer_id) ||
        !find_mixer_of(*layer, wave_out_id, MIXER_OBJECTF_WAVEOUT, out_mixer_id))
        return false;
    if (!install_layer_operations(mixer, layer))
        return false;

    layer_mixer_state &state = *mixer->platform;
    bool in_empty = false;
    bool out_empty = false;
    // A mixer with neither destination's source lines serves nothing.
    if (!open_input_side(state, in_mixer_id, in_empty) || !open_output_side(state, out_mixer_id, out_empty) ||
        (in_empty && out_empty)) {
        close_mixers(mixer);
        return false;
    }
    return true;
}

uint32_t find_line_control(sound_layer &layer, sound_mixer_handle mixer, uint32_t component_type,
                           uint32_t control_type)
{
    sound_line line{};
    line.component_type = component_type;
    if (layer.mixer_get_line_info(mixer, line, MIXER_GETLINEINFOF_COMPONENTTYPE) != 0)
        return no_control;
    uint32_t control_id = 0;
    if (layer.mixer_get_line_control(mixer, line.line_id, control_type, control_id) != 0)
        return no_control;
    return control_id;
}

std::vector<mixer_source> list_source_lines(sound_layer &layer, sound_mixer_handle mixer, uint32_t destination_type)
{
    sound_line line{};
    line.component_type = destination_type;
    if (layer.mixer_get_line_info(mixer, line, MIXER_GETLINEINFOF_COMPONENTTYPE) != 0)
        return {};
    const auto count = static_cast<int32_t>(line.connections);
    if (count <= 0)
        return {};
    std::vector<mixer_source> sources;
    try {
        sources.reserve(static_cast<size_t>(count));
        // The destination found above stays in `line.destination` for every source query.
        for (int32_t source = 0; source < count; ++source) {
            line.source = static_cast<uint32_t>(source);
            if (layer.mixer_get_line_info(mixer, line, MIXER_GETLINEINFOF_SOURCE) != 0)
                return {};
            mixer_source &entry = sources.emplace_back();
            entry.line_id = line.line_id;
            entry.name.assign(line.name, strnlen(line.name, sizeof line.name));
            if (layer.mixer_get_line_control(mixer, line.line_id, MIXERCONTROL_CONTROLTYPE_VOLUME,
                                             entry.volume_control) != 0)
                entry.volume_control = 0;
        }
    } catch (const std::bad_alloc &) {
        return {}; // a name that cannot be copied fails the list as an unreadable line does
    }
    return sources;
}

layer_mixer_state::~layer_mixer_state()
{
    if (in_mixer)
        layer->mixer_close(in_mixer);
    if (out_mixer)
        layer->mixer_close(out_mixer);
}

int close_mixers(phone_mixer *mixer)
{
    // The object holds the layer's record by a plain pointer, as it knows nothing of layers: this
    // slot is the record's owner.
    const std::unique_ptr<layer_mixer_state> state(std::exchange(mixer->platform, nullptr));
    if (!state)
        return 0;
    install_default_operations(mixer);
    return 0;
}

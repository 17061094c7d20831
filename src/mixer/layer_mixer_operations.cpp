// The operations of a mixer on a sound-system layer. Values are read anew at every call: other
// programs may change any control at any time.
#include "mixer/layer_mixer.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Control values run from 0 to this; a fraction is always the raw value over it, whatever range
// the control itself reports.
constexpr double full_scale = 65535.0;
constexpr float read_request = -1.0f;
constexpr float failed = -1.0f;

layer_mixer_state &state_of(phone_mixer *mixer)
{
    return *mixer->platform;
}

bool in_range(int index, int32_t count)
{
    return index >= 0 && index < count;
}

const char *cached_product_name(sound_layer &layer, sound_mixer_handle mixer, std::optional<std::string> &cached)
{
    if (!cached) {
        char name[sound_name_bytes] = {};
        if (layer.mixer_product_name(mixer, name) != 0)
            return nullptr;
        try {
            cached.emplace(name, strnlen(name, sizeof name));
        } catch (const std::bad_alloc &) {
            return nullptr; // as a failed query: the next call asks again
        }
    }
    return cached->c_str();
}

int mixer_count(phone_mixer *mixer)
{
    const layer_mixer_state &state = state_of(mixer);
    return (state.in_mixer ? 1 : 0) + (state.out_mixer ? 1 : 0);
}

const char *mixer_name(phone_mixer *mixer, int index)
{
    layer_mixer_state &state = state_of(mixer);
    switch (index) {
    case 0:
        return cached_product_name(*state.layer, state.in_mixer, state.in_mixer_name);
    case 1:
        return cached_product_name(*state.layer, state.out_mixer, state.out_mixer_name);
    default:
        return nullptr;
    }
}

float get_speaker_volume(phone_mixer *mixer)
{
    const layer_mixer_state &state = state_of(mixer);
    return volume_control_access(*state.layer, state.out_mixer, state.speaker_volume_control, read_request);
}

void set_speaker_volume(phone_mixer *mixer, float volume)
{
    const layer_mixer_state &state = state_of(mixer);
    volume_control_access(*state.layer, state.out_mixer, state.speaker_volume_control, volume);
}

int has_wave_volume(phone_mixer *mixer)
{
    return state_of(mixer).wave_volume_control != no_control ? 1 : 0;
}

float get_wave_volume(phone_mixer *mixer)
{
    const layer_mixer_state &state = state_of(mixer);
    return volume_control_access(*state.layer, state.out_mixer, state.wave_volume_control, read_request);
}

void set_wave_volume(phone_mixer *mixer, float volume)
{
    const layer_mixer_state &state = state_of(mixer);
    volume_control_access(*state.layer, state.out_mixer, state.wave_volume_control, volume);
}

int output_source_count(phone_mixer *mixer)
{
    return state_of(mixer).out_source_count();
}

const char *output_source_name(phone_mixer *mixer, int index)
{
    const layer_mixer_state &state = state_of(mixer);
    return in_range(index, state.out_source_count()) ? state.out_sources[index].name.c_str() : nullptr;
}

float get_output_source_volume(phone_mixer *mixer, int index)
{
    const layer_mixer_state &state = state_of(mixer);
    if (!in_range(index, state.out_source_count()))
        return failed;
    return volume_control_access(*state.layer, state.out_mixer, state.out_sources[index].volume_control, read_request);
}

void set_output_source_volume(phone_mixer *mixer, int index, float volume)
{
    const layer_mixer_state &state = state_of(mixer);
    if (in_range(index, state.out_source_count()))
        volume_control_access(*state.layer, state.out_mixer, state.out_sources[index].volume_control, volume);
}

int input_source_count(phone_mixer *mixer)
{
    return state_of(mixer).in_source_count();
}

const char *input_source_name(phone_mixer *mixer, int index)
{
    const layer_mixer_state &state = state_of(mixer);
    return in_range(index, state.in_source_count()) ? state.in_sources[index].name.c_str() : nullptr;
}

// The recording-source selector's items, one for each source line of the wave-in destination:
// each item names the line it selects (param1) and has a value, non-zero when it is selected.
struct selector_items {
    std::vector<sound_list_text> texts;
    std::vector<uint32_t> values;
};

// Reads the selector's item list; false when it cannot be had.
bool read_selector_list(const layer_mixer_state &state, selector_items &items)
{
    const auto count = static_cast<uint32_t>(state.in_source_count());
    try {
        items.texts.assign(count, sound_list_text{});
        items.values.assign(count, 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return state.layer->mixer_get_list_texts(state.in_mixer, state.input_select_control, count, items.texts.data()) == 0;
}

int get_input_source(phone_mixer *mixer)
{
    const layer_mixer_state &state = state_of(mixer);
    if (!state.in_mixer)
        return -1;
    // Without source lines there is no item to ask about.
    if (state.in_source_count() <= 0)
        return 0;
    selector_items items;
    const auto count = static_cast<uint32_t>(state.in_source_count());
    if (!read_selector_list(state, items) ||
        state.layer->mixer_get_values(state.in_mixer, state.input_select_control, count, items.values.data()) != 0)
        return 0;

    // A MIXER selector may have several sources on: the first one counts; none on counts as the
    // first item.
    uint32_t selected = 0;
    while (selected < count && items.values[selected] == 0)
        ++selected;
    if (selected == count)
        selected = 0;
    // The item names its line; an item that names none of the lines gives its own index.
    for (int32_t source = 0; source < state.in_source_count(); ++source) {
        if (state.in_sources[source].line_id == items.texts[selected].param1)
            return source;
    }
    return static_cast<int>(selected);
}

void select_input_source(phone_mixer *mixer, int index)
{
    const layer_mixer_state &state = state_of(mixer);
    if (!state.in_mixer || !in_range(index, state.in_source_count()))
        return;
    selector_items items;
    if (!read_selector_list(state, items))
        return;
    const auto count = static_cast<uint32_t>(state.in_source_count());
    for (uint32_t item = 0; item < count; ++item) {
        if (items.texts[item].param1 == state.in_sources[index].line_id) {
            items.values[item] = 1;
            break;
        }
    }
    state.layer->mixer_set_values(state.in_mixer, state.input_select_control, count, items.values.data());
}

// The source line the selector selects now, or null.
const mixer_source *selected_input_source(phone_mixer *mixer)
{
    const layer_mixer_state &state = state_of(mixer);
    if (!state.in_mixer)
        return nullptr;
    const int source = mixer->operations.get_input_source(mixer);
    return in_range(source, state.in_source_count()) ? &state.in_sources[source] : nullptr;
}

float get_input_volume(phone_mixer *mixer)
{
    const mixer_source *source = selected_input_source(mixer);
    if (!source)
        return failed;
    const layer_mixer_state &state = state_of(mixer);
    return volume_control_access(*state.layer, state.in_mixer, source->volume_control, read_request);
}

void set_input_volume(phone_mixer *mixer, float volume)
{
    const mixer_source *source = selected_input_source(mixer);
    if (!source)
        return;
    const layer_mixer_state &state = state_of(mixer);
    volume_control_access(*state.layer, state.in_mixer, source->volume_control, volume);
}

// The mute control is looked up at each use rather than kept from creation.
uint32_t speaker_mute_control(const layer_mixer_state &state)
{
    return find_line_control(*state.layer, state.out_mixer, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_MUTE);
}

int get_mute(phone_mixer *mixer)
{
    const layer_mixer_state &state = state_of(mixer);
    uint32_t value = 0;
    if (state.layer->mixer_get_values(state.out_mixer, speaker_mute_control(state), 0, &value) != 0)
        return 0;
    return static_cast<int>(value);
}

int set_mute(phone_mixer *mixer, int value)
{
    const layer_mixer_state &state = state_of(mixer);
    // The caller's value goes to the switch unchanged: 2 is written as 2.
    const auto raw = static_cast<uint32_t>(value);
    return state.layer->mixer_set_values(state.out_mixer, speaker_mute_control(state), 0, &raw);
}

} // namespace

bool install_layer_operations(phone_mixer *mixer, const std::shared_ptr<sound_layer> &layer)
{
    try {
        auto state = std::make_unique<layer_mixer_state>();
        state->layer = layer;
        // Owned by slot 1 from here on (see close_mixers).
        mixer->platform = state.release();
    } catch (const std::bad_alloc &) {
        return false;
    }
    phone_mixer_operations &slots = mixer->operations;
    slots.close_mixers = close_mixers;
    slots.mixer_count = mixer_count;
    slots.mixer_name = mixer_name;
    slots.get_speaker_volume = get_speaker_volume;
    slots.set_speaker_volume = set_speaker_volume;
    slots.has_wave_volume = has_wave_volume;
    slots.get_wave_volume = get_wave_volume;
    slots.set_wave_volume = set_wave_volume;
    slots.output_source_count = output_source_count;
    slots.output_source_name = output_source_name;
    slots.get_output_source_volume = get_output_source_volume;
    slots.set_output_source_volume = set_output_source_volume;
    slots.input_source_count = input_source_count;
    slots.input_source_name = input_source_name;
    slots.get_input_source = get_input_source;
    slots.select_input_source = select_input_source;
    slots.get_input_volume = get_input_volume;
    slots.set_input_volume = set_input_volume;
    slots.get_mute = get_mute;
    slots.set_mute = set_mute;
    return true;
}

float volume_control_access(sound_layer &layer, sound_mixer_handle mixer, uint32_t control_id, float volume)
{
    if (!mixer)
        return failed;
    uint32_t raw = 0;
    if (volume < 0.0f) {
        if (layer.mixer_get_values(mixer, control_id, 0, &raw) != 0)
            return failed;
        return static_cast<float>(raw / full_scale);
    }
    // Truncated, not rounded; a product past 65535 keeps only its low 16 bits.
    raw = static_cast<uint32_t>(static_cast<int64_t>(volume * full_scale) & 0xFFFF);
    return layer.mixer_set_values(mixer, control_id, 0, &raw) != 0 ? failed : 0.0f;
}

/*
 * Turns a card's simple mixer elements into two flat tables, lines and controls, that refer to
 * each other by id. The speakers pass runs first and the recording pass second, both through one
 * builder that appends to the tables and numbers the entries as it goes. A control joins whichever
 * line was appended last, so a line must be added before its controls. Controls keep an element's
 * name rather than its pointer, and the element is found again by that name at index 0.
 */
#include "sound/alsa/alsa_mixer_model.h"

#include <cstring>

const char *const alsa_speaker_element_names[4] = {"Speaker", "PCM", "Headset", "Master"};

namespace {

// Source line ids carry their destination in the upper 16 bits, so destination ids start at
// 0xFFFF0000 to stay clear of them.
constexpr uint32_t destination_line_base = 0xFFFF0000;

struct model_builder {
    alsa_mixer_model model;
    uint32_t destination = 0;
    uint32_t sources = 0;
    // An index, not a pointer: appending source lines may move the table.
    size_t destination_line = 0;

    void begin_destination(uint32_t component_type, const std::string &name)
    {
        // Numbers have no gaps: on a card without a speakers destination, the recording
        // destination is 0 instead of 1.
        destination = model.lines.empty() ? 0 : destination + 1;
        sources = 0;
        alsa_mixer_line line;
        line.destination = destination;
        line.is_destination = true;
        line.component_type = component_type;
        line.line_id = destination_line_base + destination;
        line.name = name;
        destination_line = model.lines.size();
        model.lines.push_back(line);
    }

    uint32_t add_source(uint32_t component_type, const std::string &name)
    {
        alsa_mixer_line line;
        line.destination = destination;
        line.source = sources++;
        line.component_type = component_type;
        // Source 2 of destination 1 gets 0x10002, while destination 1 itself has 0xFFFF0001.
        line.line_id = (destination << 16) | line.source;
        line.name = name;
        model.lines[destination_line].connections = sources;
        model.lines.push_back(line);
        return line.line_id;
    }

    // Ids are the position in the table plus one, so 0 never names a control. The returned
    // reference holds only until the next control is added.
    alsa_mixer_control &add_control(uint32_t type, alsa_control_kind kind, const std::string &element)
    {
        alsa_mixer_control control;
        control.id = static_cast<uint32_t>(model.controls.size() + 1);
        control.type = type;
        control.line_id = model.lines.back().line_id;
        control.kind = kind;
        control.element = element;
        model.lines.back().controls.push_back(control.id);
        model.controls.push_back(control);
        return model.controls.back();
    }

    // The caller has already checked that the element has a playback volume; only the switch is
    // optional, and without one the line gets no mute.
    void add_playback_controls(snd_mixer_elem_t *element, const std::string &name)
    {
        add_control(MIXERCONTROL_CONTROLTYPE_VOLUME, alsa_control_kind::playback_volume, name);
        if (snd_mixer_selem_has_playback_switch(element))
            add_control(MIXERCONTROL_CONTROLTYPE_MUTE, alsa_control_kind::playback_mute, name);
    }
};

std::string element_name(snd_mixer_elem_t *element)
{
    return snd_mixer_selem_get_name(element);
}

uint32_t source_type(const std::string &name)
{
    // Only a name that begins with "Mic" counts: "Mic Boost" is a microphone, "Front Mic" a line.
    return name.rfind("Mic", 0) == 0 ? MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE : MIXERLINE_COMPONENTTYPE_SRC_LINE;
}

std::vector<snd_mixer_elem_t *> active_elements(snd_mixer_t *mixer)
{
    std::vector<snd_mixer_elem_t *> elements;
    // An element with a higher index is left out, since a lookup by name at index 0 would reach
    // its namesake instead.
    for (snd_mixer_elem_t *element = snd_mixer_first_elem(mixer); element; element = snd_mixer_elem_next(element))
        if (snd_mixer_selem_is_active(element) && snd_mixer_selem_get_index(element) == 0)
            elements.push_back(element);
    return elements;
}

void add_speakers(model_builder &builder, snd_mixer_t *mixer, const std::vector<snd_mixer_elem_t *> &elements)
{
    snd_mixer_elem_t *speaker = nullptr;
    for (const char *name : alsa_speaker_element_names) {
        snd_mixer_elem_t *candidate = alsa_find_element(mixer, name);
        if (candidate && snd_mixer_selem_has_playback_volume(candidate)) {
            speaker = candidate;
            break;
        }
    }
    // Without a speakers element there is no destination to hang source lines on, so other
    // playback elements are dropped too.
    if (!speaker)
        return;
    const std::string speaker_name = element_name(speaker);
    builder.begin_destination(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, speaker_name);
    builder.add_playback_controls(speaker, speaker_name);

    snd_mixer_elem_t *wave = alsa_find_element(mixer, "PCM");
    // "PCM" comes second in the name list, so it becomes a source line only when "Speaker" was
    // chosen.
    if (wave && wave != speaker && snd_mixer_selem_has_playback_volume(wave)) {
        builder.add_source(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, "PCM");
        builder.add_playback_controls(wave, "PCM");
    }
    for (snd_mixer_elem_t *element : elements) {
        if (element == speaker || element == wave || !snd_mixer_selem_has_playback_volume(element))
            continue;
        const std::string name = element_name(element);
        builder.add_source(source_type(name), name);
        builder.add_playback_controls(element, name);
    }
}

void add_wave_in(model_builder &builder, const std::vector<snd_mixer_elem_t *> &elements)
{
    std::vector<snd_mixer_elem_t *> sources;
    bool exclusive = false;
    for (snd_mixer_elem_t *element : elements) {
        if (!snd_mixer_selem_has_capture_volume(element) && !snd_mixer_selem_has_capture_switch(element))
            continue;
        sources.push_back(element);
        // One exclusive switch is enough to make the whole selector a MUX.
        exclusive = exclusive || snd_mixer_selem_has_capture_switch_exclusive(element);
    }
    if (sources.empty())
        return;
    builder.begin_destination(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Capture");
    // Added before any source line, so that it lands on the destination.
    alsa_mixer_control &selector =
        builder.add_control(exclusive ? MIXERCONTROL_CONTROLTYPE_MUX : MIXERCONTROL_CONTROLTYPE_MIXER,
                            alsa_control_kind::capture_select, std::string());
    const uint32_t selector_id = selector.id;
    std::vector<std::string> names;
    std::vector<uint32_t> line_ids;
    for (snd_mixer_elem_t *element : sources) {
        const std::string name = element_name(element);
        // Both lists grow together: entry i of each describes the same source, which readers of
        // the selector rely on.
        line_ids.push_back(builder.add_source(source_type(name), name));
        names.push_back(name);
        if (snd_mixer_selem_has_capture_volume(element))
            builder.add_control(MIXERCONTROL_CONTROLTYPE_VOLUME, alsa_control_kind::capture_volume, name);
    }
    // Looked up again: adding controls may have moved the selector in the table.
    alsa_mixer_control &kept = builder.model.controls[selector_id - 1];
    kept.elements = std::move(names);
    kept.line_ids = std::move(line_ids);
}

} // namespace

const alsa_mixer_control *alsa_mixer_model::control(uint32_t id) const
{
    return id >= 1 && id <= controls.size() ? &controls[id - 1] : nullptr;
}

const alsa_mixer_line *alsa_mixer_model::line(uint32_t line_id) const
{
    for (const alsa_mixer_line &candidate : lines)
        if (candidate.line_id == line_id)
            return &candidate;
    return nullptr;
}

snd_mixer_elem_t *alsa_find_element(snd_mixer_t *mixer, const std::string &name)
{
    snd_mixer_selem_id_t *id = nullptr;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_name(id, name.c_str());
    snd_mixer_selem_id_set_index(id, 0);
    return snd_mixer_find_selem(mixer, id);
}

alsa_mixer_model alsa_build_mixer_model(snd_mixer_t *mixer)
{
    model_builder builder;
    const std::vector<snd_mixer_elem_t *> elements = active_elements(mixer);
    add_speakers(builder, mixer, elements);
    add_wave_in(builder, elements);
    // A member of a local is not moved implicitly; without the move both tables would be copied.
    return std::move(builder.model);
}

// A card's mixer in the layer's terms, built from alsa-lib's simple mixer elements. USB devices
// name their elements after their terminal types, so the speakers destination takes the first of
// "Speaker", "PCM", "Headset" and "Master" that has a playback volume (its switch on means not
// muted); "PCM" becomes the wave-out source line when it is another element; other playback
// elements (the microphone's monitoring on a handset) are further source lines. The wave-in
// destination has a source line per element that can be recorded from ("Mic", "Line", ...) with
// its capture volume, and a selector over them: a MUX when the card selects one source at a time
// (an enumerated "Capture Source", which the simple mixer shows as exclusive capture switches),
// otherwise a MIXER over the capture switches.
#pragma once

#include "sound/sound_layer.h"

#include <alsa/asoundlib.h>

#include <cstdint>
#include <string>
#include <vector>

enum class alsa_control_kind { playback_volume, capture_volume, playback_mute, capture_select };

struct alsa_mixer_control {
    uint32_t id = 0;
    uint32_t type = 0; // MIXERCONTROL_CONTROLTYPE_*
    uint32_t line_id = 0;
    alsa_control_kind kind = alsa_control_kind::playback_volume;
    std::string element;               // volumes and mute: the simple element (index 0)
    std::vector<std::string> elements; // a selector: the source lines' elements, in line order
    std::vector<uint32_t> line_ids;    // a selector: the source lines, in line order
};

struct alsa_mixer_line {
    uint32_t destination = 0;
    uint32_t source = 0; // within its destination; 0 for a destination
    bool is_destination = false;
    uint32_t component_type = 0;
    uint32_t line_id = 0;
    uint32_t connections = 0;
    std::string name;
    std::vector<uint32_t> controls; // ids
};

struct alsa_mixer_model {
    std::vector<alsa_mixer_line> lines; // each destination followed by its source lines
    std::vector<alsa_mixer_control> controls;

    const alsa_mixer_control *control(uint32_t id) const;
    const alsa_mixer_line *line(uint32_t line_id) const;
};

// The names tried for the speakers destination, in order.
extern const char *const alsa_speaker_element_names[4];

alsa_mixer_model alsa_build_mixer_model(snd_mixer_t *mixer);

// The simple element `name` (index 0) of `mixer`, or null.
snd_mixer_elem_t *alsa_find_element(snd_mixer_t *mixer, const std::string &name);

// The virtual sound system's description: its wave devices, the sound mapper, its mixers with
// their lines and controls, and the faults that tests switch on. It is read from a JSON file;
// without one the built-in description serves.
#pragma once

#include "sound/sound_layer.h"

#include <cstdint>
#include <string>
#include <vector>

// One selector item: the line it selects, and the list text shown for it.
struct virtual_selector_item {
    uint32_t line_id = 0;
    std::string name;
};

struct virtual_control {
    uint32_t type = 0; // MIXERCONTROL_CONTROLTYPE_*
    uint32_t id = 0;
    std::vector<uint32_t> initial; // one value; for a selector one per item
    std::vector<virtual_selector_item> items;
    bool query_fails = false;   // mixer_get_line_control does not find it
    bool details_fails = false; // its values and list texts cannot be read or written
};

// A destination line, or a source line of one (then `sources` is empty).
struct virtual_line {
    uint32_t component_type = 0;
    uint32_t line_id = 0;
    std::string name;
    std::vector<virtual_control> controls;
    std::vector<virtual_line> sources;
};

struct virtual_mixer {
    std::string name;
    std::vector<uint32_t> wave_in;  // the wave devices it serves
    std::vector<uint32_t> wave_out;
    std::vector<virtual_line> destinations;
    bool lookup_fails = false; // mixer_get_id fails for its wave devices
    bool open_fails = false;
};

// The tone of a capture device that names neither a source nor a tone.
constexpr uint32_t virtual_default_tone_hz = 1000;

struct virtual_wave_device {
    std::string name;
    uint32_t channels = 2;
    bool caps_fails = false;
    // Capture only: a WAV file fed in a loop (relative to the virtual directory unless absolute),
    // or else a tone of this frequency.
    std::string source;
    uint32_t tone_hz = virtual_default_tone_hz;
    // Playback only: whether what a stream plays is kept as a WAV file. Benchmarks turn it off so
    // that they measure the library rather than the file the test device writes.
    bool keeps_played = true;
    // The sysfs path of a real device it stands for (its sound card), as a sound server tells it;
    // empty for none.
    std::string sysfs_path;
};

struct virtual_description {
    std::string mapper_name = "Microsoft Sound Mapper";
    std::vector<virtual_wave_device> wave_in;
    std::vector<virtual_wave_device> wave_out;
    uint32_t preferred_in = 0;
    uint32_t preferred_out = 0;
    std::vector<virtual_mixer> mixers;

    const std::vector<virtual_wave_device> &devices(sound_direction direction) const
    {
        return direction == sound_direction::input ? wave_in : wave_out;
    }
    uint32_t preferred(sound_direction direction) const
    {
        return direction == sound_direction::input ? preferred_in : preferred_out;
    }
};

// Parses and checks a description. On failure returns false and says what is wrong in `error`
// (where in the document, and why); `description` is then unspecified.
bool virtual_description_parse(const std::string &json_text, virtual_description &description, std::string &error);

// Where a line sits in its mixer: destination `destination` itself, or its source `source`.
struct virtual_line_place {
    uint32_t destination = 0;
    uint32_t source = 0;
    bool is_source = false;
};

// Calls `visit(line, place)` for every line of `mixer` (a virtual_mixer, const or not), in the
// order a mixer numbers them: each destination, then its sources. Stops at the first call that
// returns true and says whether one did.
template <typename Mixer, typename Visit>
bool virtual_visit_lines(Mixer &mixer, Visit visit)
{
    for (uint32_t d = 0; d < mixer.destinations.size(); ++d) {
        auto &destination = mixer.destinations[d];
        if (visit(destination, virtual_line_place{d, 0, false}))
            return true;
        for (uint32_t s = 0; s < destination.sources.size(); ++s)
            if (visit(destination.sources[s], virtual_line_place{d, s, true}))
                return true;
    }
    return false;
}

// The control with `control_id` in `mixer`, or null.
const virtual_control *virtual_mixer_control(const virtual_mixer &mixer, uint32_t control_id);
// The line (destination or source) with `line_id` in `mixer`, or null.
const virtual_line *virtual_mixer_line(const virtual_mixer &mixer, uint32_t line_id);

inline bool virtual_control_is_selector(uint32_t type)
{
    return type == MIXERCONTROL_CONTROLTYPE_MUX || type == MIXERCONTROL_CONTROLTYPE_MIXER;
}

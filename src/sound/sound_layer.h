// A sound-system layer: wave devices, the system's preferred devices and the mixers, in the
// library's own words. The device layer and the mixer reach a sound system only through this
// interface; sound_systems.h lists the layers built in and chooses one at each engine start.
// Every object made on a layer (the engine's device list, a registered stream, a mixer) keeps
// that layer, so its handles only ever go back to the layer that gave them out.
// Results are 0 for success and non-zero for failure. All calls may come from any thread.
#pragma once

#include <cstdint>
#include <string>

// The sound mapper: the device id that stands for "the system's preferred device".
constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFF;

// What mixer_get_id's object id names.
constexpr uint32_t MIXER_OBJECTF_WAVEOUT = 0x10000000;
constexpr uint32_t MIXER_OBJECTF_WAVEIN = 0x20000000;

// mixer_open flag asking for change notifications to a window; accepted and not needed here.
constexpr uint32_t CALLBACK_WINDOW = 0x00010000;

// Line component types.
constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;

// Control types.
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_MUX = 0x70010001;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_MIXER = 0x71010001;

// mixer_get_line_info: which line to find.
constexpr uint32_t MIXER_GETLINEINFOF_SOURCE = 1;        // by line.destination and line.source
constexpr uint32_t MIXER_GETLINEINFOF_COMPONENTTYPE = 3; // the first line of line.component_type

enum class sound_direction { input, output };

constexpr int sound_name_bytes = 32;      // product names: at most 31 characters
constexpr int sound_line_name_bytes = 64; // line and list-text names

struct sound_wave_caps {
    char name[sound_name_bytes];
    uint32_t channels;
};

// A line as mixer_get_line_info fills it; the fields marked "in" are read, the others written.
struct sound_line {
    uint32_t destination;    // in for MIXER_GETLINEINFOF_SOURCE; out
    uint32_t source;         // in for MIXER_GETLINEINFOF_SOURCE; out
    uint32_t component_type; // in for MIXER_GETLINEINFOF_COMPONENTTYPE; out
    uint32_t line_id;
    uint32_t connections; // source lines of a destination; 0 for a source line
    char name[sound_line_name_bytes];
};

// One item of a selector control's list: param1 is the line id of the source it selects.
struct sound_list_text {
    uint32_t param1;
    uint32_t param2;
    char name[sound_line_name_bytes];
};

using sound_mixer_handle = uintptr_t; // 0 is never a valid handle

class sound_layer {
public:
    virtual ~sound_layer() = default;

    // Re-reads the sound system (devices may have come or gone) and prepares the audio engine's
    // next start: it names the PCMs that carry the layer's wave devices with
    // engine_alsa_config_set, and the engine lists and opens those alone. After a 0 result,
    // Pa_Initialize lists the layer's wave devices under the names that wave_device_engine_name
    // gives; after a failure the engine has no device.
    virtual int prepare_engine_start() = 0;

    // Wave devices, ids 0 to count - 1 per direction.
    virtual uint32_t wave_device_count(sound_direction direction) = 0;
    virtual int wave_device_caps(sound_direction direction, uint32_t id, sound_wave_caps &caps) = 0;
    // The name under which the audio engine lists the device; false when it has none.
    virtual bool wave_device_engine_name(sound_direction direction, uint32_t id, char *name, int name_bytes) = 0;
    // The sysfs path of the device behind the wave device ("/sys/devices/.../sound/card1"), for
    // finding what else the same USB device offers (the handset's keypad); false when the sound
    // system does not tell.
    virtual bool wave_device_sysfs_path(sound_direction, uint32_t, std::string &) { return false; }
    // The sound mapper's product name; the text lives as long as the layer.
    virtual const char *mapper_name() = 0;
    // The system's preferred wave device of a direction (its wave id; one that matches no device
    // stands for none), and a change of it to wave device `id`.
    virtual int preferred_device(sound_direction direction, uint32_t &id) = 0;
    virtual int set_preferred_device(sound_direction direction, uint32_t id) = 0;

    // Mixers.
    virtual int mixer_get_id(uint32_t object_id, uint32_t flags, uint32_t &mixer_id) = 0;
    virtual int mixer_open(uint32_t mixer_id, uint32_t flags, sound_mixer_handle &handle) = 0;
    virtual int mixer_close(sound_mixer_handle handle) = 0;
    virtual int mixer_product_name(sound_mixer_handle handle, char (&name)[sound_name_bytes]) = 0;
    virtual int mixer_get_line_info(sound_mixer_handle handle, sound_line &line, uint32_t flags) = 0;
    // The control of `control_type` on line `line_id` (the one-by-type query).
    virtual int mixer_get_line_control(sound_mixer_handle handle, uint32_t line_id, uint32_t control_type,
                                       uint32_t &control_id) = 0;
    // Control details as 32-bit values (unsigned or boolean): `items` values for a selector's
    // list, 0 for a single value of all channels.
    virtual int mixer_get_values(sound_mixer_handle handle, uint32_t control_id, uint32_t items, uint32_t *values) = 0;
    virtual int mixer_set_values(sound_mixer_handle handle, uint32_t control_id, uint32_t items,
                                 const uint32_t *values) = 0;
    virtual int mixer_get_list_texts(sound_mixer_handle handle, uint32_t control_id, uint32_t items,
                                     sound_list_text *texts) = 0;
};

// A sound-system layer: wave devices, the system's preferred devices and the mixers, in the
// library's own words. The device layer and the mixer reach a sound system only through this
// interface; sound_systems.h lists the layers built in and chooses one at each engine start.
//
// The contract between the library (the front end: src/device and src/mixer) and a layer:
// - Results are 0 for success and non-zero for failure; sound_unsupported says that the layer
//   does not serve the call at all. A failure leaves every out-argument as it was, and the front
//   end then acts as for a device or control that is not there (each method says how).
// - Threads: any method may be called from any thread, also while another call on the same layer
//   runs on another thread; the layer serialises its own state. A call may block only for a
//   bounded time (a sound server's round trip, a file lock's bounded wait), never for ever.
// - Lifetime: every object made on a layer (the engine's device list, a registered stream, a
//   mixer) keeps that layer alive, so handles only ever go back to the layer that gave them out,
//   and a layer serves the system it started on until it is destroyed.
// - What the front end has checked: directions are one of the two enumerators; buffers have the
//   room each method names; mixer handles are ones this layer gave out and that were not closed,
//   and each is closed once. Wave ids and mixer ids come from this layer's own answers (its
//   count, its mixer_get_id), but the system behind it may have changed since: a layer refuses an
//   id that no longer names a device rather than trusting it.
// - Required methods are pure virtual, so a layer that leaves one out does not build; the few
//   optional ones have a default that answers sound_unsupported, and say what the library then
//   does. sound_layer_check (sound_layer_check.h) holds a layer's fixed answers to the contract
//   when it starts; sound_system_start refuses a layer that breaks it.
#pragma once

#include "sound/sound_output.h"

#include <cstdint>
#include <memory>
#include <string>

// These are WinMM's own names. On Windows, where <mmsystem.h> came first, its macros serve and
// the declarations below step aside; where it comes later, its macros stand for the same values.

// The sound mapper: the device id that stands for "the system's preferred device".
#ifndef WAVE_MAPPER
constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFF;
#endif

// What mixer_get_id's object id names.
#ifndef MIXER_OBJECTF_WAVEOUT
constexpr uint32_t MIXER_OBJECTF_WAVEOUT = 0x10000000;
#endif
#ifndef MIXER_OBJECTF_WAVEIN
constexpr uint32_t MIXER_OBJECTF_WAVEIN = 0x20000000;
#endif

// mixer_open flag asking for change notifications to a window; accepted and not needed here.
#ifndef CALLBACK_WINDOW
constexpr uint32_t CALLBACK_WINDOW = 0x00010000;
#endif

// Line component types.
#ifndef MIXERLINE_COMPONENTTYPE_DST_SPEAKERS
constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
#endif
#ifndef MIXERLINE_COMPONENTTYPE_DST_WAVEIN
constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
#endif
#ifndef MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
#endif
#ifndef MIXERLINE_COMPONENTTYPE_SRC_LINE
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
#endif
#ifndef MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;
#endif

// Control types.
#ifndef MIXERCONTROL_CONTROLTYPE_VOLUME
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
#endif
#ifndef MIXERCONTROL_CONTROLTYPE_MUTE
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002;
#endif
#ifndef MIXERCONTROL_CONTROLTYPE_MUX
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_MUX = 0x70010001;
#endif
#ifndef MIXERCONTROL_CONTROLTYPE_MIXER
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_MIXER = 0x71010001;
#endif

// mixer_get_line_info: which line to find.
#ifndef MIXER_GETLINEINFOF_SOURCE
constexpr uint32_t MIXER_GETLINEINFOF_SOURCE = 1;        // by line.destination and line.source
#endif
#ifndef MIXER_GETLINEINFOF_COMPONENTTYPE
constexpr uint32_t MIXER_GETLINEINFOF_COMPONENTTYPE = 3; // the first line of line.component_type
#endif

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

// The answer of a layer that does not serve a call (MMSYSERR_NOTSUPPORTED's value).
constexpr int sound_unsupported = 8;

// What a sound system has announced since a watch began, as running counts.
struct sound_changes {
    uint64_t devices = 0;  // a device came, went or was renamed
    uint64_t controls = 0; // a volume, a mute switch or a preferred device changed
    // The watch lost the system (a server that went away) and announces nothing more: make a new
    // one.
    bool lost = false;
};

// The changes a sound system announces, as they happen. A watch lives on its own: it may outlive
// the layer that made it, and it may be used from any thread.
class sound_change_watch {
public:
    virtual ~sound_change_watch() = default;
    // A descriptor that poll(2) finds readable once a change may have been announced; changes()
    // makes it wait again. It stays the same for the watch's life.
    virtual int descriptor() const = 0;
    // Takes in what was announced, without waiting, and gives the counts since the watch began.
    virtual sound_changes changes() = 0;
};

// One stream of the library as the sound system carries it.
class sound_stream_watch {
public:
    virtual ~sound_stream_watch() = default;
    // True once the system has taken the stream off the device it was opened on: it moved the
    // stream to another device, or the device went away. Never false again. Cheap (one atomic
    // read): the engines ask at every block.
    virtual bool left_device() const = 0;
    // Told by the engines that a read or write of the stream failed (not an overrun or an
    // underrun). A watch that hears of no device's going by itself may look now whether the
    // device is still there, and left_device() says what it found from then on; the look may
    // take as long as an open of the device. Called on the stream's thread.
    virtual void check_after_failed_transfer() const {}
};

class sound_layer {
public:
    virtual ~sound_layer() = default;

    // Re-reads the sound system (devices may have come or gone) and prepares the audio engine's
    // next start: it names the PCMs that carry the layer's wave devices with
    // engine_alsa_config_set, and the engine lists and opens those alone. Called once per engine
    // start, before Pa_Initialize, with no stream of the library open. After a 0 result,
    // Pa_Initialize lists the layer's wave devices under the names that wave_device_engine_name
    // gives; after a failure the layer names no PCM and the engine has no device.
    virtual int prepare_engine_start() = 0;

    // Wave devices, ids 0 to count - 1 per direction, as of the last prepare_engine_start. 0 when
    // the system has none (or cannot be asked).
    virtual uint32_t wave_device_count(sound_direction direction) = 0;
    // The device's product name (null-terminated, cut to 31 bytes) and channel count. On failure
    // the device is left out of the engine's device list.
    virtual int wave_device_caps(sound_direction direction, uint32_t id, sound_wave_caps &caps) = 0;
    // The name under which the audio engine lists the device, null-terminated within
    // `name_bytes` (at least 128); false when it has none, and the device then has no stream.
    virtual bool wave_device_engine_name(sound_direction direction, uint32_t id, char *name, int name_bytes) = 0;
    // The sysfs path of the device behind the wave device ("/sys/devices/.../sound/card1" or
    // "/devices/..."), for finding what else the same USB device offers (the handset's keypad).
    // Optional: a system that does not tell leaves the keypad to be found by its product string.
    virtual int wave_device_sysfs_path(sound_direction, uint32_t, std::string &) { return sound_unsupported; }
    // The system's own name of the device, as its own tools show it (a sound server's sink or
    // source name, an ALSA card's id). Optional: without it the device list gives the engine name.
    virtual int wave_device_system_name(sound_direction, uint32_t, std::string &) { return sound_unsupported; }
    // The sound mapper's product name: never null (empty while the system cannot be read); the
    // text lives as long as the layer (" - Input" and " - Output" are added to it in the list).
    virtual const char *mapper_name() = 0;
    // The system's preferred wave device of a direction (its wave id; one that matches no device
    // stands for none). On failure the device list has no preferred device in that direction.
    virtual int preferred_device(sound_direction direction, uint32_t &id) = 0;
    // Makes wave device `id` (one of the layer's listed devices) the system's preferred device of
    // the direction. Optional: a system whose preference cannot be set leaves it as it is, and the
    // engine start goes on as it does after any failed change.
    virtual int set_preferred_device(sound_direction, uint32_t) { return sound_unsupported; }
    // A playback stream of the layer's own on wave-out device `id` (WAVE_MAPPER: the system's
    // preferred one), for sound, in `format`. Optional: null (the default, or when the layer
    // cannot open one), and the engine plays through PortAudio on the device's PCM instead.
    virtual std::unique_ptr<sound_output> open_output(uint32_t, const sound_output_format &) { return nullptr; }

    // Mixers. The mixer of a wave device (`object_id` a wave id, `flags` MIXER_OBJECTF_WAVEOUT or
    // MIXER_OBJECTF_WAVEIN); on failure the stream's mixer keeps its defaults for that side.
    virtual int mixer_get_id(uint32_t object_id, uint32_t flags, uint32_t &mixer_id) = 0;
    // A handle (never 0) on mixer `mixer_id` as mixer_get_id gave it; `flags` may hold
    // CALLBACK_WINDOW, which a layer may ignore.
    virtual int mixer_open(uint32_t mixer_id, uint32_t flags, sound_mixer_handle &handle) = 0;
    // Called once for every handle mixer_open gave; the handle is dead afterwards.
    virtual int mixer_close(sound_mixer_handle handle) = 0;
    // The mixer's product name. Optional: without it the mixer has no name and the name checks
    // that need one fail.
    virtual int mixer_product_name(sound_mixer_handle, char (&)[sound_name_bytes]) { return sound_unsupported; }
    // A line as `flags` asks (see sound_line); a failure is a line the mixer does not have.
    virtual int mixer_get_line_info(sound_mixer_handle handle, sound_line &line, uint32_t flags) = 0;
    // The control of `control_type` on line `line_id` (the one-by-type query); a failure is a
    // control the line does not have.
    virtual int mixer_get_line_control(sound_mixer_handle handle, uint32_t line_id, uint32_t control_type,
                                       uint32_t &control_id) = 0;
    // Control details as 32-bit values (unsigned or boolean): `items` values for a selector's
    // list, 0 for a single value of all channels; `values` has room for max(items, 1). A failed
    // read is reported as a failed get (-1.0 for a volume, not muted).
    virtual int mixer_get_values(sound_mixer_handle handle, uint32_t control_id, uint32_t items, uint32_t *values) = 0;
    virtual int mixer_set_values(sound_mixer_handle handle, uint32_t control_id, uint32_t items,
                                 const uint32_t *values) = 0;
    // Where the system's server listens as this process reaches it (its local socket, or its TCP
    // port on its network addresses: server_sockets.h), so that a stream the server no longer
    // answers can be cut off it (stream_registry.h, server_open_watch.h). Optional: a system
    // without a server leaves it out, and the stop of its stream waits for the device as long as
    // the device keeps it.
    virtual int server_address(server_endpoint &) { return sound_unsupported; }
    // True when the system's server leaves a round trip made now unanswered past its deadline: a
    // stream on it that does not stop is then held by the server, not by its device. Optional:
    // false (the default) never cuts a stream off.
    virtual bool server_not_answering() { return false; }
    // The `items` entries of a selector's list into `texts`, which has room for them. Optional: a
    // layer without selector controls leaves it out, and the microphone cannot be selected.
    virtual int mixer_get_list_texts(sound_mixer_handle, uint32_t, uint32_t, sound_list_text *)
    {
        return sound_unsupported;
    }

    // Change events. A layer whose system announces its changes gives a watch of them; one that
    // cannot (or whose system does not answer now) gives null, and its users then look at the
    // system afresh whenever they need to know it, as they would without this call. The watch
    // need not announce only real changes, but it must announce every change of the devices'
    // presence and names and of the controls the mixers read, on this layer's system.
    virtual std::unique_ptr<sound_change_watch> watch_changes() { return nullptr; }

    // Watches the stream that the engine has just opened, for sound, on wave device `id` of
    // `direction` (through the PCM that wave_device_engine_name names). Null when the layer cannot
    // tell where its streams go: such a stream is never reported as having left its device, and
    // it ends only when its reads or writes fail. Called on the thread that opened the stream,
    // with no lock of the library held.
    virtual std::shared_ptr<sound_stream_watch> watch_stream(sound_direction direction, uint32_t id)
    {
        (void)direction;
        (void)id;
        return nullptr;
    }
};

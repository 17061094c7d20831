// The audio engine's start rule and the devices the library's streams use.
//
// Every start is a fresh start: streams still open anywhere are closed, the sound system is chosen
// and started (sound_systems.h), the device list is built anew from its layer, and the handset
// selection picks the default input and output devices. The engine may have one user at a time;
// each user stops it once after closing its stream.
#pragma once

#include "device/phone_selection.h"
#include "sound/sound_layer.h"
#include "sound/stream_registry.h"

#include <portaudio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One entry of the engine-order device list.
struct engine_device {
    PaDeviceIndex device = paNoDevice; // the PortAudio device that carries it
    uint32_t wave_id = WAVE_MAPPER;    // its wave id; WAVE_MAPPER for the sound mapper's entries
};

// Starts the engine afresh and runs the handset selection. 0, or PortAudio's error code;
// paDeviceUnavailable, without starting PortAudio, when no sound system could start.
int audio_engine_open();
// Called at the end of every engine start that found a sound system, on the starting thread with
// no lock of the engine's held, with the sysfs paths the sound system knows of the handset's wave
// devices (none when it knows none). It must not wait.
using engine_start_listener = void (*)(const std::vector<std::string> &handset_sysfs_paths);
void audio_engine_set_start_listener(engine_start_listener listener);

// Stops the engine once (one Pa_Terminate); the registered streams are forgotten when it is
// stopped. Returns Pa_Terminate's result.
int audio_engine_stop();

// The sound-system layer of the last start; null when the engine has not started on one.
std::shared_ptr<sound_layer> audio_engine_layer();

// The default devices the selection chose at the last start; false when there is none.
bool audio_engine_default_input(engine_device &device);
bool audio_engine_default_output(engine_device &device);

// What the next start would do with the sound system and the settings as they are now, worked out
// without starting the engine or sending anything.
struct engine_preview {
    std::string sound_system; // the sound system the start would use, or the one that did not start
    std::string reason;       // how it was chosen, or why it did not start
    bool started = false;     // whether a sound system started; without one the list is empty
    device_list list;         // its defaults are the entries the selection would choose
    int system_input = -1;  // the entries of the system's preferred devices now
    int system_output = -1;
    int64_t preferred_input_change = -1; // the wave id the start would make preferred, or -1
    int64_t preferred_output_change = -1;
    // The sysfs paths the sound system knows of the handset's wave devices (none when it knows none).
    std::vector<std::string> handset_sysfs_paths;
};
engine_preview audio_engine_preview();

// The suggested latency of every stream the library opens, in seconds.
constexpr double engine_stream_latency_s = 0.2;

// What a stream is for: sound, or only naming its device to a mixer. A stream that only names its
// device is never started, and the engine may open it on a stand-in of the device's PCM
// (engine_alsa_config.h), so that it costs no round with the sound system.
enum class engine_stream_use { sound, names_device };

// Opens a blocking stream (no callback) on `device` in `direction`, with the engine's suggested
// latency, and registers it with the layer of the last start under the device's wave id.
PaError audio_engine_open_stream(PaStream **stream, sound_direction direction, const engine_device &device,
                                 int channels, PaSampleFormat sample_format, double sample_rate,
                                 unsigned long frames_per_buffer, PaStreamFlags flags,
                                 engine_stream_use use = engine_stream_use::sound);
// The sound system's watch of a stream opened for sound by audio_engine_open_stream (see
// sound_stream_watch); null when the layer cannot tell where its streams go.
std::shared_ptr<const sound_stream_watch> audio_engine_stream_watch(PaStream *stream);
// Whether a stream's sound system has taken it off its device: a watch that says so. A null
// watch never does.
inline bool audio_engine_stream_left_device(const std::shared_ptr<const sound_stream_watch> &watch)
{
    return watch && watch->left_device();
}
// What the registration of a stream just opened on `device` holds: the layer of the last start,
// the device, the mixer of the other direction and, for sound, the layer's watch of the stream.
// Called on the thread that opened the stream.
sound_stream_devices audio_engine_stream_devices(sound_direction direction, const engine_device &device,
                                                 engine_stream_use use);
// After a failed read or write of a stream (not an overrun or an underrun): lets its watch look
// whether the device is still there, for audio_engine_stream_left_device to tell.
inline void audio_engine_stream_check_device(const std::shared_ptr<const sound_stream_watch> &watch)
{
    if (watch)
        watch->check_after_failed_transfer();
}
// Unregisters and closes a stream opened by audio_engine_open_stream.
PaError audio_engine_close_stream(PaStream *stream);

// The short-lived record through which one volume or mute call, or one idle check, reaches the
// handset's mixer, and the conversions between the host's volumes and the mixer's fractions.
#pragma once

#include "mixer/stream_mixer.h"
#include "module/module.h"

#include <portaudio.h>

#include <cstdint>
#include <memory>

// Made empty (no mixer, no stream) for one call or check; its mixer, and with it the mixer's
// devices, is closed when the record goes.
struct mixer_access {
    struct mixer_destroyer {
        void operator()(phone_mixer *mixer) const { phone_mixer_destroy(mixer); }
    };
    std::unique_ptr<phone_mixer, mixer_destroyer> mixer; // null when none could be made
    PaStream *stream = nullptr;                          // the temporary stream, set only while it is open
};

// The largest host volume; the host's 0 to 65535 map onto the fractions 0.0 to 1.0.
constexpr uint32_t phone_volume_max = 65535;

// A host volume (already clamped to phone_volume_max) as the fraction the mixer takes.
float volume_fraction_of(uint32_t volume);
// A fraction read from the mixer as the host's volume. The failure fraction -1.0 gives -65534.
int32_t host_volume_of(float fraction);

// Makes the mixer on `stream`, an open stream of the running player or recorder. 1 when a mixer
// was made, otherwise 0.
int mixer_access_attach(mixer_access *access, PaStream *stream);
// Starts the audio engine, opens a never-started output stream on the default output device,
// makes the mixer on it, then closes the stream and stops the engine again. 1 when a mixer was
// made, otherwise 0; either way the engine is left stopped with no stream open. The caller owns
// the engine for the call (the module state says so).
int mixer_access_open_temporary(mixer_access *access);

// Without a record or mixer the getters give -1.0 (mute: -1) and the setters do nothing.
float mixer_access_get_speaker_volume(const mixer_access *access);
void mixer_access_set_speaker_volume(const mixer_access *access, float volume);
float mixer_access_get_wave_volume(const mixer_access *access);
void mixer_access_set_wave_volume(const mixer_access *access, float volume);
float mixer_access_get_input_volume(const mixer_access *access);
void mixer_access_set_input_volume(const mixer_access *access, float volume);
int mixer_access_get_mute(const mixer_access *access);
void mixer_access_set_mute(const mixer_access *access, int value);
// Whether the record holds a mixer.
bool mixer_access_has_mixer(const mixer_access *access);

// How long a call waits for the player's or recorder's stream to appear before it goes on without
// a mixer.
constexpr int engine_stream_wait_ms = 2000;

// Opens the mixer access of one volume or mute export on `module` into the empty `access`: on the
// running player's or recorder's stream, or, while the module is idle, with the state set to
// mixer_busy for the call and a temporary stream. Without a mixer the operations above treat it
// as a call without one.
void begin_mixer_access(phone_module *module, mixer_access &access);
// Closes the access's mixer and returns a module left in mixer_busy to idle.
void end_mixer_access(phone_module *module, mixer_access &access);

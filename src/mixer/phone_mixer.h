// The mixer object: the volume, mute and recording-source controls that stand behind one open
// stream. It is a small record with a fixed table of operations; creation (stream_mixer.h) fills
// every slot with a do-nothing default and, when the stream runs on a sound-system layer, puts
// the layer mixer's implementation (layer_mixer.h) into the slots it serves. The rest of the
// library reaches the table only through the guarded functions below, which refuse a record that
// does not carry the signature.
//
// A mixer has no lock: it is made, used and destroyed by one thread.
#pragma once

#include <portaudio.h>

#include <cstdint>

// The record's first word: the bytes 'R', 'M', 'T', 'P' in memory.
constexpr uint32_t PHONE_MIXER_SIGNATURE = 0x50544D52;

struct layer_mixer_state;
struct phone_mixer;

// Volumes are fractions: 0.0 to 1.0 stand for the control values 0 to 65535, -1.0 reports a
// failure. Texts belong to the mixer; callers must not free them.
struct phone_mixer_operations {
    int (*close_mixers)(phone_mixer *mixer);
    int (*mixer_count)(phone_mixer *mixer);
    const char *(*mixer_name)(phone_mixer *mixer, int index);
    float (*get_speaker_volume)(phone_mixer *mixer);
    void (*set_speaker_volume)(phone_mixer *mixer, float volume);
    int (*has_wave_volume)(phone_mixer *mixer);
    float (*get_wave_volume)(phone_mixer *mixer);
    void (*set_wave_volume)(phone_mixer *mixer, float volume);
    int (*output_source_count)(phone_mixer *mixer);
    const char *(*output_source_name)(phone_mixer *mixer, int index);
    float (*get_output_source_volume)(phone_mixer *mixer, int index);
    void (*set_output_source_volume)(phone_mixer *mixer, int index, float volume);
    int (*input_source_count)(phone_mixer *mixer);
    const char *(*input_source_name)(phone_mixer *mixer, int index);
    int (*get_input_source)(phone_mixer *mixer);
    void (*select_input_source)(phone_mixer *mixer, int index);
    float (*get_input_volume)(phone_mixer *mixer);
    void (*set_input_volume)(phone_mixer *mixer, float volume);
    // Reserved slots; no implementation fills them.
    int (*spare_query_1)(phone_mixer *mixer);
    float (*spare_get_1)(phone_mixer *mixer);
    void (*spare_set_1)(phone_mixer *mixer);
    int (*spare_query_2)(phone_mixer *mixer);
    float (*spare_get_2)(phone_mixer *mixer);
    void (*spare_set_2)(phone_mixer *mixer);
    int (*get_mute)(phone_mixer *mixer);
    int (*set_mute)(phone_mixer *mixer, int value);
};

struct phone_mixer {
    uint32_t signature;
    PaStream *stream; // read only while the mixer is made
    layer_mixer_state *platform; // null while the defaults serve; slot 1 (close_mixers) frees it
    phone_mixer_operations operations;
};

// A new record with the signature and the defaults, for `stream`; null when it cannot be had.
phone_mixer *phone_mixer_with_defaults(PaStream *stream);
// Closes the mixer's devices and frees it; anything but a mixer is left alone.
void phone_mixer_destroy(phone_mixer *mixer);
// `pointer` as a mixer when it is not null and starts with the signature, otherwise null.
phone_mixer *phone_mixer_check(void *pointer);

// Fills every slot with its do-nothing default.
void install_default_operations(phone_mixer *mixer);

// Guarded access. Anything but a mixer reads as 0.0 (mute: 0) and is not written.
float phone_mixer_get_speaker_volume(phone_mixer *mixer);
void phone_mixer_set_speaker_volume(phone_mixer *mixer, float volume);
float phone_mixer_get_wave_volume(phone_mixer *mixer);
void phone_mixer_set_wave_volume(phone_mixer *mixer, float volume);
float phone_mixer_get_input_volume(phone_mixer *mixer);
void phone_mixer_set_input_volume(phone_mixer *mixer, float volume);
int phone_mixer_get_mute(phone_mixer *mixer);
void phone_mixer_set_mute(phone_mixer *mixer, int value);

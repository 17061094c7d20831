// Streams the library opened on the multimedia layer, with the wave devices each was opened on.
// A stream that is not registered is not on this layer, and the mixer keeps its defaults for it.
// Pointers are only compared, never dereferenced, so a stream closed elsewhere is harmless.
#pragma once

#include <portaudio.h>

#include <cstdint>

struct sound_stream_devices {
    bool has_input = false;
    uint32_t input_id = 0;
    bool has_output = false;
    uint32_t output_id = 0;
};

void sound_register_stream(PaStream *stream, const sound_stream_devices &devices);
void sound_unregister_stream(PaStream *stream);
// Forgets every stream: the engine was stopped, which closed them all.
void sound_forget_streams();
// The devices of a registered stream; false for one that is not on this layer.
bool sound_stream_devices_of(PaStream *stream, sound_stream_devices &devices);

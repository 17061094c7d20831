// Streams the library opened on a sound-system layer, with the layer and the wave devices each was
// opened on. A stream that is not registered is on no layer, and the mixer keeps its defaults for
// it. Pointers are only compared, never dereferenced, so a stream closed elsewhere is harmless.
#pragma once

#include "sound/sound_layer.h"

#include <portaudio.h>

#include <cstdint>
#include <memory>

struct sound_stream_devices {
    bool has_input = false;
    uint32_t input_id = 0;
    bool has_output = false;
    uint32_t output_id = 0;
    std::shared_ptr<sound_layer> layer = nullptr; // the layer of the engine start it was opened on
    // Where the layer says the stream goes; null for a stream that only names its device, and on
    // a layer that cannot tell.
    std::shared_ptr<sound_stream_watch> watch = nullptr;
};

void sound_register_stream(PaStream *stream, const sound_stream_devices &devices);
void sound_unregister_stream(PaStream *stream);
// Forgets every stream: the engine was stopped, which closed them all.
void sound_forget_streams();
// The layer and devices of a registered stream; false for one that is on no layer.
bool sound_stream_devices_of(PaStream *stream, sound_stream_devices &devices);

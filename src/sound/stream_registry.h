// Streams the library opened on a sound-system layer, with the layer and the wave devices each was
// opened on. A stream that is not registered is on no layer, and the mixer keeps its defaults for
// it. Pointers are only compared, never dereferenced, so a stream closed elsewhere is harmless.
#pragma once

#include "sound/server_sockets.h"
#include "sound/sound_layer.h"

#include <portaudio.h>

#include <cstdint>
#include <memory>
#include <vector>

struct sound_stream_devices {
    bool has_input = false;
    uint32_t input_id = 0;
    bool has_output = false;
    uint32_t output_id = 0;
    // For the direction the stream does not use, the wave device whose mixer serves it: the one
    // the library's own streams of that direction use when the engine's list has the handset in
    // it, else WAVE_MAPPER, which a mixer takes as the direction's device 0.
    uint32_t other_direction_id = WAVE_MAPPER;
    std::shared_ptr<sound_layer> layer = nullptr; // the layer of the engine start it was opened on
    // Where the layer says the stream goes; null for a stream that only names its device, and on
    // a layer that cannot tell.
    std::shared_ptr<sound_stream_watch> watch = nullptr;
};

// `server_connections`: the sockets the stream's PCM opened to its sound server, if any.
void sound_register_stream(PaStream *stream, const sound_stream_devices &devices,
                           std::vector<server_socket> server_connections = {});
void sound_unregister_stream(PaStream *stream);
// Forgets every stream: the engine was stopped, which closed them all.
void sound_forget_streams();
// The layer and devices of a registered stream; false for one that is on no layer.
bool sound_stream_devices_of(PaStream *stream, sound_stream_devices &devices);
// Cuts a registered stream off its sound server (server_sockets.h) when the server does not
// answer its layer now (sound_layer::server_not_answering, which waits for one round trip at
// most): every wait of the stream on the server then fails at once, and the stream closes as on
// a server that went away. A stream whose server answers is left as it is, and so is one that
// has begun to close (it is no longer registered), so the sockets cut are still its own. True
// when the stream was cut off.
bool sound_cut_stream_connections(PaStream *stream);
